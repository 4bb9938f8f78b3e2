# Independent oracle for clipping one convex polygon by another: shapely's intersection.
# stdin: cases of "A n e ..." and "B n e ..." lines separated by "=" lines.
# stdout per case: "HA n e n e ...", "HB ..." (the convex hulls, counter-clockwise) and "I area".
import sys
from shapely.geometry import MultiPoint
from shapely.geometry.polygon import orient

case = {'A': [], 'B': []}
def flush():
    if not case['A']:
        return
    ha = orient(MultiPoint(case['A']).convex_hull)
    hb = orient(MultiPoint(case['B']).convex_hull)
    for name, h in (('HA', ha), ('HB', hb)):
        print(name, ' '.join('%.17g %.17g' % (y, x) for x, y in list(h.exterior.coords)[:-1]))
    print('I %.17g' % ha.intersection(hb).area)
    case['A'], case['B'] = [], []
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == '=':
        flush()
    else:
        case[w[0]].append((float(w[2]), float(w[1])))
flush()
