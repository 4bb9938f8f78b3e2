# Independent oracle: cut / fill between two planar surfaces on different convex hulls.
# stdin: "P a1 b1 c1 a2 b2 c2" (z = a*n + b*e + c), then "A n e" and "B n e" lines.
# stdout: "cut fill area" computed from shapely's hull intersection split on the zero line,
# each piece integrated as area x value at its centroid (exact for a linear difference).
import sys
from shapely.geometry import MultiPoint, Polygon

planes = None
a_pts, b_pts = [], []
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == 'P':
        planes = list(map(float, w[1:7]))
    elif w[0] == 'A':
        a_pts.append((float(w[2]), float(w[1])))  # x = e, y = n
    elif w[0] == 'B':
        b_pts.append((float(w[2]), float(w[1])))
a1, b1, c1, a2, b2, c2 = planes
A, B, C = a1 - a2, b1 - b2, c1 - c2   # d = A*n + B*e + C = B*x + A*y + C
poly = MultiPoint(a_pts).convex_hull.intersection(MultiPoint(b_pts).convex_hull)

def d(x, y):
    return B * x + A * y + C

def half(sign):
    gx, gy = sign * B, sign * A
    g2 = gx * gx + gy * gy
    if g2 == 0:
        return None
    g = g2 ** 0.5
    # a point on the zero line, the tangent and the unit normal towards sign * d > 0
    px, py = -sign * C * gx / g2, -sign * C * gy / g2
    tx, ty = -gy / g, gx / g
    nx, ny = gx / g, gy / g
    R = 1e5
    return Polygon([(px + R * tx, py + R * ty), (px - R * tx, py - R * ty),
                    (px - R * tx + R * nx, py - R * ty + R * ny), (px + R * tx + R * nx, py + R * ty + R * ny)])

def integral(piece):
    if piece.is_empty or piece.area == 0:
        return 0.0
    c = piece.centroid
    return piece.area * d(c.x, c.y)

hp, hn = half(1), half(-1)
if hp is None:
    v = integral(poly)
    cut, fill = (v, 0.0) if v >= 0 else (0.0, -v)
else:
    cut = max(0.0, integral(poly.intersection(hp)))
    fill = max(0.0, -integral(poly.intersection(hn)))
print('%.17g %.17g %.17g' % (cut, fill, poly.area))
