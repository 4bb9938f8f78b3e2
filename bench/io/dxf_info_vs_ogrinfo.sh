#!/usr/bin/env bash
# Whole-process comparison on a large drawing: varnel-cli info against GDAL's ogrinfo summary,
# with peak memory. Usage: dxf_info_vs_ogrinfo.sh BUILD_DIR [MEGABYTES]
# Needs python3-ezdxf (to make the drawing) and gdal-bin (ogrinfo).
set -euo pipefail
build=${1:?build folder}
mb=${2:-50}
here=$(cd "$(dirname "$0")" && pwd)
big=${TMPDIR:-/tmp}/varnel_big_${mb}.dxf
[ -f "$big" ] || /usr/bin/python3 "$here/make_big_dxf.py" "$big" "$mb"
size=$(stat -c %s "$big")
measure() {  # prints "seconds peak_kB"
  /usr/bin/time -f "%e %M" "$@" > /dev/null 2> /tmp/varnel_time.$$ || true
  tail -1 /tmp/varnel_time.$$
}
read -r vs vk < <(measure "$build/src/cli/varnel-cli" info "$big")
echo "varnel-cli info: ${vs}s, peak ${vk} kB ($(awk -v k="$vk" -v s="$size" 'BEGIN{printf "%.1f", k*1024/s}')x the file)"
if command -v ogrinfo > /dev/null; then
  read -r os ok < <(measure ogrinfo -al -so "$big")
  echo "ogrinfo -al -so: ${os}s, peak ${ok} kB"
  awk -v a="$os" -v b="$vs" 'BEGIN{ if (b > 0) printf "speed-up: %.1fx\n", a/b }'
fi
rm -f /tmp/varnel_time.$$
