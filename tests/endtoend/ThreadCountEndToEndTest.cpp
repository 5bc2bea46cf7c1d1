// The model does not depend on the number of threads: the bundled example
// town and two generated towns, with each triangulator, built once on one
// thread and once on four (OMP_NUM_THREADS), give the same model directory
// byte for byte, the same log on standard output (time stamps aside), the
// same host messages with the same progress figures, and the same exit code.
// The file geodatabases hold identifiers that change from run to run
// whatever the thread count; their contents are compared as ogrinfo reads
// them.

#include <gtest/gtest.h>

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

Build buildWith(const fs::path& folder, int threads)
{
    Build b;
    b.result = e2e::run(BRINDLE_EXE, {"control.xml", "town", "-pipe"}, folder, "", 300, 0,
                        {"OMP_NUM_THREADS=" + std::to_string(threads)});
    b.files = e2e::listFiles(folder / "town.model");
    return b;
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
    const std::string logB = withoutTimes(b.result.out);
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

// Under a tight limit of the address space every thread's stack and heap
// count: a run of eight threads that does not fit must end as a failed
// generation, reported as such, and not in the threading runtime, which
// ends the process when it cannot create a thread in the middle of the run.
TEST(ThreadCountLimits, ATightMemoryLimitEndsInAReportedFailureNotInTheRuntime)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    e2e::TempDir dir;
    fs::copy(kExample, dir / "town", fs::copy_options::recursive);
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"control.xml", "town", "-pipe"}, dir / "town", "", 120, 350,
                                      {"OMP_NUM_THREADS=8"});
    EXPECT_EQ(r.err.find("libgomp"), std::string::npos) << r.err;
    const std::vector<e2e::HostMessage> ends = e2e::filterMessages(r.messages, {"done", "abort"});
    ASSERT_EQ(ends.size(), 1u) << r.out;
    if (r.exitCode == 0) {
        EXPECT_EQ(ends[0].text, "Model generation ready.");
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(ends[0].text.rfind("Model generation failed.", 0), 0u) << ends[0].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Towns, ThreadCount,
                         testing::Values(Case{"ExampleTriangle", 0, 1, 1, 0, 1}, Case{"ExampleCm2", 0, 2, 0, 1, 0},
                                         Case{"Seed7Triangle", 7, 1, 0, 0, 0}, Case{"Seed7Cm2", 7, 2, 1, 1, 0},
                                         Case{"Seed23Triangle", 23, 1, 1, 0, 0},
                                         Case{"Seed23Cm2", 23, 2, 0, 0, 0}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
