#pragma once
// How the brindle program starts, in the order of its phases. Each phase may
// rely only on what the phases before it set up.
//
// 1. Before the OpenMP runtime starts: beforeTheRuntime(), called by the
//    program's constructor of priority 101 (main.cpp). The runtime is linked
//    into the program from its static archive, and reads its settings from
//    the environment in a constructor of its own without a priority. The
//    linker runs the constructors of a program by priority, those without
//    one last, and the dynamic loader initialises the shared libraries a
//    program depends on (the C and C++ libraries among them) before the
//    program's own constructors. So this phase runs after the C library's
//    start and before the runtime's. It still uses plain C and system calls
//    alone (getenv, setenv, sched_getaffinity into a fixed buffer): the C++
//    objects of the program's own files are not constructed yet.
//    - Idle threads sleep (OMP_WAIT_POLICY=PASSIVE) instead of spinning: on a
//      machine busy with other work, spinning threads take the cores from
//      the threads that have work. The variable is set in the environment
//      unless the user set OMP_WAIT_POLICY or GOMP_SPINCOUNT (that choice
//      stands).
//    - The CPUs the process was started with are kept, before the runtime
//      binds the first thread to one of them where a binding is asked for
//      (OMP_PROC_BIND, OMP_PLACES, GOMP_CPU_AFFINITY).
// 2. At main, before anything else: prepareProcessStart() fills each of the
//    descriptors 0, 1 and 2 that the starting program left closed (as some
//    job launchers do), so that no file the run opens later gets one of them
//    and no log line or host message can land in a model file: with
//    /dev/null, or where that is no device to be opened (a chroot without
//    /dev), with the root folder opened as a path only, which takes no read
//    and no write. Then it installs the stop handlers (RunStop.h).
// 3. The threads of the program's loops (Common/ParallelLoops.h), before any
//    loop and before any other thread exists: startThreads() plans them once
//    - one thread per CPU the process may use: the CPUs it was started with,
//      those of the runtime's places where the runtime binds its threads to
//      places, and no more than its CPU quota keeps busy (CgroupLimits.h);
//      OMP_NUM_THREADS gives fewer, and a larger request is lowered to that,
//      with a line in the log that says why -
//    then limits the memory allocator's arenas to what a limit of the address
//    space leaves room for, gives new threads modest stacks (unless the user
//    chose: MALLOC_ARENA_MAX or GLIBC_TUNABLES, OMP_STACKSIZE or
//    GOMP_STACKSIZE), and creates the team once, kept for every later loop;
//    when not all of its threads can be created (a limit of the address space
//    or of the processes), the loops go on with those that could.

#include "brindle/memorycheck/CgroupLimits.h"

#include <sys/resource.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// ---- 1. Before the OpenMP runtime starts ----

void beforeTheRuntime();

// OMP_WAIT_POLICY=PASSIVE unless the environment holds OMP_WAIT_POLICY or
// GOMP_SPINCOUNT (the user's own choice, kept).
void letIdleThreadsSleep();

// Keeps the CPUs of the affinity mask the process was started with.
void recordStartCpus();

// The CPUs recordStartCpus kept, in ascending order; where it was not called
// (or the mask did not fit its buffer), those of the calling thread's mask.
std::vector<int> startCpus();

// ---- 2. At main ----

// Fills each of the descriptors 0, 1 and 2 that is closed: with nullDevice
// opened for reading and writing where it opens as a character device;
// otherwise with root (a folder) opened as a path only (O_PATH), on which
// every read and write fails at once with EBADF, without a signal and
// without blocking. Empty when every closed descriptor was filled; else why
// one could not be (it stays closed, and so may every later one).
std::string fillClosedStandardDescriptors(const char* nullDevice, const char* root);

// fillClosedStandardDescriptors("/dev/null", "/"), then the stop handlers.
// Empty when the run may start; else why not (the program then ends with
// that message, before it opens any file).
std::string prepareProcessStart();

// ---- 3. The threads ----

// OMP_NUM_THREADS as the OpenMP runtime reads it: a number of threads, or a
// list of them (one per level of nested loops; the program's loops take the
// first), of decimal numbers above zero between blanks. Anything else the
// runtime leaves aside, as if the variable were not set, and so does the
// program (Invalid). Only in the size of a count do the two part: the runtime
// reads a count into a signed 64-bit number and leaves aside one of 2^63 and
// more (saying so on standard error), while here a count of any size is one,
// beyond the cores like every count above them; the program's own count then
// replaces the runtime's (startThreads), and its line names what was asked.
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

// Plans the threads from the environment, the CPUs the process was started
// with and its quota, and sets them up.
ThreadStart startThreads();

// The warning when fewer threads could be created than planned; empty when
// all were.
std::string missingThreadsText(const ThreadStart& start);
