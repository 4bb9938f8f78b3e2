#!/usr/bin/env python3
"""The reference for `varnel-cli convert big.vnproj big.dxf`: ezdxf writing the same entities from
the same project file (each point as a POINT with its id and code labels, each line as a 3D
POLYLINE through its points' heights), as an AutoCAD 2000 file.

usage: ezdxf-write.py IN.vnproj OUT.dxf"""
import json
import sys

import ezdxf

with open(sys.argv[1]) as f:
    job = json.load(f)["project"]
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for name in ("PT-TEXT", "PT-CODE"):
    doc.layers.add(name)
for layer in job.get("layers", []):
    if layer["name"] not in doc.layers:
        doc.layers.add(layer["name"])
by_id = {}
for p in job["points"]:
    n, e, z = p["n"], p["e"], p.get("z")
    by_id[p["pt"]] = (e, n, z if z is not None else 0.0)
    layer = p.get("layer") or "PTS"
    if layer not in doc.layers:
        doc.layers.add(layer)
    msp.add_point((e, n, z if z is not None else 0.0), dxfattribs={"layer": layer})
    msp.add_text(p["pt"], height=0.4, dxfattribs={"layer": "PT-TEXT", "insert": (e + 0.15, n + 0.15)})
    if p.get("code"):
        msp.add_text(p["code"], height=0.4, dxfattribs={"layer": "PT-CODE", "insert": (e + 0.15, n - 0.15)})
for s in job.get("strings", []):
    layer = s.get("layer") or "0"
    if layer not in doc.layers:
        doc.layers.add(layer)
    verts = [by_id[i] for i in s["pts"] if i in by_id]
    if len(verts) >= 2:
        msp.add_polyline3d(verts, close=bool(s.get("closed")), dxfattribs={"layer": layer})
doc.saveas(sys.argv[2])
