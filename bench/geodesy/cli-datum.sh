#!/usr/bin/env bash
# Whole-process NTv2 forward shifts: `varnel-cli geo datum --grid` against PROJ's hgridshift (cct)
# on the same million positions and the built-in NSW grid.
# Usage: bench/geodesy/cli-datum.sh [path/to/varnel-cli] [grid.gsb] [lines]
set -euo pipefail
cli=${1:-build/src/cli/varnel-cli}
grid=${2:-build/assets/grids/GDA94_GDA2020_conformal_NSW.gsb}
n=${3:-1000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$n" "$tmp/latlon.txt" "$tmp/lonlat.txt" <<'PY'
import random, sys
random.seed(6)
with open(sys.argv[2], "w") as a, open(sys.argv[3], "w") as b:
    for _ in range(int(sys.argv[1])):
        lat, lon = random.uniform(-39.0, -27.2), random.uniform(141.0, 154.0)
        a.write(f"{lat:.9f} {lon:.9f}\n")
        b.write(f"{lon:.9f} {lat:.9f} 0 0\n")
PY
t() { local in=$1; shift; local s e; s=$(date +%s.%N); "$@" < "$in" > "$tmp/out.txt"; e=$(date +%s.%N); echo "$e - $s" | bc; }
echo "lines: $n"
echo "varnel-cli geo datum --grid:   $(t "$tmp/latlon.txt" "$cli" geo datum --from GDA94 --to GDA2020 --grid "$grid") s"
if command -v cct >/dev/null; then
  echo "cct +proj=hgridshift:          $(t "$tmp/lonlat.txt" cct -d 9 +proj=hgridshift +grids="$(realpath "$grid")") s"
fi
