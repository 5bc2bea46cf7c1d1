/*
 * Tests Point2D and Vector3D arithmetic, their stream and print output, and the free functions on
 * point lists: extreme points, ray-edge crossings, point-in-ring tests by axis rays, snapping onto
 * ring edges and reading separated coordinate pairs. Most tests are case tables traced with
 * SCOPED_TRACE, and values are compared exactly where they are small integers or halves that
 * doubles hold without rounding. unitSquare is shared by the containment and snapping tests.
 */
#include "Common/Point2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace point2_d_test {

namespace {

// Counter-clockwise unit square whose first vertex is not repeated at the end.
std::vector<Point2D> unitSquare()
{
    return {Point2D(0, 0), Point2D(1, 0), Point2D(1, 1), Point2D(0, 1)};
}

} // namespace

// equals holds only when the distance is strictly below the absolute tolerance: (0,0) and (3,4)
// are 5 apart, so tol 5 fails and 5.0001 passes.
TEST(Point2D, EqualsIsStrictWithinTolerance)
{
    struct Case {
        Point2D a, b;
        double tol;
        bool equal;
    };
    const Case cases[] = {
        {{1, 1}, {1, 1}, 0.0, false},     // strict: even identical points fail with tol 0
        {{1, 1}, {1, 1}, 1e-12, true},
        {{0, 0}, {3, 4}, 5.0, false},     // distance exactly tol
        {{0, 0}, {3, 4}, 5.0001, true},
        {{0, 0}, {3, 4}, -5.0001, true},  // a negative tol acts as its absolute value
        {{0, 0}, {0.1, 0}, 0.05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tol);
        EXPECT_EQ(c.a.equals(c.b, c.tol), c.equal);
    }
}

TEST(Point2D, ArithmeticAndInPlaceOperations)
{
    const Point2D a(3, 4);
    const Point2D b(1, -2);
    EXPECT_EQ(a.length(), 5.0);
    EXPECT_EQ(a.squaredLength(), 25.0);
    EXPECT_EQ((a - b).x, 2.0);
    EXPECT_EQ((a - b).y, 6.0);
    EXPECT_EQ((a + b).y, 2.0);
    EXPECT_EQ((a * 2.0).x, 6.0);
    EXPECT_EQ(a.negated().y, -4.0);
    // plusScaled(2, b) is a + 2b = (5, 0), so y is 0.
    EXPECT_EQ(a.plusScaled(2.0, b).y, 0.0);
    const Point2D perp = a.perpendicular();   // quarter turn clockwise
    EXPECT_EQ(perp.x, 4.0);
    EXPECT_EQ(perp.y, -3.0);
    EXPECT_EQ(a.cross(b), 3.0 * -2.0 - 4.0 * 1.0);
    EXPECT_EQ(a.reverseCross(b), b.cross(a));
    EXPECT_EQ(a.dot(b), 3.0 - 8.0);
    EXPECT_DOUBLE_EQ(a.projectionLength(Point2D(2, 0)), 3.0);
    // Projecting onto the zero vector divides a zero dot product by a zero length, giving NaN.
    EXPECT_TRUE(std::isnan(a.projectionLength(Point2D(0, 0))));

    Point2D p(3, 4);
    // From (3,4) the quarter turn gives (4,-3); scale(0.5) gives (2,-1.5); subtracting (2,1) gives
    // (0,-2.5).
    p.rotateClockwise();
    EXPECT_EQ(p.x, 4.0);
    EXPECT_EQ(p.y, -3.0);
    p.scale(0.5);
    EXPECT_EQ(p.x, 2.0);
    p.addScaled(-1.0, Point2D(2, 1));
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, -2.5);
    p.negate();
    EXPECT_EQ(p.y, 2.5);
    p.fill(7.0);
    EXPECT_EQ(p.x, 7.0);
    EXPECT_EQ(p.y, 7.0);
}

// Each point is passed with its index; with these far starting values both corners end as the
// component-wise bounds of the three points, (2,-1) and (5,9).
TEST(Point2D, UpdateMinMaxStartsFromFirstPoint)
{
    Point2D lo(100, 100);
    Point2D hi(-100, -100);
    const Point2D pts[] = {{5, -1}, {2, 3}, {4, 9}};
    for (int i = 0; i < 3; ++i) {
        lo.updateMin(pts[i], i);
        hi.updateMax(pts[i], i);
    }
    EXPECT_EQ(lo.x, 2.0);
    EXPECT_EQ(lo.y, -1.0);
    EXPECT_EQ(hi.x, 5.0);
    EXPECT_EQ(hi.y, 9.0);
}

TEST(Point2D, StreamForms)
{
    std::ostringstream out;
    // The width of 30 does not pad the whole point, as the output is 23 characters; each
    // coordinate gets its own field.
    out << std::setw(30) << Point2D(1.5, -2);
    EXPECT_EQ(out.str(), "        1.5          -2");
    std::ostringstream precise;
    // The stream's precision is used, so ten digits of one third appear.
    precise << std::setprecision(10) << Point2D(1.0 / 3.0, 0);
    EXPECT_EQ(precise.str(), "0.3333333333           0");

    std::ostringstream v;
    v << Vector3D(1, 2.5, -3);
    EXPECT_EQ(v.str(), "           1          2.5           -3");

    std::ostringstream captured;
    // print writes to std::cout, so its buffer is swapped for a string buffer and put back before
    // the check, restoring normal output for later tests.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    Point2D(1.5, -2).print();
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str(), "(1.5 | -2)\n");
}

TEST(Point2D, FreeFunctionsOnPoints)
{
    const Point2D m = midpoint(Point2D(0, 2), Point2D(4, -2));
    EXPECT_EQ(m.x, 2.0);
    EXPECT_EQ(m.y, 0.0);
    const Point2D c = centroid(Point2D(0, 0), Point2D(3, 0), Point2D(0, 3));
    EXPECT_EQ(c.x, 1.0);
    EXPECT_EQ(c.y, 1.0);
    const std::vector<Point2D> list = makePointList(Point2D(1, 1), Point2D(2, 2), Point2D(3, 3));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].x, 3.0);
}

TEST(Point2D, ExtremePointModes)
{
    // Only the exact lower-case modes "max" and "min" compute bounds; the tests below show any
    // other mode gives the first point and an empty list gives (0,0).
    const std::vector<Point2D> pts = {{1, 5}, {3, 2}, {-1, 4}};
    struct Case {
        const char* mode;
        double x, y;
    };
    const Case cases[] = {
        {"max", 3, 5},     // component-wise, none of the input points
        {"min", -1, 2},
        {"MAX", 1, 5},     // any other mode gives the first point
        {"maximum", 1, 5},
        {"", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Point2D e = extremePoint(pts, c.mode);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
    }
    const Point2D single = extremePoint({Point2D(7, 8)}, "min");
    EXPECT_EQ(single.x, 7.0);
    EXPECT_EQ(single.y, 8.0);
    const Point2D none = extremePoint({}, "max");
    EXPECT_EQ(none.x, 0.0);
    EXPECT_EQ(none.y, 0.0);
}

TEST(Point2D, RayCrossesEdge)
{
    struct Case {
        const char* what;
        Point2D p, d, a, b;
        int result;
    };
    // The edge is half-open: its start on the ray counts but its end does not, so a vertex shared
    // by two consecutive edges is counted once.
    const Case cases[] = {
        {"plain crossing", {0, 0}, {1, 0}, {2, -1}, {2, 1}, 1},
        {"edge behind the ray", {0, 0}, {1, 0}, {-2, -1}, {-2, 1}, 0},
        {"start point on the ray counts", {0, 0}, {1, 0}, {2, 0}, {2, 1}, 1},
        {"end point on the ray does not", {0, 0}, {1, 0}, {2, -1}, {2, 0}, 0},
        {"crossing exactly at p counts", {0, 0}, {1, 0}, {0, -1}, {0, 1}, 1},
        {"parallel edge", {0, 0}, {1, 0}, {1, 0}, {3, 0}, 0},
        {"edge missed", {0, 0}, {1, 0}, {2, 1}, {2, 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rayCrossesEdge(c.p, c.d, c.a, c.b), c.result);
    }
}

TEST(Point2D, InsideByAxisRays)
{
    const std::vector<Point2D> square = unitSquare();
    // An empty ring has no edges to cross, so the point is outside.
    EXPECT_EQ(isInsideByAxisRays(Point2D(0.5, 0.5), square), 1);
    EXPECT_EQ(isInsideByAxisRays(Point2D(1.5, 0.5), square), 0);
    EXPECT_EQ(isInsideByAxisRays(Point2D(0.5, -0.5), square), 0);
    EXPECT_EQ(isInsideByAxisRays(Point2D(0.5, 0.5), {}), 0);
    // A diamond whose vertices lie on the rays from its centre: each vertex is counted once.
    const std::vector<Point2D> diamond = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    EXPECT_EQ(isInsideByAxisRays(Point2D(0, 0), diamond), 1);
    // Concave ring: the notch of a U shape is outside.
    const std::vector<Point2D> u = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    EXPECT_EQ(isInsideByAxisRays(Point2D(1.5, 2), u), 0);
    EXPECT_EQ(isInsideByAxisRays(Point2D(0.5, 2), u), 1);
}

TEST(Point2D, SnapToRingEdge)
{
    const std::vector<Point2D> square = unitSquare();
    // The point is 0.05 from the bottom edge and projects inside it, so it moves onto y = 0 and 1
    // is returned.
    Point2D p(0.5, 0.05);
    EXPECT_EQ(snapToRingEdge(p, square, 0.1), 1);
    EXPECT_DOUBLE_EQ(p.x, 0.5);
    EXPECT_NEAR(p.y, 0.0, 1e-15);

    Point2D on(0.25, 0.0);
    EXPECT_EQ(snapToRingEdge(on, square, 1e-9), 1);
    EXPECT_NEAR(on.x, 0.25, 1e-15);
    Point2D onZero(0.25, 0.0);
    // With tolerance 0 even a point on the edge fails, so the distance must be strictly below the
    // tolerance.
    EXPECT_EQ(snapToRingEdge(onZero, square, 0.0), 0);

    // First edge in ring order wins, not the nearest: p is 0.08 from the
    // bottom edge (first) and 0.02 from the right edge (second).
    Point2D corner(0.98, 0.08);
    EXPECT_EQ(snapToRingEdge(corner, square, 0.1), 1);
    EXPECT_DOUBLE_EQ(corner.x, 0.98);
    EXPECT_NEAR(corner.y, 0.0, 1e-15);

    // Beyond both ends at a convex corner: no edge matches, p unchanged.
    Point2D outside(1.05, -0.05);
    EXPECT_EQ(snapToRingEdge(outside, square, 0.5), 0);
    EXPECT_EQ(outside.x, 1.05);
    EXPECT_EQ(outside.y, -0.05);

    // A zero-length edge never matches.
    Point2D near(2.0, 2.0);
    EXPECT_EQ(snapToRingEdge(near, {Point2D(2, 2), Point2D(2, 2)}, 1.0), 0);
}

TEST(Point2D, ReadPointWithSeparator)
{
    struct Case {
        const char* input;
        const char* separator;
        bool keepWhiteSpace;
        int result;
        double x, y;
    };
    // Returns 1 when both numbers are read, -1 when input ends first and 0 when a newline comes
    // before the separator. x is stored even when the read fails.
    const Case cases[] = {
        {"1.5;2.5", ";", false, 1, 1.5, 2.5},
        {"1.5 ; -2", ";", false, 1, 1.5, -2},
        {"1.5 2.5", " ", false, 1, 1.5, 2.5},      // the held blank already matches
        {"3,4", ",", false, 1, 3, 4},
        {"1.5", ";", false, -1, 1.5, 0},           // end of input after x
        {"1.5 a b", ";", false, -1, 1.5, 0},       // input ends before the separator
        {"1.5 ab\n2;3", ";", true, 0, 1.5, 0},     // newline before the separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        if (c.keepWhiteSpace) {
            in >> std::noskipws;
        }
        Point2D p(0, 0);
        EXPECT_EQ(readPointWithSeparator(in, p, c.separator), c.result);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
    // Each call consumes one line, so the third read at the end of input returns -1.
    std::istringstream in("1;2\n3;4\n");
    Point2D p(0, 0);
    EXPECT_EQ(readPointSemicolon(in, p), 1);
    EXPECT_EQ(readPointSemicolon(in, p), 1);
    EXPECT_EQ(p.x, 3.0);
    EXPECT_EQ(p.y, 4.0);
    EXPECT_EQ(readPointSemicolon(in, p), -1);
}

TEST(Vector3D, Operations)
{
    // 3, 4, 12 gives the exact length 13.
    const Vector3D v(3, 4, 12);
    EXPECT_EQ(v.length(), 13.0);
    EXPECT_EQ(v.squaredLength(), 169.0);
    // plusScaled adds (2,2,2) giving (5,6,14), so the difference is zero.
    const Vector3D w = v.plusScaled(2.0, Vector3D(1, 1, 1)) - Vector3D(5, 6, 14);
    EXPECT_EQ(w.x, 0.0);
    EXPECT_EQ(w.y, 0.0);
    EXPECT_EQ(w.z, 0.0);
    // u is (7,9,25); doubled it is (14,18,50), which addScaled then subtracts to zero.
    Vector3D u = v * 2.0 + Vector3D(1, 1, 1);
    EXPECT_EQ(u.z, 25.0);
    u.scale(2.0);
    u.addScaled(-1.0, Vector3D(14, 18, 50));
    EXPECT_EQ(u.x, 0.0);
    EXPECT_EQ(u.y, 0.0);
    EXPECT_EQ(u.z, 0.0);
    // All three components 2 give length sqrt(4 + 4 + 4).
    u.fill(2.0);
    EXPECT_EQ(u.length(), std::sqrt(12.0));
}

}  // namespace point2_d_test
