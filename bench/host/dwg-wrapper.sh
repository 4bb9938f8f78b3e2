#!/usr/bin/env bash
# The DWG converter wrapper's own cost on a 50 MB drawing: `varnel --host convert_dwg_to_dxf` with a
# stand-in converter that copies its input (the converter's own work), against the same steps done
# by hand with cp in, the same converter, cat out and rm -r. Goal: within 1.5 times.
#   bench/host/dwg-wrapper.sh build/release/src/app/varnel
set -euo pipefail
varnel=${1:-build/release/src/app/varnel}
runs=${RUNS:-7}
work=$(mktemp -d /tmp/varnel-dwg-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/ODAFileConverter" <<'SH'
#!/bin/sh
for f in "$1"/*; do b=$(basename "$f"); cp "$f" "$2/${b%.*}.dxf"; done
SH
chmod +x "$work/bin/ODAFileConverter"
head -c 50000000 /dev/urandom > "$work/site.dwg"
export PATH="$work/bin:$PATH" QT_QPA_PLATFORM=offscreen

by_hand() {
  local a b
  a=$(mktemp -d /tmp/varnel_dwgin_XXXXXX) b=$(mktemp -d /tmp/varnel_dwgout_XXXXXX)
  cp "$work/site.dwg" "$a/site.dwg"
  ODAFileConverter "$a" "$b" ACAD2018 DXF 0 1 '*.DWG'
  cat "$b/site.dxf" > "$work/hand.dxf"
  rm -r "$a" "$b"
}
wrapper() { "$varnel" --host convert_dwg_to_dxf "$work/site.dwg" "$work/wrapped.dxf" > /dev/null; }

best() {  # the fastest of $runs runs, in ms
  local fn=$1 best=999999 t0 t1 ms
  for _ in $(seq "$runs"); do
    sync
    t0=$(date +%s%N); $fn; t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 )); (( ms < best )) && best=$ms
  done
  echo "$best"
}
hand=$(best by_hand)
wrapped=$(best wrapper)
cmp -s "$work/hand.dxf" "$work/wrapped.dxf" || { echo "outputs differ"; exit 1; }
echo "50 MB drawing: by hand ${hand} ms, varnel --host ${wrapped} ms, ratio $(awk "BEGIN{printf \"%.2f\", $wrapped/$hand}")"
