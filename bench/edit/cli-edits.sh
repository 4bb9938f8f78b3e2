#!/usr/bin/env bash
# 1,000 one-point edits through varnel-cli edit on a 1,000,000-point job, against the same command
# with no ops: the difference is what the edits add (goal: under 1 s).
#   bench/edit/cli-edits.sh build/release
set -euo pipefail
build=${1:-build/release}
cli="$build/src/cli/varnel-cli"
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 "$here/../make-big-job.py" "$tmp/big.vnproj" 1000000 >/dev/null
/usr/bin/python3 - "$tmp" <<'PY'
import json, sys, random
tmp = sys.argv[1]
rng = random.Random(3)
ops = []
for k in range(1000):
    pid = str(rng.randint(1, 1_000_000))
    kind = k % 3
    if kind == 0:
        ops.append({"op": "movePoint", "id": pid, "n": 6250000 + rng.random() * 1000, "e": 330000 + rng.random() * 1000})
    elif kind == 1:
        ops.append({"op": "setPointCode", "ids": [pid], "code": "PEG"})
    else:
        ops.append({"op": "setPointSymbol", "ids": [pid], "symbol": "dot"})
json.dump({"clock": 0, "ops": ops}, open(f"{tmp}/ops.json", "w"))
json.dump({"ops": []}, open(f"{tmp}/none.json", "w"))
PY
for run in 1 2; do
  for ops in none ops; do
    /usr/bin/time -f "$ops: %e s wall, %U s user, %M KB peak" "$cli" edit "$tmp/big.vnproj" "$tmp/$ops.json" "$tmp/out.vnproj" >/dev/null
  done
done
