#!/usr/bin/env bash
# deleteInsideBoundary against shapely's vectorized contains on the same 1,000,000 points and the
# same 1,000-vertex boundary (bench_edit BM_DeleteInsideBoundary1000 times ours).
#   bench/edit/contains-vs-shapely.sh
set -euo pipefail
/usr/bin/python3 - <<'PY'
import math, time
import numpy as np
import shapely
from shapely.geometry import Polygon
i = np.arange(1_000_000)
n = 6250000.0 + (i % 1000)
e = 334000.0 + (i // 1000)
ring = [(334500 + (300.0 if k % 2 else 420.0) * math.sin(2 * math.pi * k / 1000),
         6250500 + (300.0 if k % 2 else 420.0) * math.cos(2 * math.pi * k / 1000)) for k in range(1000)]
poly = Polygon(ring)
if hasattr(shapely, "contains_xy"):  # shapely 2
    best = 1e9
    for _ in range(5):
        t = time.perf_counter()
        inside = shapely.contains_xy(poly, e, n)
        best = min(best, time.perf_counter() - t)
    print(f"shapely contains_xy: {best*1000:.1f} ms, {int(inside.sum())} inside")
try:
    from shapely import vectorized
    best = 1e9
    for _ in range(3):
        t = time.perf_counter()
        inside = vectorized.contains(poly, e, n)
        best = min(best, time.perf_counter() - t)
    print(f"shapely vectorized.contains: {best*1000:.1f} ms, {int(inside.sum())} inside")
except Exception as ex:
    print("shapely.vectorized unavailable:", ex)
PY
