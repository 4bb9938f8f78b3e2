#!/usr/bin/env bash
# Whole-process speed of `varnel-cli geo fwd --zone 56` against GeographicLib's
# TransverseMercatorProj (GRS80, k0 0.9996, central meridian 153) on the same million lines.
# Usage: bench/geodesy/cli-fwd.sh [path/to/varnel-cli] [lines]
set -euo pipefail
cli=${1:-build/src/cli/varnel-cli}
n=${2:-1000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$n" > "$tmp/in.txt" <<'PY'
import random, sys
random.seed(5)
for _ in range(int(sys.argv[1])):
    print(f"{random.uniform(-37.5, -28.0):.9f} {random.uniform(149.5, 156.5):.9f}")
PY
t() { local s e; s=$(date +%s.%N); "$@" < "$tmp/in.txt" > "$tmp/out.txt"; e=$(date +%s.%N); echo "$e - $s" | bc; }
echo "lines: $n"
echo "varnel-cli geo fwd --zone 56:     $(t "$cli" geo fwd --zone 56) s"
if command -v TransverseMercatorProj >/dev/null; then
  echo "TransverseMercatorProj (exact):   $(t TransverseMercatorProj -e 6378137 1/298.257222101 -k 0.9996 -l 153) s"
  echo "TransverseMercatorProj -s:        $(t TransverseMercatorProj -s -e 6378137 1/298.257222101 -k 0.9996 -l 153) s"
fi
