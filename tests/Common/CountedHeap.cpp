/*
 * Replaces the global operator new and delete outside AddressSanitizer builds. Each block adds its
 * malloc_usable_size to heldBytes when allocated and subtracts it when freed, so held() tracks
 * bytes in use. peakBytes keeps the highest total seen, and resetPeak() lowers it to the current
 * one.
 */
#include "CountedHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> heldBytes{0};
std::atomic<std::int64_t> peakBytes{0};

} // namespace

namespace countedheap {

bool counted()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

std::int64_t held()
{
    return heldBytes.load();
}

std::int64_t peak()
{
    return peakBytes.load();
}

void resetPeak()
{
    peakBytes = heldBytes.load();
}

} // namespace countedheap

#if !defined(__SANITIZE_ADDRESS__)

void* operator new(std::size_t bytes)
{
    void* block = std::malloc(bytes > 0 ? bytes : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    const std::int64_t now = heldBytes += static_cast<std::int64_t>(malloc_usable_size(block));
    std::int64_t seen = peakBytes.load();
    // A failed swap reloads seen, so a higher peak stored by another thread is never lowered.
    while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
    }
    return block;
}

void operator delete(void* block) noexcept
{
    if (block == nullptr)
        return;
    heldBytes -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

#endif
