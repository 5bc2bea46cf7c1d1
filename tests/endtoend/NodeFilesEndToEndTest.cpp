// The elevation folder end to end: which files the brindle program reads,
// what it says about the others, inputs that are there but cannot be read,
// many node files under a low limit of open files, and a node file with an
// endless line of binary bytes.
#include "TwoTriangleModel.h"

#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace node_files_end_to_end_test {

namespace {

using namespace smallmodel;

const std::string kSurfaceFailed = "preparation of 2D surface model failed ";
const std::string kStartReading = "\n--> start reading node_file\n";
const std::string kBom = "\xEF\xBB\xBF";

std::vector<std::string> noteTexts(const e2e::RunResult& r, const std::string& type)
{
    std::vector<std::string> texts;
    for (const HostMessage& m : e2e::filterMessages(r.messages, {type}))
        texts.push_back(m.text);
    return texts;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// More points of the two-triangle model's flat terrain, in a second file.
const std::string kMore = gridPoints(1000, 1012, 2000, 2009, [](double, double) { return 12.34; });

// ---------------------------------------------------------------------------
// Which files of the folder are read. The model reads points.xyz and a second
// node file (as more.xyz); each case changes the folder. A node file that is
// read gives the same model as in the plain run; every regular file that is
// not read is named in a warning, on the console and to the host.

struct FolderCase {
    const char* name;
    std::map<std::string, std::string> files;  // the elevation folder dgm
    std::size_t read;                          // node files read
    std::vector<std::string> warnings;
    std::map<std::string, std::string> links;  // links in dgm, each to its target
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kNoHeader = "\" is no node-file header such as x;y;z or x;y;z;g";

const std::string kLoop = " is not read as a node file: it is a link that leads to no file (Too many levels of "
                          "symbolic links)";

const std::vector<FolderCase> kFolderCases = {
    {"ByteOrderMark", {{"more.xyz", kBom + kMore}}, 2, {}, {}},
    {"UpperCaseExtension", {{"more.XYZ", kMore}}, 2, {}, {}},
    {"ByteOrderMarkInEveryFile", {{"more.xyz", kBom + kMore}, {"points.xyz", kBom + kMore}}, 2, {}, {}},
    {"CommentBeforeTheHeader",
     {{"more.xyz", "# survey export 2023\n" + kMore}},
     1,
     {"The file dgm/more.xyz is not read as a node file: its first line \"# survey export 2023" + kNoHeader},
     {}},
    {"OtherFiles",
     {{"more.xyz", kMore}, {"notes.doc", kMore}, {"total_node_count.txt", "400\n"}, {"empty.csv", ""}},
     2,
     {"The file dgm/empty.csv is not read as a node file: it is empty",
      "The file dgm/notes.doc is not read as a node file: its name does not end in .txt, .xyz or .csv"},
     {}},
    // Links that lead round in a loop lead to no file; a broken link is
    // skipped without a word.
    {"LinksInALoop",
     {{"more.xyz", kMore}},
     2,
     {"The file dgm/a.xyz" + kLoop, "The file dgm/b.xyz" + kLoop, "The file dgm/loop.xyz" + kLoop},
     {{"loop.xyz", "loop.xyz"}, {"a.xyz", "b.xyz"}, {"b.xyz", "a.xyz"}, {"broken.xyz", "gone.xyz"}}},
};

class ElevationFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(ElevationFolder, EveryFileIsReadOrNamed)
{
    const FolderCase& c = GetParam();
    Model m = twotriangles::model("m");
    e2e::TempDir plain;
    m.nodeFiles["more.xyz"] = kMore;
    write(plain, m);
    e2e::TempDir changed;
    m.nodeFiles.erase("more.xyz");
    for (const auto& f : c.files)
        m.nodeFiles[f.first] = f.second;
    write(changed, m);
    for (const auto& [link, target] : c.links)
        fs::create_symlink(target, changed / "dgm" / link);

    const e2e::RunResult a = run(plain);
    const e2e::RunResult b = run(changed);

    ASSERT_EQ(a.exitCode, 0) << a.out;
    EXPECT_EQ(b.exitCode, 0) << b.out;
    EXPECT_EQ(count(b.out, kStartReading), c.read) << b.out;
    EXPECT_EQ(noteTexts(b, "caution"), c.warnings);
    std::string warningLines;
    for (const std::string& w : c.warnings)
        warningLines += w + "\n";
    EXPECT_NE(b.out.find(warningLines + kStartReading), std::string::npos) << b.out;
    if (c.read == 2) {
        EXPECT_EQ(e2e::filterMessages(b.messages, {"phase", "fault", "done"}),
                  e2e::filterMessages(a.messages, {"phase", "fault", "done"}));
        EXPECT_EQ(topLevel(changed / "out.model"), twotriangles::kModelFiles);
        for (const std::string& f : twotriangles::kModelFiles)
            EXPECT_EQ(e2e::readFile(changed / "out.model" / f), e2e::readFile(plain / "out.model" / f)) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(NodeFiles, ElevationFolder, testing::ValuesIn(kFolderCases),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An input that is there but cannot be read (mode 000, the program run as the
// user nobody when the test runs as root) fails the run, naming the file and
// the system's reason; "not found" only when nothing is there.

struct UnreadableCase {
    const char* name;
    std::string path;                  // made unreadable
    std::vector<std::string> faults;   // the faults before the stage's own
};

const std::vector<UnreadableCase> kUnreadableCases = {
    {"NodeFile",
     "dgm/more.xyz",
     {"ERROR: node file dgm/more.xyz cannot be opened: Permission denied",
      "reading nodes from directory failed for file more.xyz",
      "Error in modelprep: Could not read nodefiles from directory dgm"}},
    {"PolygonFile", "m.def/areas.xml", {"Polygon file named m.def/areas.xml cannot be read: Permission denied\n"}},
    {"RiverPolygonFile",
     "m.def/exchange_nodes.mod",
     {"Polygon file named m.def/exchange_nodes.mod cannot be read: Permission denied\n"}},
    {"StreetBoundaryFile",
     "strasse.boundary",
     {"The street-boundary file strasse.boundary cannot be read: Permission denied",
      "data preparation after first triangulation failed"}},
};

void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadableInput : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableInput, FailsTheRunNamingTheReason)
{
    const UnreadableCase& c = GetParam();
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    m.nodeFiles["more.xyz"] = kMore;
    write(dir, m);
    dir.write("m.def/exchange_nodes.mod", "<MERONDAL><TavuDGM/></MERONDAL>\n");
    dir.write("strasse.boundary", "0\n");
    e2e::openToEveryone(dir.path());
    const e2e::Unprivileged command = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "out", "-pipe"});
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    fs::permissions(dir / c.path, fs::perms::none);

    const e2e::RunResult r = e2e::run(command.command[0], command.arguments(), dir.path(), "", 60);

    EXPECT_EQ(r.exitCode, 1) << r.out;
    std::vector<std::string> faults = c.faults;
    faults.push_back(kSurfaceFailed + "\n" + c.faults.front());
    EXPECT_EQ(noteTexts(r, "fault"), faults) << r.out;
    std::string tail;
    for (const std::string& f : c.faults)
        tail += f + "\n";
    tail += kSurfaceFailed + "\nModel generation failed.\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back(), HostMessage("abort", 1, "Model generation failed."));
}

INSTANTIATE_TEST_SUITE_P(NodeFiles, UnreadableInput, testing::ValuesIn(kUnreadableCases),
                         [](const testing::TestParamInfo<UnreadableCase>& info) {
                             return std::string(info.param.name);
                         });

// The sewer description that cannot be read fails the run when it is copied
// into the model directory, before anything else reads it.
TEST(UnreadableSewerDescription, FailsTheRunNamingTheReason)
{
    e2e::TempDir dir;
    write(dir, twotriangles::model("m"));
    e2e::openToEveryone(dir.path());
    const e2e::Unprivileged command = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "out", "-pipe"});
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    fs::permissions(dir / "m.def/city.xml", fs::perms::none);

    const e2e::RunResult r = e2e::run(command.command[0], command.arguments(), dir.path(), "", 60);

    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(r.messages.empty());
    const HostMessage& last = r.messages.back();
    EXPECT_EQ(last.type, "abort");
    EXPECT_NE(last.text.find("Permission denied"), std::string::npos) << last.text;
    EXPECT_NE(last.text.find("m.def/city.xml"), std::string::npos) << last.text;
}

// The count file only sizes the point list: one that cannot be read is named
// in a warning, and the points are counted instead.
TEST(UnreadableCountFile, IsNamedAndThePointsAreCounted)
{
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    m.nodeFiles["total_node_count.txt"] = "400\n";
    write(dir, m);
    e2e::openToEveryone(dir.path());
    const e2e::Unprivileged command = e2e::unprivileged(BRINDLE_EXE, {"c.xml", "out", "-pipe"});
    if (!command.possible())
        GTEST_SKIP() << command.reason;
    fs::permissions(dir / "dgm/total_node_count.txt", fs::perms::none);

    const e2e::RunResult r = e2e::run(command.command[0], command.arguments(), dir.path(), "", 60);

    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string warning = "The node count file dgm/total_node_count.txt cannot be read: Permission denied; "
                                "the node files are counted instead";
    EXPECT_EQ(noteTexts(r, "caution"), std::vector<std::string>{warning});
    EXPECT_NE(r.out.find(warning + "\n"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// Many node files: the points of a model split into 200 files build the same
// model as the same points in one file, also where a process may hold no
// more than 64 files open at once.

TEST(ManyNodeFiles, SameModelAsOneFileUnderALowOpenFileLimit)
{
    const auto terrain = [](double x, double y) {
        return 12.0 + 0.05 * (x - 1000) + 0.03 * (y - 2000) + 0.2 * std::sin(x) * std::cos(0.7 * y);
    };
    const Model m = block(terrain);
    const std::string points = m.nodeFiles.at("points.xyz");
    std::vector<std::string> lines;
    std::istringstream in(points);
    std::string header;
    std::getline(in, header);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::size_t files = 200;
    ASSERT_GT(lines.size(), files);

    e2e::TempDir one;
    write(one, m);
    e2e::TempDir many;
    Model split = m;
    split.nodeFiles.clear();
    // In name order the files hold the lines in their order.
    for (std::size_t f = 0; f < files; ++f) {
        std::string text = header + "\n";
        for (std::size_t i = f * lines.size() / files; i < (f + 1) * lines.size() / files; ++i)
            text += lines[i] + "\n";
        char name[16];
        std::snprintf(name, sizeof name, "p%03zu.xyz", f);
        split.nodeFiles[name] = text;
    }
    write(many, split);

    const auto limited = [](const e2e::TempDir& dir) {
        return e2e::run("/bin/sh", {"-c", "ulimit -n 64 && exec \"$0\" \"$@\"", BRINDLE_EXE, "c.xml", "out", "-pipe"},
                        dir.path(), "", 120, 0, {"OMP_NUM_THREADS=8"});
    };
    const e2e::RunResult a = limited(one);
    const e2e::RunResult b = limited(many);

    ASSERT_EQ(a.exitCode, 0) << a.out;
    EXPECT_EQ(b.exitCode, 0) << b.out;
    EXPECT_EQ(count(b.out, kStartReading), files);
    EXPECT_EQ(noteTexts(b, "fault"), std::vector<std::string>{});
    const std::vector<std::string> modelFiles = e2e::listFiles(one / "out.model");
    EXPECT_EQ(e2e::listFiles(many / "out.model"), modelFiles);
    for (const std::string& f : modelFiles) {
        if (fs::is_regular_file(one / "out.model" / f)) {
            EXPECT_TRUE(e2e::readFile(many / "out.model" / f) == e2e::readFile(one / "out.model" / f)) << f;
        }
    }
}

// ---------------------------------------------------------------------------
// A node file of a header, one point and then 64 MB of NUL bytes without a
// line break: the line is refused as any faulty line, at the cost of its size
// once. Under a limit of the address space that leaves room for the run and
// that line once (not several copies of it), and the console shows only its
// start.

TEST(LongBinaryLine, IsRefusedAtTheCostOfItsSizeOnce)
{
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    m.nodeFiles["points.xyz"] = "x;y;z\n1005;2005;12\n" + std::string(64u << 20, '\0');
    write(dir, m);

    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), "", 60, 300,
                                      {"OMP_NUM_THREADS=2"});

    const std::string fault = "ERROR: error in line  3 of node file (wrong separator ?)";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(noteTexts(r, "fault"), (std::vector<std::string>{
                                         fault, "reading nodes from directory failed for file points.xyz",
                                         "Error in modelprep: Could not read nodefiles from directory dgm",
                                         kSurfaceFailed + "\n" + fault}));
    EXPECT_LT(r.out.size(), 4096u) << "the line is written to the console";
    EXPECT_NE(r.out.find("\\x00\\x00... (a line of 67108864 bytes)\n" + fault + "\n"), std::string::npos);
}

} // namespace

} // namespace node_files_end_to_end_test
