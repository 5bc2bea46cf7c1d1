// The inputs of a run, end to end: inputs that must not be lost or that
// could hold the run, a model written to another file system or to a full
// one, and failures whose message tells the user what to mend.
#include "TwoTriangleModel.h"

#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace inputs_end_to_end_test {

namespace {

using namespace smallmodel;

const std::string kStarted = "Model generator started...\n";
const std::string kSurfaceFailed = "preparation of 2D surface model failed ";
const std::string kRiverFailed = "preparation of river model failed";
const std::string kFailed = "Model generation failed.";
const HostMessage kAbort("abort", 1, kFailed);

// Every file below the folder with its bytes (a folder as "/", a FIFO as "|").
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& entry : e2e::listFiles(folder)) {
        const fs::path p = folder / entry;
        files[entry] = fs::is_directory(p) ? "/" : fs::is_fifo(p) ? "|" : e2e::readFile(p);
    }
    return files;
}

std::vector<std::string> faultTexts(const e2e::RunResult& r)
{
    std::vector<std::string> texts;
    for (const HostMessage& m : e2e::filterMessages(r.messages, {"fault"}))
        texts.push_back(m.text);
    return texts;
}

std::string riverKeys(const std::string& prefix)
{
    return key("river1DFlag", "1") + key("river1Dfile_prefix", prefix) + key("river1DInterpolationDistance", "5") +
           key("river1DDesiredBankNodeDistance", "2");
}

// ---------------------------------------------------------------------------
// An old model directory that holds an input of the run.

struct InsideCase {
    const char* name;
    std::string keys;                                // further control keys (the first of a key wins)
    std::function<void(const e2e::TempDir&)> setUp;  // moves an input into the old model directory
    std::vector<std::string> args;
    std::string input;                               // as the message names it; "<dir>" is the run folder
    std::string directory;                           // the model directory as the message names it
};

void move(const e2e::TempDir& dir, const std::string& from, const std::string& to)
{
    fs::create_directories((dir / to).parent_path());
    fs::rename(dir / from, dir / to);
}

const std::vector<InsideCase> kInsideCases = {
    {"ElevationFolder", key("elevation_data_directory", "dgm.model"),
     [](const e2e::TempDir& d) { move(d, "dgm", "dgm.model"); }, {"c.xml", "dgm", "-pipe"},
     "elevation data directory dgm.model", "dgm.model"},
    {"NodeFileLinkedFromThere", "",
     [](const e2e::TempDir& d) {
         move(d, "dgm/points.xyz", "old.model/points.xyz");
         fs::create_symlink("../old.model/points.xyz", d / "dgm/points.xyz");
     },
     {"c.xml", "old", "-pipe"}, "elevation file dgm/points.xyz", "old.model"},
    {"InputFolder", key("modelname", "out.model/m"), [](const e2e::TempDir& d) { move(d, "m.def", "out.model/m.def"); },
     {"c.xml", "out", "-pipe"}, "input folder out.model/m.def", "out.model"},
    {"PolygonFile", "",
     [](const e2e::TempDir& d) {
         move(d, "m.def/areas.xml", "out.model/areas.xml");
         d.write("m.def/polyg.xml", "<MERONDAL><TavuDGMInputCombination><file>../out.model/areas.xml</file>"
                                    "</TavuDGMInputCombination></MERONDAL>\n");
     },
     {"c.xml", "out", "-pipe"}, "polygon file m.def/../out.model/areas.xml", "out.model"},
    // Run again from the copy of the control file in the old model directory.
    {"ControlFile", "", [](const e2e::TempDir& d) { move(d, "c.xml", "old.model/config.xml"); },
     {"old.model/config.xml", "../old", "-pipe"}, "control file <dir>/old.model/config.xml", "../old.model"},
    {"RiverFolder", "" + riverKeys("r.model/net"), [](const e2e::TempDir& d) { d.write("r.model/net.edges", "0\n"); },
     {"c.xml", "r", "-pipe"}, "river file folder r.model", "r.model"},
    {"RiverFileNamedByTheEdgeList", riverKeys("net"),
     [](const e2e::TempDir& d) {
         d.write("net.edges", "1\n0 mid.txt old.model/left.txt right.txt cs.txt\n");
         d.write("old.model/left.txt", "2\n0 0 0 100\n");
     },
     {"c.xml", "old", "-pipe"}, "river file old.model/left.txt", "old.model"},
};

class OldModelDirectory : public testing::TestWithParam<InsideCase> {};

TEST_P(OldModelDirectory, HoldingAnInputIsNotRemoved)
{
    const InsideCase& c = GetParam();
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    m.keys = c.keys + m.keys;
    write(dir, m);
    c.setUp(dir);
    const std::map<std::string, std::string> before = snapshot(dir.path());

    const e2e::RunResult r = e2e::run(BRINDLE_EXE, c.args, dir.path(), "", 60);

    const std::string input = std::regex_replace(c.input, std::regex("<dir>"), dir.str());
    const std::string message = "Cannot replace the model directory " + c.directory + ": it holds the " + input +
                                ", an input of this run. Nothing was deleted; choose another model output name or "
                                "move the input";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kStarted + message + "\n" + kFailed + "\n");
    EXPECT_EQ(r.messages, (std::vector<HostMessage>{HostMessage("acquire", 0, ""), phase("Model generator started"),
                                                    fault(message), kAbort}));
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, OldModelDirectory, testing::ValuesIn(kInsideCases),
                         [](const testing::TestParamInfo<InsideCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Inputs that are no regular files: a FIFO would hold the run for ever (the
// harness's time limit ends such a run and fails the test), a folder holds no
// file.

struct NotRegularCase {
    const char* name;
    bool river;          // a river-only run with the edge list net.edges
    std::string path;    // the input made a FIFO or a folder
    std::string what;
    std::vector<std::string> faultsAfter;  // the stage's faults after the first
};

const std::vector<NotRegularCase> kNotRegularCases = {
    {"SewerDescription", false, "m.def/city.xml", "The sewer description", {}},
    {"ClassTable", false, "m.def/table.xml", "The class table", {}},
    {"PolygonMetaFile", false, "m.def/polyg.xml", "The polygon meta file", {}},
    {"PolygonFile", false, "m.def/areas.xml", "The polygon file", {}},
    {"StreetBoundaryFile", false, "strasse.boundary", "The street-boundary file",
     {"data preparation after first triangulation failed"}},
    {"RiverEdgeList", true, "net.edges", "The river edge list", {}},
    {"RiverFile", true, "mid.txt", "The river file", {}},
};

class NotRegularInput : public testing::TestWithParam<std::tuple<NotRegularCase, bool>> {};

TEST_P(NotRegularInput, FailsAtOnceNamingIt)
{
    const NotRegularCase& c = std::get<0>(GetParam());
    const bool fifo = std::get<1>(GetParam());
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    if (c.river) {
        m.keys = key("TavuSurfFlag", "0") + riverKeys("net");
        dir.write("net.edges", "1\n0 mid.txt left.txt right.txt cs.txt\n");
    }
    write(dir, m);
    fs::remove(dir / c.path);
    if (fifo)
        ASSERT_EQ(::mkfifo((dir / c.path).c_str(), 0600), 0);
    else
        dir.mkdir(c.path);

    const e2e::RunResult r = run(dir, "out", 60);

    const std::string message = c.what + " is not a regular file: " + c.path;
    const std::string stage = c.river ? kRiverFailed : kSurfaceFailed;
    std::string tail = message + "\n";
    for (const std::string& f : c.faultsAfter)
        tail += f + "\n";
    tail += stage + "\n" + kFailed + "\n";
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.rfind(kStarted, 0), 0u);
    std::vector<std::string> faults = {message};
    faults.insert(faults.end(), c.faultsAfter.begin(), c.faultsAfter.end());
    faults.push_back(stage + "\n" + message);
    EXPECT_EQ(faultTexts(r), faults);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back(), kAbort);
}

INSTANTIATE_TEST_SUITE_P(Inputs, NotRegularInput,
                         testing::Combine(testing::ValuesIn(kNotRegularCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<NotRegularCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Fifo" : "Folder");
                         });

// ---------------------------------------------------------------------------
// Names that would break the one-record-per-line sewer files.

TEST(SewerNames, BlanksAndLineBreaksAreRefusedBeforeAnyFileIsWritten)
{
    const std::string blank = "\" holds a blank or a control character";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"name=\"MH1\"", "Manholes at line-no__1: the name \"MH&#10;1 x" + blank},
        {"<nearestmanhole>MH1</nearestmanhole>", "Inlets_tavusurf at line-no__1: the nearestmanhole \"MH 1" + blank},
    };
    const std::vector<std::string> replacements = {"name=\"MH&#10;1 x\"", "<nearestmanhole>MH 1</nearestmanhole>"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        e2e::TempDir dir;
        Model m = twotriangles::model("m");
        const std::size_t at = m.city.find(rows[i].first);
        ASSERT_NE(at, std::string::npos);
        m.city.replace(at, rows[i].first.size(), replacements[i]);
        write(dir, m);

        const e2e::RunResult r = run(dir);

        const std::string text = kFailed + rows[i].second;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kStarted + text + "\n");
        EXPECT_EQ(notes(r), (std::vector<HostMessage>{HostMessage("acquire", 0, ""), phase("Model generator started"),
                                                      HostMessage("abort", 1, text)}));
        expectNoModelLeft(dir.path());
    }
}

// ---------------------------------------------------------------------------
// The node count file.

// A count below 0, or beyond what 32 bits hold, is no count: the run says so
// and counts the points itself.
TEST(NodeCountFile, NegativeOrTooLargeCountIsReportedAsInvalidAndIgnored)
{
    const Model m = twotriangles::model("m");
    e2e::TempDir plain;
    write(plain, m);
    const e2e::RunResult a = run(plain);
    ASSERT_EQ(a.exitCode, 0) << a.out;
    for (const std::string count : {"-5", "9999999999"}) {
        SCOPED_TRACE(count);
        e2e::TempDir counted;
        write(counted, m);
        counted.write("dgm/total_node_count.txt", count + "\n");

        const e2e::RunResult b = run(counted);

        const std::string warning = "The node count file dgm/total_node_count.txt is invalid (it gives " + count +
                                    " nodes); it is ignored and the node files are counted instead";
        EXPECT_EQ(b.exitCode, 0) << b.out;
        EXPECT_EQ(maskTimings(b.out), kStarted + warning + "\n" + maskTimings(a.out).substr(kStarted.size()));
        std::vector<HostMessage> expected = notes(a);
        const auto reading = std::find(expected.begin(), expected.end(), phase("Reading node file"));
        ASSERT_NE(reading, expected.end());
        expected.insert(reading + 1, caution(warning));
        EXPECT_EQ(notes(b), expected);
        EXPECT_EQ(topLevel(counted / "out.model"), twotriangles::kModelFiles);
        for (const std::string& f : twotriangles::kModelFiles)
            EXPECT_EQ(e2e::readFile(counted / "out.model" / f), e2e::readFile(plain / "out.model" / f)) << f;
    }
}

// ---------------------------------------------------------------------------
// A triangulator that does not exist: the reason reaches the host.

TEST(Triangulator, UnknownChoiceIsReportedToTheHost)
{
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    m.keys = key("triangulator", "7") + m.keys;
    write(dir, m);

    const e2e::RunResult r = run(dir);

    const std::string reason = "no valid triangulator chosen";
    EXPECT_EQ(r.exitCode, 1);
    const std::string tail = reason + "\n" + kSurfaceFailed + "\n" + kFailed + "\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // The whole preparation ran before.
    EXPECT_NE(r.out.find("--> output of original points\n"), std::string::npos) << r.out;
    EXPECT_EQ(faultTexts(r),
              (std::vector<std::string>{reason, kSurfaceFailed + "\n" + reason}));
    EXPECT_EQ(r.messages.back(), kAbort);
}

// ---------------------------------------------------------------------------
// Out of memory: the run names the step that needed more and fails. The
// limit is not set under AddressSanitizer, where such runs would not end.

constexpr long kMemoryLimitMiB = 300;

TEST(OutOfMemory, TheStepThatRanOutIsNamed)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    // A boundary of 40 km by 40 km on 10 m cells: the rasters of the
    // preparation need far more than the limit.
    e2e::TempDir dir;
    Model m;
    m.keys = key("superbin_spacing", "10");
    m.polygons = group("boundaries", polygon(1, {{0, 0}, {40000, 0}, {40000, 40000}, {0, 40000}}, 0));
    m.nodeFiles["points.xyz"] = "x;y;z\n100;100;10\n20000;20000;11\n";
    write(dir, m);

    // On one thread the step alone; on more, how many ran and how to run on
    // fewer (every thread takes memory of its own).
    const std::string step = "Ran out of memory during the model preparation";
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    for (const int threads : {1, 2}) {
        if (threads > cores)
            continue;
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), "", 60, kMemoryLimitMiB,
                                          {"OMP_NUM_THREADS=" + std::to_string(threads)});
        const std::string reason =
            threads == 1 ? step : step + " (2 threads ran; fewer need less memory: set OMP_NUM_THREADS, e.g. to 1)";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kStarted + "\n--> start reading node_file\n" + reason + "\n" + kSurfaceFailed + "\n" +
                             kFailed + "\n");
        EXPECT_EQ(faultTexts(r), (std::vector<std::string>{reason, kSurfaceFailed + "\n" + reason}));
        EXPECT_EQ(r.messages.back(), kAbort);
    }
}

// A count file whose count fits the node files (one point, padded with
// blanks) but not the memory: the memory check weighs the reading before its
// list of points takes its room, and refuses it, naming the points.
TEST(OutOfMemory, CountThatMemoryCannotHold)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    m.nodeFiles["points.xyz"] = "x;y;z\n1005;2005;12" + std::string(12000000, ' ') + "\n";
    write(dir, m);
    dir.write("dgm/total_node_count.txt", "12000000\n");

    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), "", 60, kMemoryLimitMiB,
                                      {"OMP_NUM_THREADS=1"});

    const std::vector<std::string> faults = faultTexts(r);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(faults.size(), 2u) << r.out;
    const std::string& reason = faults[0];
    EXPECT_EQ(reason.rfind("the reading of 12000000 elevation points needs about ", 0), 0u) << reason;
    EXPECT_NE(reason.find(" more memory, or fewer elevation points"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(the address-space limit (ulimit -v) of 300 MiB, less the "), std::string::npos) << reason;
    EXPECT_EQ(faults[1], kSurfaceFailed + "\n" + reason);
    EXPECT_EQ(r.out, kStarted + reason + "\n" + kSurfaceFailed + "\n" + kFailed + "\n");
    EXPECT_EQ(r.messages.back(), kAbort);
}

// An XML input whose document the memory cannot hold (millions of empty
// elements: some 40 MB of file, over 600 MB parsed) is named as the input
// whose reading ran out of memory, not as missing or malformed.
TEST(OutOfMemory, AnXmlInputTheMemoryCannotHoldIsNamed)
{
    if (!e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    std::string elements;
    elements.reserve(40000000);
    for (int k = 0; k < 10000000; ++k)
        elements += "<a/>";
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        {"m.def/city.xml", "<MERONDAL>" + elements + "</MERONDAL>\n"},
        {"m.def/table.xml", "<TavuSim_table>" + elements + "</TavuSim_table>\n"},
        {"m.def/areas.xml", "<MERONDAL><TavuDGM>" + elements + "</TavuDGM></MERONDAL>\n"},
    };
    for (const auto& c : cases) {
        e2e::TempDir dir;
        write(dir, twotriangles::model("m"));
        dir.write(c.file, c.text);
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), "", 60,
                                          kMemoryLimitMiB, {"OMP_NUM_THREADS=1"});
        const std::string reason = std::string("Ran out of memory during the reading of ") + c.file;
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_EQ(faultTexts(r), (std::vector<std::string>{reason, kSurfaceFailed + "\n" + reason})) << c.file;
        EXPECT_EQ(r.messages.back(), kAbort) << c.file;
    }
}

// ---------------------------------------------------------------------------
// Two file systems: the inputs on one, the model directory on the other,
// either way round. The tests skip where no second file system can be had.

TEST(TwoFileSystems, TheModelIsWrittenEitherWayRound)
{
    e2e::TmpfsMount other(8192);
    if (!other.mounted())
        GTEST_SKIP() << "no second file system: " << other.reason();
    e2e::TempDir disk;
    const Model m = twotriangles::model("m");
    struct Way {
        const e2e::TempDir& inputs;
        const e2e::TempDir& models;
    };
    for (const Way& way : {Way{other.dir(), disk}, Way{disk, other.dir()}}) {
        write(way.inputs, m);
        const fs::path model = way.models / "out.model";
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", (way.models / "out").string(), "-pipe"},
                                          way.inputs.path(), "", 60);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(notes(r).back(), HostMessage("done", 1, "Model generation ready."));
        EXPECT_EQ(topLevel(model), twotriangles::kModelFiles);
        twotriangles::expectMeshFiles(model);
        EXPECT_EQ(e2e::readFile(model / "config.xml"), e2e::readFile(way.inputs / "c.xml"));
        for (const char* f : {"city.xml", "table.xml", "polyg.xml"})
            EXPECT_EQ(e2e::readFile(model / f), e2e::readFile(way.inputs / "m.def" / f)) << f;
        fs::remove_all(model);
    }
}

// A disk that fills up while the geodatabase is written: the fault names the
// geodatabase and says that the disk is full.
TEST(FullDisk, TheGeodatabaseIsNamed)
{
    e2e::TmpfsMount small(1200);
    if (!small.mounted())
        GTEST_SKIP() << "no small file system: " << small.reason();
    e2e::TempDir dir;
    Model m;
    m.keys = key("geodatabase_export", "1") + key("maxtrianglesize", "2");
    m.polygons = group("boundaries", polygon(1, {{1000, 2000}, {1060, 2000}, {1060, 2040}, {1000, 2040}}, 0));
    m.nodeFiles["points.xyz"] = gridPoints(999, 1061, 1999, 2041, [](double x, double) { return 10 + 0.01 * x; });
    write(dir, m);

    const e2e::RunResult r = run(dir, (small / "out").string(), 60);

    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> faults = faultTexts(r);
    ASSERT_EQ(faults.size(), 3u) << r.out;
    const std::regex full("Failed to .* : .*: the disk holding the geodatabase " + (small / "out.model").string() +
                          ".unfinished-" + runId(r.pid) + "/(Model2D|Result2D)\\.gdb is full");
    EXPECT_TRUE(std::regex_match(faults[0], full)) << faults[0];
    EXPECT_EQ(faults[1], "data preparation after first triangulation failed");
    EXPECT_EQ(faults[2], kSurfaceFailed + "\n" + faults[0]);
    EXPECT_EQ(r.messages.back(), kAbort);
    // The unfinished model is removed again: the disk is empty.
    EXPECT_TRUE(e2e::listFiles(small.path()).empty());
}

} // namespace

} // namespace inputs_end_to_end_test
