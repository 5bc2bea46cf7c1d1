// Heights of house and wall vertices, and inner points of holes.
#include "brindle/preparation/HoleInnerPoints.h"

#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/BaseGrid.h"

#include "Common/ModelDomain.h"
#include "Common/Random.h"
#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace hole_test {

namespace {

int addPolygon(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, int type, const std::vector<Point2D>& pts)
{
    Polygon p;
    p.type = type;
    p.listIndex = static_cast<int>(reader.polygons.size());
    for (const Point2D& q : pts) {
        appendPolygonNode(q, nodes);
        p.ring.push_back(lastPolygonNodeIndex(nodes));
        p.segmentClasses.push_back(0);
    }
    p.ring.push_back(p.ring.front());
    p.segmentClasses.push_back(-1);
    p.active = true;
    p.valid = true;
    p.buildSegments(nodes);
    p.computeBoundingBox(nodes);
    reader.polygons.push_back(p);
    switch (type) {
    case 0: reader.numBpolygons.push_back(p.listIndex); break;
    case 1:
    case 2: reader.housePolygonIndices.push_back(p.listIndex); break;
    case 6: reader.riverPolygonIndices.push_back(p.listIndex); break;
    case 10: reader.courtyardPolygonIndices.push_back(p.listIndex); break;
    default: break;
    }
    return p.listIndex;
}

std::vector<Point2D> square(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// The corners with every side cut into `parts` pieces.
std::vector<Point2D> densely(const std::vector<Point2D>& corners, int parts)
{
    std::vector<Point2D> points;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Point2D a = corners[k];
        const Point2D b = corners[(k + 1) % corners.size()];
        for (int i = 0; i < parts; ++i)
            points.push_back(a + (b - a) * (static_cast<double>(i) / parts));
    }
    return points;
}

OriginalPoint point(double x, double y, double z, int flag = 0)
{
    OriginalPoint p{};
    p.weight = 1;
    p.index = -1;
    p.position = Point2D(x, y);
    p.z = z;
    p.excluded = static_cast<std::int16_t>(flag == 1);
    p.outside = static_cast<std::int16_t>(flag == 2);
    return p;
}

TEST(HoleHeights, NearestGridPointsThenTheNextVertexAlongTheRing)
{
    TavuMod mod(1);
    PolygonFileReader& reader = mod.polygonReader;
    std::vector<PolygonNode>& nodes = mod.polygonNodes;
    const int a = addPolygon(reader, nodes, 1, square(10, 10, 10, 10));
    const int b = addPolygon(reader, nodes, 2, square(50, 50, 10, 10));
    const int c = addPolygon(reader, nodes, 1, square(70, 70, 10, 10));
    const int d = addPolygon(reader, nodes, 1, square(30, 30, 10, 10));
    reader.polygons[static_cast<std::size_t>(c)].active = false;
    reader.polygons[static_cast<std::size_t>(d)].valid = false;
    for (int p : {c, d})
        reader.polygons[static_cast<std::size_t>(p)].vertexHeights = {1, 2, 3};

    NodeFileReader points;
    // House a: a point 0.5 m from (20, 10) and one 0.3 m from (10, 20), both
    // flagged; nothing near (10, 10) and (20, 20).
    points.points = {point(20.5, 10, 5, 1), point(10, 20.3, 7, 2)};
    // Wall b: at (60, 60) a point of the cell below and left comes first in
    // distance, the one of the vertex's own cell first in search order.
    points.points.push_back(point(59.5, 59.5, 1));
    points.points.push_back(point(60.8, 60, 2));
    // Far from everything.
    points.points.push_back(point(95, 5, 9));
    const BoundingBox box{Point2D(0, 0), Point2D(100, 100)};
    BaseGrid vertexGrid;
    BaseGrid pointGrid;
    resetBaseGrid(vertexGrid, 10, 10);
    resetBaseGrid(pointGrid, 10, 10);
    binPolygonVertices(reader.polygons, nodes, box, 10.0, 10, 10, -13000.0f, vertexGrid);
    binElevationPoints(points.points, box, 10.0, 10, 10, pointGrid);

    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    mod.determineHoleHeights(vertexGrid, pointGrid, reader.housePolygonIndices, points, 10, 10, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n--> determine heights for hole polygons\n");

    // Ring (10,10) (20,10) (20,20) (10,20) (10,10): the first vertex takes the
    // next one's height, the third the fourth's, the closing entry wraps to the
    // first (already filled).
    EXPECT_EQ(reader.polygons[static_cast<std::size_t>(a)].vertexHeights,
              (std::vector<float>{5, 5, 7, 7, 5}));
    // Wall b: only (60, 60) finds a point, which every other vertex takes.
    EXPECT_EQ(reader.polygons[static_cast<std::size_t>(b)].vertexHeights, std::vector<float>(5, 2.0f));
    EXPECT_TRUE(reader.polygons[static_cast<std::size_t>(c)].vertexHeights.empty());
    EXPECT_TRUE(reader.polygons[static_cast<std::size_t>(d)].vertexHeights.empty());

    // One step per polygon of the list, inactive ones included.
    std::vector<double> progress;
    for (const auto& n : rec.notes())
        if (n.type == "progress")
            progress.push_back(n.percent);
    EXPECT_EQ(progress, (std::vector<double>{1.5, 1.75, 2.0, 2.25}));
}

TEST(HoleHeights, NoPointNearAnyVertexKeepsTheStartHeight)
{
    TavuMod mod(0);
    const int a = addPolygon(mod.polygonReader, mod.polygonNodes, 1, square(10, 10, 10, 10));
    NodeFileReader points;
    points.points = {point(15, 15, 3)};
    const BoundingBox box{Point2D(0, 0), Point2D(100, 100)};
    BaseGrid vertexGrid;
    BaseGrid pointGrid;
    resetBaseGrid(vertexGrid, 10, 10);
    resetBaseGrid(pointGrid, 10, 10);
    binPolygonVertices(mod.polygonReader.polygons, mod.polygonNodes, box, 10.0, 10, 10, -13000.0f, vertexGrid);
    binElevationPoints(points.points, box, 10.0, 10, 10, pointGrid);
    tidewell::Recorder rec;
    mod.determineHoleHeights(vertexGrid, pointGrid, mod.polygonReader.housePolygonIndices, points, 10, 10, 1.0);
    EXPECT_EQ(mod.polygonReader.polygons[static_cast<std::size_t>(a)].vertexHeights,
              std::vector<float>(5, -13000.0f));
}

// The plain search: every point of the vertex's cell and its neighbours in
// order, the first one close enough.
std::vector<float> plainHeights(const Polygon& polygon, const std::vector<PolygonNode>& nodes,
                                const BaseGrid& grid, const OriginalPoints& points, int nx, int ny,
                                double reach)
{
    std::vector<float> heights;
    std::vector<int> cells;
    for (std::size_t k = 0; k < polygon.ring.size(); ++k) {
        heights.push_back(-13000.0f);
        if (polygon.binCells[k] < 0)
            continue;
        const Point2D v = Polygon::nodePoint(nodes, polygon.ring[k]);
        neighbourhoodCells(polygon.binCells[k], nx, ny, cells);
        bool found = false;
        for (int c : cells) {
            for (const BaseGridEntry& e : grid[static_cast<std::size_t>(c)].entries) {
                const OriginalPoint& p = points[static_cast<std::size_t>(e.index)];
                if ((p.position - v).squaredLength() < reach * reach) {
                    heights.back() = static_cast<float>(p.z);
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
    }
    const std::size_t n = heights.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (heights[k] != -13000.0f)
            continue;
        for (std::size_t step = 1; step < n; ++step) {
            if (heights[(k + step) % n] != -13000.0f) {
                heights[k] = heights[(k + step) % n];
                break;
            }
        }
    }
    return heights;
}

TEST(HoleHeights, IndexedSearchMatchesThePlainWalk)
{
    std::mt19937 random(13);
    std::uniform_int_distribution<int> lattice(0, 400);
    std::uniform_int_distribution<int> heightStep(0, 1000);
    for (double reach : {1.0, 0.35, -0.5}) {
        TavuMod mod(0);
        PolygonFileReader& reader = mod.polygonReader;
        // Corners on a 0.25 m lattice, points on a 0.125 m lattice near them:
        // many points at equal distances and in neighbouring cells.
        for (int h = 0; h < 150; ++h) {
            const double x = 0.25 * lattice(random);
            const double y = 0.25 * lattice(random);
            addPolygon(reader, mod.polygonNodes, h % 3 == 0 ? 2 : 1, square(x, y, 0.25 * (1 + h % 9), 1.5));
        }
        NodeFileReader points;
        for (int k = 0; k < 20000; ++k) {
            OriginalPoint p = point(0.125 * (lattice(random) * 2 % 801), 0.125 * (lattice(random) * 2 % 801),
                                    0.01 * heightStep(random));
            points.points.push_back(p);
        }
        const BoundingBox box{Point2D(0, 0), Point2D(102, 102)};
        BaseGrid vertexGrid;
        BaseGrid pointGrid;
        resetBaseGrid(vertexGrid, 12, 12);
        resetBaseGrid(pointGrid, 12, 12);
        binPolygonVertices(reader.polygons, mod.polygonNodes, box, 8.5, 12, 12, -13000.0f, vertexGrid);
        binElevationPoints(points.points, box, 8.5, 12, 12, pointGrid);
        std::vector<std::vector<float>> expected;
        for (const Polygon& polygon : reader.polygons)
            expected.push_back(plainHeights(polygon, mod.polygonNodes, pointGrid, points.points, 12, 12, reach));

        tidewell::Recorder rec;
        mod.determineHoleHeights(vertexGrid, pointGrid, reader.housePolygonIndices, points, 12, 12, reach);
        int found = 0;
        for (std::size_t p = 0; p < reader.polygons.size(); ++p) {
            ASSERT_EQ(reader.polygons[p].vertexHeights, expected[p]) << reach << " " << p;
            found += reader.polygons[p].vertexHeights[0] != -13000.0f;
        }
        EXPECT_GT(found, 50) << reach;
    }
}

bool inside(Point2D p, double x, double y, double w, double h)
{
    return p.x > x && p.x < x + w && p.y > y && p.y < y + h;
}

TEST(HoleInnerPoints, PointInTheHoleOutsideOtherHolesAndCourtyards)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    addPolygon(reader, nodes, 0, square(0, 0, 100, 100));
    // Houses with a courtyard over most of each: the point lies in the strip
    // around the courtyard.
    std::vector<int> withCourtyard;
    for (int k = 0; k < 4; ++k) {
        withCourtyard.push_back(addPolygon(reader, nodes, 1, square(10, 10 + 20 * k, 10, 10)));
        addPolygon(reader, nodes, 10, square(10.5, 10.5 + 20 * k, 9, 9));
    }
    // House 2 mostly covered by wall 3: its point lies in the part left free;
    // the wall lies wholly in house 2, which may hold its point.
    const int covered = addPolygon(reader, nodes, 1, square(40, 40, 10, 10));
    const int wall = addPolygon(reader, nodes, 2, square(40, 40, 9, 10));
    // House 4 inside house 5: 5 holds the whole of 4, and 4 not of 5.
    const int inner = addPolygon(reader, nodes, 1, square(62, 62, 4, 4));
    const int outer = addPolygon(reader, nodes, 1, square(60, 60, 10, 10));
    // House 8 overlaps house 9 in part: its point lies outside 9.
    const int annex = addPolygon(reader, nodes, 1, square(84, 44, 6, 4));
    addPolygon(reader, nodes, 1, square(80, 40, 8, 8));
    // House 6 outside the boundary; house 7 switched off.
    const int away = addPolygon(reader, nodes, 1, square(200, 200, 10, 10));
    const int off = addPolygon(reader, nodes, 1, square(80, 80, 10, 10));
    reader.polygons[static_cast<std::size_t>(off)].active = false;

    restartRandom();
    testing::internal::CaptureStdout();
    findHoleInnerPoints(reader, nodes, reader.housePolygonIndices, 1, 0.01);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " -> find inner points of hole (h/q) polygons\n");

    auto at = [&reader](int p) -> const Polygon& { return reader.polygons[static_cast<std::size_t>(p)]; };
    for (int k = 0; k < 4; ++k) {
        const Polygon& house = at(withCourtyard[static_cast<std::size_t>(k)]);
        ASSERT_TRUE(house.hasInnerPoint) << k;
        EXPECT_TRUE(inside(house.innerPoint, 10.01, 10.01 + 20 * k, 9.98, 9.98)) << k;
        EXPECT_FALSE(inside(house.innerPoint, 10.5, 10.5 + 20 * k, 9, 9)) << k;
    }
    ASSERT_TRUE(at(covered).hasInnerPoint);
    EXPECT_TRUE(inside(at(covered).innerPoint, 49, 40, 1, 10)) << at(covered).innerPoint.x;
    ASSERT_TRUE(at(wall).hasInnerPoint);
    EXPECT_TRUE(inside(at(wall).innerPoint, 40, 40, 9, 10));
    ASSERT_TRUE(at(inner).hasInnerPoint);
    EXPECT_TRUE(inside(at(inner).innerPoint, 62, 62, 4, 4));
    ASSERT_TRUE(at(annex).hasInnerPoint);
    EXPECT_TRUE(inside(at(annex).innerPoint, 88, 44, 2, 4));
    ASSERT_TRUE(at(outer).hasInnerPoint);
    EXPECT_FALSE(inside(at(outer).innerPoint, 62 - 1e-9, 62 - 1e-9, 4 + 2e-9, 4 + 2e-9));
    EXPECT_FALSE(at(away).hasInnerPoint);
    EXPECT_FALSE(at(off).hasInnerPoint);
    EXPECT_EQ(at(off).innerPoint.x, 0.0);
}

TEST(HoleInnerPoints, BackHouseInACourtyardTakesItsPointInTheRingsThatHoldItWhole)
{
    // Block 5..45 x 5..35 with a courtyard 10..40 x 10..30; in it a back house
    // 15..35 x 13..27 with a courtyard 20..30 x 17..23, a shed 23..27 x 18..22
    // in that, a wall 12..38 x 28..29 and a garage on the lower edge
    // 36..40 x 10..14 whose corners are nodes of the courtyard's ring.
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    addPolygon(reader, nodes, 0, square(0, 0, 50, 40));
    const int block = addPolygon(reader, nodes, 1, square(5, 5, 40, 30));
    addPolygon(reader, nodes, 10, {{10, 10}, {36, 10}, {40, 10}, {40, 14}, {40, 30}, {10, 30}});
    const int back = addPolygon(reader, nodes, 1, square(15, 13, 20, 14));
    addPolygon(reader, nodes, 10, square(20, 17, 10, 6));
    const int shed = addPolygon(reader, nodes, 1, square(23, 18, 4, 4));
    const int wall = addPolygon(reader, nodes, 2, square(12, 28, 26, 1));
    const int garage = addPolygon(reader, nodes, 1, square(36, 10, 4, 4));

    restartRandom();
    findHoleInnerPoints(reader, nodes, reader.housePolygonIndices, 0, 0.01);
    auto at = [&reader](int p) -> const Polygon& { return reader.polygons[static_cast<std::size_t>(p)]; };
    // The block's point lies in its strip around the courtyard.
    ASSERT_TRUE(at(block).hasInnerPoint);
    EXPECT_FALSE(inside(at(block).innerPoint, 10, 10, 30, 20));
    // The back house's lies in the block and its courtyard, outside its own
    // courtyard.
    ASSERT_TRUE(at(back).hasInnerPoint);
    EXPECT_TRUE(inside(at(back).innerPoint, 15, 13, 20, 14));
    EXPECT_FALSE(inside(at(back).innerPoint, 20 - 1e-9, 17 - 1e-9, 10 + 2e-9, 6 + 2e-9));
    ASSERT_TRUE(at(shed).hasInnerPoint);
    EXPECT_TRUE(inside(at(shed).innerPoint, 23, 18, 4, 4));
    ASSERT_TRUE(at(wall).hasInnerPoint);
    EXPECT_TRUE(inside(at(wall).innerPoint, 12, 28, 26, 1));
    ASSERT_TRUE(at(garage).hasInnerPoint);
    EXPECT_TRUE(inside(at(garage).innerPoint, 36, 10, 4, 4));
}

// The plain form: every candidate tested against every boundary, every other
// hole of the list and every courtyard; only a larger ring whose box holds the
// hole's box may hold the point (every hole and courtyard here is a
// rectangle along the axes).
struct Box {
    double x0, y0, x1, y1;
};

Box ringBox(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, int p)
{
    Box b{1e300, 1e300, -1e300, -1e300};
    for (const int n : reader.polygons[static_cast<std::size_t>(p)].ring) {
        const PolygonNode& node = nodes[static_cast<std::size_t>(n)];
        b = {std::min(b.x0, node.x), std::min(b.y0, node.y), std::max(b.x1, node.x), std::max(b.y1, node.y)};
    }
    return b;
}

bool holdsBox(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, int holder, int held)
{
    const Box o = ringBox(reader, nodes, holder);
    const Box i = ringBox(reader, nodes, held);
    return (o.x1 - o.x0) * (o.y1 - o.y0) > (i.x1 - i.x0) * (i.y1 - i.y0) && o.x0 <= i.x0 && o.y0 <= i.y0 &&
           i.x1 <= o.x1 && i.y1 <= o.y1;
}

void plainInnerPoints(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, const std::vector<int>& list,
                      double minDistance)
{
    for (int p : list) {
        Polygon& polygon = reader.polygons[static_cast<std::size_t>(p)];
        if (!polygon.active)
            continue;
        polygon.hasInnerPoint = polygon.findInnerPoint(nodes, minDistance, [&](Point2D q) {
            bool inBoundary = false;
            for (int b : reader.numBpolygons)
                inBoundary = inBoundary || reader.polygons[static_cast<std::size_t>(b)].contains(q, nodes);
            if (!inBoundary)
                return false;
            for (int o : list)
                if (o != p && reader.polygons[static_cast<std::size_t>(o)].contains(q, nodes) &&
                    !holdsBox(reader, nodes, o, p))
                    return false;
            for (int c : reader.courtyardPolygonIndices)
                if (reader.polygons[static_cast<std::size_t>(c)].contains(q, nodes) && !holdsBox(reader, nodes, c, p))
                    return false;
            return true;
        });
    }
}

// Two houses of one outline tie as the model domain has it: neither holds
// the other whole, near the origin and far from it, where a corner of one
// lies a step of the coordinates' grid away (its area a few billionths off).
TEST(HoleInnerPoints, HousesOfEqualAreaTieAtEveryOrigin)
{
    std::vector<bool> found;
    for (const Point2D origin : {Point2D(0, 0), Point2D(-729999999.875, 610000000)}) {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        const auto at = [&origin](std::vector<Point2D> points) {
            for (Point2D& p : points)
                p = Point2D(origin.x + p.x, origin.y + p.y);
            return points;
        };
        addPolygon(reader, nodes, 0, at(square(0, 0, 40, 40)));
        const int one = addPolygon(reader, nodes, 1, at(square(10, 10, 10, 10)));
        std::vector<Point2D> nudged = at(square(10, 10, 10, 10));
        nudged[1].x = std::nextafter(nudged[1].x, 1e300);
        const int other = addPolygon(reader, nodes, 1, nudged);
        restartRandom();
        findHoleInnerPoints(reader, nodes, reader.housePolygonIndices, 0, 0.01);
        found.push_back(reader.polygons[static_cast<std::size_t>(one)].hasInnerPoint);
        found.push_back(reader.polygons[static_cast<std::size_t>(other)].hasInnerPoint);
    }
    EXPECT_EQ(std::vector<bool>(found.begin(), found.begin() + 2), std::vector<bool>(found.begin() + 2, found.end()));
}

// Rings of equal area tie in runs (ModelDomain.h): a house of 10 m x 10 m in
// a courtyard 1.2 um wider than it, on three of the house's sides. Their
// areas differ by a little more than the two may differ and still be of equal
// area; a wall elsewhere, 0.6 um wider than the house, is of equal area with
// each. Without the wall the courtyard is larger: the house lies inside it,
// and its point in the courtyard removes the house. With the wall the three
// tie: the courtyard counts as inside the house, the house's area is domain,
// and the house finds no point. Either way a hole's point lies where the
// model domain has no domain, in that hole.
TEST(HoleInnerPoints, RingsTieInRunsAsTheModelDomainHasIt)
{
    const double wider = 1.2e-6;
    const std::vector<Point2D> house = square(10, 10, 10, 10);
    const std::vector<Point2D> courtyard = square(10, 10, 10 + wider, 10);
    const std::vector<Point2D> wall = square(50, 50, 10 + wider / 2, 10);
    const NestingRing h = nestingRing(DomainRole::Hole, house);
    const NestingRing c = nestingRing(DomainRole::Courtyard, courtyard);
    const NestingRing w = nestingRing(DomainRole::Hole, wall);
    ASSERT_FALSE(equalRingAreas(c.area, c.perimeter, h.area, h.perimeter));
    ASSERT_TRUE(equalRingAreas(c.area, c.perimeter, w.area, w.perimeter));
    ASSERT_TRUE(equalRingAreas(w.area, w.perimeter, h.area, h.perimeter));

    for (const bool withWall : {false, true}) {
        SCOPED_TRACE(withWall ? "with the wall" : "without the wall");
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        addPolygon(reader, nodes, 0, square(0, 0, 100, 100));
        const int inner = addPolygon(reader, nodes, 1, house);
        addPolygon(reader, nodes, 10, courtyard);
        if (withWall)
            addPolygon(reader, nodes, 2, wall);
        restartRandom();
        findHoleInnerPoints(reader, nodes, reader.housePolygonIndices, 0, 0.01);

        ModelDomain domain;
        for (const Polygon& polygon : reader.polygons) {
            DomainRole role;
            ASSERT_TRUE(domainRoleOf(polygon.type, role));
            std::vector<Point2D> ring;
            for (std::size_t k = 0; k + 1 < polygon.ring.size(); ++k)
                ring.push_back(Polygon::nodePoint(nodes, polygon.ring[k]));
            domain.add(role, ring);
        }
        domain.finish();
        EXPECT_EQ(domain.contains(Point2D(15, 15)), withWall);
        const Polygon& h = reader.polygons[static_cast<std::size_t>(inner)];
        EXPECT_EQ(h.hasInnerPoint, !withWall);
        for (const int p : reader.housePolygonIndices) {
            const Polygon& hole = reader.polygons[static_cast<std::size_t>(p)];
            if (!hole.hasInnerPoint)
                continue;
            const ModelDomain::Place place = domain.locate(hole.innerPoint);
            EXPECT_FALSE(place.inDomain) << p;
            EXPECT_EQ(place.ring, p) << p;
        }
    }
}

TEST(HoleInnerPoints, IndexedSearchMatchesThePlainOne)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<double> coordinate(0.0, 300.0);
    std::uniform_real_distribution<double> size(2.0, 25.0);
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    // Rings of 64 entries and more are tested through their edge index.
    addPolygon(reader, nodes, 0, square(0, 0, 150, 300));
    addPolygon(reader, nodes, 0, densely({{150, 0}, {290, 0}, {150, 280}}, 30));
    for (int h = 0; h < 200; ++h) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        const double w = size(random);
        const double v = size(random);
        const std::vector<Point2D> outline = square(x, y, w, v);
        addPolygon(reader, nodes, h % 5 == 0 ? 2 : 1, h % 10 == 0 ? densely(outline, 17) : outline);
        if (h % 7 == 0)
            addPolygon(reader, nodes, 10, densely(square(x + w / 4, y + v / 4, w / 2, v / 2), h % 2 == 0 ? 17 : 1));
        if (h % 11 == 0)
            addPolygon(reader, nodes, 6, square(y, x, v, w));
    }
    // Boxes are stale for some holes: they are recomputed from the ring.
    reader.polygons[3].box.max = Point2D(-5, -5);

    PolygonFileReader plain;
    plain.polygons = reader.polygons;
    plain.numBpolygons = reader.numBpolygons;
    plain.courtyardPolygonIndices = reader.courtyardPolygonIndices;
    std::vector<PolygonNode> plainNodes = nodes;

    for (const std::vector<int>* list : {&reader.housePolygonIndices, &reader.riverPolygonIndices}) {
        restartRandom();
        findHoleInnerPoints(reader, nodes, *list, 0, 0.01);
        restartRandom();
        plainInnerPoints(plain, plainNodes, *list, 0.01);
    }
    int found = 0;
    int missed = 0;
    for (std::size_t p = 0; p < reader.polygons.size(); ++p) {
        const Polygon& a = reader.polygons[p];
        const Polygon& b = plain.polygons[p];
        ASSERT_EQ(a.hasInnerPoint, b.hasInnerPoint) << p;
        ASSERT_EQ(a.innerPoint.x, b.innerPoint.x) << p;
        ASSERT_EQ(a.innerPoint.y, b.innerPoint.y) << p;
        if (a.type == 1 || a.type == 2 || a.type == 6)
            (a.hasInnerPoint ? found : missed) += 1;
    }
    EXPECT_GT(found, 60);
    EXPECT_GT(missed, 5);
}

} // namespace

} // namespace hole_test
