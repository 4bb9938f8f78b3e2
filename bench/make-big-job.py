#!/usr/bin/env python3
"""Writes a large project file for benchmarks: N points (id, n, e, z, code, layer) on MGA zone 56
coordinates, and a line through every hundred points (at most 100 lines); or, given LINES, that many
lines of ten consecutive points each.

usage: make-big-job.py OUT.vnproj [N=1000000] [LINES]"""
import json
import random
import sys

out = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
rng = random.Random(7)
codes = ["SH", "KB", "TR", "FC", "PEG", "BLD", "EOB", "TOB", "FH", "PP"]
layers = ["DETAIL", "BOUNDARY", "SURFACE", "STRUCTURES"]
points = []
for i in range(1, n + 1):
    points.append({
        "pt": str(i),
        "n": 6250000 + rng.random() * 5000,
        "e": 330000 + rng.random() * 5000,
        "z": 20 + rng.random() * 30,
        "code": codes[i % len(codes)],
        "layer": layers[i % len(layers)],
    })
if len(sys.argv) > 3:
    strings = [{"id": f"L{k}", "pts": [str((k * 10 + j) % n + 1) for j in range(10)], "closed": False,
                "layer": "KERB"} for k in range(int(sys.argv[3]))]
else:
    strings = [{"id": f"L{k}", "pts": [str(j) for j in range(k * 100 + 1, k * 100 + 101)], "closed": False,
                "layer": "DETAIL"} for k in range(min(100, n // 100))]
project = {"schemaVersion": 59, "name": f"Big job {n}", "created": "2026-01-01T00:00:00.000Z",
           "modified": "2026-01-01T00:00:00.000Z", "crs": "EPSG:7856", "points": points, "strings": strings,
           "layers": [{"name": l, "hex": "#2563eb", "visible": True} for l in layers]}
with open(out, "w") as f:
    json.dump({"format": "varnel-project", "app": "Varnel", "project": project}, f, indent=2)
    f.write("\n")
