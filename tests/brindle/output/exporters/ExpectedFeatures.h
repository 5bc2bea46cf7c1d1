#pragma once
// Expected features of a layer, compared with what GDAL reads back.

#include "ExporterFixtures.h"
#include "tests/vaultlink/GdbTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace exporterfixtures {

// A point relative to the fixtures' corner (baseX, baseY).
struct Offset {
    double x, y, z;
};

struct ExpectedFeature {
    std::vector<Offset> ring;  // empty: a feature without points
    std::map<std::string, double> numbers;
};

// Compares every feature's numbers and ring; coordinates within tolerance
// (0 for exact equality).
inline void expectFeatures(const gdbtest::LayerInfo& info, const std::vector<ExpectedFeature>& expected,
                           double tolerance)
{
    ASSERT_TRUE(info.found);
    ASSERT_EQ(info.features.size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE("feature " + std::to_string(f));
        const gdbtest::Feature& got = info.features[f];
        EXPECT_EQ(got.numbers, expected[f].numbers);
        const std::vector<Offset>& ring = expected[f].ring;
        if (ring.empty()) {
            EXPECT_TRUE(got.rings.empty() || got.rings[0].empty());
            continue;
        }
        ASSERT_EQ(got.rings.size(), 1u);
        ASSERT_EQ(got.rings[0].size(), ring.size());
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const gdbtest::XYZ& p = got.rings[0][i];
            EXPECT_LE(std::fabs(p.x - (baseX + ring[i].x)), tolerance) << "point " << i;
            EXPECT_LE(std::fabs(p.y - (baseY + ring[i].y)), tolerance) << "point " << i;
            EXPECT_LE(std::fabs(p.z - ring[i].z), tolerance) << "point " << i;
        }
    }
}

// The ring in reverse order (the geodatabase keeps outer rings clockwise, so
// counter-clockwise and flat rings read back reversed).
inline std::vector<Offset> reversed(std::vector<Offset> ring)
{
    return std::vector<Offset>(ring.rbegin(), ring.rend());
}

// Field names and types, in order.
inline std::vector<std::pair<std::string, OGRFieldType>> fieldsOf(const gdbtest::LayerInfo& info)
{
    std::vector<std::pair<std::string, OGRFieldType>> out;
    for (const auto& f : info.fields)
        out.emplace_back(f.name, f.type);
    return out;
}

} // namespace exporterfixtures
