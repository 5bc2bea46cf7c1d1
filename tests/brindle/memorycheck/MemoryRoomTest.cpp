// The room of the run under the limits on its memory: the physical memory,
// ulimit -v and every cgroup memory limit from the process's own cgroup up,
// read from the files of its cgroups below a folder that stands for "/" and,
// where the test may make cgroups, under real limits.

#include "brindle/memorycheck/MemoryRoom.h"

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
#include <string>
#include <vector>

namespace memory_room_test {

namespace {

const std::string kUnifiedMounts = "24 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
                                   "25 24 0:23 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kVersionOneMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// The room of the run: the limit that leaves the least, less what is held
// against it. Under a cgroup's limit the anonymous memory of this process
// and of the other processes under it and the shared memory and tmpfs files
// hold it; the pages of the program and its libraries do not.
TEST(MemoryRoom, IsThatOfTheTightestLimitLessWhatIsHeldAgainstIt)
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

// A parent's limit is shared by its children: under it the room is the limit
// less what the parent is charged, for this process's cgroup and for its
// siblings. Of all the limits on the path the one that leaves the least room
// holds, though it be the largest in bytes; in v1 the limit of memory and
// swap counts what is swapped out. This process is charged in its own cgroup
// and in every one above it, and counted once.
TEST(MemoryRoom, UnderNestedLimitsTheOneThatLeavesTheLeastHolds)
{
    const std::uint64_t physical =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t MiB = 1u << 20;
    const ProcessMemory own = processMemory();
    const std::uint64_t slack = 64 * MiB;
    const std::uint64_t half = physical / 2 / MiB * MiB;
    const auto bytes = [](std::uint64_t value) { return std::to_string(value) + "\n"; };
    // What a cgroup with this process and others holding more is charged.
    const auto withOthers = [&](const char* key, std::uint64_t more) {
        return std::string(key) + " " + std::to_string(own.anonymous + more) + "\n";
    };
    struct NestedCase {
        const char* name;
        std::string cgroup;    // /proc/self/cgroup
        std::string mountinfo; // /proc/self/mountinfo
        std::map<std::string, std::string> files;
        std::uint64_t limit;   // of the limit that holds
        std::string file;
        std::uint64_t others;  // about
        std::uint64_t shared;
    };
    const std::string step = "sys/fs/cgroup/job/step_1/", job = "sys/fs/cgroup/job/";
    const std::string job7 = "sys/fs/cgroup/memory/batch/job7/", batch = "sys/fs/cgroup/memory/batch/";
    const std::vector<NestedCase> cases = {
        // The case, scaled: a parent 0.5 GiB above its child's limit,
        // whose other child holds 0.75 GiB.
        {"VersionTwoParentSharedWithASibling", "0::/job/step_1\n", kUnifiedMounts,
         {{step + "memory.max", bytes(half)}, {step + "memory.stat", withOthers("anon", 0)},
          {job + "memory.max", bytes(half + 512 * MiB)},
          {job + "memory.stat", withOthers("anon", 768 * MiB) + "file 104857600\nshmem 8388608\n"},
          {job + "memory.swap.max", "max\n"}},
         half + 512 * MiB, "/" + job + "memory.max", 768 * MiB, 8 * MiB},
        {"VersionTwoOwnLimitTighter", "0::/job/step_1\n", kUnifiedMounts,
         {{step + "memory.max", bytes(half)}, {step + "memory.stat", withOthers("anon", 0)},
          {job + "memory.max", bytes(half + 512 * MiB)}, {job + "memory.stat", withOthers("anon", 256 * MiB)}},
         half, "/" + step + "memory.max", 0, 0},
        // memory.swap.max limits the swap alone: a parent without memory.max
        // sets no limit, however little swap it allows.
        {"VersionTwoSwapLimitAlone", "0::/job/step_1\n", kUnifiedMounts,
         {{step + "memory.max", bytes(half)}, {step + "memory.stat", withOthers("anon", 0)},
          {job + "memory.swap.max", "0\n"}, {job + "memory.stat", withOthers("anon", half)}},
         half, "/" + step + "memory.max", 0, 0},
        {"VersionOneParentSharedWithASibling", "4:memory:/batch/job7\n0::/\n", kVersionOneMounts,
         {{job7 + "memory.limit_in_bytes", bytes(half)}, {job7 + "memory.stat", withOthers("total_rss", 0)},
          {batch + "memory.use_hierarchy", "1\n"}, {batch + "memory.limit_in_bytes", bytes(half + 512 * MiB)},
          {batch + "memory.stat", withOthers("total_rss", 640 * MiB) + "total_shmem 16777216\n"}},
         half + 512 * MiB, "/" + batch + "memory.limit_in_bytes", 640 * MiB, 16 * MiB},
        // Memory swapped out under the parent: under its limit of memory it
        // takes no room, under that of memory and swap it does.
        {"VersionOneSwappedOutUnderAMemoryAndSwapLimit", "4:memory:/batch/job7\n0::/\n", kVersionOneMounts,
         {{job7 + "memory.limit_in_bytes", bytes(half)}, {job7 + "memory.stat", withOthers("total_rss", 0)},
          {batch + "memory.limit_in_bytes", bytes(half + 512 * MiB)},
          {batch + "memory.memsw.limit_in_bytes", bytes(half + 512 * MiB)},
          {batch + "memory.stat", withOthers("total_rss", 256 * MiB) + "total_swap 536870912\n"}},
         half + 512 * MiB, "/" + batch + "memory.memsw.limit_in_bytes", 768 * MiB, 0},
        // A parent that is not charged for its children: its limit, the
        // tightest in bytes, holds not.
        {"VersionOneParentWithoutHierarchy", "4:memory:/batch/job7\n0::/\n", kVersionOneMounts,
         {{job7 + "memory.limit_in_bytes", bytes(half)}, {job7 + "memory.stat", withOthers("total_rss", 0)},
          {batch + "memory.use_hierarchy", "0\n"}, {batch + "memory.limit_in_bytes", bytes(256 * MiB)},
          {batch + "memory.stat", "total_rss 0\n"}},
         half, "/" + job7 + "memory.limit_in_bytes", 0, 0},
    };
    for (const NestedCase& c : cases) {
        e2e::TempDir root;
        root.write("proc/self/cgroup", c.cgroup);
        root.write("proc/self/mountinfo", c.mountinfo);
        for (const auto& [path, text] : c.files)
            root.write(path, text);
        const MemoryRoom room = memoryRoom(root.str());
        ASSERT_EQ(room.kind, MemoryRoom::Kind::Cgroup) << c.name;
        EXPECT_EQ(room.limit, c.limit) << c.name;
        EXPECT_EQ(room.file, c.file) << c.name;
        EXPECT_NEAR(static_cast<double>(room.held), static_cast<double>(own.anonymous), static_cast<double>(slack))
            << c.name;
        EXPECT_NEAR(static_cast<double>(room.others), static_cast<double>(c.others), static_cast<double>(slack))
            << c.name;
        EXPECT_EQ(room.shared, c.shared) << c.name;
    }
}

// ulimit -v: the mapped address space holds it. In a child, whose limit is
// set below what this process maps plus a GiB.
TEST(MemoryRoom, UnderAnAddressSpaceLimitTheMappedMemoryHoldsIt)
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
TEST(MemoryRoom, TmpfsFilesUnderARealLimitHoldIt)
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

} // namespace memory_room_test
