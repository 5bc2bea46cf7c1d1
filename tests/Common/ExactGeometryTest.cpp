// Exact orientation and point-on-segment decisions.
#include "Common/ExactGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace exact_geometry_test {

using rings::exactOrientation;
using rings::onSegmentExact;

namespace {

// The sign of the cross product of integer points, in 128-bit integers
// (coordinates below 2^52, so no product or sum overflows).
int integerOrientation(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t px,
                       std::int64_t py)
{
    const __int128 det = static_cast<__int128>(bx - ax) * (py - ay) - static_cast<__int128>(by - ay) * (px - ax);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

} // namespace

// Checks exactOrientation on integer points times 2^scale against the
// integer sign. Returns true when the plain floating-point formula gets the
// sign wrong.
bool checkScaled(const std::int64_t (&v)[6], int scale)
{
    const int expected = integerOrientation(v[0], v[1], v[2], v[3], v[4], v[5]);
    const auto d = [scale](std::int64_t c) { return std::ldexp(static_cast<double>(c), scale); };
    const Point2D a(d(v[0]), d(v[1]));
    const Point2D b(d(v[2]), d(v[3]));
    const Point2D p(d(v[4]), d(v[5]));
    EXPECT_EQ(exactOrientation(a, b, p), expected)
        << "points (" << v[0] << ", " << v[1] << "), (" << v[2] << ", " << v[3] << "), (" << v[4] << ", " << v[5]
        << ") times 2^" << scale;
    const double naive = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return ((naive > 0) - (naive < 0)) != expected;
}

TEST(ExactGeometry, OrientationAgreesWithIntegerArithmeticAtEveryScale)
{
    // Integer points scaled by a power of two keep the sign of their cross
    // product; the scales reach from the smallest subnormal steps to the top
    // of the double range. Nearly collinear triples are made by moving a
    // point of the line through a and b by a few units.
    std::mt19937_64 rng(31);
    const int bitsList[] = {3, 20, 40, 51};
    const int scales[] = {-1074, -1040, -600, 0, 600, 970};
    for (const int bits : bitsList) {
        std::uniform_int_distribution<std::int64_t> coord(-(std::int64_t(1) << bits), std::int64_t(1) << bits);
        std::uniform_int_distribution<std::int64_t> nudge(-2, 2);
        for (int trial = 0; trial < 3000; ++trial) {
            std::int64_t v[6];
            for (std::int64_t& c : v) c = coord(rng);
            if (trial % 2 == 0) {
                // b = a + 4d and p = a + t d on one line, then p nudged.
                const std::int64_t dx = (v[2] - v[0]) / 4;
                const std::int64_t dy = (v[3] - v[1]) / 4;
                const std::int64_t t = trial % 3;
                v[2] = v[0] + 4 * dx;
                v[3] = v[1] + 4 * dy;
                v[4] = v[0] + t * dx + (trial % 4 == 0 ? 0 : nudge(rng));
                v[5] = v[1] + t * dy;
            }
            for (const int scale : scales) checkScaled(v, scale);
            if (HasFailure()) return;
        }
    }

    // Points next to (0.5, 0.5) on a grid of 2^-53 against the line through
    // (12, 12) and (24, 24): the plain formula gets many of them wrong.
    int floatWrong = 0;
    for (std::int64_t i = 0; i < 32; ++i) {
        for (std::int64_t j = 0; j < 32; ++j) {
            const std::int64_t half = std::int64_t(1) << 52;
            const std::int64_t v[6] = {half + i, half + j, 3 * (half << 3), 3 * (half << 3), 3 * (half << 4),
                                       3 * (half << 4)};
            for (const int scale : {-1074, -53, 0, 900}) floatWrong += checkScaled(v, scale) ? 1 : 0;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(floatWrong, 100);
}

TEST(ExactGeometry, OrientationOfMixedMagnitudes)
{
    // Coordinates far apart in magnitude, with signs worked out by hand.
    const double big = std::ldexp(1.0, 1000);
    const double tiny = std::ldexp(1.0, -1000);
    const double sub = std::numeric_limits<double>::denorm_min();
    const double max = std::numeric_limits<double>::max();
    struct Case {
        Point2D a, b, p;
        int sign;
    };
    const Case cases[] = {
        // The line from (0,0) to (2^1000, 2^-1000) passes through its halfway point.
        {{0, 0}, {big, tiny}, {big / 2, tiny / 2}, 0},
        {{0, 0}, {big, tiny}, {big / 2, std::nextafter(tiny / 2, 1.0)}, 1},
        {{0, 0}, {big, tiny}, {big / 2, std::nextafter(tiny / 2, 0.0)}, -1},
        // Subnormal heights on a long baseline.
        {{-max, 0}, {max, 0}, {0, sub}, 1},
        {{-max, 0}, {max, 0}, {0, -sub}, -1},
        {{-max, 0}, {max, 0}, {1.0, 0}, 0},
        // The differences of the coordinates overflow.
        {{-max, -max}, {max, max}, {0, 0}, 0},
        {{-max, -max}, {max, max}, {0, sub}, 1},
        {{-max, -max}, {max, max}, {sub, 0}, -1},
        // A segment with both ends equal.
        {{3, 4}, {3, 4}, {5, 6}, 0},
        // 0.1 and 0.3 as doubles: three times the first exceeds the second.
        {{0, 0}, {3, 1}, {0.3, 0.1}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exactOrientation(c.a, c.b, c.p), c.sign)
            << "a (" << c.a.x << ", " << c.a.y << ") b (" << c.b.x << ", " << c.b.y << ") p (" << c.p.x << ", "
            << c.p.y << ")";
    }
}

TEST(ExactGeometry, OrientationWithACoordinateThatIsNotFiniteIsZero)
{
    // Each coordinate in turn, also where the products would still compare
    // (p far out on a horizontal line).
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double bad : {inf, -inf, nan}) {
        for (int k = 0; k < 6; ++k) {
            double v[6] = {0, 0, 10, 1, 3, 7};
            v[k] = bad;
            EXPECT_EQ(exactOrientation(Point2D(v[0], v[1]), Point2D(v[2], v[3]), Point2D(v[4], v[5])), 0)
                << "coordinate " << k << " " << bad;
        }
    }
    EXPECT_EQ(exactOrientation(Point2D(0, 0), Point2D(10, 0), Point2D(inf, 0)), 0);
    EXPECT_EQ(exactOrientation(Point2D(0, 0), Point2D(10, 0), Point2D(inf, 1)), 0);
}

TEST(ExactGeometry, OnSegment)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Point2D a, b, p;
        bool on;
    };
    const Case cases[] = {
        {{1, 7}, {6, 1}, {1, 7}, true},           // end points
        {{1, 7}, {6, 1}, {6, 1}, true},
        {{1, 7}, {6, 1}, {3.5, 4}, true},         // midpoint
        {{1, 7}, {6, 1}, {2.25, 5.5}, true},
        {{1, 7}, {6, 1}, {2, 5.8}, false},        // 5.8 is not exactly on the line
        {{1, 7}, {6, 1}, {8.5, -2}, false},       // on the line beyond an end
        {{1, 7}, {6, 1}, {-1.5, 10}, false},
        {{1, 7}, {6, 1}, {3.5, std::nextafter(4.0, 5.0)}, false},
        {{0, 0}, {10, 0}, {5, 0}, true},          // horizontal
        {{10, 0}, {0, 0}, {10, 0}, true},
        {{0, 0}, {10, 0}, {10.0000001, 0}, false},
        {{0, 0}, {0, 10}, {0, 10}, true},         // vertical
        {{0, 0}, {0, 10}, {-1e-300, 5}, false},
        {{2, 2}, {2, 2}, {2, 2}, true},           // a point
        {{2, 2}, {2, 2}, {2, 2.5}, false},
        {{0, 0}, {10, 0}, {nan, 0}, false},
        {{0, 0}, {10, 0}, {5, nan}, false},
        {{0, 0}, {inf, 0}, {5, 0}, false},
        {{0, 0}, {10, 0}, {inf, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onSegmentExact(c.a, c.b, c.p), c.on)
            << "a (" << c.a.x << ", " << c.a.y << ") b (" << c.b.x << ", " << c.b.y << ") p (" << c.p.x << ", "
            << c.p.y << ")";
    }
}

} // namespace exact_geometry_test
