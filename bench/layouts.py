#!/usr/bin/env python3
"""Writes towns of layouts that towngen and the shared fixtures do not have,
for the benchmarks of builds under memory limits.

    layouts.py <layout> <new folder> [--seed N] [--triangulator 1|2]
               [--maxtrianglesize A]

Layouts (each about 1 km², 360,000 to 440,000 elevation points):
  huts       an informal settlement on a hillside: some 10,000 huts of 2 to
             5 m at any orientation, 0.3 to 2 m apart along winding
             footpaths, lean-tos against a hut's wall, fences of sticks, a
             few dirt roads and a drainage channel
  blocks     perimeter blocks on a skewed street grid: row buildings sharing
             their party walls around inner courtyards, rear wings and
             garages against them, walls between the yards, blocks built
             as one house round a courtyard, parks and a square
  halls      an industrial estate: halls of 25 to 110 by 60 to 170 m with
             service gaps of 0.8 to 3 m between them, loading docks and offices against
             their walls, silos, fenced plots with gates, a rail spur
  campus     a campus of curved buildings whose arcs are drawn every 0.3 to
             0.6 m: ring sectors, round pavilions, S-shaped blades, curved
             footpaths, lawns and a pond

The folder gets the control file (modelname town, the node files in
elevation/, no exports), town.def/ (polyg.xml, table.xml, city.xml and the
polygon files) and elevation/ (node files x;y;z and total_node_count.txt).
Points lie on a jittered grid over the model's box, none under a roof. Only
the standard library is used; the same arguments give the same bytes.
"""

import argparse
import math
import pathlib
import random
import sys

# ---------------------------------------------------------------- geometry


def rectangle(cx, cy, w, h, angle):
    """The corners of a w x h rectangle centred at (cx, cy), turned by angle, counter-clockwise."""
    c, s = math.cos(angle), math.sin(angle)
    corners = []
    for u, v in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)):
        corners.append((cx + u * c - v * s, cy + u * s + v * c))
    return corners


def frame(origin, angle):
    """A function from the coordinates (u, v) of a frame turned by angle at origin to the model's."""
    c, s = math.cos(angle), math.sin(angle)
    ox, oy = origin
    return lambda u, v: (ox + u * c - v * s, oy + u * s + v * c)


def arc(cx, cy, r, a0, a1, step):
    """Points on the circle of radius r from angle a0 to a1, at most step apart."""
    n = max(2, int(math.ceil(abs(a1 - a0) * r / step)))
    return [(cx + r * math.cos(a0 + (a1 - a0) * k / n), cy + r * math.sin(a0 + (a1 - a0) * k / n)) for k in range(n + 1)]


def bbox(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def area(ring):
    return 0.5 * sum(ring[k - 1][0] * ring[k][1] - ring[k][0] * ring[k - 1][1] for k in range(len(ring)))


def centroid(ring):
    a = area(ring)
    if abs(a) < 1e-9:
        return sum(p[0] for p in ring) / len(ring), sum(p[1] for p in ring) / len(ring)
    cx = cy = 0.0
    for k in range(len(ring)):
        x0, y0 = ring[k - 1]
        x1, y1 = ring[k]
        f = x0 * y1 - x1 * y0
        cx += (x0 + x1) * f
        cy += (y0 + y1) * f
    return cx / (6 * a), cy / (6 * a)


def inside(x, y, ring):
    """Whether (x, y) lies inside ring (even-odd)."""
    result = False
    n = len(ring)
    for k in range(n):
        x0, y0 = ring[k - 1]
        x1, y1 = ring[k]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def point_segment(px, py, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - a[0]) * dx + (py - a[1]) * dy) / length))
    return math.hypot(px - a[0] - t * dx, py - a[1] - t * dy)


def segments_cross(a, b, c, d):
    def side(p, q, r):
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])

    return side(a, b, c) * side(a, b, d) < 0 and side(c, d, a) * side(c, d, b) < 0


def ring_distance(p, q):
    """The distance between two rings (0 where they overlap)."""
    for k in range(len(p)):
        for m in range(len(q)):
            if segments_cross(p[k - 1], p[k], q[m - 1], q[m]):
                return 0.0
    if inside(p[0][0], p[0][1], q) or inside(q[0][0], q[0][1], p):
        return 0.0
    best = float("inf")
    for x, y in p:
        for m in range(len(q)):
            best = min(best, point_segment(x, y, q[m - 1], q[m]))
    for x, y in q:
        for k in range(len(p)):
            best = min(best, point_segment(x, y, p[k - 1], p[k]))
    return best


def line_distance(x, y, line):
    return min(point_segment(x, y, line[k - 1], line[k]) for k in range(1, len(line)))


def offset_line(line, d):
    """line moved by d to its left (a polyline, the mitre at each inner point)."""
    result = []
    for k, (x, y) in enumerate(line):
        a = line[max(k - 1, 0)]
        b = line[min(k + 1, len(line) - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy) or 1.0
        result.append((x - dy / length * d, y + dx / length * d))
    return result


def band(line, width):
    """The ring around a polyline, width wide."""
    return offset_line(line, width / 2) + offset_line(line, -width / 2)[::-1]


def wander(rng, start, heading, length, step, turn, keep=None):
    """A winding line from start: steps of step, the heading turning by up to turn at each; keep(x, y)
    tells where it may go (it ends where it may not)."""
    x, y = start
    line = [(x, y)]
    walked = 0.0
    while walked < length:
        heading += rng.uniform(-turn, turn)
        nx, ny = x + step * math.cos(heading), y + step * math.sin(heading)
        if keep is not None and not keep(nx, ny):
            break
        x, y = nx, ny
        line.append((x, y))
        walked += step
    return line


class Grid:
    """A spatial hash of items by their boxes."""

    def __init__(self, cell):
        self.cell = cell
        self.cells = {}

    def _range(self, box, margin):
        c = self.cell
        return (int(math.floor((box[0] - margin) / c)), int(math.floor((box[1] - margin) / c)),
                int(math.floor((box[2] + margin) / c)), int(math.floor((box[3] + margin) / c)))

    def add(self, box, item):
        i0, j0, i1, j1 = self._range(box, 0.0)
        for i in range(i0, i1 + 1):
            for j in range(j0, j1 + 1):
                self.cells.setdefault((i, j), []).append(item)

    def near(self, box, margin):
        i0, j0, i1, j1 = self._range(box, margin)
        seen = set()
        for i in range(i0, i1 + 1):
            for j in range(j0, j1 + 1):
                for item in self.cells.get((i, j), ()):
                    if id(item) not in seen:
                        seen.add(id(item))
                        yield item


def coarse(ring, most=40):
    """ring with at most about most of its points, for the distance between shapes drawn finely (the
    chords of its arcs lie within a few centimetres of the arcs)."""
    step = max(1, len(ring) // most)
    return ring[::step]


class Shape:
    def __init__(self, ring):
        self.ring = coarse(ring)
        self.box = bbox(ring)


# ---------------------------------------------------------------- the town


class Town:
    def __init__(self, seed, origin, width, height):
        self.rng = random.Random(seed)
        self.x0, self.y0 = origin
        self.width, self.height = width, height
        self.boundary = []
        self.houses = []      # (layer, ring)
        self.courtyards = []  # (layer, ring)
        self.walls = []       # (layer, ring)
        self.lines = []       # (layer, line, segmenttype)
        self.grounds = []     # (layer, ring, groundtype)
        self.manholes = []    # (x, y)
        self.sewers = []      # (from index, to index)
        self.drains = []      # (x, y)
        self.spacing = 1.5    # of the elevation points
        self.terrain = lambda x, y: 0.0
        self.maxtrianglesize = 30
        self.triangulator = 2

    def box_boundary(self, wobble, step):
        """A boundary round the box, its sides bulging by up to wobble, a point every step."""
        rng = self.rng
        x0, y0, x1, y1 = self.x0, self.y0, self.x0 + self.width, self.y0 + self.height
        ring = []
        phase = rng.uniform(0, 6.28)
        for (ax, ay), (bx, by), (nx, ny) in (((x0, y0), (x1, y0), (0, 1)), ((x1, y0), (x1, y1), (-1, 0)),
                                             ((x1, y1), (x0, y1), (0, -1)), ((x0, y1), (x0, y0), (1, 0))):
            n = max(1, int(math.hypot(bx - ax, by - ay) / step))
            for k in range(n):
                t = k / n
                bulge = wobble * math.sin(math.pi * t) * (0.6 + 0.4 * math.sin(7 * t + phase))
                ring.append((ax + (bx - ax) * t + nx * bulge, ay + (by - ay) * t + ny * bulge))
        self.boundary = ring

    def within(self, x, y, margin):
        return (self.x0 + margin <= x <= self.x0 + self.width - margin and
                self.y0 + margin <= y <= self.y0 + self.height - margin)

    def sewer_along(self, line, every):
        """Manholes along a line every so many metres, each joined to the one before."""
        walked, last = every, None
        for k in range(1, len(line)):
            (ax, ay), (bx, by) = line[k - 1], line[k]
            d = math.hypot(bx - ax, by - ay)
            t = 0.0
            while walked + (d - t) >= every:
                t += every - walked
                walked = 0.0
                x, y = ax + (bx - ax) * t / d, ay + (by - ay) * t / d
                if self.within(x, y, 2.0):
                    self.manholes.append((x, y))
                    if last is not None:
                        self.sewers.append((last, len(self.manholes) - 1))
                    last = len(self.manholes) - 1
            walked += d - t

    # ------------------------------------------------------------ writing

    def write(self, out):
        out = pathlib.Path(out)
        if out.exists() and any(out.iterdir()):
            sys.exit("%s exists and is not empty" % out)
        (out / "town.def").mkdir(parents=True, exist_ok=True)
        (out / "elevation").mkdir(exist_ok=True)
        ids = iter(range(1, 10 ** 9))
        files = []

        def polygon(layer, oid, points, segmenttype, extra=""):
            text = ['      <polygon themelayername="%s" gis-oid="%d" id="%d"%s>\n' % (layer, oid, next(ids), extra)]
            for x, y in points:
                text.append('        <point x="%.3f" y="%.3f" segmenttype="%d"/>\n' % (x, y, segmenttype))
            text.append("      </polygon>\n")
            return "".join(text)

        def polygon_file(name, groups):
            if not any(items for _, items in groups):
                return
            text = ['<?xml version="1.0" encoding="UTF-8"?>\n<MERONDAL>\n  <TavuDGM>\n']
            for kind, items in groups:
                if not items:
                    continue
                text.append('    <group type="%s">\n' % kind)
                oids = {}
                for layer, points, segmenttype, extra in items:
                    oids[layer] = oids.get(layer, 0) + 1
                    text.append(polygon(layer, oids[layer], points, segmenttype, extra))
                text.append("    </group>\n")
            text.append("  </TavuDGM>\n</MERONDAL>\n")
            (out / "town.def" / name).write_text("".join(text))
            files.append(name)

        closed = lambda ring: ring + ring[:1]
        polygon_file("boundary.xml", [("boundaries", [("model_boundary", closed(self.boundary), 5, "")])])
        polygon_file("buildings.xml", [("houses", [(l, closed(r), 2, "") for l, r in self.houses]),
                                       ("courtyards", [(l, closed(r), 8, "") for l, r in self.courtyards])])
        polygon_file("walls.xml", [("walls", [(l, closed(r), 4, "") for l, r in self.walls])])
        polygon_file("network.xml", [("streets", [(l, p, t, "") for l, p, t in self.lines])])
        polygon_file("landuse.xml", [("groundtypes", [(l, closed(r), 1, ' groundtype="%d"' % g)
                                                      for l, r, g in self.grounds])])
        (out / "town.def" / "polyg.xml").write_text(
            '<?xml version="1.0" encoding="UTF-8"?>\n<MERONDAL>\n  <TavuDGMInputCombination>\n' +
            "".join("    <file>%s</file>\n" % f for f in files) + "  </TavuDGMInputCombination>\n</MERONDAL>\n")
        (out / "town.def" / "table.xml").write_text(TABLE)
        self.write_city(out / "town.def" / "city.xml")
        (out / "control.xml").write_text(CONTROL % (self.triangulator, self.maxtrianglesize))
        return self.write_points(out / "elevation")

    def write_city(self, path):
        z = self.terrain
        text = ['<?xml version="1.0" encoding="UTF-8"?>\n<MERONDAL>\n  <HydrologicAreas>\n']
        connections = []
        for k, (layer, ring) in enumerate(self.houses):
            a = abs(area(ring))
            cx, cy = centroid(ring)
            if not inside(cx, cy, ring):
                cx, cy = ring[0][0] * 0.5 + ring[2][0] * 0.5, ring[0][1] * 0.5 + ring[2][1] * 0.5
            connections.append((cx, cy, a))
            text.append('    <area name="HR%05d" size="%.2f" hclass="1.00" drainagepoint="HC%05d" slopeclass="0" '
                        'distfromdrain="%.2f"/>\n' % (k + 1, a, k + 1, math.sqrt(a) / 2))
        text.append("  </HydrologicAreas>\n  <HouseConnections>\n")
        for k, (x, y, a) in enumerate(connections):
            text.append('    <HouseConnection name="HC%05d" xloc="%.3f" yloc="%.3f" qmaxtosewer="%.5f"/>\n'
                        % (k + 1, x, y, 1e-4 * a / 10 + 0.0005))
        text.append("  </HouseConnections>\n  <HydrologicDrains>\n")
        for k, (x, y) in enumerate(self.drains):
            text.append('    <HydrologicDrain name="HD%03d" xloc="%.3f" yloc="%.3f" elength="40.00"/>\n' % (k + 1, x, y))
        text.append("  </HydrologicDrains>\n  <Manholes>\n")
        for k, (x, y) in enumerate(self.manholes):
            text.append('    <Manhole name="MH%05d" xloc="%.3f" yloc="%.3f" elevsurface="%.3f" elevinvert="%.3f" '
                        'size="0.800" qmaxtosewer="0.1000"/>\n' % (k + 1, x, y, z(x, y), z(x, y) - 2.5))
        text.append("  </Manholes>\n  <Inlets_tavusurf>\n")
        for k, (x, y) in enumerate(self.manholes):
            text.append('    <Inlet name="IN%05d" xloc="%.3f" yloc="%.3f" elevsurface="%.3f" elevinvert="%.3f" '
                        'size="0.250" qmaxtosewer="0.0200"><nearestmanhole>MH%05d</nearestmanhole></Inlet>\n'
                        % (k + 1, x + 0.7, y + 0.4, z(x, y), z(x, y) - 0.8, k + 1))
        text.append("  </Inlets_tavusurf>\n  <Sewersystem>\n")
        for a, b in self.sewers:
            (xa, ya), (xb, yb) = self.manholes[a], self.manholes[b]
            text.append('    <connect from="MH%05d" to="MH%05d" hlength="%.2f" profile="circular" profilesize1="0.4" '
                        'elevinvertfrom="%.3f" elevinvertto="%.3f"/>\n'
                        % (a + 1, b + 1, math.hypot(xb - xa, yb - ya), z(xa, ya) - 2.5, z(xb, yb) - 2.5))
        text.append("  </Sewersystem>\n</MERONDAL>\n")
        path.write_text("".join(text))

    def write_points(self, folder):
        """Points on a grid of self.spacing, each moved by up to a third of it, over the model's box and
        5 m beyond, none under a roof; in three node files by rows."""
        s = self.spacing
        margin = 5.0
        columns = int((self.width + 2 * margin) / s)
        rows = int((self.height + 2 * margin) / s)
        jitter = random.Random(self.rng.random())
        xs = [[self.x0 - margin + (i + 0.5) * s + jitter.uniform(-s / 3, s / 3) for i in range(columns)]
              for _ in range(rows)]
        ys = [[self.y0 - margin + (j + 0.5) * s + jitter.uniform(-s / 3, s / 3) for _ in range(columns)]
              for j in range(rows)]
        roofed = [bytearray(columns) for _ in range(rows)]
        for _, ring in self.houses:
            bx0, by0, bx1, by1 = bbox(ring)
            i0 = max(0, int((bx0 - self.x0 + margin) / s) - 1)
            i1 = min(columns - 1, int((bx1 - self.x0 + margin) / s) + 1)
            j0 = max(0, int((by0 - self.y0 + margin) / s) - 1)
            j1 = min(rows - 1, int((by1 - self.y0 + margin) / s) + 1)
            for j in range(j0, j1 + 1):
                for i in range(i0, i1 + 1):
                    if not roofed[j][i] and inside(xs[j][i], ys[j][i], ring):
                        roofed[j][i] = 1
        z = self.terrain
        total = 0
        parts = 3
        for part in range(parts):
            lines = ["x;y;z\n"]
            for j in range(part * rows // parts, (part + 1) * rows // parts):
                row_x, row_y, row_roofed = xs[j], ys[j], roofed[j]
                for i in range(columns):
                    if not row_roofed[i]:
                        x, y = row_x[i], row_y[i]
                        lines.append("%.3f;%.3f;%.3f\n" % (x, y, z(x, y)))
            total += len(lines) - 1
            (folder / ("nodes_%02d.xyz" % (part + 1))).write_text("".join(lines))
        (folder / "total_node_count.txt").write_text("%d\n" % total)
        return total


TABLE = """<?xml version="1.0" encoding="UTF-8"?>
<TavuSim_table>
  <groundclasses>
    <!-- asphalt, paving -->
    <class num="1" method="horton" factor="1.0" horton_v0="0.0" horton_ve="0.0" horton_k="0.0" deprloss="0.5" water_h="0.0" water_z="0.0" manning="0.015"/>
    <!-- bare ground, beaten earth -->
    <class num="2" method="horton" factor="1.0" horton_v0="60.0" horton_ve="10.0" horton_k="4.0" deprloss="2.0" water_h="0.0" water_z="0.0" manning="0.03"/>
    <!-- grass -->
    <class num="3" method="horton" factor="1.0" horton_v0="100.0" horton_ve="20.0" horton_k="3.0" deprloss="3.0" water_h="0.0" water_z="0.0" manning="0.035"/>
    <!-- water -->
    <class num="4" method="none" factor="1.0" horton_v0="0.0" horton_ve="0.0" horton_k="0.0" deprloss="0.0" water_h="0.5" water_z="0.0" manning="0.03"/>
    <!-- gardens, fields -->
    <class num="5" method="horton" factor="1.0" horton_v0="120.0" horton_ve="25.0" horton_k="3.0" deprloss="4.0" water_h="0.0" water_z="0.0" manning="0.05"/>
    <!-- gravel -->
    <class num="6" method="horton" factor="1.0" horton_v0="80.0" horton_ve="15.0" horton_k="3.0" deprloss="1.5" water_h="0.0" water_z="0.0" manning="0.025"/>
  </groundclasses>
  <segmentclasses>
    <!-- outline of an area polygon -->
    <class num="1" overflowh="0.0"/>
    <!-- house wall -->
    <class num="2" overflowh="10.0"/>
    <!-- curb, road edge -->
    <class num="3" overflowh="0.15"/>
    <!-- wall, fence -->
    <class num="4" overflowh="1.8"/>
    <!-- model boundary, closed -->
    <class num="5" overflowh="99.0" boundarytype="0"/>
    <!-- footpath -->
    <class num="6" overflowh="0.05"/>
    <!-- rail -->
    <class num="7" overflowh="0.3"/>
    <!-- courtyard outline -->
    <class num="8" overflowh="10.0"/>
  </segmentclasses>
</TavuSim_table>
"""

CONTROL = """<?xml version="1.0" encoding="UTF-8"?>
<MERONDAL>
  <modules>
    <TavuModModule>
      <triangulator>%d</triangulator>
      <debuglevel>0</debuglevel>
      <TavuSurfFlag>1</TavuSurfFlag>
      <modelname>town</modelname>
      <resolution>1.0</resolution>
      <superbin_spacing>100.0</superbin_spacing>
      <critial_node_shift_distance>0.1</critial_node_shift_distance>
      <generalization_distance>0.3</generalization_distance>
      <generalization_distance_edges>0.3</generalization_distance_edges>
      <interpolation_spacing>4.0</interpolation_spacing>
      <maxtrianglesize>%s</maxtrianglesize>
      <smoothing_length>4.0</smoothing_length>
      <smoothing_stretch>1.0</smoothing_stretch>
      <curb_uncertainty>0.3</curb_uncertainty>
      <delete_peaks_value>0.0</delete_peaks_value>
      <sink_smooth_depth>0.0</sink_smooth_depth>
      <modus_houseconnections>m</modus_houseconnections>
      <shapefile_export>0</shapefile_export>
      <geodatabase_export>0</geodatabase_export>
      <xshift>0.000</xshift>
      <yshift>0.000</yshift>
      <zshift>0.0</zshift>
      <showme>0</showme>
      <elevation_data_directory>elevation</elevation_data_directory>
      <river1DFlag>0</river1DFlag>
    </TavuModModule>
  </modules>
</MERONDAL>
"""


# ---------------------------------------------------------------- placing with gaps


class Placer:
    """Keeps shapes apart: a shape is placed only where it keeps its gap to every shape placed and to
    every line kept clear (each with its own half width)."""

    def __init__(self, town, cell=10.0):
        self.town = town
        self.shapes = Grid(cell)
        self.clear = Grid(cell)
        self.largest = 0.0

    def keep_clear(self, line, half):
        for k in range(1, len(line)):
            segment = (line[k - 1], line[k], half)
            self.clear.add(bbox([line[k - 1], line[k]]), segment)
        self.largest = max(self.largest, half)

    def keep_apart(self, ring):
        self.shapes.add(bbox(ring), Shape(ring))

    def fits(self, ring, gap, margin=3.0, beside=None):
        """Whether ring keeps gap to every shape placed but beside (a ring it is built against)."""
        box = bbox(ring)
        if not (self.town.within(box[0], box[1], margin) and self.town.within(box[2], box[3], margin)):
            return False
        ring = coarse(ring)
        for a, b, half in self.clear.near(box, self.largest):
            for x, y in ring:
                if point_segment(x, y, a, b) < half:
                    return False
            # A segment may pass between the corners.
            for k in range(len(ring)):
                if segments_cross(ring[k - 1], ring[k], a, b):
                    return False
        for shape in self.shapes.near(box, gap):
            if beside is not None and shape.box == bbox(beside):
                continue
            sb = shape.box
            if sb[0] - gap > box[2] or box[0] - gap > sb[2] or sb[1] - gap > box[3] or box[1] - gap > sb[3]:
                continue
            if ring_distance(ring, shape.ring) < gap:
                return False
        return True


# ---------------------------------------------------------------- the layouts


def huts(seed):
    t = Town(seed, (512000.0, 5402000.0), 1100.0, 850.0)
    rng = t.rng
    t.box_boundary(6.0, 25.0)
    t.spacing = 1.45
    t.maxtrianglesize = 20

    def terrain(x, y):
        u, v = x - t.x0, y - t.y0
        hill = 0.045 * v + 4.0 * math.sin(u / 130.0) * math.cos(v / 95.0)
        gully = -2.5 * math.exp(-((u - 300 - 0.3 * v) % 260 - 130) ** 2 / 300.0)
        return 60.0 + hill + gully + 0.15 * math.sin(u * 1.7) * math.sin(v * 1.3)

    t.terrain = terrain
    placer = Placer(t, 8.0)

    # The drainage channel, west to east along the foot of the hill.
    channel = wander(rng, (t.x0 - 10, t.y0 + 120), 0.0, 1200, 12.0, 0.25,
                     lambda x, y: t.y0 + 40 < y < t.y0 + 260 or x < t.x0 + 20)
    channel = [(x, y) for x, y in channel if t.x0 - 20 < x < t.x0 + t.width + 20]
    t.grounds.append(("channel", band(channel, 8.0), 4))
    placer.keep_clear(channel, 7.0)
    t.drains = [channel[k] for k in range(10, len(channel), 25)]

    # Dirt roads: up the hill from the channel, and one along the contour.
    roads = []
    for k in range(4):
        x = t.x0 + 120 + k * 270 + rng.uniform(-40, 40)
        roads.append(wander(rng, (x, t.y0 + 8), math.pi / 2, 900, 8.0, 0.12, lambda x, y: t.within(x, y, 4)))
    roads.append(wander(rng, (t.x0 + 8, t.y0 + 520), 0.0, 1200, 8.0, 0.08, lambda x, y: t.within(x, y, 4)))
    for road in roads:
        t.lines.append(("dirt_roads", road, 3))
        placer.keep_clear(road, 3.2)
        t.sewer_along(road, 55.0)

    # Footpaths branch off the roads and off each other, winding.
    paths = []
    for _ in range(190):
        source = rng.choice(roads + paths) if paths else rng.choice(roads)
        start = source[rng.randrange(len(source))]
        heading = rng.uniform(0, 2 * math.pi)
        path = wander(rng, start, heading, rng.uniform(60, 240), rng.uniform(3.5, 6.0), 0.45,
                      lambda x, y: t.within(x, y, 6))
        if len(path) < 5:
            continue
        paths.append(path)
        t.lines.append(("footpaths", path, 6))
        placer.keep_clear(path, rng.uniform(0.8, 1.3))

    # A few larger buildings first: a school, churches, a market hall, a clinic.
    for _ in range(30):
        road = rng.choice(roads)
        k = rng.randrange(1, len(road))
        (ax, ay), (bx, by) = road[k - 1], road[k]
        angle = math.atan2(by - ay, bx - ax)
        w, d = rng.uniform(12, 28), rng.uniform(9, 18)
        off = 3.2 + d / 2 + rng.uniform(1, 4)
        side = rng.choice((-1, 1))
        cx, cy = ax - math.sin(angle) * off * side, ay + math.cos(angle) * off * side
        ring = rectangle(cx, cy, w, d, angle)
        if placer.fits(ring, 2.0):
            placer.keep_apart(ring)
            t.houses.append(("public", ring))

    # Beaten earth: a market place and a football pitch, kept free of huts.
    for layer, w, d in (("market", 70, 45), ("pitch", 95, 60)):
        for _ in range(500):
            cx, cy = rng.uniform(t.x0 + 80, t.x0 + t.width - 80), rng.uniform(t.y0 + 300, t.y0 + t.height - 80)
            ring = rectangle(cx, cy, w, d, rng.uniform(0, 0.3))
            if placer.fits(ring, 2.0):
                placer.keep_apart(ring)
                t.grounds.append((layer, ring, 2))
                break

    # The huts: along the paths and roads, at any angle, 0.3 to 2 m apart; some with a lean-to
    # against one wall, some with a fence of sticks beside them.
    target = 12000
    ways = paths + roads
    weights = [len(w) for w in ways]
    tries = 0
    huts_placed = 0
    while huts_placed < target and tries < 20 * target:
        tries += 1
        way = rng.choices(ways, weights)[0]
        k = rng.randrange(1, len(way))
        (ax, ay), (bx, by) = way[k - 1], way[k]
        s = rng.random()
        px, py = ax + (bx - ax) * s, ay + (by - ay) * s
        heading = math.atan2(by - ay, bx - ax)
        off = rng.choice((-1, 1)) * rng.uniform(1.5, 32.0)
        cx, cy = px - math.sin(heading) * off, py + math.cos(heading) * off
        w, d = rng.uniform(2.0, 5.0), rng.uniform(1.8, 4.0)
        angle = rng.uniform(0, math.pi)
        ring = rectangle(cx, cy, w, d, angle)
        if not placer.fits(ring, rng.uniform(0.3, 2.0)):
            continue
        placer.keep_apart(ring)
        t.houses.append(("huts", ring))
        huts_placed += 1
        if rng.random() < 0.13:
            # A lean-to on the wall from corner 1 to 2, sharing it.
            depth = rng.uniform(1.2, 2.4)
            a, b = ring[1], ring[2]
            nx, ny = math.cos(angle) * depth, math.sin(angle) * depth
            lean = [a, (a[0] + nx, a[1] + ny), (b[0] + nx, b[1] + ny), b]
            if placer.fits(lean, 0.3, beside=ring):
                placer.keep_apart(lean)
                t.houses.append(("lean_tos", lean))
        elif rng.random() < 0.06:
            # A fence of sticks along one side, 0.6 to 1.5 m off the hut.
            length = rng.uniform(4.0, 12.0)
            gap = rng.uniform(0.6, 1.5)
            along = angle + rng.choice((0.0, math.pi / 2))
            fx, fy = cx - math.sin(along) * (d / 2 + gap), cy + math.cos(along) * (d / 2 + gap)
            fence = rectangle(fx, fy, length, 0.12, along)
            if placer.fits(fence, 0.3):
                placer.keep_apart(fence)
                t.walls.append(("fences", fence))

    for _ in range(60):
        cx, cy = rng.uniform(t.x0 + 30, t.x0 + t.width - 30), rng.uniform(t.y0 + 30, t.y0 + t.height - 30)
        ring = rectangle(cx, cy, rng.uniform(10, 30), rng.uniform(8, 20), rng.uniform(0, math.pi))
        t.grounds.append(("gardens", ring, 5))
    return t


def blocks(seed):
    t = Town(seed, (386000.0, 5819000.0), 1200.0, 900.0)
    rng = t.rng
    t.box_boundary(4.0, 30.0)
    t.spacing = 1.35
    t.maxtrianglesize = 10
    skew = math.radians(8.0)
    to_model = frame((t.x0 - 60.0, t.y0 - 80.0), skew)

    def terrain(x, y):
        u, v = x - t.x0, y - t.y0
        return 34.0 + 0.006 * u + 0.004 * v + 0.8 * math.sin(u / 210.0) * math.sin(v / 170.0)

    t.terrain = terrain

    # The street grid in the skewed frame: blocks of 60 to 130 m, streets of 12 to 24 m.
    def cuts(length):
        edges, u = [], 0.0
        while u < length:
            street = rng.uniform(12.0, 24.0)
            block = rng.uniform(50.0, 110.0)
            edges.append((u + street, u + street + block))
            u += street + block
        return edges

    columns, rows = cuts(1400.0), cuts(1150.0)
    sidewalk = 3.0
    k = 0
    for u0, u1 in columns:
        for v0, v1 in rows:
            k += 1
            outline = [to_model(u0, v0), to_model(u1, v0), to_model(u1, v1), to_model(u0, v1)]
            if not all(t.within(x, y, 2.0) for x, y in outline):
                # A block cut by the boundary: its curb only where it lies inside.
                continue
            curb = [to_model(u0 - sidewalk, v0 - sidewalk), to_model(u1 + sidewalk, v0 - sidewalk),
                    to_model(u1 + sidewalk, v1 + sidewalk), to_model(u0 - sidewalk, v1 + sidewalk)]
            t.lines.append(("curbs", curb + curb[:1], 3))
            corner = to_model(u0 - sidewalk - 4.0, v0 - sidewalk - 4.0)
            t.manholes.append(corner)
            kind = rng.random()
            if kind < 0.06:
                t.grounds.append(("parks", outline, 3))
                for _ in range(3):
                    path = [to_model(rng.uniform(u0, u1), v0 + 1), to_model(rng.uniform(u0, u1), v1 - 1)]
                    t.lines.append(("park_paths", path, 6))
            elif kind < 0.09:
                t.grounds.append(("squares", outline, 1))
            elif kind < 0.22:
                whole_block(t, rng, to_model, u0, v0, u1, v1)
            else:
                perimeter_block(t, rng, to_model, u0, v0, u1, v1)
    # Sewers between the corners of neighbouring blocks.
    near = Grid(160.0)
    for index, (x, y) in enumerate(t.manholes):
        near.add((x, y, x, y), (index, x, y))
    for index, (x, y) in enumerate(t.manholes):
        best = None
        for other, ox, oy in near.near((x, y, x, y), 160.0):
            d = math.hypot(ox - x, oy - y)
            if other > index and (best is None or d < best[0]):
                best = (d, other)
        if best is not None:
            t.sewers.append((index, best[1]))
    return t


def whole_block(t, rng, to_model, u0, v0, u1, v1):
    """One house round the block, its courtyard inside; a house or two in the courtyard."""
    depth = rng.uniform(12.0, 18.0)
    t.houses.append(("block_houses", [to_model(u0, v0), to_model(u1, v0), to_model(u1, v1), to_model(u0, v1)]))
    a0, b0, a1, b1 = u0 + depth, v0 + depth, u1 - depth, v1 - depth
    t.courtyards.append(("courtyards", [to_model(a0, b0), to_model(a1, b0), to_model(a1, b1), to_model(a0, b1)]))
    if a1 - a0 > 30 and b1 - b0 > 20:
        w = rng.uniform(8, (a1 - a0) / 2)
        t.houses.append(("back_houses", [to_model(a0 + 6, b0 + 6), to_model(a0 + 6 + w, b0 + 6),
                                         to_model(a0 + 6 + w, b1 - 6), to_model(a0 + 6, b1 - 6)]))


def perimeter_block(t, rng, to_model, u0, v0, u1, v1):
    """Row buildings round the block on lots of 4.5 to 13 m, sharing their party walls, each of its own
    depth; rear wings and garages against them in the yards, walls between the yards."""
    # The four sides in the block's frame: start, direction along it, its inward normal.
    sides = [((u0, v0), (1, 0), (0, 1), u1 - u0), ((u1, v0), (0, 1), (-1, 0), v1 - v0),
             ((u1, v1), (-1, 0), (0, -1), u1 - u0), ((u0, v1), (0, -1), (1, 0), v1 - v0)]
    corner_depth = rng.uniform(12.0, 15.0)
    for (su, sv), (du, dv), (nu, nv), length in sides:
        across = (v1 - v0) if du else (u1 - u0)
        def at(s, n):
            return to_model(su + du * s + nu * n, sv + dv * s + nv * n)

        # The corner building at the start of this side: an L round the corner.
        c = corner_depth
        t.houses.append(("corner_houses", [at(0, 0), at(c + 4, 0), at(c + 4, c), at(c, c), at(c, c + 4), at(0, c + 4)]))
        s = c + 4
        end = length - c - 4
        previous_depth = c
        while s < end - 4:
            width = min(rng.uniform(4.5, 13.0), end - s)
            if end - (s + width) < 6.0:
                width = end - s
            depth = rng.choice((previous_depth, rng.uniform(9.0, c + 3.0))) or rng.uniform(9.0, c + 3.0)
            # Room in the yard up to its middle, away from the corners.
            room = across / 2 - depth - 1.5 if c + 24 < s < end - 24 else 0.0
            if rng.random() < 0.08 and width > 10:
                # A gateway into the yard: the lot stays open at the front.
                s += width
                previous_depth = 0.0
                continue
            t.houses.append(("row_houses", [at(s, 0), at(s + width, 0), at(s + width, depth), at(s, depth)]))
            if rng.random() < 0.4 and width > 6 and room > 7:
                # A rear wing against the back wall.
                w = rng.uniform(3.5, min(8.0, width - 1))
                o = rng.uniform(0, width - w)
                reach = rng.uniform(6.0, min(18.0, room))
                t.houses.append(("rear_wings", [at(s + o, depth), at(s + o + w, depth), at(s + o + w, depth + reach),
                                                at(s + o, depth + reach)]))
            if rng.random() < 0.6 and room > 9:
                # A wall from the back of the lot into the yard, between the lots, and a shed against it.
                reach = rng.uniform(8.0, min(25.0, room))
                t.walls.append(("yard_walls", [at(s - 0.12, depth), at(s + 0.12, depth), at(s + 0.12, depth + reach),
                                               at(s - 0.12, depth + reach)]))
                if rng.random() < 0.5 and width > 5:
                    a = depth + rng.uniform(1.0, reach - 3.5)
                    t.houses.append(("sheds", [at(s + 0.12, a), at(s + 2.6, a), at(s + 2.6, a + 2.5),
                                               at(s + 0.12, a + 2.5)]))
            previous_depth = depth
            s += width
    # A row of garages in the middle of a large yard.
    if u1 - u0 > 90 and v1 - v0 > 80:
        cu, cv = (u0 + u1) / 2, (v0 + v1) / 2
        for g in range(rng.randrange(4, 10)):
            a = cu - 15 + g * 3.0
            t.houses.append(("garages", [to_model(a, cv), to_model(a + 3.0, cv), to_model(a + 3.0, cv + 6),
                                         to_model(a, cv + 6)]))


def halls(seed):
    t = Town(seed, (604000.0, 5711000.0), 1300.0, 800.0)
    rng = t.rng
    t.box_boundary(5.0, 30.0)
    t.spacing = 1.15
    t.maxtrianglesize = 8

    def terrain(x, y):
        u, v = x - t.x0, y - t.y0
        return 112.0 - 0.003 * u + 0.002 * v + 0.3 * math.sin(u / 300.0)

    t.terrain = terrain

    # Two roads along the estate and three across, a rail spur along the north edge.
    xs_roads = [t.x0 + 20, t.x0 + 450 + rng.uniform(-30, 30), t.x0 + 880 + rng.uniform(-30, 30), t.x0 + 1280]
    ys_roads = [t.y0 + 20, t.y0 + 400 + rng.uniform(-20, 20), t.y0 + 760]
    for y in ys_roads:
        road = [(t.x0 + 5 + 10 * k, y + 1.5 * math.sin(k / 9.0)) for k in range(129)]
        t.lines.append(("roads", offset_line(road, 4.0), 3))
        t.lines.append(("roads", offset_line(road, -4.0), 3))
        t.sewer_along(road, 60.0)
    for x in xs_roads:
        road = [(x, t.y0 + 5 + 10 * k) for k in range(80)]
        t.lines.append(("roads", offset_line(road, 4.0), 3))
        t.lines.append(("roads", offset_line(road, -4.0), 3))
        t.sewer_along(road, 60.0)
    spur = [(t.x0 + 5 + 10 * k, t.y0 + 785 - 0.002 * (k - 60) ** 2) for k in range(129)]
    t.lines.append(("rail", offset_line(spur, 0.72), 7))
    t.lines.append(("rail", offset_line(spur, -0.72), 7))

    # The plots between the roads, fenced, with gates; halls in each.
    for xa, xb in zip(xs_roads, xs_roads[1:]):
        for ya, yb in zip(ys_roads, ys_roads[1:]):
            plots_between(t, rng, xa + 10, ya + 10, xb - 10, yb - 10)
    return t


def plots_between(t, rng, x0, y0, x1, y1):
    """Plots of 80 to 250 m along the road below, fenced, each with halls side by side."""
    x = x0
    while x < x1 - 60:
        w = min(rng.uniform(80.0, 250.0), x1 - x)
        if x1 - (x + w) < 60:
            w = x1 - x
        plot(t, rng, x, y0, x + w - 1.5, y1)
        x += w


def plot(t, rng, x0, y0, x1, y1):
    # The fence round the plot, 0.15 m thick, in pieces between gates.
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    for k in range(4):
        (ax, ay), (bx, by) = corners[k], corners[(k + 1) % 4]
        length = math.hypot(bx - ax, by - ay)
        gates = sorted(rng.uniform(10, length - 10) for _ in range(1 if k == 0 else rng.randrange(0, 2)))
        s = 0.0
        for g in gates + [length]:
            if g - s > 3:
                angle = math.atan2(by - ay, bx - ax)
                cx = ax + (bx - ax) * (s + g) / 2 / length
                cy = ay + (by - ay) * (s + g) / 2 / length
                t.walls.append(("fences", rectangle(cx, cy, g - s, 0.15, angle)))
            s = g + 8.0
    t.grounds.append(("yards", [(x0 + 1, y0 + 1), (x1 - 1, y0 + 1), (x1 - 1, y1 - 1), (x0 + 1, y1 - 1)], 1))
    # Halls from the west, side by side across the plot, service gaps of 0.8 to 3 m between them.
    hx = x0 + rng.uniform(6, 14)
    top = y1 - rng.uniform(8, 20)
    bottom = y0 + rng.uniform(18, 30)
    while hx < x1 - 30:
        w = min(rng.uniform(25.0, 110.0), x1 - 6 - hx)
        if w < 20:
            break
        # Along the plot's depth halls of 60 to 170 m, a service gap of 0.8 to 3 m or a lane of 10 to
        # 16 m between them; docks on the south wall of each that a lane or the yard lies below.
        ya, open_below = bottom, True
        while top - ya > 40:
            yb = min(ya + rng.uniform(60.0, 170.0), top)
            if top - yb < 40:
                yb = top
            ring = [(hx, ya), (hx + w, ya), (hx + w, yb), (hx, yb)]
            notch = 0.0
            if rng.random() < 0.25:
                # An L: a notch out of one corner.
                notch, ny = rng.uniform(8, w / 2), rng.uniform(8, (yb - ya) / 2)
                ring = [(hx, ya), (hx + w - notch, ya), (hx + w - notch, ya + ny), (hx + w, ya + ny), (hx + w, yb),
                        (hx, yb)]
            t.houses.append(("halls", ring))
            if open_below:
                d = hx + rng.uniform(2, 6)
                while d < hx + w - notch - 6:
                    dw = rng.uniform(3.0, 4.5)
                    t.houses.append(("docks", [(d, ya), (d, ya - rng.uniform(2.5, 4.0)), (d + dw, ya - 3.0),
                                               (d + dw, ya)][::-1]))
                    d += dw + rng.uniform(0.5, 5.0)
            if yb == top and rng.random() < 0.5 and w > 20:
                # An office against the back wall.
                ox = hx + rng.uniform(1, w - 16)
                t.houses.append(("offices", [(ox, yb), (ox + 15, yb), (ox + 15, yb + 4.5), (ox, yb + 4.5)]))
            open_below = rng.random() < 0.5
            ya = yb + (rng.uniform(10.0, 16.0) if open_below else rng.uniform(0.8, 3.0))
        hx += w + rng.uniform(0.8, 3.0)
        if rng.random() < 0.25:
            hx += rng.uniform(8, 20)
    # Silos in a corner.
    if rng.random() < 0.5:
        for k in range(rng.randrange(2, 6)):
            r = rng.uniform(3.0, 7.0)
            cx, cy = x1 - 12 - k * (2 * r + 1.2), y0 + 10
            if cx - r < x0 + 5:
                break
            t.houses.append(("silos", arc(cx, cy, r, 0, 2 * math.pi, 0.8)[:-1]))


def campus(seed):
    t = Town(seed, (451000.0, 5926000.0), 1000.0, 900.0)
    rng = t.rng
    t.box_boundary(5.0, 25.0)
    t.spacing = 1.4
    t.maxtrianglesize = 12

    def terrain(x, y):
        u, v = x - t.x0, y - t.y0
        pond = -1.6 * math.exp(-((u - 500) ** 2 + (v - 450) ** 2) / 3000.0)
        return 48.0 + 3.0 * math.sin(u / 160.0) * math.cos(v / 140.0) + 0.002 * u + pond

    t.terrain = terrain
    placer = Placer(t, 20.0)
    cx, cy = t.x0 + 500, t.y0 + 450
    # The pond and the lawn round it.
    pond = [(cx + (38 + 6 * math.sin(3 * a)) * math.cos(a), cy + (30 + 5 * math.cos(2 * a)) * math.sin(a))
            for a in [k * 2 * math.pi / 400 for k in range(400)]]
    t.grounds.append(("pond", pond, 4))
    lawn = [(cx + (150 + 20 * math.sin(4 * a)) * math.cos(a), cy + (130 + 15 * math.cos(3 * a)) * math.sin(a))
            for a in [k * 2 * math.pi / 900 for k in range(900)]]
    t.grounds.append(("lawns", lawn, 3))

    # Curved avenues: rings round the centre, drawn every 0.5 m; paths out of the centre.
    for radius in (175.0, 290.0, 400.0):
        ring = [(x, y) for x, y in arc(cx, cy, radius, 0, 2 * math.pi, 0.5)]
        for piece in split_inside(t, ring, 4.0):
            t.lines.append(("avenues", offset_line(piece, 3.0), 6))
            t.lines.append(("avenues", offset_line(piece, -3.0), 6))
            placer.keep_clear(piece, 4.0)
            t.sewer_along(piece, 50.0)
    for k in range(14):
        a = 2 * math.pi * k / 14 + rng.uniform(-0.1, 0.1)
        line = []
        for step in range(0, 1000):
            r = 150 + step * 0.5
            b = a + 0.25 * math.sin(r / 60.0)
            x, y = cx + r * math.cos(b), cy + r * math.sin(b)
            if not t.within(x, y, 4):
                break
            line.append((x, y))
        if len(line) > 10:
            t.lines.append(("paths", line, 6))
            placer.keep_clear(line, 2.0)

    # The buildings: ring sectors, pavilions and blades, arcs every 0.3 to 0.6 m.
    tries = 0
    while len(t.houses) < 330 and tries < 20000:
        tries += 1
        x, y = rng.uniform(t.x0 + 20, t.x0 + t.width - 20), rng.uniform(t.y0 + 20, t.y0 + t.height - 20)
        step = rng.uniform(0.3, 0.6)
        kind = rng.random()
        if kind < 0.45:
            r = rng.uniform(18, 70)
            w = rng.uniform(9, 16)
            a0 = rng.uniform(0, 2 * math.pi)
            a1 = a0 + rng.uniform(0.7, 3.2) * 35 / r
            ring = arc(x, y, r + w, a0, a1, step) + arc(x, y, r, a1, a0, step)
            layer = "ring_sectors"
        elif kind < 0.75:
            r = rng.uniform(6, 16)
            ring = arc(x, y, r, 0, 2 * math.pi, step)[:-1]
            layer = "pavilions"
        else:
            # An S: half a ring round one centre, then half a ring round the next the other way.
            r = rng.uniform(15, 35)
            w = rng.uniform(8, 12)
            a = rng.uniform(0, 2 * math.pi)
            ox, oy = x + 2 * r * math.cos(a), y + 2 * r * math.sin(a)
            ring = (arc(x, y, r + w / 2, a + math.pi, a, step) + arc(ox, oy, r - w / 2, a + math.pi, a + 2 * math.pi, step)[1:] +
                    arc(ox, oy, r + w / 2, a + 2 * math.pi, a + math.pi, step) + arc(x, y, r - w / 2, a, a + math.pi, step)[1:])
            layer = "blades"
        if ((x - cx) / 185) ** 2 + ((y - cy) / 160) ** 2 < 1 + (r + 20) / 120:
            continue  # the lawn
        if placer.fits(ring, rng.uniform(2.0, 8.0), 6.0):
            placer.keep_apart(ring)
            t.houses.append((layer, ring))
    return t


def split_inside(t, line, margin):
    """The pieces of line that lie inside the model's box, margin off its edge."""
    pieces, piece = [], []
    for x, y in line:
        if t.within(x, y, margin):
            piece.append((x, y))
        elif piece:
            pieces.append(piece)
            piece = []
    if piece:
        pieces.append(piece)
    return [p for p in pieces if len(p) > 4]


LAYOUTS = {"huts": huts, "blocks": blocks, "halls": halls, "campus": campus}


def main():
    parser = argparse.ArgumentParser(description="Writes a town of one of the layouts of the memory benchmarks.")
    parser.add_argument("layout", choices=sorted(LAYOUTS))
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--triangulator", type=int, choices=(1, 2))
    parser.add_argument("--maxtrianglesize")
    args = parser.parse_args()
    town = LAYOUTS[args.layout](args.seed)
    if args.triangulator:
        town.triangulator = args.triangulator
    if args.maxtrianglesize:
        town.maxtrianglesize = args.maxtrianglesize
    points = town.write(args.out)
    nodes = sum(len(r) for _, r in town.houses) + sum(len(r) for _, r in town.walls) + \
        sum(len(p) for _, p, _ in town.lines) + sum(len(r) for _, r, _ in town.grounds) + \
        sum(len(r) for _, r in town.courtyards) + len(town.boundary)
    print("%s: %.2f km², %d houses, %d walls, %d lines, %d polygon nodes, %d elevation points" %
          (args.layout, town.width * town.height / 1e6, len(town.houses), len(town.walls), len(town.lines), nodes,
           points))


if __name__ == "__main__":
    main()
