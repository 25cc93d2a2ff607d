#!/usr/bin/env python3
"""Copies GPX 1.1 and KML 2.0 files written by the track writers into forms that the published schemas
check, changing only what those schemas order differently: children reordered (GPX points: ele, time
first, extensions last; KML Placemark: name, description, LookAt, TimeStamp, styleUrl, geometry;
LookAt: longitude, latitude, heading, tilt, range), GPX-namespace children of extensions dropped, the
KML 2.2 namespace, TimeInstant/timePosition as TimeStamp/when. Everything else is copied as it is.

usage: schema_massage.py gpx|kml IN OUT [gpx|kml IN OUT ...]
"""
import sys
import xml.etree.ElementTree as ET

GPX = "http://www.topografix.com/GPX/1/1"
KML20 = "http://earth.google.com/kml/2.0"
KML22 = "http://www.opengis.net/kml/2.2"


def local(tag):
    return tag.split("}")[-1]


def reorder(element, order):
    rank = {name: i for i, name in enumerate(order)}
    children = list(element)
    children.sort(key=lambda c: rank.get(local(c.tag), len(order)))
    for c in list(element):
        element.remove(c)
    element.extend(children)


def gpx(root):
    point_order = ["ele", "time", "magvar", "geoidheight", "name", "cmt", "desc", "src", "link", "sym", "type",
                   "fix", "sat", "hdop", "vdop", "pdop", "ageofdgpsdata", "dgpsid", "extensions"]
    for e in root.iter():
        if local(e.tag) in ("wpt", "trkpt", "rtept"):
            reorder(e, point_order)
        if local(e.tag) == "extensions":
            for c in list(e):
                if c.tag.startswith("{%s}" % GPX):
                    e.remove(c)
            # an emptied extensions element is still allowed by the schema


def kml(root):
    for e in root.iter():
        if e.tag.startswith("{%s}" % KML20):
            e.tag = "{%s}%s" % (KML22, local(e.tag))
    for e in root.iter():
        name = local(e.tag)
        if name == "TimeInstant":
            e.tag = "{%s}TimeStamp" % KML22
        elif name == "timePosition":
            e.tag = "{%s}when" % KML22
    for e in root.iter():
        name = local(e.tag)
        if name == "Placemark":
            reorder(e, ["name", "description", "LookAt", "TimeStamp", "styleUrl", "Point", "LineString"])
        elif name == "LookAt":
            reorder(e, ["longitude", "latitude", "heading", "tilt", "range"])


def main(args):
    if len(args) % 3 != 0 or not args:
        print(__doc__, file=sys.stderr)
        return 2
    for i in range(0, len(args), 3):
        kind, source, target = args[i:i + 3]
        ET.register_namespace("", GPX if kind == "gpx" else KML22)
        ET.register_namespace("gpxtpx", "http://www.garmin.com/xmlschemas/TrackPointExtension/v1")
        ET.register_namespace("gpxx", "http://www.garmin.com/xmlschemas/GpxExtensions/v3")
        ET.register_namespace("xsi", "http://www.w3.org/2001/XMLSchema-instance")
        tree = ET.parse(source)
        (gpx if kind == "gpx" else kml)(tree.getroot())
        tree.write(target, encoding="UTF-8", xml_declaration=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
