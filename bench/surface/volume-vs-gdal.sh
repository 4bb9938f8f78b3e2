#!/bin/sh
# The whole `varnel-cli volume` between two 1,000,000-point surfaces (independent random points on
# one square kilometre at MGA, on layers EXIST and DESIGN of one job) beside the grid way:
# gdal_grid -a linear at 1 m for each surface, then a numpy sum of the difference.
# usage: bench/surface/volume-vs-gdal.sh BUILD_DIR [POINTS=1000000]
set -eu
build=${1:?usage: volume-vs-gdal.sh BUILD_DIR [POINTS]}
n=${2:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir" "$n" <<'PY'
import json, math, random, sys
d, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(3)
pts = []
for layer, seed in (("EXIST", 0.0), ("DESIGN", 1.0)):
    with open(f"{d}/{layer}.csv", "w") as f:
        f.write("x,y,z\n")
        for i in range(n):
            x, y = rng.random() * 1000, rng.random() * 1000
            z = 50 + 10 * math.sin(x / 90 + seed) * math.cos(y / 130)
            pts.append({"pt": f"{layer[0]}{i}", "n": 6250000 + y, "e": 334000 + x, "z": z, "layer": layer})
            f.write(f"{334000 + x:.4f},{6250000 + y:.4f},{z:.4f}\n")
    with open(f"{d}/{layer}.vrt", "w") as f:
        f.write(f'<OGRVRTDataSource><OGRVRTLayer name="{layer}"><SrcDataSource>{d}/{layer}.csv</SrcDataSource>'
                '<GeometryType>wkbPoint</GeometryType><GeometryField encoding="PointFromColumns" x="x" y="y" z="z"/>'
                '</OGRVRTLayer></OGRVRTDataSource>')
job = {"schemaVersion": 59, "name": "volumes", "created": "2026-01-01T00:00:00.000Z",
       "modified": "2026-01-01T00:00:00.000Z", "points": pts, "strings": [],
       "layers": [{"name": "EXIST", "hex": "#000000", "visible": True},
                  {"name": "DESIGN", "hex": "#000000", "visible": True}]}
with open(f"{d}/job.vnproj", "w") as f:
    json.dump(job, f)
PY
echo "== varnel-cli volume (triangulates both layers, then the overlay)"
/usr/bin/time -f "%e s, %M KB" "$build/src/cli/varnel-cli" volume "$dir/job.vnproj" --base layer:EXIST --design layer:DESIGN
echo "== gdal_grid -a linear at 1 m, twice, and a numpy sum"
/usr/bin/time -f "%e s, %M KB" sh -c "
  for l in EXIST DESIGN; do
    gdal_grid -q -a linear:nodata=-9999 -txe 334000 335000 -tye 6250000 6251000 -outsize 1000 1000 -of GTiff -ot Float64 \
      -l \$l '$dir/'\$l.vrt '$dir/'\$l.tif
  done
  /usr/bin/python3 -c \"
from osgeo import gdal
import numpy as np
a = gdal.Open('$dir/EXIST.tif').ReadAsArray(); b = gdal.Open('$dir/DESIGN.tif').ReadAsArray()
d = a - b; ok = (a != -9999) & (b != -9999)
print('cut', d[ok & (d > 0)].sum(), 'fill', -d[ok & (d < 0)].sum())
\""
