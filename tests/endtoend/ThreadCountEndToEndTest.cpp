// The model does not depend on the number of threads: the bundled example
// town and two generated towns, with each triangulator, built once on one
// thread and once on four (OMP_NUM_THREADS), give the same model directory
// byte for byte, the same log on standard output (time stamps aside), the
// same host messages with the same progress figures, and the same exit code.
// The file geodatabases hold identifiers that change from run to run
// whatever the thread count; their contents are compared as ogrinfo reads
// them.
//
// A request for more threads than the process's cores gets as many threads
// as cores, with one line in the log; under limits of the address space a
// run builds its model or ends in a reported failure, never in the
// threading runtime. The thread count is lowered to the cores of the
// machine running the tests: a request of 32 threads runs 32 threads only
// where the process may use 32 cores, and the lines these tests expect
// follow from the cores they find (and from a CPU quota, where one holds).
//
// The threads follow the CPUs the process was given also where the runtime
// binds its threads (OMP_PROC_BIND, OMP_PLACES, GOMP_CPU_AFFINITY), and its
// CPU quota; they are counted from /proc while the program runs. Idle
// threads sleep unless the user chose otherwise, as the runtime shows its
// settings (OMP_DISPLAY_ENV), and the program starts once (the dynamic
// loader's own account of the programs it starts, LD_DEBUG).

#include <gtest/gtest.h>

#include <elf.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brindle/memorycheck/CgroupLimits.h"
#include "support/CgroupBelow.h"
#include "support/EndToEnd.h"

namespace thread_count_end_to_end_test {

namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(SOURCE_ROOT_DIR) + "/examples/town";

struct Case {
    const char* name;
    int seed;         // 0: the bundled example
    int triangulator;
    int debuglevel;
    int shapefiles;   // the exports (the geodatabases take the longest to compare)
    int geodatabases;
};

// The town of a case in a folder of its own: control.xml, dgm, town.def,
// strasse.boundary.
void provideTown(const Case& c, const fs::path& folder)
{
    if (c.seed == 0) {
        fs::copy(kExample, folder, fs::copy_options::recursive);
    } else {
        const e2e::RunResult made = e2e::run(
            TOWNGEN_EXE, {"--out", folder.string(), "--size", "small", "--seed", std::to_string(c.seed)},
            folder.parent_path());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
}

// The control file of the town with the case's values.
void setControlValues(const Case& c, const fs::path& folder)
{
    std::string control = e2e::readFile(folder / "control.xml");
    const auto set = [&control](const std::string& key, int value) {
        control = std::regex_replace(control, std::regex("<" + key + ">[^<]*</" + key + ">"),
                                     "<" + key + ">" + std::to_string(value) + "</" + key + ">");
    };
    set("triangulator", c.triangulator);
    set("debuglevel", c.debuglevel);
    set("shapefile_export", c.shapefiles);
    set("geodatabase_export", c.geodatabases);
    std::ofstream(folder / "control.xml", std::ios::binary) << control;
}

// The log without the times that debug runs write: the time stamps (a line
// of '#' followed by the step and the local time) and the Triangle
// library's milliseconds.
std::string withoutTimes(const std::string& log)
{
    static const std::regex stamp("#{46}[^\n]*\n?[^\n]*(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 0-9]\\d "
                                  "\\d\\d:\\d\\d:\\d\\d \\d{4}\n");
    static const std::regex milliseconds("milliseconds: +\\d+");
    return std::regex_replace(std::regex_replace(log, stamp, "<time stamp>\n"), milliseconds, "milliseconds: -");
}

// The first line where two texts part, for a failure message (a diff of two
// long texts would take memory quadratic in their lines).
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const std::size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const auto line = [from](const std::string& s) { return s.substr(from, s.find('\n', from) - from); };
    return "first difference after byte " + std::to_string(from) + ":\n  one thread:   " + line(a) +
           "\n  four threads: " + line(b);
}

// The layers of a geodatabase with every feature, as ogrinfo lists them.
std::string geodatabaseContents(const fs::path& model, const std::string& gdb)
{
    const e2e::RunResult r = e2e::run("/usr/bin/ogrinfo", {"-ro", "-al", gdb}, model);
    EXPECT_EQ(r.exitCode, 0) << gdb << ": " << r.err;
    return r.out;
}

struct Build {
    e2e::RunResult result;
    std::vector<std::string> files;
};

// The CPUs this process may run on, in ascending order.
std::vector<int> processCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
        }
    }
    return cpus;
}

int processCores()
{
    return std::max(1, static_cast<int>(processCpus().size()));
}

// A CPU quota of the machine running the tests that lowers the thread count
// below the cores, if any.
std::optional<CpuQuota> loweringQuota()
{
    const std::optional<CpuQuota> quota = cpuQuota();
    return quota && quota->threads() < processCores() ? quota : std::nullopt;
}

// The threads the brindle program runs at most here.
int threadLimit()
{
    const std::optional<CpuQuota> quota = loweringQuota();
    return quota ? quota->threads() : processCores();
}

const std::string kStartLine = "Model generator started...\n";

// The log line of a request for more threads than the program runs here:
// the line on the quota where one lowers the count, else the line on the
// cores.
std::string loweredLine(const std::string& requested)
{
    if (const std::optional<CpuQuota> quota = loweringQuota())
        return "The CPU quota of this process allows " + quota->cpusText() + " CPUs (" + quota->file +
               "): the build runs on " + std::to_string(quota->threads()) + " threads\n";
    const std::string cores = std::to_string(processCores());
    return "OMP_NUM_THREADS asks for " + requested + " threads, more than the " + cores +
           " cores this process may use: the build runs on " + cores + " threads\n";
}

// The log of a run on threads threads, without the line on a request beyond
// the cores (expected where the request is one).
std::string withoutLoweredLine(const std::string& log, int threads)
{
    if (threads <= threadLimit())
        return log;
    const std::string line = loweredLine(std::to_string(threads));
    EXPECT_EQ(log.find(kStartLine + line), 0u) << log.substr(0, 300);
    return log.find(kStartLine + line) == 0 ? kStartLine + log.substr(kStartLine.size() + line.size()) : log;
}

// The most threads a running program had at once, counted from
// /proc/<pid>/status until it ends (the brindle program makes its threads at
// its start and keeps them to its end).
class ThreadWatch {
public:
    ThreadWatch() = default;
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;
    ~ThreadWatch() { stop(); }

    // For RunOptions::started.
    std::function<void(int)> starter()
    {
        return [this](int pid) { watcher_ = std::thread([this, pid] { watch(pid); }); };
    }
    int most()
    {
        stop();
        return most_;
    }

private:
    void stop()
    {
        if (watcher_.joinable())
            watcher_.join();
    }
    void watch(int pid)
    {
        const std::string path = "/proc/" + std::to_string(pid) + "/status";
        for (;;) {
            std::ifstream in(path);
            std::string line;
            int threads = 0;
            bool ended = !in;
            while (std::getline(in, line)) {
                if (line.rfind("State:", 0) == 0) {
                    const std::size_t at = line.find_first_not_of(" \t", 6);
                    ended = at != std::string::npos && (line[at] == 'Z' || line[at] == 'X');
                } else if (line.rfind("Threads:", 0) == 0)
                    threads = std::atoi(line.c_str() + 8);
            }
            if (ended)
                return;
            most_ = std::max(most_, threads);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::thread watcher_;
    int most_ = 0;
};

// How often the dynamic loader started the brindle program in the runs
// given to it (addTo): with LD_DEBUG=libs it writes into a file of its own
// how it finds each library a program needs, and the C++ library is needed
// by brindle alone, not by the programs that start it in turn (sh, taskset,
// the loader named as a program). A second start of the program from its
// very beginning, before any of its code ran, shows as a second search.
class StartCount {
public:
    template <typename Run>
    void addTo(Run& run)
    {
        run.environment.push_back("LD_DEBUG=libs");
        run.environment.push_back("LD_DEBUG_OUTPUT=" + (dir_ / "loader").string());
    }
    int starts() const
    {
        int count = 0;
        for (const std::string& name : e2e::listFiles(dir_.path())) {
            std::ifstream in(dir_ / name);
            for (std::string line; std::getline(in, line);)
                count += line.find("find library=libstdc++.so.6 ") != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    e2e::TempDir dir_;
};

// Takes OMP_NUM_THREADS out of this process's environment, which the
// programs run get, for its lifetime.
class WithoutThreadSetting {
public:
    WithoutThreadSetting()
    {
        if (const char* value = std::getenv("OMP_NUM_THREADS"))
            previous_ = value;
        ::unsetenv("OMP_NUM_THREADS");
    }
    ~WithoutThreadSetting()
    {
        if (previous_)
            ::setenv("OMP_NUM_THREADS", previous_->c_str(), 1);
    }

private:
    std::optional<std::string> previous_;
};

// A run of the brindle program in folder with the given arguments and
// settings ("NAME=value"); threads: OMP_NUM_THREADS, or "all" for none.
// wrapper: a program and its arguments that start brindle in turn (brindle's
// path and arguments follow them).
struct Launch {
    std::string threads = "all";
    std::vector<std::string> environment;
    long memoryLimitMiB = 0;
    ThreadWatch* watch = nullptr;
    std::vector<std::string> wrapper;
};

e2e::RunResult runBrindle(const fs::path& folder, const std::vector<std::string>& args, const Launch& launch)
{
    e2e::RunOptions options;
    options.timeoutSeconds = 300;
    options.memoryLimitMiB = launch.memoryLimitMiB;
    options.environment = launch.environment;
    std::optional<WithoutThreadSetting> unset;
    if (launch.threads == "all")
        unset.emplace();
    else
        options.environment.insert(options.environment.begin(), "OMP_NUM_THREADS=" + launch.threads);
    if (launch.watch != nullptr)
        options.started = launch.watch->starter();
    if (launch.wrapper.empty())
        return e2e::run(BRINDLE_EXE, args, folder, options);
    std::vector<std::string> all(launch.wrapper.begin() + 1, launch.wrapper.end());
    all.push_back(BRINDLE_EXE);
    all.insert(all.end(), args.begin(), args.end());
    return e2e::run(launch.wrapper.front(), all, folder, options);
}

Build buildWith(const fs::path& folder, const Launch& launch)
{
    Build b;
    b.result = runBrindle(folder, {"control.xml", "town", "-pipe"}, launch);
    // A failed run leaves no model directory.
    if (fs::exists(folder / "town.model"))
        b.files = e2e::listFiles(folder / "town.model");
    return b;
}

Build buildWith(const fs::path& folder, int threads, const std::vector<std::string>& environment = {},
                long memoryLimitMiB = 0)
{
    Launch launch;
    launch.threads = std::to_string(threads);
    launch.environment = environment;
    launch.memoryLimitMiB = memoryLimitMiB;
    return buildWith(folder, launch);
}

// Every model file of two folders' models, byte for byte (the geodatabases
// are left out; the towns built here write none).
void expectSameModelFiles(const fs::path& one, const fs::path& other)
{
    const std::vector<std::string> files = e2e::listFiles(one / "town.model");
    EXPECT_EQ(files, e2e::listFiles(other / "town.model"));
    for (const char* f : {"X.dat", "Ztriang.dat", "TRIMOD1.dat", "mesh.ply"})
        EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
    for (const std::string& f : files) {
        const fs::path path = one / "town.model" / f;
        if (fs::is_directory(path) || f.find(".gdb") != std::string::npos)
            continue;
        const std::string bytes = e2e::readFile(path);
        const std::string theirs = e2e::readFile(other / "town.model" / f);
        EXPECT_TRUE(bytes == theirs) << f << ": " << firstDifference(bytes, theirs);
    }
}

class ThreadCount : public testing::TestWithParam<Case> {};

TEST_P(ThreadCount, OneThreadAndFourGiveTheSameModel)
{
    const Case& c = GetParam();
    e2e::TempDir dir;
    const fs::path one = dir / "one";
    const fs::path four = dir / "four";
    provideTown(c, one);
    if (HasFatalFailure())
        return;
    setControlValues(c, one);
    fs::copy(one, four, fs::copy_options::recursive);

    const Build a = buildWith(one, 1);
    const Build b = buildWith(four, 4);
    ASSERT_EQ(a.result.exitCode, 0) << a.result.out;
    EXPECT_EQ(b.result.exitCode, 0);
    const std::string logA = withoutTimes(a.result.out);
    const std::string logB = withoutTimes(withoutLoweredLine(b.result.out, 4));
    EXPECT_TRUE(logA == logB) << "the log: " << firstDifference(logA, logB);
    // Every host message, with its percent, in order.
    EXPECT_TRUE(a.result.err == b.result.err) << "the host messages: " << firstDifference(a.result.err, b.result.err);
    // A run that writes little would pass trivially: the model files must be there.
    for (const char* f : {"X.dat", "Ztriang.dat", "TRIMOD1.dat", "mesh.ply", "SEWER-SURF_NODES.dat"})
        EXPECT_NE(std::find(a.files.begin(), a.files.end(), f), a.files.end()) << f;
    ASSERT_EQ(a.files, b.files);
    for (const std::string& f : a.files) {
        const fs::path path = one / "town.model" / f;
        if (path.extension() == ".gdb") {
            const std::string contents = geodatabaseContents(one / "town.model", f);
            EXPECT_NE(contents.find("Feature Count"), std::string::npos) << f;
            const std::string other = geodatabaseContents(four / "town.model", f);
            EXPECT_TRUE(contents == other) << f << ": " << firstDifference(contents, other);
            continue;
        }
        if (fs::is_directory(path) || f.find(".gdb/") != std::string::npos)
            continue;
        const std::string bytes = e2e::readFile(path);
        const std::string other = e2e::readFile(four / "town.model" / f);
        EXPECT_TRUE(bytes == other) << f << " differs between one thread and four: " << firstDifference(bytes, other);
    }
}

// The example town without exports, in a folder of its own.
void provideExample(const fs::path& folder)
{
    fs::copy(kExample, folder, fs::copy_options::recursive);
    setControlValues(Case{"Example", 0, 1, 0, 0, 0}, folder);
}

// Requests beyond any machine's cores, whatever their size: the OpenMP
// runtime took them as they are and failed to start such teams, and wraps
// those beyond 32 bits (4294967297 ran on one thread) or leaves aside those
// of 2^63 and more. The run gets one thread per core and says so in one line
// after the start; everything else is as on one thread.
TEST(ThreadRequests, MoreThreadsThanCoresRunAsManyAsCores)
{
    e2e::TempDir dir;
    provideExample(dir / "one");
    const Build one = buildWith(dir / "one", 1);
    ASSERT_EQ(one.result.exitCode, 0) << one.result.out;
    ASSERT_EQ(one.result.out.find(kStartLine), 0u);
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"100000", "100000"}, {"1000000", "1000000"}, {"4294967296", "4294967296"}, {"4294967297", "4294967297"}};
    for (const auto& [threads, asked] : requests) {
        const fs::path folder = dir / ("t" + threads);
        provideExample(folder);
        ThreadWatch watch;
        Launch launch;
        launch.threads = threads;
        launch.watch = &watch;
        const Build many = buildWith(folder, launch);
        EXPECT_EQ(many.result.exitCode, 0) << threads << "\n" << many.result.err.substr(0, 2000);
        EXPECT_EQ(watch.most(), threadLimit()) << threads;
        const std::string expected =
            withoutTimes(kStartLine + loweredLine(asked) + one.result.out.substr(kStartLine.size()));
        const std::string log = withoutTimes(many.result.out);
        EXPECT_TRUE(log == expected) << threads << ": " << firstDifference(expected, log);
        EXPECT_TRUE(many.result.err == one.result.err) << threads;
        expectSameModelFiles(dir / "one", folder);
    }
}

// Under a limit of the address space every thread's stack and scratch
// memory count, and the memory allocator's arenas, which reserve 64 MiB
// each. A run builds its model or ends as a failed generation, reported as
// such (an out-of-memory message says how many threads ran and that
// OMP_NUM_THREADS lowers the need), and never in the threading runtime,
// which ends the process when it cannot create a thread. The example needs
// some 62 MiB of memory.
struct LimitCase {
    const char* name;
    int threads;
    long limitMiB;
    bool mustBuild; // the model must be built
};

class ThreadLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(ThreadLimits, ARunBuildsOrFailsAsAReportedFailure)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    const LimitCase& c = GetParam();
    e2e::TempDir dir;
    provideExample(dir / "town");
    const Build b = buildWith(dir / "town", c.threads, {}, c.limitMiB);
    const e2e::RunResult& r = b.result;
    EXPECT_EQ(r.err.find("libgomp"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Thread creation failed"), std::string::npos) << r.out;
    const std::vector<e2e::HostMessage> ends = e2e::filterMessages(r.messages, {"done", "abort"});
    ASSERT_EQ(ends.size(), 1u) << r.out;
    if (c.mustBuild || r.exitCode == 0) {
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(ends[0].text, "Model generation ready.");
        return;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ends[0].text.rfind("Model generation failed.", 0), 0u) << ends[0].text;
    const std::size_t outOfMemory = r.out.find("Ran out of memory during ");
    if (outOfMemory != std::string::npos && std::min(c.threads, threadLimit()) > 1) {
        const std::string line = r.out.substr(outOfMemory, r.out.find('\n', outOfMemory) - outOfMemory);
        EXPECT_NE(line.find(" (" + std::to_string(std::min(c.threads, threadLimit())) + " threads ran; "),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("OMP_NUM_THREADS"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreadLimits,
                         testing::Values(LimitCase{"ThirtyTwoThreadsIn1GiB", 32, 1024, true},
                                         LimitCase{"EightThreadsIn350MiB", 8, 350, false},
                                         LimitCase{"EightThreadsIn200MiB", 8, 200, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Threads whose stacks (OMP_STACKSIZE) do not fit the address space cannot
// be created: the run goes on with those that can, after a warning in the
// log and to the host, and builds the same model.
TEST(ThreadLimits, ThreadsThatCannotBeCreatedAreLeftOutWithAWarning)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    if (threadLimit() < 2)
        GTEST_SKIP() << "one core: one thread, none to create";
    e2e::TempDir dir;
    provideExample(dir / "one");
    provideExample(dir / "two");
    const Build one = buildWith(dir / "one", 1, {}, 1024);
    ASSERT_EQ(one.result.exitCode, 0) << one.result.out;
    const Build two = buildWith(dir / "two", 2, {"OMP_STACKSIZE=2G"}, 1024);
    EXPECT_EQ(two.result.exitCode, 0) << firstDifference(one.result.out, two.result.out);
    const std::string warning =
        "Only 1 of 2 threads could be created (a limit of memory or processes): the build goes on with 1";
    const std::string expected = withoutTimes(kStartLine + warning + "\n" + one.result.out.substr(kStartLine.size()));
    const std::string log = withoutTimes(two.result.out);
    EXPECT_TRUE(log == expected) << firstDifference(expected, log);
    const std::vector<e2e::HostMessage> cautions = e2e::filterMessages(two.result.messages, {"caution"});
    ASSERT_FALSE(cautions.empty());
    EXPECT_EQ(cautions[0].text, warning);
    expectSameModelFiles(dir / "one", dir / "two");
}

// A short run: the threads are set up, then the control file is missing.
const std::vector<std::string> kShortRun = {"missing.xml", "town", "-pipe"};
const std::string kMissingControl = "Model generation failed.Cannot find configuration file missing.xml\n";

// The line of the OpenMP runtime on a value of OMP_NUM_THREADS it leaves aside.
const std::string kRuntimeRefuses = "libgomp: Invalid value for environment variable OMP_NUM_THREADS";

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Values of OMP_NUM_THREADS read as GCC's OpenMP runtime reads them (the
// runtime says which it leaves aside): a count or a list of counts (the
// loops take the first) within the cores runs as asked, without a line; one
// beyond the cores, of any size (the runtime leaves aside those of 2^63 and
// more), runs on the cores with the line; anything else is no number of
// threads, and the line says so and how many threads run.
TEST(ThreadRequests, AreReadAsTheRuntimeReadsThem)
{
    if (loweringQuota())
        GTEST_SKIP() << "a CPU quota lowers the thread count here: the lines name it";
    enum Reading { Fits, Beyond, NotANumber };
    struct Value {
        const char* text;
        Reading reading;
        const char* asked; // Beyond: the count the line names
        bool runtimeRefuses;
    };
    const std::vector<Value> values = {
        {" +001 ", Fits, "", false},
        {"1,3", Fits, "", false},
        {"100000,2", Beyond, "100000", false},
        {"4294967297", Beyond, "4294967297", false},
        {"9223372036854775807", Beyond, "9223372036854775807", false},
        {"9223372036854775808", Beyond, "9223372036854775808", true},
        {"18446744073709551617", Beyond, "18446744073709551617", true},
        {"", NotANumber, "", true},
        {"0", NotANumber, "", true},
        {"4,", NotANumber, "", true},
        {"4 2", NotANumber, "", true},
    };
    e2e::TempDir dir;
    const std::string cores = std::to_string(processCores());
    for (const Value& v : values) {
        Launch launch;
        launch.threads = v.text;
        const e2e::RunResult r = runBrindle(dir.path(), kShortRun, launch);
        std::string line;
        if (v.reading == Beyond)
            line = loweredLine(v.asked);
        else if (v.reading == NotANumber)
            line = "OMP_NUM_THREADS is not a number of threads: the build runs on " + cores + " threads\n";
        EXPECT_EQ(r.out, kStartLine + line + kMissingControl) << "\"" << v.text << "\"";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(occurrences(r.err, kRuntimeRefuses), v.runtimeRefuses ? 1u : 0u) << "\"" << v.text << "\"";
    }
}

// The settings of the OpenMP runtime that bind its threads to places: with
// any of them the runtime binds the first thread to one CPU before the
// program starts, which took that one CPU for all it had. The program runs
// one thread per CPU it was given (here a mask of up to four of the CPUs
// this process has), or per CPU of the places given (two of them).
TEST(ThreadBinding, TheThreadsUseTheCpusTheProcessWasGiven)
{
    std::vector<int> cpus = processCpus();
    if (cpus.size() < 2)
        GTEST_SKIP() << "one CPU: nothing to bind to more than one";
    if (loweringQuota())
        GTEST_SKIP() << "a CPU quota lowers the thread count here";
    cpus.resize(std::min<std::size_t>(cpus.size(), 4));
    const auto list = [](const std::vector<int>& ids) {
        std::string text;
        for (int id : ids)
            text += (text.empty() ? "" : ",") + std::to_string(id);
        return text;
    };
    const std::vector<int> two(cpus.begin(), cpus.begin() + 2);
    struct Setting {
        std::vector<std::string> environment;
        std::size_t cpus;
        bool counted; // also a whole build on all threads, its threads counted
    };
    const std::vector<Setting> settings = {
        {{"OMP_PROC_BIND=true"}, cpus.size(), true},
        {{"OMP_PROC_BIND=spread"}, cpus.size(), false},
        {{"OMP_PLACES=cores"}, cpus.size(), false},
        {{"OMP_PROC_BIND=close", "OMP_PLACES=threads"}, cpus.size(), false},
        {{"GOMP_CPU_AFFINITY=" + list(cpus)}, cpus.size(), false},
        {{"GOMP_CPU_AFFINITY=" + list(two)}, 2, true},
    };
    e2e::TempDir dir;
    provideExample(dir / "town");
    const std::vector<std::string> wrapper = {"/usr/bin/taskset", "-c", list(cpus)};
    if (!fs::exists(wrapper.front()))
        GTEST_SKIP() << "no taskset to give the program its CPUs";
    for (const Setting& setting : settings) {
        const std::string name = setting.environment.back() + " on CPUs " + list(cpus);
        Launch all;
        all.environment = setting.environment;
        all.wrapper = wrapper;
        if (setting.counted) {
            ThreadWatch watch;
            all.watch = &watch;
            const Build b = buildWith(dir / "town", all);
            EXPECT_EQ(b.result.exitCode, 0) << name << "\n" << b.result.out;
            EXPECT_EQ(watch.most(), static_cast<int>(setting.cpus)) << name;
            EXPECT_EQ(b.result.out.find("the build runs on"), std::string::npos) << name << "\n" << b.result.out;
            all.watch = nullptr;
        }
        // A request beyond them runs on them, and the line says so.
        Launch more = all;
        more.threads = std::to_string(setting.cpus + 3);
        const std::string count = std::to_string(setting.cpus);
        EXPECT_EQ(runBrindle(dir / "town", kShortRun, more).out,
                  kStartLine + "OMP_NUM_THREADS asks for " + more.threads + " threads, more than the " + count +
                      " cores this process may use: the build runs on " + count + " threads\n" + kMissingControl)
            << name;
    }
}

// A cgroup below this process's own one with a CPU quota.
e2e::CgroupBelow quotaGroup(std::uint64_t quota, std::uint64_t period)
{
    return e2e::CgroupBelow("cpu",
                            {{"cpu.cfs_period_us", std::to_string(period)}, {"cpu.cfs_quota_us", std::to_string(quota)}},
                            {{"cpu.max", std::to_string(quota) + " " + std::to_string(period)}});
}

// Under a CPU quota the threads follow it (rounded up), and the log says why;
// a request beyond it gets the same line. (More threads than the quota keeps
// busy made the build slower than one thread.) A run on one thread has no
// idle threads and starts once.
TEST(ThreadQuota, TheThreadsFollowTheQuotaAndTheLogSaysWhy)
{
    if (processCores() < 2)
        GTEST_SKIP() << "one CPU: a quota of one CPU changes nothing";
    if (const std::optional<CpuQuota> quota = cpuQuota(); quota && quota->quota < quota->period)
        GTEST_SKIP() << "this process has a quota below one CPU";
    // 1.5 CPUs keep two threads busy; with two cores, one CPU keeps one.
    const bool twoCores = processCores() == 2;
    e2e::CgroupBelow group = quotaGroup(twoCores ? 100000 : 150000, 100000);
    if (!group.made())
        GTEST_SKIP() << "no CPU quota can be set here: " << group.why();
    const int threads = twoCores ? 1 : 2;
    const std::string line = std::string("The CPU quota of this process allows ") + (twoCores ? "1" : "1.5") +
                             " CPUs (" + group.file() + "): the build runs on " + std::to_string(threads) +
                             " threads\n";
    e2e::TempDir dir;
    provideExample(dir / "town");
    ThreadWatch watch;
    Launch all;
    all.watch = &watch;
    all.wrapper = group.wrapper();
    const Build b = buildWith(dir / "town", all);
    EXPECT_EQ(b.result.exitCode, 0) << b.result.out << b.result.err.substr(0, 1000);
    EXPECT_EQ(b.result.out.find(kStartLine + line), 0u) << b.result.out.substr(0, 400);
    EXPECT_EQ(watch.most(), threads);
    Launch more;
    more.threads = "8";
    more.wrapper = group.wrapper();
    EXPECT_EQ(runBrindle(dir / "town", kShortRun, more).out, kStartLine + line + kMissingControl);
    more.threads = std::to_string(threads);
    EXPECT_EQ(runBrindle(dir / "town", kShortRun, more).out, kStartLine + kMissingControl);
    // Under a quota of one CPU the program starts once, as everywhere.
    if (!twoCores) {
        ASSERT_TRUE(group.versionTwo() ? group.set("cpu.max", "100000 100000") : group.set("cpu.cfs_quota_us", "100000"))
            << group.why();
        StartCount count;
        Launch one;
        one.wrapper = group.wrapper();
        one.environment = {"OMP_DISPLAY_ENV=verbose"};
        count.addTo(one);
        const e2e::RunResult r = runBrindle(dir / "town", kShortRun, one);
        EXPECT_EQ(r.out, kStartLine + "The CPU quota of this process allows 1 CPUs (" + group.file() +
                             "): the build runs on 1 threads\n" + kMissingControl);
        EXPECT_EQ(occurrences(r.err, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 1u) << r.err;
        EXPECT_EQ(count.starts(), 1);
    }
}

// The settings of the OpenMP runtime as it shows them at its start
// (OMP_DISPLAY_ENV): idle threads sleep (no spinning: GOMP_SPINCOUNT 0)
// unless the user chose a policy or a spin count, which stands. The program
// sets the policy in its environment before the runtime reads it, in the one
// process it starts: the loader starts the program once, the runtime starts
// once and says everything once, and the run is the same.
TEST(IdleThreads, SleepUnlessTheUserChoseOtherwise)
{
    if (processCores() < 2)
        GTEST_SKIP() << "one CPU: a run here has no idle threads";
    {
        // A whole build on all threads.
        e2e::TempDir dir;
        provideExample(dir / "town");
        StartCount count;
        Launch launch;
        launch.environment = {"OMP_DISPLAY_ENV=verbose"};
        count.addTo(launch);
        const Build b = buildWith(dir / "town", launch);
        EXPECT_EQ(b.result.exitCode, 0) << b.result.out;
        EXPECT_EQ(count.starts(), 1);
        EXPECT_NE(b.result.err.find("GOMP_SPINCOUNT = '0'"), std::string::npos) << b.result.err.substr(0, 2000);
        EXPECT_EQ(occurrences(b.result.err, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 1u);
    }
    struct Setting {
        const char* name;
        const char* threads;
        std::vector<std::string> environment;
        std::vector<std::string> shown;
        std::string notShown;
    };
    const std::vector<Setting> settings = {
        {"NoChoice", "2", {}, {"OMP_WAIT_POLICY = 'PASSIVE'", "GOMP_SPINCOUNT = '0'"}, ""},
        {"Active", "2", {"OMP_WAIT_POLICY=ACTIVE"}, {"OMP_WAIT_POLICY = 'ACTIVE'", "GOMP_SPINCOUNT = '30000000000'"},
         ""},
        {"SpinCount", "2", {"GOMP_SPINCOUNT=12345"}, {"GOMP_SPINCOUNT = '12345'"}, ""},
        {"Passive", "2", {"OMP_WAIT_POLICY=passive"}, {"OMP_WAIT_POLICY = 'PASSIVE'", "GOMP_SPINCOUNT = '0'"}, ""},
        {"OneThread", "1", {}, {"OMP_NUM_THREADS = '1'", "GOMP_SPINCOUNT = '0'"}, ""},
    };
    e2e::TempDir dir;
    std::optional<e2e::RunResult> first;
    for (const Setting& setting : settings) {
        StartCount count;
        Launch launch;
        launch.threads = setting.threads;
        launch.environment = setting.environment;
        launch.environment.push_back("OMP_DISPLAY_ENV=verbose");
        count.addTo(launch);
        const e2e::RunResult r = runBrindle(dir.path(), kShortRun, launch);
        EXPECT_EQ(count.starts(), 1) << setting.name;
        EXPECT_EQ(occurrences(r.err, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 1u) << setting.name << "\n" << r.err;
        for (const std::string& shown : setting.shown)
            EXPECT_NE(r.err.find(shown), std::string::npos) << setting.name << ": " << shown << "\n" << r.err;
        if (!setting.notShown.empty()) {
            EXPECT_EQ(r.err.find(setting.notShown), std::string::npos) << setting.name << "\n" << r.err;
        }
        EXPECT_EQ(r.out, kStartLine + kMissingControl) << setting.name;
        if (!first) {
            first = r;
            continue;
        }
        EXPECT_EQ(r.exitCode, first->exitCode) << setting.name;
        EXPECT_EQ(r.messages, first->messages) << setting.name;
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(e2e::filterMessages(first->messages, {"acquire"}).size(), 1u);
}

// The program interpreter (PT_INTERP) of an ELF program, empty when it names
// none.
std::string interpreterOf(const std::string& program)
{
    std::ifstream in(program, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return std::string();
    for (int k = 0; k < header.e_phnum; ++k) {
        Elf64_Phdr entry{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<Elf64_Off>(k) * header.e_phentsize));
        if (!in.read(reinterpret_cast<char*>(&entry), sizeof(entry)))
            return std::string();
        if (entry.p_type != PT_INTERP)
            continue;
        std::string path(entry.p_filesz, '\0');
        in.seekg(static_cast<std::streamoff>(entry.p_offset));
        in.read(path.data(), static_cast<std::streamsize>(path.size()));
        return path.c_str();
    }
    return std::string();
}

// Started through the dynamic loader the program runs as it does otherwise,
// idle threads asleep. Two threads are asked for: where the program runs
// fewer (one CPU), both starts say so in the same line.
TEST(IdleThreads, AStartThroughTheLoaderRunsAsADirectOne)
{
    const std::string loader = interpreterOf(BRINDLE_EXE);
    if (loader.empty() || !fs::exists(loader))
        GTEST_SKIP() << "no program interpreter";
    e2e::TempDir dir;
    Launch direct;
    direct.threads = "2";
    direct.environment = {"OMP_DISPLAY_ENV=verbose"};
    const e2e::RunResult a = runBrindle(dir.path(), kShortRun, direct);
    Launch through = direct;
    through.wrapper = {loader};
    const e2e::RunResult b = runBrindle(dir.path(), kShortRun, through);
    EXPECT_EQ(b.exitCode, a.exitCode) << b.out << b.err.substr(0, 1000);
    EXPECT_EQ(a.out, kStartLine + (threadLimit() < 2 ? loweredLine("2") : std::string()) + kMissingControl);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.messages, a.messages);
    EXPECT_EQ(occurrences(b.err, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 1u);
    EXPECT_NE(b.err.find("GOMP_SPINCOUNT = '0'"), std::string::npos) << b.err;
}

// The OpenMP runtime linked into the program stays inside it: of the
// program's dynamic symbols (those it exports, as nm lists them) none is the
// runtime's (GOMP_, GOACC_, omp_, acc_), while the program's own exports (the
// XML value readers) are there. A library loaded later with a runtime of its
// own then meets none of them.
TEST(OpenMpRuntime, StaysInsideTheProgram)
{
    const e2e::TempDir dir;
    const e2e::RunResult r = e2e::run(NM_EXE, {"-D", "--defined-only", BRINDLE_EXE}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> runtime;
    int readers = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(line.rfind(' ') + 1);
        for (const char* prefix : {"GOMP_", "GOACC_", "omp_", "acc_"})
            if (name.rfind(prefix, 0) == 0)
                runtime.push_back(name);
        readers += name.find("XMLReader") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(runtime, std::vector<std::string>{});
    EXPECT_GT(readers, 0) << r.out.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Towns, ThreadCount,
                         testing::Values(Case{"ExampleTriangle", 0, 1, 1, 0, 1}, Case{"ExampleCm2", 0, 2, 0, 1, 0},
                                         Case{"Seed7Triangle", 7, 1, 0, 0, 0}, Case{"Seed7Cm2", 7, 2, 1, 1, 0},
                                         Case{"Seed23Triangle", 23, 1, 1, 0, 0},
                                         Case{"Seed23Cm2", 23, 2, 0, 0, 0}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace

} // namespace thread_count_end_to_end_test
