#pragma once
// Loops over independent items on the threads of the program (OpenMP; the
// program sets their count up at its start). An item writes only what belongs to it, so
// the results do not depend on the number of threads; whatever has to happen
// in the item order (sums, messages, ticks, file output) happens after the
// loop, or batch by batch on the calling thread.
//
// An exception thrown by an item stops the loop: the items not yet started
// are skipped, and the first exception caught is thrown again on the calling
// thread once every thread has left the loop.
//
// Waking the team costs tens of microseconds on a quiet machine and more on
// a busy one, where a woken thread may have to wait for a core: a loop of
// fewer than two blocks runs on the calling thread alone, so a block (the
// grain) should hold at least some 100 microseconds of work. kCheapItems is
// the grain of loops whose items take a few nanoseconds each.

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <vector>

namespace parallel {

constexpr std::int64_t kCheapItems = std::int64_t(1) << 16;

// The grain of a loop that writes records of the given size one by one
// (constructs or copies them): blocks of about 1 MiB.
constexpr std::int64_t recordGrain(std::size_t bytes)
{
    return std::max<std::int64_t>(1, static_cast<std::int64_t>((std::size_t(1) << 20) / std::max<std::size_t>(bytes, 1)));
}

// The number of threads a loop uses at most.
inline int threadCount()
{
    return omp_get_max_threads();
}

namespace detail {

// The first failure of a loop, kept for the calling thread.
class Failure {
public:
    bool occurred() const
    {
        bool seen = false;
#pragma omp atomic read
        seen = seen_;
        return seen;
    }
    void keep(std::exception_ptr e)
    {
#pragma omp critical(brindle_parallel_failure)
        {
            if (!error_)
                error_ = e;
        }
#pragma omp atomic write
        seen_ = true;
    }
    void rethrow() const
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
    bool seen_ = false;
};

} // namespace detail

// body(states[thread], i) for every i in [0, count), in blocks of grain
// items handed to the threads as they become free; states holds one entry
// per thread (threadCount()), scratch data that lives across the items.
template <class State, class Body>
void forEachWithStates(std::int64_t count, std::int64_t grain, std::vector<State>& states, const Body& body)
{
    if (count <= 0)
        return;
    grain = std::max<std::int64_t>(grain, 1);
    const std::int64_t blocks = (count + grain - 1) / grain;
    // Always the whole team, one thread per state (or the calling thread
    // alone): a smaller team would let the runtime end the threads it leaves
    // out.
    detail::Failure failure;
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast<int>(states.size())) \
    if (blocks > 1 && states.size() > 1)
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (failure.occurred())
            continue;
        try {
            State& state = states[static_cast<std::size_t>(omp_get_thread_num())];
            const std::int64_t end = std::min(count, (b + 1) * grain);
            for (std::int64_t i = b * grain; i < end; ++i)
                body(state, i);
        } catch (...) {
            failure.keep(std::current_exception());
        }
    }
    failure.rethrow();
}

// body(i) for every i in [0, count).
template <class Body>
void forEach(std::int64_t count, std::int64_t grain, const Body& body)
{
    struct NoState {
    };
    std::vector<NoState> states(static_cast<std::size_t>(threadCount()));
    forEachWithStates(count, grain, states, [&](NoState&, std::int64_t i) { body(i); });
}

// The items in batches of batch items: the batch's items run on all threads
// (body(state, i), each thread with its own default-constructed State, kept
// over all batches), then after(begin, end) runs on the calling thread,
// batch after batch in order.
template <class State, class Body, class After>
void inOrderedBatches(std::int64_t count, std::int64_t batch, std::int64_t grain, const Body& body,
                      const After& after)
{
    batch = std::max<std::int64_t>(batch, 1);
    std::vector<State> states(static_cast<std::size_t>(threadCount()));
    for (std::int64_t begin = 0; begin < count; begin += batch) {
        const std::int64_t end = std::min(count, begin + batch);
        forEachWithStates(end - begin, grain, states,
                          [&](State& state, std::int64_t k) { body(state, begin + k); });
        after(begin, end);
    }
}

// Appends every item i of [0, count) to the lists of its cells, so that
// every list ends with its new items in ascending order, as a loop over the
// items would leave it. cellsOf(i, visit) calls visit(cell) for each cell of
// item i; listOf(cell) is that cell's list; entryOf(i) is the entry of item
// i (by default i itself, for lists of numbers). The items are split into
// one range per thread; each range counts its items per cell first, so that
// every item knows its place before any is written. The counts of all ranges
// together never outnumber the items: a grid of more cells than items gets
// fewer ranges.
template <class CellsOf, class ListOf, class EntryOf>
void appendToListsInOrder(std::int64_t count, std::size_t cellCount, const CellsOf& cellsOf, const ListOf& listOf,
                          const EntryOf& entryOf)
{
    if (count <= 0)
        return;
    const std::int64_t fitting = count / std::max<std::int64_t>(1, static_cast<std::int64_t>(cellCount));
    const std::int64_t ranges =
        std::max<std::int64_t>(1, std::min<std::int64_t>({threadCount(), count / 4096, fitting}));
    const std::int64_t span = (count + ranges - 1) / ranges;
    // Per range and cell: the count of its items, then the place of its next one.
    std::vector<std::vector<std::int64_t>> places(static_cast<std::size_t>(ranges),
                                                  std::vector<std::int64_t>(cellCount, 0));
    forEach(ranges, 1, [&](std::int64_t r) {
        std::vector<std::int64_t>& counts = places[static_cast<std::size_t>(r)];
        const std::int64_t end = std::min(count, (r + 1) * span);
        for (std::int64_t i = r * span; i < end; ++i)
            cellsOf(i, [&counts](std::int64_t cell) { ++counts[static_cast<std::size_t>(cell)]; });
    });
    forEach(static_cast<std::int64_t>(cellCount), 4096, [&](std::int64_t cell) {
        auto& list = listOf(cell);
        std::int64_t size = static_cast<std::int64_t>(list.size());
        for (std::vector<std::int64_t>& range : places) {
            const std::int64_t n = range[static_cast<std::size_t>(cell)];
            range[static_cast<std::size_t>(cell)] = size;
            size += n;
        }
        list.resize(static_cast<std::size_t>(size));
    });
    forEach(ranges, 1, [&](std::int64_t r) {
        std::vector<std::int64_t>& next = places[static_cast<std::size_t>(r)];
        const std::int64_t end = std::min(count, (r + 1) * span);
        for (std::int64_t i = r * span; i < end; ++i) {
            cellsOf(i, [&](std::int64_t cell) {
                listOf(cell)[static_cast<std::size_t>(next[static_cast<std::size_t>(cell)]++)] = entryOf(i);
            });
        }
    });
}

template <class CellsOf, class ListOf>
void appendToListsInOrder(std::int64_t count, std::size_t cellCount, const CellsOf& cellsOf, const ListOf& listOf)
{
    using Entry = typename std::decay_t<decltype(listOf(0))>::value_type;
    appendToListsInOrder(count, cellCount, cellsOf, listOf, [](std::int64_t i) { return static_cast<Entry>(i); });
}

// The same into compressed rows: start gets cellCount + 1 entries, and row
// cell holds items[start[cell]] .. items[start[cell + 1] - 1], the items of
// that cell in ascending order. The memory does not grow with the thread
// count: all threads count and place the items in one table (with atomic
// updates, so an item's place in its row depends on the threads), and every
// row is sorted afterwards.
template <class Index, class CellsOf>
void fillCompressedRows(std::int64_t count, std::size_t cellCount, const CellsOf& cellsOf, std::vector<Index>& start,
                        std::vector<Index>& items)
{
    start.assign(cellCount + 1, 0);
    count = std::max<std::int64_t>(count, 0);
    // The count of each cell, first one place ahead of it.
    forEach(count, 4096, [&](std::int64_t i) {
        cellsOf(i, [&start](std::size_t cell) {
            Index& n = start[cell + 1];
#pragma omp atomic update
            ++n;
        });
    });
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        start[cell + 1] += start[cell];
    items.resize(static_cast<std::size_t>(start[cellCount]));
    std::vector<Index> next(start.begin(), start.end() - 1); // the place of each cell's next item
    forEach(count, 4096, [&](std::int64_t i) {
        cellsOf(i, [&](std::size_t cell) {
            Index& slot = next[cell];
            Index at;
#pragma omp atomic capture
            at = slot++;
            items[static_cast<std::size_t>(at)] = static_cast<Index>(i);
        });
    });
    forEach(static_cast<std::int64_t>(cellCount), 16384, [&](std::int64_t cell) {
        const std::size_t c = static_cast<std::size_t>(cell);
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(start[c]),
                  items.begin() + static_cast<std::ptrdiff_t>(start[c + 1]));
    });
}

} // namespace parallel
