#pragma once
// Storage for the big lists of the build (triangles, gathered point
// coordinates), which are sized once and then filled.
//
// Fresh memory costs a page fault per 4 KiB page on its first write, taken
// one after the other by the thread that fills the list; on the city town
// that is most of the time of copying a mesh. A large block is therefore
// asked to be backed by huge pages (2 MiB; Linux's transparent huge pages,
// where the system leaves the choice to the program) and its pages are
// touched on every core before the block is handed out. Blocks below
// kLargeBlockBytes are plain heap blocks.
//
// Allocator fits std::vector, and gives every element type its alignment
// (records aligned to a cache line start on one). Elements constructed
// without arguments are
// default-initialised: the members of a class get their initialisers as
// usual, but a vector of numbers made with n elements holds unspecified
// values until it is filled. Use it only for lists that are filled whole
// right after they are sized (and reserve exactly: the whole capacity is
// touched).

#include "Common/ParallelLoops.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace largeblocks {

constexpr std::size_t kLargeBlockBytes = std::size_t(4) << 20;
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
constexpr std::size_t kPageBytes = 4096;

// A block of bytes at a multiple of alignment (a power of two).
inline void* allocate(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t))
{
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(bytes > 0 ? bytes : 1);
    } else if (posix_memalign(&block, std::max(alignment, sizeof(void*)), bytes > 0 ? bytes : 1) != 0) {
        block = nullptr;
    }
    if (block == nullptr)
        throw std::bad_alloc();
    if (bytes < kLargeBlockBytes)
        return block;
    // Only whole huge pages inside the block can be advised.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // advice only; failure is harmless
    // One write per page makes the system back it; the content is the
    // caller's to set.
    char* bytesOf = static_cast<char*>(block);
    const std::int64_t chunks = static_cast<std::int64_t>((bytes + kHugePageBytes - 1) / kHugePageBytes);
    parallel::forEach(chunks, 1, [&](std::int64_t c) {
        const std::size_t from = static_cast<std::size_t>(c) * kHugePageBytes;
        const std::size_t to = std::min(bytes, from + kHugePageBytes);
        for (std::size_t at = from; at < to; at += kPageBytes)
            bytesOf[at] = 0;
    });
    return block;
}

inline void release(void* block) noexcept
{
    std::free(block);
}

namespace detail {

// Set while construct() is to leave elements made without arguments to the
// caller (resizeOnEveryCore), on this thread only.
inline bool& constructionDeferred()
{
    static thread_local bool deferred = false;
    return deferred;
}

} // namespace detail

template <class T>
class Allocator {
public:
    using value_type = T;

    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(largeblocks::allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { release(p); }

    template <class U>
    void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U))
    {
        if (!detail::constructionDeferred())
            ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const Allocator&, const Allocator&) { return true; }
    friend bool operator!=(const Allocator&, const Allocator&) { return false; }
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;

// Makes list hold count elements constructed without arguments, as
// list.resize(count) on an empty list would, but with the elements
// constructed on every core: a list of big records is written about as fast
// as its pages are touched. The old content and storage go first; the new
// storage holds exactly count elements. For records whose construction
// without arguments cannot fail (plain members, empty std::vectors).
template <class T>
void resizeOnEveryCore(Vector<T>& list, std::size_t count)
{
    Vector<T>().swap(list);
    list.reserve(count);
    detail::constructionDeferred() = true;
    list.resize(count); // storage reserved: no reallocation, nothing constructed
    detail::constructionDeferred() = false;
    T* const elements = list.data();
    parallel::forEach(static_cast<std::int64_t>(count), parallel::recordGrain(sizeof(T)),
                      [elements](std::int64_t i) { ::new (static_cast<void*>(elements + i)) T; });
}

} // namespace largeblocks
