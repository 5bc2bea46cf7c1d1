// End-to-end river builds that fail: every rejected input gives its message,
// the build's closing lines, the job's failure carrying the message to the
// host and exit code 1, and no river model file is left behind unless the
// failure lies in writing one. Each run has a time and a memory limit: input
// that asks for unbounded work must be refused, not attempted.
#include "RiverEndToEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace river_rejection_end_to_end_test {

namespace {

using namespace rivere2e;
using e2e::HostMessage;

// kStart is the prefix of every whole-log expectation; a refusal that comes before any input is
// read shows up as kStart followed directly by its error line.
const std::string kStart = "Model generator started...\n[TavuMod::InitSim] starting to build the river model\n";
// These lines follow kStart only once both distances have passed their checks:
// InterpolationDistanceZero and BankNodeDistanceNegative expect their error right after kStart,
// with no edge list read.
const std::string kEdgeListRead = "Building model for network r\nReading Edge Information from the file r.edges\n";
// The test appends kClosing to every case's text, so the cases hold only the lines before it; its
// third line also opens the fault message sent to the host.
const std::string kClosing = "An error occured during building the river model\nAborting the program\n"
                             "preparation of river model failed\nModel generation failed.\n";
// The build of edge 0 up to the reading of its midline m0.txt.
const std::string kEdge0Start = "newEdge->inx = 0\n[Network::buildRiverModel] building river model for edge no 0\n"
                                "[Edge::buildRiverModel] Reading input files\n"
                                "[Midline::readDataFromFile] reading data from m0.txt\n";

// One refused build: the input files besides the control file, the two distances written into it,
// and what the log, the host messages and the directory must show afterwards.
struct RejectCase {
    const char* name;
    std::vector<File> files;
    // The distances stay text and go to control() unchanged, so a case can give "0", "-2.5" or
    // "1e-9"; the messages echo the value as the program prints it, 1e-09 for "1e-9".
    std::string interpolationDistance;
    std::string bankNodeDistance;
    bool wholeLog;        // expected is the whole log, else its last lines
    std::string expected;  // without kClosing
    std::vector<std::string> written;  // river output files left behind
    // With 2, as in the bank-file and section-file-missing cases, the fault message carries both
    // the error line and the "Aborting the program" line after it.
    int reasonLines = 1;  // the last lines of expected that make the message
};

// The straight reach whose section file c0.txt holds the given text; sections("") gives a section
// file with no section in it.
std::vector<File> sections(const std::string& text)
{
    return with(straightReach(), {"c0.txt", text});
}

// The straight reach's second section with its nodes given.
std::vector<File> secondSection(const std::string& records)
{
    // As the cases read this header: section number 2, kilometre 1.08 (station 1080, inside the
    // midline from 1000 to 1100) and 3 node lines, which the records must supply.
    return sections(kSection1 + "2;1.08;3;;;\n" + records);
}

// The reason follows this head on the same line, so the fault message's first reason line starts
// with it.
const std::string kEdge0LeftBankFailed = "Error, the left bank could not be read for edge no. 0: ";
// Shared by the two orientation cases; each prepends the file taken as left bank: l0.txt when the
// midline is reversed, r0.txt when the bank files are swapped in r.edges.
const std::string kNotLeftOfTheMidline =
    " of edge no. 0 does not lie left of the midline m0.txt looking downstream at station 1000 of cross section 1; "
    "the left bank must lie left of the midline looking downstream, and the midline run from its lower end "
    "upstream\n";

// The wholeLog cases also show that nothing else ran, for instance that no edge build began.
// FewerRecordsThanAnnounced shows that edge 0 is built in full before the missing record of edge 1
// is found. MidlineGivenAsLeftBank has five numbers because the midline file's leading kilometre
// is counted with its two points. In InterpolationDistanceTiny, sections 60 m apart at 1e-6 would
// give 59999999 sections. OutputFileNotWritable is the only case with a non-empty written list:
// the three .mod files written before the failure stay.
const std::vector<RejectCase> kRejects = {
    {"EdgeListMissing", {}, "100", "25", true, kStart + kEdgeListRead + "Error, could not read from r.edges\n", {}},
    {"EdgeCountNotANumber", {{"r.edges", "one\n0 m0.txt l0.txt r0.txt c0.txt\n"}}, "100", "25", true,
     kStart + kEdgeListRead + "Error reading number of edges from r.edges\n", {}},
    {"EdgeListEmptyFile", {{"r.edges", ""}}, "100", "25", true,
     kStart + kEdgeListRead + "Error reading number of edges from r.edges\n", {}},
    {"EdgeNumberOutOfOrder", with(straightReach(), {"r.edges", "1\n1 m0.txt l0.txt r0.txt c0.txt\n"}), "100", "25",
     true, kStart + kEdgeListRead + "error, at the current state edge number must be numbers 0,1,2,3,...\n", {}},
    {"RecordWithoutSectionFile", with(straightReach(), {"r.edges", "1\n0 m0.txt l0.txt r0.txt\n"}), "100", "25", true,
     kStart + kEdgeListRead + "Error reading crossSectionFileName for edge 0 from r.edges\n", {}},
    {"RecordEndsAfterEdgeNumber", {{"r.edges", "1\n0"}}, "100", "25", true,
     kStart + kEdgeListRead + "Error reading midlineFileName for edge 0 from r.edges\n", {}},
    {"FewerRecordsThanAnnounced", with(straightReach(), {"r.edges", "2\n0 m0.txt l0.txt r0.txt c0.txt\n"}), "100",
     "25", false,
     "Ready building river model sucessfully for edge no 0\nError reading midlineFileName for edge 1 from r.edges\n",
     {}},
    {"InterpolationDistanceZero", straightReach(), "0", "25", true,
     kStart + "Error, the interpolation distance of the river network must be a positive number, not 0\n", {}},
    {"BankNodeDistanceNegative", straightReach(), "100", "-2.5", true,
     kStart + "Error, the bank node distance of the river network must be a positive number, not -2.5\n", {}},
    {"MidlineMissing", without(straightReach(), "m0.txt"), "100", "25", true,
     kStart + kEdgeListRead + kEdge0Start + "The input file \"m0.txt\" for the Midline does not exist\n", {}},
    {"MidlineOfOnePoint", with(straightReach(), {"m0.txt", "1.0\n0 0\n"}), "100", "25", false,
     "Error, the midline file m0.txt holds fewer than two points\n", {}},
    {"LeftBankMissing", without(straightReach(), "l0.txt"), "100", "25", false,
     "midline.endstation = 1000\n" + kEdge0LeftBankFailed + "the file l0.txt cannot be opened\nAborting the program\n",
     {}, 2},
    {"RightBankMissing", without(straightReach(), "r0.txt"), "100", "25", false,
     "startstation = 120\nError, the right bank file could not be read for edge no. 0: the file r0.txt cannot be "
     "opened\nAborting the program\n",
     {}, 2},
    {"LeftBankOddCount", with(straightReach(), {"l0.txt", "5 -10\n5 110\n7\n"}), "100", "25", false,
     kEdge0LeftBankFailed + "the file l0.txt holds an odd count of numbers (5); a line is a list of x y pairs\n"
                            "Aborting the program\n",
     {}, 2},
    {"MidlineGivenAsLeftBank", with(straightReach(), {"r.edges", "1\n0 m0.txt m0.txt r0.txt c0.txt\n"}), "100", "25",
     false,
     kEdge0LeftBankFailed + "the file m0.txt holds an odd count of numbers (5); a line is a list of x y pairs\n"
                            "Aborting the program\n",
     {}, 2},
    {"LeftBankNotANumber", with(straightReach(), {"l0.txt", "5 -10\n5 1l0\n"}), "100", "25", false,
     kEdge0LeftBankFailed + "the file l0.txt holds \"1l0\" where number 4 must stand\nAborting the program\n", {},
     2},
    {"LeftBankOfOnePoint", with(straightReach(), {"l0.txt", "5 -10\n"}), "100", "25", false,
     kEdge0LeftBankFailed + "the file l0.txt holds fewer than two points\nAborting the program\n", {}, 2},
    {"SectionFileMissing", without(straightReach(), "c0.txt"), "100", "25", false,
     "--------End of Midline------------\n"
     "Error, creating cross sections from file failed for edge no. 0: the file c0.txt cannot be opened\n"
     "Aborting the program\n",
     {}, 2},
    {"SectionFileOfSecondEdgeMissing",
     with(with(straightReach(), {"r.edges", "2\n0 m0.txt l0.txt r0.txt c0.txt\n1 m0.txt l0.txt r0.txt net/c1.txt\n"}),
          {"net", "/"}),
     "100", "25", false,
     "Error, creating cross sections from file failed for edge no. 1: the file net/c1.txt cannot be opened\n"
     "Aborting the program\n",
     {}, 2},
    {"NoSection", sections(""), "100", "25", false,
     "Error, the cross-section file c0.txt of edge no. 0 holds 0 cross sections; a reach needs at least two\n", {}},
    {"OneSection", sections(kSection1), "100", "25", false,
     "Error, the cross-section file c0.txt of edge no. 0 holds 1 cross sections; a reach needs at least two\n", {}},
    {"SectionWithoutNullNode",
     sections(kSection1 + "2;1.08;3;;;\n0 1 -12 6 10 80 0.05\n1 1 1 2 -2 80 0.06\n2 1 8 6 -10 80\n"), "100", "25",
     false, "Error, cross section 2 in file c0.txt has no node with y = 0\n", {}},
    {"NegativeLineCount", sections(kSection1 + "2;1.08;-3;;;\n0 1 -12 6 10 80 0.05\n"), "100", "25", false,
     "Error, cross section 2 in file c0.txt has an unreadable or negative number of lines: \"-3\"\n", {}},
    {"UnreadableLineCount", sections(kSection1 + "2;1.08;three;;;\n0 1 -12 6 10 80 0.05\n"), "100", "25", false,
     "Error, cross section 2 in file c0.txt has an unreadable or negative number of lines: \"three\"\n", {}},
    {"MalformedNodeRecord",
     sections(kSection1 + "2;1.08;3;;;\n0 1 -12 6 10 80 0.05\n1 1 0 2 -2 8O 0.06\n2 1 8 6 -10 80\n"), "100", "25",
     false, "Error reading node record 1 of cross section 2 from file c0.txt\n", {}},
    {"SectionWithoutManningValues", sections(kSection1 + "2;1.08;1;;;\n0 1 0 2 -2 80\n"), "100", "25", false,
     "Error, cross section 2 in file c0.txt has no Manning values (it needs at least two nodes)\n", {}},
    {"StationOutsideMidline",
     sections(kSection1 + "2;1.2;3;;;\n0 1 -12 6 10 80 0.05\n1 1 0 2 -2 80 0.06\n2 1 8 6 -10 80\n"), "100", "25",
     false, "Error, cross section 2 in file c0.txt lies at station 1200, outside the midline from 1000 to 1100\n",
     {}},
    {"SectionsNotInUpstreamOrder", sections(kSection2 + kSection1), "100", "25", false,
     "Error, cross section 1 in file c0.txt lies at station 1020, below cross section 2 at station 1080 before it; "
     "the sections must follow the midline upstream\n",
     {}},
    {"InterfaceOnTheMidlineEnd",
     sections("1;1.0;3;;;\n0 1 -10 5 10 0 0.03\n1 1 0 1 0 0 0.04\n2 1 10 5 -10 0\n"
              "2;1.0;3;;;\n0 1 -10 5 10 0 0.03\n1 1 0 1 0 0 0.04\n2 1 10 5 -10 0\n"),
     "100", "25", false,
     "Error, the cell interface between cross sections 1 and 2 in file c0.txt lies at station 1000, not inside the "
     "midline from 1000 to 1100\n",
     {}},
    {"LeftBankShortAtTheLowerEnd", with(straightReach(), {"l0.txt", "5 10\n5 110\n"}), "100", "25", false,
     "It was not possible to find an intersection point on the bank line for station 1000\n"
     "Press return to continue\n"
     "Error, the left bank line l0.txt of edge no. 0 has no bank node for the cell interface at station 1000 of "
     "cross section 1\n",
     {}},
    {"RightBankShortAtTheUpperEnd", with(straightReach(), {"r0.txt", "-5 -10\n-5 90\n"}), "100", "25", false,
     "Error, the right bank line r0.txt of edge no. 0 has no bank node for the cell interface at station 1100 of "
     "cross section 2\n",
     {}},
    {"EqualMidlinePoints", with(straightReach(), {"m0.txt", "1.0\n0 0\n0 0\n0 100\n"}), "100", "25", false,
     "Error: the two points are equal\n", {}},
    // Work that no river asks for: refused before it starts.
    {"BankNodeDistanceTiny", straightReach(), "100", "1e-9", false,
     // Two 50 m stretches per bank: 2 * (round(50 / 1e-9) - 1) nodes.
     "Error, the bank node distance river1DDesiredBankNodeDistance = 1e-09 would give 99999999998 bank nodes on the "
     "left bank line l0.txt of edge no. 0 (at most 1000000 per bank line of a reach)\n",
     {}},
    {"BankNodeDistanceSmall", straightReach(), "100", "1e-5", false,
     "Error, the bank node distance river1DDesiredBankNodeDistance = 1e-05 would give 9999998 bank nodes on the left "
     "bank line l0.txt of edge no. 0 (at most 1000000 per bank line of a reach)\n",
     {}},
    {"FarBankVertex", with(straightReach(), {"l0.txt", "5 -10\n5 50\n1e9 60\n5 70\n5 110\n"}), "100", "25", false,
     // Bank stations 10, 60 and 60 + 2 * 999999995 + 30 at the interfaces:
     // round(50 / 25) - 1 = 1 and round(2000000020 / 25) - 1 = 80000000.
     "Error, the bank node distance river1DDesiredBankNodeDistance = 25 would give 80000001 bank nodes on the left "
     "bank line l0.txt of edge no. 0 (at most 1000000 per bank line of a reach)\n",
     {}},
    {"InterpolationDistanceTiny", straightReach(), "1e-6", "25", false,
     // Sections 60 m apart: round(60 / 1e-6) - 1.
     "Error, the interpolation distance river1DInterpolationDistance = 1e-06 would give 59999999 interpolated cross "
     "sections between the sections of file c0.txt of edge no. 0 (at most 100000 per reach)\n",
     {}},
    {"NegativeEdgeCount", with(straightReach(), {"r.edges", "-7\n0 m0.txt l0.txt r0.txt c0.txt\n"}), "100", "25",
     true, kStart + kEdgeListRead + "Error, the edge list r.edges gives -7 edges; the number of edges must be 0 or more\n",
     {}},
    // Geometry that cannot be right.
    {"MidlineDigitisedDownstream", with(straightReach(), {"m0.txt", "1.0\n0 100\n0 0\n"}), "100", "25", false,
     "Error, the left bank line l0.txt" + kNotLeftOfTheMidline, {}},
    {"BanksSwapped", with(straightReach(), {"r.edges", "1\n0 m0.txt r0.txt l0.txt c0.txt\n"}), "100", "25", false,
     "Error, the left bank line r0.txt" + kNotLeftOfTheMidline, {}},
    {"SectionOfZeroWidth", secondSection("0 1 0 6 10 80 0.05\n1 1 0 2 -2 80 0.06\n2 1 0 6 -10 80\n"), "100", "25",
     false,
     "Error, cross section 2 in file c0.txt has a width of 0 (y from 0 to 0); y must grow from the left bank to the "
     "right bank\n",
     {}},
    {"SectionRunningRightToLeft", secondSection("0 1 8 6 -10 80 0.05\n1 1 0 2 -2 80 0.06\n2 1 -12 6 10 80\n"), "100",
     "25", false,
     "Error, cross section 2 in file c0.txt has a width of -20 (y from 8 to -12); y must grow from the left bank to "
     "the right bank\n",
     {}},
    {"NegativeManning", secondSection("0 1 -12 6 10 80 -0.03\n1 1 0 2 -2 80 0.06\n2 1 8 6 -10 80\n"), "100", "25",
     false,
     "Error, cross section 2 in file c0.txt has the Manning value -0.03 on the segment from node 0 to node 1; a "
     "Manning value lies from 0 to 1e+12\n",
     {}},
    {"HugeNegativeManning", secondSection("0 1 -12 6 10 80 0.05\n1 1 0 2 -2 80 -1e300\n2 1 8 6 -10 80\n"), "100",
     "25", false,
     "Error, cross section 2 in file c0.txt has the Manning value -1e+300 on the segment from node 1 to node 2; a "
     "Manning value lies from 0 to 1e+12\n",
     {}},
    // Numbers whose squares and areas leave the range of a double.
    {"ElevationBeyondRange", secondSection("0 1 -12 6 10 80 0.05\n1 1 0 1e300 -2 80 0.06\n2 1 8 6 -10 80\n"), "100",
     "25", false,
     "Error, cross section 2 in file c0.txt has the node 1 at y = 0, z = 1e+300, beyond the river input range of "
     "+-1e+12\n",
     {}},
    {"LateralPositionBeyondRange", secondSection("0 1 -1e160 6 10 80 0.05\n1 1 0 2 -2 80 0.06\n2 1 8 6 -10 80\n"),
     "100", "25", false,
     "Error, cross section 2 in file c0.txt has the node 0 at y = -1e+160, z = 6, beyond the river input range of "
     "+-1e+12\n",
     {}},
    {"BankCoordinateBeyondRange", with(straightReach(), {"r0.txt", "-5 -10\n-5 1e13\n"}), "100", "25", false,
     "Error, the right bank file could not be read for edge no. 0: the file r0.txt holds the number 1e+13 (number 4), "
     "beyond the river input range of +-1e+12\nAborting the program\n",
     {}, 2},
    {"MidlineKilometreBeyondRange", with(straightReach(), {"m0.txt", "1e300\n0 0\n0 100\n"}), "100", "25", false,
     "Error, the midline file m0.txt gives the river kilometre 1e+300, beyond the river input range of +-1e+12\n", {}},
    {"OutputFileNotWritable", with(straightReach(), {"m.TopoR_xyz", "/"}), "100", "25", false,
     "Error, could not write the river model file m.TopoR_xyz\n",
     {"r.cross_sections.mod", "r.exchange_nodes.mod", "r.midlines.mod"}},
};

// Value-parameterised over kRejects, so each case runs and fails as a test of its own.
class RiverReject : public ::testing::TestWithParam<RejectCase> {};

// Each case is checked on four things: the exit code, the log, the fault and abort messages to the
// host, and the files left in the directory.
TEST_P(RiverReject, ReportsAndFails)
{
    const RejectCase& c = GetParam();
    // A fresh directory per case, so the listing check sees only this run's files.
    e2e::TempDir dir;
    // The control file is added to files, and so it is in the expected listing built from files
    // below.
    const std::vector<File> files = with(c.files, {"c.xml", control(c.interpolationDistance, c.bankNodeDistance)});
    writeAll(dir, files);
    // The output name m is the stem of m.TopoR_xyz in OutputFileNotWritable; the trailing 60 and
    // 1024 are the run's limits, which a case that attempts unbounded work instead of refusing it
    // would exceed.
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "m", "-pipe"}, dir.path(), "", 60, 1024);
    EXPECT_EQ(r.exitCode, 1);
    // Built once here rather than in each case; the reason for the fault message is taken from
    // c.expected below, without kClosing.
    const std::string expected = c.expected + kClosing;
    // A whole-log comparison also pins that no other line was printed.
    if (c.wholeLog) {
        EXPECT_EQ(r.out, expected);
    } else {
        // The expected line ends are counted. For MidlineOfOnePoint, one error line plus the four
        // kClosing lines gives 5, so only the log's last 5 lines are compared and the earlier
        // progress output is ignored.
        const int lines = static_cast<int>(std::count(expected.begin(), expected.end(), '\n'));
        EXPECT_EQ(lastLines(r.out, lines), expected);
    }
    // The reason is the last reasonLines lines of the case's own text. pop_back drops its final
    // '\n' because the fault message ends without one. For LeftBankOddCount this gives the
    // odd-count error line, '\n', then "Aborting the program".
    std::string reason = lastLines(c.expected, c.reasonLines);
    reason.pop_back();
    // Only fault, abort and done messages are kept. Expecting exactly these two, in this order,
    // means that no done message is sent and that each failure is reported once.
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              (std::vector<HostMessage>{HostMessage("fault", 2, "preparation of river model failed\n" + reason),
                                        HostMessage("abort", 1, "Model generation failed.")}));

    // A failed run leaves no model directory.
    std::vector<std::string> listing;
    // The expected directory is exactly the input files plus the case's written files, so any
    // other file left by the failed run makes the comparison fail.
    for (const File& f : files)
        listing.push_back(f.path);
    listing.insert(listing.end(), c.written.begin(), c.written.end());
    // The comparison is between vectors, so order matters; the expected names are sorted before
    // comparing.
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(e2e::listFiles(dir.path()), listing);
}

// Test names come from RejectCase::name, so each name must be unique in kRejects and usable as a
// googletest test name.
INSTANTIATE_TEST_SUITE_P(River, RiverReject, ::testing::ValuesIn(kRejects),
                         [](const ::testing::TestParamInfo<RejectCase>& i) { return std::string(i.param.name); });

} // namespace

} // namespace river_rejection_end_to_end_test
