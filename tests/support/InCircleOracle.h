#pragma once
// The in-circle sign of four points in exact rational arithmetic, from the
// lifted 4 x 4 determinant of their own coordinates (no differences taken
// first): an oracle for the tests, slow and independent of the code under
// test.

// GCC 12 warns of a member that Boost's rational normalisation may read
// uninitialised where it inlines it into the tests (a known false alarm).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/multiprecision/cpp_int.hpp>
#pragma GCC diagnostic pop

#include <cmath>

namespace oracle {

using Rational = boost::multiprecision::cpp_rational;

// The exact value of a finite double.
inline Rational exact(double v)
{
    int e = 0;
    const double f = std::frexp(v, &e);
    Rational r = static_cast<long long>(std::ldexp(f, 53));
    e -= 53;
    boost::multiprecision::cpp_int scale = 1;
    scale <<= static_cast<unsigned>(e < 0 ? -e : e);
    return e < 0 ? r / Rational(scale) : r * Rational(scale);
}

// 1 when d lies inside the circle through a, b, c (counter-clockwise),
// -1 outside, 0 on it: the sign of
//   | ax ay ax²+ay² 1 |
//   | bx by bx²+by² 1 |
//   | cx cy cx²+cy² 1 |
//   | dx dy dx²+dy² 1 |
inline int inCircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    // A far wider margin than the rounding of 80-bit arithmetic can reach
    // settles the clear cases; the rest are computed exactly.
    {
        using L = long double;
        const L adx = L(ax) - dx, ady = L(ay) - dy, bdx = L(bx) - dx, bdy = L(by) - dy, cdx = L(cx) - dx,
                cdy = L(cy) - dy;
        const L al = adx * adx + ady * ady, bl = bdx * bdx + bdy * bdy, cl = cdx * cdx + cdy * cdy;
        const L det = al * (bdx * cdy - cdx * bdy) + bl * (cdx * ady - adx * cdy) + cl * (adx * bdy - bdx * ady);
        const L permanent = al * (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) +
                            bl * (std::fabs(cdx * ady) + std::fabs(adx * cdy)) +
                            cl * (std::fabs(adx * bdy) + std::fabs(bdx * ady));
        if (std::isfinite(permanent) && permanent > 1e-4000L && std::fabs(det) > 1e-9L * permanent)
            return det > 0 ? 1 : -1;
    }
    const Rational p[4][2] = {{exact(ax), exact(ay)}, {exact(bx), exact(by)}, {exact(cx), exact(cy)},
                              {exact(dx), exact(dy)}};
    Rational m[4][4];
    for (int i = 0; i < 4; ++i) {
        m[i][0] = p[i][0];
        m[i][1] = p[i][1];
        m[i][2] = p[i][0] * p[i][0] + p[i][1] * p[i][1];
        m[i][3] = 1;
    }
    // Laplace expansion along the last column.
    const auto minor3 = [&](int skip) {
        int r[3], k = 0;
        for (int i = 0; i < 4; ++i) {
            if (i != skip)
                r[k++] = i;
        }
        return m[r[0]][0] * (m[r[1]][1] * m[r[2]][2] - m[r[1]][2] * m[r[2]][1]) -
               m[r[0]][1] * (m[r[1]][0] * m[r[2]][2] - m[r[1]][2] * m[r[2]][0]) +
               m[r[0]][2] * (m[r[1]][0] * m[r[2]][1] - m[r[1]][1] * m[r[2]][0]);
    };
    // Cofactors of column 3: signs (-1)^(i+3).
    const Rational det = -minor3(0) + minor3(1) - minor3(2) + minor3(3);
    // Positive for d inside the circle through counter-clockwise a, b, c.
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

} // namespace oracle
