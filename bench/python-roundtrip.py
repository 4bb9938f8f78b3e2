#!/usr/bin/env python3
"""The reference for `varnel-cli convert big.vnproj out.vnproj`: Python's json module doing the same
load and indented dump."""
import json
import sys

with open(sys.argv[1]) as f:
    data = json.load(f)
with open(sys.argv[2], "w") as f:
    json.dump(data, f, indent=2)
