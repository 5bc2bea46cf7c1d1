// After the repair passes in the order of a model build, the Triangle library
// finds no crossing left among the polygon segments: meshing the rings as a
// constrained triangulation adds no point. Before the passes it must add some,
// which shows the check can see a crossing.

#include "CrossingCheck.h"
#include "RepairFixture.h"

#include "brindle/preparation/PolygonRepair.h"

#include <cmath>
#include <random>

namespace no_crossing_left_test {

using repairtest::captureStdout;
using repairtest::makeBox;
using repairtest::Model;
using repairtest::spacingWithResolution;

namespace {

// Houses, walls and streets laid over each other at random in a 120 m square,
// none sharing a vertex with another.
void randomTown(Model& m, unsigned seed)
{
    std::mt19937 random(seed);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (random() / 4294967296.0); };
    m.add(PolygonBoundary, {{0, 0}, {120, 0}, {120, 120}, {0, 120}});
    for (int k = 0; k < 45; ++k) {
        const Point2D c(uniform(10, 110), uniform(10, 110));
        const double a = uniform(0, 3.14159), hx = uniform(2, 8), hy = uniform(2, 6);
        const Point2D u(std::cos(a), std::sin(a));
        const Point2D v(-u.y, u.x);
        const bool wall = k % 9 == 0;
        const double wy = wall ? 0.3 : hy;
        m.add(wall ? PolygonWall : PolygonHouse,
              {c + u * hx + v * wy, c - u * hx + v * wy, c - u * hx - v * wy, c + u * hx - v * wy});
    }
    for (int k = 0; k < 8; ++k) {
        std::vector<Point2D> line;
        for (int s = 0; s <= 4; ++s) {
            const double along = 2 + 29 * s + uniform(-3, 3);
            const double across = uniform(5, 115);
            line.push_back(k % 2 == 0 ? Point2D(along, across) : Point2D(across, along));
        }
        m.add(PolygonStreet, line);
    }
}

// Number of points Triangle ends with when it triangulates the active rings'
// nodes with their segments; and the number it was given.
std::pair<int, int> trianglePointCounts(const Model& m)
{
    const crossingcheck::PointCounts counts = crossingcheck::trianglePointCounts(m.reader, m.nodes);
    EXPECT_TRUE(counts.ran) << counts.error;
    return {counts.result, counts.given};
}

TEST(RepairPasses, LeaveNoCrossingForTheMesher)
{
    // Seeds 137 and 154 give closed rings whose first vertex is replaced by a common end.
    for (unsigned seed : {1u, 2u, 3u, 137u, 154u}) {
        Model m;
        randomTown(m, seed);
        const std::pair<int, int> before = trianglePointCounts(m);
        EXPECT_GT(before.first, before.second) << "seed " << seed << ": the town has crossings to find";

        const SpacingParameters spacing = spacingWithResolution(1.0);
        const double tolerance = spacing.generalizationDistanceEdges;
        BoundingBox box = makeBox(0, 0, 120, 120);
        box.inflate(1.1);
        const std::string out = captureStdout([&] {
            resolveSegmentIntersections(m.reader, m.nodes, spacing, tolerance, box, Point2D(0, 0), 0);
            resolveNodesOnSegments(m.reader, m.nodes, spacing, tolerance, box, 0);
            resolveSegmentIntersections(m.reader, m.nodes, spacing, tolerance, box, Point2D(0, 0), 0);
            resolveNodesOnSegments(m.reader, m.nodes, spacing, 0.5 * tolerance, box, 0);
            resolveSegmentIntersections(m.reader, m.nodes, spacing, 0.0, box, Point2D(0, 0), 0);
        });
        EXPECT_EQ(out.rfind("Inserted ", 0), 0u) << out;

        const std::pair<int, int> after = trianglePointCounts(m);
        EXPECT_EQ(after.first, after.second) << "seed " << seed;
        for (const Polygon& p : m.reader.polygons) {
            EXPECT_EQ(p.segmentClasses.size(), p.ring.size());
            if (p.isClosedType()) {
                EXPECT_EQ(p.ring.front(), p.ring.back());
            }
            for (int n : p.ring)
                EXPECT_EQ(m.nodes[static_cast<std::size_t>(n)].remove, 0);
        }
    }
}

} // namespace

} // namespace no_crossing_left_test
