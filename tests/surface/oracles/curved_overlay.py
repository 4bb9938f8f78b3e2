# Independent oracle: two curved surfaces of scattered points, triangulated by scipy (qhull) on
# normalised coordinates and overlaid exactly with shapely and an STRtree.
# stdin: "A n e z" and "B n e z" lines. stdout: "TA i j k" and "TB i j k" lines (the
# triangulations, for the program to use), then "R cut fill area".
import sys
import warnings
warnings.filterwarnings('ignore')
import numpy as np
from scipy.spatial import Delaunay
from shapely.geometry import Polygon
from shapely.strtree import STRtree

pts = {'A': [], 'B': []}
for line in sys.stdin:
    w = line.split()
    if len(w) == 4:
        pts[w[0]].append(tuple(map(float, w[1:4])))

def tri(p):
    a = np.array(p)
    xy = a[:, [1, 0]]
    lo = xy.min(axis=0)
    span = (xy.max(axis=0) - lo).max()
    return a, Delaunay((xy - lo) / span).simplices

A, TA = tri(pts['A'])
B, TB = tri(pts['B'])
for name, T in (('TA', TA), ('TB', TB)):
    for t in T:
        print(name, *t)

def plane(P, t):
    # z = a*n + b*e + c through three vertices
    M = np.array([[P[i][0], P[i][1], 1.0] for i in t])
    return np.linalg.solve(M, np.array([P[i][2] for i in t]))

def poly(P, t):
    return Polygon([(P[i][1], P[i][0]) for i in t])

bpolys = [poly(B, t) for t in TB]
bplanes = [plane(B, t) for t in TB]
tree = STRtree(bpolys)
R = 1e5
cut = fill = area = 0.0
for t in TA:
    pa = poly(A, t)
    fa = plane(A, t)
    hits = tree.query_items(pa) if hasattr(tree, 'query_items') else tree.query(pa)
    for k in hits:
        k = int(k)
        pb = bpolys[k]
        piece = pa.intersection(pb)
        if piece.is_empty or piece.area == 0 or piece.geom_type != 'Polygon':
            continue
        an, be, c = fa - bplanes[k]   # d = an*n + be*e + c = be*x + an*y + c
        area += piece.area
        g2 = an * an + be * be
        def integ(p):
            if p.is_empty or p.area == 0:
                return 0.0
            q = p.centroid
            return p.area * (be * q.x + an * q.y + c)
        if g2 == 0:
            v = integ(piece)
            cut += max(v, 0.0)
            fill += max(-v, 0.0)
            continue
        g = g2 ** 0.5
        for sign in (1, -1):
            gx, gy = sign * be, sign * an
            px, py = -sign * c * gx / g2, -sign * c * gy / g2
            tx, ty, nx, ny = -gy / g, gx / g, gx / g, gy / g
            hp = Polygon([(px + R * tx, py + R * ty), (px - R * tx, py - R * ty),
                          (px - R * tx + R * nx, py - R * ty + R * ny), (px + R * tx + R * nx, py + R * ty + R * ny)])
            v = integ(piece.intersection(hp))
            if sign > 0:
                cut += max(v, 0.0)
            else:
                fill += max(-v, 0.0)
print('R %.17g %.17g %.17g' % (cut, fill, area))
