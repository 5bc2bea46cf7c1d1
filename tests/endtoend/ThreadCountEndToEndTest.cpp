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
// follow from the cores they find.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/EndToEnd.h"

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

// The CPUs this process may run on; the brindle program runs no more
// threads than these.
int processCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

const std::string kStartLine = "Model generator started...\n";

// The log line of a request for more threads than the cores.
std::string loweredLine(const std::string& requested)
{
    const std::string cores = std::to_string(processCores());
    return "OMP_NUM_THREADS asks for " + requested + " than the " + cores +
           " cores this process may use: the build runs on " + cores + " threads\n";
}

// The log of a run on threads threads, without the line on a request beyond
// the cores (expected where the request is one).
std::string withoutLoweredLine(const std::string& log, int threads)
{
    if (threads <= processCores())
        return log;
    const std::string line = loweredLine(std::to_string(threads) + " threads, more");
    EXPECT_EQ(log.find(kStartLine + line), 0u) << log.substr(0, 300);
    return log.find(kStartLine + line) == 0 ? kStartLine + log.substr(kStartLine.size() + line.size()) : log;
}

Build buildWith(const fs::path& folder, const std::string& threads, const std::vector<std::string>& environment = {},
                long memoryLimitMiB = 0)
{
    Build b;
    std::vector<std::string> settings = {"OMP_NUM_THREADS=" + threads};
    settings.insert(settings.end(), environment.begin(), environment.end());
    b.result = e2e::run(BRINDLE_EXE, {"control.xml", "town", "-pipe"}, folder, "", 300, memoryLimitMiB, settings);
    // A failed run leaves no model directory.
    if (fs::exists(folder / "town.model"))
        b.files = e2e::listFiles(folder / "town.model");
    return b;
}

Build buildWith(const fs::path& folder, int threads, const std::vector<std::string>& environment = {},
                long memoryLimitMiB = 0)
{
    return buildWith(folder, std::to_string(threads), environment, memoryLimitMiB);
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

// Requests beyond any machine's cores: the OpenMP runtime takes them as they
// are (the last one does not fit the count it hands out) and failed to start
// such teams. The run gets one thread per core and says so in one line after
// the start; everything else is as on one thread.
TEST(ThreadRequests, MoreThreadsThanCoresRunAsManyAsCores)
{
    e2e::TempDir dir;
    provideExample(dir / "one");
    const Build one = buildWith(dir / "one", 1);
    ASSERT_EQ(one.result.exitCode, 0) << one.result.out;
    ASSERT_EQ(one.result.out.find(kStartLine), 0u);
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"100000", "100000 threads, more"}, {"1000000", "1000000 threads, more"}, {"4294967296", "more threads"}};
    for (const auto& [threads, asked] : requests) {
        const fs::path folder = dir / ("t" + threads);
        provideExample(folder);
        const Build many = buildWith(folder, threads);
        EXPECT_EQ(many.result.exitCode, 0) << threads << "\n" << many.result.err.substr(0, 2000);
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
    if (outOfMemory != std::string::npos && std::min(c.threads, processCores()) > 1) {
        const std::string line = r.out.substr(outOfMemory, r.out.find('\n', outOfMemory) - outOfMemory);
        EXPECT_NE(line.find(" (" + std::to_string(std::min(c.threads, processCores())) + " threads ran; "),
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
    if (processCores() < 2)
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

INSTANTIATE_TEST_SUITE_P(Towns, ThreadCount,
                         testing::Values(Case{"ExampleTriangle", 0, 1, 1, 0, 1}, Case{"ExampleCm2", 0, 2, 0, 1, 0},
                                         Case{"Seed7Triangle", 7, 1, 0, 0, 0}, Case{"Seed7Cm2", 7, 2, 1, 1, 0},
                                         Case{"Seed23Triangle", 23, 1, 1, 0, 0},
                                         Case{"Seed23Cm2", 23, 2, 0, 0, 0}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
