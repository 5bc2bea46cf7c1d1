// The CPU quota and the memory limits of the process and what those are
// charged, read from the files of its cgroups below a folder that stands for
// "/": /proc/self/cgroup, /proc/self/mountinfo and the files of the cgroup v2
// and v1 hierarchies, as container runtimes, batch systems and systemd lay
// them out.

#include "brindle/memorycheck/CgroupLimits.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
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
// limit holds for its children too, and is shared by them: every limit on the
// path counts, the process's own cgroup's first.
struct MemoryCase {
    const char* name;
    std::string cgroup;
    std::string mountinfo;
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::uint64_t, std::string>> limits; // bytes, file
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
     {}},
    {"UnifiedJobBelowTheRoot", "0::/system.slice/slurmstepd.scope/job_12/step_0\n", kUnifiedMounts,
     {{"sys/fs/cgroup/system.slice/slurmstepd.scope/job_12/step_0/memory.max", "max\n"},
      {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_12/memory.max", "314572800\n"},
      {"sys/fs/cgroup/system.slice/memory.max", "max\n"}},
     {{314572800, "/sys/fs/cgroup/system.slice/slurmstepd.scope/job_12/memory.max"}}},
    {"UnifiedParentTighter", "0::/run-u7.service\n", kUnifiedMounts,
     {{"sys/fs/cgroup/run-u7.service/memory.max", "1073741824\n"}, {"sys/fs/cgroup/memory.max", "536870912\n"}},
     {{1073741824, "/sys/fs/cgroup/run-u7.service/memory.max"}, {536870912, "/sys/fs/cgroup/memory.max"}}},
    // A parent larger in bytes than its child's limit holds as well: it is
    // shared with the child's siblings.
    {"UnifiedParentLarger", "0::/job/step_1\n", kUnifiedMounts,
     {{"sys/fs/cgroup/job/step_1/memory.max", "304087040\n"}, {"sys/fs/cgroup/job/memory.max", "314572800\n"},
      {"sys/fs/cgroup/job/memory.swap.max", "0\n"}},
     {{304087040, "/sys/fs/cgroup/job/step_1/memory.max"}, {314572800, "/sys/fs/cgroup/job/memory.max"}}},
    {"ContainerNamespace", "0::/\n", kUnifiedMounts, {{"sys/fs/cgroup/memory.max", "2147483648\n"}},
     {{2147483648u, "/sys/fs/cgroup/memory.max"}}},
    // A cgroup namespace over the host's mount: the mount's root lies above
    // the namespace's, so the process's cgroup is nowhere in what it shows
    // and its limit is not seen (the file below is the host's root).
    {"NamespaceOverTheHostsMount", "0::/\n",
     "25 24 0:23 /../.. /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n",
     {{"sys/fs/cgroup/memory.max", "2147483648\n"}}, {}},
    {"VersionOneGroupBelowTheRoot", "5:memory:/batch/job7\n4:cpu,cpuacct:/\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes", "299999232\n"},
      {"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", kNoLimitV1}},
     {{299999232, "/sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes"}}},
    // v1: a limit of memory and swap beside the limit of memory, on the
    // process's cgroup and on its parent.
    {"VersionOneWithSwap", "5:memory:/batch/job7\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes", "299999232\n"},
      {"sys/fs/cgroup/memory/batch/job7/memory.memsw.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/batch/memory.use_hierarchy", "1\n"},
      {"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", "314572800\n"},
      {"sys/fs/cgroup/memory/batch/memory.memsw.limit_in_bytes", "419430400\n"}},
     {{299999232, "/sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes"},
      {314572800, "/sys/fs/cgroup/memory/batch/memory.limit_in_bytes"},
      {419430400, "/sys/fs/cgroup/memory/batch/memory.memsw.limit_in_bytes"}}},
    // v1: a parent that is not charged for its children limits them not,
    // nor do those above it.
    {"VersionOneParentWithoutHierarchy", "5:memory:/batch/job7\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes", "299999232\n"},
      {"sys/fs/cgroup/memory/batch/job7/memory.use_hierarchy", "1\n"},
      {"sys/fs/cgroup/memory/batch/memory.use_hierarchy", "0\n"},
      {"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", "104857600\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", "52428800\n"}},
     {{299999232, "/sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes"}}},
    // A second mount of the hierarchy that shows the job's step alone (a
    // bind mount of its cgroup, as job managers and container runtimes make
    // them), listed before or after the mount of the whole hierarchy: the
    // job's limit above the step is read through the mount that shows it.
    {"SecondMountOfTheStepAfter", "5:memory:/job/step\n0::/\n",
     kMemoryHybridMounts + "52 31 0:32 /job/step /run/step-cgroup rw,relatime - cgroup cgroup rw,memory\n",
     {{"sys/fs/cgroup/memory/job/step/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/job/memory.use_hierarchy", "1\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "104857600\n"},
      {"run/step-cgroup/memory.limit_in_bytes", kNoLimitV1}},
     {{104857600, "/sys/fs/cgroup/memory/job/memory.limit_in_bytes"}}},
    {"SecondMountOfTheStepBefore", "5:memory:/job/step\n0::/\n",
     "30 22 0:32 /job/step /run/step-cgroup rw,relatime - cgroup cgroup rw,memory\n" + kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/job/step/memory.limit_in_bytes", "209715200\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "104857600\n"},
      {"run/step-cgroup/memory.limit_in_bytes", "209715200\n"}},
     {{209715200, "/sys/fs/cgroup/memory/job/step/memory.limit_in_bytes"},
      {104857600, "/sys/fs/cgroup/memory/job/memory.limit_in_bytes"}}},
    {"SecondMountVersionTwo", "0::/job/step\n",
     kUnifiedMounts + "26 24 0:23 /job/step /run/step-cgroup rw,nosuid - cgroup2 cgroup2 rw\n",
     {{"sys/fs/cgroup/job/step/memory.max", "max\n"}, {"sys/fs/cgroup/job/memory.max", "104857600\n"},
      {"run/step-cgroup/memory.max", "max\n"}},
     {{104857600, "/sys/fs/cgroup/job/memory.max"}}},
    // The step's cgroup mounted over the hierarchy's mount point: below it
    // the files are the step's, and what the first mount showed is hidden.
    {"StepMountedOverTheHierarchy", "5:memory:/job/step\n0::/\n",
     kMemoryHybridMounts + "52 35 0:32 /job/step /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n",
     {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "209715200\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "104857600\n"},
      {"sys/fs/cgroup/memory/job/step/memory.limit_in_bytes", "104857600\n"}},
     {{209715200, "/sys/fs/cgroup/memory/memory.limit_in_bytes"}}},
    // The kernel's own figure in the memory.stat of the process's cgroup: a
    // container's cgroup namespace rooted at the run's cgroup, the hierarchy
    // mounted there, the limit on the cgroup above it, which no mount shows.
    {"VersionOneNamespaceRootedAtTheRun", "5:memory:/\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/memory.stat", "total_rss 4096\nhierarchical_memory_limit 314572800\n"
                                           "hierarchical_memsw_limit 9223372036854771712\n"}},
     {{314572800, "/sys/fs/cgroup/memory/memory.stat hierarchical_memory_limit"}}},
    // The run's cgroup mounted over the hierarchy's mount point, a limit of
    // memory and one of memory and swap above it.
    {"VersionOneRunMountedOverTheHierarchy", "5:memory:/job/run\n0::/\n",
     kMemoryHybridMounts + "52 35 0:32 /job/run /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n",
     {{"sys/fs/cgroup/memory/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/memory.stat", "hierarchical_memory_limit 104857600\nhierarchical_memsw_limit "
                                           "209715200\ntotal_rss 4096\n"}},
     {{104857600, "/sys/fs/cgroup/memory/memory.stat hierarchical_memory_limit"},
      {209715200, "/sys/fs/cgroup/memory/memory.stat hierarchical_memsw_limit"}}},
    // Where the walk finds the limit the kernel states, or a tighter one, the
    // walk's limit stands alone: its cgroup's charge counts the others under it.
    {"VersionOneKernelFigureOfALimitTheWalkFinds", "5:memory:/job/run\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/job/run/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/job/run/memory.stat", "hierarchical_memory_limit 104857600\n"},
      {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "104857600\n"}},
     {{104857600, "/sys/fs/cgroup/memory/job/memory.limit_in_bytes"}}},
    {"VersionOneKernelFigureNoLimit", "5:memory:/\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/memory.stat", "hierarchical_memory_limit 9223372036854771712\n"}}, {}},
    {"VersionOneNoLimit", "5:memory:/batch\n0::/\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", kNoLimitV1}},
     {}},
    // The two hierarchies side by side: the limits of both hold.
    {"BothVersions", "5:memory:/job\n0::/job\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "800000000\n"},
      {"sys/fs/cgroup/unified/job/memory.max", "600000000\n"}},
     {{800000000, "/sys/fs/cgroup/memory/job/memory.limit_in_bytes"},
      {600000000, "/sys/fs/cgroup/unified/job/memory.max"}}},
    // The memory controller's files only: a quota of CPU says nothing of memory.
    {"CpuQuotaOnly", "0::/batch\n", kUnifiedMounts, {{"sys/fs/cgroup/batch/cpu.max", "100000 100000\n"}}, {}},
    {"HierarchyWithoutMemory", "4:cpu,cpuacct:/job\n", kMemoryHybridMounts,
     {{"sys/fs/cgroup/cpu,cpuacct/job/memory.limit_in_bytes", "1000000\n"}}, {}},
    {"UnreadableValue", "0::/batch\n", kUnifiedMounts, {{"sys/fs/cgroup/batch/memory.max", "300M\n"}}, {}},
    {"NoFiles", "", "", {}, {}},
};

TEST(MemoryLimits, EveryLimitOnThePathIsRead)
{
    for (const MemoryCase& c : kMemoryCases) {
        e2e::TempDir root;
        writeTree(root, c);
        std::vector<std::pair<std::uint64_t, std::string>> read;
        for (const MemoryLimit& limit : memoryLimits(root.str())) {
            read.emplace_back(limit.bytes, limit.file + (limit.key.empty() ? "" : " " + limit.key));
            EXPECT_EQ(limit.folder + limit.file.substr(limit.file.rfind('/')), limit.file) << c.name;
            EXPECT_EQ(limit.withSwap, (limit.file + limit.key).find("memsw") != std::string::npos) << c.name;
            EXPECT_EQ(limit.version2, limit.file.find("memory.max") != std::string::npos) << c.name;
        }
        EXPECT_EQ(read, c.limits) << c.name;
    }
}

// A cgroup namespace rooted below the root of the hierarchy's mount, the
// mount left as it was (unshare --cgroup without a mount of its own): the
// process's cgroup reads "/" or a path below the namespace's root, the
// mount's root "/.." once for every cgroup between them. The process's
// cgroup is the folder at that level that lists it in its cgroup.procs
// ("{pid}" stands for this process's id), another one of the same shape
// (a sibling's) is not; the limits are those of its folder and of every one
// above it up to the mount's root, the CPU quota is found the same way.
// Where it is not found, no limit is seen and the start warns, naming the
// mount and the kinds of limit it hides.
struct NamespaceCase {
    const char* name;
    std::string cgroup;
    std::string mountinfo;
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::uint64_t, std::string>> limits; // bytes, file
    std::string quotaFile;                                     // of the CPU quota, "" none
    std::vector<std::string> warnings;                         // how each begins
};

// The v1 hierarchies of memory and cpu mounted with their roots levels
// cgroups above the namespace's root.
std::string hiddenVersionOneMounts(int levels)
{
    std::string root;
    for (int k = 0; k < levels; ++k)
        root += "/..";
    return "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
           "35 31 0:32 " + root + " /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
           "32 31 0:29 " + root + " /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
}
std::string hiddenUnifiedMount(const std::string& root)
{
    return "24 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
           "25 24 0:23 " + root + " /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n";
}
const std::string kNoneFound = "No memory limit of this process's cgroups can be seen: /sys/fs/cgroup/memory shows";

const std::vector<NamespaceCase> kNamespaceCases = {
    // The case: the run in a child of a limited parent, the
    // namespace rooted at a cgroup of that child, four levels below the
    // mount's root; a sibling's cgroup of the same shape under a tighter
    // limit is not the run's. The cpu hierarchy likewise.
    {"VersionOneParentOfTheNamespacesRoot", "5:memory:/\n4:cpu,cpuacct:/\n0::/\n", hiddenVersionOneMounts(4),
     {{"sys/fs/cgroup/memory/job/a/run/step/cgroup.procs", "1\n{pid}\n"},
      {"sys/fs/cgroup/memory/job/a/run/step/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/job/a/run/step/memory.stat", "total_rss 4096\nhierarchical_memory_limit 104857600\n"},
      {"sys/fs/cgroup/memory/job/a/run/memory.limit_in_bytes", kNoLimitV1},
      {"sys/fs/cgroup/memory/job/a/memory.limit_in_bytes", "104857600\n"},
      {"sys/fs/cgroup/memory/job/b/run/step/cgroup.procs", "77\n"},
      {"sys/fs/cgroup/memory/job/b/memory.limit_in_bytes", "52428800\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/a/run/step/cgroup.procs", "{pid}\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/a/cpu.cfs_quota_us", "150000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/a/cpu.cfs_period_us", "100000\n"}},
     {{104857600, "/sys/fs/cgroup/memory/job/a/memory.limit_in_bytes"}},
     "/sys/fs/cgroup/cpu,cpuacct/job/a/cpu.cfs_quota_us",
     {}},
    // A limit above the mount's root, which the kernel states in the
    // memory.stat of the cgroup found.
    {"VersionOneLimitAboveTheMountsRoot", "5:memory:/\n0::/\n", hiddenVersionOneMounts(2),
     {{"sys/fs/cgroup/memory/run/step/cgroup.procs", "{pid}\n"},
      {"sys/fs/cgroup/memory/run/step/memory.stat", "hierarchical_memory_limit 209715200\ntotal_rss 4096\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", kNoLimitV1}},
     {{209715200, "/sys/fs/cgroup/memory/run/step/memory.stat hierarchical_memory_limit"}},
     "",
     {}},
    // The process in a cgroup below the namespace's root.
    {"VersionOneCgroupBelowTheNamespacesRoot", "5:memory:/sub\n0::/\n", hiddenVersionOneMounts(2),
     {{"sys/fs/cgroup/memory/a/ns/sub/cgroup.procs", "{pid}\n"},
      {"sys/fs/cgroup/memory/a/ns/cgroup.procs", "{pid}\n"}, // not the level of its cgroup
      {"sys/fs/cgroup/memory/a/ns/sub/memory.limit_in_bytes", "300000000\n"},
      {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "2000000000\n"}},
     {{300000000, "/sys/fs/cgroup/memory/a/ns/sub/memory.limit_in_bytes"},
      {2000000000, "/sys/fs/cgroup/memory/a/memory.limit_in_bytes"}},
     "",
     {}},
    {"VersionTwoParentOfTheNamespacesRoot", "0::/\n", hiddenUnifiedMount("/../.."),
     {{"sys/fs/cgroup/kubepods/pod0/cgroup.events", "populated 0\nfrozen 0\n"},
      {"sys/fs/cgroup/kubepods/pod1/cgroup.events", "populated 1\nfrozen 0\n"},
      {"sys/fs/cgroup/kubepods/pod1/cgroup.procs", "{pid}\n"},
      {"sys/fs/cgroup/kubepods/pod1/memory.max", "max\n"},
      {"sys/fs/cgroup/kubepods/memory.max", "314572800\n"},
      {"sys/fs/cgroup/kubepods/cpu.max", "50000 100000\n"}},
     {{314572800, "/sys/fs/cgroup/kubepods/memory.max"}},
     "/sys/fs/cgroup/kubepods/cpu.max",
     {}},
    // Moved out of the namespace's root after it was made: "/../other".
    {"VersionTwoMovedOutOfTheNamespacesRoot", "0::/../other\n", hiddenUnifiedMount("/../../.."),
     {{"sys/fs/cgroup/a/b/other/cgroup.procs", "{pid}\n"},
      {"sys/fs/cgroup/a/b/other/memory.max", "1000000\n"},
      {"sys/fs/cgroup/a/b/ns/cgroup.procs", ""},
      {"sys/fs/cgroup/a/memory.max", "5000000\n"}},
     {{1000000, "/sys/fs/cgroup/a/b/other/memory.max"}, {5000000, "/sys/fs/cgroup/a/memory.max"}},
     "",
     {}},
    // Above the root of a mount made in the namespace: not shown.
    {"VersionTwoMovedAboveTheMountsRoot", "0::/../other\n", hiddenUnifiedMount("/"),
     {{"sys/fs/other/memory.max", "1000000\n"}, {"sys/fs/cgroup/memory.max", "2000000\n"}},
     {},
     "",
     {}},
    // Not found: no folder lists the process, or it lies deeper than the
    // search goes.
    {"VersionOneNotFound", "5:memory:/\n0::/\n", hiddenVersionOneMounts(2),
     {{"sys/fs/cgroup/memory/a/b/cgroup.procs", "77\n"}, {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "1000000\n"}},
     {},
     "",
     {kNoneFound}},
    {"VersionOneTooDeep", "5:memory:/\n0::/\n", hiddenVersionOneMounts(int(kCgroupSearchLevels) + 1),
     {{"sys/fs/cgroup/memory/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/cgroup.procs", "{pid}\n"},
      {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "1000000\n"}},
     {},
     "",
     {kNoneFound}},
    {"VersionTwoNotFound", "0::/\n", hiddenUnifiedMount("/../.."),
     {{"sys/fs/cgroup/cgroup.controllers", "cpuset cpu io memory pids\n"},
      {"sys/fs/cgroup/a/b/cgroup.procs", "77\n"}},
     {},
     "",
     {"No memory limit or CPU quota of this process's cgroups can be seen: /sys/fs/cgroup shows"}},
    // The unified hierarchy beside the v1 ones, with neither controller.
    {"VersionTwoWithoutTheControllers", "0::/\n", hiddenUnifiedMount("/../.."),
     {{"sys/fs/cgroup/cgroup.controllers", "hugetlb\n"}},
     {},
     "",
     {}},
};

TEST(MemoryLimits, BehindACgroupNamespaceTheProcesssCgroupIsFoundOrTheStartWarns)
{
    const std::string pid = std::to_string(getpid());
    for (const NamespaceCase& c : kNamespaceCases) {
        e2e::TempDir root;
        root.write("proc/self/cgroup", c.cgroup);
        root.write("proc/self/mountinfo", c.mountinfo);
        for (const auto& [path, text] : c.files)
            root.write(path, std::regex_replace(text, std::regex("\\{pid\\}"), pid));
        std::vector<std::pair<std::uint64_t, std::string>> read;
        for (const MemoryLimit& limit : memoryLimits(root.str()))
            read.emplace_back(limit.bytes, limit.file + (limit.key.empty() ? "" : " " + limit.key));
        EXPECT_EQ(read, c.limits) << c.name;
        const std::optional<CpuQuota> quota = cpuQuota(root.str());
        EXPECT_EQ(quota ? quota->file : "", c.quotaFile) << c.name;
        const std::vector<std::string> warnings = unseenLimitWarnings(root.str());
        ASSERT_EQ(warnings.size(), c.warnings.size()) << c.name;
        for (std::size_t k = 0; k < warnings.size(); ++k)
            EXPECT_EQ(warnings[k].substr(0, c.warnings[k].size()), c.warnings[k]) << c.name << ": " << warnings[k];
    }
}

// The search is bounded by the entries of the folders it lists; in v2 it
// passes over a subtree in which no process lies (cgroup.events), however
// wide. Each tree: a folder "a" with 40 cgroups below it and "b" with the
// process's cgroup "b/own".
TEST(MemoryLimits, TheSearchForTheProcesssCgroupStaysWithinItsBudget)
{
    struct SearchCase {
        const char* name;
        bool version2;
        bool aPopulated;
        std::size_t entries;
        bool found;
    };
    // Listed: the top (4 entries), "a" (42), "b" (3): 49 in all.
    const std::vector<SearchCase> cases = {
        {"VersionOneWithinTheBudget", false, true, 49, true},
        {"VersionOneBeyondIt", false, true, 48, false},
        {"VersionTwoPopulated", true, true, 48, false},
        {"VersionTwoUnpopulatedPassedOver", true, false, 7, true},
    };
    const std::string pid = std::to_string(getpid());
    for (const SearchCase& c : cases) {
        e2e::TempDir root;
        for (int k = 0; k < 40; ++k)
            root.mkdir("a/" + std::to_string(k));
        root.write("b/own/cgroup.procs", pid + "\n");
        if (c.version2) {
            root.write("a/cgroup.events", c.aPopulated ? "populated 1\n" : "populated 0\n");
            std::filesystem::remove(root / "a" / "39");
        }
        const std::optional<std::string> own = ownCgroupBelow(root.str(), 2, "", c.version2, c.entries);
        EXPECT_EQ(own, c.found ? std::optional<std::string>("/b/own") : std::nullopt) << c.name;
    }
}

// What the processes under a limit are charged and the kernel cannot take
// back: v2 "anon" and "shmem", v1 "total_rss" and "total_shmem" of the
// memory.stat of the cgroup that sets the limit (its children included; v1
// "rss" and "shmem" count the cgroup's own processes only), and under a v1
// limit of memory and swap "total_swap". The page cache ("file", "cache") is
// not.
struct ChargeCase {
    const char* name;
    bool version2;
    bool withSwap;
    std::string stat; // memory.stat; empty: no file
    std::optional<std::uint64_t> anonymous, shared;
    std::uint64_t swapped;
};

const char* kVersionOneStat = "cache 1048576\nrss 4096\nshmem 8192\nswap 4096\ntotal_cache 1048576\n"
                              "total_rss 8388608\ntotal_shmem 524288\ntotal_swap 2097152\n";

const std::vector<ChargeCase> kChargeCases = {
    {"VersionTwo", true, false, "anon 5242880\nfile 1048576\nshmem 3145728\nanon_thp 2097152\n", 5242880u, 3145728u,
     0},
    {"VersionTwoNone", true, false, "anon 0\nfile 1048576\nshmem 0\n", 0u, 0u, 0},
    {"VersionTwoWithoutSharedMemory", true, false, "anon 4096\nfile 1048576\n", 4096u, 0u, 0},
    {"VersionOneWithChildren", false, false, kVersionOneStat, 8388608u, 524288u, 0},
    {"VersionOneWithSwap", false, true, kVersionOneStat, 8388608u, 524288u, 2097152},
    {"VersionOneKeysOfTheOtherVersion", false, false, "anon 5242880\nrss 4096\nshmem 4096\n", std::nullopt,
     std::nullopt, 0},
    {"UnreadableValue", true, false, "anon lots\nshmem 4096\n", std::nullopt, std::nullopt, 0},
    {"NoFile", true, false, "", std::nullopt, std::nullopt, 0},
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
        limit.withSwap = c.withSwap;
        limit.file = limit.folder + (c.version2   ? "/memory.max"
                                     : c.withSwap ? "/memory.memsw.limit_in_bytes"
                                                  : "/memory.limit_in_bytes");
        const std::optional<CgroupCharge> charge = cgroupCharge(limit, root.str());
        ASSERT_EQ(charge.has_value(), c.anonymous.has_value()) << c.name;
        if (charge) {
            EXPECT_EQ(charge->anonymous, *c.anonymous) << c.name;
            EXPECT_EQ(charge->shared, *c.shared) << c.name;
            EXPECT_EQ(charge->swapped, c.swapped) << c.name;
        }
    }
}

} // namespace

} // namespace cgroup_limits_test
