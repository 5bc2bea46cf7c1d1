// Output spacing: nodes inserted along long segments, inside the boundary.
#include "brindle/preparation/OutputSpacing.h"

#include "brindle/readers/PolygonFileReader.h"

#include "RepairFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace output_spacing_test {

namespace {

using repairtest::addPolygon;
using repairtest::expectPoints;

std::vector<Point2D> ringPoints(const PolygonFileReader& reader, int p, const std::vector<PolygonNode>& nodes)
{
    return reader.polygons[static_cast<std::size_t>(p)].ringPoints(nodes);
}

void run(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double spacing,
         const std::vector<Polygon>& areas = {})
{
    testing::internal::CaptureStdout();
    make_output_spacing(reader, nodes, spacing, areas);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "start make_output_spacing\n");
}

TEST(OutputSpacing, BoundarySegmentsDividedIntoEqualParts)
{
    struct Row {
        double spacing;
        std::vector<Point2D> bottom;  // the new nodes of the first side
    };
    for (const Row& row : {Row{3, {{2.5, 0}, {5, 0}, {7.5, 0}}}, Row{5, {{10.0 / 3, 0}, {20.0 / 3, 0}}}, Row{10, {}}}) {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        addPolygon(reader, nodes, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {2, 1, 1, 1});
        run(reader, nodes, row.spacing);
        const Polygon& p = reader.polygons[0];
        const std::size_t perSide = row.bottom.size();
        ASSERT_EQ(p.ring.size(), 5 + 4 * perSide) << row.spacing;
        std::vector<Point2D> expected = {{0, 0}};
        expected.insert(expected.end(), row.bottom.begin(), row.bottom.end());
        expected.push_back(Point2D(10, 0));
        std::vector<Point2D> actual = ringPoints(reader, 0, nodes);
        actual.resize(perSide + 2);
        expectPoints(actual, expected, 1e-12, "bottom");
        // New entries carry the class of the divided segment; the last entry
        // the class of the last segment.
        std::vector<int> classes(p.segmentClasses.begin(), p.segmentClasses.begin() + perSide + 2);
        std::vector<int> expectedClasses(perSide + 1, 2);
        expectedClasses.push_back(1);
        EXPECT_EQ(classes, expectedClasses);
        EXPECT_EQ(p.segmentClasses.back(), 1);
        EXPECT_EQ(p.ring.back(), p.ring.front());
        for (std::size_t k = 4; k < nodes.size(); ++k) {
            EXPECT_EQ(nodes[k].remove, 0);
            EXPECT_EQ(nodes[k].equalp, 0);
            EXPECT_EQ(nodes[k].polygonIndices, std::vector<int>{0});
        }
        // The segment list is left for the next pass to rebuild.
        EXPECT_EQ(p.segments.size(), 4u);
    }
}

TEST(OutputSpacing, OnlyInsideTheBoundaryAndOnlyAlongNodesInUse)
{
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    addPolygon(reader, nodes, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // A house reaching out of the boundary to the east.
    const int house = addPolygon(reader, nodes, 1, {{5, 2}, {15, 2}, {15, 4}, {5, 4}});
    // A street whose nodes were both dropped by the simplification.
    const int street = addPolygon(reader, nodes, 3, {{1, 8}, {9, 8}});
    nodes[static_cast<std::size_t>(reader.polygons[2].ring[0])].remove = 4;
    nodes[static_cast<std::size_t>(reader.polygons[2].ring[1])].remove = 3;
    // A street with one node in use still gets nodes.
    const int other = addPolygon(reader, nodes, 3, {{1, 6}, {9, 6}});
    nodes[static_cast<std::size_t>(reader.polygons[3].ring[0])].remove = 4;
    run(reader, nodes, 2.5);

    expectPoints(ringPoints(reader, house, nodes),
                 {{5, 2}, {7, 2}, {9, 2}, {15, 2}, {15, 4}, {9, 4}, {7, 4}, {5, 4}, {5, 2}}, 1e-12, "house");
    expectPoints(ringPoints(reader, street, nodes), {{1, 8}, {9, 8}}, 1e-12, "street");
    expectPoints(ringPoints(reader, other, nodes), {{1, 6}, {3, 6}, {5, 6}, {7, 6}, {9, 6}}, 1e-12, "other");
    for (int n : reader.polygons[house].ring)
        EXPECT_EQ(nodes[static_cast<std::size_t>(n)].polygonIndices, std::vector<int>{house});
}

TEST(OutputSpacing, ResolutionAreaSetsTheSpacing)
{
    struct Row {
        double areaSpacing;
        std::size_t ringSize;
    };
    // Sides of 10 with 3 m: 3 nodes each; the area's 6 m: 1 each; 0 or less: none.
    for (const Row& row : {Row{6, 9}, Row{0, 5}, Row{-1, 5}}) {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        addPolygon(reader, nodes, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        reader.polygons[0].resolutionIndex = 1;
        Polygon area;
        area.type = 9;
        area.outputSpacing = row.areaSpacing;
        Polygon unused;
        unused.outputSpacing = 0.5;
        run(reader, nodes, 3, {unused, area});
        EXPECT_EQ(reader.polygons[0].ring.size(), row.ringSize) << row.areaSpacing;
    }
}

// The plain form: every new node tested against every boundary polygon.
void plainOutputSpacing(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double spacing)
{
    for (Polygon& polygon : reader.polygons) {
        std::vector<int> ring;
        std::vector<int> classes;
        const bool isBoundary = polygon.type == 0;
        for (std::size_t k = 0; k < polygon.segments.size(); ++k) {
            ring.push_back(polygon.ring[k]);
            classes.push_back(polygon.segmentClasses[k]);
            const LineSegment& s = polygon.segments[k];
            if (!(s.squaredLength > spacing * spacing))
                continue;
            for (const Point2D& q : s.subdivide(spacing)) {
                bool accepted = isBoundary;
                for (int b : reader.numBpolygons)
                    accepted = accepted || reader.polygons[static_cast<std::size_t>(b)].contains(q, nodes);
                if (!accepted)
                    continue;
                appendPolygonNode(q, nodes);
                nodes.back().polygonIndices.push_back(polygon.listIndex);
                ring.push_back(lastPolygonNodeIndex(nodes));
                classes.push_back(polygon.segmentClasses[k]);
            }
        }
        ring.push_back(polygon.ring[polygon.segments.size()]);
        classes.push_back(polygon.segmentClasses[polygon.segments.size() - 1]);
        polygon.ring = ring;
        polygon.segmentClasses = classes;
    }
}

// The output spacing leaves the same nodes, rings and segment classes as the
// plain walk on a copy of the input, and more than minimumNodes nodes.
void expectSameAsThePlainWalk(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double spacing,
                              std::size_t minimumNodes)
{
    PolygonFileReader plain;
    plain.polygons = reader.polygons;
    plain.numBpolygons = reader.numBpolygons;
    std::vector<PolygonNode> plainNodes = nodes;

    testing::internal::CaptureStdout();
    make_output_spacing(reader, nodes, spacing, {});
    testing::internal::GetCapturedStdout();
    plainOutputSpacing(plain, plainNodes, spacing);

    ASSERT_EQ(nodes.size(), plainNodes.size());
    EXPECT_GT(nodes.size(), minimumNodes);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        ASSERT_EQ(nodes[k].x, plainNodes[k].x) << k;
        ASSERT_EQ(nodes[k].y, plainNodes[k].y) << k;
    }
    for (std::size_t p = 0; p < reader.polygons.size(); ++p) {
        ASSERT_EQ(reader.polygons[p].ring, plain.polygons[p].ring) << p;
        ASSERT_EQ(reader.polygons[p].segmentClasses, plain.polygons[p].segmentClasses) << p;
    }
}

TEST(OutputSpacing, IndexedBoundaryTestMatchesThePlainOne)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(0.0, 200.0);
    std::uniform_real_distribution<double> size(5.0, 60.0);
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    for (int b = 0; b < 8; ++b) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        const double w = size(random);
        // Irregular boundaries, each with a notch.
        addPolygon(reader, nodes, 0,
                   {{x, y}, {x + w, y}, {x + w, y + w}, {x + w / 2, y + w / 3}, {x, y + w}});
    }
    // Houses and streets that the boundaries cover partly; some share the
    // boundaries' corner coordinates.
    for (int h = 0; h < 300; ++h) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        const double w = size(random) / 3;
        if (h % 3 == 0)
            addPolygon(reader, nodes, 3, {{x, y}, {x + 3 * w, y + w}, {x + w, y + 2 * w}});
        else
            addPolygon(reader, nodes, 1, {{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}});
    }
    expectSameAsThePlainWalk(reader, nodes, 1.5, 3000);
}

// Long boundary rings (looked up through an edge index) give the same nodes
// as the plain walk: rectilinear steps whose edges lie on the rows of the
// new nodes, wavy rings, and houses and streets on the same half-metre grid,
// listed before, between and after the boundaries, so that the boundaries
// are tested both before and after their own rings have grown.
TEST(OutputSpacing, IndexedLongBoundariesMatchThePlainTest)
{
    std::mt19937 random(11);
    auto half = [&random](double lo, double hi) {
        return 0.5 * std::floor(std::uniform_real_distribution<double>(2 * lo, 2 * hi)(random));
    };
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    auto addHousesAndStreets = [&](int count) {
        for (int h = 0; h < count; ++h) {
            const double x = half(-10, 190);
            const double y = half(-10, 190);
            const double w = half(1, 14);
            if (h % 4 == 0)
                addPolygon(reader, nodes, 3, {{x, y}, {x + w, y}, {x + w, y + 2 * w}});
            else
                addPolygon(reader, nodes, 1, {{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}});
        }
    };
    addHousesAndStreets(150);
    // A staircase: steps of 2 m up to the right, then back along the top.
    std::vector<Point2D> stairs;
    for (int k = 0; k < 40; ++k) {
        stairs.push_back({2.0 * k, 2.0 * k});
        stairs.push_back({2.0 * k + 2, 2.0 * k});
    }
    stairs.push_back({80, 100});
    stairs.push_back({0, 100});
    addPolygon(reader, nodes, 0, stairs);
    addHousesAndStreets(150);
    // Wavy rings around two centres, vertices on the half-metre grid.
    for (const Point2D c : {Point2D(130, 60), Point2D(110, 140)}) {
        std::vector<Point2D> wave;
        for (int k = 0; k < 180; ++k) {
            const double a = 2 * M_PI * k / 180;
            const double r = 35 + 6 * std::sin(7 * a);
            wave.push_back({0.5 * std::round(2 * (c.x + r * std::cos(a))), 0.5 * std::round(2 * (c.y + r * std::sin(a)))});
        }
        addPolygon(reader, nodes, 0, wave);
    }
    addHousesAndStreets(150);
    for (const int b : reader.numBpolygons)
        ASSERT_GE(reader.polygons[static_cast<std::size_t>(b)].ring.size(), 64u);

    // Some new nodes fall exactly on a boundary ring.
    int onRing = 0;
    for (const Polygon& polygon : reader.polygons) {
        if (polygon.type == 0)
            continue;
        for (const LineSegment& segment : polygon.segments)
            for (const Point2D& q : segment.subdivide(1.0))
                for (const int b : reader.numBpolygons)
                    onRing += reader.polygons[static_cast<std::size_t>(b)].classifyPoint(q, nodes) == 0 ? 1 : 0;
    }
    EXPECT_GT(onRing, 20);

    expectSameAsThePlainWalk(reader, nodes, 1.0, 5000);
}

} // namespace

} // namespace output_spacing_test
