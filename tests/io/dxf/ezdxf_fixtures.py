#!/usr/bin/python3
"""Writes DXF drawings holding every entity kind the reader knows, in R12, R2000, R2007 and R2018,
with ezdxf, then reads each one back with ezdxf and writes what ezdxf sees as JSON beside it.

Usage: ezdxf_fixtures.py OUTDIR. Each entity sits on a layer of its own, so a test can find it.
"""
import json
import math
import sys
from pathlib import Path

import ezdxf
from ezdxf.math import Vec2, Vec3

VERSIONS = ["R12", "R2000", "R2007", "R2018"]


def make(version, path):
    doc = ezdxf.new(version, setup=True)
    msp = doc.modelspace()
    modern = version != "R12"
    doc.layers.add("L_STYLED", color=140, linetype="DASHED")
    if modern:
        doc.layers.get("L_STYLED").dxf.lineweight = 35

    msp.add_point((300100.5, 6250200.25, 12.5), dxfattribs={"layer": "E_POINT"})
    msp.add_line((10, 20, 1), (30, 40, 2), dxfattribs={"layer": "E_LINE", "color": 1})
    msp.add_arc((100, 100), 5, 350, 10, dxfattribs={"layer": "E_ARC", "color": 11})
    msp.add_circle((50, 60), 2.5, dxfattribs={"layer": "E_CIRCLE", "color": 30})
    msp.add_polyline2d([(0, 0, 0), (10, 0, 0.5), (10, 10, 0), (0, 10, -0.25)], format="xyb",
                       close=True, dxfattribs={"layer": "E_POLY2D"})
    msp.add_polyline3d([(0, 0, 1), (5, 5, 2), (10, 0, 3.5)], dxfattribs={"layer": "E_POLY3D"})
    msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)], dxfattribs={"layer": "E_SOLID"})
    msp.add_trace([(5, 0), (6, 0), (5, 1), (6, 1)], dxfattribs={"layer": "E_TRACE"})
    msp.add_3dface([(0, 0, 1), (4, 0, 2), (4, 3, 3), (4, 3, 3)], dxfattribs={"layer": "E_3DFACE"})
    msp.add_text("224%%d20'30\"", dxfattribs={"layer": "E_TEXT", "height": 0.5, "rotation": 30,
                                             "halign": 1, "insert": (7, 8), "align_point": (9, 10)})
    blk = doc.blocks.new("TREE", base_point=(1, 1))
    blk.add_circle((1, 1), 0.5)
    blk.add_lwpolyline([(0, 0), (2, 0), (2, 2)], format="xy") if modern else blk.add_polyline2d([(0, 0), (2, 0), (2, 2)])
    blk.add_arc((1, 1), 1, 0, 90)
    msp.add_blockref("TREE", (200, 300), dxfattribs={"layer": "E_INSERT", "rotation": 30, "xscale": 2, "yscale": 2})
    msp.add_blockref("TREE", (400, 300), dxfattribs={"layer": "E_MIRROR", "xscale": -1, "yscale": 1})

    if modern:
        msp.add_lwpolyline([(0, 0, 0, 0, 0.25), (20, 0, 0, 0, 0), (20, 20, 0, 0, -1), (0, 20, 0, 0, 0)],
                           format="xyseb", close=True, dxfattribs={"layer": "E_LWPOLY", "elevation": 12.5})
        msp.add_lwpolyline([(0, 0), (3, 4)], dxfattribs={"layer": "E_LWFLAT"})
        msp.add_ellipse((10, 10), major_axis=(4, 2), ratio=0.5, start_param=5.5, end_param=0.5,
                        dxfattribs={"layer": "E_ELLIPSE"})
        msp.add_spline_control_frame  # exists
        msp.add_open_spline([(0, 0), (5, 10), (10, -5), (15, 0), (20, 5)], degree=3,
                            dxfattribs={"layer": "E_SPLINE"})
        msp.add_mtext("DIAL{\\H1.029x;\\W0.95;\\C1;BEFORE}\\PYOU DIG", dxfattribs={"layer": "E_MTEXT",
                                                                           "insert": (50, 50), "char_height": 0.7})
        h = msp.add_hatch(color=3, dxfattribs={"layer": "E_HATCH"})
        h.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
        h.paths.add_polyline_path([(2, 2), (4, 2), (4, 4), (2, 4)], is_closed=True)
        h.set_pattern_fill("ANSI31", scale=8)
        msp.add_leader([(0, 0), (5, 5), (10, 5)], dxfattribs={"layer": "E_LEADER"})
        dim = msp.add_linear_dim(base=(0, 5), p1=(0, 0), p2=(10, 0), dxfattribs={"layer": "E_DIM"})
        dim.render()
        ml = msp.add_multileader_mtext("Standard")
        ml.set_content("FENCE POST", char_height=0.4)
        ml.add_leader_line(ezdxf.render.mleader.ConnectionSide.left, [Vec2(-5, -5)])
        ml.build(insert=Vec2(20, 30))
        ml.multileader.dxf.layer = "E_MLEADER"
        img_def = doc.add_image_def(filename="aerial.jpg", size_in_pixel=(640, 480))
        msp.add_image(img_def, insert=(0, 0), size_in_units=(6.4, 4.8), dxfattribs={"layer": "E_IMAGE"})
        msp.add_wipeout([(0, 0), (3, 0), (3, 2), (0, 2)], dxfattribs={"layer": "E_WIPEOUT"})
        if version in ("R2007", "R2018"):
            msp.add_line((0, 0), (1, 1), dxfattribs={"layer": "E_TRUECOLOR", "true_color": 16711680})
        doc.layouts.new("Sheet A")
        doc.layouts.get("Layout1").add_viewport(center=(100, 80), size=(150, 100), view_center_point=(300000, 6250000),
                            view_height=500)
    doc.saveas(path)


def r(v):
    return [round(c, 12) for c in v]


def describe(path):
    doc = ezdxf.readfile(path)
    out = {"version": doc.dxfversion, "entities": {}, "layers": {}}
    for layer in doc.layers:
        d = {"color": layer.dxf.color, "linetype": layer.dxf.linetype}
        if layer.dxf.hasattr("lineweight"):
            d["lineweight"] = layer.dxf.lineweight
        out["layers"][layer.dxf.name] = d
    for e in doc.modelspace():
        t = e.dxftype()
        d = {"type": t, "color": e.dxf.color}
        if e.dxf.hasattr("true_color"):
            d["trueColor"] = e.dxf.true_color
        if t == "LINE":
            d["verts"] = [r(e.dxf.start), r(e.dxf.end)]
        elif t == "POINT":
            d["verts"] = [r(e.dxf.location)]
        elif t == "CIRCLE":
            d["verts"] = [r(e.dxf.center)]
            d["radius"] = e.dxf.radius
        elif t == "ARC":
            span = (e.dxf.end_angle - e.dxf.start_angle) % 360 or 360
            mid = e.dxf.start_angle + span / 2
            d["verts"] = [r(e.start_point), r(e.end_point)]
            d["mid"] = r(list(e.vertices([mid]))[0])
        elif t == "LWPOLYLINE":
            d["verts"] = [[x, y] for x, y, b in e.get_points("xyb")]
            d["bulges"] = [b for x, y, b in e.get_points("xyb")]
            d["closed"] = e.closed
            d["elevation"] = e.dxf.elevation
        elif t == "POLYLINE":
            d["verts"] = [r(v.dxf.location) for v in e.vertices]
            d["bulges"] = [v.dxf.bulge for v in e.vertices]
            d["closed"] = e.is_closed
            d["is3d"] = e.is_3d_polyline
        elif t in ("SOLID", "TRACE"):
            d["verts"] = [r(v) for v in e.vertices()]
        elif t == "3DFACE":
            d["verts"] = [r(v) for v in e.wcs_vertices()]
        elif t == "ELLIPSE":
            d["verts"] = [r(e.start_point), r(e.end_point)]
        elif t == "SPLINE":
            d["segments"] = max(16, 8 * len(e.control_points))
            d["verts"] = [r(v) for v in e.construction_tool().approximate(d["segments"])]
        elif t == "TEXT":
            d["text"] = e.plain_text()
            p = e.dxf.align_point if (e.dxf.halign or e.dxf.valign) else e.dxf.insert
            d["verts"] = [r(p)]
            d["rotation"] = e.dxf.rotation
        elif t == "MTEXT":
            d["text"] = e.plain_text(split=False)
            d["verts"] = [r(e.dxf.insert)]
        elif t == "INSERT":
            d["name"] = e.dxf.name
            d["verts"] = [r(e.dxf.insert)]
            d["rotation"] = e.dxf.rotation
            d["xscale"] = e.dxf.xscale
            d["yscale"] = e.dxf.yscale
        elif t == "HATCH":
            rings = []
            for p in e.paths:
                rings.append([[v[0], v[1]] for v in p.vertices])
            d["rings"] = rings
            d["pattern"] = e.dxf.pattern_name
            d["scale"] = e.dxf.pattern_scale
        elif t == "LEADER":
            d["verts"] = [r(v) for v in e.vertices]
        elif t == "IMAGE":
            d["verts"] = [r(v) for v in e.boundary_path_wcs()][:4]
        out["entities"][e.dxf.layer] = d
    return out


def main():
    outdir = Path(sys.argv[1])
    outdir.mkdir(parents=True, exist_ok=True)
    for v in VERSIONS:
        p = outdir / f"all_{v}.dxf"
        make(v, str(p))
        (outdir / f"all_{v}.json").write_text(json.dumps(describe(str(p)), indent=1))


if __name__ == "__main__":
    main()
