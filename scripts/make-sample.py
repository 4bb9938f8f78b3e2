#!/usr/bin/env python3
"""Writes assets/sample.vnproj: a small realistic job in MGA zone 56 (GDA2020).

A residential lot surveyed off a kerb line: boundary pegs, a closed lot with a curved frontage,
kerb and fence strings, trees and spot heights, on two layers. Run again to regenerate."""
import json
import math
import random
import sys

random.seed(56)
E0, N0 = 334368.634, 6250948.345  # a Sydney street corner, metres

points = []
def add(pid, de, dn, z, code, layer, **extra):
    p = {"pt": str(pid), "n": round(N0 + dn, 3), "e": round(E0 + de, 3)}
    if z is not None:
        p["z"] = round(z, 3)
    p["code"] = code
    p["layer"] = layer
    p.update(extra)
    points.append(p)

# Lot corners (boundary pegs); the frontage (1 -> 2) is a curve on the street alignment.
corners = [(0.0, 0.0), (20.117, 1.408), (22.936, -38.996), (2.819, -40.404)]
for i, (de, dn) in enumerate(corners, start=1):
    add(i, de, dn, 24.80 - 0.04 * -dn + 0.01 * de, "PEG", "BOUNDARY")

# Kerb line along the frontage, 4.5 m in front of the lot, with levels falling gently east.
for k in range(9):
    de = -4.0 + k * 3.5
    dn = 4.5 + 0.07 * de - 0.0009 * (de - 10) ** 2
    add(10 + k, de, dn, 24.95 - 0.012 * de, "KB", "DETAIL")

# Rear fence, slightly off the boundary.
for k, t in enumerate([0.0, 0.33, 0.66, 1.0]):
    de = corners[3][0] + t * (corners[2][0] - corners[3][0]) + 0.12
    dn = corners[3][1] + t * (corners[2][1] - corners[3][1]) + 0.08
    add(30 + k, de, dn, 23.2 + 0.05 * k, "FC", "DETAIL")

# Trees and spot heights inside the lot.
trees = [(6.2, -12.4, "TR", 24.31), (15.8, -30.2, "TR", 23.72)]
for k, (de, dn, code, z) in enumerate(trees):
    add(40 + k, de, dn, z, code, "DETAIL", symbol="tree")
for k in range(10):
    de = random.uniform(3, 19)
    dn = random.uniform(-37, -3)
    add(50 + k, de, dn, 24.80 + 0.04 * dn + 0.01 * de + random.uniform(-0.05, 0.05), "SH", "DETAIL")

# A 2D reference mark with no height.
add("SSM1234", -6.1, 7.9, None, "SSM", "BOUNDARY", symbol="triangle", note="state survey mark")

strings = [
    {"id": "LOT1", "pts": ["1", "2", "3", "4"], "closed": True,
     "arcs": [{"at": 0, "bulge": -0.0175}], "layer": "BOUNDARY", "code": "BDY", "weight": 2},
    {"id": "KERB1", "pts": [str(10 + k) for k in range(9)], "closed": False, "layer": "DETAIL", "code": "KB"},
    {"id": "FENCE1", "pts": ["30", "31", "32", "33"], "closed": False, "layer": "DETAIL", "code": "FC",
     "style": "dashed"},
]

annotations = [
    {"id": "T1", "text": "LOT 1", "n": round(N0 - 20.0, 3), "e": round(E0 + 11.4, 3), "height": 2.5,
     "anchor": "middle", "vAlign": "middle", "layer": "BOUNDARY"},
    {"id": "T2", "text": "814.6 m²", "n": round(N0 - 23.5, 3), "e": round(E0 + 11.4, 3), "height": 1.5,
     "anchor": "middle", "layer": "BOUNDARY"},
    {"id": "T3", "text": "SMITH STREET", "n": round(N0 + 8.5, 3), "e": round(E0 + 10.0, 3), "height": 2.0,
     "rot": 94.0, "anchor": "middle", "layer": "DETAIL"},
]

project = {
    "schemaVersion": 59,
    "name": "Sample — Lot 1 Smith Street",
    "created": "2026-12-13T09:00:00.000Z",
    "modified": "2026-12-13T09:00:00.000Z",
    "crs": "EPSG:7856",
    "points": points,
    "strings": strings,
    "annotations": annotations,
    "layers": [
        {"name": "BOUNDARY", "hex": "#e11d48", "visible": True},
        {"name": "DETAIL", "hex": "#2563eb", "visible": True},
    ],
    "planMeta": {"surveyType": "surveyed", "datumZone": 56, "lga": "City of Sydney", "locality": "Sydney",
                 "parish": "St James", "county": "Cumberland"},
}
wrapper = {"format": "varnel-project", "app": "Varnel", "project": project}
out = sys.argv[1] if len(sys.argv) > 1 else "assets/sample.vnproj"
with open(out, "w", encoding="utf-8") as f:
    json.dump(wrapper, f, indent=2, ensure_ascii=False)
    f.write("\n")
