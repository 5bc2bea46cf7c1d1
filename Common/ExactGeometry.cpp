#include "Common/ExactGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rings {
namespace {

// Every finite double is m * 2^e with an integer m below 2^53 and e from
// kMinExponent (subnormals) to 971. A product of two of them is an integer
// below 2^106 times 2^e with e from 2 * kMinExponent to 1942, so a sum of
// three such products fits in the bits from 2 * kMinExponent up to 2^2050.
// kLimbs 64-bit words hold that range.
constexpr int kMinExponent = -1074;
constexpr int kLowestBit = 2 * kMinExponent;
constexpr int kLimbs = 66;

// A non-negative integer times 2^kLowestBit.
struct WideSum {
    std::uint64_t limb[kLimbs] = {};

    // Adds the 128-bit value (hi, lo) times 2^shift.
    void add(std::uint64_t hi, std::uint64_t lo, int shift)
    {
        const int word = shift / 64;
        const int bit = shift % 64;
        std::uint64_t parts[3];
        parts[0] = lo << bit;
        parts[1] = bit == 0 ? hi : (hi << bit) | (lo >> (64 - bit));
        parts[2] = bit == 0 ? 0 : hi >> (64 - bit);
        std::uint64_t carry = 0;
        for (int k = 0; k < 3; ++k) {
            std::uint64_t& target = limb[word + k];
            const std::uint64_t sum = target + parts[k];
            const std::uint64_t c1 = sum < parts[k] ? 1 : 0;
            target = sum + carry;
            const std::uint64_t c2 = target < carry ? 1 : 0;
            carry = c1 + c2;
        }
        for (int k = word + 3; carry != 0 && k < kLimbs; ++k) {
            limb[k] += carry;
            carry = limb[k] == 0 ? 1 : 0;
        }
    }
};

// -1, 0 or 1 as a is below, equal to or above b.
int compare(const WideSum& a, const WideSum& b)
{
    for (int k = kLimbs - 1; k >= 0; --k) {
        if (a.limb[k] != b.limb[k]) return a.limb[k] < b.limb[k] ? -1 : 1;
    }
    return 0;
}

// The full 128-bit product of two 64-bit words.
void multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo)
{
    const std::uint64_t a0 = a & 0xFFFFFFFFu;
    const std::uint64_t a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu;
    const std::uint64_t b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0;
    const std::uint64_t p01 = a0 * b1;
    const std::uint64_t p10 = a1 * b0;
    const std::uint64_t p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

struct Decomposed {
    std::uint64_t mantissa;
    int exponent;
    bool negative;
};

Decomposed decompose(double d)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    const bool negative = (bits >> 63) != 0;
    if (biased == 0) return Decomposed{fraction, kMinExponent, negative};
    return Decomposed{fraction | (std::uint64_t(1) << 52), biased - 1075, negative};
}

// Adds sign * u * v to the sum of its sign.
void addProduct(WideSum& positive, WideSum& negative, double u, double v, bool subtract)
{
    const Decomposed a = decompose(u);
    const Decomposed b = decompose(v);
    if (a.mantissa == 0 || b.mantissa == 0) return;
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    multiply(a.mantissa, b.mantissa, hi, lo);
    const bool isNegative = (a.negative != b.negative) != subtract;
    (isNegative ? negative : positive).add(hi, lo, a.exponent + b.exponent - kLowestBit);
}

int exactSign(const Point2D& a, const Point2D& b, const Point2D& p)
{
    // (b - a) x (p - a) = bx*py - bx*ay - ax*py - by*px + by*ax + ay*px; the
    // products of ax and ay cancel.
    WideSum positive;
    WideSum negative;
    addProduct(positive, negative, b.x, p.y, false);
    addProduct(positive, negative, b.x, a.y, true);
    addProduct(positive, negative, a.x, p.y, true);
    addProduct(positive, negative, b.y, p.x, true);
    addProduct(positive, negative, b.y, a.x, false);
    addProduct(positive, negative, a.y, p.x, false);
    return compare(positive, negative);
}

} // namespace

namespace detail {

int orientationBeyondBound(const Point2D& a, const Point2D& b, const Point2D& p)
{
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y) &&
          std::isfinite(p.x) && std::isfinite(p.y)))
        return 0;
    return exactSign(a, b, p);
}

} // namespace detail

bool onSegmentExact(const Point2D& a, const Point2D& b, const Point2D& p)
{
    // Within the segment's box first: cheap, and it rules out every point
    // that is not finite when the ends are.
    const bool inX = a.x <= b.x ? (a.x <= p.x && p.x <= b.x) : (b.x <= p.x && p.x <= a.x);
    if (!inX) return false;
    const bool inY = a.y <= b.y ? (a.y <= p.y && p.y <= b.y) : (b.y <= p.y && p.y <= a.y);
    if (!inY) return false;
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y) &&
          std::isfinite(p.x) && std::isfinite(p.y)))
        return false;
    return exactOrientation(a, b, p) == 0;
}

} // namespace rings
