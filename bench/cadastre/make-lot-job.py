#!/usr/bin/env python3
"""Writes a job of LOTS ten-sided lots for the CIF export benchmark: ten points per lot (100,000 for
10,000 lots), each lot a closed line with a "LOT n" label and an area label inside it, and a bearing
and distance label baked on each boundary line.

usage: make-lot-job.py OUT.vnproj [LOTS=10000]"""
import json
import math
import sys

if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
    sys.exit(__doc__)
out = sys.argv[1]
lots = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
side = math.ceil(math.sqrt(lots))
points, strings, notes = [], [], []
for k in range(lots):
    cn = 6250000 + (k // side) * 60.0
    ce = 330000 + (k % side) * 60.0
    ids, xy = [], []
    for v in range(10):
        a = 2 * math.pi * v / 10
        n, e = cn + 20 * math.cos(a), ce + 20 * math.sin(a)
        pid = str(k * 10 + v + 1)
        points.append({"pt": pid, "n": round(n, 3), "e": round(e, 3), "code": "boundary"})
        ids.append(pid)
        xy.append((n, e))
    sid = "L%d" % (k + 1)
    strings.append({"id": sid, "pts": ids, "closed": True, "layer": "Lot"})
    notes.append({"id": "T%d" % (3 * k + 1), "text": "LOT %d" % (k + 1), "n": cn + 2, "e": ce, "height": 1.5})
    notes.append({"id": "T%d" % (3 * k + 2), "text": "1,176.0 m\u00b2", "n": cn - 2, "e": ce, "height": 1.0})
    (n1, e1), (n2, e2) = xy[0], xy[1]
    az = math.degrees(math.atan2(e2 - e1, n2 - n1)) % 360
    s = round(az * 3600)
    label = "%d\u00b0%02d\u2032%02d\u2033 %.2f" % (s // 3600, s // 60 % 60, s % 60, math.hypot(n2 - n1, e2 - e1))
    notes.append({"id": "T%d" % (3 * k + 3), "text": label, "n": (n1 + n2) / 2, "e": (e1 + e2) / 2, "height": 1.0,
                  "srcString": sid})
project = {"schemaVersion": 59, "name": "Lots", "created": "2026-01-01T00:00:00.000Z",
           "modified": "2026-01-01T00:00:00.000Z", "crs": "EPSG:7856", "points": points, "strings": strings,
           "annotations": notes, "layers": [{"name": "Lot", "hex": "#2A8BB8", "visible": True}]}
with open(out, "w") as f:
    json.dump({"format": "varnel-project", "app": "Varnel", "project": project}, f)
    f.write("\n")
