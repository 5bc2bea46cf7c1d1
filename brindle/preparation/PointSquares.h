#pragma once
// Squares of one side over the plane, as the searches for elevation points
// near a point use them: any point closer than the side to p lies in a square
// whose coordinates lie between those of p - side and p + side.

#include <cmath>
#include <cstdint>

namespace pointsquares {

// The square coordinate of v, floor(v / side), clamped to +-2^30 so that the
// mapping stays monotone; a quotient that is not a number gives -2^30.
inline std::int64_t squareCoordinate(double v, double side)
{
    constexpr double limit = 1073741824.0;  // 2^30
    const double quotient = v / side;
    // Below the limit a quotient of at least 0 truncates to its floor.
    if (quotient >= 0.0 && quotient < limit)
        return static_cast<std::int64_t>(quotient);
    const double q = std::floor(quotient);
    if (!(q > -limit))
        return -static_cast<std::int64_t>(limit);
    if (!(q < limit))
        return static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(q);
}

// One key per square, ordered by i, then j.
inline std::uint64_t squareKey(std::int64_t i, std::int64_t j)
{
    return (static_cast<std::uint64_t>(i + 2147483648LL) << 32) | static_cast<std::uint64_t>(j + 2147483648LL);
}

} // namespace pointsquares
