#!/usr/bin/python3
"""Prints, as JSON, what ezdxf finds in the model space of each DXF named: line-like entities,
POINTs, fills (HATCH, SOLID, TRACE), INSERTs and TEXT/MTEXT, and the first vertex of each
line-like entity (x, y). Usage: ezdxf_counts.py FILE..."""
import json
import sys

import ezdxf
from ezdxf import recover

LINEAR = {"LINE", "ARC", "CIRCLE", "LWPOLYLINE", "POLYLINE", "SPLINE", "ELLIPSE", "3DFACE"}


def first_xy(e):
    t = e.dxftype()
    if t == "LINE":
        return list(e.dxf.start)[:2]
    if t == "LWPOLYLINE":
        return list(e.get_points("xy")[0])
    if t == "POLYLINE":
        return list(next(iter(e.vertices)).dxf.location)[:2]
    if t == "CIRCLE":
        return list(e.dxf.center)[:2]
    if t == "ARC":
        return list(e.start_point)[:2]
    if t == "3DFACE":
        return list(e.dxf.vtx0)[:2]
    return None


out = {}
for path in sys.argv[1:]:
    try:
        doc = ezdxf.readfile(path)
    except Exception:
        doc, _ = recover.readfile(path)
    c = {"lines": 0, "points": 0, "fills": 0, "inserts": 0, "texts": 0, "first": []}
    for e in doc.modelspace():
        t = e.dxftype()
        if t in LINEAR:
            c["lines"] += 1
            xy = first_xy(e)
            if xy is not None:
                c["first"].append(xy)
        elif t == "POINT":
            c["points"] += 1
        elif t in ("HATCH", "SOLID", "TRACE"):
            c["fills"] += 1
        elif t == "INSERT":
            c["inserts"] += 1
        elif t in ("TEXT", "MTEXT"):
            c["texts"] += 1
    out[path] = c
print(json.dumps(out))
