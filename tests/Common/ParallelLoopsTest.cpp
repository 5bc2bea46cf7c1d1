// The loops that spread independent items over the threads: every item once,
// on more than one thread, the ordered work in item order, a failure thrown
// again on the caller, and lists and rows filled as a plain loop over the
// items fills them, with memory that does not grow with the thread count.

#include <gtest/gtest.h>

#include <omp.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Common/ParallelLoops.h"

#include "CountedHeap.h"

namespace parallel_loops_test {

namespace {

// The tests run on four threads whatever the machine has; the setting before
// is restored after every test, however it ends.
class ParallelLoops : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = omp_get_max_threads();
        omp_set_num_threads(4);
    }
    void TearDown() override { omp_set_num_threads(previous_); }

private:
    int previous_ = 1;
};

// The CPUs this process may run on.
int processCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST_F(ParallelLoops, TheItemsRunOnMoreThanOneThread)
{
    if (processCores() < 2)
        GTEST_SKIP() << "one CPU: the threads take turns on it";
    // The thread that runs the first item waits there (10 s at most) until
    // an item has run on another thread, so that it cannot run all items
    // before the others have started, whichever thread it is.
    const std::int64_t count = 64;
    std::vector<int> threadOf(count, -1);
    std::atomic<int> first{-1};
    std::atomic<bool> elsewhere{false};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    parallel::forEach(count, 1, [&](std::int64_t i) {
        const int thread = omp_get_thread_num();
        threadOf[static_cast<std::size_t>(i)] = thread;
        int expected = -1;
        if (!first.compare_exchange_strong(expected, thread) && expected != thread)
            elsewhere = true;
        while (!elsewhere && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    });
    const std::set<int> threads(threadOf.begin(), threadOf.end());
    EXPECT_EQ(threads.count(-1), 0u);
    EXPECT_GT(threads.size(), 1u);
    EXPECT_LE(*threads.rbegin(), 3);
}

TEST_F(ParallelLoops, EveryItemOnceAndTheOrderedWorkInItemOrder)
{
    const std::int64_t count = 10007;
    std::vector<int> seen(count, 0);
    std::vector<std::int64_t> after;
    parallel::inOrderedBatches<std::vector<int>>(
        count, 1000, 7,
        [&](std::vector<int>& own, std::int64_t i) {
            // A state belongs to one thread at a time.
            own.push_back(omp_get_thread_num());
            EXPECT_EQ(own.front(), own.back());
            ++seen[static_cast<std::size_t>(i)];
        },
        [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) {
                // Every item of the batch is done before its ordered work.
                EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
                after.push_back(i);
            }
        });
    for (std::int64_t i = 0; i < count; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
    ASSERT_EQ(after.size(), static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        ASSERT_EQ(after[static_cast<std::size_t>(i)], i);
    // An empty range does nothing.
    parallel::forEach(0, 1, [](std::int64_t) { ADD_FAILURE() << "item of an empty range"; });
}

TEST_F(ParallelLoops, AFailureOfAnItemIsThrownOnTheCallingThread)
{
    std::vector<int> done(5000, 0);
    EXPECT_THROW(parallel::forEach(5000, 10,
                                   [&](std::int64_t i) {
                                       if (i == 2345)
                                           throw std::runtime_error("item 2345");
                                       done[static_cast<std::size_t>(i)] = 1;
                                   }),
                 std::runtime_error);
    EXPECT_EQ(done[2345], 0);
    // The loop can be used again afterwards.
    int sum = 0;
    parallel::forEach(100, 10, [&](std::int64_t) {
#pragma omp atomic
        ++sum;
    });
    EXPECT_EQ(sum, 100);
}

TEST_F(ParallelLoops, ListsHoldTheirItemsInAscendingOrderAfterWhatTheyHeld)
{
    // Items in one, two or no cells of 13, by a pattern that a plain loop
    // gives an exact oracle for; more items than one range per thread holds.
    const std::int64_t count = 50000;
    const auto cellsOf = [](std::int64_t i, auto visit) {
        if (i % 11 == 0)
            return;
        visit((i * 7) % 13);
        if (i % 3 == 0)
            visit((i * 5 + 1) % 13);
    };
    std::vector<std::vector<std::int32_t>> expected(13, std::vector<std::int32_t>{-1});
    for (std::int64_t i = 0; i < count; ++i)
        cellsOf(i, [&](std::int64_t c) {
            expected[static_cast<std::size_t>(c)].push_back(static_cast<std::int32_t>(i));
        });
    std::vector<std::vector<std::int32_t>> lists(13, std::vector<std::int32_t>{-1});
    parallel::appendToListsInOrder(count, lists.size(), cellsOf,
                                   [&](std::int64_t c) -> std::vector<std::int32_t>& {
                                       return lists[static_cast<std::size_t>(c)];
                                   });
    EXPECT_EQ(lists, expected);

    // Entries made from the items, on a grid of more cells than items.
    const std::size_t cells = 70001;
    std::vector<std::vector<std::int64_t>> made(cells);
    std::vector<std::vector<std::int64_t>> plain(cells);
    const auto spread = [cells](std::int64_t i, auto visit) { visit((i * 7919) % static_cast<std::int64_t>(cells)); };
    for (std::int64_t i = 0; i < count; ++i)
        spread(i, [&](std::int64_t c) { plain[static_cast<std::size_t>(c)].push_back(3 * i + 1); });
    parallel::appendToListsInOrder(
        count, cells, spread,
        [&](std::int64_t c) -> std::vector<std::int64_t>& { return made[static_cast<std::size_t>(c)]; },
        [](std::int64_t i) { return 3 * i + 1; });
    EXPECT_EQ(made, plain);
}

// Items of a grid of cells (about one per item, as the size field's index
// has), each in the cells of a small box: rows hold the items of each cell in
// ascending order, as a plain loop fills them.
struct BoxGrid {
    std::int64_t count;
    std::size_t side;
    std::size_t cells() const { return side * side; }
    template <class Visit>
    void cellsOf(std::int64_t i, const Visit& visit) const
    {
        const std::size_t x = static_cast<std::size_t>((i * 7919) % static_cast<std::int64_t>(side));
        const std::size_t y = static_cast<std::size_t>((i * 104729 / 3) % static_cast<std::int64_t>(side));
        const std::size_t w = static_cast<std::size_t>(i % 3), h = static_cast<std::size_t>(i % 2);
        for (std::size_t cy = y; cy <= std::min(side - 1, y + h); ++cy)
            for (std::size_t cx = x; cx <= std::min(side - 1, x + w); ++cx)
                visit(cy * side + cx);
    }
};

TEST_F(ParallelLoops, RowsHoldTheItemsOfTheirCellInAscendingOrder)
{
    const BoxGrid grid{60000, 250};
    std::vector<unsigned> start, items;
    parallel::fillCompressedRows(
        grid.count, grid.cells(), [&](std::int64_t i, const auto& visit) { grid.cellsOf(i, visit); }, start, items);
    std::vector<std::vector<unsigned>> plain(grid.cells());
    for (std::int64_t i = 0; i < grid.count; ++i)
        grid.cellsOf(i, [&](std::size_t c) { plain[c].push_back(static_cast<unsigned>(i)); });
    ASSERT_EQ(start.size(), grid.cells() + 1);
    ASSERT_EQ(start.back(), items.size());
    std::size_t wrong = 0;
    for (std::size_t c = 0; c < grid.cells(); ++c)
        wrong += std::vector<unsigned>(items.begin() + start[c], items.begin() + start[c + 1]) == plain[c] ? 0 : 1;
    EXPECT_EQ(wrong, 0u);
    // No items, no cells.
    parallel::fillCompressedRows(0, 5, [](std::int64_t, const auto&) {}, start, items);
    EXPECT_EQ(start, std::vector<unsigned>(6, 0));
    EXPECT_TRUE(items.empty());
}

// The memory the filling takes for itself beyond its result is the same on
// one thread and on sixteen (within a few per cent).
TEST_F(ParallelLoops, TheMemoryOfTheRowsDoesNotGrowWithTheThreads)
{
    if (!countedheap::counted())
        GTEST_SKIP() << "the memory is counted through operator new, which AddressSanitizer keeps";
    // About one cell per item, as in the size field's index.
    const BoxGrid grid{300000, 550};
    const auto peakWith = [&](int threads) {
        omp_set_num_threads(threads);
        std::vector<unsigned> start, items;
        countedheap::resetPeak();
        const std::int64_t before = countedheap::held();
        parallel::fillCompressedRows(
            grid.count, grid.cells(), [&](std::int64_t i, const auto& visit) { grid.cellsOf(i, visit); }, start,
            items);
        return countedheap::peak() - before;
    };
    const std::int64_t one = peakWith(1);
    const std::int64_t sixteen = peakWith(16);
    EXPECT_GT(one, 0);
    EXPECT_LE(static_cast<double>(sixteen), 1.05 * static_cast<double>(one)) << one << " bytes on one thread";
}

} // namespace

} // namespace parallel_loops_test
