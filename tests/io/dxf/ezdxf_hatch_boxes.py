#!/usr/bin/python3
"""Prints, as JSON, the bounding box of every boundary path of every HATCH as ezdxf draws it."""
import ezdxf, sys, json
from ezdxf import path
doc = ezdxf.readfile(sys.argv[1])
out=[]
for h in doc.modelspace().query("HATCH"):
    rings=[]
    for p in path.from_hatch(h):
        pts=list(p.flattening(0.01))
        xs=[v.x for v in pts]; ys=[v.y for v in pts]
        rings.append([round(min(xs),3),round(min(ys),3),round(max(xs),3),round(max(ys),3)])
    out.append(rings)
print(json.dumps(out))
