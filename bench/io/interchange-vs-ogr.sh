#!/bin/sh
# Whole-command times of the interchange goals against GDAL and gpsbabel on a million points:
# GPX reading, KML writing (from CSV) and NMEA reading. Usage: bench/io/interchange-vs-ogr.sh BUILD_DIR
set -eu
BUILD=${1:-build/release}
CLI=$BUILD/src/cli/varnel-cli
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
/usr/bin/python3 - "$DIR" <<'PY'
import sys, functools
d = sys.argv[1]
with open(d + "/big.gpx", "w") as f:
    f.write('<?xml version="1.0"?>\n<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1">\n')
    for i in range(1000000):
        f.write('<wpt lat="%.8f" lon="%.8f"><ele>%.3f</ele><name>P%d</name></wpt>\n' % (-33.8 - i*1e-7, 151.1 + i*1e-7, 10 + (i % 100)*0.01, i))
    f.write('</gpx>\n')
with open(d + "/big.csv", "w") as f:
    f.write("Point,Easting,Northing,Elevation,Code\n")
    for i in range(1000000):
        f.write("%d,%.3f,%.3f,%.3f,PEG\n" % (i + 1, 330000 + (i % 1000) * 1.5, 6250000 + (i // 1000) * 1.5, 10 + (i % 100) * 0.01))
with open(d + "/big.nmea", "w") as f:
    for i in range(1000000):
        body = "GPGGA,%06d,%.4f,S,%.4f,E,1,08,0.9,%.1f,M,22.1,M,," % (i % 240000, 3351 + (i % 60000)*1e-4, 15112 + (i % 70000)*1e-4, 25 + (i % 50)*0.1)
        f.write("$%s*%02X\r\n" % (body, functools.reduce(lambda a, c: a ^ ord(c), body, 0)))
PY
t() { /usr/bin/time -f "%e s  %M KB  $1" sh -c "$2" >/dev/null 2>>"$DIR/times" || echo "failed: $1" >>"$DIR/times"; tail -1 "$DIR/times"; }
t "varnel-cli info big.gpx" "$CLI info $DIR/big.gpx"
t "ogr2ogr GPX -> CSV" "ogr2ogr -f CSV $DIR/o1.csv $DIR/big.gpx waypoints"
command -v gpsbabel >/dev/null && t "gpsbabel gpx -> unicsv" "gpsbabel -i gpx -f $DIR/big.gpx -o unicsv -F $DIR/o2.csv"
t "varnel-cli convert big.csv big.kml" "$CLI convert $DIR/big.csv $DIR/big.kml"
t "ogr2ogr CSV -> KML" "ogr2ogr -f KML $DIR/o.kml $DIR/big.csv -oo X_POSSIBLE_NAMES=Easting -oo Y_POSSIBLE_NAMES=Northing -s_srs EPSG:7856 -t_srs EPSG:4326"
t "varnel-cli info big.nmea" "$CLI info $DIR/big.nmea"
command -v gpsbabel >/dev/null && t "gpsbabel nmea -> unicsv" "gpsbabel -i nmea -f $DIR/big.nmea -o unicsv -F $DIR/o3.csv"
exit 0
