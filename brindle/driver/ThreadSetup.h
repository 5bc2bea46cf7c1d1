#pragma once
// The threads of the program's loops (Common/ParallelLoops.h), set up once at
// the start, before any loop and before any other thread exists:
// - one thread per CPU the process may use: the CPUs it was started with
//   (ProcessStart.h), those of the runtime's places where the runtime binds
//   its threads to places, and no more than its CPU quota keeps busy
//   (CpuQuota.h); OMP_NUM_THREADS gives fewer, and a larger request is lowered
//   to that, with a line in the log that says why;
// - the memory allocator keeps a number of arenas that fits a limit of the
//   address space, and new threads get modest stacks, unless the user chose
//   (MALLOC_ARENA_MAX or GLIBC_TUNABLES, OMP_STACKSIZE or GOMP_STACKSIZE);
// - the threads are created once, here, and kept for every later loop; when
//   not all of them can be created (a limit of the address space or of the
//   processes), the loops go on with those that could.

#include "brindle/driver/CpuQuota.h"

#include <sys/resource.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// OMP_NUM_THREADS as the OpenMP runtime reads it: a number of threads, or a
// list of them (one per level of nested loops; the program's loops take the
// first), of decimal numbers above zero between blanks. Anything else the
// runtime leaves aside, as if the variable were not set.
struct ThreadRequest {
    enum class Kind { None, Count, Invalid };
    Kind kind = Kind::None;
    std::string digits; // Count: the number of the first level, without leading zeros, of any size

    // Count: true when the number is larger than n.
    bool moreThan(int n) const;
};
ThreadRequest parseThreadRequest(const char* text);

// The CPUs the runtime's threads may run on: the given ones, or where the
// runtime binds its threads to places, those of them in its places (at least
// one; the given ones when the places hold none of them).
int usableCpus(const std::vector<int>& cpus);

// The thread count for a request, the CPUs the process may use and its quota,
// with the lines the log gets about it.
struct ThreadPlan {
    int threads = 1;
    std::vector<std::string> lines;
};
ThreadPlan planThreads(const ThreadRequest& request, int cpus, const std::optional<CpuQuota>& quota);

// The arenas the memory allocator may make for the given threads under a
// limit of the address space (addressSpace bytes, RLIM_INFINITY: none), or 0
// when the user's own setting stands (arenaMax: MALLOC_ARENA_MAX, tunables:
// GLIBC_TUNABLES with glibc.malloc.arena_max; null when unset).
int arenaLimit(int threads, const char* arenaMax, const char* tunables, rlim_t addressSpace);

// A stack size as the OpenMP runtime reads OMP_STACKSIZE: a number of
// kilobytes, or of bytes, kilobytes, megabytes or gigabytes with the suffix
// B, K, M or G. 0 when the text is not one (the runtime then ignores it).
std::size_t parseStackSize(const char* text);

// Stack size of new threads when neither OMP_STACKSIZE nor GOMP_STACKSIZE
// gives one: ample for the loops' items, a quarter of the usual default.
constexpr std::size_t kThreadStackBytes = std::size_t(2) << 20;

// How the threads were set up.
struct ThreadStart {
    int wanted = 1;                 // the threads of the plan
    int started = 1;                // the threads of the loops from now on
    std::vector<std::string> lines; // the plan's lines for the log
};

// Sets the threads up from the environment, the CPUs the process was started
// with and its quota.
ThreadStart startThreads();

// The warning when fewer threads could be created than planned; empty when
// all were.
std::string missingThreadsText(const ThreadStart& start);
