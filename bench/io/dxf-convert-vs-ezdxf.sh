#!/usr/bin/env bash
# Whole-process comparison: `varnel-cli convert big.vnproj big.dxf` against ezdxf writing the same
# entities from the same project file, then reading our DXF back into a job (`varnel-cli convert
# big.dxf back.vnproj`). Prints wall and user seconds, peak memory and the write rate.
#   bench/io/dxf-convert-vs-ezdxf.sh BUILD_DIR [POINTS=1000000] [LINES=100000]
# Needs python3-ezdxf for the reference run (skipped when absent).
set -euo pipefail
build=${1:?build folder}
n=${2:-1000000}
lines=${3:-100000}
here=$(cd "$(dirname "$0")" && pwd)
cli="$build/src/cli/varnel-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../make-big-job.py" "$work/big.vnproj" "$n" "$lines"
fmt="%e s wall, %U s user, %S s sys, %M KB peak"
echo "varnel-cli convert big.vnproj big.dxf:"
/usr/bin/time -f "$fmt" -o "$work/t1" "$cli" convert "$work/big.vnproj" "$work/big.dxf" > /dev/null
cat "$work/t1"
size=$(stat -c %s "$work/big.dxf")
echo "  $(awk -v s="$size" 'BEGIN{printf "%.1f MB", s/1e6}') written"
echo "varnel-cli convert big.dxf back.vnproj (reading our DXF into a job):"
/usr/bin/time -f "$fmt" "$cli" convert "$work/big.dxf" "$work/back.vnproj" > /dev/null
if /usr/bin/python3 -c 'import ezdxf' 2> /dev/null; then
  echo "ezdxf writing the same entities:"
  /usr/bin/time -f "$fmt" -o "$work/t2" /usr/bin/python3 "$here/ezdxf-write.py" "$work/big.vnproj" "$work/ezdxf.dxf"
  cat "$work/t2"
  awk -v a="$(cut -d' ' -f1 "$work/t2")" -v b="$(cut -d' ' -f1 "$work/t1")" 'BEGIN{ if (b > 0) printf "speed-up: %.1fx\n", a/b }'
else
  echo "python3-ezdxf not installed: no reference run"
fi
