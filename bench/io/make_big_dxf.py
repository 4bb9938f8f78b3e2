#!/usr/bin/python3
"""Writes a large survey-like DXF of mixed entities with ezdxf, for whole-process timing.

Usage: make_big_dxf.py OUT.dxf [MEGABYTES=50]. Marks with id/code/height labels, contour polylines
with heights, lot boundaries with arcs, lines, circles, hatches, tree blocks and notes."""
import os
import random
import sys

import ezdxf

out = sys.argv[1]
target = float(sys.argv[2] if len(sys.argv) > 2 else 50) * 1e6
random.seed(7)
doc = ezdxf.new("R2000")
msp = doc.modelspace()
tree = doc.blocks.new("TREE")
tree.add_circle((0, 0), 1.5)
tree.add_line((-1, 0), (1, 0))
for name in ("PT-TEXT", "PT-CODE", "PT-HEIGHT", "CONTOURS", "LOTS", "FENCE", "GRASS", "NOTES", "TREES"):
    doc.layers.add(name)

batch = 0
i = 0
while True:
    for _ in range(5000):
        e = 300000 + (i % 2000) * 2.5 + random.random()
        n = 6250000 + (i // 2000) * 2.5 + random.random()
        z = 40 + random.random() * 10
        msp.add_point((e, n, z), dxfattribs={"layer": "POINTS"})
        msp.add_text(str(i + 1), dxfattribs={"layer": "PT-TEXT", "insert": (e + 0.15, n + 0.15), "height": 0.2})
        msp.add_text("KERB", dxfattribs={"layer": "PT-CODE", "insert": (e + 0.15, n - 0.15), "height": 0.2})
        msp.add_text(f"{z:.3f}", dxfattribs={"layer": "PT-HEIGHT", "insert": (e - 0.6, n - 0.15), "height": 0.2})
        if i % 4 == 0:
            msp.add_lwpolyline([(e + k, n + (k % 3) * 0.5) for k in range(12)],
                               dxfattribs={"layer": "CONTOURS", "elevation": round(z, 1)})
        if i % 8 == 0:
            msp.add_lwpolyline([(e, n, 0, 0, 0.2), (e + 20, n, 0, 0, 0), (e + 20, n + 20, 0, 0, 0), (e, n + 20, 0, 0, 0)],
                               format="xyseb", close=True, dxfattribs={"layer": "LOTS"})
            msp.add_line((e, n), (e + 3, n + 1), dxfattribs={"layer": "FENCE"})
        if i % 32 == 0:
            msp.add_blockref("TREE", (e, n), dxfattribs={"layer": "TREES", "xscale": 2, "yscale": 2})
            msp.add_arc((e, n), 12, 10, 80, dxfattribs={"layer": "LOTS"})
        if i % 128 == 0:
            h = msp.add_hatch(color=3, dxfattribs={"layer": "GRASS"})
            h.paths.add_polyline_path([(e, n), (e + 5, n), (e + 5, n + 5), (e, n + 5)], is_closed=True)
            msp.add_mtext("LOT " + str(i) + "\\PDP 1234", dxfattribs={"layer": "NOTES", "insert": (e + 50, n + 50)})
        i += 1
    batch += 1
    # ezdxf writes about 2.4 kB per mark group; check the real size now and then.
    if batch % 4 == 0:
        doc.saveas(out)
        if os.path.getsize(out) >= target:
            break
print(out, os.path.getsize(out))
