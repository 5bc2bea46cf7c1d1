#pragma once
// The limits the process's control groups (cgroups) set, as container
// runtimes, batch systems (a Slurm job's cgroup) and systemd (a unit's
// MemoryMax or CPUQuota) set them: the CPU time the process may take per
// period, the memory its cgroups may hold, and what each of those cgroups is
// charged. A limit holds for the cgroups below the one that sets it, so every
// cgroup from the process's own one up to the root counts, in the cgroup v2
// hierarchy and in the v1 hierarchies of the controller. The cgroups are
// found through /proc/self/cgroup and the mounts of the hierarchies through
// /proc/self/mountinfo; values that cannot be read set no limit. Where the
// process's cgroup namespace is rooted below the root of a hierarchy's mount
// (unshare --cgroup without a mount of its own: /proc/self/cgroup reads "/",
// the mount's root "/../.."), its cgroup lies in that mount all the same and
// is searched for there: the folder, as many levels below the mount as the
// mount's root lies above the namespace's, that lists the process in its
// cgroup.procs. The search is bounded; where it does not find the cgroup, no
// limit of that hierarchy is seen, and unseenLimitWarnings says so.
//
// More threads than the quota's CPUs take no more CPU time than it gives, and
// lose time to being stopped and resumed: the thread count follows the
// tightest quota as it follows the affinity mask. The room the memory limits
// leave the run is weighed in MemoryRoom.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// root is the folder that stands for "/" when the files are read (tests give
// a folder of their own).

// The tightest quota, the fewest CPUs: cgroup v2 cpu.max, v1
// cpu.cfs_quota_us with cpu.cfs_period_us.
std::optional<CpuQuota> cpuQuota(const std::string& root = "/");

// What the cgroup that sets a limit and the cgroups below it are charged and
// the kernel cannot take back under the limit: the anonymous memory (heap,
// stacks) of their processes, and the shared memory and the files of memory
// file systems (tmpfs), which stay until they are removed; under a limit with
// swap also what they have swapped out. Not the page cache of other files,
// the program's and its libraries' included, which the kernel takes back.
// v2 "anon" and "shmem" of memory.stat; v1 "total_rss", "total_shmem" and
// "total_swap", which count the cgroups below too where memory.use_hierarchy
// is 1. None when the file or the anonymous memory cannot be read; no shared
// memory or swap when only that is missing.
struct CgroupCharge {
    std::uint64_t anonymous = 0;
    std::uint64_t shared = 0;
    std::uint64_t swapped = 0; // limits with swap only
};

// A memory limit that one cgroup sets.
struct MemoryLimit {
    std::uint64_t bytes = 0;
    std::string file;      // the file that sets it, as the process sees it
    std::string folder;    // the cgroup folder of that file, as the process sees it
    bool version2 = false; // in the cgroup v2 hierarchy
    bool withSwap = false; // v1 memory.memsw.limit_in_bytes: memory and swap together
    std::string key;       // where file is a memory.stat: the line that states the limit
    std::optional<CgroupCharge> charge; // what its cgroup is charged (cgroupCharge)
};

// Every memory limit that holds for the process, from its own cgroup up to
// the root, hierarchy by hierarchy: v2 memory.max; v1 memory.limit_in_bytes
// and, after it, memory.memsw.limit_in_bytes (v1 writes "no limit" as a
// number near 2^63, which counts as none). A v1 cgroup whose
// memory.use_hierarchy is 0 is not charged for the cgroups below it: its
// limit and those above it do not hold for the process. v2 memory.swap.max
// limits the swap alone, not what the memory limits count: it is not one of
// them. In v1 the kernel states the limit that holds for the process's own
// cgroup in its memory.stat (hierarchical_memory_limit, with swap accounting
// hierarchical_memsw_limit); where that is below every limit the walk found
// (a limit above what the mounts show), it is one of them too, its file
// that memory.stat. v2 states no such figure: a limit above the root of a
// v2 cgroup namespace is not seen. Each limit comes with what its cgroup is
// charged, as cgroupCharge reads it: the memory.stat of a cgroup is read
// once for all that it tells (the memory check reads the limits at each of
// its checks).
std::vector<MemoryLimit> memoryLimits(const std::string& root = "/");

// What the cgroup of a limit is charged, from its memory.stat.
std::optional<CgroupCharge> cgroupCharge(const MemoryLimit& limit, const std::string& root = "/");

// For each hierarchy of the memory or the cpu controller whose mount shows
// it from above the root of the process's cgroup namespace and where the
// process's cgroup was not found: the warning that no limit of its kind can
// be seen there, e.g. "No memory limit of this process's cgroups can be seen:
// /sys/fs/cgroup/memory shows the cgroups from above the root of its cgroup
// namespace, and its cgroup was not found there (...)". Empty where every
// hierarchy shows the process's cgroup. For the start of a run.
std::vector<std::string> unseenLimitWarnings(const std::string& root = "/");

// The search for the process's own cgroup in a mount whose root lies levels
// cgroups above the root of its cgroup namespace: of the folders levels below
// top (the mount's point), the one whose folder rest (the process's cgroup
// below the namespace's root, "" for that root) lists the process in its
// cgroup.procs, as a path below top; level by level, every folder of one
// listed before those of the next. What is known narrows it before files
// are read: the level, the folder rest below a candidate, and in v2 a cgroup
// whose cgroup.events says that no process lies below it. None where levels
// exceeds kCgroupSearchLevels or the folders listed hold more than entries
// entries before it is found.
constexpr std::size_t kCgroupSearchLevels = 16;
constexpr std::size_t kCgroupSearchEntries = std::size_t(1) << 16; // about a thousand cgroup folders
std::optional<std::string> ownCgroupBelow(const std::string& top, std::size_t levels, const std::string& rest,
                                          bool version2, std::size_t entries = kCgroupSearchEntries);
