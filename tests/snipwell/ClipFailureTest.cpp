// Copies and the count file that cannot be written fail the run.
#include "snipwell/ClippingRun.h"

#include "platform/tidewell/Tidewell.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace clip_failure_test {

namespace {

namespace fs = std::filesystem;

// Writes bnd.xml with one boundaries-group polygon, the square (0,0)-(10,10). Every test here
// clips against it, so data points such as (1,1), (2,2) and (3,3) fall inside.
void writeSquare(const e2e::TempDir& dir)
{
    dir.write("bnd.xml",
              "<MERONDAL><TavuDGM><group type=\"boundaries\"><polygon id=\"1\"><point x=\"0\" y=\"0\"/>"
              "<point x=\"10\" y=\"0\"/><point x=\"10\" y=\"10\"/><point x=\"0\" y=\"10\"/></polygon></group>"
              "</TavuDGM></MERONDAL>");
}

// Both outputs fail when written. The path under the never-made folder "missing" cannot be opened,
// and /dev/full accepts the open but fails the write. Either way clipNodeFile must return -1,
// print "Cannot write file <path>" and note exactly one fault with the same text.
TEST(ClipFailures, CopyThatCannotBeWrittenIsReported)
{
    e2e::TempDir dir;
    writeSquare(dir);
    const std::string input = dir.write("a.xyz", "x;y;z\n1;1;1\n2;2;2\n").string();
    snipwell::BoundarySet set;
    ASSERT_TRUE(snipwell::readBoundaryFile((dir.path() / "bnd.xml").string(), set.polygons, set.points));

    const std::string missingFolder = (dir.path() / "missing/a.xyz").string();
    for (const std::string& output : {missingFolder, std::string("/dev/full")}) {
        // /dev/full exists only on some systems; where it is absent, the loop checks only the
        // missing-folder path.
        if (output == "/dev/full" && !fs::exists(output)) continue;
        SCOPED_TRACE(output);
        // A fresh recorder for each output keeps the one-note comparison below to that output's
        // faults alone.
        tidewell::Recorder rec;
        // Capture starts just before the call and is read just after it, so the printed message is
        // compared as the whole captured text.
        testing::internal::CaptureStdout();
        int n = snipwell::clipNodeFile(set, input, output, 2, 0.0, 50.0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(n, -1);
        EXPECT_EQ(out, "Cannot write file " + output + "\n");
        EXPECT_EQ(e2e::noteTexts(rec, "fault"), std::vector<std::string>{"Cannot write file " + output});
    }
}

// "x;y;z;w" is not an accepted header. This is not a failed run: the call returns 0, prints an
// ERROR line, notes one fault and leaves the copy empty.
TEST(ClipFailures, HeaderThatNoLongerPassesYieldsNoPoint)
{
    e2e::TempDir dir;
    writeSquare(dir);
    const std::string input = dir.write("a.xyz", "x;y;z;w\n1;1;1\n").string();
    const std::string output = (dir.path() / "copy.xyz").string();
    snipwell::BoundarySet set;
    ASSERT_TRUE(snipwell::readBoundaryFile((dir.path() / "bnd.xml").string(), set.polygons, set.points));
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    // Returns 0 here, unlike the -1 of a copy that cannot be written: a rejected header means no
    // point is kept, not that the run stops.
    EXPECT_EQ(snipwell::clipNodeFile(set, input, output, 1, 0.0, 100.0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 only matches at the start, so this checks the message's opening words
    // and leaves the rest free.
    EXPECT_EQ(out.rfind("ERROR: Using the xyz format, the first header line must be one of", 0), 0u) << out;
    EXPECT_EQ(e2e::noteTexts(rec, "fault").size(), 1u);
    EXPECT_EQ(e2e::readFile(output), "");
}

// A node file that is gone or empty by the time it is clipped: the fault
// says so, never an empty text. A file that cannot be opened fails the run
// (-1), an empty first line yields no point.
TEST(ClipFailures, NodeFileGoneOrEmptySaysSo)
{
    e2e::TempDir dir;
    writeSquare(dir);
    const std::string missing = (dir.path() / "gone.xyz").string();
    const std::string empty = dir.write("empty.xyz", "").string();
    const std::string output = (dir.path() / "copy.xyz").string();
    snipwell::BoundarySet set;
    ASSERT_TRUE(snipwell::readBoundaryFile((dir.path() / "bnd.xml").string(), set.polygons, set.points));
    // Each row pairs an input with its return value and its exact fault text. That text must
    // appear on stdout followed by a newline, and as the only fault note.
    struct Case {
        std::string input;
        int result;
        std::string fault;
    };
    // The missing file's fault ends with the system's reason after the path; the empty file's
    // fault names both accepted headers.
    const Case cases[] = {
        {missing, -1, "ERROR: node file " + missing + " cannot be opened: No such file or directory"},
        {empty, 0, "ERROR: node file " + empty + " has an empty first line instead of the header (x;y;z or x;y;z;g)"},
    };
    for (const Case& c : cases) {
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        EXPECT_EQ(snipwell::clipNodeFile(set, c.input, output, 1, 0.0, 100.0), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.fault + "\n");
        EXPECT_EQ(e2e::noteTexts(rec, "fault"), std::vector<std::string>{c.fault});
    }
}

// Takes the place of a file of the output directory while the copies are
// being made, and notes the x of every point looked at.
std::string g_blockedCountFile;
std::vector<double> g_pointsSeen;

// Passed to processInputDirectoryWith as the inside test. On every point it is asked about, it
// creates a directory at g_blockedCountFile (when that is set), records the point's x, and returns
// pointInBoundaries' answer. A later attempt to write a file at the blocked path therefore meets a
// directory.
bool insideAndBlockCountFile(snipwell::BoundarySet& set, const Point2D& point)
{
    // create_directories also makes the missing parents, such as "out", and does nothing once the
    // directory is there, so repeating it on each point is harmless.
    if (!g_blockedCountFile.empty()) fs::create_directories(g_blockedCountFile);
    g_pointsSeen.push_back(point.x);
    return snipwell::pointInBoundaries(set, point);
}

// The directory appears at out/b.xyz while a.xyz's only point is checked. So a's copy is written,
// b's copy cannot be opened, and the run stops. The {1.0} expectation holds only if files are
// taken in name order and b's copy is opened before any of b's points is tested.
TEST(ClipFailures, CopyThatCannotBeWrittenStopsTheRun)
{
    e2e::TempDir dir;
    writeSquare(dir);
    dir.write("data/a.xyz", "x;y;z\n1;1;1\n");
    dir.write("data/b.xyz", "x;y;z\n2;2;2\n");
    dir.write("data/c.xyz", "x;y;z\n3;3;3\n");
    const fs::path out = dir.path() / "out";
    // Set before the run starts, so the block is in place by the first point looked at.
    g_blockedCountFile = (out / "b.xyz").string();
    // Cleared so that x values from earlier runs do not reach the comparison with {1.0}.
    g_pointsSeen.clear();
    snipwell::BoundarySet set;
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    int result = snipwell::processInputDirectoryWith(set, dir.path().string(), "data", "out",
                                                     (dir.path() / "bnd.xml").string(), &insideAndBlockCountFile);
    std::string stdoutText = testing::internal::GetCapturedStdout();
    // Cleared straight after the run, so the hook blocks nothing once this test's run is over.
    g_blockedCountFile.clear();
    // The directory-level run reports failure as 1, where clipNodeFile reports -1.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stdoutText, "Cannot write file " + (out / "b.xyz").string() + "\n");
    EXPECT_EQ(e2e::noteTexts(rec, "fault").size(), 1u);
    // The copy of a.xyz was made, c.xyz was never looked at; the failed run
    // removes the output directory it made.
    EXPECT_EQ(g_pointsSeen, (std::vector<double>{1.0}));
    EXPECT_FALSE(fs::exists(out));
}

// a.xyz is copied without trouble, but its point plants a directory where the count file goes. The
// final count write fails, the run returns 1 with one fault, and out is removed even though it
// holds a good copy.
TEST(ClipFailures, CountFileThatCannotBeWrittenFailsTheRun)
{
    e2e::TempDir dir;
    writeSquare(dir);
    dir.write("data/a.xyz", "x;y;z\n1;1;1\n");
    g_blockedCountFile = (dir.path() / "out/total_node_count.txt").string();
    snipwell::BoundarySet set;
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    int result = snipwell::processInputDirectoryWith(set, dir.path().string(), "data", "out",
                                                     (dir.path() / "bnd.xml").string(), &insideAndBlockCountFile);
    std::string out = testing::internal::GetCapturedStdout();
    g_blockedCountFile.clear();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "Cannot write file " + (dir.path() / "out/total_node_count.txt").string() + "\n");
    EXPECT_EQ(e2e::noteTexts(rec, "fault").size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

} // namespace

} // namespace clip_failure_test
