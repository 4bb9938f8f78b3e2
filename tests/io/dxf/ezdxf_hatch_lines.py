#!/usr/bin/python3
"""Prints, as JSON, how many line segments ezdxf's hatch renderer draws for each HATCH of a file
(from the pattern definition lines the file states), or -1 when it refuses the pattern."""
import json
import sys

import ezdxf
from ezdxf.render import hatching

doc = ezdxf.readfile(sys.argv[1])
out = []
for h in doc.modelspace().query("HATCH"):
    try:
        out.append(sum(1 for _ in hatching.hatch_entity(h)))
    except hatching.HatchingError:
        out.append(-1)
print(json.dumps(out))
