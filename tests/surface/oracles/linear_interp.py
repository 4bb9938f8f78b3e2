# Independent oracle for levels off a triangulated surface: scipy's LinearNDInterpolator (qhull
# Delaunay, barycentric interpolation). stdin: "P n e z" surface points, "Q n e" query positions.
# stdout: one level per query ("nan" outside the surface).
import sys
import numpy as np
from scipy.interpolate import LinearNDInterpolator

P, Q = [], []
for line in sys.stdin:
    w = line.split()
    if w and w[0] == 'P':
        P.append(tuple(map(float, w[1:4])))
    elif w and w[0] == 'Q':
        Q.append(tuple(map(float, w[1:3])))
P = np.array(P)
f = LinearNDInterpolator(P[:, :2], P[:, 2])
for z in f(np.array(Q)):
    print('%.17g' % z)
