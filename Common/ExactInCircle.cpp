#include "Common/ExactInCircle.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rings {
namespace {

using Wide = boost::multiprecision::cpp_int;

// The determinant
//   | adx  ady  adx² + ady² |
//   | bdx  bdy  bdx² + bdy² |
//   | cdx  cdy  cdx² + cdy² |
// of the differences to d, from the given values.
template <class T>
T determinant(const T& adx, const T& ady, const T& bdx, const T& bdy, const T& cdx, const T& cdy)
{
    const T alift = adx * adx + ady * ady;
    const T blift = bdx * bdx + bdy * bdy;
    const T clift = cdx * cdx + cdy * cdy;
    return alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady);
}

// Every finite double is an integer below 2^53 times 2^e; the eight
// coordinates, scaled by a common power of two, become exact integers.
int exactSign(const double (&value)[8])
{
    int lowest = 0;
    bool any = false;
    std::int64_t mantissa[8];
    int exponent[8];
    for (int i = 0; i < 8; ++i) {
        int e = 0;
        const double f = std::frexp(value[i], &e); // value = f * 2^e, 0.5 <= |f| < 1
        mantissa[i] = static_cast<std::int64_t>(std::ldexp(f, 53));
        exponent[i] = e - 53;
        if (mantissa[i] != 0) {
            lowest = any ? std::min(lowest, exponent[i]) : exponent[i];
            any = true;
        }
    }
    Wide scaled[8];
    for (int i = 0; i < 8; ++i) {
        scaled[i] = mantissa[i];
        if (mantissa[i] != 0)
            scaled[i] <<= static_cast<unsigned>(exponent[i] - lowest);
    }
    // a, b, c, d at 0/1, 2/3, 4/5, 6/7.
    const Wide det = determinant<Wide>(scaled[0] - scaled[6], scaled[1] - scaled[7], scaled[2] - scaled[6],
                                       scaled[3] - scaled[7], scaled[4] - scaled[6], scaled[5] - scaled[7]);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

// Differences of which every product of up to four stays in the normal
// range, so that the error bound below holds.
bool moderate(double v)
{
    const double a = std::fabs(v);
    return a == 0.0 || (a >= 0x1p-200 && a <= 0x1p200);
}

} // namespace

int exactInCircle(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d)
{
    const double value[8] = {a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y};
    for (const double v : value) {
        if (!std::isfinite(v))
            return 0;
    }
    const double adx = a.x - d.x, ady = a.y - d.y;
    const double bdx = b.x - d.x, bdy = b.y - d.y;
    const double cdx = c.x - d.x, cdy = c.y - d.y;
    if (moderate(adx) && moderate(ady) && moderate(bdx) && moderate(bdy) && moderate(cdx) && moderate(cdy)) {
        const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
        const double cdxady = cdx * ady, adxcdy = adx * cdy;
        const double adxbdy = adx * bdy, bdxady = bdx * ady;
        const double alift = adx * adx + ady * ady;
        const double blift = bdx * bdx + bdy * bdy;
        const double clift = cdx * cdx + cdy * cdy;
        const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
        const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                                 (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                                 (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
        // The classic bound on the error of this evaluation, the rounding of
        // the differences included, (10 + 96 eps) eps times the permanent;
        // widened a little.
        constexpr double kEpsilon = 0x1p-53;
        constexpr double kBound = (12.0 + 128.0 * kEpsilon) * kEpsilon;
        const double bound = kBound * permanent;
        if (det > bound)
            return 1;
        if (-det > bound)
            return -1;
    }
    return exactSign(value);
}

} // namespace rings
