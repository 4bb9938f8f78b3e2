#!/usr/bin/env python3
"""Writes a large project file for benchmarks: N points (id, n, e, z, code, layer) on MGA zone 56
coordinates, and lines through runs of consecutive points (by default 100 lines of 100 points).

usage: make-big-job.py OUT.vnproj [N=1000000] [LINES=100]
With LINES given, each line runs through N / LINES consecutive points (at least 2) that wander
from a random start in steps of up to 10 m, as surveyed linework does."""
import json
import random
import sys

if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
    sys.exit(__doc__)  # never take an option for the output file
out = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
line_count = int(sys.argv[3]) if len(sys.argv) > 3 else None
rng = random.Random(7)
codes = ["SH", "KB", "TR", "FC", "PEG", "BLD", "EOB", "TOB", "FH", "PP"]
layers = ["DETAIL", "BOUNDARY", "SURFACE", "STRUCTURES"]
if line_count is None:
    per, line_count = 100, min(100, n // 100)
    local = False
else:
    per = max(2, n // max(1, line_count))
    line_count = min(line_count, n // per)
    local = True  # many lines: each runs through nearby points, like surveyed linework
points = []
walk = None
for i in range(1, n + 1):
    if local and i <= line_count * per:
        if (i - 1) % per == 0:
            walk = [6250000 + rng.random() * 5000, 330000 + rng.random() * 5000]
        else:
            walk[0] += rng.uniform(-10, 10)
            walk[1] += rng.uniform(-10, 10)
        pn, pe = walk
    else:
        pn, pe = 6250000 + rng.random() * 5000, 330000 + rng.random() * 5000
    points.append({
        "pt": str(i),
        "n": pn,
        "e": pe,
        "z": 20 + rng.random() * 30,
        "code": codes[i % len(codes)],
        "layer": layers[i % len(layers)],
    })
strings = [{"id": f"L{k}", "pts": [str(j) for j in range(k * per + 1, k * per + per + 1)], "closed": False,
            "layer": "DETAIL"} for k in range(line_count)]
project = {"schemaVersion": 59, "name": f"Big job {n}", "created": "2026-01-01T00:00:00.000Z",
           "modified": "2026-01-01T00:00:00.000Z", "crs": "EPSG:7856", "points": points, "strings": strings,
           "layers": [{"name": l, "hex": "#2563eb", "visible": True} for l in layers]}
with open(out, "w") as f:
    json.dump({"format": "varnel-project", "app": "Varnel", "project": project}, f, indent=2)
    f.write("\n")
