/*
 * Tests how ClassTable reads a class table file. setTableFile accepts only a path ending in
 * lower-case "xml". readTable then reads the ground-class group and then the segment-class group,
 * and returns 1 on the first fault; that fault is recorded for the host and also printed on
 * standard output. After a good read the tests query class availability, overflow heights and
 * ground-class fields. parseGroundClasses is also called directly with mode 2 to read the full
 * ground-class attributes. Each case writes its file into a fresh TempDir.
 */
#include "brindle/readers/ClassTable.h"

#include <gtest/gtest.h>

#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace class_table_test {

using e2e::faults;
using e2e::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Builds a file under the TavuSim_table root with the ground group before the segment group;
// passing "" for a group leaves it out, which the noSegments case relies on.
std::string table(const std::string& ground, const std::string& segment)
{
    return "<?xml version=\"1.0\"?>\n<TavuSim_table>\n" + ground + segment + "</TavuSim_table>\n";
}

// One valid segment class, so cases that break only the ground classes still have a complete
// segment group.
const std::string kSegments = "<segmentclasses><class num=\"0\" overflowh=\"1.5\"/></segmentclasses>";

TEST(ClassTable, ReportsTableErrors)
{
    struct Case {
        std::string name;
        std::string content;
        std::string fault;  // with {path} for the file path
    };
    // The cases cover class numbers just outside [0, 99] on both sides, a non-numeric num, a class
    // with no num at all, a missing group, a wrong root, a missing overflowh and unparsable XML.
    const Case cases[] = {
        {"range100", table("<groundclasses><class num=\"100\"/></groundclasses>", kSegments),
         "Error: ground class number 100 in table file exceeds the allowed range [0 , 99]\n"},
        {"rangeMinus", table("<groundclasses><class num=\"-1\"/></groundclasses>", kSegments),
         "Error: ground class number -1 in table file exceeds the allowed range [0 , 99]\n"},
        {"segRange", table("<groundclasses/>", "<segmentclasses><class num=\"100\" overflowh=\"1\"/></segmentclasses>"),
         "Error: segment class number 100 in table file exceeds the allowed range [0 , 99]\n"},
        {"letters", table("<groundclasses><class num=\"abc\"/></groundclasses>", kSegments),
         "Error: cannot read groundclass id from table"},
        {"segLetters", table("<groundclasses/>", "<segmentclasses><class overflowh=\"1\"/></segmentclasses>"),
         "Error: cannot read segmentclass id from table"},
        {"noSegments", table("<groundclasses><class num=\"1\"/></groundclasses>", ""),
         "Path segmentclasses not found in table.xml file"},
        {"wrongRoot", "<Other><groundclasses/>" + kSegments + "</Other>", "Path groundclasses not found in table.xml file"},
        {"noOverflow",
         table("<groundclasses/>", "<segmentclasses><class num=\"3\" boundarytype=\"2\"/></segmentclasses>"),
         "Incomplete segmentclass attributes for groundclass 3\n"},
        {"malformed", "<TavuSim_table><groundclasses>", "Table input file with groundclasses {path} not found or not in proper format\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.write("table.xml", c.content);
        ClassTable classes;
        // The name ends in "xml", so setTableFile must succeed and every fault must come from
        // readTable.
        ASSERT_EQ(classes.setTableFile(path), 0);
        // The recorder collects the faults reported to the host while it lives; faults(rec) reads
        // them back.
        tidewell::Recorder rec;
        CaptureStdout();
        EXPECT_EQ(classes.readTable(), 1) << c.name;
        const std::string out = GetCapturedStdout();
        std::string expected = c.fault;
        // "{path}" is 6 characters long and is replaced by the temporary file's path; only the
        // malformed case contains it.
        const auto at = expected.find("{path}");
        if (at != std::string::npos)
            expected.replace(at, 6, path);
        EXPECT_EQ(faults(rec), std::vector<std::string>{expected}) << c.name;
        // Standard output carries the fault text plus one more line feed, so range100, whose text
        // already ends in "\n", prints two.
        EXPECT_EQ(out, expected + "\n") << c.name;
        // After a failure in the ground classes the segment classes stay unread.
        EXPECT_FALSE(classes.isClassAvailable(0, 2)) << c.name;
    }
}

// The <other> element is skipped because only class children count, so class 6 stays undefined.
// Class 7 is listed twice and the later entry's overflow height, 2.5, is the one kept.
TEST(ClassTable, ReadsClassesOfARun)
{
    TempDir dir;
    const std::string path = dir.write(
        "table.xml",
        table("<groundclasses><class num=\"5\"/><other num=\"6\"/><class num=\"9\" manning=\"0.5\" method=\"m\"/></groundclasses>",
              "<segmentclasses><class num=\"7\" overflowh=\"1.5\"/><class num=\"7\" overflowh=\"2.5\" boundarytype=\"1\"/>"
              "<class num=\"8\" overflowh=\"0.25\"/></segmentclasses>"));
    ClassTable classes;
    ASSERT_EQ(classes.setTableFile(path), 0);
    ASSERT_EQ(classes.readTable(), 0);
    EXPECT_TRUE(classes.isClassAvailable(5, 1));
    EXPECT_TRUE(classes.isClassAvailable(9, 1));
    EXPECT_FALSE(classes.isClassAvailable(6, 1));
    // Modus 1 checks ground classes and modus 2 segment classes; 5 is only a ground class.
    EXPECT_FALSE(classes.isClassAvailable(5, 2));
    // Ground classes of a run carry only their number.
    EXPECT_EQ(classes.groundClasses()[9].manning, 0.0);
    // With only num read, factor keeps 1.0 and manning keeps 0.0.
    EXPECT_EQ(classes.groundClasses()[9].factor, 1.0);
    EXPECT_TRUE(classes.groundClasses()[9].method.empty());
    EXPECT_EQ(classes.getOverflowHeight(7), 2.5);
    EXPECT_EQ(classes.getOverflowHeight(8), 0.25);
    // An undefined number, one above 99 and a negative one all give -1.0.
    for (int n : {42, 150, -3})
        EXPECT_EQ(classes.getOverflowHeight(n), -1.0) << n;

    CaptureStdout();
    // The two calls with modus 3 return false, and together they print the modus message only
    // once.
    EXPECT_FALSE(classes.isClassAvailable(7, 3));
    EXPECT_FALSE(classes.isClassAvailable(150, 3));
    EXPECT_EQ(GetCapturedStdout(), "\nmodus 3 is not a valid modus for class-availibility check\n");
}

TEST(ClassTable, EmptyGroupsDefineNothing)
{
    TempDir dir;
    const std::string path = dir.write("table.xml", table("<groundclasses/>", "<segmentclasses/>"));
    ClassTable classes;
    ASSERT_EQ(classes.setTableFile(path), 0);
    EXPECT_EQ(classes.readTable(), 0);
    // Empty groups read without fault yet define no class in either modus anywhere in 0..99.
    for (int n = 0; n < 100; ++n) {
        EXPECT_FALSE(classes.isClassAvailable(n, 1));
        EXPECT_FALSE(classes.isClassAvailable(n, 2));
    }
}

TEST(ClassTable, GroundClassAttributesWhenAskedFor)
{
    TempDir dir;
    const std::string full = "<class num=\"4\" method=\"horton\" factor=\"2\" horton_v0=\"3\" horton_ve=\"4\" horton_k=\"5\""
                             " deprloss=\"6\" water_h=\"7\" water_z=\"8\" manning=\"9\"/>";
    const std::string path = dir.write("table.xml", table("<groundclasses>" + full + "</groundclasses>", ""));
    // The vector needs 100 entries because each class's num is its index: class 4 lands in
    // classes[4].
    std::vector<GroundClass> classes(100);
    // Mode 2 reads every attribute of a class, not only its number.
    ASSERT_EQ(ClassTable::parseGroundClasses(path, "groundclasses", classes, 2), 0);
    const GroundClass& g = classes[4];
    EXPECT_EQ(g.num, 4);
    EXPECT_EQ(g.method, "horton");
    EXPECT_EQ(g.factor, 2.0);
    EXPECT_EQ(g.horton_k, 5.0);
    EXPECT_EQ(g.water_z, 8.0);
    EXPECT_EQ(g.manning, 9.0);

    const std::string partial = dir.write(
        "partial.xml", table("<groundclasses><class num=\"4\" method=\"m\" factor=\"x\"/></groundclasses>", ""));
    tidewell::Recorder rec;
    CaptureStdout();
    // factor="x" is not a number, so the whole parse returns 1 and reports the class as
    // incomplete.
    EXPECT_EQ(ClassTable::parseGroundClasses(partial, "groundclasses", classes, 2), 1);
    GetCapturedStdout();
    EXPECT_EQ(faults(rec), std::vector<std::string>{"Incomplete groudclass attributes for groundclass 4\n"});
}

TEST(ClassTable, TableFileNeedsXmlExtension)
{
    ClassTable classes;
    tidewell::Recorder rec;
    CaptureStdout();
    // The check is case-sensitive, so TABLE.XML is refused; a bare "xml" is refused too.
    EXPECT_EQ(classes.setTableFile("model.def/TABLE.XML"), 1);
    EXPECT_EQ(classes.setTableFile("xml"), 1);
    EXPECT_EQ(classes.setTableFile("model.def/table.xml"), 0);
    GetCapturedStdout();
    EXPECT_EQ(faults(rec), (std::vector<std::string>{"ERROR: table file model.def/TABLE.XML must have extension xml",
                                                     "ERROR: table file xml must have extension xml"}));
    EXPECT_EQ(classes.tableFile(), "model.def/table.xml");
    // Valid class numbers are 0 through 99 inclusive.
    EXPECT_TRUE(isValidClassNumber(0));
    EXPECT_TRUE(isValidClassNumber(99));
    EXPECT_FALSE(isValidClassNumber(100));
    EXPECT_FALSE(isValidClassNumber(-1));
}

} // namespace

} // namespace class_table_test
