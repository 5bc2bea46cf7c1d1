// The containment index of the boundary polygons answers exactly as
// Polygon::contains, for every kind of ring and every kind of point.
#include "brindle/output/PolygonCellIndex.h"

#include "support/MeshFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace polygon_cell_index_test {

namespace {

using meshfixture::ringPolygon;

std::vector<Point2D> star(Point2D c, int n, double r0, double r1, double phase)
{
    std::vector<Point2D> points;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2.0 * M_PI * k / n;
        const double r = k % 2 == 0 ? r0 : r1;
        points.push_back(Point2D(c.x + r * std::cos(a), c.y + r * std::sin(a)));
    }
    return points;
}

// Every vertex, edge midpoints and quarter points, points on the horizontals
// through vertices, and random points over the box and somewhat beyond.
std::vector<Point2D> probes(const Polygon& p, const std::vector<PolygonNode>& nodes, std::mt19937& random)
{
    std::vector<Point2D> points;
    const auto addRing = [&](const Polygon& r, auto& self) -> void {
        for (std::size_t k = 0; k + 1 < r.ring.size(); ++k) {
            const Point2D a = Polygon::nodePoint(nodes, r.ring[k]);
            const Point2D b = Polygon::nodePoint(nodes, r.ring[k + 1]);
            points.push_back(a);
            points.push_back(midpoint(a, b));
            points.push_back(a + (b - a) * 0.25);
            points.push_back(Point2D(a.x + 0.37, a.y));
            points.push_back(Point2D(a.x - 0.37, a.y));
        }
        for (const Polygon& inner : r.innerRings) self(inner, self);
    };
    addRing(p, addRing);
    const double w = p.box.max.x - p.box.min.x, h = p.box.max.y - p.box.min.y;
    std::uniform_real_distribution<double> x(p.box.min.x - 0.2 * w, p.box.max.x + 0.2 * w);
    std::uniform_real_distribution<double> y(p.box.min.y - 0.2 * h, p.box.max.y + 0.2 * h);
    for (int i = 0; i < 20000; ++i) points.push_back(Point2D(x(random), y(random)));
    // Beside the border of the box, where the direct test's box tolerance of 1e-6 decides.
    for (const double d : {-1.5e-6, -0.5e-6, 0.5e-6, 1.5e-6}) {
        for (int k = 1; k < 40; ++k) {
            const double fx = p.box.min.x + k * w / 40, fy = p.box.min.y + k * h / 40;
            points.push_back(Point2D(p.box.max.x + d, fy));
            points.push_back(Point2D(p.box.min.x - d, fy));
            points.push_back(Point2D(fx, p.box.max.y + d));
            points.push_back(Point2D(fx, p.box.min.y - d));
        }
    }
    // A lattice, so that many points share cells and rows.
    for (int i = 0; i <= 120; ++i)
        for (int j = 0; j <= 120; ++j) points.push_back(Point2D(p.box.min.x + i * w / 120, p.box.min.y + j * h / 120));
    return points;
}

void expectSameAnswers(const Polygon& p, const std::vector<PolygonNode>& nodes, const std::string& what)
{
    std::mt19937 random(99);
    PolygonCellIndex index(p, nodes);
    int inside = 0, differing = 0;
    for (const Point2D& q : probes(p, nodes, random)) {
        const bool direct = p.contains(q, nodes);
        inside += direct ? 1 : 0;
        if (index.contains(q) != direct) ++differing;
    }
    EXPECT_EQ(differing, 0) << what;
    EXPECT_GT(inside, 100) << what << ": the probes must reach the inside";
}

TEST(PolygonCellIndex, SameAnswersAsTheDirectTestForEveryKindOfRing)
{
    std::vector<PolygonNode> nodes;

    Polygon starWithHoles = ringPolygon(nodes, star(Point2D(5e5, 6.7e6), 400, 300.0, 240.0, 0.1));
    starWithHoles.innerRings.push_back(ringPolygon(nodes, {{5e5 - 50, 6.7e6 - 50}, {5e5 + 50, 6.7e6 - 50},
                                                    {5e5 + 50, 6.7e6 + 50}, {5e5 - 50, 6.7e6 + 50}}));
    Polygon island = ringPolygon(nodes, {{5e5 - 20, 6.7e6 - 20}, {5e5 + 20, 6.7e6 - 20}, {5e5, 6.7e6 + 20}});
    starWithHoles.innerRings.back().innerRings.push_back(island);
    starWithHoles.innerRings.push_back(ringPolygon(nodes, star(Point2D(5e5 + 150, 6.7e6), 7, 30.0, 10.0, 0.0)));
    expectSameAnswers(starWithHoles, nodes, "star with holes and an island");

    // Horizontal and vertical edges, collinear and repeated vertices.
    Polygon stairs = ringPolygon(nodes, {{0, 0}, {10, 0}, {20, 0}, {20, 0}, {20, 5}, {15, 5}, {15, 10}, {10, 10},
                                  {10, 5}, {5, 5}, {5, 15}, {0, 15}, {0, 10}, {0, 5}});
    expectSameAnswers(stairs, nodes, "stairs");

    // A ring that is not closed and one that crosses itself.
    expectSameAnswers(ringPolygon(nodes, {{0, 0}, {30, 0}, {30, 20}, {0, 20}}, false), nodes, "open ring");
    expectSameAnswers(ringPolygon(nodes, {{0, 0}, {40, 40}, {40, 0}, {0, 40}}), nodes, "bow tie");

    // A box that does not cover the ring: the direct test's box rules.
    Polygon stale = ringPolygon(nodes, star(Point2D(0, 0), 60, 100.0, 70.0, 0.3));
    stale.box.max = Point2D(40.0, 30.0);
    expectSameAnswers(stale, nodes, "stale box");

    // Fine detail in a large box: many thin spikes.
    std::vector<Point2D> comb;
    for (int k = 0; k < 300; ++k) {
        comb.push_back(Point2D(k * 2.0, 0.0));
        comb.push_back(Point2D(k * 2.0 + 1.0, 500.0));
    }
    comb.push_back(Point2D(600.0, -10.0));
    comb.push_back(Point2D(0.0, -10.0));
    expectSameAnswers(ringPolygon(nodes, comb), nodes, "comb");
}

TEST(PolygonCellIndex, DegenerateRingsAndPointsGoToTheDirectTest)
{
    std::vector<PolygonNode> nodes;
    Polygon empty;
    empty.box.min = Point2D(0, 0);
    empty.box.max = Point2D(1, 1);
    PolygonCellIndex none(empty, nodes);
    EXPECT_FALSE(none.contains(Point2D(0.5, 0.5)));

    Polygon line = ringPolygon(nodes, {{0, 0}, {10, 0}});
    PolygonCellIndex onLine(line, nodes);
    EXPECT_EQ(onLine.contains(Point2D(5, 0)), line.contains(Point2D(5, 0), nodes));
    EXPECT_FALSE(onLine.contains(Point2D(5, 1)));

    Polygon square = ringPolygon(nodes, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    PolygonCellIndex index(square, nodes);
    EXPECT_FALSE(index.contains(Point2D(std::nan(""), 5)));
    EXPECT_FALSE(index.contains(Point2D(1e300, 5)));
    EXPECT_TRUE(index.contains(Point2D(10, 10)));
    EXPECT_TRUE(index.contains(Point2D(5, 5)));
}

} // namespace

} // namespace polygon_cell_index_test
