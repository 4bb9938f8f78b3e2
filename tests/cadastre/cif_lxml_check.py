# An independent reader of a written plan file (lxml, not our parser): counts the points, the parcels
# (not the part references nested inside a multipart parcel) and the observations, and lists every
# point or setup reference that names nothing. Prints one JSON object.
import json
import sys

from lxml import etree

NS = "{http://www.landxml.org/schema/LandXML-1.2}"
tree = etree.parse(sys.argv[1], etree.XMLParser(resolve_entities=False, no_network=True))
root = tree.getroot()
points = {p.get("name") for p in root.iter(NS + "CgPoint")}
setups = {s.get("id") for s in root.iter(NS + "InstrumentSetup")}
parcels = [p for p in root.iter(NS + "Parcel") if p.getparent().getparent().tag != NS + "Parcel"]
observations = list(root.iter(NS + "ReducedObservation")) + list(root.iter(NS + "ReducedArcObservation"))
unresolved = []
for el in root.iter():
    ref = el.get("pntRef")
    if ref is not None and ref not in points:
        unresolved.append("pntRef " + ref)
    for a in ("setupID", "targetSetupID"):
        ref = el.get(a)
        if ref is not None and ref not in setups:
            unresolved.append(a + " " + ref)
print(json.dumps({"points": len(root.findall(NS + "CgPoints/" + NS + "CgPoint")), "distinctPoints": len(points),
                  "parcels": len(parcels), "observations": len(observations), "setups": len(setups),
                  "unresolved": unresolved}))
