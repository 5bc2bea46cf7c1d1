#include "brindle/readers/NodeFileReader.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include <sys/stat.h>

#include "Common/XMLReader.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace node_file_reader_test {

using e2e::faults;
using e2e::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct ReadRun {
    int result;
    std::vector<std::string> faults;
    std::string out;
    std::vector<std::string> warnings;
};

ReadRun readDir(NodeFileReader& reader, const std::string& dir, Point2D offset = Point2D(0, 0), double zShift = 0.0)
{
    tidewell::Recorder rec;
    CaptureStdout();
    const int result = reader.readNodeFilesFromDirectory(dir, offset, zShift);
    return {result, faults(rec), GetCapturedStdout(), e2e::noteTexts(rec, "caution")};
}

TEST(NodeFileReader, ShiftsPointsWhileReading)
{
    TempDir dir;
    dir.write("a.xyz", "x;y;z\n1500;2600;10\n");
    NodeFileReader reader;
    const ReadRun run = readDir(reader, dir.str(), Point2D(1000, 2000), 5.0);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(reader.points.size(), 1u);
    const OriginalPoint& p = reader.points[0];
    EXPECT_EQ(p.position.x, 500.0);
    EXPECT_EQ(p.position.y, 600.0);
    EXPECT_EQ(p.z, 15.0);
    EXPECT_EQ(p.weight, 1);
    EXPECT_EQ(p.excluded, 0);
    EXPECT_EQ(p.index, -1);
    EXPECT_EQ(p.outside, 0);
    EXPECT_NE(run.out.find("\n--> start reading node_file\n"), std::string::npos);
}

TEST(NodeFileReader, ValuesBeyondTheModelsRangeAreRefusedWithTheirLine)
{
    // The bounds themselves are read: coordinates +-1e9 after the shift,
    // elevations +-1e4 after zshift. The first value beyond them fails the
    // file on its line; the lines before it stay read.
    struct Row {
        const char* line;
        Point2D shift;
        double zShift;
        std::string fault;  // empty: read
    };
    const Row rows[] = {
        {"1000001000;-999999000;9990", Point2D(1000, 1000), 10.0, ""},
        {"-1000000000;1000000000;-10000", Point2D(0, 0), 0.0, ""},
        {"1000000000.001;0;0", Point2D(0, 0), 0.0,
         "ERROR: coordinates too large for the model's grids in line 3 of node file %s: x - xshift = 1000000000 (x "
         "and y minus xshift and yshift must lie from -1000000000 to 1000000000 m)"},
        {"0;5000;0", Point2D(0, -999999000), 0.0,
         "ERROR: coordinates too large for the model's grids in line 3 of node file %s: y - yshift = 1000004000 (x "
         "and y minus xshift and yshift must lie from -1000000000 to 1000000000 m)"},
        {"1e300;2e300;1e300", Point2D(0, 0), 0.0,
         "ERROR: coordinates too large for the model's grids in line 3 of node file %s: x - xshift = 1e+300 (x and "
         "y minus xshift and yshift must lie from -1000000000 to 1000000000 m)"},
        {"1;2;1e300", Point2D(0, 0), 0.0,
         "ERROR: elevation out of range in line 3 of node file %s: z + zshift = 1e+300 (elevations must lie from "
         "-10000 to 10000 m)"},
        {"1;2;9999", Point2D(0, 0), 1.5,
         "ERROR: elevation out of range in line 3 of node file %s: z + zshift = 10000.5 (elevations must lie from "
         "-10000 to 10000 m)"},
    };
    for (const Row& r : rows) {
        TempDir dir;
        const std::string path = dir.write("a.xyz", std::string("x;y;z\n1;2;3\n") + r.line + "\n4;5;6\n");
        NodeFileReader reader;
        const ReadRun run = readDir(reader, dir.str(), r.shift, r.zShift);
        if (r.fault.empty()) {
            EXPECT_EQ(run.result, 0) << r.line;
            EXPECT_EQ(reader.points.size(), 3u) << r.line;
            continue;
        }
        std::string fault = r.fault;
        fault.replace(fault.find("%s"), 2, path);
        EXPECT_EQ(run.result, 1) << r.line;
        EXPECT_EQ(run.faults,
                  (std::vector<std::string>{fault, "reading nodes from directory failed for file a.xyz"}))
            << r.line;
        EXPECT_EQ(reader.points.size(), 1u) << r.line;
    }
}

TEST(NodeFileReader, DirectoryErrors)
{
    TempDir dir;
    const std::string plainFile = dir.write("plain.xyz", "x;y;z\n");
    const std::string missing = dir.str() + "/nothing";
    for (const std::string& path : {plainFile, missing}) {
        NodeFileReader reader;
        const ReadRun run = readDir(reader, path);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.faults, std::vector<std::string>{"Could not read from nodefile directory " + path});
    }

}

// No node file in the folder: the fault names the files looked at and why
// each is no node file (the first five, then how many more); the count file
// and what is no regular file are not among them.
TEST(NodeFileReader, NoValidNodeFileNamesTheFilesLookedAt)
{
    const std::string noName = "its name does not end in .txt, .xyz or .csv";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::string fault;  // after "no valid node file found in directory <dir>: "
    };
    std::map<std::string, std::string> seven;
    for (char c = 'a'; c <= 'g'; ++c)
        seven[std::string(1, c) + ".xyz"] = "# point " + std::string(1, c) + "\n1;2;3\n";
    const Case cases[] = {
        {"count file, folder and other name",
         {{"total_node_count.txt", "3\n"}, {"b.dat", "x;y;z\n1;2;3\n"}, {"a.xyz/", ""}},
         "1 file looked at: b.dat (" + noName + ")"},
        {"seven files without a header", seven,
         "7 files looked at: a.xyz (its first line \"# point a\" is no node-file header such as x;y;z or x;y;z;g); "
         "b.xyz (its first line \"# point b\" is no node-file header such as x;y;z or x;y;z;g); "
         "c.xyz (its first line \"# point c\" is no node-file header such as x;y;z or x;y;z;g); "
         "d.xyz (its first line \"# point d\" is no node-file header such as x;y;z or x;y;z;g); "
         "e.xyz (its first line \"# point e\" is no node-file header such as x;y;z or x;y;z;g); and 2 more"},
        {"only the count file", {{"total_node_count.txt", "3\n"}, {"sub/", ""}},
         "it holds no regular file but the count file total_node_count.txt"},
        {"empty", {}, "it holds no regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& f : c.files) {
            if (f.first.back() == '/')
                dir.mkdir(f.first);
            else
                dir.write(f.first, f.second);
        }
        NodeFileReader reader;
        const ReadRun run = readDir(reader, dir.str());
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.faults, std::vector<std::string>{"no valid node file found in directory " + dir.str() + ": " +
                                                       c.fault});
        EXPECT_EQ(run.warnings.size(), c.files.size() - c.files.count("total_node_count.txt") -
                                           (c.files.count("sub/") + c.files.count("a.xyz/")));
    }
}

// A byte-order mark before the header and an extension in upper case do not
// keep a node file from being read; every other regular file of the folder
// is named in a warning, on standard output and to the host, with the reason,
// and the files are read as before.
TEST(NodeFileReader, FilesThatAreNotReadAreNamedInWarnings)
{
    TempDir dir;
    dir.write("a.xyz", "x;y;z\n1;1;1\n");
    dir.write("b.XYZ", "x;y;z\n2;2;2\n");
    dir.write("c.csv", "\xEF\xBB\xBFX,Y,Z,G\r\n3,3,3,1\r\n");
    dir.write("d.xyz", "# survey export 2023\nx;y;z\n4;4;4\n");
    dir.write("e.txt", "\xEF\xBB\xBF\xEF\xBB\xBFx;y;z\n5;5;5\n");
    dir.write("f.doc", "x;y;z\n6;6;6\n");
    dir.write("g.Txt", "x y z\n7 7 7\n");
    dir.write("total_node_count.txt", "4\n");
    dir.mkdir("h.xyz");
    ASSERT_EQ(::mkfifo((dir / "i.xyz").c_str(), 0600), 0);
    NodeFileReader reader;
    const ReadRun run = readDir(reader, dir.str());
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.faults.empty());
    std::vector<double> z;
    for (const OriginalPoint& p : reader.points)
        z.push_back(p.z);
    EXPECT_EQ(z, (std::vector<double>{1, 2, 3, 7}));
    const std::string d = dir.str() + "/";
    const std::vector<std::string> warnings = {
        "The file " + d + "d.xyz is not read as a node file: its first line \"# survey export 2023\" is no "
        "node-file header such as x;y;z or x;y;z;g",
        "The file " + d + "e.txt is not read as a node file: its first line \"\xEF\xBB\xBFx;y;z\" is no "
        "node-file header such as x;y;z or x;y;z;g",
        "The file " + d + "f.doc is not read as a node file: its name does not end in .txt, .xyz or .csv",
    };
    EXPECT_EQ(run.warnings, warnings);
    EXPECT_EQ(run.out.rfind(warnings[0] + "\n" + warnings[1] + "\n" + warnings[2] + "\n", 0), 0u) << run.out;
}

// A file with a node-file name that cannot be opened or read fails the
// reading with the system's reason, before any point is read. Reading
// /proc/self/mem from its start fails (nothing is mapped at address 0),
// whoever runs the test; a folder given as the file cannot be read either.
TEST(NodeFileReader, FileThatCannotBeReadFailsNamingTheReason)
{
    TempDir dir;
    dir.write("a.xyz", "x;y;z\n1;1;1\n");
    std::filesystem::create_symlink("/proc/self/mem", dir / "mem.xyz");
    NodeFileReader reader;
    const ReadRun run = readDir(reader, dir.str());
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.faults,
              (std::vector<std::string>{"ERROR: node file " + dir.str() + "/mem.xyz cannot be read: Input/output error",
                                        "reading nodes from directory failed for file mem.xyz"}));
    EXPECT_TRUE(reader.points.empty());

    for (const std::string& path : {dir.str() + "/mem.xyz", dir.str()}) {
        NodeFileReader single;
        tidewell::Recorder rec;
        CaptureStdout();
        EXPECT_EQ(single.readSingleNodeFile(path, Point2D(0, 0), 0.0), 1);
        GetCapturedStdout();
        const std::string reason = path == dir.str() ? "Is a directory" : "Input/output error";
        EXPECT_EQ(faults(rec), std::vector<std::string>{"ERROR: node file " + path + " cannot be read: " + reason});
    }
}

// A faulty line is shown in the log as it stands when it is short; a long one
// only with its start, so that a line as long as the file is not written out
// once more.
TEST(NodeFileReader, LongFaultyLineIsShownWithItsStart)
{
    const std::string start = "1;2;" + std::string(196, 'w');
    const std::string fault = "ERROR: error in line  3 of node file (wrong separator ?)";
    std::string nulBytes;  // 200 NUL bytes as a message shows them
    for (int i = 0; i < 200; ++i)
        nulBytes += "\\x00";
    struct Case {
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {start, "1 2 " + std::string(196, 'w')},
        {start + "x", "1 2 " + std::string(196, 'w') + "... (a line of 201 bytes)"},
        {start + std::string(1u << 20, '\0'), "1 2 " + std::string(196, 'w') + "... (a line of 1048776 bytes)"},
        {std::string(3u << 20, '\0'), nulBytes + "... (a line of 3145728 bytes)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("a.xyz", "x;y;z\n1;1;1\n" + c.line + "\n2;2;2\n");
        for (const std::size_t pieceBytes : {std::size_t(1) << 20, std::size_t(64)}) {
            NodeFileReader reader;
            reader.pieceBytes = pieceBytes;
            const ReadRun run = readDir(reader, dir.str());
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(run.faults, (std::vector<std::string>{fault, "reading nodes from directory failed for file a.xyz"}));
            EXPECT_EQ(run.out.substr(run.out.find("node_file\n") + 10),
                      c.shown + "\n" + fault + "\n" + run.faults[1] + "\n");
            EXPECT_EQ(reader.points.size(), 1u);
        }
    }
}

TEST(NodeFileReader, StopsAtFirstMalformedLine)
{
    TempDir dir;
    // Written out of name order: the files are read sorted by name.
    dir.write("c.xyz", "x;y;z\n9;9;9\n");
    dir.write("b.xyz", "x;y;z\n1;1;1\n\n1,5;2;3\n4;4;4\n");
    dir.write("a.xyz", "x;y;z\n7;7;7\n");
    NodeFileReader reader;
    const ReadRun run = readDir(reader, dir.str());
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.faults, (std::vector<std::string>{"ERROR: error in line  4 of node file (wrong separator ?)",
                                                    "reading nodes from directory failed for file b.xyz"}));
    ASSERT_EQ(reader.points.size(), 2u);
    EXPECT_EQ(reader.points[0].z, 7.0);
    EXPECT_EQ(reader.points[1].z, 1.0);
    // The offending line (separators replaced) comes before the reports.
    const std::string tail = "\n1,5 2 3\nERROR: error in line  4 of node file (wrong separator ?)\n"
                             "reading nodes from directory failed for file b.xyz\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    // The third file is never opened.
    std::size_t starts = 0;
    for (std::size_t at = 0; (at = run.out.find("start reading node_file", at)) != std::string::npos; ++at)
        ++starts;
    EXPECT_EQ(starts, 2u);
}

TEST(NodeFileReader, CrLfFilesReadLikeLfFiles)
{
    const std::string lf = "x y z g\n1.5 2 3 4\n\n-1e2 5 6 1\n7 8 9 2";
    std::string crlf;
    for (char c : lf)
        crlf += (c == '\n') ? std::string("\r\n") : std::string(1, c);
    TempDir a, b;
    a.write("n.txt", lf);
    b.write("n.txt", crlf + "\r\n");
    NodeFileReader ra, rb;
    ASSERT_EQ(readDir(ra, a.str()).result, 0);
    ASSERT_EQ(readDir(rb, b.str()).result, 0);
    ASSERT_EQ(ra.points.size(), 3u);
    ASSERT_EQ(rb.points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ra.points[i].position.x, rb.points[i].position.x);
        EXPECT_EQ(ra.points[i].position.y, rb.points[i].position.y);
        EXPECT_EQ(ra.points[i].z, rb.points[i].z);
        EXPECT_EQ(ra.points[i].weight, rb.points[i].weight);
    }
    EXPECT_EQ(rb.points[1].position.x, -100.0);
    EXPECT_EQ(rb.points[2].weight, 2);
}

TEST(NodeFileReader, NumberTextsReadAlikeByNodeFilesAndXML)
{
    // One number rule for both readers: the longest leading text that forms
    // a number, whatever follows it ignored. In a node file that holds for
    // the last field; a field that is not the last must end where its number
    // ends ("inner": the text as x of the line text;2;3).
    struct Case {
        std::string text;
        bool ok;
        double value;
        bool innerOk;
    };
    const Case cases[] = {
        {"12", true, 12, true},
        {"12e", true, 12, false},
        {"3E+", true, 3, false},
        {"3.5east", true, 3.5, false},
        {"1.5e3", true, 1500, true},
        {"-.5", true, -0.5, true},
        {"+8", true, 8, true},
        {"5.", true, 5, true},
        {"  4", true, 4, true},
        {"0x10", true, 0, false},
        {"7,5", true, 7, false},
        {"1e-400", true, 0, true},
        {"1e400", false, 0, false},
        {"abc", false, 0, false},
        {".", false, 0, false},
        {"e5", false, 0, false},
        {"-", false, 0, false},
        {"inf", false, 0, false},
        {"", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        pugi::xml_document doc;
        const std::string xml = "<p v=\"" + c.text + "\"><v>" + c.text + "</v></p>";
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        double attribute = -99.0;
        double child = -99.0;
        EXPECT_EQ(XMLReader::getAttributeDouble(doc.child("p"), "v", attribute), c.ok);
        EXPECT_EQ(XMLReader::getChildDouble(doc.child("p"), "v", child), c.ok);

        TempDir last;
        last.write("a.xyz", "x;y;z\n1;2;" + c.text + "\n");
        NodeFileReader lastReader;
        EXPECT_EQ(readDir(lastReader, last.str()).result, c.ok ? 0 : 1);

        TempDir inner;
        inner.write("a.xyz", "x;y;z\n" + c.text + ";2;3\n");
        NodeFileReader innerReader;
        EXPECT_EQ(readDir(innerReader, inner.str()).result, c.innerOk ? 0 : 1);

        if (c.ok) {
            EXPECT_EQ(attribute, c.value);
            EXPECT_EQ(child, c.value);
            ASSERT_EQ(lastReader.points.size(), 1u);
            EXPECT_EQ(lastReader.points[0].z, c.value);
        }
        if (c.innerOk) {
            ASSERT_EQ(innerReader.points.size(), 1u);
            EXPECT_EQ(innerReader.points[0].position.x, c.value);
        }
    }

    // Weights and integer values alike.
    struct IntCase {
        std::string text;
        bool ok;
        int value;
    };
    const IntCase intCases[] = {
        {"4.7", true, 4}, {"12e", true, 12}, {"-3", true, -3}, {"0x10", true, 0}, {"3000000000", false, 0},
        {"abc", false, 0},
    };
    for (const IntCase& c : intCases) {
        SCOPED_TRACE("weight '" + c.text + "'");
        pugi::xml_document doc;
        const std::string xml = "<p v=\"" + c.text + "\"/>";
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        int attribute = -99;
        EXPECT_EQ(XMLReader::getAttributeInt(doc.child("p"), "v", attribute), c.ok);
        TempDir dir;
        dir.write("a.xyz", "x;y;z;g\n1;2;3;1\n1;2;3;" + c.text + "\n");
        NodeFileReader reader;
        EXPECT_EQ(readDir(reader, dir.str()).result, c.ok ? 0 : 1);
        if (c.ok) {
            EXPECT_EQ(attribute, c.value);
            ASSERT_EQ(reader.points.size(), 2u);
            EXPECT_EQ(reader.points[1].weight, c.value);
        }
    }
}

// Started as a child process by the test below: reads the node files of the
// working folder.
TEST(NodeFileReaderChild, DISABLED_ReadsTheWorkingFolder)
{
    NodeFileReader reader;
    const ReadRun run = readDir(reader, ".");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.faults, std::vector<std::string>{});
    ASSERT_EQ(reader.points.size(), 2u);
    EXPECT_EQ(reader.points[0].z, 1.0);   // a.xyz
    EXPECT_EQ(reader.points[1].z, 2.0);   // link.xyz
}

TEST(NodeFileReader, DeviceFilesInTheFolderAreSkipped)
{
    // A FIFO would block the reader on opening, a link to /dev/zero on
    // reading its never-ending first line; a link to a regular node file is
    // read like the file. The read runs in a child process (this program,
    // running only the test above), so that the harness's time limit ends a
    // read that blocks and the test fails instead of hanging.
    TempDir dir;
    dir.write("data/a.xyz", "x;y;z\n1;1;1\n");
    dir.write("elsewhere/b.xyz", "x y z\n2 2 2\n");
    ASSERT_EQ(::mkfifo((dir / "data/zz.xyz").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "data/z.xyz");
    std::filesystem::create_symlink(dir / "elsewhere/b.xyz", dir / "data/link.xyz");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const e2e::RunResult r = e2e::run(
        self, {"--gtest_filter=NodeFileReaderChild.DISABLED_ReadsTheWorkingFolder", "--gtest_also_run_disabled_tests"},
        dir / "data", "", 10);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(NodeFileReader, WeightRules)
{
    struct Case {
        std::string content;
        int result;
        std::vector<std::string> faults;
        std::size_t points;
    };
    const std::string weightText = "ERROR: all points of node file have weight (smaller than) 0";
    const std::string failedFile = "reading nodes from directory failed for file n.xyz";
    const Case cases[] = {
        {"x;y;z;g\n1;2;3;0\n4;5;6;-3\n", 1, {weightText, failedFile}, 2},
        {"x;y;z;g\n1;2;3;0\n4;5;6;1\n7;8;9;0\n", 0, {}, 3},
        {"x;y;z;g\n", 1, {weightText, failedFile}, 0},
        {"x;y;z\n", 0, {}, 0},
        {"x;y;z;g\n1;2;3\n", 1, {"ERROR: error in line  2 of node file (wrong separator ?)", failedFile}, 0},
        // A weight beyond 16 bits is no valid weight.
        {"x;y;z;g\n1;2;3;1\n1;2;3;40000\n", 1,
         {"ERROR: error in line  3 of node file (wrong separator ?)", failedFile}, 1},
        {"x;y;z;g\n1;2;3;-32768\n1;2;3;32767\n", 0, {}, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("n.xyz", c.content);
        NodeFileReader reader;
        const ReadRun run = readDir(reader, dir.str());
        EXPECT_EQ(run.result, c.result) << c.content;
        EXPECT_EQ(run.faults, c.faults) << c.content;
        EXPECT_EQ(reader.points.size(), c.points) << c.content;
    }
}

TEST(NodeFileReader, BothFormatsInOneDirectory)
{
    TempDir dir;
    dir.write("a.csv", "X,Y,Z\n1,2,3\n");
    dir.write("b.txt", "X\tY\tZ\tG\n1\t2\t3\t4.7\n");
    NodeFileReader reader;
    ASSERT_EQ(readDir(reader, dir.str()).result, 0);
    ASSERT_EQ(reader.points.size(), 2u);
    EXPECT_EQ(reader.points[0].weight, 1);
    EXPECT_EQ(reader.points[1].weight, 4);
}

TEST(NodeFileReader, CountFileReservesRoom)
{
    // Without a usable count the lines of the files are counted: 2 line feeds
    // + 1. A count below 0, above the 12 bytes of the node file or beyond 32
    // bits cannot be the number of its points: a warning says the count file
    // is invalid, and the lines are counted.
    struct Case {
        std::string count;
        std::size_t capacity;
        bool invalid;
    };
    const Case cases[] = {{"5\n", 5, false},
                          {"5", 3, false},
                          {"five\n", 3, false},
                          {"12\n", 12, false},
                          {"+12 nodes\n", 12, false},
                          {"-5\n", 3, true},
                          {"13\n", 3, true},
                          {"-2147483648\n", 3, true},
                          {"2147483648\n", 3, true},
                          {"9999999999\n", 3, true},
                          {"-9999999999\n", 3, true},
                          {"123456789012345678901234567890\n", 3, true}};
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("total_node_count.txt", c.count);
        dir.write("n.xyz", "x;y;z\n1;2;3\n");
        NodeFileReader reader;
        const ReadRun run = readDir(reader, dir.str());
        EXPECT_EQ(run.result, 0) << c.count;
        EXPECT_TRUE(run.faults.empty()) << c.count;
        EXPECT_EQ(reader.points.capacity(), c.capacity) << c.count;
        EXPECT_EQ(reader.points.size(), 1u) << c.count;
        const std::string warning = "The node count file " + dir.str() + "/total_node_count.txt is invalid (it gives " +
                                    c.count.substr(0, c.count.size() - 1) +
                                    " nodes); it is ignored and the node files are counted instead";
        EXPECT_EQ(run.warnings, c.invalid ? std::vector<std::string>{warning} : std::vector<std::string>{}) << c.count;
        EXPECT_EQ(run.out.find(warning + "\n") != std::string::npos, c.invalid) << run.out;
    }
}

TEST(NodeFileReader, LinesAcrossBufferBoundaries)
{
    // Enough lines to fill the read buffer several times, one line longer than
    // the buffer, and no line break at the end.
    std::string content = "x;y;z;g\r\n";
    const int lines = 200000;
    for (int i = 0; i < lines; ++i)
        content += std::to_string(i) + ";" + std::to_string(i % 7) + ".25;-" + std::to_string(i) + "e-2;" +
                   std::to_string(i % 3) + "\r\n";
    content += "1;2;3;4;" + std::string(3u << 20, 'a') + "\n5;6;7;8";
    TempDir dir;
    dir.write("big.xyz", content);
    NodeFileReader reader;
    ASSERT_EQ(readDir(reader, dir.str()).result, 0);
    ASSERT_EQ(reader.points.size(), static_cast<std::size_t>(lines + 2));
    // Counted lines: every line feed plus one; the list never had to grow.
    EXPECT_EQ(reader.points.capacity(), static_cast<std::size_t>(lines + 3));
    for (int i : {0, 65535, 123457, lines - 1}) {
        const OriginalPoint& p = reader.points[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.position.x, i);
        EXPECT_EQ(p.position.y, i % 7 + 0.25);
        EXPECT_EQ(p.z, -i / 100.0);
        EXPECT_EQ(p.weight, i % 3);
    }
    EXPECT_EQ(reader.points[static_cast<std::size_t>(lines)].weight, 4);
    EXPECT_EQ(reader.points.back().z, 7.0);
    EXPECT_EQ(reader.points.back().weight, 8);
}

TEST(NodeFileReader, UsualAndOtherLinesMixed)
{
    // Several read buffers of lines in turn plain, with CR LF, with an
    // exponent, with text after the weight and with a fractional weight, an
    // empty line now and then, and at the end a faulty line: every line counts
    // for the line number, the points before the fault are kept in order.
    std::string content = "x;y;z;g\n";
    const int lines = 150000;
    int lineNumber = 1;
    for (int i = 0; i < lines; ++i) {
        const std::string x = std::to_string(i) + ".5";
        const char* const rest[] = {";1.25;-3;2\n", ";1.25;-3;2\r\n", ";125e-2;-3;2\n", ";1.25;-3;2 7\n",
                                    ";1.25;-3;2.9\n"};
        content += x + rest[i % 5];
        ++lineNumber;
        if (i % 997 == 0) {
            content += (i % 2 == 0) ? "\n" : "\r\n";
            ++lineNumber;
        }
    }
    content += "1;2;3;4\n1;2;;\n5;6;7;8\n";
    lineNumber += 2;
    TempDir dir;
    dir.write("big.xyz", content);
    NodeFileReader reader;
    const ReadRun run = readDir(reader, dir.str());
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.faults, (std::vector<std::string>{"ERROR: error in line  " + std::to_string(lineNumber) +
                                                        " of node file (wrong separator ?)",
                                                    "reading nodes from directory failed for file big.xyz"}));
    ASSERT_EQ(reader.points.size(), static_cast<std::size_t>(lines + 1));
    for (int i = 0; i < lines; ++i) {
        const OriginalPoint& p = reader.points[static_cast<std::size_t>(i)];
        ASSERT_EQ(p.position.x, i + 0.5) << i;
        ASSERT_EQ(p.position.y, 1.25) << i;
        ASSERT_EQ(p.z, -3.0) << i;
        ASSERT_EQ(p.weight, 2) << i;
        ASSERT_EQ(p.index, -1) << i;
    }
    EXPECT_EQ(reader.points.back().weight, 4);
}

// The files are parsed in pieces on all threads. Pieces of a few bytes on one
// thread and on four must read what whole files read on one thread: the same
// points in the same order, the same output, the same first fault with its
// line, whichever file and piece it falls in.
TEST(NodeFileReader, PiecesOnSeveralThreadsReadLikeWholeFiles)
{
    struct Outcome {
        int result;
        std::vector<std::string> faults;
        std::string out;
        std::vector<std::string> points;
    };
    const auto readWith = [](const std::string& dir, int threads, std::size_t pieceBytes) {
        const int previous = omp_get_max_threads();
        omp_set_num_threads(threads);
        NodeFileReader reader;
        reader.pieceBytes = pieceBytes;
        const ReadRun run = readDir(reader, dir, Point2D(10, 20), 0.5);
        omp_set_num_threads(previous);
        Outcome o{run.result, run.faults, run.out, {}};
        for (const OriginalPoint& p : reader.points) {
            std::ostringstream text;
            text.precision(17);
            text << p.position.x << ' ' << p.position.y << ' ' << p.z << ' ' << p.weight << ' ' << p.index << ' '
                 << p.excluded << ' ' << p.outside;
            o.points.push_back(text.str());
        }
        return o;
    };
    // Lines of every kind the reader meets, in turn: plain, CR LF, exponent,
    // text after the last field, empty lines.
    const auto body = [](int lines, int seed, bool weighted, char separator = ';') {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            const std::string w = weighted ? ";" + std::to_string((i + seed) % 4) : "";
            const std::string x = std::to_string(i * 3 + seed) + "." + std::to_string(i % 10);
            switch ((i + seed) % 6) {
            case 0: text += x + ";2.5;" + std::to_string(i % 50) + w + "\n"; break;
            case 1: text += x + ";2.5;7" + w + "\r\n"; break;
            case 2: text += x + ";25e-1;-3" + w + "\n"; break;
            case 3: text += x + ";2.5;1" + w + " end\n"; break;
            case 4: text += "\n" + x + ";2;3" + w + "\n"; break;
            default: text += x + " 2 3" + w + "\n"; break;
            }
        }
        std::replace(text.begin(), text.end(), ';', separator);
        return text;
    };
    struct Case {
        const char* name;
        std::string bFile;  // the middle file; a.xyz and c.xyz are always clean
        std::string fault;  // the first fault reported, "" for none
    };
    // The middle file's header takes line 1; body(n) takes n lines plus one
    // per line of kind 4.
    const auto linesOf = [](int lines, int seed) {
        int n = 0;
        for (int i = 0; i < lines; ++i)
            n += (i + seed) % 6 == 4 ? 2 : 1;
        return n;
    };
    const std::string range =
        "ERROR: elevation out of range in line " + std::to_string(1 + linesOf(700, 2) + 1) + " of node file ";
    const Case cases[] = {
        {"clean", "x;y;z;g\n" + body(900, 2, true), ""},
        {"malformed", "x;y;z;g\n" + body(700, 2, true) + "1;2;x;1\n" + body(50, 1, true),
         "ERROR: error in line  " + std::to_string(1 + linesOf(700, 2) + 1) + " of node file (wrong separator ?)"},
        {"beyond the range", "x;y;z;g\n" + body(700, 2, true) + "1;2;1e9;1\n" + body(50, 1, true), range},
        {"weightless", "x;y;z;g\n1;2;3;0\n4;5;6;-1\n", "ERROR: all points of node file have weight (smaller than) 0"},
        {"no line feed at the end", "x;y;z;g\n" + body(300, 5, true) + "7;8;9;1", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("a.xyz", "x y z\n" + body(500, 0, false, ' '));
        dir.write("b.xyz", c.bFile);
        dir.write("c.xyz", "x,y,z\n1,2,3\n");
        const Outcome whole = readWith(dir.str(), 1, std::size_t(1) << 30);
        EXPECT_EQ(whole.result, c.fault.empty() ? 0 : 1) << c.name;
        ASSERT_FALSE(whole.faults.empty() && !c.fault.empty()) << c.name;
        if (!c.fault.empty()) {
            EXPECT_EQ(whole.faults[0].substr(0, c.fault.size()), c.fault) << c.name;
        }
        EXPECT_GT(whole.points.size(), 500u) << c.name;
        for (const int threads : {1, 4}) {
            for (const std::size_t pieceBytes : {std::size_t(1), std::size_t(37), std::size_t(4096)}) {
                const Outcome pieces = readWith(dir.str(), threads, pieceBytes);
                const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " threads, pieces of " +
                                         std::to_string(pieceBytes);
                EXPECT_EQ(pieces.result, whole.result) << what;
                EXPECT_EQ(pieces.faults, whole.faults) << what;
                EXPECT_EQ(pieces.out, whole.out) << what;
                EXPECT_EQ(pieces.points, whole.points) << what;
            }
        }
    }
}

TEST(NodeFileReader, SingleFileReservesItsLines)
{
    TempDir dir;
    const std::string path = dir.write("points.dat", "x y z\n1 2 3\n4 5 6\n");
    NodeFileReader reader;
    CaptureStdout();
    EXPECT_EQ(reader.readSingleNodeFile(path, Point2D(1, 1), 0.0), 0);
    EXPECT_EQ(GetCapturedStdout().rfind("pre-read node file\n", 0), 0u);
    EXPECT_EQ(reader.points.size(), 2u);
    EXPECT_EQ(reader.points.capacity(), 4u);
    EXPECT_EQ(reader.points[1].position.x, 3.0);
}

TEST(NodeFileReader, HeaderIsCheckedAgainWhenReading)
{
    // The name test is not applied to a single file, the header test is; a
    // file that cannot be opened or has an empty first line says so.
    struct Case {
        const char* content;  // nullptr: no such file
        std::string fault;
    };
    const Case cases[] = {
        {"y;x;z\n1;2;3\n", "ERROR: first character of node file must be one of x,X "},
        {"x|y|z\n1|2|3\n", "ERROR: separator must be either semikolon, comma, space or tab"},
        {"", "ERROR: node file %s has an empty first line instead of the header (x;y;z or x;y;z;g)"},
        {"\n1;2;3\n", "ERROR: node file %s has an empty first line instead of the header (x;y;z or x;y;z;g)"},
        {nullptr, "ERROR: node file %s cannot be opened: No such file or directory"},
    };
    for (Case c : cases) {
        TempDir dir;
        const std::string path = c.content ? dir.write("n.xyz", c.content).string() : dir.str() + "/missing.xyz";
        if (c.fault.find("%s") != std::string::npos)
            c.fault.replace(c.fault.find("%s"), 2, path);
        NodeFileReader reader;
        tidewell::Recorder rec;
        CaptureStdout();
        EXPECT_EQ(reader.readSingleNodeFile(path, Point2D(0, 0), 0.0), 1) << path;
        EXPECT_EQ(GetCapturedStdout(), "pre-read node file\n\n--> start reading node_file\n" + c.fault + "\n");
        EXPECT_EQ(faults(rec), std::vector<std::string>{c.fault});
        EXPECT_TRUE(reader.points.empty());
    }
}

TEST(NodeFileReader, OutputKeepsIncludedPoints)
{
    NodeFileReader reader;
    for (int i = 0; i < 5; ++i)
        reader.points.push_back(OriginalPoint{static_cast<std::int16_t>(i + 1), 0, -1, Point2D(i, 2.0 * i), 10.0 + i, 0});
    reader.points[1].excluded = 1;
    reader.points[3].outside = 1;
    reader.subtractOffset(Point2D(1, 1));
    OrigPointList list;
    CaptureStdout();
    EXPECT_EQ(reader.outputOriginalPoints(list, Point2D(100, 200)), 0);
    EXPECT_EQ(GetCapturedStdout(), "--> output of original points\n");
    ASSERT_EQ(list.getCount(), 3);
    ASSERT_EQ(list.points.size(), 3u);
    const int expectedSource[] = {0, 2, 4};
    for (int k = 0; k < 3; ++k) {
        MeshNode node;
        node.removed = 9;
        list.getPoint(node, k);
        const int i = expectedSource[k];
        EXPECT_EQ(node.location.x, i - 1 + 100.0);
        EXPECT_EQ(node.location.y, 2.0 * i - 1 + 200.0);
        EXPECT_EQ(node.z, 10.0 + i);
        EXPECT_EQ(node.weight, i + 1);
        EXPECT_EQ(node.removed, 0);
    }
    EXPECT_EQ(reader.clearPoints(), 0);
    EXPECT_TRUE(reader.points.empty());
    list.clear();
    EXPECT_EQ(list.getCount(), 0);
}

// The hand-over fills ranges of points on all threads: one thread and four
// keep the same points in their order, as a plain filter over the list does.
TEST(NodeFileReader, OutputOnOneThreadAndFourKeepsTheOrder)
{
    NodeFileReader reader;
    std::vector<MeshNode> expected;
    for (int i = 0; i < 300000; ++i) {
        const OriginalPoint p{static_cast<std::int16_t>(i % 5), static_cast<std::int16_t>(i % 7 == 0), -1,
                              Point2D(i, -i), 0.5 * i, static_cast<std::int16_t>(i % 11 == 3)};
        reader.points.push_back(p);
        if (p.excluded == 0 && p.outside == 0) {
            MeshNode node;
            node.location = p.position + Point2D(3, 4);
            node.z = p.z;
            node.weight = p.weight;
            expected.push_back(node);
        }
    }
    const int previous = omp_get_max_threads();
    for (const int threads : {1, 4}) {
        omp_set_num_threads(threads);
        OrigPointList list;
        CaptureStdout();
        EXPECT_EQ(reader.outputOriginalPoints(list, Point2D(3, 4)), 0);
        GetCapturedStdout();
        ASSERT_EQ(list.getCount(), static_cast<int>(expected.size())) << threads;
        ASSERT_EQ(list.points.size(), expected.size()) << threads;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const MeshNode& a = list.points[k];
            const MeshNode& b = expected[k];
            ASSERT_TRUE(a.location.x == b.location.x && a.location.y == b.location.y && a.z == b.z &&
                        a.weight == b.weight && a.removed == 0 && a.useCount == 0 && a.segmentIndex == -1 &&
                        a.cell == 0 && a.desiredArea == 0.0f)
                << threads << " threads, point " << k;
        }
    }
    omp_set_num_threads(previous);
}

TEST(OrigPointList, BoundingBoxAndOffsets)
{
    OrigPointList list;
    Point2D min(-1, -1), max(-1, -1);
    {
        tidewell::Recorder rec;
        CaptureStdout();
        EXPECT_EQ(list.getBoundingBox(min, max), 1);
        EXPECT_EQ(GetCapturedStdout(), "No original elevation points found\n");
        EXPECT_EQ(faults(rec), std::vector<std::string>{"No original elevation points found"});
        EXPECT_EQ(min.x, -1.0);
    }
    MeshNode node;
    node.location = Point2D(2, 3);
    list.points.push_back(node);
    ASSERT_EQ(list.getBoundingBox(min, max), 0);
    EXPECT_EQ(min.x, 2.0);
    EXPECT_EQ(max.y, 3.0);
    node.location = Point2D(-4, 8);
    list.points.push_back(node);
    list.addOffset(Point2D(10, 10));
    list.subtractOffset(Point2D(1, 2));
    ASSERT_EQ(list.getBoundingBox(min, max), 0);
    EXPECT_EQ(min.x, 5.0);
    EXPECT_EQ(min.y, 11.0);
    EXPECT_EQ(max.x, 11.0);
    EXPECT_EQ(max.y, 16.0);
    list.clear();
    EXPECT_TRUE(list.points.empty());
}

TEST(LineParser, FieldsAndLines)
{
    LineParser parser;
    double x = 0, y = 0, z = 0;
    std::istringstream full("1 2 3");
    EXPECT_EQ(parser.parseFields(full, x, y, z), 0);
    EXPECT_EQ(z, 3.0);
    std::istringstream shortLine("1 2");
    EXPECT_EQ(parser.parseFields(shortLine, x, y, z), 1);

    std::istringstream lines("a b\r\nc\n");
    std::string line;
    EXPECT_EQ(parser.readLine(lines, line), 0);
    EXPECT_EQ(line, "a b");
    parser.readLine(lines, line);
    EXPECT_EQ(line, "c");
    parser.readLine(lines, line);
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(lines.fail());

    Point2D p;
    std::istringstream points("1.5 2.5 9\n1 2\n");
    EXPECT_EQ(parser.readFields(points, p), 0);
    EXPECT_EQ(p.y, 2.5);
    EXPECT_EQ(parser.readFields(points, p), 1);  // the third value must be present

    EXPECT_EQ(parser.replaceChar("1;2;3", ';', ' '), "1 2 3");
    EXPECT_EQ(parser.replaceChar("a b", ' ', ' '), "a b");
    EXPECT_EQ(parser.replaceChar("abc", ';', ' '), "abc");
}

} // namespace

} // namespace node_file_reader_test
