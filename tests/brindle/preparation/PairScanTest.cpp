// The repair passes that group the entries of a cell by segment shape against
// the same passes visiting every pair: the rings, classes, nodes and their
// flags, and the console lines must be the same, pass by pass, on copies of
// outlines (with shared and with separate nodes, in both directions,
// interleaved with other polygons), on rings much denser than the tolerance,
// and on random towns.

#include "RepairFixture.h"
#include "SegmentCutting.h"

#include "brindle/preparation/PolygonRepair.h"

#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace pair_scan_test {

using repairtest::captureStdout;
using repairtest::cutSegments;
using repairtest::makeBox;
using repairtest::spacingWithResolution;

namespace {

constexpr int kRandomCopyRounds = 6;

struct Input {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    BoundingBox box;

    // A polygon on the given nodes (a closed type ends on its first node).
    int addOnNodes(int type, std::vector<int> ring, int cls)
    {
        Polygon p;
        p.type = type;
        p.listIndex = static_cast<int>(reader.polygons.size());
        p.id = p.listIndex + 1;
        p.active = true;
        p.valid = true;
        if (p.isClosedType())
            ring.push_back(ring.front());
        p.ring = ring;
        p.segmentClasses.assign(ring.size(), cls);
        if (p.isClosedType())
            p.segmentClasses.back() = -1;
        reader.polygons.push_back(p);
        return p.listIndex;
    }

    std::vector<int> newNodes(const std::vector<Point2D>& points)
    {
        std::vector<int> ring;
        for (const Point2D& q : points) {
            appendPolygonNode(q, nodes);
            ring.push_back(lastPolygonNodeIndex(nodes));
        }
        return ring;
    }

    int add(int type, const std::vector<Point2D>& points, int cls = 1) { return addOnNodes(type, newNodes(points), cls); }
};

// Everything the passes leave, as text.
std::string stateOf(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    std::ostringstream out;
    out.precision(17);
    for (const Polygon& p : reader.polygons) {
        out << "polygon " << p.listIndex << " active " << p.active << " ring";
        for (const int n : p.ring)
            out << ' ' << n;
        out << " classes";
        for (const int c : p.segmentClasses)
            out << ' ' << c;
        out << " segments " << p.segments.size() << " queued " << p.insertions.size() << '\n';
    }
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const PolygonNode& node = nodes[n];
        out << "node " << n << ' ' << node.x << ' ' << node.y << " remove " << node.remove << " equalp "
            << node.equalp << " of";
        for (const int i : node.polygonIndices)
            out << ' ' << i;
        out << '\n';
    }
    return out.str();
}

// The line of the first difference, with its neighbours.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::istringstream x(a), y(b);
    std::string lx, ly;
    int line = 0;
    while (true) {
        const bool hx = static_cast<bool>(std::getline(x, lx));
        const bool hy = static_cast<bool>(std::getline(y, ly));
        if (!hx && !hy)
            return "none";
        if (!hx || !hy || lx != ly)
            return "line " + std::to_string(line) + ":\n  every pair: " + (hx ? lx : "(end)") +
                   "\n  grouped:    " + (hy ? ly : "(end)");
        ++line;
    }
}

// The searches and merges of the passes of the preparation, each compared on
// its own (the merge that ends a pass would hide the flags a search left).
using Step = void (*)(Input&, double, PairScan);

void crossingSearch(Input& in, double tolerance, PairScan scan)
{
    // The tolerance as the crossing pass takes it.
    const double t = tolerance > 1e-12 ? tolerance : 1e-12;
    findSegmentIntersections(in.reader, in.nodes, spacingWithResolution(1.0), t, in.box, Point2D(0, 0),
                             tolerance > 1e-12 ? 0 : 1, 0, scan);
}

void crossingMerge(Input& in, double tolerance, PairScan scan)
{
    mergeCoincidentNodes(in.reader, in.nodes, spacingWithResolution(1.0), tolerance > 1e-12 ? tolerance : 1e-12,
                         in.box, scan);
}

void snappingSearch(Input& in, double t, PairScan scan)
{
    snapNodesToSegments(in.reader, in.nodes, spacingWithResolution(1.0), t, in.box, 0, scan);
}

void snappingMerge(Input& in, double t, PairScan scan)
{
    mergeCoincidentNodes(in.reader, in.nodes, spacingWithResolution(1.0), t, in.box, scan);
}

// Runs the passes on two copies of the input, one visiting every pair and one
// grouping, and compares them after every search and every merge.
void expectSameAsEveryPair(const Input& input, double t, double spacing, const std::string& what)
{
    Input plain;
    plain.reader.polygons = input.reader.polygons;
    plain.nodes = input.nodes;
    plain.box = input.box;
    Input grouped;
    grouped.reader.polygons = input.reader.polygons;
    grouped.nodes = input.nodes;
    grouped.box = input.box;
    // Nodes taken back into use by a pass (remove 3 before it), and nodes
    // already shared, show which pairs of a search set the flags.
    for (std::size_t n = 0; n < plain.nodes.size(); ++n) {
        for (Input* in : {&plain, &grouped}) {
            in->nodes[n].remove = static_cast<std::int16_t>(n % 5 == 1 ? 3 : 0);
            in->nodes[n].equalp = static_cast<std::int16_t>(n % 7 == 3 ? 1 : 0);
        }
    }
    for (Input* in : {&plain, &grouped})
        for (Polygon& p : in->reader.polygons) {
            p.buildSegments(in->nodes);
            p.computeBoundingBox(in->nodes);
        }

    struct Pass {
        const char* name;
        Step step;
        double tolerance;
    };
    // The passes of the preparation in its order: crossing, snapping,
    // crossing, every segment cut to at most `spacing`, snapping at half the
    // tolerance, crossing with none.
    const Pass passes[] = {{"crossing 1", crossingSearch, t},     {"merge 1", crossingMerge, t},
                           {"snapping 1", snappingSearch, t},     {"merge 2", snappingMerge, t},
                           {"crossing 2", crossingSearch, t},     {"merge 3", crossingMerge, t},
                           {"cutting", nullptr, 0.0},             {"snapping 2", snappingSearch, 0.5 * t},
                           {"merge 4", snappingMerge, 0.5 * t},   {"crossing 3", crossingSearch, 0.0},
                           {"merge 5", crossingMerge, 0.0}};
    for (const Pass& pass : passes) {
        std::string outPlain, outGrouped;
        if (pass.step == nullptr) {
            cutSegments(plain.reader, plain.nodes, spacing);
            cutSegments(grouped.reader, grouped.nodes, spacing);
        } else {
            outPlain = captureStdout([&] { pass.step(plain, pass.tolerance, PairScan::everyPair); });
            outGrouped = captureStdout([&] { pass.step(grouped, pass.tolerance, PairScan::grouped); });
        }
        const std::string a = stateOf(plain.reader, plain.nodes);
        const std::string b = stateOf(grouped.reader, grouped.nodes);
        ASSERT_EQ(outPlain, outGrouped) << what << ", " << pass.name;
        ASSERT_TRUE(a == b) << what << ", " << pass.name << ": first difference at " << firstDifference(a, b);
    }
}

std::vector<Point2D> rotated(const std::vector<Point2D>& points, Point2D centre, double angle, Point2D shift)
{
    std::vector<Point2D> out;
    for (const Point2D& p : points) {
        const Point2D d = p - centre;
        out.emplace_back(centre.x + shift.x + d.x * std::cos(angle) - d.y * std::sin(angle),
                         centre.y + shift.y + d.x * std::sin(angle) + d.y * std::cos(angle));
    }
    return out;
}

std::vector<Point2D> reversedPoints(std::vector<Point2D> points)
{
    std::reverse(points.begin(), points.end());
    return points;
}

std::vector<Point2D> circle(Point2D c, double r, int n, double phase = 0.0)
{
    std::vector<Point2D> points;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2.0 * M_PI * k / n;
        points.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
    }
    return points;
}

// Copies of a few outlines: some on their own nodes, some sharing the nodes
// of the first copy, some reversed, some moved by less than the tolerance,
// some with a doubled vertex, with streets and other houses among them in the
// polygon list.
void copiesTown(std::mt19937& random, int copies, Input& in)
{
    in.box = makeBox(-5, -5, 45, 45);
    const std::vector<Point2D> house = {{10, 10}, {20, 10}, {20, 18}, {14, 18}, {14, 14}, {10, 14}};
    const std::vector<Point2D> wall = rotated({{22, 5}, {30, 5}, {30, 5.2}, {22, 5.2}}, {26, 5}, 0.3, {0, 0});
    const std::vector<Point2D> street = {{0, 12}, {8, 12.5}, {16, 12}, {24, 16}, {40, 16}};
    const std::vector<int> sharedHouse = in.newNodes(house);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    // A vertex doubled closer than the tolerance: the crossing pass joins the
    // ring's own entries, first of all in this one.
    std::vector<Point2D> doubled = house;
    doubled.insert(doubled.begin() + 1, house[0] + Point2D(0.05, 0.02));
    in.add(PolygonBoundary, {{-2, -2}, {42, -2}, {42, 42}, {-2, 42}}, 0);
    in.add(PolygonHouse, doubled);
    for (int k = 0; k < copies; ++k) {
        switch (pick(random)) {
        case 0: in.addOnNodes(PolygonHouse, sharedHouse, 1); break;
        case 1: in.add(PolygonHouse, reversedPoints(house)); break;
        case 2: in.add(PolygonHouse, rotated(house, {15, 14}, 0.0, {jitter(random), jitter(random)})); break;
        case 3: in.add(PolygonWall, wall, 3); break;
        case 4: in.add(PolygonStreet, street, 2); break;
        case 5: in.add(PolygonHouse, rotated(house, {15, 14}, 0.0, {0.5, 0.25})); break;
        case 6: in.add(PolygonGroundType, house, 0); break;
        case 7: in.add(PolygonHouse, doubled); break;
        default: in.add(PolygonHouse, house); break;
        }
    }
}

TEST(PairScan, CopiesOfOutlinesAsEveryPair)
{
    std::mt19937 random(3);
    for (int round = 0; round < 2; ++round) {
        Input in;
        copiesTown(random, 60 + 40 * round, in);
        for (const double t : {0.3, 0.0})
            expectSameAsEveryPair(in, t, 2.5, "round " + std::to_string(round) + ", tolerance " + std::to_string(t));
    }
}

// Rings whose vertices lie much closer together than the tolerance, so that
// the crossing pass joins whole runs of them, alone and crossing each other.
TEST(PairScan, DenseRingsAsEveryPair)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<double> noise(-0.0005, 0.0005);
    Input in;
    in.box = makeBox(-5, -5, 25, 25);
    std::vector<Point2D> ring = circle({5, 5}, 1.2, 1500);
    for (Point2D& p : ring)
        p = p + Point2D(noise(random), noise(random));
    in.add(PolygonBoundary, circle({5, 5}, 4.0, 1200, 0.1), 0);
    in.add(PolygonHouse, ring);
    in.add(PolygonHouse, circle({6, 5}, 0.8, 700));
    in.add(PolygonStreet, {{0, 5}, {10, 5.001}}, 2);
    // A line that runs back over itself.
    std::vector<Point2D> back = circle({8, 8}, 0.6, 300);
    const std::vector<Point2D> forth = back;
    back.insert(back.end(), forth.rbegin(), forth.rend());
    in.add(PolygonStreet, back, 2);
    for (const double t : {0.3, 0.01})
        expectSameAsEveryPair(in, t, 0.5, "dense rings, tolerance " + std::to_string(t));
}

// Lines that run back and forth between two nodes, alone and with copies on
// the same nodes after them in the list, and copies on nodes of their own.
TEST(PairScan, LinesBackAndForthAsEveryPair)
{
    Input in;
    in.box = makeBox(-5, -5, 25, 25);
    const std::vector<int> ends = in.newNodes({{2, 2}, {6, 3}});
    std::vector<int> toAndFro;
    for (int k = 0; k < 21; ++k)
        toAndFro.push_back(ends[static_cast<std::size_t>(k % 2)]);
    in.addOnNodes(PolygonStreet, toAndFro, 2);
    for (int k = 0; k < 40; ++k)
        in.addOnNodes(PolygonStreet, k % 3 == 2 ? std::vector<int>{ends[1], ends[0]} : ends, 2);
    for (int k = 0; k < 10; ++k)
        in.add(PolygonStreet, {{2, 2}, {6, 3}}, 2);
    // Copies on shared nodes ahead of a line back and forth at the end of the
    // list: only the pairs of the copies share the ends with another polygon.
    const std::vector<int> other = in.newNodes({{3, 14}, {7, 15}});
    for (int k = 0; k < 40; ++k)
        in.addOnNodes(PolygonStreet, other, 2);
    std::vector<int> otherToAndFro;
    for (int k = 0; k < 41; ++k)
        otherToAndFro.push_back(other[static_cast<std::size_t>(k % 2)]);
    in.addOnNodes(PolygonStreet, otherToAndFro, 2);
    // Alone: every member of its groups belongs to the line itself.
    const std::vector<int> alone = in.newNodes({{12, 12}, {15, 16}});
    std::vector<int> aloneToAndFro;
    for (int k = 0; k < 81; ++k)
        aloneToAndFro.push_back(alone[static_cast<std::size_t>(k % 2)]);
    in.addOnNodes(PolygonStreet, aloneToAndFro, 2);
    for (const double t : {0.3, 0.0})
        expectSameAsEveryPair(in, t, 1.5, "tolerance " + std::to_string(t));
}

// Many random short streets and small houses over a few cells, on a coarse
// lattice so that vertices coincide and segments overlap and repeat.
TEST(PairScan, RandomLatticeTownsAsEveryPair)
{
    std::mt19937 random(12);
    std::uniform_int_distribution<int> lattice(0, 8);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int round = 0; round < 6; ++round) {
        Input in;
        in.box = makeBox(-2, -2, 6, 6);
        in.add(PolygonBoundary, {{-1, -1}, {5, -1}, {5, 5}, {-1, 5}}, 0);
        auto at = [&] { return Point2D(0.5 * lattice(random), 0.5 * lattice(random)); };
        for (int k = 0; k < 120; ++k) {
            const Point2D a = at();
            switch (kind(random)) {
            case 0:
            case 1: in.add(PolygonStreet, {a, at()}, 2); break;
            case 2: in.add(PolygonStreet, {a, at(), at()}, 2); break;
            case 3: in.add(PolygonHouse, {a, a + Point2D(1, 0), a + Point2D(1, 1), a + Point2D(0, 1)}); break;
            case 4: in.add(PolygonHouse, {a, a + Point2D(0, 1), a + Point2D(1, 1), a + Point2D(1, 0)}); break;
            default: in.add(PolygonWall, {a, a + Point2D(0.5, 0), a + Point2D(0, 0.5)}, 3); break;
            }
        }
        // Lattice neighbours lie closer than the largest tolerance.
        const double tolerance = round % 3 == 0 ? 0.3 : (round % 3 == 1 ? 0.12 : 0.6);
        expectSameAsEveryPair(in, tolerance, 0.75, "round " + std::to_string(round));
    }
}

// Random lines and rings over a small lattice, half of them copies of an
// earlier one (on its nodes or on nodes of their own, in either direction),
// with tolerances below and above the lattice step.
TEST(PairScan, RandomCopiesAsEveryPair)
{
    std::mt19937 random(29);
    std::uniform_int_distribution<int> lattice(0, 6);
    for (int round = 0; round < kRandomCopyRounds; ++round) {
        Input in;
        in.box = makeBox(-2, -2, 5, 5);
        std::vector<std::pair<int, std::vector<Point2D>>> made;  // polygon, its points
        const int polygons = 40 + static_cast<int>(random() % 60);
        for (int k = 0; k < polygons; ++k) {
            const int kind = static_cast<int>(random() % 4);
            const int type = kind == 0 ? PolygonHouse : (kind == 1 ? PolygonWall : PolygonStreet);
            if (!made.empty() && random() % 2 == 0) {
                const auto& earlier = made[random() % made.size()];
                const Polygon& source = in.reader.polygons[static_cast<std::size_t>(earlier.first)];
                if (random() % 2 == 0) {
                    std::vector<int> ring = source.ring;
                    if (source.isClosedType())
                        ring.pop_back();
                    if (random() % 3 == 0)
                        std::reverse(ring.begin(), ring.end());
                    in.addOnNodes(source.type, ring, source.segmentClasses.front());
                } else {
                    std::vector<Point2D> points = earlier.second;
                    if (random() % 3 == 0)
                        std::reverse(points.begin(), points.end());
                    made.emplace_back(in.add(source.type, points, source.segmentClasses.front()), points);
                }
                continue;
            }
            std::vector<Point2D> points;
            const int count = (type == PolygonStreet ? 2 : 3) + static_cast<int>(random() % 3);
            for (int c = 0; c < count; ++c)
                points.emplace_back(0.5 * lattice(random), 0.5 * lattice(random));
            made.emplace_back(in.add(type, points, kind), points);
        }
        const double tolerances[] = {0.3, 0.6, 0.1, 0.0};
        expectSameAsEveryPair(in, tolerances[round % 4], 0.4, "round " + std::to_string(round));
    }
}

} // namespace

} // namespace pair_scan_test
