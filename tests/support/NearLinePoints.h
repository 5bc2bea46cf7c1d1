#pragma once
// Points within rounding of a line far from the origin, each with the side of
// the line it lies on known by construction.
//
// Between 2^29 and 2^30 metres (the far coordinates a model may have) the
// doubles lie on a grid of 2^-23 m. With the line from a to b on that grid
// and (dx, dy) = (b - a) in grid steps, the grid point a + (i, j) lies on
// the side given by the sign of dx j - dy i, and the nearest grid points to
// the line make that integer g = gcd(dx, dy) or -g (Bezout). Such a point is
// some 1e-17 m beside a line of a kilometre, where a product of doubles
// rounds by some 1e-10 m²: the two products of its plain cross product round
// to one value for most such points, and the difference comes out 0.

#include "Common/Point2D.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace nearline {

constexpr double kStep = 0x1p-23;

struct Beside {
    Point2D p;
    int side; // sign of (b - a) x (p - a): 1 left of the line from a to b, -1 right
};

inline std::int64_t steps(double v)
{
    const double n = v / kStep;
    if (!(std::fabs(v) >= 0x1p29 && std::fabs(v) < 0x1p30) || n != std::floor(n))
        throw std::invalid_argument("a coordinate off the grid of 2^-23 between 2^29 and 2^30");
    return static_cast<std::int64_t>(n);
}

// u x + v y = gcd(x, y) for x, y not both 0; returns the gcd (positive).
inline std::int64_t bezout(std::int64_t x, std::int64_t y, std::int64_t& u, std::int64_t& v)
{
    std::int64_t r0 = x, r1 = y, u0 = 1, u1 = 0, v0 = 0, v1 = 1;
    while (r1 != 0) {
        const std::int64_t q = r0 / r1;
        std::int64_t t = r0 - q * r1;
        r0 = r1;
        r1 = t;
        t = u0 - q * u1;
        u0 = u1;
        u1 = t;
        t = v0 - q * v1;
        v0 = v1;
        v1 = t;
    }
    if (r0 < 0) {
        r0 = -r0;
        u0 = -u0;
        v0 = -v0;
    }
    u = u0;
    v = v0;
    return r0;
}

// Grid points 1 to 40 times g beside the line from a to b on either side,
// each the one of its distance nearest to the middle of the segment from a
// to b, if it lies between a twentieth and nineteen twentieths of the way.
// a and b must lie on the grid (every coordinate between 2^29 and 2^30 m in
// magnitude), apart.
inline std::vector<Beside> pointsBeside(Point2D a, Point2D b)
{
    const std::int64_t ax = steps(a.x), ay = steps(a.y);
    const std::int64_t dx = steps(b.x) - ax, dy = steps(b.y) - ay;
    std::int64_t u = 0, v = 0;
    const std::int64_t g = bezout(dx, dy, u, v); // u dx + v dy = g
    if (g == 0)
        throw std::invalid_argument("a line between equal points");
    // Along the axis on which the line runs further.
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const double length = static_cast<double>(alongX ? dx : dy);
    const std::int64_t stride = (alongX ? dx : dy) / g;
    std::vector<Beside> points;
    for (int n = 1; n <= 40; ++n) {
        for (const int s : {n, -n}) {
            // (i, j) = s (-v, u) + t (dx, dy) / g gives dx j - dy i = s g.
            const std::int64_t i0 = -s * v, j0 = s * u;
            const double offset = static_cast<double>(alongX ? i0 : j0);
            const std::int64_t t = std::llround((0.5 * length - offset) / static_cast<double>(stride));
            const std::int64_t i = i0 + t * (dx / g);
            const std::int64_t j = j0 + t * (dy / g);
            const double way = static_cast<double>(alongX ? i : j) / length;
            if (!(way > 0.05 && way < 0.95))
                continue;
            const __int128 cross = static_cast<__int128>(dx) * j - static_cast<__int128>(dy) * i;
            if (cross != static_cast<__int128>(s) * g)
                throw std::logic_error("the construction of a point beside the line failed");
            points.push_back({Point2D(static_cast<double>(ax + i) * kStep, static_cast<double>(ay + j) * kStep),
                              s > 0 ? 1 : -1});
        }
    }
    return points;
}

} // namespace nearline
