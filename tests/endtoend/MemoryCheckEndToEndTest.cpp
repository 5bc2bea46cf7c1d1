// Under the memory limit of a cgroup below the process's own one (as a batch
// job's), a build either builds or is refused with the memory message: one
// whose limit is 1.25 times its peak builds; one whose mesh cannot fit is
// refused before it takes the memory, keeps the previous model and leaves no
// unfinished folder and no lock; at the maxtrianglesize the message names it
// builds under the same limit. Under a limit of the address space (ulimit
// -v) on several threads the message names them and what one would map
// less, and what it advises builds.

#include "SmallModels.h"
#include "brindle/memorycheck/CgroupLimits.h"
#include "support/CgroupBelow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace memory_check_end_to_end_test {

namespace {

using smallmodel::group;
using smallmodel::key;
using smallmodel::polygon;

// A square of 200 m with a house, 41,000 elevation points, meshed by the
// CM2 triangulator at maxArea: at 0.5 m² about 100,000 triangles, whose
// memory is most of the build's.
smallmodel::Model squareModel(const std::string& maxArea)
{
    smallmodel::Model m;
    m.keys = key("triangulator", "2") + key("maxtrianglesize", maxArea);
    m.polygons = group("boundaries", polygon(1, {{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 0)) +
                 group("houses", polygon(2, {{80, 80}, {110, 80}, {110, 100}, {80, 100}}, 1));
    m.nodeFiles["points.xyz"] =
        smallmodel::gridPoints(-1, 201, -1, 201, [](double x, double y) { return 30.0 + 0.01 * x + 0.02 * y; }, true);
    return m;
}

// A text as a regular expression that matches it alone.
std::string literal(const std::string& text)
{
    static const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
    return std::regex_replace(text, special, "\\$&");
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& entry : e2e::listFiles(folder))
        if (std::filesystem::is_regular_file(folder / entry))
            files[entry] = e2e::readFile(folder / entry);
    return files;
}

// The town of source in folder, its control file's keys set to the values given.
void townFrom(const std::filesystem::path& source, const std::filesystem::path& folder,
              const std::map<std::string, std::string>& keys)
{
    std::filesystem::copy(source, folder, std::filesystem::copy_options::recursive);
    std::string control = e2e::readFile(folder / "control.xml");
    for (const auto& [key, value] : keys)
        control = std::regex_replace(control, std::regex("<" + key + ">[^<]*<"), "<" + key + ">" + value + "<");
    std::ofstream(folder / "control.xml") << control;
}

// brindle with the control file and the output name "out" in dir, in group;
// blind: in a mount namespace of its own without the cgroup file system,
// where the memory check does not see the limit (which the kernel still
// enforces).
e2e::RunResult runIn(const e2e::CgroupBelow& group, const std::filesystem::path& dir, const std::string& control,
                     bool blind = false)
{
    std::vector<std::string> args = group.wrapper();
    const std::string shell = args.front();
    args.erase(args.begin());
    if (blind)
        args.insert(args.end(),
                    {"unshare", "--mount", "/bin/sh", "-c", "umount -R /sys/fs/cgroup && exec \"$0\" \"$@\""});
    args.insert(args.end(), {BRINDLE_EXE, control, "out", "-pipe"});
    return e2e::run(shell, args, dir, "", 300);
}

// The example town in folder, its control file's keys set to the values given.
void exampleTown(const std::filesystem::path& folder, const std::map<std::string, std::string>& keys)
{
    townFrom(std::filesystem::path(SOURCE_ROOT_DIR) / "examples" / "town", folder, keys);
}

// A cgroup below this process's own one whose memory limit the runs of
// brindle it starts are under; made without a limit.
// Unpacks tests/fixtures/endtoend/<name>.tar.xz into dir; false, with a
// failure that says why, where it cannot.
bool unpackFixture(const std::string& name, const e2e::TempDir& dir)
{
    const e2e::RunResult unpacked =
        e2e::run("/bin/tar", {"-xJf", std::string(TEST_FIXTURES_DIR) + "/endtoend/" + name + ".tar.xz"}, dir.path());
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
    return unpacked.exitCode == 0;
}

// The first fault a run reported, or its standard error.
std::string firstFault(const e2e::RunResult& r)
{
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
    return faults.empty() ? r.err : faults.front().text;
}

// The first fault of a run (firstFault) and what a pattern finds in it;
// whole: the fault matches it whole.
class FaultMatch {
public:
    FaultMatch(const e2e::RunResult& r, const std::string& pattern, bool whole = false) : text_(firstFault(r))
    {
        const std::regex expression(pattern);
        matched_ = whole ? std::regex_match(text_, groups_, expression) : std::regex_search(text_, groups_, expression);
    }
    // The groups point into the text.
    FaultMatch(const FaultMatch&) = delete;
    FaultMatch& operator=(const FaultMatch&) = delete;

    bool matched() const { return matched_; }
    const std::string& text() const { return text_; }
    const std::ssub_match& operator[](std::size_t group) const { return groups_[group]; }

private:
    std::string text_;
    std::smatch groups_;
    bool matched_ = false;
};

class LimitedRuns {
public:
    LimitedRuns() : group_("memory", {{"memory.limit_in_bytes", kNone}}, {{"memory.max", kNone}}) {}
    bool made() const { return group_.made(); }
    const std::string& why() const { return group_.why(); }
    // Empty where runs under a limit can be made and the limit holds them
    // (not under AddressSanitizer, whose shadow memory counts); else why not.
    std::string cannot() const
    {
        if (!e2e::memoryLimitEnforced())
            return "no memory limit under AddressSanitizer, whose shadow memory counts";
        return made() ? std::string() : why();
    }
    const std::string& file() const { return group_.file(); }
    // brindle with the control file (c.xml by default) and the output name
    // "out" in dir under a limit of limitBytes.
    e2e::RunResult run(const std::filesystem::path& dir, long limitBytes, const std::string& control = "c.xml",
                       bool blind = false)
    {
        EXPECT_TRUE(group_.set(group_.versionTwo() ? "memory.max" : "memory.limit_in_bytes",
                               std::to_string(limitBytes)))
            << group_.why();
        return runIn(group_, dir, control, blind);
    }

private:
    static inline const std::string kNone = std::to_string(1ull << 40);
    e2e::CgroupBelow group_;
};

TEST(MemoryLimitOfTheCgroup, ABuildEitherBuildsOrIsRefusedNamingTheSizeThatFits)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    const auto runLimited = [&](const e2e::TempDir& dir, long limitBytes) { return limited.run(dir.path(), limitBytes); };
    const auto lastNote = [](const e2e::RunResult& r) {
        const std::vector<e2e::HostMessage> last = e2e::filterMessages(r.messages, {"abort", "done"});
        return last.size() == 1 ? last[0].type : std::string("none");
    };

    // The build without a limit: the previous model, and the peak it takes.
    e2e::TempDir dir;
    smallmodel::write(dir, squareModel("0.5"));
    const e2e::RunResult free = smallmodel::run(dir, "out", 300);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const long peak = free.peakResidentKiB * 1024;
    ASSERT_GT(peak, 0);
    const std::map<std::string, std::string> previous = contents(dir / "out.model");
    const std::vector<std::string> entries = smallmodel::topLevel(dir.path());

    // Under 0.6 times its peak the mesh cannot fit: refused before meshing,
    // with the limit's file, the need beyond the room and a size that fits.
    const long tight = std::lround(0.6 * static_cast<double>(peak));
    const e2e::RunResult refused = runLimited(dir, tight);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(refused.messages, {"fault"});
    ASSERT_FALSE(faults.empty()) << refused.err;
    const std::regex memoryMessage(
        "maxtrianglesize 0\\.5 asks for about ([0-9]+) triangles on the model domain of 39400 m², which need about "
        "([0-9.]+) MiB of memory from the first triangulation on, up to ([0-9.]+) MiB at the top of the estimate's "
        "spread, but only ([0-9.]+) MiB are available \\(the memory limit of ([0-9.]+) MiB that " +
        literal(limited.file()) +
        " sets, less the ([0-9.]+) MiB the run holds\\); choose a larger maxtrianglesize \\(at least ([0-9.]+) "
        "here\\), or give the run ([0-9.]+) MiB more memory for this size");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(faults.front().text, found, memoryMessage)) << faults.front().text;
    const double triangles = std::stod(found[1]), need = std::stod(found[2]), upper = std::stod(found[3]);
    const double room = std::stod(found[4]), limitMiB = std::stod(found[5]), held = std::stod(found[6]);
    const double smallest = std::stod(found[7]), more = std::stod(found[8]);
    // The estimate against the previous model's mesh (TRIMOD2.dat starts with its count).
    const double made = std::stod(previous.at("TRIMOD2.dat").substr(0, previous.at("TRIMOD2.dat").find('\n')));
    EXPECT_NEAR(triangles / made, 1.0, 0.15) << made;
    EXPECT_GT(need, room);
    // The top of the spread asks for more, and the memory that would make
    // this size certain gives the room for it with 3 % to spare, and for
    // what the steps after it hold more and need.
    EXPECT_GT(upper, need);
    EXPECT_GE(room + more, upper / 0.97 - (0.05 + 0.03 * upper));
    // The message gives three significant digits: the limit and what is held
    // to the nearest, the room rounded down. The kernel keeps the limit in
    // whole pages, rounded down.
    const auto step = [](double mib) { return mib >= 100.0 ? 1.0 : mib >= 10.0 ? 0.1 : 0.01; };
    const long page = sysconf(_SC_PAGESIZE);
    EXPECT_NEAR(limitMiB, static_cast<double>(tight / page * page) / 1048576.0, step(limitMiB) / 2 + 1e-9);
    EXPECT_NEAR(room, limitMiB - held, step(room) + step(limitMiB) / 2 + step(held) / 2 + 1e-9);
    EXPECT_GT(smallest, 0.5);
    EXPECT_EQ(refused.out.find("Triangle mesher (cm2 layer)"), std::string::npos);
    EXPECT_EQ(lastNote(refused), "abort");
    // The previous model stays as it was; nothing unfinished, no lock.
    EXPECT_EQ(smallmodel::topLevel(dir.path()), entries);
    EXPECT_EQ(contents(dir / "out.model"), previous);

    // At the size the message names, the build fits under the same limit.
    e2e::TempDir smaller;
    std::ostringstream size;
    size << smallest;
    smallmodel::write(smaller, squareModel(size.str()));
    const e2e::RunResult fits = runLimited(smaller, tight);
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(lastNote(fits), "done");

    // With 1.25 times its peak the build is not refused.
    const e2e::RunResult roomy = runLimited(dir, std::lround(1.25 * static_cast<double>(peak)));
    EXPECT_EQ(roomy.exitCode, 0) << roomy.err;
    EXPECT_EQ(lastNote(roomy), "done");
    EXPECT_EQ(e2e::filterMessages(roomy.messages, {"fault"}), std::vector<e2e::HostMessage>{});
}

// A process in a cgroup that holds bytes of anonymous memory, touched, for
// the life of the object, as another step of a batch job would.
class MemoryHolder {
public:
    MemoryHolder(const std::string& procs, std::size_t bytes)
    {
        int ready[2], release[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (pipe2(release, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(release[1]);
            // System calls alone from here on. The memory is charged to the
            // cgroup of the process that touches it: the cgroup first.
            char text[24];
            int length = 0;
            for (long id = getpid(); id > 0; id /= 10)
                text[length++] = static_cast<char>('0' + id % 10);
            for (int k = 0; k < length / 2; ++k)
                std::swap(text[k], text[length - 1 - k]);
            const int file = open(procs.c_str(), O_WRONLY);
            if (file < 0 || write(file, text, length) != length)
                _exit(1);
            close(file);
            void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                _exit(2);
            for (std::size_t k = 0; k < bytes; k += 4096)
                static_cast<volatile char*>(block)[k] = 1;
            char c = 1;
            if (write(ready[1], &c, 1) != 1)
                _exit(3);
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 0;
        holding_ = child_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~MemoryHolder()
    {
        if (release_ >= 0)
            close(release_);
        if (child_ > 0)
            waitpid(child_, nullptr, 0);
    }
    MemoryHolder(const MemoryHolder&) = delete;
    MemoryHolder& operator=(const MemoryHolder&) = delete;
    bool holding() const { return holding_; }
    // Whether it holds still: the kernel has not ended it.
    bool alive() const { return child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

// A parent cgroup's limit is shared by its children. The run's own cgroup
// allows 1.35 times its peak, its parent 1.4 times, and the parent's other
// child holds 0.6 times the peak: the run has 0.8 times its peak. It is
// refused with the memory message, which names the parent's limit and what
// the other child holds, not ended by the kernel (nor is the other child); at
// the size it names it builds under the same limits, the other child holding
// still.
TEST(MemoryLimitOfTheCgroup, AParentsLimitSharedWithAnotherChildHolds)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer, whose shadow memory counts";
    e2e::TempDir dir;
    smallmodel::write(dir, squareModel("0.5"));
    const e2e::RunResult free = smallmodel::run(dir, "out", 300);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const double peak = static_cast<double>(free.peakResidentKiB) * 1024.0;
    ASSERT_GT(peak, 0.0);
    const std::map<std::string, std::string> previous = contents(dir / "out.model");
    const std::vector<std::string> entries = smallmodel::topLevel(dir.path());

    const auto bytes = [&](double times) { return std::to_string(std::llround(times * peak)); };
    e2e::CgroupBelow parent("memory", {{"memory.limit_in_bytes", bytes(1.4)}},
                            {{"cgroup.subtree_control", "+memory"}, {"memory.max", bytes(1.4)}});
    if (!parent.made())
        GTEST_SKIP() << parent.why();
    const std::string limitFile = parent.versionTwo() ? "memory.max" : "memory.limit_in_bytes";
    e2e::CgroupBelow own(parent, "run", {{limitFile, bytes(1.35)}});
    e2e::CgroupBelow other(parent, "other", {{limitFile, bytes(1.35)}});
    ASSERT_TRUE(own.made() && other.made()) << own.why() << other.why();
    const MemoryHolder holder(other.procs(), static_cast<std::size_t>(0.6 * peak));
    ASSERT_TRUE(holder.holding());

    const e2e::RunResult refused = runIn(own, dir.path(), "c.xml");
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(refused.messages, {"fault"});
    ASSERT_EQ(refused.exitCode, 1) << (faults.empty() ? refused.err : faults.front().text);
    ASSERT_FALSE(faults.empty()) << refused.err;
    EXPECT_TRUE(holder.alive());
    const std::regex memoryMessage(
        "maxtrianglesize 0\\.5 asks for about [0-9]+ triangles on the model domain of 39400 m², which need about "
        "[0-9.]+ MiB of memory from the first triangulation on, up to [0-9.]+ MiB at the top of the estimate's "
        "spread, but only ([0-9.]+) MiB are available \\(the memory limit of ([0-9.]+) MiB that " +
        literal(parent.file()) +
        " sets, less the ([0-9.]+) MiB the run holds and the ([0-9.]+) MiB other processes under that limit "
        "hold\\); choose a larger maxtrianglesize \\(at least ([0-9.]+) here\\), or give the run [0-9.]+ MiB "
        "more memory for this size");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(faults.front().text, found, memoryMessage)) << faults.front().text;
    const double MiB = 1048576.0;
    EXPECT_NEAR(std::stod(found[2]), 1.4 * peak / MiB, 1.0);
    // The other child's memory, and little else: the pages the holder shares
    // with this process are charged to this process's cgroup.
    EXPECT_GE(std::stod(found[4]), 0.6 * peak / MiB - 1.0);
    EXPECT_LE(std::stod(found[4]), 0.6 * peak / MiB + 16.0);
    EXPECT_LT(std::stod(found[1]), 0.8 * peak / MiB);
    // The previous model stays as it was; nothing unfinished, no lock.
    EXPECT_EQ(smallmodel::topLevel(dir.path()), entries);
    EXPECT_EQ(contents(dir / "out.model"), previous);

    e2e::TempDir smaller;
    smallmodel::write(smaller, squareModel(found[5]));
    const e2e::RunResult built = runIn(own, smaller.path(), "c.xml");
    const std::vector<e2e::HostMessage> again = e2e::filterMessages(built.messages, {"fault"});
    EXPECT_EQ(built.exitCode, 0) << (again.empty() ? built.err : again.front().text);
    EXPECT_TRUE(holder.alive());
}

// A container's view of its cgroup: the run in a cgroup without a limit of
// its own, below a parent whose limit is 0.8 times the run's peak, and no
// mount that shows the parent: in a cgroup namespace rooted at the run's
// cgroup with the hierarchy mounted there instead of the host's mount (as
// container runtimes make it),
// and with the run's cgroup mounted over the hierarchy's mount point (each
// in a mount namespace of its own). The kernel states the parent's limit in
// the memory.stat of the run's cgroup: the run is refused with the memory
// message, which names that file, not ended by the kernel; the previous
// model stays, nothing unfinished and no lock are left. In a cgroup namespace
// rooted at the run's cgroup whose mount was left as it was, which shows the
// hierarchy from above the namespace's root, the run finds its cgroup there
// and the parent's limit with it.
TEST(MemoryLimitOfTheCgroup, ALimitThatNoMountShowsHolds)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer, whose shadow memory counts";
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the cgroup hierarchy in a namespace of its own needs root";
    e2e::TempDir dir;
    smallmodel::write(dir, squareModel("0.5"));
    const e2e::RunResult free = smallmodel::run(dir, "out", 300);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const double peak = static_cast<double>(free.peakResidentKiB) * 1024.0;
    const std::map<std::string, std::string> previous = contents(dir / "out.model");
    const std::vector<std::string> entries = smallmodel::topLevel(dir.path());

    e2e::CgroupBelow parent("memory", {{"memory.limit_in_bytes", std::to_string(std::llround(0.8 * peak))}}, {});
    if (!parent.made())
        GTEST_SKIP() << parent.why() << " (the v1 hierarchy of the memory controller, whose memory.stat states "
                                        "the limit)";
    e2e::CgroupBelow own(parent, "run", {{"memory.limit_in_bytes", "-1"}});
    ASSERT_TRUE(own.made()) << own.why();
    const std::string ownFolder = own.procs().substr(0, own.procs().rfind('/'));
    const std::string hierarchy = "/sys/fs/cgroup/memory";
    struct ViewCase {
        const char* name;
        std::vector<std::string> namespaces; // of unshare
        std::string mount;                    // the shell's command before brindle
        std::string limit;                    // where the message says the limit is set, as a pattern
    };
    const std::string stated = literal(hierarchy) + "/memory\\.stat states as hierarchical_memory_limit";
    const std::vector<ViewCase> cases = {
        {"NamespaceRootedAtTheRun", {"--cgroup", "--mount"},
         "umount " + hierarchy + " && mount -t cgroup -o memory cgroup " + hierarchy, stated},
        {"RunMountedOverTheHierarchy", {"--mount"}, "mount --bind " + ownFolder + " " + hierarchy, stated},
        {"NamespaceOverTheHostsMount", {"--cgroup"}, ":", literal(parent.file()) + " sets"},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = own.wrapper();
        const std::string shell = args.front();
        args.erase(args.begin());
        args.push_back("unshare");
        args.insert(args.end(), c.namespaces.begin(), c.namespaces.end());
        args.insert(args.end(), {"/bin/sh", "-c", c.mount + " && exec \"$0\" \"$@\"", BRINDLE_EXE, "c.xml", "out",
                                 "-pipe"});
        const e2e::RunResult refused = e2e::run(shell, args, dir.path(), "", 300);
        ASSERT_EQ(refused.exitCode, 1) << (refused.exitCode == 137 ? "ended by the kernel" : refused.err);
        const FaultMatch found(refused, "the memory limit of ([0-9.]+) MiB that " + c.limit +
                                            ", less the [0-9.]+ MiB the run holds\\); ");
        ASSERT_TRUE(found.matched()) << found.text();
        EXPECT_NEAR(std::stod(found[1]), 0.8 * peak / 1048576.0, 1.0);
        EXPECT_EQ(smallmodel::topLevel(dir.path()), entries);
        EXPECT_EQ(contents(dir / "out.model"), previous);
    }
}

// A cgroup namespace rooted deeper below the root of the hierarchy's mount
// (left as it was) than the search for the run's cgroup goes: the run says at
// its start, in the log and to the host, that no memory limit of its cgroups
// can be seen, and builds (no limit is set).
TEST(MemoryLimitOfTheCgroup, WhereTheRunsCgroupIsNotFoundTheStartSaysSo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a cgroup namespace of its own needs root";
    // The chain of cgroups, removed from the deepest up.
    struct Chain {
        std::vector<std::unique_ptr<e2e::CgroupBelow>> groups;
        ~Chain()
        {
            while (!groups.empty())
                groups.pop_back();
        }
    } chain;
    const e2e::CgroupBelow::Settings none = {{"memory.limit_in_bytes", "-1"}};
    chain.groups.push_back(std::make_unique<e2e::CgroupBelow>("memory", none, e2e::CgroupBelow::Settings{}));
    if (!chain.groups.back()->made())
        GTEST_SKIP() << chain.groups.back()->why() << " (the v1 hierarchy of the memory controller)";
    for (std::size_t k = 0; k < kCgroupSearchLevels; ++k) {
        chain.groups.push_back(std::make_unique<e2e::CgroupBelow>(*chain.groups.back(), "l" + std::to_string(k), none));
        ASSERT_TRUE(chain.groups.back()->made()) << chain.groups.back()->why();
    }
    e2e::TempDir dir;
    smallmodel::write(dir, squareModel("50"));
    std::vector<std::string> args = chain.groups.back()->wrapper();
    const std::string shell = args.front();
    args.erase(args.begin());
    args.insert(args.end(), {"unshare", "--cgroup", BRINDLE_EXE, "c.xml", "out", "-pipe"});
    const e2e::RunResult r = e2e::run(shell, args, dir.path(), "", 300);
    EXPECT_EQ(r.exitCode, 0) << firstFault(r);
    const std::string warning = "No memory limit of this process's cgroups can be seen: /sys/fs/cgroup/memory shows "
                                "the cgroups from above the root of its cgroup namespace, and its cgroup was not "
                                "found there (the memory check weighs the physical memory and ulimit -v alone: a run "
                                "beyond a cgroup's limit is ended by the kernel without a word)";
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
              "Model generator started...\n" + warning + "\n");
    const std::vector<e2e::HostMessage> cautions = e2e::filterMessages(r.messages, {"caution"});
    ASSERT_FALSE(cautions.empty()) << r.err;
    EXPECT_EQ(cautions.front().text, warning);
}

// The town made by makeAt(maxtrianglesize) in folder: its peak resident
// set without a limit at size (0 where it does not build), its model then
// removed.
long unlimitedPeak(const std::filesystem::path& folder, const std::function<void(const std::string&)>& makeAt,
                   const std::string& size)
{
    makeAt(size);
    const e2e::RunResult free = e2e::run(BRINDLE_EXE, {"control.xml", "out", "-pipe"}, folder, "", 300);
    EXPECT_EQ(free.exitCode, 0) << free.err;
    std::filesystem::remove_all(folder / "out.model");
    return free.exitCode == 0 ? free.peakResidentKiB * 1024 : 0;
}

// Under limitBytes the town in folder is refused, not killed, naming a
// larger maxtrianglesize; made anew at that size, it builds under the same
// limit, at once.
void expectTheNamedSizeBuilds(LimitedRuns& limited, const std::filesystem::path& folder,
                              const std::function<void(const std::string&)>& makeAt, long limitBytes)
{
    const e2e::RunResult refused = limited.run(folder, limitBytes, "control.xml");
    ASSERT_EQ(refused.exitCode, 1) << refused.err;
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(refused.messages, {"fault"});
    ASSERT_FALSE(faults.empty()) << refused.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(faults.front().text, found,
                                  std::regex("choose a larger maxtrianglesize \\(at least ([0-9.]+) here\\), or "
                                             "give the run [0-9.]+ MiB more memory for this size$")))
        << faults.front().text;
    makeAt(found[1]);
    const e2e::RunResult built = limited.run(folder, limitBytes, "control.xml");
    const std::vector<e2e::HostMessage> again = e2e::filterMessages(built.messages, {"fault"});
    EXPECT_EQ(built.exitCode, 0) << (again.empty() ? built.err : again.front().text);
}

// The example town with the CM2 triangulator at 0.7 m², whose polygons'
// nodes make much of its mesh, under 0.6 times its peak: refused, and at the
// size the message names it builds under the same limit, at once.
TEST(MemoryLimitOfTheCgroup, TheSizeNamedForATownBuildsAtOnce)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    e2e::TempDir dir;
    const std::filesystem::path folder = dir / "town";
    const auto makeAt = [&](const std::string& maxArea) {
        std::filesystem::remove_all(folder);
        exampleTown(folder, {{"triangulator", "2"}, {"maxtrianglesize", maxArea}, {"geodatabase_export", "0"}});
    };
    const long peak = unlimitedPeak(folder, makeAt, "0.7");
    ASSERT_GT(peak, 0);
    makeAt("0.7");
    expectTheNamedSizeBuilds(limited, folder, makeAt, std::lround(0.6 * static_cast<double>(peak)));
}

// A town of another generator than the towns the estimate was developed on
// (tests/fixtures/endtoend/other-town-small-21.tar.xz: 0.08 km², walls,
// fills, curves drawn in short segments, 49,000 elevation points), with
// either triangulator at 2 m², under 0.7 times its peak: refused, with an
// estimate within the spread measured on the towns held out (the README),
// and at the size the message names it builds under the same limit, at once.
TEST(MemoryLimitOfTheCgroup, TheSizeNamedForATownOfAnotherGeneratorBuildsAtOnce)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    e2e::TempDir dir;
    ASSERT_TRUE(unpackFixture("other-town-small-21", dir));
    struct HeldOutCase {
        const char* triangulator;
        double lowest, highest; // the finished mesh over the estimate before meshing
    };
    for (const HeldOutCase& c : {HeldOutCase{"1", 0.70, 1.02}, HeldOutCase{"2", 0.97, 1.02}}) {
        SCOPED_TRACE(std::string("triangulator ") + c.triangulator);
        const std::filesystem::path folder = dir / "town";
        const auto makeAt = [&](const std::string& maxArea) {
            std::filesystem::remove_all(folder);
            townFrom(dir / "small-21", folder, {{"triangulator", c.triangulator}, {"maxtrianglesize", maxArea}});
        };
        makeAt("2");
        const e2e::RunResult free = e2e::run(BRINDLE_EXE, {"control.xml", "out", "-pipe"}, folder, "", 300);
        ASSERT_EQ(free.exitCode, 0) << free.err;
        const std::string mesh = e2e::readFile(folder / "out.model" / "TRIMOD2.dat");
        const double made = std::stod(mesh.substr(0, mesh.find('\n')));
        const long limit = std::lround(0.7 * static_cast<double>(free.peakResidentKiB * 1024));
        makeAt("2");
        const e2e::RunResult refused = limited.run(folder, limit, "control.xml");
        ASSERT_EQ(refused.exitCode, 1) << refused.err;
        const std::vector<e2e::HostMessage> faults = e2e::filterMessages(refused.messages, {"fault"});
        ASSERT_FALSE(faults.empty()) << refused.err;
        std::smatch found;
        ASSERT_TRUE(std::regex_search(faults.front().text, found, std::regex("^maxtrianglesize 2 asks for about ([0-9]+) triangles")))
            << faults.front().text;
        EXPECT_GE(made / std::stod(found[1]), c.lowest - 0.005) << made;
        EXPECT_LE(made / std::stod(found[1]), c.highest + 0.005) << made;
        expectTheNamedSizeBuilds(limited, folder, makeAt, limit);
    }
}

// The town in folder builds under limitBytes raised by the MiB a refusal
// asked for more.
void expectItBuildsWithMore(LimitedRuns& limited, const std::filesystem::path& folder, long limitBytes,
                            const std::string& moreMiB)
{
    const e2e::RunResult built =
        limited.run(folder, limitBytes + std::lround(std::stod(moreMiB) * 1048576.0), "control.xml");
    EXPECT_EQ(built.exitCode, 0) << firstFault(built);
}

// The example town with 16 elevation points per m² (a grid of 25 cm over
// its box, 1,056,000 points in one node file, and the count file where
// countFile), CM2 triangulator at maxtrianglesize 1000.
void denseExampleTown(const std::filesystem::path& folder, bool countFile)
{
    exampleTown(folder, {{"triangulator", "2"}, {"maxtrianglesize", "1000"}, {"geodatabase_export", "0"}});
    for (const auto& entry : std::filesystem::directory_iterator(folder / "dgm"))
        std::filesystem::remove(entry.path());
    std::ofstream points(folder / "dgm" / "dense.xyz");
    points << "x;y;z;g\n";
    char line[64];
    // In the order of k * 7919 modulo their number (a prime that divides it
    // not), so that the first of them lie all over the town.
    constexpr long kPoints = 1200 * 880;
    for (long k = 0; k < kPoints; ++k) {
        const long at = k * 7919 % kPoints;
        const double x = 1990.125 + 0.25 * static_cast<double>(at / 880), y = 990.125 + 0.25 * static_cast<double>(at % 880);
        std::snprintf(line, sizeof line, "%.3f;%.3f;%.3f;1\n", x, y, 38.0 + 0.002 * x + 0.003 * y);
        points << line;
    }
    if (countFile)
        std::ofstream(folder / "dgm" / "total_node_count.txt") << 1200 * 880 << "\n";
}

// The example town with 16 elevation points per m² (a grid of 25 cm over
// its box, 1,056,000 points) at maxtrianglesize 1000: the preparation, which
// holds the points twice, takes the run's peak. Under 0.8 times that peak it
// would be ended there by the kernel; it is refused before the preparation,
// nothing left behind, with a message that names how much more memory it
// needs and how many points would fit, and with that much more it builds.
TEST(MemoryLimitOfTheCgroup, ADenseTownIsRefusedBeforeItsPreparation)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    e2e::TempDir dir;
    const std::filesystem::path folder = dir / "town";
    denseExampleTown(folder, true);
    const e2e::RunResult free = e2e::run(BRINDLE_EXE, {"control.xml", "out", "-pipe"}, folder, "", 300);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const std::vector<std::string> entries = smallmodel::topLevel(folder);
    const long limit = std::lround(0.8 * static_cast<double>(free.peakResidentKiB * 1024));

    const e2e::RunResult refused = limited.run(folder, limit, "control.xml");
    ASSERT_EQ(refused.exitCode, 1) << firstFault(refused);
    const FaultMatch found(
        refused,
        "the model preparation of 1056000 elevation points and [0-9]+ polygon nodes needs about ([0-9.]+) MiB of "
        "memory, but only ([0-9.]+) MiB are available \\(the memory limit of [0-9.]+ MiB that " +
            literal(limited.file()) + " sets, less the [0-9.]+ MiB the run holds\\); give the run ([0-9.]+) MiB more "
            "memory, or fewer elevation points \\(about ([0-9]+) would fit\\)",
        true);
    ASSERT_TRUE(found.matched()) << found.text();
    EXPECT_GT(std::stod(found[1]), std::stod(found[2]));
    EXPECT_LT(std::stod(found[4]), 1056000.0);
    EXPECT_EQ(refused.out.find("Triangle mesher (cm2 layer)"), std::string::npos);
    EXPECT_EQ(smallmodel::topLevel(folder), entries);

    expectItBuildsWithMore(limited, folder, limit, found[3]);
}

// The dense example town under 36 MiB, which cannot hold the list of its
// points (40 bytes each): the reading is weighed once the number of points
// is known, from the count file or from the lines counted, before the list
// takes its room. Refused in the words of the memory message, not ended by
// the kernel, nothing left behind; and with the memory it names more, the
// run builds.
TEST(MemoryLimitOfTheCgroup, TheReadingOfTheNodeFilesIsWeighedBeforeItStarts)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    const long limit = 36l << 20;
    for (const bool countFile : {true, false}) {
        SCOPED_TRACE(countFile ? "count file" : "lines counted");
        e2e::TempDir dir;
        const std::filesystem::path folder = dir / "town";
        denseExampleTown(folder, countFile);
        const std::vector<std::string> entries = smallmodel::topLevel(folder);
        const e2e::RunResult refused = limited.run(folder, limit, "control.xml");
        ASSERT_EQ(refused.exitCode, 1) << (refused.exitCode == 137 ? "ended by the kernel" : firstFault(refused));
        const FaultMatch found(
            refused,
            "the reading of 105600[0-9] elevation points needs about ([0-9.]+) MiB of memory, but only ([0-9.]+) MiB "
            "are available \\(the memory limit of 36\\.0 MiB that " +
                literal(limited.file()) + " sets, less the [0-9.]+ MiB the run holds\\); give the run ([0-9.]+) MiB "
                "more memory, or fewer elevation points( \\(about [0-9]+ would fit\\))?",
            true);
        ASSERT_TRUE(found.matched()) << found.text();
        EXPECT_GT(std::stod(found[1]), 1056000 * 40.0 / 1048576.0);
        EXPECT_GT(std::stod(found[1]), std::stod(found[2]));
        EXPECT_EQ(smallmodel::topLevel(folder), entries);
        expectItBuildsWithMore(limited, folder, limit, found[3]);
    }
}

// Refused before the preparation, the message names what the rest of the
// run needs: with that much more memory, under the same limit otherwise,
// the run builds; and so it does with the first of its points, as many as
// the message says would fit. The 1 km² town of towngen (seed 2; 1.18
// million elevation points, 45,000 polygon nodes), CM2 triangulator at 10,
// under 0.45 times its peak, whose mesh needs more than the preparation (no
// fewer points make it fit); the dense example town under 0.6 times its
// peak.
TEST(MemoryLimitOfTheCgroup, WhatThePreparationsRefusalNamesCoversTheRestOfTheRun)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    e2e::TempDir dir;
    const std::filesystem::path district = dir / "district";
    const e2e::RunResult made =
        e2e::run(TOWNGEN_EXE, {"--out", district.string(), "--size", "district", "--seed", "2"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::filesystem::path folder = dir / "town";
    struct RestCase {
        const char* name;
        std::function<void()> make;
        double factor;
    };
    const std::vector<RestCase> cases = {
        {"district",
         [&] {
             std::filesystem::remove_all(folder);
             townFrom(district, folder, {{"triangulator", "2"}, {"maxtrianglesize", "10"}, {"geodatabase_export", "0"}});
         },
         0.45},
        {"dense example town",
         [&] {
             std::filesystem::remove_all(folder);
             denseExampleTown(folder, true);
         },
         0.6},
    };
    for (const RestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const long peak = unlimitedPeak(folder, [&](const std::string&) { c.make(); }, "");
        ASSERT_GT(peak, 0);
        const long limit = std::lround(c.factor * static_cast<double>(peak));
        c.make();
        const e2e::RunResult refused = limited.run(folder, limit, "control.xml");
        ASSERT_EQ(refused.exitCode, 1) << firstFault(refused);
        const FaultMatch found(refused, "^the model preparation of [0-9]+ elevation points .*; give the run ([0-9.]+) "
                                        "MiB more memory, or fewer elevation points( \\(about ([0-9]+) would fit\\))?$");
        ASSERT_TRUE(found.matched()) << found.text();
        expectItBuildsWithMore(limited, folder, limit, found[1]);
        if (!found[3].matched)
            continue;
        // The first points of the node files, in the order they are read
        // (the files by name, their lines in order), as many as would fit.
        c.make();
        std::filesystem::remove(folder / "dgm" / "total_node_count.txt");
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "dgm"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        long left = std::stol(found[3]);
        for (const std::filesystem::path& file : files) {
            std::istringstream lines(e2e::readFile(file));
            std::string line;
            std::getline(lines, line);
            std::string kept = line + "\n";
            long count = 0;
            while (left > 0 && std::getline(lines, line) && !line.empty()) {
                kept += line + "\n";
                --left;
                ++count;
            }
            if (count == 0)
                std::filesystem::remove(file);
            else
                std::ofstream(file, std::ios::trunc) << kept;
        }
        const e2e::RunResult fewer = limited.run(folder, limit, "control.xml");
        EXPECT_EQ(fewer.exitCode, 0) << firstFault(fewer);
    }
}

// The example town whose houses are drawn with a point every 0.2 m along
// their walls (13,862 nodes where the plain town's houses have 300): the
// preparation simplifies each wall back to its corners, so the run is the
// plain town's. CM2 at 50, no geodatabase, under 0.3 times its peak:
// refused at the reading or the preparation, whose message weighs the mesh
// ahead from the rings as the preparation will keep them. The limit and the
// memory it asks for more stay within 1.5 times the peak, and with them the
// run builds. (An earlier version weighed the rings as read: it asked for
// 106 MiB more at the reading, 2.3 times the peak in all, and on one thread
// 328 MiB at the preparation.)
TEST(MemoryLimitOfTheCgroup, HousesDrawnFinerThanTheyAreKeptAreWeighedAsKept)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    e2e::TempDir dir;
    const std::filesystem::path folder = dir / "town";
    const auto make = [&](const std::string&) {
        std::filesystem::remove_all(folder);
        exampleTown(folder, {{"triangulator", "2"}, {"maxtrianglesize", "50"}, {"geodatabase_export", "0"}});
        const std::filesystem::path houses = folder / "town.def" / "buildings.xml";
        const std::string text = e2e::readFile(houses);
        const std::regex polygon("(<polygon[^>]*>)([\\s\\S]*?)(</polygon>)");
        const std::regex point("<point x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" segmenttype=\"([0-9]+)\"/>");
        std::string drawn;
        auto from = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), polygon), end; it != end; ++it) {
            drawn.append(from, (*it)[0].first);
            const std::string body = (*it)[2];
            std::vector<std::smatch> corners;
            for (std::sregex_iterator p(body.begin(), body.end(), point); p != end; ++p)
                corners.push_back(*p);
            drawn += (*it)[1].str() + "\n";
            for (std::size_t k = 0; k < corners.size(); ++k) {
                const double x0 = std::stod(corners[k][1]), y0 = std::stod(corners[k][2]);
                const double x1 = std::stod(corners[(k + 1) % corners.size()][1]);
                const double y1 = std::stod(corners[(k + 1) % corners.size()][2]);
                const int pieces = std::max(1, static_cast<int>(std::hypot(x1 - x0, y1 - y0) / 0.2));
                for (int j = 0; j < pieces; ++j) {
                    char line[160];
                    std::snprintf(line, sizeof line, "        <point x=\"%.3f\" y=\"%.3f\" segmenttype=\"%s\"/>\n",
                                  x0 + (x1 - x0) * j / pieces, y0 + (y1 - y0) * j / pieces, corners[k][3].str().c_str());
                    drawn += line;
                }
            }
            drawn += "      " + (*it)[3].str();
            from = (*it)[0].second;
        }
        drawn.append(from, text.cend());
        std::ofstream(houses, std::ios::trunc) << drawn;
    };
    const long peak = unlimitedPeak(folder, make, "");
    ASSERT_GT(peak, 0);
    const long limit = std::lround(0.3 * static_cast<double>(peak));
    make("");
    const e2e::RunResult refused = limited.run(folder, limit, "control.xml");
    ASSERT_EQ(refused.exitCode, 1) << firstFault(refused);
    const FaultMatch found(refused, "^the (reading|model preparation) of [0-9]+ elevation points.*; give the run "
                                    "([0-9.]+) MiB more memory, or fewer elevation points");
    ASSERT_TRUE(found.matched()) << found.text();
    const double total = static_cast<double>(limit) + std::stod(found[2]) * 1048576.0;
    EXPECT_LE(total, 1.5 * static_cast<double>(peak)) << found.text();
    make("");
    expectItBuildsWithMore(limited, folder, limit, found[2]);
}

// A ring town of a third generator (tests/fixtures/endtoend/ring-town-82.tar.xz:
// ring and radial roads, a lake, a river strip, resolution areas, walls;
// 250,000 elevation points), held out of the estimate, with the
// Triangle library at maxtrianglesize 10, under 0.44 times its peak. The estimate
// puts the need at every size above the room, but nothing that the run
// holds or that any size needs for certain says that none fits, and none
// is said: the message gives the estimate at the largest size and how much
// more memory makes this size certain. Indeed the build at 1000 fits there
// (run with the check blind to the limit), and with that much more memory
// the build at 10 builds.
TEST(MemoryLimitOfTheCgroup, NoneFitsIsSaidOnlyWhereItIsCertain)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    e2e::TempDir dir;
    ASSERT_TRUE(unpackFixture("ring-town-82", dir));
    const std::filesystem::path folder = dir / "town";
    const auto makeAt = [&](const std::string& maxArea) {
        std::filesystem::remove_all(folder);
        townFrom(dir / "ring-82", folder, {{"triangulator", "1"}, {"maxtrianglesize", maxArea}});
    };
    const long peak = unlimitedPeak(folder, makeAt, "10");
    ASSERT_GT(peak, 0);
    const long limit = std::lround(0.44 * static_cast<double>(peak));

    makeAt("10");
    const e2e::RunResult refused = limited.run(folder, limit, "control.xml");
    ASSERT_EQ(refused.exitCode, 1) << firstFault(refused);
    const FaultMatch found(refused, "; (choose a larger maxtrianglesize \\(at least [0-9.]+ here\\), or |no "
                                    "maxtrianglesize up to 1000 fits at the top of the estimate's spread \\(at 1000 "
                                    "the estimate puts the need, with 3 % of the room to spare, at about [0-9.]+ "
                                    "MiB, up to [0-9.]+ MiB\\): )give the run ([0-9.]+) MiB more memory for this "
                                    "size");
    EXPECT_EQ(found.text().find("makes the build fit"), std::string::npos) << found.text();
    ASSERT_TRUE(found.matched()) << found.text();
    const double more = std::stod(found[2]);

    makeAt("1000");
    const e2e::RunResult blind = limited.run(folder, limit, "control.xml", true);
    EXPECT_EQ(blind.exitCode, 0) << firstFault(blind);

    makeAt("10");
    const e2e::RunResult built = limited.run(folder, limit + std::lround(more * 1048576.0), "control.xml");
    EXPECT_EQ(built.exitCode, 0) << firstFault(built);
}

// towngen's small town of row houses (120 houses, 0.4 to 1 m apart) in
// folder, without the geodatabase export; farOut > 0: with one more house
// that far beyond the north-east corner of the town, outside the model
// boundary, as an export that reaches into the next village holds one.
void rowHouseTown(const std::filesystem::path& folder, double farOut)
{
    std::filesystem::remove_all(folder);
    const e2e::RunResult made =
        e2e::run(TOWNGEN_EXE, {"--out", folder.string(), "--size", "small", "--houses", "rows"}, folder.parent_path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::filesystem::path control = folder / "control.xml";
    std::ofstream(control.string() + ".new")
        << std::regex_replace(e2e::readFile(control), std::regex("<geodatabase_export>1<"), "<geodatabase_export>0<");
    std::filesystem::rename(control.string() + ".new", control);
    if (farOut <= 0.0)
        return;
    // The town lies within (2000, 1000) to (2280, 1200).
    const std::filesystem::path houses = folder / "town.def" / "buildings.xml";
    std::string text = e2e::readFile(houses);
    const double x = 2280.0 + farOut, y = 1200.0 + farOut;
    const std::string far = polygonxml::polygon(9001, {{x, y}, {x + 6, y}, {x + 6, y + 10}, {x, y + 10}}, 1);
    text.insert(text.find("      <polygon "), far);
    std::ofstream(houses) << text;
}

// The estimate counts the input mesh over the model domain alone, however
// far apart the nodes lie. A house far outside the model (2 km beyond the
// town) counts as much in the estimate as one close outside it (50 m):
// refused under half the town's peak, the run names the same triangles for
// both. (A count of the nodes' crowding in cells of the interpolation
// spacing once widened every cell for the far one, and the row houses, 0.4
// to 1 m apart, came to 13,230 triangles against 13,081.) Under 1.25 times
// its peak the town builds, the model the same as without a limit.
TEST(MemoryLimitOfTheCgroup, AHouseFarOutsideTheModelChangesNotTheEstimateOfTheRowHouses)
{
    LimitedRuns limited;
    if (!limited.cannot().empty())
        GTEST_SKIP() << limited.cannot();
    e2e::TempDir dir;
    const std::filesystem::path folder = dir / "town";
    rowHouseTown(folder, 0.0);
    const e2e::RunResult free = e2e::run(BRINDLE_EXE, {"control.xml", "out", "-pipe"}, folder, "", 300);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const double peak = static_cast<double>(free.peakResidentKiB) * 1024.0;
    const std::map<std::string, std::string> unlimited = contents(folder / "out.model");
    std::filesystem::remove_all(folder / "out.model");
    const e2e::RunResult roomy = limited.run(folder, std::lround(1.25 * peak), "control.xml");
    EXPECT_EQ(roomy.exitCode, 0) << firstFault(roomy);
    EXPECT_EQ(contents(folder / "out.model"), unlimited);

    std::vector<std::string> named;
    for (const double farOut : {50.0, 2000.0}) {
        rowHouseTown(folder, farOut);
        const e2e::RunResult refused = limited.run(folder, std::lround(0.5 * peak), "control.xml");
        ASSERT_EQ(refused.exitCode, 1) << firstFault(refused);
        const FaultMatch found(refused, "^maxtrianglesize 20 asks for about ([0-9]+) triangles");
        ASSERT_TRUE(found.matched()) << found.text();
        named.push_back(found[1]);
    }
    EXPECT_EQ(named[1], named[0]);
}

// The model folder on a memory file system, whose files the cgroup is charged
// for: the example town at 1 m² with both exports (some 95 MiB of files on
// a peak resident set of some 120 MiB) under 1.25 times its peak, which it
// cannot fit with its files. It is refused, not killed, and builds at the
// size the message names.
TEST(MemoryLimitOfTheCgroup, AModelOnTmpfsCountsItsFiles)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer, whose shadow memory counts";
    struct statfs shm {};
    if (statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    LimitedRuns limited;
    if (!limited.made())
        GTEST_SKIP() << limited.why();
    const std::filesystem::path folder = "/dev/shm/brindle-test-" + std::to_string(getpid());
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{folder};
    const auto makeAt = [&](const std::string& maxArea) {
        std::filesystem::remove_all(folder);
        exampleTown(folder, {{"triangulator", "2"}, {"maxtrianglesize", maxArea}, {"geodatabase_export", "1"},
                             {"shapefile_export", "1"}});
    };
    const long peak = unlimitedPeak(folder, makeAt, "1");
    ASSERT_GT(peak, 0);
    expectTheNamedSizeBuilds(limited, folder, makeAt, std::lround(1.25 * static_cast<double>(peak)));
}

// Empty where runs under ulimit -v on two threads can be made; else why not.
std::string cannotRunThreadsUnderAddressLimit()
{
    if (!e2e::memoryLimitEnforced())
        return "no memory limit under AddressSanitizer, whose shadow memory counts";
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0 || CPU_COUNT(&cpus) < 2)
        return "one CPU: the build runs on one thread";
    return std::string();
}

// brindle with the control file and the output name "out" in dir on that
// many threads under ulimit -v of limitMiB.
e2e::RunResult runOnThreads(const std::filesystem::path& dir, const std::string& control, const std::string& threads,
                            long limitMiB)
{
    e2e::RunOptions options;
    options.timeoutSeconds = 300;
    options.memoryLimitMiB = limitMiB;
    options.environment = {"OMP_NUM_THREADS=" + threads};
    return e2e::run(BRINDLE_EXE, {control, "out", "-pipe"}, dir, options);
}

// The address space a run has mapped before meshing (MiB), as its refusal
// tells it; -1 where it says nothing of it.
double mappedBeforeMeshing(const e2e::RunResult& refused)
{
    const FaultMatch found(refused, "less the ([0-9.]+) MiB of address space the run has mapped");
    return found.matched() ? std::stod(found[1]) : -1.0;
}

// The square at 0.5 m² on two threads under ulimit -v, with 40 MiB beyond
// what the run maps before meshing: refused, the message names the two
// threads, what one maps less (at least its stack) and OMP_NUM_THREADS; the
// size it names builds on two threads, and the size it names for one thread
// on one.
TEST(MemoryLimitOfTheAddressSpace, OnSeveralThreadsTheMessageNamesThemAndItsAdviceBuilds)
{
    if (!cannotRunThreadsUnderAddressLimit().empty())
        GTEST_SKIP() << cannotRunThreadsUnderAddressLimit();
    const auto runOn = [](const e2e::TempDir& dir, const std::string& threads, long limitMiB) {
        return runOnThreads(dir.path(), "c.xml", threads, limitMiB);
    };
    const auto fault = [](const e2e::RunResult& r) {
        const std::vector<e2e::HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
        return faults.empty() ? std::string() : faults.front().text;
    };
    // What the run maps before meshing, as a refusal of the finest size under
    // 300 MiB tells it.
    e2e::TempDir probe;
    smallmodel::write(probe, squareModel("0.1"));
    const e2e::RunResult probed = runOn(probe, "2", 300);
    const double mapped = mappedBeforeMeshing(probed);
    ASSERT_GT(mapped, 0.0) << probed.err;
    const long limit = std::lround(mapped + 40.0);
    std::smatch found;

    e2e::TempDir dir;
    smallmodel::write(dir, squareModel("0.5"));
    const e2e::RunResult refused = runOn(dir, "2", limit);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    const std::string text = fault(refused);
    const std::regex advice(
        "maxtrianglesize 0\\.5 asks for about [0-9]+ triangles .*\\(the address-space limit \\(ulimit -v\\) of "
        "[0-9.]+ MiB, less the [0-9.]+ MiB of address space the run has mapped\\); "
        "(choose a larger maxtrianglesize \\(at least ([0-9.]+) here\\), or give the run [0-9.]+ MiB more "
        "memory for this size, or fewer threads: |"
        "on 2 threads no maxtrianglesize up to 1000 fits at the top of the estimate's spread, on fewer it does: )"
        "2 threads ran, and one \\(OMP_NUM_THREADS=1\\) maps about ([0-9.]+) MiB less"
        "(: on one maxtrianglesize ([0-9.]+) fits|: on one the build fits at this size)?"
        "(; or give the run [0-9.]+ MiB more memory for this size)?");
    ASSERT_TRUE(std::regex_match(text, found, advice)) << text;
    EXPECT_GE(std::stod(found[3]), 1.0) << text;
    const std::string named = found[2], oneThread = found[5].matched ? found[5].str() : named;
    ASSERT_FALSE(oneThread.empty()) << text;

    if (!named.empty()) {
        e2e::TempDir atNamed;
        smallmodel::write(atNamed, squareModel(named));
        const e2e::RunResult built = runOn(atNamed, "2", limit);
        EXPECT_EQ(built.exitCode, 0) << fault(built);
    }
    e2e::TempDir onOne;
    smallmodel::write(onOne, squareModel(oneThread));
    const e2e::RunResult built = runOn(onOne, "1", limit);
    EXPECT_EQ(built.exitCode, 0) << fault(built);
}

// towngen's strip town (4 km x 110 m along one road, 400 houses, 590,000
// elevation points), the Triangle library at 5 m², on two threads under
// ulimit -v of 92 to 110 MiB beyond what the run maps before meshing (its
// build from the first triangulation on needs about 118 MiB). Each is
// refused and names the size that fits on one thread. Run on one thread
// under the same limit, each size named builds, its later checks weighing
// it as the first check did; and as the room grows, the size named for one
// thread never grows (a finer mesh fits in more room). (An earlier version
// refused it under 104 to 122 MiB, under the more room at the second
// triangulation, whose figures weighed the first mesh apart from the rest;
// before that the spread of the estimate widened after the first pass, and
// the main of then named no size at all there.)
TEST(MemoryLimitOfTheAddressSpace, TheSizeNamedForOneThreadBuildsOnOneAndGrowsFinerWithTheRoom)
{
    if (!cannotRunThreadsUnderAddressLimit().empty())
        GTEST_SKIP() << cannotRunThreadsUnderAddressLimit();
    e2e::TempDir dir;
    const std::filesystem::path made = dir / "strip";
    const e2e::RunResult generated =
        e2e::run(TOWNGEN_EXE, {"--out", made.string(), "--size", "strip", "--seed", "1"}, dir.path());
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    const std::filesystem::path folder = dir / "town";
    const auto makeAt = [&](const std::string& maxArea) {
        std::filesystem::remove_all(folder);
        townFrom(made, folder, {{"triangulator", "1"}, {"maxtrianglesize", maxArea}, {"geodatabase_export", "0"}});
    };
    makeAt("0.1");
    const double mapped = mappedBeforeMeshing(runOnThreads(folder, "control.xml", "2", 1024));
    ASSERT_GT(mapped, 0.0);

    double previous = 0.0;
    for (const double room : {92.0, 98.0, 104.0, 110.0}) {
        const long limit = std::lround(mapped + room);
        SCOPED_TRACE("ulimit -v " + std::to_string(limit) + " MiB");
        makeAt("5");
        const e2e::RunResult refused = runOnThreads(folder, "control.xml", "2", limit);
        ASSERT_EQ(refused.exitCode, 1) << firstFault(refused);
        const FaultMatch found(refused, "2 threads ran, and one \\(OMP_NUM_THREADS=1\\) maps about [0-9.]+ MiB "
                                        "less: on one (maxtrianglesize ([0-9.]+) fits|the build fits at this size)");
        ASSERT_TRUE(found.matched()) << found.text();
        const std::string oneThread = found[2].matched ? found[2].str() : "5";
        if (previous > 0.0) {
            EXPECT_LE(std::stod(oneThread), previous) << found.text();
        }
        previous = std::stod(oneThread);
        makeAt(oneThread);
        const e2e::RunResult built = runOnThreads(folder, "control.xml", "1", limit);
        EXPECT_EQ(built.exitCode, 0) << firstFault(built);
    }
}

} // namespace

} // namespace memory_check_end_to_end_test
