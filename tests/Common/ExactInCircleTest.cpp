// The exact in-circle decision, against exact rational arithmetic.
#include "Common/ExactInCircle.h"
#include "support/InCircleOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace exact_in_circle_test {

using rings::exactInCircle;

namespace {

int plainInCircle(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d)
{
    const double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y, cdx = c.x - d.x,
                 cdy = c.y - d.y;
    const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                       (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                       (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

int oracleOf(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d)
{
    return oracle::inCircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
}

} // namespace

TEST(ExactInCircle, PointsOnOneCircleAnywhereAndAtAnyScale)
{
    // Integer points on the circle of radius 5 (and 25 when scaled), moved
    // to far coordinates and scaled by powers of two: still on one circle,
    // and one step of the doubles inside or outside is seen.
    struct Case {
        double x0, y0, scale;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{-729999000, 610000000, 1}, Case{2000, 1000, 0x1p-30},
                          Case{0, 0, 0x1p-1000}, Case{0, 0, 0x1p+900}, Case{123456789, -987654321, 1}}) {
        const auto at = [&](double x, double y) { return Point2D(c.x0 + c.scale * x, c.y0 + c.scale * y); };
        const Point2D a = at(5, 0), b = at(3, 4), p = at(-4, 3);
        const Point2D on = at(0, -5);
        EXPECT_EQ(exactInCircle(a, b, p, on), 0) << c.x0 << " " << c.scale;
        EXPECT_EQ(exactInCircle(a, b, p, at(-3, -4)), 0);
        const Point2D inside(on.x, std::nextafter(on.y, 1e308));
        const Point2D outside(on.x, std::nextafter(on.y, -1e308));
        EXPECT_EQ(exactInCircle(a, b, p, inside), oracleOf(a, b, p, inside));
        EXPECT_EQ(exactInCircle(a, b, p, inside), 1) << c.x0 << " " << c.scale;
        EXPECT_EQ(exactInCircle(a, b, p, outside), -1) << c.x0 << " " << c.scale;
        // Clockwise corners turn the sign.
        EXPECT_EQ(exactInCircle(p, b, a, inside), -1);
        EXPECT_EQ(exactInCircle(a, b, p, at(0, 0)), 1);
        EXPECT_EQ(exactInCircle(a, b, p, at(100, 0)), -1);
    }
}

TEST(ExactInCircle, AgreesWithExactArithmeticWhereRoundingDecides)
{
    // Four points on a circle, each moved by a few steps of the doubles, at
    // far coordinates: the plain evaluation gets many signs wrong, the exact
    // one none.
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_int_distribution<int> steps(-3, 3);
    int plainWrong = 0, cases = 0;
    for (const double origin : {0.0, 610000000.0, -729999000.0, 1e-7}) {
        for (int i = 0; i < 2000; ++i) {
            const double r = std::ldexp(1.0, static_cast<int>(random() % 20) - 5);
            Point2D q[4];
            for (Point2D& p : q) {
                const double t = angle(random);
                double x = origin + r * std::cos(t), y = origin + r * std::sin(t);
                for (int k = steps(random); k != 0; k += k > 0 ? -1 : 1)
                    x = std::nextafter(x, k > 0 ? 1e308 : -1e308);
                for (int k = steps(random); k != 0; k += k > 0 ? -1 : 1)
                    y = std::nextafter(y, k > 0 ? 1e308 : -1e308);
                p = Point2D(x, y);
            }
            const int expected = oracleOf(q[0], q[1], q[2], q[3]);
            ASSERT_EQ(exactInCircle(q[0], q[1], q[2], q[3]), expected)
                << std::hexfloat << q[0].x << " " << q[0].y << " " << q[1].x << " " << q[1].y << " " << q[2].x
                << " " << q[2].y << " " << q[3].x << " " << q[3].y;
            plainWrong += plainInCircle(q[0], q[1], q[2], q[3]) != expected ? 1 : 0;
            ++cases;
        }
    }
    EXPECT_GT(plainWrong, cases / 100) << "the cases must be ones where rounding decides";
}

TEST(ExactInCircle, DifferencesBeyondTheNormalRangeAndNonFiniteCoordinates)
{
    // Products of tiny differences fall below the normal range and products
    // of huge ones above it; both are decided exactly.
    const std::vector<double> scales = {0x1p-1070, 0x1p-600, 0x1p-300, 0x1p+300, 0x1p+500};
    for (const double s : scales) {
        const Point2D a(5 * s, 0), b(3 * s, 4 * s), c(-4 * s, 3 * s);
        EXPECT_EQ(exactInCircle(a, b, c, Point2D(0, -5 * s)), oracleOf(a, b, c, Point2D(0, -5 * s))) << s;
        EXPECT_EQ(exactInCircle(a, b, c, Point2D(0, -4 * s)), 1) << s;
        EXPECT_EQ(exactInCircle(a, b, c, Point2D(0, -6 * s)), -1) << s;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Point2D a(5, 0), b(3, 4), c(-4, 3);
    EXPECT_EQ(exactInCircle(a, b, c, Point2D(inf, 0)), 0);
    EXPECT_EQ(exactInCircle(a, b, Point2D(nan, 3), Point2D(0, 0)), 0);
}

} // namespace exact_in_circle_test
