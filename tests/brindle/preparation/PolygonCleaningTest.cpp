// The cleaning passes of the preparation on small hand-made rings.
#include "brindle/preparation/PolygonCleaning.h"

#include "brindle/readers/NodeFileReader.h"
#include "brindle/readers/PolygonFileReader.h"

#include "RepairFixture.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace polygon_cleaning_test {

namespace {

using repairtest::addPolygon;
using repairtest::makeBox;

// Returns a freshly reset grid of nx by ny cells of size cell over box b with the polygon vertices
// binned into it, so each test hands markIdenticalPoints a grid built the same way; the next test
// reads each cell's entries as node indices.
BaseGrid vertexGridOf(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, const BoundingBox& b,
                      double cell, int nx, int ny)
{
    BaseGrid grid;
    resetBaseGrid(grid, nx, ny);
    binPolygonVertices(reader.polygons, nodes, b, cell, nx, ny, -13000.0f, grid);
    return grid;
}

// Only nodes that share a cell are compared, so two points closer than the threshold but on either
// side of a cell border stay unmarked.
TEST(PolygonCleaning, IdenticalPointsMarkedWithinACell)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    // A closed ring naming its first node at both ends.
    addPolygon(reader, nodes, 1, {{1, 1}, {4, 1}, {4, 4}});
    // Nodes 1e-13 apart (marked), 1e-11 apart (not), and 1e-13 apart across
    // the border of two cells (not compared).
    addPolygon(reader, nodes, 3, {{6, 6}, {6 + 1e-13, 6}, {7, 7}, {7 + 1e-11, 7}, {10 - 4e-14, 2}, {10 + 4e-14, 2}});
    // Cells of 10 over a 100 by 100 box put the border at x = 10, between the last two nodes of
    // the street.
    const BaseGrid grid = vertexGridOf(reader, nodes, makeBox(0, 0, 100, 100), 10.0, 10, 10);

    testing::internal::CaptureStdout();
    markIdenticalPoints(reader, nodes, 1, grid, 10, 10);
    // The pass prints exactly one heading line and nothing per pair.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--> mark identical points\n");
    std::vector<int> marked;
    for (const PolygonNode& n : nodes)
        marked.push_back(n.equalp);
    // Nodes 3 and 4 are 1e-13 apart and marked; 5 and 6 at 1e-11 are not; 7 and 8 straddle the
    // border at x = 10 and are not. Node 0 is marked because the closed ring lists it at both
    // ends, so the cell holds two entries on the same point.
    EXPECT_EQ(marked, (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 0, 0}));
}

// The grid search is checked against a plain comparison of every pair of entries within each cell,
// on many vertices that land on the same lattice points.
TEST(PolygonCleaning, IndexedIdenticalPointsMatchAllPairs)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> lattice(0, 40);
    std::uniform_int_distribution<int> jitter(0, 3);
    // With a threshold of 1e-12, offsets of 0, 4e-13 and 9e-13 count as the same coordinate, while
    // 3e-12 differs from the others by at least 2.1e-12 and does not.
    const double offsets[] = {0.0, 4e-13, 9e-13, 3e-12};
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    for (int p = 0; p < 60; ++p) {
        std::vector<Point2D> pts;
        for (int k = 0; k < 12; ++k)
            pts.emplace_back(0.25 * lattice(random) + offsets[jitter(random)],
                             0.25 * lattice(random) + offsets[jitter(random)]);
        addPolygon(reader, nodes, p % 2 == 0 ? 1 : 3, pts);
    }
    // A 2 by 2 grid of 5.25 m cells covers the lattice's 0 to 10 m range, so most cells hold
    // hundreds of entries.
    const BaseGrid grid = vertexGridOf(reader, nodes, makeBox(0, 0, 10.5, 10.5), 5.25, 2, 2);
    // The copy is taken before marking, so the reference starts from the same flags and is then
    // marked only by the loops below.
    std::vector<PolygonNode> plain = nodes;
    markIdenticalPoints(reader, nodes, 0, grid, 2, 2);
    for (const BaseGridCell& cell : grid)
        for (std::size_t a = 0; a < cell.entries.size(); ++a)
            for (std::size_t b = a + 1; b < cell.entries.size(); ++b) {
                PolygonNode& na = plain[static_cast<std::size_t>(cell.entries[a].index)];
                PolygonNode& nb = plain[static_cast<std::size_t>(cell.entries[b].index)];
                // For example 0.25 and 0.25 + 9e-13 match, while 0.25 and 0.25 + 3e-12 do not.
                if (na.point().equals(nb.point(), 1e-12)) {
                    na.equalp = 1;
                    nb.equalp = 1;
                }
            }
    int count = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        ASSERT_EQ(nodes[k].equalp, plain[k].equalp) << k;
        count += nodes[k].equalp;
    }
    // The bounds show that the random input produced many coincidences but did not mark every
    // node, so the equality above compares something.
    EXPECT_GT(count, 100);
    EXPECT_LT(count, static_cast<int>(nodes.size()));
}

// The last node of a ring is folded into the first only when they lie within 1e-12 and the type
// allows it: type 3 keeps its last node even at a gap of 1e-13.
TEST(PolygonCleaning, ClosingNodeMergedWithinTolerance)
{
    struct Row {
        int type;
        double gap;
        bool merged;
    };
    for (const Row& row : {Row{0, 1e-13, true}, Row{1, 1e-11, false}, Row{3, 1e-13, false}, Row{10, 0.0, true}}) {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        Polygon p;
        p.type = row.type;
        // The ring is built by hand, without a closing entry, so the fourth node at (gap, 0) is
        // the one that may be merged.
        for (const Point2D& q : {Point2D(0, 0), Point2D(5, 0), Point2D(5, 5), Point2D(row.gap, 0)}) {
            appendPolygonNode(q, nodes);
            p.ring.push_back(lastPolygonNodeIndex(nodes));
        }
        reader.polygons.push_back(p);
        mergeClosingNodes(reader, nodes, 1e-12);
        const std::vector<int>& ring = reader.polygons[0].ring;
        EXPECT_EQ(ring.back(), row.merged ? 0 : 3) << row.type << " " << row.gap;
        // A merged closing node is replaced by node 0 in the ring and flagged with remove 1.
        EXPECT_EQ(nodes[3].remove, row.merged ? 1 : 0) << row.type << " " << row.gap;
    }
}

// Each polygon takes the index of the last resolution area that contains it; a polygon inside an
// area's hole, or in no area, gets -1.
TEST(PolygonCleaning, ResolutionAreaOfEachPolygonLaterWins)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    // Local coordinates; the resolution areas are given in model coordinates,
    // 100 m further on each axis.
    addPolygon(reader, nodes, 1, {{1, 1}, {2, 1}, {2, 2}});      // in area 0 only
    addPolygon(reader, nodes, 1, {{9, 9}, {12, 9}, {12, 12}});   // in both
    addPolygon(reader, nodes, 3, {{30, 30}, {40, 40}});          // in none
    addPolygon(reader, nodes, 2, {{15, 15}, {16, 15}, {16, 16}});  // in the hole of area 1
    Polygon a0;
    a0.type = 9;
    a0.points = {{100, 100}, {110, 100}, {110, 110}, {100, 110}};
    Polygon a1;
    a1.type = 9;
    a1.points = {{108, 108}, {120, 108}, {120, 120}, {108, 120}};
    Polygon hole;
    hole.points = {{114, 114}, {118, 114}, {118, 118}, {114, 118}};
    a1.innerRings.push_back(hole);
    // The preset 5 must be replaced by -1, so a polygon outside every area does not keep an
    // earlier index.
    reader.polygons[2].resolutionIndex = 5;
    // With the origin at (100, 100), polygon 1 spans 109 to 112 m, which leaves area 0 (up to 110)
    // but lies in area 1, so it gets 1.
    assignResolutionPolygons(reader, nodes, {a0, a1}, Point2D(100, 100));
    std::vector<int> assigned;
    for (const Polygon& p : reader.polygons)
        assigned.push_back(p.resolutionIndex);
    EXPECT_EQ(assigned, (std::vector<int>{0, 1, -1, -1}));
}

// The middle vertex is dropped when its 0.2 m offset is below the distance that applies.
TEST(PolygonCleaning, SimplificationToleranceByKindAndResolutionArea)
{
    struct Row {
        const char* name;
        int type;
        int resolutionIndex;
        double generalization, edges, areaGeneralization;
        bool dropped;
    };
    // A vertex 0.2 m beside the chord of its neighbours.
    const std::vector<Row> rows = {
        {"HouseDefault", 1, -1, 0.3, 0.1, 0.0, true},
        {"HouseFineDefault", 1, -1, 0.1, 0.3, 0.0, false},
        {"HouseInFineArea", 1, 0, 0.3, 0.3, 0.1, false},
        {"HouseInCoarseArea", 1, 0, 0.1, 0.1, 0.5, true},
        {"StreetUsesEdges", 3, 0, 0.3, 0.1, 0.5, false},
        {"StreetCoarseEdges", 3, 0, 0.1, 0.3, 0.1, true},
    };
    for (const Row& row : rows) {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        if (row.type == 3)
            addPolygon(reader, nodes, 3, {{0, 0}, {5, 0.2}, {10, 0}});
        else
            addPolygon(reader, nodes, row.type, {{0, 0}, {5, 0.2}, {10, 0}, {10, 10}, {0, 10}});
        reader.polygons[0].resolutionIndex = row.resolutionIndex;
        Polygon area;
        area.type = 9;
        area.generalizationDistance = row.areaGeneralization;
        SpacingParameters s;
        setDefaultSpacings(s, 1.0);
        s.generalizationDistance = row.generalization;
        s.generalizationDistanceEdges = row.edges;
        // The polygon's resolutionIndex 0 refers to this single area in the list.
        simplifyPolygons(reader, s, nodes, {area});
        // A dropped vertex is flagged with remove 4 and also taken out of the ring.
        EXPECT_EQ(nodes[1].remove, row.dropped ? 4 : 0) << row.name;
        const std::vector<int>& ring = reader.polygons[0].ring;
        EXPECT_EQ(std::find(ring.begin(), ring.end(), 1) == ring.end(), row.dropped) << row.name;
    }
}

// Only closed kinds whose segments are all parallel are switched off; a street on the same three
// collinear points stays valid.
TEST(PolygonCleaning, DegenerateClosedPolygonsSwitchedOff)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    addPolygon(reader, nodes, 1, {{0, 0}, {5, 0}, {10, 0}});   // all segments parallel
    addPolygon(reader, nodes, 1, {{0, 0}, {5, 0}, {5, 5}});    // a triangle
    addPolygon(reader, nodes, 3, {{0, 0}, {5, 0}, {10, 0}});   // a straight street
    checkDegeneracy(reader);
    EXPECT_FALSE(reader.polygons[0].valid);
    EXPECT_TRUE(reader.polygons[1].valid);
    EXPECT_TRUE(reader.polygons[2].valid);
}

// Only type 0 polygons count as boundaries. A point inside the house alone, between the
// boundaries, or off the raster is flagged, and a flag set earlier is never cleared.
TEST(PolygonCleaning, PointsOutsideEveryBoundaryFlagged)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    addPolygon(reader, nodes, 0, {{0, 0}, {20, 0}, {20, 20}, {0, 20}});
    addPolygon(reader, nodes, 1, {{30, 2}, {38, 2}, {38, 8}, {30, 8}});  // a house is no boundary
    addPolygon(reader, nodes, 0, {{30, 10}, {40, 10}, {40, 18}, {30, 18}});
    NodeFileReader points;
    auto add = [&points](double x, double y, int outside) {
        OriginalPoint p{};
        p.index = -1;
        p.position = Point2D(x, y);
        p.outside = static_cast<std::int16_t>(outside);
        points.points.push_back(p);
    };
    add(10.5, 10.5, 0);   // in the first boundary
    add(35.5, 14.5, 0);   // in the second
    add(35.5, 5.5, 0);    // in the house only
    add(25.5, 10.5, 0);   // between them, inside the box
    add(-50, 10, 0);      // outside the raster
    add(10.5, 12.5, 1);   // flagged before: stays
    SpacingParameters s;
    setDefaultSpacings(s, 1.0);
    flagPointsOutsideBoundary(reader, nodes, points, makeBox(-1, -1, 41, 21), s);
    std::vector<int> flags;
    for (const OriginalPoint& p : points.points)
        flags.push_back(p.outside);
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 1, 1, 1, 1}));
}

TEST(PolygonCleaning, EveryPointInsideTheBoundaryKept)
{
    // Boundaries made of axis-parallel rectangles (inside or on one of them is
    // inside the boundary), on the grown box of the preparation: the boundary
    // box from (0, 0), 1.1 cells wider on every side, cells of 1 m. The
    // raster's rows then run from -1.1 m, so the centre of its last row lies
    // at 8.4 m.
    struct Rect {
        // The union of a case's rectangles is exactly the area inside its boundary ring.
        double x0, y0, x1, y1;
    };
    struct Case {
        const char* name;
        std::vector<Point2D> ring;
        std::vector<Rect> inside;
    };
    const Case cases[] = {
        {"top above the centre of the last row",
         {{0, 0}, {20, 0}, {20, 8.2}, {12, 8.2}, {12, 8.6}, {8, 8.6}, {8, 8.2}, {0, 8.2}},
         {{0, 0, 20, 8.2}, {8, 8.2, 12, 8.6}}},
        {"whole top above the centre of the last row", {{0, 0}, {20, 0}, {20, 8.6}, {0, 8.6}}, {{0, 0, 20, 8.6}}},
        // The column from 5.9 to 6.9 m meets the upper part only right of
        // both of its scan lines (5.9 and 6.4 m).
        {"edge right of the column centre",
         {{0, 0}, {20, 0}, {20, 10}, {6.6, 10}, {6.6, 5}, {0, 5}},
         {{0, 0, 20, 5}, {6.6, 5, 20, 10}}},
    };
    for (const Case& c : cases) {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        addPolygon(reader, nodes, 0, c.ring);
        BoundingBox box = reader.polygons[0].box;
        box.inflate(1.1);
        // The distance of a point from the boundary's area (0 inside).
        const auto distance = [&c](Point2D p) {
            double d = 1e9;
            for (const Rect& r : c.inside) {
                const double dx = std::max({r.x0 - p.x, 0.0, p.x - r.x1});
                const double dy = std::max({r.y0 - p.y, 0.0, p.y - r.y1});
                d = std::min(d, std::hypot(dx, dy));
            }
            return d;
        };
        NodeFileReader points;
        // A 5 cm lattice from -1 to 21 m and -1 to 11 m covers the whole grown box and beyond.
        for (double x = -1.0; x <= 21.0; x += 0.05)
            for (double y = -1.0; y <= 11.0; y += 0.05) {
                OriginalPoint p{};
                p.index = -1;
                p.position = Point2D(x, y);
                points.points.push_back(p);
            }
        // Ranges of points on four threads, and all on one.
        NodeFileReader alone;
        alone.points = points.points;
        // The thread count is restored afterwards so that later tests run with the usual setting.
        const int previous = omp_get_max_threads();
        omp_set_num_threads(4);
        flagPointsOutsideBoundary(reader, nodes, points, box, repairtest::spacingWithResolution(1.0));
        omp_set_num_threads(1);
        flagPointsOutsideBoundary(reader, nodes, alone, box, repairtest::spacingWithResolution(1.0));
        omp_set_num_threads(previous);
        // Splitting the points over four threads must give the same flags as a single thread.
        for (std::size_t k = 0; k < points.points.size(); ++k)
            ASSERT_EQ(points.points[k].outside, alone.points[k].outside) << c.name << " " << k;
        int lost = 0;
        int kept = 0;
        for (const OriginalPoint& p : points.points) {
            const double d = distance(p.position);
            // Short-circuiting makes lost count every wrong flag but report only the first three;
            // kept below works the same way.
            if (d == 0.0 && p.outside != 0 && ++lost <= 3)
                ADD_FAILURE() << c.name << ": inside (" << p.position.x << ", " << p.position.y << ") flagged";
            // The raster keeps the points of the cells the boundary passes
            // through: nothing farther away than a cell's diagonal.
            if (d > 1.5 && p.outside == 0 && ++kept <= 3)
                ADD_FAILURE() << c.name << ": far outside (" << p.position.x << ", " << p.position.y << ") kept";
        }
        EXPECT_EQ(lost, 0) << c.name;
        EXPECT_EQ(kept, 0) << c.name;
    }
}

// Closing drops the removed nodes from the rings of active closed kinds and repeats the first node
// at the end; a ring left too short deactivates its polygon.
TEST(PolygonCleaning, RingsClosedOnTheirNodesInUse)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    addPolygon(reader, nodes, 1, {{0, 0}, {5, 0}, {5, 5}, {0, 5}});
    // The ring and its classes lose their closing entries together, so the pass has to close the
    // ring itself.
    reader.polygons[0].ring.pop_back();  // open: 0 1 2 3
    reader.polygons[0].segmentClasses.pop_back();
    nodes[2].remove = 4;
    addPolygon(reader, nodes, 2, {{10, 0}, {15, 0}, {15, 5}});  // becomes too short
    nodes[5].remove = 2;
    nodes[6].remove = 2;
    addPolygon(reader, nodes, 3, {{20, 0}, {25, 0}, {25, 5}});  // a street: left alone
    nodes[8].remove = 4;
    addPolygon(reader, nodes, 0, {{30, 0}, {35, 0}, {35, 5}});  // inactive: left alone
    reader.polygons[3].active = false;
    nodes[10].remove = 2;
    closePolygonRings(reader, nodes);

    // Node 2 (remove 4) is gone: 0 1 2 3 becomes 0 1 3 0, with three segments.
    EXPECT_EQ(reader.polygons[0].ring, (std::vector<int>{0, 1, 3, 0}));
    EXPECT_EQ(reader.polygons[0].segments.size(), 3u);
    EXPECT_TRUE(reader.polygons[0].active);
    // Nodes 5 and 6 (remove 2) leave only node 4, so polygon 1 is switched off.
    EXPECT_EQ(reader.polygons[1].ring, (std::vector<int>{4}));
    EXPECT_FALSE(reader.polygons[1].active);
    // The street keeps node 8 despite remove 4, and the inactive boundary keeps node 10.
    EXPECT_EQ(reader.polygons[2].ring, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(reader.polygons[3].ring, (std::vector<int>{10, 11, 12, 10}));
}

// The points run counterclockwise unless the row asks otherwise. Types 0, 5 and 10 end
// counterclockwise, types 1, 2 and 6 end clockwise. Type 3 ends counterclockwise only when closed
// by hand; the open street is left as it is.
TEST(PolygonCleaning, OrientationByKind)
{
    struct Row {
        int type;
        bool counterClockwise;
        bool closed;
        bool reversed;
    };
    const std::vector<Row> rows = {
        {0, false, true, true},  {0, true, true, false},  {5, false, true, true},   {10, false, true, true},
        {10, true, true, false}, {1, true, true, true},   {1, false, true, false},  {2, true, true, true},
        {6, true, true, true},   {6, false, true, false}, {3, false, true, true},   {3, true, true, false},
        {11, false, true, true}, {3, false, false, false},
    };
    for (const Row& row : rows) {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        std::vector<Point2D> pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        if (!row.counterClockwise)
            std::reverse(pts.begin(), pts.end());
        addPolygon(reader, nodes, row.type, pts);
        Polygon& p = reader.polygons[0];
        // A kind that is not closed is closed here by repeating its first node, with class -1 for
        // the extra entry as addPolygon gives closed kinds.
        if (row.closed && !isClosedType(row.type)) {
            p.ring.push_back(p.ring.front());
            p.segmentClasses.push_back(-1);
        }
        const std::vector<int> before = p.ring;
        correctPolygonOrientation(reader, nodes);
        std::vector<int> expected = before;
        if (row.reversed)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(p.ring, expected) << row.type << " ccw " << row.counterClockwise << " closed " << row.closed;
    }

    // Fewer than three entries and undecided orientation are left as they are.
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    addPolygon(reader, nodes, 3, {{0, 0}, {10, 0}});
    addPolygon(reader, nodes, 0, {{0, 0}, {10, 0}});
    addPolygon(reader, nodes, 0, {{0, 0}, {5, 0}, {10, 0}});
    const std::vector<Polygon> before = reader.polygons;
    correctPolygonOrientation(reader, nodes);
    for (std::size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(reader.polygons[k].ring, before[k].ring) << k;
}

} // namespace

} // namespace polygon_cleaning_test
