// Snipwell run as a program on small input folders.
#include "support/EndToEnd.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace snipwell_end_to_end_test {

namespace {

using e2e::HostMessage;
namespace fs = std::filesystem;

// Printed and noted as a fault when the arguments do not fit the expected form.
const std::string kUsage = "Usage: Rimshear <input directory path> <output directory name> <boundary file path>";
// The text of the closing abort message after any failure.
const std::string kFailed = "Clipping of elevation data with model boundaries failed.";
// Sent as the done message in pipe mode and printed to stderr in console mode.
const std::string kFinished = "Finished clipping elevation data with model boundaries";
// Follows each boundary-file fault as a second fault.
const std::string kNoBoundary = "boundary file does not exist";

// Wraps the given groups in the MERONDAL and TavuDGM elements the program looks for.
std::string boundaryFile(const std::string& groups)
{
    return "<?xml version=\"1.0\"?>\n<MERONDAL>\n  <TavuDGM>\n" + groups + "  </TavuDGM>\n</MERONDAL>\n";
}

// Square (0,0)-(10,10), counter-clockwise.
const std::string kSquareGroup =
    "    <group type=\"boundaries\">\n"
    "      <polygon id=\"1\"><point x=\"0\" y=\"0\"/><point x=\"10\" y=\"0\"/>"
    "<point x=\"10\" y=\"10\"/><point x=\"0\" y=\"10\"/></polygon>\n"
    "    </group>\n";

// a.xyz holds one point inside the square, (1,1), and one outside, (20,20). Most tests therefore
// expect the copy "x;y;z\n1;1;1\n".
void writeBasicInput(const e2e::TempDir& dir)
{
    dir.write("data/a.xyz", "x;y;z\n1;1;1\n20;20;2\n");
    dir.write("bnd.xml", boundaryFile(kSquareGroup));
}

// Drops acquire and progress messages, so warnings, phases and the done message can be compared as
// one ordered list.
std::vector<HostMessage> reports(const e2e::RunResult& r)
{
    return e2e::filterMessages(r.messages, {"fault", "caution", "abort", "done", "phase"});
}

// Covers the kinds of files in the input folder, line endings, the edge rules and the count file
// in a single run.
TEST(SnipwellEndToEnd, ClipsEveryNodeFileToTheBoundaries)
{
    e2e::TempDir dir;
    // The houses triangle covers every point but is ignored, because only boundaries groups clip.
    // Polygon 2 is the triangle (5,5), (20,5), (20,8), and a point with a segmenttype attribute
    // still counts as a vertex.
    dir.write("bnd.xml", boundaryFile(
        // A polygon of another group covers everything but is not a boundary.
        "    <group type=\"houses\"><polygon id=\"9\"><point x=\"-99\" y=\"-99\"/><point x=\"99\" y=\"-99\"/>"
        "<point x=\"0\" y=\"99\"/></polygon></group>\n"
        "    <group type=\"boundaries\">\n"
        "      <polygon id=\"1\"><point x=\"0\" y=\"0\"/><point x=\"10\" y=\"0\"/>"
        "<point x=\"10\" y=\"10\" segmenttype=\"4\"/><point x=\"0\" y=\"10\"/></polygon>\n"
        "      <polygon id=\"2\"><point x=\"5\" y=\"5\"/><point x=\"20\" y=\"5\"/><point x=\"20\" y=\"8\"/></polygon>\n"
        "    </group>\n"));
    // The point (15,6) lies inside polygon 2: the edge from (5,5) to (20,8) is at y = 5 + 3 *
    // 10/15 = 7 when x = 15, and 6 lies between 5 and 7.
    dir.write("data/a.xyz",
              "x;y;z\r\n"
              "5;5;1\r\n"                 // inside both polygons: copied once
              "10;3;2.5\r\n"              // on an edge
              "0;10;3\n"                  // on a vertex
              "10.0000001;3;4\n"          // just outside an edge
              "-0.0000001;5;6\n"          // just outside an edge
              "15;6;5.00\r\n"             // inside the second polygon only
              "bad line\n"
              "\n"
              "7;7\n"                     // nothing after y
              "50;50;9\n"
              "  3 ; 4 ; 5 ; extra\n"     // copied as it stands
              "1;1;7");                   // last line without a line break
    // A file with no data line, like c.csv with no point inside, gets no copy, but it is still
    // read and gets a phase message.
    dir.write("data/b.txt", "x y z\n");                                  // header only
    dir.write("data/c.csv", "X,Y,Z,G\r\n30,30,1,1\r\n40,40,1,1\r\n");   // nothing inside
    dir.write("data/d.XYZ", "x;y;z\n1;1;1\n");                          // upper-case extension
    dir.write("data/e.xyz", "x\ty\tz\n2\t2\t2\n");
    dir.write("data/g.Csv", "\xEF\xBB\xBFx,y,z\r\n3,3,3\r\n");           // byte-order mark
    dir.write("data/notes.txt", "hello\n1;1;1\n");
    // A file without a node-file extension is named in a warning. The count file and files in
    // subfolders are skipped without a word.
    dir.write("data/readme", "x;y;z\n1;1;1\n");
    dir.write("data/total_node_count.txt", "12\n");
    dir.write("data/sub/f.xyz", "x;y;z\n1;1;1\n");

    // The trailing -pipe switch turns on host messages; the console-mode test below runs without
    // it.
    auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"}, dir.path());

    // The files that are not clipped are named, the count file is not.
    const std::vector<std::string> warnings = {
        "The file ./data/notes.txt is not read as a node file: its first line \"hello\" is no node-file header such "
        "as x;y;z or x;y;z;g",
        "The file ./data/readme is not read as a node file: its name does not end in .txt, .xyz or .csv"};
    EXPECT_EQ(r.exitCode, 0);
    // Warnings go to stdout and are also sent as kind-3 cautions, in the same order.
    EXPECT_EQ(r.out, warnings[0] + "\n" + warnings[1] + "\n");
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.front().type, "acquire");
    EXPECT_TRUE(r.messages.front().flag);
    const HostMessage phase("phase", 1, "Clipping elevation data...");
    // There are six phase messages, one for each file read as a node file: a, b, c, d, e and g.
    EXPECT_EQ(reports(r), (std::vector<HostMessage>{{"caution", 3, warnings[0]}, {"caution", 3, warnings[1]}, phase,
                                                    phase, phase, phase, phase, phase, {"done", 1, kFinished}}));
    auto progress = e2e::filterMessages(r.messages, {"progress"});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().percent, 100.0);

    EXPECT_EQ(e2e::listFiles(dir.path() / "out"),
              (std::vector<std::string>{"a.xyz", "d.XYZ", "e.xyz", "g.Csv", "total_node_count.txt"}));
    // Kept lines are copied as they stand, spaces and "5.00" included, each ended with "\n"
    // whatever line break the input used.
    EXPECT_EQ(e2e::readFile(dir.path() / "out/a.xyz"),
              "x;y;z\n5;5;1\n10;3;2.5\n0;10;3\n15;6;5.00\n  3 ; 4 ; 5 ; extra\n1;1;7\n");
    EXPECT_EQ(e2e::readFile(dir.path() / "out/d.XYZ"), "x;y;z\n1;1;1\n");
    EXPECT_EQ(e2e::readFile(dir.path() / "out/e.xyz"), "x\ty\tz\n2\t2\t2\n");
    // The copy's header goes without the byte-order mark.
    EXPECT_EQ(e2e::readFile(dir.path() / "out/g.Csv"), "x,y,z\n3,3,3\n");
    // 9 is a's six kept lines plus one each from d.XYZ, e.xyz and g.Csv.
    EXPECT_EQ(e2e::readFile(dir.path() / "out/total_node_count.txt"), "9\n");
}

// A boundaries group of one polygon with the given points.
std::string polygonGroup(const std::vector<std::pair<std::string, std::string>>& points)
{
    // Point coordinates are passed as strings and placed into the XML as given.
    std::string group = "    <group type=\"boundaries\">\n      <polygon id=\"1\">";
    for (const auto& p : points) group += "<point x=\"" + p.first + "\" y=\"" + p.second + "\"/>";
    return group + "</polygon>\n    </group>\n";
}

TEST(SnipwellEndToEnd, PointsOnEveryEdgeAndVertexAreCopied)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> polygon;
        std::vector<std::string> onRing;    // data lines whose points lie on the ring
        std::vector<std::string> outside;   // 1e-7 beyond it
    };
    const std::vector<std::string> squareRing = {
        "0;0;1", "5;0;2", "10;0;3", "10;5;4", "10;10;5", "5;10;6", "0;10;7", "0;5;8", "0.25;0;9", "10;9.75;10"};
    const std::vector<std::string> squareOutside = {
        "5;-0.0000001;1", "10.0000001;5;2", "5;10.0000001;3", "-0.0000001;5;4", "10.0000001;10.0000001;5"};
    const std::vector<Case> cases = {
        {"counter-clockwise square", {{"0", "0"}, {"10", "0"}, {"10", "10"}, {"0", "10"}}, squareRing, squareOutside},
        {"clockwise square", {{"0", "0"}, {"0", "10"}, {"10", "10"}, {"10", "0"}}, squareRing, squareOutside},
        // The notch from x = 3 to 7 reaches down to y = 4; the bottom edge
        // and the notch floor are runs of two edges each.
        {"concave ring with horizontal runs",
         {{"0", "0"}, {"5", "0"}, {"10", "0"}, {"10", "10"}, {"7", "10"}, {"7", "4"}, {"5", "4"}, {"3", "4"},
          {"3", "10"}, {"0", "10"}},
         {"0;0;1", "2.5;0;2", "5;0;3", "7.5;0;4", "10;0;5", "10;5;6", "10;10;7", "8.5;10;8", "7;10;9", "7;7;10",
          "7;4;11", "6;4;12", "5;4;13", "4;4;14", "3;4;15", "3;7;16", "3;10;17", "1.5;10;18", "0;10;19", "0;5;20"},
         {"5;-0.0000001;1", "5;4.0000001;2", "1.5;10.0000001;3", "8.5;10.0000001;4", "3.0000001;7;5",
          "6.9999999;7;6", "-0.0000001;5;7", "10.0000001;0;8"}},
        {"two-point polygon", {{"1", "7"}, {"6", "1"}},
         {"1;7;1", "6;1;2", "3.5;4;3", "2.25;5.5;4", "4.75;2.5;5", "1.625;6.25;6"},
         {"3.5;4.0000001;1", "3.5000001;4;2", "6.0000001;1;3", "0.9999999;7;4", "6;0.9999999;5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        dir.write("bnd.xml", boundaryFile(polygonGroup(c.polygon)));
        std::string input = "x;y;z\n";
        std::string expected = "x;y;z\n";
        // Interleaves the two lists up to the longer one. The input mixes both kinds of line, and
        // the expected copy keeps only the on-ring lines in their order.
        for (std::size_t k = 0; k < std::max(c.onRing.size(), c.outside.size()); ++k) {
            if (k < c.onRing.size()) {
                input += c.onRing[k] + "\n";
                expected += c.onRing[k] + "\n";
            }
            if (k < c.outside.size()) input += c.outside[k] + "\n";
        }
        dir.write("data/a.xyz", input);

        auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"}, dir.path());

        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
                  (std::vector<HostMessage>{{"done", 1, kFinished}}));
        EXPECT_EQ(e2e::listFiles(dir.path() / "out"), (std::vector<std::string>{"a.xyz", "total_node_count.txt"}));
        EXPECT_EQ(e2e::readFile(dir.path() / "out/a.xyz"), expected);
        // The count equals the number of on-ring lines, so any dropped or extra point shows here
        // too.
        EXPECT_EQ(e2e::readFile(dir.path() / "out/total_node_count.txt"), std::to_string(c.onRing.size()) + "\n");
    }
}

TEST(SnipwellEndToEnd, DeviceFilesInTheInputFolderAreSkipped)
{
    // A FIFO would block the run on opening, a link to /dev/zero on reading
    // its never-ending first line; a link to a regular node file is copied
    // like the file itself. The harness ends a run that blocks, which fails
    // the test.
    e2e::TempDir dir;
    writeBasicInput(dir);
    // The FIFO has a node-file extension, so only a check of the file's type keeps the run from
    // opening it.
    ASSERT_EQ(::mkfifo((dir / "data/zz.xyz").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "data/z.xyz");
    dir.write("elsewhere/b.xyz", "x y z\n2 2 2\n30 30 3\n");
    // The link target lies outside the input folder.
    std::filesystem::create_symlink(dir / "elsewhere/b.xyz", dir / "data/link.xyz");

    auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"}, dir.path(), "", 10);

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              (std::vector<HostMessage>{{"done", 1, kFinished}}));
    EXPECT_EQ(e2e::listFiles(dir.path() / "out"),
              (std::vector<std::string>{"a.xyz", "link.xyz", "total_node_count.txt"}));
    EXPECT_EQ(e2e::readFile(dir.path() / "out/a.xyz"), "x;y;z\n1;1;1\n");
    // The link's copy keeps its space-separated header and (2,2), and drops (30,30), which is
    // outside the square.
    EXPECT_EQ(e2e::readFile(dir.path() / "out/link.xyz"), "x y z\n2 2 2\n");
    // The copy is a regular file holding the filtered lines, not a copy of the link.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "out/link.xyz"));
    // 2 counts a.xyz's (1,1) and the link's (2,2).
    EXPECT_EQ(e2e::readFile(dir.path() / "out/total_node_count.txt"), "2\n");
}

// A link that leads round in a loop leads to no file: it is named in a
// warning and skipped (a broken link without a word), as Brindle does.
TEST(SnipwellEndToEnd, LinksInALoopAreNamedAndSkipped)
{
    e2e::TempDir dir;
    writeBasicInput(dir);
    // loop.xyz leads to itself, and p.xyz and q.xyz lead to each other. Each gets a caution
    // carrying the system's "Too many levels of symbolic links" reason.
    std::filesystem::create_symlink("loop.xyz", dir / "data/loop.xyz");
    std::filesystem::create_symlink("q.xyz", dir / "data/p.xyz");
    std::filesystem::create_symlink("p.xyz", dir / "data/q.xyz");
    // A broken link gets no caution: the expected list holds only the three loop warnings and the
    // done message.
    std::filesystem::create_symlink("gone.xyz", dir / "data/broken.xyz");

    auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"}, dir.path());

    const std::string loop = " is not read as a node file: it is a link that leads to no file (Too many levels of "
                             "symbolic links)";
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(e2e::filterMessages(r.messages, {"caution", "fault", "abort", "done"}),
              (std::vector<HostMessage>{{"caution", 3, "The file ./data/loop.xyz" + loop},
                                        {"caution", 3, "The file ./data/p.xyz" + loop},
                                        {"caution", 3, "The file ./data/q.xyz" + loop},
                                        {"done", 1, kFinished}}));
    EXPECT_EQ(e2e::listFiles(dir.path() / "out"), (std::vector<std::string>{"a.xyz", "total_node_count.txt"}));
}

// The boundary file holds only a houses group, so no point is kept. The run still succeeds, writes
// no copy of a.xyz and writes a count of 0.
TEST(SnipwellEndToEnd, BoundaryFileWithoutBoundariesKeepsNoPoint)
{
    e2e::TempDir dir;
    writeBasicInput(dir);
    dir.write("bnd.xml", boundaryFile("    <group type=\"houses\"><polygon id=\"1\"><point x=\"0\" y=\"0\"/>"
                                      "<point x=\"9\" y=\"0\"/><point x=\"0\" y=\"9\"/></polygon></group>\n"));
    auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(e2e::listFiles(dir.path() / "out"), (std::vector<std::string>{"total_node_count.txt"}));
    EXPECT_EQ(e2e::readFile(dir.path() / "out/total_node_count.txt"), "0\n");
}

// Progress is shared by data lines. Four lines in all make each line worth 25, so a.xyz runs from
// 0 to 50 and b.xyz from 50 to 100.
TEST(SnipwellEndToEnd, ProgressIsSharedOutInProportionToTheDataLines)
{
    e2e::TempDir dir;
    writeBasicInput(dir);
    dir.write("data/b.xyz", "x;y;z\n1;1;1\n2;2;2\n");
    auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    std::vector<double> percents;
    for (const HostMessage& m : e2e::filterMessages(r.messages, {"progress"})) percents.push_back(m.percent);
    // a.xyz covers 0 to 50 in two steps, b.xyz 50 to 100, then the closing 100.
    EXPECT_EQ(percents, (std::vector<double>{0.0, 25.0, 50.0, 75.0, 100.0}));
}

// Without -pipe, no host message is sent, nothing goes to stdout, and the finished text goes to
// stderr.
TEST(SnipwellEndToEnd, ConsoleModeSendsNoPipeMessages)
{
    e2e::TempDir dir;
    writeBasicInput(dir);
    auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.messages.empty());
    EXPECT_NE(r.err.find(kFinished), std::string::npos);
    EXPECT_EQ(e2e::readFile(dir.path() / "out/a.xyz"), "x;y;z\n1;1;1\n");
}

// One failing run: how to fill the folder, the arguments, and the exact results expected.
struct FailureCase {
    const char* name;
    std::function<void(const e2e::TempDir&)> setup;
    std::vector<std::string> args;
    std::string out;                        // standard output
    std::vector<HostMessage> messages;      // fault, abort and done notes; empty in console mode
    std::vector<std::string> files;         // everything in the folder afterwards
};

// Every case must exit with 1, print exactly the given stdout, send exactly the listed fault,
// abort and done messages in order, and leave the folder holding exactly the listed entries. The
// only out folder is one that was there before.
TEST(SnipwellEndToEnd, FailuresAreReportedAndEndWithExitCode1)
{
    // The parser's message for the unclosed "<MERONDAL><TavuDGM>" document, as the program passes
    // it on.
    const std::string kMalformed = "Boundary file named bnd.xml is no well-formed XML: Start-end tags mismatch (at byte 18)";
    const std::string noHeader = "\" is no node-file header such as x;y;z or x;y;z;g";
    const std::string noName = "its name does not end in .txt, .xyz or .csv";
    // Only the three top-level files are looked at; sub/d.xyz is not counted. a.xyz fails on its
    // capital Y, and b.TXT passes on its extension but fails on "y;x;z". Its quoted first line is
    // shown without the byte-order mark.
    const std::string kNoInput = "There are no input files. 3 files looked at: a.xyz (its first line \"x;Y;z" + noHeader +
                                 "); b.TXT (its first line \"y;x;z" + noHeader + "); c.dat (" + noName + ")";
    const std::string kNoInputWarnings =
        "The file ./data/a.xyz is not read as a node file: its first line \"x;Y;z" + noHeader + "\n" +
        "The file ./data/b.TXT is not read as a node file: its first line \"y;x;z" + noHeader + "\n" +
        "The file ./data/c.dat is not read as a node file: " + noName + "\n";
    const auto basic = [](const e2e::TempDir& dir) { writeBasicInput(dir); };
    const std::vector<std::string> basicFiles = {"bnd.xml", "data", "data/a.xyz"};
    const HostMessage aborted("abort", 1, kFailed);
    // Most faults are kind 2; the TavuDGM and polygon-id faults below pass 1.
    const auto fault = [](const std::string& text, int kind = 2) { return HostMessage("fault", kind, text); };
    // Writes the basic input first, then replaces bnd.xml with the given text.
    const auto withBoundary = [](const std::string& xml) {
        return [xml](const e2e::TempDir& dir) {
            writeBasicInput(dir);
            dir.write("bnd.xml", xml);
        };
    };

    // Arguments are taken by position. With -pipe first, "out" is read as the boundary path, and
    // without -pipe a fourth value gives the usage text but no messages. The missing point is
    // point 2, counted from 0, so it is the third one, which lacks y; its fault ends in "\n",
    // which leaves a blank line on stdout.
    const std::vector<FailureCase> cases = {
        {"only the switch", basic, {"-pipe"}, kUsage + "\n", {fault(kUsage), aborted}, basicFiles},
        {"four values without the switch", basic, {"./data", "out", "bnd.xml", "x"}, kUsage + "\n", {}, basicFiles},
        {"switch first shifts the values", basic, {"-pipe", "./data", "out", "bnd.xml"},
         "Boundary file named out not found\n" + kNoBoundary + "\n",
         {fault("Boundary file named out not found"), fault(kNoBoundary), aborted}, basicFiles},
        {"switch third shifts the boundary path", basic, {"./data", "out", "-pipe", "bnd.xml"},
         "Boundary file named -pipe not found\n" + kNoBoundary + "\n",
         {fault("Boundary file named -pipe not found"), fault(kNoBoundary), aborted}, basicFiles},
        {"missing boundary file", basic, {"./data", "out", "nope.xml", "-pipe"},
         "Boundary file named nope.xml not found\n" + kNoBoundary + "\n",
         {fault("Boundary file named nope.xml not found"), fault(kNoBoundary), aborted}, basicFiles},
        {"boundary file not well-formed", withBoundary("<MERONDAL><TavuDGM>"), {"./data", "out", "bnd.xml", "-pipe"},
         kMalformed + "\n" + kNoBoundary + "\n", {fault(kMalformed), fault(kNoBoundary), aborted}, basicFiles},
        {"no TavuDGM element", withBoundary("<MERONDAL><TavuDGMX/></MERONDAL>"), {"./data", "out", "bnd.xml", "-pipe"},
         kNoBoundary + "\n",
         {fault("Could not find the TavuDGM tag in the boundary file bnd.xml\n", 1), fault(kNoBoundary), aborted},
         basicFiles},
        {"polygon without id",
         withBoundary(boundaryFile("<group type=\"boundaries\"><polygon id=\"1\"><point x=\"0\" y=\"0\"/></polygon>"
                                   "<polygon><point x=\"0\" y=\"0\"/></polygon></group>")),
         {"./data", "out", "bnd.xml", "-pipe"}, kNoBoundary + "\n",
         {fault("Cannot find the id of a polygon in a group of type ", 1), fault(kNoBoundary), aborted}, basicFiles},
        {"point without y",
         withBoundary(boundaryFile("<group type=\"boundaries\"><polygon id=\"7\"><point x=\"0\" y=\"0\"/>"
                                   "<point x=\"1\" y=\"0\"/><point x=\"1\"/></polygon></group>")),
         {"./data", "out", "bnd.xml", "-pipe"}, "cannot read point 2 in polygon 7\n\n" + kNoBoundary + "\n",
         {fault("cannot read point 2 in polygon 7\n"), fault(kNoBoundary), aborted}, basicFiles},
        {"input directory as a bare name", basic, {"data", "out", "bnd.xml", "-pipe"},
         "Workspace path does not exist\n", {fault("Workspace path does not exist"), aborted}, basicFiles},
        {"missing input directory", basic, {"./nodata", "out", "bnd.xml", "-pipe"},
         "Input directory does not exist\n", {fault("Input directory does not exist"), aborted}, basicFiles},
        {"existing output directory",
         [](const e2e::TempDir& dir) {
             writeBasicInput(dir);
             dir.write("out/keep.xyz", "old");
         },
         {"./data", "out", "bnd.xml", "-pipe"},
         "output directory already exists, aborting in order avoid overwriting of existing data\n",
         {fault("output directory already exists, aborting in order avoid overwriting of existing data"), aborted},
         {"bnd.xml", "data", "data/a.xyz", "out", "out/keep.xyz"}},
        {"no node file in the input directory",
         [](const e2e::TempDir& dir) {
             writeBasicInput(dir);
             dir.write("data/a.xyz", "x;Y;z\n1;1;1\n");
             dir.write("data/b.TXT", "\xEF\xBB\xBFy;x;z\n1;1;1\n");
             dir.write("data/c.dat", "x;y;z\n1;1;1\n");
             dir.write("data/sub/d.xyz", "x;y;z\n1;1;1\n");
         },
         {"./data", "out", "bnd.xml", "-pipe"}, kNoInputWarnings + kNoInput + "\n", {fault(kNoInput), aborted},
         {"bnd.xml", "data", "data/a.xyz", "data/b.TXT", "data/c.dat", "data/sub", "data/sub/d.xyz"}},
    };

    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        c.setup(dir);
        auto r = e2e::run(SNIPWELL_EXE, c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}), c.messages);
        EXPECT_EQ(e2e::listFiles(dir.path()), c.files);
        // Only the existing-output case lists out/keep.xyz last, and its old content must be left
        // as it was.
        if (!c.files.empty() && c.files.back() == "out/keep.xyz") {
            EXPECT_EQ(e2e::readFile(dir.path() / "out/keep.xyz"), "old");
        }
    }
}

// A node file or a boundary file that is there but cannot be read fails the
// run with the system's reason ("not found" only when nothing is there). The
// program runs as the user nobody when the test runs as root.
TEST(SnipwellEndToEnd, FileThatCannotBeReadFailsTheRunNamingTheReason)
{
    // One unreadable file, its stdout and its faults. An abort message is appended to the faults
    // for every case.
    struct Case {
        const char* name;
        std::string unreadable;
        std::string out;
        std::vector<std::string> faults;
    };
    const std::string denied = "ERROR: node file ./data/b.xyz cannot be opened: Permission denied";
    const std::string boundary = "Boundary file named bnd.xml cannot be read: Permission denied";
    const Case cases[] = {
        {"node file", "data/b.xyz", denied + "\n", {denied}},
        {"boundary file", "bnd.xml", boundary + "\n" + kNoBoundary + "\n", {boundary, kNoBoundary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        writeBasicInput(dir);
        dir.write("data/b.xyz", "x;y;z\n2;2;2\n");
        // Opened so the unprivileged user can reach the folder and write the output there.
        e2e::openToEveryone(dir.path());
        const e2e::Unprivileged command = e2e::unprivileged(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"});
        // The test is skipped when no unprivileged run can be set up; the reason given is shown.
        if (!command.possible()) GTEST_SKIP() << command.reason;
        // Permissions are removed only after setup, so writing the input as the test's own user is
        // not affected.
        fs::permissions(dir / c.unreadable, fs::perms::none);

        const auto r = e2e::run(command.command[0], command.arguments(), dir.path());

        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        std::vector<HostMessage> expected;
        for (const std::string& f : c.faults) expected.emplace_back("fault", 2, f);
        expected.emplace_back("abort", 1, kFailed);
        EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}), expected);
        // In both cases, no output folder is left behind after the failure.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// An existing file named out makes directory creation throw. The library's message is passed on as
// a kind-0 fault, nothing goes to stdout, and the file keeps its content.
TEST(SnipwellEndToEnd, OutputNameTakenByAFileIsAFilesystemError)
{
    e2e::TempDir dir;
    writeBasicInput(dir);
    dir.write("out", "a file");
    auto r = e2e::run(SNIPWELL_EXE, {"./data", "out", "bnd.xml", "-pipe"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    auto m = e2e::filterMessages(r.messages, {"fault", "abort", "done"});
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, "fault");
    EXPECT_EQ(m[0].kind, 0);
    // Only the start is checked, because the rest of the library's message comes from the system.
    EXPECT_EQ(m[0].text.rfind("boost::filesystem::create_directory", 0), 0u) << m[0].text;
    EXPECT_EQ(m[1], HostMessage("abort", 1, kFailed));
    EXPECT_EQ(e2e::readFile(dir.path() / "out"), "a file");
}

} // namespace

} // namespace snipwell_end_to_end_test
