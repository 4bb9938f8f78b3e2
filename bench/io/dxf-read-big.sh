#!/usr/bin/env bash
# Whole-process timing of reading our own large DXF back into a job: `varnel-cli info big.dxf` on the
# drawing `varnel-cli convert` writes for a job of POINTS points and LINES lines (every point with
# its id and code labels). Prints each run's wall, user and system seconds and peak memory, then the
# best wall and user times and the machine's load, since these machines are shared.
#   bench/io/dxf-read-big.sh BUILD_DIR [POINTS=1000000] [LINES=100000] [RUNS=7]
# The goal: under 3 s wall for 1,000,000 points and 100,000 lines. Set KEEP=DIR to keep (and
# reuse) the drawing in DIR.
set -euo pipefail
build=${1:?build folder}
n=${2:-1000000}
lines=${3:-100000}
runs=${4:-7}
here=$(cd "$(dirname "$0")" && pwd)
cli="$build/src/cli/varnel-cli"
if [ -n "${KEEP:-}" ]; then
  work=$KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
dxf="$work/big-$n-$lines.dxf"
if [ ! -f "$dxf" ]; then
  python3 "$here/../make-big-job.py" "$work/big-$n-$lines.vnproj" "$n" "$lines"
  "$cli" convert "$work/big-$n-$lines.vnproj" "$dxf" > /dev/null
fi
echo "varnel-cli info $(basename "$dxf") ($(awk -v s="$(stat -L -c %s "$dxf")" 'BEGIN{printf "%.0f MB", s/1e6}')), $runs runs:"
"$cli" info "$dxf" > /dev/null  # warm the page cache
for _ in $(seq "$runs"); do
  /usr/bin/time -f "%e %U %S %M" -a -o "$work/times" "$cli" info "$dxf" > /dev/null
done
awk '{ printf "  %5.2f s wall  %5.2f s user  %5.2f s sys  %5.0f MB peak\n", $1, $2, $3, $4 / 1024
       if (NR == 1 || $1 < w) w = $1
       if (NR == 1 || $2 < u) u = $2 }
     END { printf "best: %.2f s wall, %.2f s user\n", w, u }' "$work/times"
rm -f "$work/times"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
