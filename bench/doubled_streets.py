#!/usr/bin/env python3
"""Writes a doubled-street copy of a town that towngen wrote.

    doubled_streets.py <town folder> <new folder> [--seed N] [--unit METRES]
                       [--move DX DY] [--maxtrianglesize A] [--geodatabase 0|1]
                       [--key KEY VALUE]...

Every curb of the streets file is given again, each of its points moved by
`unit` times 1 to 15 in a direction of its own (the default unit, 0.01 m,
moves them 1 to 15 cm), as two surveys that digitise one line give it. With
--move every coordinate of the town (polygons, sewer objects, street
boundaries, elevation points) is moved by (DX, DY), so that the same town
lies far from the origin. The same arguments give the same bytes.
"""

import argparse
import math
import pathlib
import random
import re
import shutil
import sys

NUMBER = r"-?[0-9]+(?:\.[0-9]*)?(?:[eE][-+]?[0-9]+)?"


def decimals(text):
    return len(text.split(".")[1]) if "." in text else 0


def moved(text, by):
    # The same number of decimals as given, at least two.
    return "%.*f" % (max(2, decimals(text)), float(text) + by)


def move_attributes(xml, dx, dy):
    def attribute(match):
        name, value = match.group(1), match.group(2)
        by = dx if name in ("x", "xloc") else dy
        return ' %s="%s"' % (name, moved(value, by))

    return re.sub(r' (x|y|xloc|yloc)="(%s)"' % NUMBER, attribute, xml)


def double_curbs(xml, rng, unit, next_id):
    """The streets file with every curb polygon given once more, moved; the
    copies numbered from next_id on."""
    polygons = list(re.finditer(r'( *)<polygon id="([0-9]+)"([^>]*)>(.*?)</polygon>\n', xml, re.S))
    copies = []
    end = None
    for m in polygons:
        if 'themelayername="curbs"' not in m.group(3):
            continue
        end = m.end()
        indent, attributes, body = m.group(1), m.group(3), m.group(4)

        def point(p):
            step = rng.randint(1, 15) * unit
            angle = rng.uniform(0.0, 2.0 * math.pi)
            x = float(p.group(1)) + step * math.cos(angle)
            y = float(p.group(2)) + step * math.sin(angle)
            places = max(2, decimals(p.group(1)), -int(math.floor(math.log10(unit))) + 1)
            return '<point x="%.*f" y="%.*f"' % (places, x, places, y)

        copy_body = re.sub(r'<point x="(%s)" y="(%s)"' % (NUMBER, NUMBER), point, body)
        attributes = re.sub(r'gis-oid="[0-9]+"', 'gis-oid="%d"' % next_id, attributes)
        copies.append('%s<polygon id="%d"%s>%s</polygon>\n' % (indent, next_id, attributes, copy_body))
        next_id += 1
    if end is None:
        return xml
    # The copies follow the last curb, in the same group.
    return xml[:end] + "".join(copies) + xml[end:]


def move_boundary_file(text, dx, dy):
    lines = []
    for line in text.split("\n"):
        words = line.split()
        if len(words) == 2:
            line = "%s %s" % (moved(words[0], dx), moved(words[1], dy))
        lines.append(line)
    return "\n".join(lines)


def move_node_file(text, dx, dy):
    out = []
    for line in text.split("\n"):
        words = line.split(";")
        if len(words) >= 3 and re.fullmatch(NUMBER, words[0]):
            words[0] = moved(words[0], dx)
            words[1] = moved(words[1], dy)
            line = ";".join(words)
        out.append(line)
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("town")
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--unit", type=float, default=0.01)
    parser.add_argument("--move", type=float, nargs=2, default=(0.0, 0.0))
    parser.add_argument("--maxtrianglesize")
    parser.add_argument("--geodatabase", choices=("0", "1"))
    parser.add_argument("--key", nargs=2, action="append", default=[], metavar=("KEY", "VALUE"),
                        help="sets a key of the control file (given again: every one)")
    args = parser.parse_args()

    town, out = pathlib.Path(args.town), pathlib.Path(args.out)
    if out.exists():
        sys.exit("doubled_streets.py: %s exists already" % out)
    shutil.copytree(town, out, ignore=shutil.ignore_patterns("*.model", "*.model.*", "*.lock"))
    dx, dy = args.move
    rng = random.Random(args.seed)
    # The copies' numbers follow every polygon number of the town.
    ids = [0]
    for path in sorted(out.glob("*.def/*.xml")):
        ids += [int(n) for n in re.findall(r'<polygon id="([0-9]+)"', path.read_text())]
    for path in sorted(out.rglob("*")):
        if not path.is_file():
            continue
        if path.suffix == ".xml" and path.parent.suffix == ".def":
            text = path.read_text()
            if path.name == "streets.xml":
                text = double_curbs(text, rng, args.unit, max(ids) + 1)
            path.write_text(move_attributes(text, dx, dy))
        elif path.suffix == ".boundary" and (dx, dy) != (0.0, 0.0):
            path.write_text(move_boundary_file(path.read_text(), dx, dy))
        elif path.suffix == ".xyz" and (dx, dy) != (0.0, 0.0):
            path.write_text(move_node_file(path.read_text(), dx, dy))
    control = out / "control.xml"
    text = control.read_text()
    if args.maxtrianglesize is not None:
        text = re.sub(r"<maxtrianglesize>[^<]*<", "<maxtrianglesize>%s<" % args.maxtrianglesize, text)
    if args.geodatabase is not None:
        text = re.sub(r"<geodatabase_export>[^<]*<", "<geodatabase_export>%s<" % args.geodatabase, text)
    for key, value in args.key:
        if re.search(r"<%s>" % re.escape(key), text):
            text = re.sub(r"<%s>[^<]*<" % re.escape(key), "<%s>%s<" % (key, value), text)
        else:
            text = text.replace("</TavuModModule>", "  <%s>%s</%s>\n    </TavuModModule>" % (key, value, key))
    control.write_text(text)


if __name__ == "__main__":
    main()
