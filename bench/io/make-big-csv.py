#!/usr/bin/env python3
"""Writes a headerless PENZD point file of N rows (default 1,000,000, about 45 MB) to stdout:
point id, easting, northing, height, code, as a detail survey in MGA zone 56 would export it."""
import random
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
random.seed(8)
codes = ["PEG", "FENCE", "TREE", "KERB", "BOUNDARY", "SIP", "GND", "BLDG", "CL", "NAIL"]
out = sys.stdout
buf = []
for i in range(1, n + 1):
    e = 330000 + random.random() * 10000
    nn = 6245000 + random.random() * 10000
    z = 10 + random.random() * 60
    buf.append(f"{i},{e:.3f},{nn:.3f},{z:.3f},{codes[i % len(codes)]}\n")
    if len(buf) == 10000:
        out.write("".join(buf))
        buf.clear()
out.write("".join(buf))
