#pragma once
// The CPU quota of the process: the CPU time its control group (cgroup) may
// take per period, as container runtimes, batch systems and shared servers
// set it. More threads than the quota's CPUs take no more CPU time than it
// gives, and lose time to being stopped and resumed: the thread count follows
// the quota as it follows the affinity mask.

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

// The tightest quota of the process's cgroup and of the cgroups above it
// (a parent's quota holds for its children too), from cgroup v2 (cpu.max)
// and v1 (cpu.cfs_quota_us with cpu.cfs_period_us); none when none is set or
// the files cannot be read. The cgroups are found through /proc/self/cgroup
// and the mounts through /proc/self/mountinfo. root is the folder that
// stands for "/" when the files are read (tests give a folder of their own).
std::optional<CpuQuota> cpuQuota(const std::string& root = "/");
