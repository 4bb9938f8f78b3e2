"""Reads a DXF file with ezdxf, audits it and prints what it found as JSON:
{"version", "codepage", "errors": [...], "fixes": n, "model": {type: count}, "paper": {...},
 "texts": [plain text of TEXT/MTEXT in model space], "points": [[x, y, z, has_z]]}."""
import json
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()


def counts(space):
    out = {}
    for e in space:
        out[e.dxftype()] = out.get(e.dxftype(), 0) + 1
    return out


texts = []
for e in doc.modelspace():
    if e.dxftype() == "TEXT":
        texts.append(e.dxf.text)
    elif e.dxftype() == "MTEXT":
        texts.append(e.plain_text())

print(json.dumps({
    "version": doc.dxfversion,
    "codepage": doc.header.get("$DWGCODEPAGE", ""),
    "errors": [str(x.message) for x in auditor.errors],
    "fixes": len(auditor.fixes),
    "model": counts(doc.modelspace()),
    "paper": counts(doc.layouts.active_layout()),
    "texts": texts,
    "layers": sorted(layer.dxf.name for layer in doc.layers),
    "blocks": sorted(b.name for b in doc.blocks),
}))
