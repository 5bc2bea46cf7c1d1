// Lists on large blocks behave as lists: records made without arguments get
// their members' initial values, below and above the size from which the
// block is backed on every core (also when the records are constructed on
// every core), and what is written is read back.

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "brindle/mesh/MeshTriangle.h"
#include "Common/LargeBlocks.h"

namespace {

class LargeBlocks : public testing::TestWithParam<std::size_t> {};

// Triangle counts: a small block, and blocks of several megabytes.
INSTANTIATE_TEST_SUITE_P(Sizes, LargeBlocks, testing::Values(std::size_t(10), std::size_t(40000), std::size_t(70001)));

TEST_P(LargeBlocks, RecordsStartWithTheirInitialValues)
{
    const std::size_t n = GetParam();
    largeblocks::Vector<MeshTriangle> list(n);
    ASSERT_EQ(list.size(), n);
    for (const std::size_t t : {std::size_t(0), n / 2, n - 1}) {
        EXPECT_EQ(list[t].z, -411.0) << t;
        EXPECT_EQ(list[t].neighbours[2], -1) << t;
        EXPECT_EQ(list[t].mergeTarget, -1) << t;
        EXPECT_TRUE(list[t].cells.empty()) << t;
        EXPECT_TRUE(list[t].edgeName[1].empty()) << t;
    }
    list.resize(n + 3);
    EXPECT_EQ(list[n + 2].boundaryPolygon, -1);
    // Copies own their records.
    largeblocks::Vector<MeshTriangle> copy = list;
    copy[0].z = 5.0;
    copy[0].origPoints.push_back(7);
    EXPECT_EQ(list[0].z, -411.0);
    EXPECT_TRUE(list[0].origPoints.empty());
}

// A list sized on every core holds fresh records everywhere, whatever it
// held before (records with lists of their own among them), and the lists
// made afterwards on the calling thread are constructed as usual.
TEST_P(LargeBlocks, ListsSizedOnEveryCoreHoldFreshRecords)
{
    const std::size_t n = GetParam();
    const int previous = omp_get_max_threads();
    omp_set_num_threads(4);
    largeblocks::Vector<MeshTriangle> list(n / 2 + 1);
    for (MeshTriangle& t : list) {
        t.z = 3.0;
        t.origPoints.assign(3, 9);
        t.edgeName[0] = "Q1";
    }
    SegmentList segments(2);
    segments[1].segmentCode = 705;
    for (const std::size_t count : {n, n / 3 + 1}) {
        largeblocks::resizeOnEveryCore(list, count);
        largeblocks::resizeOnEveryCore(segments, count);
        ASSERT_EQ(list.size(), count);
        EXPECT_EQ(list.capacity(), count);
        ASSERT_EQ(segments.size(), count);
        std::size_t stale = 0;
        for (std::size_t t = 0; t < count; ++t) {
            const MeshTriangle& r = list[t];
            stale += r.z != -411.0 || r.neighbours[1] != -1 || !r.origPoints.empty() || !r.edgeName[0].empty() ||
                             segments[t].segmentCode != 0 || segments[t].squaredLength != 0.0 ||
                             !segments[t].cells.empty()
                         ? 1
                         : 0;
            list[t].origPoints.push_back(static_cast<std::int32_t>(t)); // owned: freed by the next sizing
        }
        EXPECT_EQ(stale, 0u) << count;
    }
    largeblocks::Vector<MeshTriangle> later(2);
    EXPECT_EQ(later[1].z, -411.0);
    omp_set_num_threads(previous);
}

TEST_P(LargeBlocks, NumbersWrittenAreReadBack)
{
    const std::size_t n = 40 * GetParam();
    largeblocks::Vector<std::int64_t> numbers(n);
    for (std::size_t i = 0; i < n; ++i)
        numbers[i] = static_cast<std::int64_t>(i * i);
    std::int64_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i)
        wrong += numbers[i] != static_cast<std::int64_t>(i * i) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
    // A list given a value holds it everywhere.
    const largeblocks::Vector<double> filled(n, 2.5);
    std::size_t other = 0;
    for (const double v : filled)
        other += v != 2.5 ? 1 : 0;
    EXPECT_EQ(other, 0u);
}

} // namespace
