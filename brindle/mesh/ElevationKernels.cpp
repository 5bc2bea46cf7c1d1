/*
 * Computes smoothing weights of elevation points and picks the points inside a triangle, each in a
 * portable form (SSE2 pairs where available, then a scalar tail) and, on x86, an AVX-512 form. A
 * WeightFrame holds one ellipse, its centre and its squared scale; a point's weight is W = max(1 -
 * q / s², 0)³ with q = A·dx² + C·dx·dy + B·dy². The accept and gather functions pack the points
 * with W > 0 to the front of w and a second list, and return their count. On x86 the Wide entry
 * points run AVX-512 instructions and need a CPU for which wideKernelsAvailable() is true.
 */
#include "brindle/mesh/ElevationKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only x86 builds compile the AVX-512 kernels, through per-function target attributes. Elsewhere
// the Wide entry points fall back on the portable ones.
#define BRINDLE_X86 1
#endif

WeightFrame::WeightFrame(const SmoothingEllipse& e, Point2D c, double scale)
    : A(e.A), B(e.B), C(e.C), centre(c), s2(scale * scale), inverse(1.0 / s2), exactInverse(false)
{
    // exactInverse holds when s² is a power of two (frexp's mantissa is 0.5) and its inverse is a
    // normal finite number. Then q * inverse equals q / s² bit for bit, so the kernels may
    // multiply instead of divide. Scale 2 gives s² = 4 = 0.5·2³ and inverse 0.25, which is exact;
    // scale 3 gives s² = 9 with mantissa 0.5625, so the kernels divide.
    int exponent = 0;
    exactInverse = std::isfinite(s2) && s2 > 0.0 && std::frexp(s2, &exponent) == 0.5 &&
                   inverse >= std::numeric_limits<double>::min() && std::isfinite(inverse);
}

namespace {

// KeepZ: the second list receives z itself instead of W * z.
template <bool ExactInverse, bool KeepZ = false>
std::size_t acceptPortable(const double* x, const double* y, const double* z, std::size_t n, const WeightFrame& f,
                           double* w, double* wz)
{
    // at counts the accepted points and is the next slot to write; k walks the input, first in
    // pairs, then one at a time for what the pairs leave.
    std::size_t at = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d A = _mm_set1_pd(f.A);
    const __m128d B = _mm_set1_pd(f.B);
    const __m128d C = _mm_set1_pd(f.C);
    const __m128d cx = _mm_set1_pd(f.centre.x);
    const __m128d cy = _mm_set1_pd(f.centre.y);
    // With an exact inverse the register holds 1 / s² and the kernel multiplies; otherwise it
    // holds s² and divides.
    const __m128d s2 = _mm_set1_pd(ExactInverse ? f.inverse : f.s2);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    // Pairs run while two points remain; an odd last point goes to the scalar loop.
    for (; k + 2 <= n; k += 2) {
        const __m128d dx = _mm_sub_pd(_mm_loadu_pd(x + k), cx);
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(y + k), cy);
        // q is grouped as (A·dx + C·dy)·dx + B·dy·dy in every version, so that all versions round
        // alike. With A = B = 1, C = 0 and s² = 4, the point dx = dy = 1 gives q = 2, v = 0.5 and
        // W = 0.125; dx = 2, dy = 1 gives q = 5 and v = -0.25, clamped to 0, so that point is not
        // taken.
        const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(A, dx), _mm_mul_pd(C, dy)), dx),
                                     _mm_mul_pd(_mm_mul_pd(B, dy), dy));
        __m128d v = _mm_sub_pd(one, ExactInverse ? _mm_mul_pd(q, s2) : _mm_div_pd(q, s2));
        v = _mm_andnot_pd(_mm_cmplt_pd(v, zero), v);
        const __m128d W = _mm_mul_pd(v, _mm_mul_pd(v, v));
        const __m128d Wz = KeepZ ? _mm_loadu_pd(z + k) : _mm_mul_pd(W, _mm_loadu_pd(z + k));
        // Bit 0 of take is the low lane and bit 1 the high one.
        const unsigned take = static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(W, zero)));
        // Both lanes are written; the place moves on only for accepted ones.
        _mm_store_sd(w + at, W);
        _mm_store_sd(wz + at, Wz);
        at += take & 1u;
        // The high lane goes to the slot after the low one only when the low one was taken, and
        // over it otherwise. Since at never passes k, the writes stay within the first n slots.
        _mm_storeh_pd(w + at, W);
        _mm_storeh_pd(wz + at, Wz);
        at += take >> 1;
    }
#endif
    for (; k < n; ++k) {
        const double dx = x[k] - f.centre.x;
        const double dy = y[k] - f.centre.y;
        const double q = (f.A * dx + f.C * dy) * dx + f.B * dy * dy;
        const double v = std::max(1.0 - (ExactInverse ? q * f.inverse : q / f.s2), 0.0);
        const double W = v * (v * v);
        w[at] = W;
        wz[at] = KeepZ ? z[k] : W * z[k];
        at += W > 0.0 ? 1 : 0;
    }
    return at;
}

#if defined(BRINDLE_X86)
// Eight points at a time; the last ones of a triangle under a mask, so that
// a triangle of up to eight points takes one round. The lanes compute what
// the portable version computes, operation for operation (the build does not
// fuse multiplications and additions).
template <bool ExactInverse, bool KeepZ = false>
__attribute__((target("avx512f,popcnt"))) inline std::size_t acceptWide(const double* x, const double* y,
                                                                  const double* z, std::size_t n,
                                                                  const WeightFrame& f, double* w, double* wz)
{
    const __m512d A = _mm512_set1_pd(f.A);
    const __m512d B = _mm512_set1_pd(f.B);
    const __m512d C = _mm512_set1_pd(f.C);
    const __m512d cx = _mm512_set1_pd(f.centre.x);
    const __m512d cy = _mm512_set1_pd(f.centre.y);
    const __m512d s2 = _mm512_set1_pd(ExactInverse ? f.inverse : f.s2);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d zero = _mm512_setzero_pd();
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; k += 8) {
        const std::size_t left = n - k;
        // Lanes past the end of the range are masked off: with left = 3, lanes is 0b111. Masked
        // loads give those lanes 0, and take drops them whatever they compute.
        const __mmask8 lanes = left >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << left) - 1u);
        const __m512d dx = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, x + k), cx);
        const __m512d dy = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, y + k), cy);
        const __m512d q = _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(A, dx), _mm512_mul_pd(C, dy)), dx),
                                        _mm512_mul_pd(_mm512_mul_pd(B, dy), dy));
        __m512d v = _mm512_sub_pd(one, ExactInverse ? _mm512_mul_pd(q, s2) : _mm512_div_pd(q, s2));
        v = _mm512_mask_mov_pd(v, _mm512_cmp_pd_mask(v, zero, _CMP_LT_OQ), zero);
        const __m512d W = _mm512_mul_pd(v, _mm512_mul_pd(v, v));
        const __m512d zk = _mm512_maskz_loadu_pd(lanes, z + k);
        const __m512d Wz = KeepZ ? zk : _mm512_mul_pd(W, zk);
        const __mmask8 take = static_cast<__mmask8>(_mm512_cmp_pd_mask(W, zero, _CMP_GT_OQ) & lanes);
        // Compress packs the taken lanes to the front and zeroes the rest. Each store writes eight
        // values at at, so w and wz need room for n rounded up to a multiple of eight.
        _mm512_storeu_pd(w + at, _mm512_maskz_compress_pd(take, W));
        _mm512_storeu_pd(wz + at, _mm512_maskz_compress_pd(take, Wz));
        at += static_cast<std::size_t>(__builtin_popcount(take));
    }
    return at;
}
#endif

// The target's own points: W = 1.
template <bool KeepZ>
inline std::size_t acceptOwn(const double* z, std::size_t n, double* w, double* wz)
{
    // The target's points are taken without the ellipse test; 1.0 * z keeps the form W * z with W
    // = 1.
    for (std::size_t k = 0; k < n; ++k) {
        w[k] = 1.0;
        wz[k] = KeepZ ? z[k] : 1.0 * z[k];
    }
    return n;
}

template <bool ExactInverse, bool KeepZ>
std::size_t gatherPortable(const double* x, const double* y, const double* z, const PointRange* ranges,
                           std::size_t count, std::size_t own, const WeightFrame& f, double* w, double* wz)
{
    std::size_t at = 0;
    // The ranges are packed one after another into the same lists, so the count returned is the
    // sum over all ranges. The range numbered own gives every one of its points weight 1, and the
    // others give only their points with W > 0. Where own is no index below count, every range is
    // tested.
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t first = ranges[r].first;
        const std::size_t n = ranges[r].count;
        if (r == own)
            at += acceptOwn<KeepZ>(z + first, n, w + at, wz + at);
        else
            at += acceptPortable<ExactInverse, KeepZ>(x + first, y + first, z + first, n, f, w + at, wz + at);
    }
    return at;
}

#if defined(BRINDLE_X86)
template <bool ExactInverse, bool KeepZ>
__attribute__((target("avx512f,popcnt"))) std::size_t gatherWide(const double* x, const double* y,
                                                                  const double* z, const PointRange* ranges,
                                                                  std::size_t count, std::size_t own,
                                                                  const WeightFrame& f, double* w, double* wz)
{
    std::size_t at = 0;
    // Works as gatherPortable, with AVX-512 rounds for the ranges other than own.
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t first = ranges[r].first;
        const std::size_t n = ranges[r].count;
        if (r == own)
            at += acceptOwn<KeepZ>(z + first, n, w + at, wz + at);
        else
            at += acceptWide<ExactInverse, KeepZ>(x + first, y + first, z + first, n, f, w + at, wz + at);
    }
    return at;
}
#endif

} // namespace

// Choosing the exact-inverse template once per call keeps that test out of the per-point loops.
std::size_t gatherOrdinaryPoints(const double* x, const double* y, const double* z, const PointRange* ranges,
                                 std::size_t count, std::size_t own, const WeightFrame& f, double* w, double* wz)
{
    return f.exactInverse ? gatherPortable<true, false>(x, y, z, ranges, count, own, f, w, wz)
                          : gatherPortable<false, false>(x, y, z, ranges, count, own, f, w, wz);
}

// Works as gatherOrdinaryPoints, but zs receives each taken point's z rather than W · z.
std::size_t gatherOrdinarySamples(const double* x, const double* y, const double* z, const PointRange* ranges,
                                  std::size_t count, std::size_t own, const WeightFrame& f, double* w, double* zs)
{
    return f.exactInverse ? gatherPortable<true, true>(x, y, z, ranges, count, own, f, w, zs)
                          : gatherPortable<false, true>(x, y, z, ranges, count, own, f, w, zs);
}

// Off x86 the portable version answers; on x86 the AVX-512 one runs, without checking the CPU.
std::size_t gatherOrdinaryPointsWide(const double* x, const double* y, const double* z, const PointRange* ranges,
                                     std::size_t count, std::size_t own, const WeightFrame& f, double* w,
                                     double* wz)
{
#if defined(BRINDLE_X86)
    return f.exactInverse ? gatherWide<true, false>(x, y, z, ranges, count, own, f, w, wz)
                          : gatherWide<false, false>(x, y, z, ranges, count, own, f, w, wz);
#else
    return gatherOrdinaryPoints(x, y, z, ranges, count, own, f, w, wz);
#endif
}

std::size_t gatherOrdinarySamplesWide(const double* x, const double* y, const double* z, const PointRange* ranges,
                                      std::size_t count, std::size_t own, const WeightFrame& f, double* w,
                                      double* zs)
{
#if defined(BRINDLE_X86)
    return f.exactInverse ? gatherWide<true, true>(x, y, z, ranges, count, own, f, w, zs)
                          : gatherWide<false, true>(x, y, z, ranges, count, own, f, w, zs);
#else
    return gatherOrdinarySamples(x, y, z, ranges, count, own, f, w, zs);
#endif
}

// Handles one range with no own points: the points with W > 0 and their W · z.
std::size_t acceptOrdinaryPoints(const double* x, const double* y, const double* z, std::size_t n,
                                 const WeightFrame& f, double* w, double* wz)
{
    return f.exactInverse ? acceptPortable<true>(x, y, z, n, f, w, wz) : acceptPortable<false>(x, y, z, n, f, w, wz);
}

std::size_t acceptOrdinaryPointsWide(const double* x, const double* y, const double* z, std::size_t n,
                                     const WeightFrame& f, double* w, double* wz)
{
#if defined(BRINDLE_X86)
    return f.exactInverse ? acceptWide<true>(x, y, z, n, f, w, wz) : acceptWide<false>(x, y, z, n, f, w, wz);
#else
    return acceptOrdinaryPoints(x, y, z, n, f, w, wz);
#endif
}

// The CPU is checked once, at the first call, and the answer is kept in a static.
bool wideKernelsAvailable()
{
#if defined(BRINDLE_X86)
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt");
    return available;
#else
    return false;
#endif
}

// Produces the same weights, one per point and in point order, zeros included: nothing is packed.
void ordinaryWeights(const double* x, const double* y, std::size_t n, const WeightFrame& f, double* weights)
{
    for (std::size_t k = 0; k < n; ++k) {
        const double dx = x[k] - f.centre.x;
        const double dy = y[k] - f.centre.y;
        const double q = (f.A * dx + f.C * dy) * dx + f.B * dy * dy;
        const double v = std::max(1.0 - (f.exactInverse ? q * f.inverse : q / f.s2), 0.0);
        weights[k] = v * (v * v);
    }
}

// Writes to out, side by side, the numbers of the points that lie in the box lo–hi (bounds
// included) and in the triangle, and returns how many.
std::size_t pointsInTriangle(const double* xs, const double* ys, const std::int32_t* numbers, std::size_t n,
                             Point2D lo, Point2D hi, const Triangle2D& corners, std::int32_t* out)
{
    std::size_t count = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    // Two points at a time, without branches: the box test and the corner
    // test (no two of the three cross products of opposite sign) together
    // decide whether the count moves on.
    const __m128d loX = _mm_set1_pd(lo.x);
    const __m128d hiX = _mm_set1_pd(hi.x);
    const __m128d loY = _mm_set1_pd(lo.y);
    const __m128d hiY = _mm_set1_pd(hi.y);
    const __m128d ax = _mm_set1_pd(corners.a.x);
    const __m128d ay = _mm_set1_pd(corners.a.y);
    const __m128d bx = _mm_set1_pd(corners.b.x);
    const __m128d by = _mm_set1_pd(corners.b.y);
    const __m128d cx = _mm_set1_pd(corners.c.x);
    const __m128d cy = _mm_set1_pd(corners.c.y);
    const __m128d zero = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d x = _mm_loadu_pd(xs + k);
        const __m128d y = _mm_loadu_pd(ys + k);
        const __m128d inBox = _mm_and_pd(_mm_and_pd(_mm_cmple_pd(loX, x), _mm_cmple_pd(x, hiX)),
                                         _mm_and_pd(_mm_cmple_pd(loY, y), _mm_cmple_pd(y, hiY)));
        const __m128d pax = _mm_sub_pd(ax, x);
        const __m128d pay = _mm_sub_pd(ay, y);
        const __m128d pbx = _mm_sub_pd(bx, x);
        const __m128d pby = _mm_sub_pd(by, y);
        const __m128d pcx = _mm_sub_pd(cx, x);
        const __m128d pcy = _mm_sub_pd(cy, y);
        // c1, c2 and c3 are the cross products of the corners as seen from the point. Zeros aside,
        // they agree in sign for points inside or on the triangle, whatever its orientation. In
        // the triangle (0,0), (1,0), (0,1), the point (0.5, 0) gives 0, 0.5, 0.5 and is taken; (1,
        // 1) passes the box but gives 1, -1, 1 and is not.
        const __m128d c1 = _mm_sub_pd(_mm_mul_pd(pax, pby), _mm_mul_pd(pay, pbx));
        const __m128d c2 = _mm_sub_pd(_mm_mul_pd(pbx, pcy), _mm_mul_pd(pby, pcx));
        const __m128d c3 = _mm_sub_pd(_mm_mul_pd(pcx, pay), _mm_mul_pd(pcy, pax));
        const __m128d opposite = _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(_mm_mul_pd(c1, c2), zero),
                                                     _mm_cmplt_pd(_mm_mul_pd(c2, c3), zero)),
                                           _mm_cmplt_pd(_mm_mul_pd(c1, c3), zero));
        const unsigned take = static_cast<unsigned>(_mm_movemask_pd(_mm_andnot_pd(opposite, inBox)));
        // Both numbers are written and count moves on only for the taken ones, so a rejected
        // number is overwritten by the next.
        out[count] = numbers[k];
        count += take & 1u;
        out[count] = numbers[k + 1];
        count += take >> 1;
    }
#endif
    // The remaining point, or every point without SSE2, goes through the box test and
    // corners.contains.
    for (; k < n; ++k) {
        const Point2D p(xs[k], ys[k]);
        if (lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && corners.contains(p))
            out[count++] = numbers[k];
    }
    return count;
}

#if defined(BRINDLE_X86)
namespace {

__attribute__((target("avx512f,popcnt"))) std::size_t pointsInTriangleAvx512(
    const double* xs, const double* ys, const std::int32_t* numbers, std::size_t n, Point2D lo, Point2D hi,
    const Triangle2D& corners, std::int32_t* out)
{
    const __m512d loX = _mm512_set1_pd(lo.x);
    const __m512d hiX = _mm512_set1_pd(hi.x);
    const __m512d loY = _mm512_set1_pd(lo.y);
    const __m512d hiY = _mm512_set1_pd(hi.y);
    const __m512d ax = _mm512_set1_pd(corners.a.x);
    const __m512d ay = _mm512_set1_pd(corners.a.y);
    const __m512d bx = _mm512_set1_pd(corners.b.x);
    const __m512d by = _mm512_set1_pd(corners.b.y);
    const __m512d cx = _mm512_set1_pd(corners.c.x);
    const __m512d cy = _mm512_set1_pd(corners.c.y);
    const __m512d zero = _mm512_setzero_pd();
    std::size_t count = 0;
    // Works as pointsInTriangle, eight points a round; lanes past n load as 0 and are masked out
    // of take.
    for (std::size_t k = 0; k < n; k += 8) {
        const std::size_t left = n - k;
        const __mmask8 lanes = left >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << left) - 1u);
        const __m512d x = _mm512_maskz_loadu_pd(lanes, xs + k);
        const __m512d y = _mm512_maskz_loadu_pd(lanes, ys + k);
        // take starts as the live lanes that lie in the box lo–hi, bounds included.
        __mmask8 take = static_cast<__mmask8>(lanes & _mm512_cmp_pd_mask(loX, x, _CMP_LE_OQ) &
                                              _mm512_cmp_pd_mask(x, hiX, _CMP_LE_OQ) &
                                              _mm512_cmp_pd_mask(loY, y, _CMP_LE_OQ) &
                                              _mm512_cmp_pd_mask(y, hiY, _CMP_LE_OQ));
        const __m512d pax = _mm512_sub_pd(ax, x);
        const __m512d pay = _mm512_sub_pd(ay, y);
        const __m512d pbx = _mm512_sub_pd(bx, x);
        const __m512d pby = _mm512_sub_pd(by, y);
        const __m512d pcx = _mm512_sub_pd(cx, x);
        const __m512d pcy = _mm512_sub_pd(cy, y);
        const __m512d c1 = _mm512_sub_pd(_mm512_mul_pd(pax, pby), _mm512_mul_pd(pay, pbx));
        const __m512d c2 = _mm512_sub_pd(_mm512_mul_pd(pbx, pcy), _mm512_mul_pd(pby, pcx));
        const __m512d c3 = _mm512_sub_pd(_mm512_mul_pd(pcx, pay), _mm512_mul_pd(pcy, pax));
        const __mmask8 opposite = static_cast<__mmask8>(_mm512_cmp_pd_mask(_mm512_mul_pd(c1, c2), zero, _CMP_LT_OQ) |
                                                        _mm512_cmp_pd_mask(_mm512_mul_pd(c2, c3), zero, _CMP_LT_OQ) |
                                                        _mm512_cmp_pd_mask(_mm512_mul_pd(c1, c3), zero, _CMP_LT_OQ));
        take = static_cast<__mmask8>(take & ~opposite);
        // Eight numbers in, the taken ones out side by side.
        const __m256i number = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(numbers + k));
        // The eight 32-bit numbers fill the low half of a 512-bit register; take, widened to 16
        // bits, selects only from those eight lanes.
        const __m512i wide = _mm512_castsi256_si512(number);
        // Compress packs the taken numbers to the front and zeroes the rest, and the store writes
        // all sixteen lanes at count.
        _mm512_storeu_si512(out + count, _mm512_maskz_compress_epi32(static_cast<__mmask16>(take), wide));
        count += static_cast<std::size_t>(__builtin_popcount(take));
    }
    return count;
}

} // namespace
#endif

// Off x86 the portable version answers; on x86 the AVX-512 one runs, so there it needs
// wideKernelsAvailable().
std::size_t pointsInTriangleWide(const double* x, const double* y, const std::int32_t* numbers, std::size_t n,
                                 Point2D lo, Point2D hi, const Triangle2D& corners, std::int32_t* out)
{
#if defined(BRINDLE_X86)
    return pointsInTriangleAvx512(x, y, numbers, n, lo, hi, corners, out);
#else
    return pointsInTriangle(x, y, numbers, n, lo, hi, corners, out);
#endif
}
