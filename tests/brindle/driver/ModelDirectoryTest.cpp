// The model directory step by step, where the end-to-end runs cannot reach:
// file systems that cannot exchange two names or have no locks (the calls
// made to answer as they do), runs killed between two of the steps (in a
// child process, by the call between the steps), leftovers of other hosts and
// of live processes, and lock files that another user left or holds.
#include "brindle/driver/ModelDirectory.h"

#include "platform/tidewell/Tidewell.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "support/RunIds.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::endedProcess;
using e2e::hostName;
using e2e::runId;

// Every entry below the folder: the bytes of each file, "/" for a folder.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const std::string& entry : e2e::listFiles(folder))
        entries[entry] = fs::is_directory(folder / entry) ? "/" : e2e::readFile(folder / entry);
    return entries;
}

// A model folder with one file, X.dat, that says which model it is.
std::map<std::string, std::string> model(const std::string& folder, const std::string& text)
{
    return {{folder, "/"}, {folder + "/X.dat", text}};
}

std::map<std::string, std::string> operator+(std::map<std::string, std::string> a,
                                             const std::map<std::string, std::string>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// The lock file of a killed run.
std::map<std::string, std::string> lockFile()
{
    return {{"out.model.lock", ""}};
}

void writeModel(const e2e::TempDir& dir, const std::string& folder, const std::string& text)
{
    dir.write(folder + "/X.dat", text);
}

// What a run reported.
struct Reports {
    int result = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> faults;
};

// The steps of a run on out.model in the working directory, as the program
// takes them; its model is X.dat holding text. With fail the build fails
// and the run abandons its folder.
Reports runOn(const std::string& text, bool fail = false)
{
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    int result = 0;
    {
        ModelDirectory directory("out.model");
        result = directory.check() != 0 || directory.lock() != 0 || directory.restorePrevious() != 0 ? 1 : 0;
        if (result == 0) {
            directory.removeLeftovers({});
            result = directory.create();
        }
        if (result == 0) {
            std::ofstream(directory.unfinishedPath() + "/X.dat") << text;
            if (fail) {
                directory.abandon(false);
                result = 1;
            } else {
                result = directory.install();
            }
        }
    }
    testing::internal::GetCapturedStdout();
    return {result, e2e::noteTexts(rec, "caution"), e2e::noteTexts(rec, "fault")};
}

// The faults given for the life of the object.
class Faults {
public:
    explicit Faults(const ModelDirectoryFaults& faults) : faults_(faults) { setModelDirectoryFaults(&faults_); }
    ~Faults() { setModelDirectoryFaults(nullptr); }
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

private:
    ModelDirectoryFaults faults_;
};

struct ChildEnd {
    int pid = 0;
    int status = -1;  // exit status, or 128 + the signal that ended it
};

// Runs body in a child process. Its loops run on one thread: the threads of
// this process's loops do not exist in the child.
ChildEnd inChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        omp_set_num_threads(1);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return {child, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status)};
}

// A run on a file system that cannot exchange two names, killed at a step of
// putting its model ("new") in place.
ChildEnd killedAt(const std::string& killStep, int renameFlagsError)
{
    return inChild([&] {
        ModelDirectoryFaults faults;
        faults.renameFlagsError = renameFlagsError;
        faults.at = [&](const std::string& step) {
            if (step == killStep)
                ::raise(SIGKILL);
        };
        const Faults given(faults);
        return runOn("new").result;
    });
}

// ---------------------------------------------------------------------------
// No exchange of two names (NFS, SMB, NTFS through FUSE): the previous model
// goes aside whole, the new one takes its name, the previous one is removed.

struct RefusedCase {
    const char* name;
    int error;
    bool previous;  // there is a previous model
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class WithoutExchange : public testing::TestWithParam<RefusedCase> {};

TEST_P(WithoutExchange, PutsTheNewModelInPlace)
{
    const RefusedCase& c = GetParam();
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    if (c.previous)
        writeModel(dir, "out.model", "old");
    std::vector<std::string> steps;
    ModelDirectoryFaults faults;
    faults.renameFlagsError = c.error;
    faults.at = [&](const std::string& step) { steps.push_back(step); };
    const Faults given(faults);

    const Reports r = runOn("new");

    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.faults.empty());
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(steps, c.previous ? (std::vector<std::string>{"aside", "placed"}) : std::vector<std::string>{});
    EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
}

INSTANTIATE_TEST_SUITE_P(Errors, WithoutExchange,
                         testing::Values(RefusedCase{"Einval", EINVAL, true}, RefusedCase{"Enosys", ENOSYS, true},
                                         RefusedCase{"Enotsup", ENOTSUP, true},
                                         RefusedCase{"EinvalFirstModel", EINVAL, false}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Killed between the two renames: no out.model, the previous model whole
// beside it. The next run puts it back first, so that a failing build
// leaves it in place; a finished build replaces it.
TEST(ModelDirectory, PreviousModelMovedAsideByAKilledRunIsPutBack)
{
    for (const bool nextFails : {true, false}) {
        SCOPED_TRACE(nextFails ? "the next run fails" : "the next run finishes");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");

        const ChildEnd killed = killedAt("aside", EINVAL);

        ASSERT_EQ(killed.status, 128 + SIGKILL);
        const std::string aside = "out.model.removing-" + runId(killed.pid);
        EXPECT_EQ(contents(dir.path()),
                  model(aside, "old") + model("out.model.unfinished-" + runId(killed.pid), "new") + lockFile());

        const Reports next = runOn("newer", nextFails);

        EXPECT_EQ(next.result, nextFails ? 1 : 0);
        EXPECT_EQ(next.warnings, std::vector<std::string>{"A run that was killed while it put its model in place had "
                                                          "moved the previous model directory out.model aside as " +
                                                          aside + ": it is put back"});
        EXPECT_EQ(contents(dir.path()), model("out.model", nextFails ? "old" : "newer"));
    }
}

// Killed once the new model is in place: the previous model waits beside it
// (under the unfinished name after an exchange, moved aside without one). It
// is never put back; the next run removes it.
TEST(ModelDirectory, PreviousModelBesideTheNewOneIsRemovedByTheNextRun)
{
    struct Case {
        const char* name;
        int renameFlagsError;
        std::string tag;
    };
    for (const Case& c : {Case{"exchanged", 0, ".unfinished-"}, Case{"moved aside", EINVAL, ".removing-"}}) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        writeModel(dir, "out.model", "old");

        const ChildEnd killed = killedAt("placed", c.renameFlagsError);

        ASSERT_EQ(killed.status, 128 + SIGKILL);
        EXPECT_EQ(contents(dir.path()),
                  model("out.model", "new") + model("out.model" + c.tag + runId(killed.pid), "old") + lockFile());

        const Reports next = runOn("newer", true);

        EXPECT_EQ(next.result, 1);
        EXPECT_TRUE(next.warnings.empty());
        EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
    }
}

// ---------------------------------------------------------------------------
// Leftovers: only those of this host whose process is gone are taken up.

TEST(ModelDirectory, RemovesOnlyLeftoversOfThisHostWhoseProcessIsGone)
{
    const int gone = endedProcess();
    const int live = ::getpid();
    const std::string other = hostName() == "otherhost" ? "another-host" : "otherhost";
    const std::vector<std::string> removed = {
        "out.model.unfinished-" + runId(gone),
        "out.model.unfinished-" + runId(gone) + ".1",
        "out.model.discarded-" + runId(gone),
        "out.model.removing-" + runId(gone),
        "out.model.unfinished-" + std::to_string(gone),  // named by a run that did not name its host
        "out.model.removing-" + std::to_string(gone),
    };
    const std::vector<std::string> kept = {
        "out.model.unfinished-" + runId(live),
        "out.model.unfinished-" + std::to_string(live),
        "out.model.unfinished-" + other + "-" + std::to_string(gone),
        "out.model.removing-" + other + "-" + std::to_string(gone),
        "out.model.failed-" + std::to_string(gone),
        "out.model.old-" + std::to_string(gone),
        "out.model.unfinished-" + runId(gone) + ".x",
        "other.model.unfinished-" + runId(gone),
    };
    for (const bool modelThere : {true, false}) {
        SCOPED_TRACE(modelThere ? "out.model there" : "no out.model");
        e2e::TempDir dir;
        const e2e::InFolder in(dir.path());
        std::map<std::string, std::string> expected;
        if (modelThere)
            writeModel(dir, "out.model", "old");
        for (const std::string& name : removed)
            writeModel(dir, name, "gone");
        // The new lock file of a run killed while it replaced the lock file.
        dir.write("out.model.lock.new", "");
        for (const std::string& name : kept) {
            writeModel(dir, name, name);
            expected = expected + model(name, name);
        }
        // The last one moved aside (its name changed last): past the
        // granularity of the file system's clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string last = "out.model.removing-" + runId(gone);
        ASSERT_EQ(::rename(last.c_str(), "moving"), 0);
        ASSERT_EQ(::rename("moving", last.c_str()), 0);
        dir.write(last + "/X.dat", "moved aside last");

        const Reports r = runOn("new", true);

        EXPECT_EQ(r.result, 1);
        EXPECT_TRUE(r.faults.empty());
        // Without out.model the previous model that was moved aside last is put back.
        EXPECT_EQ(r.warnings.size(), modelThere ? 0u : 1u);
        EXPECT_EQ(contents(dir.path()), expected + model("out.model", modelThere ? "old" : "moved aside last"));
    }
}

// ---------------------------------------------------------------------------
// A file system without locks: a warning, and the run goes on.

TEST(ModelDirectory, FileSystemWithoutLocksIsAWarning)
{
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    writeModel(dir, "out.model", "old");
    ModelDirectoryFaults faults;
    faults.lockError = ENOLCK;
    const Faults given(faults);

    const Reports r = runOn("new");

    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.faults.empty());
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Cannot lock the model directory out.model (lock file "
                                                   "out.model.lock): No locks available; the run goes on, but "
                                                   "concurrent runs on this name are not excluded"});
    EXPECT_EQ(contents(dir.path()), model("out.model", "new"));
}

// ---------------------------------------------------------------------------
// Lock files of another user. The test (root) makes them; the run is the user
// nobody, who may write the folder but not the file.

struct ForeignLockCase {
    const char* name;
    bool folderWritable;    // nobody may write the folder
    bool holdLock;          // this process holds the lock of the lock file
    bool holdReplacement;   // this process holds the lock of a new lock file beside it
    std::string fault;      // "" when nobody's run takes the lock; <pid> stands for this process
};

const std::vector<ForeignLockCase> kForeignLockCases = {
    {"LeftByAKilledRun", true, false, false, ""},
    {"HeldByALiveRun", true, true, false,
     "The model directory out.model is being written by another run (process <pid>, lock file out.model.lock); "
     "this run leaves it alone"},
    {"BeingReplacedByAnotherRun", true, false, true,
     "The model directory out.model is being written by another run (process <pid>, lock file out.model.lock); "
     "this run leaves it alone"},
    {"InAFolderThatMayNotBeWritten", false, false, false,
     "An error occured when trying to create the model directory out.model\nCannot create the lock file "
     "out.model.lock: Permission denied"},
};

void PrintTo(const ForeignLockCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForeignLockFile : public testing::TestWithParam<ForeignLockCase> {};

TEST_P(ForeignLockFile, StandsInTheWayOnlyOfLiveRuns)
{
    const ForeignLockCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test does not run as root: it cannot leave a lock file of another user";
    e2e::TempDir dir;
    const e2e::InFolder in(dir.path());
    ASSERT_EQ(::chmod(dir.path().c_str(), c.folderWritable ? 0777 : 0755), 0);
    const int stale = ::open("out.model.lock", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(stale, 0);
    ASSERT_EQ(::fchmod(stale, 0644), 0);
    struct flock request = {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    if (c.holdLock) {
        ASSERT_EQ(::fcntl(stale, F_SETLK, &request), 0);
    }
    int replacement = -1;
    if (c.holdReplacement) {
        replacement = ::open("out.model.lock.new", O_RDWR | O_CREAT, 0666);
        ASSERT_GE(replacement, 0);
        ASSERT_EQ(::fchmod(replacement, 0666), 0);
        ASSERT_EQ(::fcntl(replacement, F_SETLK, &request), 0);
    }
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);

    // nobody's run: the lock, the owner and mode of the lock file it holds,
    // then the end of the run.
    const int status = e2e::asNobody([&] {
        ::close(pipeEnds[0]);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        std::string report;
        {
            ModelDirectory directory("out.model");
            const int locked = directory.lock();
            struct stat status;
            if (locked == 0 && ::stat("out.model.lock", &status) == 0)
                report = "locked: owner " + std::to_string(status.st_uid) + ", mode " +
                         std::to_string(status.st_mode & 0777) + (fs::exists("out.model.lock.new") ? ", new" : "");
            for (const std::string& fault : e2e::noteTexts(rec, "fault"))
                report += fault;
        }
        testing::internal::GetCapturedStdout();
        return ::write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
    });
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);

    ASSERT_EQ(status, 0);
    std::string expected = c.fault.empty() ? "locked: owner 65534, mode " + std::to_string(0666) : c.fault;
    const std::size_t pid = expected.find("<pid>");
    if (pid != std::string::npos) {
        expected.replace(pid, 5, std::to_string(::getpid()));
    }
    EXPECT_EQ(report, expected);
    // What is left: the lock file of the other user while it could not be
    // replaced, the new one that this process holds. A run that replaced the
    // lock file removed it at its end.
    std::vector<std::string> left;
    if (!c.fault.empty())
        left.push_back("out.model.lock");
    if (c.holdReplacement)
        left.push_back("out.model.lock.new");
    EXPECT_EQ(e2e::listFiles(dir.path()), left);
    if (replacement >= 0)
        ::close(replacement);
    ::close(stale);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignLockFile, testing::ValuesIn(kForeignLockCases),
                         [](const testing::TestParamInfo<ForeignLockCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
