// Lists on large blocks behave as lists: records made without arguments get
// their members' initial values, below and above the size from which the
// block is backed on every core (also when the records are constructed on
// every core), what is written is read back, and records aligned beyond the
// usual get their alignment.

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "brindle/mesh/MeshTriangle.h"
#include "Common/LargeBlocks.h"

namespace large_blocks_test {

namespace {

// Four threads for the lists sized on every core; the setting before is
// restored after every test, however it ends.
class LargeBlocks : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override { previous_ = omp_get_max_threads(); }
    void TearDown() override { omp_set_num_threads(previous_); }

private:
    int previous_ = 1;
};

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
}

// Records aligned to a cache line, and beyond: every list starts at a
// multiple of their alignment, small or large, grown, copied or sized on
// every core, so that every record lies where its type says.
struct alignas(64) LineRecord {
    std::int32_t values[5] = {1, 2, 3, 4, 5};
};
struct alignas(4096) PageRecord {
    double first = 7.5;
};

template <class T>
bool aligned(const largeblocks::Vector<T>& list)
{
    return reinterpret_cast<std::uintptr_t>(list.data()) % alignof(T) == 0;
}

TEST_P(LargeBlocks, RecordsGetTheirAlignment)
{
    const std::size_t n = GetParam();
    omp_set_num_threads(4);
    for (const std::size_t count : {n, n + 1, 3 * n + 5}) {
        largeblocks::Vector<LineRecord> lines(count);
        EXPECT_TRUE(aligned(lines)) << count;
        EXPECT_EQ(lines[count - 1].values[4], 5);
        lines.resize(2 * count);
        EXPECT_TRUE(aligned(lines)) << count;
        const largeblocks::Vector<LineRecord> copy = lines;
        EXPECT_TRUE(aligned(copy)) << count;
        largeblocks::resizeOnEveryCore(lines, count + 7);
        EXPECT_TRUE(aligned(lines)) << count;
    }
    // A few pages of records of a page each are enough.
    largeblocks::Vector<PageRecord> pages(std::min<std::size_t>(n, 2000));
    EXPECT_TRUE(aligned(pages));
    EXPECT_EQ(pages.back().first, 7.5);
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

} // namespace large_blocks_test
