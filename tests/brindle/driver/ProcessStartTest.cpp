// The thread count the program plans from OMP_NUM_THREADS, its CPUs and its
// CPU quota, with the lines it writes about it; the process settings it
// leaves to the user; the setting that makes idle threads sleep; and what
// fills the standard descriptors that the starting program left closed.
// The values of OMP_NUM_THREADS follow what GCC's OpenMP runtime takes (the
// end-to-end tests compare the two).

#include "brindle/driver/ProcessStart.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace process_start_test {

namespace {

using Kind = ThreadRequest::Kind;

// One row of the parse table: the raw text, the kind it must yield and the digits it must keep,
// which stay "" for None and Invalid.
struct RequestCase {
    const char* text; // nullptr: not set
    Kind kind;
    const char* digits;
};

// The table pins these rules. Blanks around a number and a leading plus are dropped, and leading
// zeros are stripped from the digits. Only the first entry of a comma list counts, yet every entry
// must be a positive number. Digits are kept as text, so counts past 64 bits survive unchanged.
TEST(ThreadRequests, AreReadAsTheRuntimeReadsThem)
{
    const std::vector<RequestCase> cases = {
        {nullptr, Kind::None, ""},
        {"4", Kind::Count, "4"},
        {" 4 ", Kind::Count, "4"},
        {"+4", Kind::Count, "4"},
        {"004", Kind::Count, "4"},
        {"4,2", Kind::Count, "4"},      // one count per level of nested loops
        {"3 , 7", Kind::Count, "3"},
        {"4294967297", Kind::Count, "4294967297"}, // beyond 32 bits
        {"99999999999999999999999", Kind::Count, "99999999999999999999999"}, // beyond 64 bits
        {"", Kind::Invalid, ""},
        {"  ", Kind::Invalid, ""},
        {"0", Kind::Invalid, ""},
        {"000", Kind::Invalid, ""},
        {"-3", Kind::Invalid, ""},
        {"4x", Kind::Invalid, ""},
        {"4 2", Kind::Invalid, ""},
        {"4,", Kind::Invalid, ""},
        {",4", Kind::Invalid, ""},
        {"4,0", Kind::Invalid, ""},
        {"4,abc", Kind::Invalid, ""},
        {"four", Kind::Invalid, ""},
    };
    for (const RequestCase& c : cases) {
        const ThreadRequest r = parseThreadRequest(c.text);
        // A std::string cannot be built from nullptr, so the unset row gets its own label.
        const std::string name = c.text == nullptr ? "(unset)" : "\"" + std::string(c.text) + "\"";
        // The kinds are compared as int so that a mismatch prints as a plain number.
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind)) << name;
        EXPECT_EQ(r.digits, c.digits) << name;
    }
    // moreThan works on the digit text, so it must still answer for values no int holds. "8" is
    // more than 7 but not more than 8 or 10, and "4294967297" (2^32 + 1) is more than INT_MAX.
    ThreadRequest r;
    r.digits = "8";
    EXPECT_FALSE(r.moreThan(8));
    EXPECT_TRUE(r.moreThan(7));
    EXPECT_FALSE(r.moreThan(10));
    r.digits = "4294967297";
    EXPECT_TRUE(r.moreThan(INT_MAX));
}

// The file path is copied verbatim into the plan's quota line, so expected lines elsewhere depend
// on it.
CpuQuota quotaOf(std::uint64_t quota, std::uint64_t period)
{
    CpuQuota q;
    q.quota = quota;
    q.period = period;
    q.file = "/sys/fs/cgroup/batch/cpu.max";
    return q;
}

// The request is raw OMP_NUM_THREADS text (nullptr: unset), cpus is the count of usable cores, and
// threads and lines are the expected plan.
struct PlanCase {
    const char* name;
    const char* request;
    int cpus;
    std::optional<CpuQuota> quota;
    int threads;
    std::vector<std::string> lines;
};

TEST(ThreadPlans, FollowTheCpusAndTheQuotaAndSayWhy)
{
    // 150000 / 100000 is 1.5 CPUs, rounded up to 2 threads.
    const std::string quotaLine = "The CPU quota of this process allows 1.5 CPUs (/sys/fs/cgroup/batch/cpu.max): "
                                  "the build runs on 2 threads";
    // An unset or invalid request takes the CPU count, and a request above it is capped with a
    // line. The quota caps after that, rounded up, and its line follows any request line. A quota
    // that lowers nothing writes no line: QuotaOfAllCpus gets 2 threads from 2 CPUs, and 1.5
    // rounds up to the same 2.
    const std::vector<PlanCase> cases = {
        {"AllCpus", nullptr, 8, std::nullopt, 8, {}},
        {"FewerAsked", "3", 8, std::nullopt, 3, {}},
        {"AsManyAsCpus", "8", 8, std::nullopt, 8, {}},
        {"MoreThanCpus", "9", 8, std::nullopt, 8,
         {"OMP_NUM_THREADS asks for 9 threads, more than the 8 cores this process may use: the build runs on 8 "
          "threads"}},
        {"BeyondThirtyTwoBits", "4294967297", 8, std::nullopt, 8,
         {"OMP_NUM_THREADS asks for 4294967297 threads, more than the 8 cores this process may use: the build "
          "runs on 8 threads"}},
        {"ListTakesTheFirst", "16,2", 4, std::nullopt, 4,
         {"OMP_NUM_THREADS asks for 16 threads, more than the 4 cores this process may use: the build runs on 4 "
          "threads"}},
        {"NotANumber", "4x", 8, std::nullopt, 8,
         {"OMP_NUM_THREADS is not a number of threads: the build runs on 8 threads"}},
        {"QuotaRoundedUp", nullptr, 8, quotaOf(150000, 100000), 2, {quotaLine}},
        {"QuotaAndMoreAsked", "8", 8, quotaOf(150000, 100000), 2, {quotaLine}},
        {"QuotaAndFewerAsked", "1", 8, quotaOf(150000, 100000), 1, {}},
        {"QuotaAndNotANumber", "", 8, quotaOf(150000, 100000), 2,
         {"OMP_NUM_THREADS is not a number of threads: the build runs on 2 threads", quotaLine}},
        {"QuotaOfAllCpus", "9", 2, quotaOf(150000, 100000), 2,
         {"OMP_NUM_THREADS asks for 9 threads, more than the 2 cores this process may use: the build runs on 2 "
          "threads"}},
        {"QuotaBeyondTheCpus", nullptr, 4, quotaOf(800000, 100000), 4, {}},
        {"QuotaBelowOneCpu", nullptr, 8, quotaOf(20000, 100000), 1,
         {"The CPU quota of this process allows 0.2 CPUs (/sys/fs/cgroup/batch/cpu.max): the build runs on 1 "
          "threads"}},
    };
    for (const PlanCase& c : cases) {
        // Each request goes through parseThreadRequest first, so the plan sees it exactly as the
        // program would.
        const ThreadPlan plan = planThreads(parseThreadRequest(c.request), c.cpus, c.quota);
        EXPECT_EQ(plan.threads, c.threads) << c.name;
        EXPECT_EQ(plan.lines, c.lines) << c.name;
    }
}

// threads is quota / period rounded up and capped at INT_MAX. cpusText rounds up to thousandths
// and drops trailing zeros: 33333 / 100000 = 0.33333 gives "0.334", and 100000 / 100000 gives "1".
TEST(CpuQuotas, GiveThreadsRoundedUpAndCpusToThousandths)
{
    struct Case {
        std::uint64_t quota, period;
        int threads;
        const char* cpus;
    };
    // The last case must not overflow: threads clamps to INT_MAX while the text keeps the exact
    // 18446744073709551.615.
    for (const Case& c : {Case{100000, 100000, 1, "1"}, Case{150000, 100000, 2, "1.5"},
                          Case{100001, 100000, 2, "1.001"}, Case{33333, 100000, 1, "0.334"},
                          Case{1, 1000000, 1, "0.001"}, Case{250000, 50000, 5, "5"},
                          Case{UINT64_MAX, 1000, INT_MAX, "18446744073709551.615"}}) {
        const CpuQuota q = quotaOf(c.quota, c.period);
        EXPECT_EQ(q.threads(), c.threads) << c.quota << "/" << c.period;
        EXPECT_EQ(q.cpusText(), c.cpus) << c.quota << "/" << c.period;
    }
}

// A result of 0 means the arena count is left alone. Otherwise it is the address-space limit in
// whole GiB, at least 1 and at most threads; an unlimited space gives threads. An arenaMax that is
// set at all, even empty, or a glibc.malloc.arena_max anywhere in the tunables list, yields 0.
TEST(ProcessSettings, TheUsersOwnArenaLimitStands)
{
    // One GiB, 2^30 bytes.
    const rlim_t gib = rlim_t(1) << 30;
    struct Case {
        const char* name;
        int threads;
        const char* arenaMax;
        const char* tunables;
        rlim_t addressSpace;
        int arenas; // 0: left to the user's setting
    };
    for (const Case& c : {
             // 3.5 GiB rounds down to 3 arenas, 0.5 GiB rises to 1, and 64 GiB with 2 threads
             // stays at 2.
             Case{"OnePerThread", 8, nullptr, nullptr, RLIM_INFINITY, 8},
             Case{"OnePerGiBOfTheLimit", 8, nullptr, nullptr, 3 * gib + gib / 2, 3},
             Case{"AtLeastOne", 8, nullptr, nullptr, gib / 2, 1},
             Case{"NoMoreThanThreads", 2, nullptr, nullptr, 64 * gib, 2},
             Case{"OtherTunables", 4, nullptr, "glibc.malloc.check=3:glibc.malloc.arena_test=2", RLIM_INFINITY, 4},
             Case{"UsersVariable", 8, "64", nullptr, gib, 0},
             Case{"UsersVariableEvenEmpty", 8, "", nullptr, RLIM_INFINITY, 0},
             Case{"UsersTunable", 8, nullptr, "glibc.malloc.check=3:glibc.malloc.arena_max=2", gib, 0},
             Case{"UsersFirstTunable", 8, nullptr, "glibc.malloc.arena_max=16", RLIM_INFINITY, 0},
         }) {
        EXPECT_EQ(arenaLimit(c.threads, c.arenaMax, c.tunables, c.addressSpace), c.arenas) << c.name;
    }
}

// A number with no unit counts KiB ("512" is 512 << 10). One letter b, k, m or g in either case
// scales it, and blanks around the parts are allowed. Anything rejected yields 0, including a
// two-letter unit and overflow after scaling: 17179869184G is 2^34 GiB, which is 2^64 bytes.
TEST(ProcessSettings, StackSizesAreReadAsTheRuntimeReadsThem)
{
    struct Case {
        const char* text;
        std::size_t bytes;
    };
    for (const Case& c : {Case{"512", 512u << 10}, Case{"2M", 2u << 20}, Case{" 1 g ", std::size_t(1) << 30},
                          Case{"100b", 100}, Case{"8k", 8u << 10}, Case{"", 0}, Case{"4x", 0}, Case{"-1", 0},
                          Case{"2MB", 0}, Case{"99999999999999999999", 0}, Case{"17179869184G", 0}}) {
        EXPECT_EQ(parseStackSize(c.text), c.bytes) << "\"" << c.text << "\"";
    }
    EXPECT_EQ(parseStackSize(nullptr), 0u);
}

// Idle threads sleep unless the user chose a policy or a spin count. (That
// the runtime reads the setting is shown by the end-to-end tests.)
TEST(IdleThreads, SleepUnlessTheUserChose)
{
    // Holding nullopt for an unset variable keeps unset apart from empty, so each variable can be
    // restored exactly.
    struct Variable {
        const char* name;
        std::optional<std::string> value;
    };
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return Variable{name, value == nullptr ? std::nullopt : std::optional<std::string>(value)};
    };
    const auto set = [](const Variable& v) {
        if (v.value)
            ::setenv(v.name, v.value->c_str(), 1);
        else
            ::unsetenv(v.name);
    };
    // Both variables are saved before the cases and put back after them, so the process
    // environment ends as it began.
    const Variable policy = keep("OMP_WAIT_POLICY"), spin = keep("GOMP_SPINCOUNT");
    struct Case {
        const char* name;
        std::optional<std::string> policy, spin; // as the user set them
        std::optional<std::string> policyAfter;
    };
    // PASSIVE is written only when neither variable is set. An empty policy counts as a choice, a
    // spin count alone also prevents the write, and GOMP_SPINCOUNT itself is never changed.
    for (const Case& c : {
             Case{"NoChoice", std::nullopt, std::nullopt, std::string("PASSIVE")},
             Case{"UsersPolicy", std::string("ACTIVE"), std::nullopt, std::string("ACTIVE")},
             Case{"UsersEmptyPolicy", std::string(""), std::nullopt, std::string("")},
             Case{"UsersSpinCount", std::nullopt, std::string("1000"), std::nullopt},
         }) {
        set({"OMP_WAIT_POLICY", c.policy});
        set({"GOMP_SPINCOUNT", c.spin});
        letIdleThreadsSleep();
        const Variable after = keep("OMP_WAIT_POLICY");
        EXPECT_EQ(after.value, c.policyAfter) << c.name;
        EXPECT_EQ(keep("GOMP_SPINCOUNT").value, c.spin) << c.name;
    }
    set(policy);
    set(spin);
}

// Before recordStartCpus, startCpus must list the live affinity mask in ascending order; after it,
// the recorded list.
TEST(StartCpus, AreThoseOfTheAffinityMaskAsTheProcessGotThem)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    std::vector<int> expected;
    // The expected list is built in ascending CPU order, which is the order startCpus must return.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            expected.push_back(cpu);
    }
    EXPECT_EQ(startCpus(), expected);
    recordStartCpus();
    // Kept as they were when recorded, whatever the thread's mask later.
    cpu_set_t one;
    CPU_ZERO(&one);
    // The mask of a running process holds at least one CPU, so front() exists.
    CPU_SET(expected.front(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const std::vector<int> kept = startCpus();
    // The full mask is restored before the expectation, so later tests never run pinned to one
    // CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(kept, expected);
}

// ---------------------------------------------------------------------------
// Closed standard descriptors, filled in a child process that closes them
// first. What fills one is the null device or, where that cannot be opened
// as a device, the root folder as a path only: a write to it fails at once
// (no signal ends the process, nothing is kept), and a file opened afterwards
// never gets a standard descriptor.

// What the child found on descriptor fd after the fill: "closed", "device"
// (a character device that took a write), "root" (the root folder, opened as
// a path, refusing a read and a write with EBADF) or what else.
std::string describe(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno == EBADF ? "closed" : "fstat failed";
    // A character device is probed with a one-byte write; "device" needs the byte taken.
    if (S_ISCHR(status.st_mode))
        return ::write(fd, "x", 1) == 1 ? "device" : "device refusing a write";
    // The root folder is recognised by device and inode number, not by path.
    struct stat root {};
    ::stat("/", &root);
    const int flags = ::fcntl(fd, F_GETFL);
    if (S_ISDIR(status.st_mode) && status.st_dev == root.st_dev && status.st_ino == root.st_ino && flags != -1 &&
        (flags & O_PATH) != 0) {
        char byte = 0;
        // An O_PATH descriptor allows neither read nor write, so "root" needs both refused with
        // EBADF.
        const bool writeRefused = ::write(fd, "x", 1) == -1 && errno == EBADF;
        const bool readRefused = ::read(fd, &byte, 1) == -1 && errno == EBADF;
        return writeRefused && readRefused ? "root" : "root taking a read or a write";
    }
    // Regular files, pipes and the test's own descriptors end up here.
    return "something else";
}

// Defaults that stay in place mean the child's report was missing or malformed.
struct Filled {
    std::string fault;                    // what fillClosedStandardDescriptors returned
    std::vector<std::string> descriptors; // describe(0), describe(1), describe(2)
    int nextOpened = -1;                  // the descriptor of a file opened afterwards
    int status = -1;                      // the child's wait status
};

// Standard descriptors are closed only in a forked child, so the test process keeps its own.
Filled fillInChild(const std::vector<int>& closed, const std::string& nullDevice, const std::string& root)
{
    int report[2];
    // O_CLOEXEC keeps the pipe ends from leaking into any program this process might start.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return Filled{"pipe failed", {}, -1, -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // The report goes out on a descriptor above 2 whatever was open.
        const int out = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
        // Those the test process itself runs without are opened first.
        for (int fd = 0; fd <= 2; ++fd) {
            // open takes the lowest free number, and lower ones are already open here, so it must
            // land on fd; anything else exits with 2.
            if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd)
                ::_exit(2);
        }
        // Closing happens after the loop above, so only the case's descriptors are closed when the
        // fill runs.
        for (const int fd : closed)
            ::close(fd);
        // The report is five lines: the fault, three descriptions and the next descriptor.
        std::string text = fillClosedStandardDescriptors(nullDevice.c_str(), root.c_str()) + "\n";
        for (int fd = 0; fd <= 2; ++fd)
            text += describe(fd) + "\n";
        // Only a standard descriptor left closed can make this number 2 or less: NothingOpens
        // leaves 1 and 2 closed, so it gets 1.
        const int next = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
        text += std::to_string(next) + "\n";
        (void)!::write(out, text.data(), text.size());
        ::_exit(0);
    }
    ::close(report[1]);
    // The parent's write end was closed just before, so the read ends when the child exits instead
    // of waiting forever.
    const std::string text = e2e::readToEnd(report[0]);
    ::close(report[0]);
    Filled filled;
    ::waitpid(pid, &filled.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    // With any other count, for example after exit 2, only the status is filled in, and the test's
    // exit check reports it.
    if (lines.size() != 5)
        return filled;
    filled.fault = lines[0];
    filled.descriptors.assign(lines.begin() + 1, lines.begin() + 4);
    filled.nextOpened = std::stoi(lines[4]);
    return filled;
}

TEST(ClosedDescriptors, AreFilledWithTheNullDeviceOrWithNothingThatTakesAWrite)
{
    namespace fs = std::filesystem;
    // The process id in the name keeps concurrent runs apart.
    const fs::path folder = fs::temp_directory_path() / ("closed-descriptors-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string missing = (folder / "missing").string();
    // A regular file offered as the null device: it is not a character device, so the fill must
    // fall back to the root folder.
    const std::string plainFile = (folder / "null").string();
    std::ofstream(plainFile).flush();
    ASSERT_TRUE(fs::exists("/dev/null"));

    struct Case {
        const char* name;
        std::vector<int> closed;
        std::string nullDevice, root;
        std::string fault;
        std::vector<std::string> descriptors;
        int nextOpened; // 3: any above 2
    };
    const std::string device = "device", root = "root", other = "something else";
    // Missing paths raise no fault when nothing is closed. NothingOpens names the first closed
    // descriptor, adds the error text and leaves 1 and 2 closed.
    const std::vector<Case> cases = {
        {"AllClosed", {0, 1, 2}, "/dev/null", "/", "", {device, device, device}, 3},
        {"OutputClosed", {1}, "/dev/null", "/", "", {other, device, other}, 3},
        {"NoNullDevice", {0, 1, 2}, missing, "/", "", {root, root, root}, 3},
        {"NoNullDeviceOutputClosed", {1}, missing, "/", "", {other, root, other}, 3},
        {"NullDeviceAPlainFile", {0, 1, 2}, plainFile, "/", "", {root, root, root}, 3},
        {"NothingOpens", {1, 2}, missing, missing + "-root", "Descriptor 1 (standard output) is closed, and neither " +
             missing + " nor " + missing + "-root can be opened on it: No such file or directory",
         {other, "closed", "closed"}, 1},
        {"NothingClosed", {}, missing, missing, "", {other, other, other}, 3},
    };
    for (const Case& c : cases) {
        const Filled filled = fillInChild(c.closed, c.nullDevice, c.root);
        // Without a clean exit the report cannot be trusted, so the loop stops.
        ASSERT_TRUE(WIFEXITED(filled.status) && WEXITSTATUS(filled.status) == 0) << c.name << ": " << filled.status;
        EXPECT_EQ(filled.fault, c.fault) << c.name;
        // Those left open are the test's own: "something else" here.
        std::vector<std::string> found = filled.descriptors;
        for (std::size_t fd = 0; fd < found.size(); ++fd) {
            const bool wasOpen = std::find(c.closed.begin(), c.closed.end(), static_cast<int>(fd)) == c.closed.end();
            if (wasOpen)
                found[fd] = other;
        }
        EXPECT_EQ(found, c.descriptors) << c.name;
        // min folds every descriptor above 2 into 3.
        EXPECT_EQ(std::min(filled.nextOpened, 3), c.nextOpened) << c.name;
    }
    // The plain file must stay empty, which shows nothing opened it and wrote into it.
    EXPECT_EQ(fs::file_size(plainFile), 0u);
    fs::remove_all(folder);
}

} // namespace

} // namespace process_start_test
