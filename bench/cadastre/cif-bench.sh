#!/bin/sh
# The cadastral plan goals, whole-process: `varnel-cli cif import` of a 50 MB plan against
# `xmllint --noout` on the same file (time and peak memory), and `cif export` of a 100,000-point job
# with 10,000 labelled lots. usage: bench/cadastre/cif-bench.sh [BUILD_DIR=build/release]
set -eu
here=$(dirname "$0")
build=${1:-build/release}
cli="$build/src/cli/varnel-cli"
tmp=${TMPDIR:-/tmp}/varnel-cif-bench
mkdir -p "$tmp"
[ -f "$tmp/big.xml" ] || /usr/bin/python3 "$here/make-big-cif.py" "$tmp/big.xml" 10000
[ -f "$tmp/lots.vnproj" ] || /usr/bin/python3 "$here/make-lot-job.py" "$tmp/lots.vnproj" 10000
ls -l "$tmp/big.xml" "$tmp/lots.vnproj"
measure() {
  label=$1
  shift
  best=
  for i in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$tmp/time.txt" "$@" >/dev/null 2>&1
    read -r secs kb <"$tmp/time.txt"
    echo "$label run $i: ${secs} s, peak ${kb} KB"
  done
}
measure "xmllint --noout big.xml" xmllint --noout "$tmp/big.xml"
measure "varnel-cli cif import big.xml" "$cli" cif import "$tmp/big.xml" "$tmp/big.vnproj"
measure "varnel-cli cif export lots.vnproj" "$cli" cif export "$tmp/lots.vnproj" "$tmp/lots.xml"
"$cli" cif export "$tmp/lots.vnproj" "$tmp/lots.xml" | head -c 300
echo
