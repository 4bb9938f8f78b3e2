#!/usr/bin/env bash
# Whole-process speed of varnel-cli on a 1,000,000-row PENZD point file (about 45 MB):
# `convert big.csv out.vnproj` (goal: under 1.5 s), and `info big.csv` against GDAL's
# `ogrinfo -al -so` reading the same file (goal: at least 5 times faster).
# `info` counts without building the job (the points the job would hold, the reader's warnings).
# Usage: bench/io/csv-cli.sh [path/to/varnel-cli] [rows]
set -euo pipefail
cli=${1:-build/src/cli/varnel-cli}
n=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/make-big-csv.py" "$n" > "$tmp/big.csv"
# Wall time, and CPU time (user + system), which is the fairer figure on a shared machine.
t() { /usr/bin/time -f "%e s wall, %U + %S s cpu, %M KB" -o "$tmp/time.txt" "$@" > "$tmp/out.txt" 2> "$tmp/err.txt"; cat "$tmp/time.txt"; }
echo "rows: $n ($(du -m "$tmp/big.csv" | cut -f1) MB)"
echo "varnel-cli convert big.csv out.vnproj: $(t "$cli" convert "$tmp/big.csv" "$tmp/out.vnproj")"
echo "varnel-cli info big.csv:               $(t "$cli" info "$tmp/big.csv")"
echo "varnel-cli convert out.vnproj out.csv: $(t "$cli" convert "$tmp/out.vnproj" "$tmp/out.csv")"
if command -v ogrinfo >/dev/null; then
  echo "ogrinfo -al -so big.csv:               $(t ogrinfo -al -so "$tmp/big.csv")"
fi
