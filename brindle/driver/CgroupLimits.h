#pragma once
// The limits the process's control groups (cgroups) set, as container
// runtimes, batch systems (a Slurm job's cgroup) and systemd (a unit's
// MemoryMax or CPUQuota) set them: the CPU time the process may take per
// period and the memory it may use. A limit holds for the cgroups below the
// one that sets it, so the tightest one counts from the process's own cgroup
// up to the root, in the cgroup v2 hierarchy and in the v1 hierarchies of the
// controller. The cgroups are found through /proc/self/cgroup and the mounts
// of the hierarchies through /proc/self/mountinfo; values that cannot be read
// set no limit.
//
// More threads than the quota's CPUs take no more CPU time than it gives, and
// lose time to being stopped and resumed: the thread count follows the quota
// as it follows the affinity mask. A run that needs more memory than its
// cgroup allows is ended by the kernel without a word: the memory check of
// the build (MemoryCheck.h) weighs what the steps still to come need, with
// what is held already, against the limit.

#include <cstdint>
#include <optional>
#include <string>

struct CpuQuota {
    std::uint64_t quota = 0;  // microseconds of CPU time per period
    std::uint64_t period = 1; // microseconds
    std::string file;         // the file that sets it, as the process sees it

    // The threads the quota keeps busy: quota / period rounded up (at least
    // one, at most what an int holds).
    int threads() const;
    // quota / period in CPUs, e.g. "1.5" (rounded up to thousandths).
    std::string cpusText() const;
};

struct MemoryLimit {
    std::uint64_t bytes = 0;
    std::string file;      // the file that sets it, as the process sees it
    std::string folder;    // the cgroup folder of that file, as the process sees it
    bool version2 = false; // in the cgroup v2 hierarchy
};

// root is the folder that stands for "/" when the files are read (tests give
// a folder of their own).

// The tightest quota: cgroup v2 cpu.max, v1 cpu.cfs_quota_us with
// cpu.cfs_period_us.
std::optional<CpuQuota> cpuQuota(const std::string& root = "/");

// The tightest memory limit: cgroup v2 memory.max, v1 memory.limit_in_bytes
// (v1 writes "no limit" as a number near 2^63, which counts as none).
std::optional<MemoryLimit> memoryLimit(const std::string& root = "/");

// What the cgroup that sets a limit and the cgroups below it are charged and
// the kernel cannot take back under the limit: the anonymous memory (heap,
// stacks) of their processes, and the shared memory and the files of memory
// file systems (tmpfs), which stay until they are removed. Not the page
// cache of other files, the program's and its libraries' included, which the
// kernel takes back. v2 "anon" and "shmem" of memory.stat, v1 "total_rss"
// and "total_shmem". None when the file or the anonymous memory cannot be
// read; no shared memory when only that is missing.
struct CgroupCharge {
    std::uint64_t anonymous = 0;
    std::uint64_t shared = 0;
};
std::optional<CgroupCharge> cgroupCharge(const MemoryLimit& limit, const std::string& root = "/");

// What this process holds, from /proc/self/status.
struct ProcessMemory {
    std::uint64_t resident = 0;  // resident set: anonymous memory, shared memory and the pages of mapped files
    std::uint64_t anonymous = 0; // the anonymous part of it
    std::uint64_t shared = 0;    // the shared memory part of it (also charged as the cgroup's shared memory)
    std::uint64_t mapped = 0;    // mapped address space
};
ProcessMemory processMemory();

// The tightest limit on the memory of the run and what is held against it now.
struct MemoryRoom {
    enum class Kind {
        Physical,     // the physical memory of the machine; the resident set holds it
        AddressSpace, // ulimit -v; the mapped address space holds it
        Cgroup,       // a cgroup's memory limit; what it is charged and cannot take back holds it: the
                      // anonymous memory of this process and of the others under the limit, and the
                      // shared memory and tmpfs files
    };
    Kind kind = Kind::Physical;
    std::uint64_t limit = 0;
    std::uint64_t held = 0;   // held by this process
    std::uint64_t others = 0; // Cgroup: the anonymous memory of other processes under the limit
    std::uint64_t shared = 0; // Cgroup: the shared memory and tmpfs files charged to the limit
    std::string file;         // Cgroup: the file that sets the limit

    std::uint64_t room() const
    {
        const std::uint64_t used = held + others + shared;
        return limit > used ? limit - used : 0;
    }
};

// Of the physical memory, the address-space limit and the tightest cgroup
// memory limit, the one that leaves the least room. root as for
// memoryLimit (the cgroup files only).
MemoryRoom memoryRoom(const std::string& root = "/");
