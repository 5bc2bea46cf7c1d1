// The loops that spread independent items over the threads: every item once,
// the ordered work in item order, a failure thrown again on the caller, and
// lists filled as a plain loop over the items fills them.

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "Common/ParallelLoops.h"

namespace {

// The tests run on four threads whatever the machine has.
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

TEST_F(ParallelLoops, EveryItemOnceAndTheOrderedWorkInItemOrder)
{
    const std::int64_t count = 10007;
    std::vector<int> seen(count, 0);
    std::set<int> threads;
    std::vector<std::int64_t> after;
    parallel::inOrderedBatches<std::vector<int>>(
        count, 1000, 7,
        [&](std::vector<int>& own, std::int64_t i) {
            own.push_back(omp_get_thread_num());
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

} // namespace
