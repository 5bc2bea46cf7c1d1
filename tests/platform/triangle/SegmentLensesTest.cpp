// The circumcentre that a size round tests against the segments' lenses.

#include "platform/triangle/SegmentLenses.h"

#include "support/NearLinePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>

namespace segment_lenses_test {

namespace {

TEST(Circumcentre, OfTrianglesWorkedOutByHand)
{
    struct Case {
        double o[2], d[2], a[2];
        bool found;
        double x, y;
    };
    const Case cases[] = {
        {{0, 0}, {4, 0}, {0, 3}, true, 2, 1.5},          // right angle at o: the middle of the far side
        {{0, 0}, {0, 3}, {4, 0}, true, 2, 1.5},          // the same clockwise
        {{-2, 1}, {2, 1}, {0, 3}, true, 0, 1},           // right angle at a
        {{0, 0}, {1, 1}, {2, 2}, false, 0, 0},           // on one line
        {{5, 5}, {5, 5}, {7, 1}, false, 0, 0},           // two corners at one point
    };
    for (const Case& c : cases) {
        double x = -1.0, y = -1.0;
        EXPECT_EQ(trianglecall::circumcentre(c.o, c.d, c.a, x, y), c.found) << c.a[0] << " " << c.a[1];
        if (c.found) {
            EXPECT_DOUBLE_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
        }
    }
}

// The centre of the sliver o, d, a, whose corner a lies beside the long side
// o-d on the given side: the angle at a is nearly a straight one, so the
// centre lies far out beyond the long side, away from a. Counts the slivers
// with a centre and those without.
void expectCentreBeyondLongSide(const double* o, const double* d, Point2D at, int side, int& found, int& none)
{
    const double a[2] = {at.x, at.y};
    double x = 0.0, y = 0.0;
    if (!trianglecall::circumcentre(o, d, a, x, y)) {
        ++none;
        return;
    }
    ++found;
    // Very far out: a plain product decides the side without doubt.
    const double centreSide = (d[0] - o[0]) * (y - o[1]) - (d[1] - o[1]) * (x - o[0]);
    EXPECT_EQ(centreSide > 0.0 ? 1 : -1, -side) << std::setprecision(17) << at.x << " " << at.y;
}

// Slivers whose third corner lies within rounding of the long side, on a
// side known by construction. A sliver whose rounded doubled area has lost
// the sign of the exact one has no centre to give: one worked out from it
// would lie on the corner's own side.
TEST(Circumcentre, OfASliverLiesBeyondItsLongSideOrIsNone)
{
    // A side of a kilometre at the far place of a model: the differences of
    // the coordinates are exact, the products round to equal values.
    {
        const double o[2] = {-729999999.875 + 1000.1, 610000000.3};
        const double d[2] = {-729999999.875 + 13.7, 610000811.9};
        int found = 0, none = 0;
        for (const nearline::Beside& q : nearline::pointsBeside(Point2D(o[0], o[1]), Point2D(d[0], d[1])))
            expectCentreBeyondLongSide(o, d, q.p, q.side, found, none);
        EXPECT_GT(none, 0);
    }
    // A side from (-X, -Y) to (X, Y) through the origin, X and Y whole
    // metres near a billion, and a corner (x, y) 2^-40 m times integers that
    // make X y - Y x = s (Bezout), some 1e-21 m beside the side: its
    // differences to the far corners round, and the products may come out of
    // either sign.
    {
        const std::int64_t X = 730000001, Y = 610000003;
        std::int64_t u = 0, v = 0;
        ASSERT_EQ(nearline::bezout(X, Y, u, v), 1); // u X + v Y = 1
        const double o[2] = {-static_cast<double>(X), -static_cast<double>(Y)};
        const double d[2] = {static_cast<double>(X), static_cast<double>(Y)};
        int found = 0, none = 0;
        for (std::int64_t n = 1; n <= 40; ++n) {
            for (const std::int64_t s : {n, -n}) {
                const std::int64_t x = -s * v, y = s * u;
                ASSERT_EQ(X * y - Y * x, s);
                expectCentreBeyondLongSide(o, d, Point2D(std::ldexp(static_cast<double>(x), -40),
                                                         std::ldexp(static_cast<double>(y), -40)),
                                           s > 0 ? 1 : -1, found, none);
            }
        }
        EXPECT_GT(found, 0);
        EXPECT_GT(none, 0);
    }
}

} // namespace

} // namespace segment_lenses_test
