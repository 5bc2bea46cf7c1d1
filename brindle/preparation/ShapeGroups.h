#pragma once
// Keys for grouping the segments of one cell of a repair search by shape:
// the end points bit for bit. Segments of one key have the same derived
// geometry (LineSegment::set computes it from the end points alone), so every
// test of the searches gives them the same answer.

#include "Common/LineSegment.h"

#include <cstdint>
#include <cstring>

namespace shapegroups {

struct ShapeKey {
    std::uint64_t bits[4];
    bool operator==(const ShapeKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};

struct ShapeHash {
    std::size_t operator()(const ShapeKey& k) const
    {
        std::uint64_t h = 1469598103934665603ULL;
        for (const std::uint64_t b : k.bits) {
            h = (h ^ b) * 1099511628211ULL;
            h ^= h >> 29;
        }
        return static_cast<std::size_t>(h);
    }
};

inline ShapeKey keyOf(const LineSegment& s)
{
    ShapeKey k;
    const double v[4] = {s.start.x, s.start.y, s.end.x, s.end.y};
    std::memcpy(k.bits, v, sizeof v);
    return k;
}

} // namespace shapegroups
