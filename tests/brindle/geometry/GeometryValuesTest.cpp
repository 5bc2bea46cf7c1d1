/*
 * Checks three small value types: Triangle2D containment, area and translation; Plane; and
 * StationNode, a Point2D carrying extra fields. Plane collects (x, y, z) samples with addPoint,
 * then fit computes p0, gradient and z0 from them. When the samples cannot fix a slope, fit
 * returns false and keeps the previous plane. evaluate and isOnPlane use the fitted plane and
 * outlive clear.
 */
#include "brindle/geometry/Plane.h"
#include "brindle/geometry/StationNode.h"
#include "brindle/geometry/Triangle2D.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace geometry_values_test {

TEST(Triangle2D, ContainsCornersEdgesForEitherOrder)
{
    const Triangle2D ccw(Point2D(0, 0), Point2D(4, 0), Point2D(0, 4));
    const Triangle2D cw(Point2D(0, 0), Point2D(0, 4), Point2D(4, 0));
    // Corners and edge points count as inside.
    const Point2D inside[] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {2, 2}, {0, 2}, {1, 1}};
    const Point2D outside[] = {{-0.1, 1}, {2.1, 2}, {1, -0.01}, {5, 5}, {6, 0}};
    for (const Triangle2D& t : {ccw, cw}) {
        for (const Point2D& p : inside) {
            EXPECT_TRUE(t.contains(p)) << p.x << "," << p.y;
        }
        for (const Point2D& p : outside) {
            EXPECT_FALSE(t.contains(p)) << p.x << "," << p.y;
        }
    }
    // The area is 4 * 4 / 2.
    EXPECT_EQ(ccw.area(), 8.0);
    EXPECT_EQ(cw.area(), 8.0);   // never negative
}

TEST(Triangle2D, Translate)
{
    Triangle2D t(Point2D(0, 0), Point2D(1, 0), Point2D(0, 1));
    t.translate(Point2D(10, -5));
    EXPECT_EQ(t.a.x, 10.0);
    EXPECT_EQ(t.b.x, 11.0);
    EXPECT_EQ(t.c.y, -4.0);
    EXPECT_TRUE(t.contains(Point2D(10.2, -4.9)));
}

TEST(Plane, FitFailsAndKeepsPreviousPlane)
{
    struct Case {
        const char* what;
        std::vector<Point2D> points;
        std::vector<double> z;
    };
    // None of these sample sets has enough spread to fix a slope.
    const Case cases[] = {
        {"no sample", {}, {}},
        {"one sample", {{0, 0}}, {1}},
        {"two samples closer than 0.001", {{0, 0}, {0.0009, 0}}, {1, 2}},
        {"three collinear samples", {{0, 0}, {1, 1}, {2, 2}}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane plane;
        // These preset values must survive a failed fit.
        plane.p0 = Point2D(9, 9);
        plane.gradient = Point2D(8, 8);
        plane.z0 = 7;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            plane.addPoint(c.points[i], c.z[i]);
        }
        EXPECT_FALSE(plane.fit());
        EXPECT_EQ(plane.p0.x, 9.0);
        EXPECT_EQ(plane.gradient.y, 8.0);
        EXPECT_EQ(plane.z0, 7.0);
    }
}

TEST(Plane, FitsTwoAndMoreSamples)
{
    Plane two;
    two.addPoint(Point2D(1, 1), 10);
    two.addPoint(Point2D(4, 5), 15);   // 5 m apart, 5 m higher
    ASSERT_TRUE(two.fit());
    // Two samples give the slope along their line: a rise of 5 over a distance of 5 in direction
    // (3, 4) / 5 yields gradient (0.6, 0.8).
    EXPECT_DOUBLE_EQ(two.gradient.x, 3.0 / 5.0);
    EXPECT_DOUBLE_EQ(two.gradient.y, 4.0 / 5.0);
    EXPECT_DOUBLE_EQ(two.evaluate(Point2D(4, 5)), 15.0);
    // The offset (4, -3) from (1, 1) is perpendicular to the gradient, so the height stays 10.
    EXPECT_DOUBLE_EQ(two.evaluate(Point2D(5, -2)), 10.0);   // level across the line

    Plane tilted;
    const Point2D pts[] = {{0, 0}, {2, 0}, {0, 3}, {2, 3}, {1, 1}};
    for (const Point2D& p : pts) {
        // These are exact samples of z = 5 + 2x - y, so the fit must recover gradient (2, -1) and
        // height 15 at (10, 10).
        tilted.addPoint(p, 5 + 2 * p.x - p.y);
    }
    ASSERT_TRUE(tilted.fit());
    EXPECT_NEAR(tilted.gradient.x, 2.0, 1e-12);
    EXPECT_NEAR(tilted.gradient.y, -1.0, 1e-12);
    EXPECT_EQ(tilted.z0, 5.0);
    EXPECT_NEAR(tilted.evaluate(Point2D(10, 10)), 15.0, 1e-12);

    Plane level;
    level.addPoint(Point2D(0, 0), 3);
    level.addPoint(Point2D(1, 0), 3);
    level.addPoint(Point2D(0, 1), 3);
    ASSERT_TRUE(level.fit());
    EXPECT_EQ(level.gradient.x, 0.0);
    EXPECT_EQ(level.gradient.y, 0.0);
}

TEST(Plane, IsOnPlaneIsStrictAndClearKeepsFit)
{
    Plane plane;
    plane.addPoint(Point2D(0, 0), 1);
    plane.addPoint(Point2D(1, 0), 2);
    plane.addPoint(Point2D(0, 1), 1);
    ASSERT_TRUE(plane.fit());
    // The test is strict: with tolerance 0, even an exact sample fails.
    plane.setTolerance(0.0);
    EXPECT_FALSE(plane.isOnPlane(Point2D(0, 0), 1));
    plane.setTolerance(0.1);
    EXPECT_TRUE(plane.isOnPlane(Point2D(0, 0), 1));
    // The plane is z = 1 + x, which is 3 at (2, 0). So 3.05 lies within 0.1, while 3.1 + 1e-9 lies
    // just beyond it.
    EXPECT_TRUE(plane.isOnPlane(Point2D(2, 0), 3.05));
    EXPECT_FALSE(plane.isOnPlane(Point2D(2, 0), 3.1 + 1e-9));

    // clear drops the samples but keeps the tolerance and the fitted plane.
    plane.clear();
    EXPECT_TRUE(plane.points.empty());
    EXPECT_TRUE(plane.zValues.empty());
    EXPECT_EQ(plane.tolerance, 0.1);
    EXPECT_DOUBLE_EQ(plane.evaluate(Point2D(1, 0)), 2.0);
}

TEST(Plane, Print)
{
    Plane plane;
    plane.addPoint(Point2D(1.5, 2), 3.25);
    plane.addPoint(Point2D(0, -1), 4);
    std::ostringstream captured;
    // cout is redirected into the string stream while print runs, then restored.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    plane.print();
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str(), "build plane based on 2 points:\nx,y,z = 1.5 2 3.25\nx,y,z = 0 -1 4\n");
}

TEST(StationNode, ConstructionAndOffsets)
{
    const StationNode plain;
    EXPECT_EQ(plain.aux, 0.0);
    StationNode node(3, 4);
    EXPECT_EQ(node.x, 3.0);
    EXPECT_EQ(node.y, 4.0);
    EXPECT_EQ(node.aux, 0.0);
    node.aux = 12.5;
    node.station = 100.0;
    node.lowerCell = 2;
    node.upperCell = 3;
    // Adding or subtracting a point shifts x and y and keeps aux.
    const StationNode moved = node - Point2D(1, 1);
    EXPECT_EQ(moved.x, 2.0);
    EXPECT_EQ(moved.y, 3.0);
    EXPECT_EQ(moved.aux, 12.5);
    const StationNode back = moved + Point2D(1, 1);
    EXPECT_EQ(back.x, 3.0);
    EXPECT_EQ(back.aux, 12.5);
    const StationNode copy = node;
    EXPECT_EQ(copy.station, 100.0);
    EXPECT_EQ(copy.upperCell, 3);
    // Usable wherever a point is expected.
    EXPECT_EQ(static_cast<const Point2D&>(node).length(), 5.0);
}

} // namespace geometry_values_test
