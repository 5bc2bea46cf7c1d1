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
// cgroup allows is ended by the kernel without a word: the checks before the
// big steps compare their needs with the limit.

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
    std::string file; // the file that sets it, as the process sees it
};

// root is the folder that stands for "/" when the files are read (tests give
// a folder of their own).

// The tightest quota: cgroup v2 cpu.max, v1 cpu.cfs_quota_us with
// cpu.cfs_period_us.
std::optional<CpuQuota> cpuQuota(const std::string& root = "/");

// The tightest memory limit: cgroup v2 memory.max, v1 memory.limit_in_bytes
// (v1 writes "no limit" as a number near 2^63, which counts as none).
std::optional<MemoryLimit> memoryLimit(const std::string& root = "/");

// The memory a run may take: the physical memory, no more than the room its
// address-space limit (ulimit -v) leaves beside what is mapped already, nor
// than its cgroups' memory limit.
std::uint64_t availableMemory();
