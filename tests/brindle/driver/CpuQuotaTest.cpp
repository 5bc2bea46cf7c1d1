// The CPU quota of the process, read from the files of its cgroups below a
// folder that stands for "/": /proc/self/cgroup, /proc/self/mountinfo and the
// quota files of the cgroup v2 and v1 hierarchies, as container runtimes,
// batch systems and systemd lay them out.

#include "brindle/driver/CpuQuota.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

TEST(CpuQuotas, AreReadFromTheProcessesCgroupsAndTheTightestHolds)
{
    for (const Case& c : kCases) {
        e2e::TempDir root;
        root.write("proc/self/cgroup", c.cgroup);
        root.write("proc/self/mountinfo", c.mountinfo);
        for (const auto& [path, text] : c.files)
            root.write(path, text);
        const std::optional<CpuQuota> quota = cpuQuota(root.str());
        ASSERT_EQ(quota.has_value(), c.limited) << c.name;
        if (!quota)
            continue;
        EXPECT_EQ(quota->quota, c.quota) << c.name;
        EXPECT_EQ(quota->period, c.period) << c.name;
        EXPECT_EQ(quota->file, c.file) << c.name;
    }
}

} // namespace
