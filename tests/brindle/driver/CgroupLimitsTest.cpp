// The CPU quota and the memory limit of the process, read from the files of
// its cgroups below a folder that stands for "/": /proc/self/cgroup,
// /proc/self/mountinfo and the limit files of the cgroup v2 and v1
// hierarchies, as container runtimes, batch systems and systemd lay them out.

#include "brindle/driver/CgroupLimits.h"

#include "support/CgroupBelow.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cgroup_limits_test {

namespace {

// The mounts of a machine with the unified hierarchy (v2) alone, and of one
// with the v1 hierarchies beside it.
const std::string kUnifiedMounts = "24 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
                                   "25 24 0:23 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:12 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 31 0:31 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

struct Case {
    const char* name;
    std::string cgroup;    // /proc/self/cgroup
    std::string mountinfo; // /proc/self/mountinfo
    std::map<std::string, std::string> files;
    bool limited;
    std::uint64_t quota, period;
    std::string file;
};

const std::vector<Case> kCases = {
    {"UnifiedNoLimit", "0::/user.slice/session-2.scope\n", kUnifiedMounts,
     {{"sys/fs/cgroup/user.slice/session-2.scope/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
     false, 0, 0, ""},
    {"UnifiedOwnLimit", "0::/batch/job7\n", kUnifiedMounts,
     {{"sys/fs/cgroup/batch/job7/cpu.max", "150000 100000\n"}, {"sys/fs/cgroup/batch/cpu.max", "max 100000\n"}},
     true, 150000, 100000, "/sys/fs/cgroup/batch/job7/cpu.max"},
    {"UnifiedParentTighter", "0::/batch/job7\n", kUnifiedMounts,
     {{"sys/fs/cgroup/batch/job7/cpu.max", "400000 100000\n"}, {"sys/fs/cgroup/batch/cpu.max", "50000 100000\n"}},
     true, 50000, 100000, "/sys/fs/cgroup/batch/cpu.max"},
    {"UnifiedOtherPeriods", "0::/a/b\n", kUnifiedMounts,
     {{"sys/fs/cgroup/a/b/cpu.max", "300000 200000\n"}, {"sys/fs/cgroup/a/cpu.max", "1200000 1000000\n"}},
     true, 1200000, 1000000, "/sys/fs/cgroup/a/cpu.max"},
    // A container: its own cgroup mounted at /sys/fs/cgroup, seen as "/".
    {"ContainerNamespace", "0::/\n", kUnifiedMounts, {{"sys/fs/cgroup/cpu.max", "200000 100000\n"}}, true, 200000,
     100000, "/sys/fs/cgroup/cpu.max"},
    // A container without a cgroup namespace: the mount shows its cgroup only.
    {"ContainerMountOfItsCgroup", "0::/docker/4f1a\n",
     "25 24 0:23 /docker/4f1a /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n",
     {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, true, 100000, 100000, "/sys/fs/cgroup/cpu.max"},
    {"CgroupOutsideTheMount", "0::/other\n",
     "25 24 0:23 /docker/4f1a /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n",
     {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, false, 0, 0, ""},
    {"NoCpuController", "0::/batch\n", kUnifiedMounts, {{"sys/fs/cgroup/batch/cgroup.procs", ""}}, false, 0, 0, ""},
    {"UnreadableValues", "0::/batch\n", kUnifiedMounts, {{"sys/fs/cgroup/batch/cpu.max", "lots 100000\n"}}, false,
     0, 0, ""},
    {"ZeroPeriod", "0::/batch\n", kUnifiedMounts, {{"sys/fs/cgroup/batch/cpu.max", "100000 0\n"}}, false, 0, 0, ""},
    {"NoFiles", "", "", {}, false, 0, 0, ""},
    {"VersionOneNoLimit", "4:cpu,cpuacct:/\n3:cpuset:/\n0::/\n", kHybridMounts,
     {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
     false, 0, 0, ""},
    {"VersionOneLimit", "4:cpu,cpuacct:/slurm/uid_0/job_12\n3:cpuset:/slurm\n0::/\n", kHybridMounts,
     {{"sys/fs/cgroup/cpu,cpuacct/slurm/uid_0/job_12/cpu.cfs_quota_us", "250000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/slurm/uid_0/job_12/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/slurm/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/slurm/cpu.cfs_period_us", "100000\n"}},
     true, 250000, 100000, "/sys/fs/cgroup/cpu,cpuacct/slurm/uid_0/job_12/cpu.cfs_quota_us"},
    // The two hierarchies side by side: the tighter quota holds.
    {"BothVersions", "4:cpu,cpuacct:/job\n0::/job\n", kHybridMounts,
     {{"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/unified/job/cpu.max", "100000 50000\n"}},
     true, 100000, 50000, "/sys/fs/cgroup/unified/job/cpu.max"},
    // Mount points with blanks are written with octal escapes.
    {"EscapedMountPoint", "1:cpu:/j\n", "40 31 0:29 / /cg\\040roups/cpu rw - cgroup cgroup rw,cpu\n",
     {{"cg roups/cpu/j/cpu.cfs_quota_us", "50000\n"}, {"cg roups/cpu/j/cpu.cfs_period_us", "100000\n"}}, true, 50000,
     100000, "/cg roups/cpu/j/cpu.cfs_quota_us"},
    // A hierarchy without the cpu controller says nothing about the quota.
    {"OtherControllerOnly", "3:cpuset:/job\n", kHybridMounts,
     {{"sys/fs/cgroup/cpuset/job/cpu.cfs_quota_us", "50000\n"},
      {"sys/fs/cgroup/cpuset/job/cpu.cfs_period_us", "100000\n"}},
     false, 0, 0, ""},
};

// The files of a case below root.
template <typename Case>
void writeTree(e2e::TempDir& root, const Case& c)
{
    root.write("proc/self/cgroup", c.cgroup);
    root.write("proc/self/mountinfo", c.mountinfo);
    for (const auto& [path, text] : c.files)
        root.write(path, text);
}

TEST(CpuQuotas, AreReadFromTheProcessesCgroupsAndTheTightestHolds)
{
    for (const Case& c : kCases) {
        e2e::TempDir root;
        writeTree(root, c);
        const std::optional<CpuQuota> quota = cpuQuota(root.str());
        ASSERT_EQ(quota.has_value(), c.limited) << c.name;
        if (!quota)
            continue;
        EXPECT_EQ(quota->quota, c.quota) << c.name;
        EXPECT_EQ(quota->period, c.period) << c.name;
        EXPECT_EQ(quota->file, c.file) << c.name;
    }
}

// A batch job's memory limit lies in its own cgroup, below the root of the
// hierarchy (a Slurm job's cgroup, a systemd unit with MemoryMax); a parent's
// limit holds for its children too.
struct MemoryCase {
    const char* name;
    std::string cgroup;
    std::string mountinfo;
    std::map<std::string, std::string> files;
    std::uint64_t bytes; // 0: no limit
    std::string file;
};

const std::string kMemoryHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char* kNoLimitV1 = "9223372036854771712\n";

const std::vector<MemoryCase> kMemoryCases = {
    {"UnifiedNoLimit", "0::/user.slice/session-2.scope\n", kUnifiedMounts,
     {{"sys/fs/cgroup/user.slice/session-2.scope/memory.max", "max\n"}, {"sys/fs/cgroup/user.slice/memory.max", "max\n"}},
     0, ""},
    {"UnifiedJobBelowTheRoot", "0::/system.slice/slurmstepd.scope/job_12/step_0\n", kUnifiedMounts,
     {{"sys/fs/cgroup/system.slice/slurmstepd.scope/job_12/step_0/memory.max", "max\n"},
      {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_12/memory.max", "314572800\n"},
      {"sys/fs/cgroup/system.slice/memory.max", "max\n"}},
     314572800, "/sys/fs/cgroup/system.slice/slurmstepd.scope/job_12/memory.max"},
    {"UnifiedParentTighter", "0::/run-u7.service\n", kUnifiedMounts,
     {{"sys/fs/cgroup/run-u7.service/memory.max", "1073741824\n"}, {"sys/fs/cgroup/memory.max", "536870912\n"}},
     536870912, "/sys/fs/cgroup/memory.max"},
    {"ContainerNamespace", "0::/\n", kUnifiedMounts, {{"sys/fs/cgroup/memory.max", "2147483648\n"}}, 2147483648u,
     "/sys/fs/cgroup/memory.max"},
    // A cgroup namespace over the host's mount: the mount's root lies above
    // the namespace's, so the process's cgroup is nowhere in what it shows
    // and its limit is not seen (the file below is the host's root).
    {"NamespaceOverTheHostsMount", "0::/\n",
     "25 24 0:23 /../.. /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n",
     {{"sys/fs/cgroup/memory.max", "2147483648\n"}}, 0, ""},
    {"VersionOneGroupBelowTheRoot", "5:memory:/batch/job7\n4:cpu,cpuacct:/\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes", "299999232\n"},
      {"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", kNoLimitV1}},
     299999232, "/sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes"},
    {"VersionOneNoLimit", "5:memory:/batch\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", kNoLimitV1}},
     0, ""},
    // The two hierarchies side by side: the tighter limit holds.
    {"BothVersions", "5:memory:/job\n0::/job\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "800000000\n"},
      {"sys/fs/cgroup/unified/job/memory.max", "600000000\n"}},
     600000000, "/sys/fs/cgroup/unified/job/memory.max"},
    // The memory controller's files only: a quota of CPU says nothing of memory.
    {"CpuQuotaOnly", "0::/batch\n", kUnifiedMounts, {{"sys/fs/cgroup/batch/cpu.max", "100000 100000\n"}}, 0, ""},
    {"HierarchyWithoutMemory", "4:cpu,cpuacct:/job\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/cpu,cpuacct/job/memory.limit_in_bytes", "1000000\n"}}, 0, ""},
    {"UnreadableValue", "0::/batch\n", kUnifiedMounts, {{"sys/fs/cgroup/batch/memory.max", "300M\n"}}, 0, ""},
    {"NoFiles", "", "", {}, 0, ""},
};

TEST(MemoryLimits, AreReadFromTheProcessesCgroupsAndTheTightestHolds)
{
    for (const MemoryCase& c : kMemoryCases) {
        e2e::TempDir root;
        writeTree(root, c);
        const std::optional<MemoryLimit> limit = memoryLimit(root.str());
        ASSERT_EQ(limit.has_value(), c.bytes != 0) << c.name;
        if (!limit)
            continue;
        EXPECT_EQ(limit->bytes, c.bytes) << c.name;
        EXPECT_EQ(limit->file, c.file) << c.name;
    }
}

// What the processes under a limit are charged and the kernel cannot take
// back: v2 "anon" and "shmem", v1 "total_rss" and "total_shmem" of the
// memory.stat of the cgroup that sets the limit (its children included; v1
// "rss" and "shmem" count the cgroup's own processes only). The page cache
// ("file", "cache") is not.
struct ChargeCase {
    const char* name;
    bool version2;
    std::string stat; // memory.stat; empty: no file
    std::optional<std::uint64_t> anonymous, shared;
};

const std::vector<ChargeCase> kChargeCases = {
    {"VersionTwo", true, "anon 5242880\nfile 1048576\nshmem 3145728\nanon_thp 2097152\n", 5242880u, 3145728u},
    {"VersionTwoNone", true, "anon 0\nfile 1048576\nshmem 0\n", 0u, 0u},
    {"VersionTwoWithoutSharedMemory", true, "anon 4096\nfile 1048576\n", 4096u, 0u},
    {"VersionOneWithChildren", false,
     "cache 1048576\nrss 4096\nshmem 8192\ntotal_cache 1048576\ntotal_rss 8388608\ntotal_shmem 524288\n",
     8388608u, 524288u},
    {"VersionOneKeysOfTheOtherVersion", false, "anon 5242880\nrss 4096\nshmem 4096\n", std::nullopt, std::nullopt},
    {"UnreadableValue", true, "anon lots\nshmem 4096\n", std::nullopt, std::nullopt},
    {"NoFile", true, "", std::nullopt, std::nullopt},
};

TEST(MemoryLimits, WhatALimitIsChargedIsReadFromTheCgroupThatSetsIt)
{
    for (const ChargeCase& c : kChargeCases) {
        e2e::TempDir root;
        if (!c.stat.empty())
            root.write("sys/fs/cgroup/job/memory.stat", c.stat);
        MemoryLimit limit;
        limit.bytes = 1u << 30;
        limit.folder = "/sys/fs/cgroup/job";
        limit.version2 = c.version2;
        limit.file = limit.folder + (c.version2 ? "/memory.max" : "/memory.limit_in_bytes");
        const std::optional<CgroupCharge> charge = cgroupCharge(limit, root.str());
        ASSERT_EQ(charge.has_value(), c.anonymous.has_value()) << c.name;
        if (charge) {
            EXPECT_EQ(charge->anonymous, *c.anonymous) << c.name;
            EXPECT_EQ(charge->shared, *c.shared) << c.name;
        }
    }
}

// The room of the run: the limit that leaves the least, less what is held
// against it. Under a cgroup's limit the anonymous memory of this process
// and of the other processes under it and the shared memory and tmpfs files
// hold it; the pages of the program and its libraries do not.
TEST(MemoryLimits, TheRoomIsThatOfTheTightestLimitLessWhatIsHeldAgainstIt)
{
    const std::uint64_t physical =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t MiB = 1u << 20;
    const ProcessMemory own = processMemory();
    ASSERT_GT(own.resident, 0u);
    ASSERT_GT(own.mapped, own.resident);
    ASSERT_LE(own.anonymous, own.resident);
    // What this process holds changes a little between two readings.
    const std::uint64_t slack = 64 * MiB;
    struct RoomCase {
        const char* name;
        std::uint64_t limit;            // the cgroup's, 0: none
        std::string stat;               // its memory.stat, empty: none
        MemoryRoom::Kind kind;
        std::uint64_t others;           // about
        std::uint64_t shared;
    };
    const std::uint64_t half = physical / 2 / MiB * MiB;
    const std::string otherAnonymous = std::to_string(own.anonymous + 300 * MiB);
    const std::vector<RoomCase> cases = {
        {"NoCgroupLimit", 0, "", MemoryRoom::Kind::Physical, 0, 0},
        {"CgroupLimitAlone", half, "anon 0\n", MemoryRoom::Kind::Cgroup, 0, 0},
        {"OtherProcessesUnderTheLimit", half, "anon " + otherAnonymous + "\n", MemoryRoom::Kind::Cgroup, 300 * MiB,
         0},
        {"SharedMemoryAndTmpfsFiles", half, "anon 0\nfile 524288000\nshmem 209715200\n", MemoryRoom::Kind::Cgroup, 0,
         200 * MiB},
        {"NoStatFile", half, "", MemoryRoom::Kind::Cgroup, 0, 0},
        {"CgroupLimitAbovePhysicalMemory", physical + 1024 * MiB, "anon 0\n", MemoryRoom::Kind::Physical, 0, 0},
    };
    for (const RoomCase& c : cases) {
        e2e::TempDir root;
        root.write("proc/self/cgroup", "0::/job\n");
        root.write("proc/self/mountinfo", kUnifiedMounts);
        if (c.limit > 0)
            root.write("sys/fs/cgroup/job/memory.max", std::to_string(c.limit) + "\n");
        if (!c.stat.empty())
            root.write("sys/fs/cgroup/job/memory.stat", c.stat);
        const MemoryRoom room = memoryRoom(root.str());
        ASSERT_EQ(room.kind, c.kind) << c.name;
        EXPECT_EQ(room.limit, c.kind == MemoryRoom::Kind::Physical ? physical : c.limit) << c.name;
        const bool cgroup = c.kind == MemoryRoom::Kind::Cgroup;
        EXPECT_NEAR(static_cast<double>(room.held), static_cast<double>(cgroup ? own.anonymous : own.resident),
                    static_cast<double>(slack))
            << c.name;
        EXPECT_NEAR(static_cast<double>(room.others), static_cast<double>(c.others), static_cast<double>(slack))
            << c.name;
        EXPECT_EQ(room.shared, c.shared) << c.name;
        EXPECT_EQ(room.room(), room.limit - room.held - room.others - room.shared) << c.name;
        EXPECT_EQ(room.file, c.kind == MemoryRoom::Kind::Cgroup ? "/sys/fs/cgroup/job/memory.max" : "") << c.name;
    }
}

// ulimit -v: the mapped address space holds it. In a child, whose limit is
// set below what this process maps plus a GiB.
TEST(MemoryLimits, UnderAnAddressSpaceLimitTheMappedMemoryHoldsIt)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint64_t mapped = processMemory().mapped;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped + (1ull << 30));
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        const MemoryRoom room = memoryRoom("/nonexistent");
        const bool right = room.kind == MemoryRoom::Kind::AddressSpace && room.limit == limit.rlim_cur &&
                           room.held >= mapped && room.held < mapped + (256ull << 20) && room.others == 0;
        _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}


// Under a real limit: the files of a memory file system written by a process
// in the cgroup are charged to it and hold the limit, as the kernel counts
// them; this process's own share is its anonymous memory, not the pages of
// the program and its libraries. In a child moved into a cgroup below this
// process's own one.
TEST(MemoryLimits, TmpfsFilesUnderARealLimitHoldIt)
{
    struct statfs shm {};
    if (statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const std::string limit = std::to_string(512u << 20);
    e2e::CgroupBelow group("memory", {{"memory.limit_in_bytes", limit}}, {{"memory.max", limit}});
    if (!group.made())
        GTEST_SKIP() << group.why();
    const std::string procs = group.wrapper().back();
    const std::string file = "/dev/shm/brindle-test-" + std::to_string(getpid());
    constexpr std::uint64_t kFileBytes = 48u << 20;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 1: not moved; 2: file not written; 3: the room before it is wrong; 4: after it.
        std::ofstream(procs) << getpid() << "\n";
        const MemoryRoom before = memoryRoom();
        if (before.kind != MemoryRoom::Kind::Cgroup)
            _exit(1);
        {
            std::ofstream out(file, std::ios::binary);
            const std::string block(1u << 20, 'x');
            for (std::uint64_t written = 0; written < kFileBytes; written += block.size())
                out << block;
            if (!out.flush())
                _exit(2);
        }
        const MemoryRoom after = memoryRoom();
        const ProcessMemory own = processMemory();
        std::remove(file.c_str());
        if (before.held > own.anonymous + (16u << 20) || before.held >= own.resident)
            _exit(3);
        const bool counted = after.shared >= before.shared + kFileBytes &&
                             after.room() + kFileBytes <= before.room() + (16u << 20);
        _exit(counted ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::remove(file.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

} // namespace cgroup_limits_test
