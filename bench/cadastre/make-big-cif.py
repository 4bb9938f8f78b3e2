#!/usr/bin/env python3
"""Writes a large cadastral plan file (ePlan LandXML) for benchmarks: LOTS ten-sided lots on a grid on
MGA zone 56 coordinates, each with its own ten boundary points, one instrument setup per point and one
reduced observation per boundary line (bearing and distance), so 10,000 lots give 100,000 points,
setups and observations (about 50 MB).

usage: make-big-cif.py OUT.xml [LOTS=10000]"""
import math
import sys

if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
    sys.exit(__doc__)
out = sys.argv[1]
lots = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
side = math.ceil(math.sqrt(lots))


def packed(deg):
    s = round(deg * 3600) % (360 * 3600)
    return "%d.%02d%02d" % (s // 3600, s // 60 % 60, s % 60)


pts, setups, obs, parcels = [], [], [], []
for k in range(lots):
    cn = 6250000 + (k // side) * 60.0
    ce = 330000 + (k % side) * 60.0
    names = []
    coords = []
    for v in range(10):
        a = 2 * math.pi * v / 10
        r = 20 + (k * 7 + v * 3) % 5
        n, e = cn + r * math.cos(a), ce + r * math.sin(a)
        name = str(k * 10 + v + 1)
        names.append(name)
        coords.append((n, e))
        pts.append('    <CgPoint name="%s" pntSurv="boundary" zoneNumber="56">%.3f %.3f</CgPoint>\n' % (name, n, e))
        setups.append('    <InstrumentSetup id="IS-%s" stationName="%s" instrumentHeight="0">'
                      '<InstrumentPoint pntRef="%s"/></InstrumentSetup>\n' % (name, name, name))
    lines = []
    for v in range(10):
        a, b = names[v], names[(v + 1) % 10]
        (n1, e1), (n2, e2) = coords[v], coords[(v + 1) % 10]
        az = math.degrees(math.atan2(e2 - e1, n2 - n1)) % 360
        dist = math.hypot(n2 - n1, e2 - e1)
        obs.append('      <ReducedObservation name="OBS-%d" desc="boundary" setupID="IS-%s" targetSetupID="IS-%s" '
                   'azimuth="%s" horizDistance="%.3f"/>\n' % (k * 10 + v + 1, a, b, packed(az), dist))
        lines.append('        <Line><Start pntRef="%s"/><End pntRef="%s"/></Line>\n' % (a, b))
    parcels.append('    <Parcel name="%d" class="Lot" state="created" area="%.3f">\n      <CoordGeom>\n%s'
                   '      </CoordGeom>\n    </Parcel>\n' % (k + 1, 1100 + k % 200, "".join(lines)))

with open(out, "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2" date="2026-01-01" '
            'time="00:00:00">\n'
            '  <Units><Metric areaUnit="squareMeter" linearUnit="meter" volumeUnit="cubicMeter" '
            'temperatureUnit="celsius" pressureUnit="milliBars" angularUnit="decimal dd.mm.ss" '
            'directionUnit="decimal dd.mm.ss"/></Units>\n'
            '  <CoordinateSystem horizontalDatum="MGA2020_Zone56" datum="MGA2020_Zone56"/>\n'
            '  <CgPoints>\n')
    f.writelines(pts)
    f.write('  </CgPoints>\n  <Survey>\n    <SurveyHeader name="DP1000001" surveyor="Bench" type="surveyed"/>\n')
    f.writelines(setups)
    f.write('    <ObservationGroup id="OBSG-1">\n')
    f.writelines(obs)
    f.write('    </ObservationGroup>\n  </Survey>\n  <Parcels>\n')
    f.writelines(parcels)
    f.write('  </Parcels>\n</LandXML>\n')
