// Set-up of a reach for the flow solver: ghost sections, arrays and start
// values, bends, sections by name, initial conditions from a stream, and the
// synthetic channels.
#include "FlowTestSupport.h"
#include "RiverTestSupport.h"

#include "brindle/river/RiverSupport.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace flow_setup_test {

namespace {

using flowtest::CoutSilence;
using flowtest::rectangle;
using rivertest::CoutCapture;
using rivertest::StdinTrap;

// Sections at the given stations, named by the given names, each a
// rectangle of width 2 with its bottom at bed.
Edge reachOf(const std::vector<std::string>& names, const std::vector<Point2D>& midlinePoints, double bed = 0.0)
{
    Edge e;
    // Stations are 10 m apart with cell length 10, and nullpoints run along x from 100 at y 50. A
    // section without a given midline point gets (station, 0).
    for (std::size_t i = 0; i < names.size(); ++i) {
        CrossSection s = rectangle(2.0, 0.03, bed);
        s.section_number = names[i];
        s.station = 10.0 * static_cast<double>(i);
        s.dx = 10.0;
        s.nullpoint = Point2D(100.0 + static_cast<double>(i), 50.0);
        s.midlinePoint = i < midlinePoints.size() ? midlinePoints[i] : Point2D(s.station, 0.0);
        e.crossSections.push_back(s);
    }
    return e;
}

TEST(ReachSetup, GhostSectionsArraysAndADryStart)
{
    // The bed lies far above 97 m: the reach still starts (dry).
    Edge e = reachOf({"S1", "S2", "S3"}, {}, 250.0);
    // StdinTrap counts reads from standard input. init prints the prompt but reads nothing, so the
    // test cannot hang on it.
    StdinTrap trap;
    CoutCapture out;
    ASSERT_EQ(e.init(), 0);
    EXPECT_EQ(trap.reads(), 0);
    EXPECT_TRUE(out.hasLine("press return to continue"));
    std::vector<std::string> names;
    for (const CrossSection& s : e.crossSections)
        names.push_back(s.section_number);
    // init adds two ghost copies at each end, named after the end section with _gc_0 and _gc_1.
    // That leaves 3 inner sections in 7 cells.
    EXPECT_EQ(names, (std::vector<std::string>{"S1_gc_0", "S1_gc_1", "S1", "S2", "S3", "S3_gc_0", "S3_gc_1"}));
    EXPECT_EQ(e.nx, 7);
    EXPECT_EQ(e.inx, 3);
    EXPECT_EQ(e.nbc, 2);
    EXPECT_EQ(e.nq, 2);
    EXPECT_EQ(e.nw, 3);
    EXPECT_EQ(e.naux, 1);
    // Ghost cells take the X of their end section (100 and 102), and Aux holds the bed 250 in
    // every cell. q has nq = 2 values per cell (14 in all), all zero at this dry start, and fspeed
    // holds nw = 3 values per cell (21).
    const std::vector<double> xs = {100, 100, 100, 101, 102, 102, 102};
    EXPECT_EQ(e.X, xs);
    EXPECT_EQ(e.Y, std::vector<double>(7, 50.0));
    EXPECT_EQ(e.dx, std::vector<double>(7, 10.0));
    EXPECT_EQ(e.Aux, std::vector<double>(7, 250.0));
    EXPECT_EQ(e.q, std::vector<double>(14, 0.0));
    EXPECT_EQ(e.qcopy, e.q);
    EXPECT_EQ(e.fspeed.size(), 21u);
    // These are the defaults set by init: boundary types 0, friction and limiter on, and both the
    // minimum time step and the dry limit at 1e-5.
    EXPECT_EQ(e.bcTypeLeft, 0);
    EXPECT_EQ(e.bcTypeRight, 0);
    EXPECT_EQ(e.frictionOn, 1);
    EXPECT_EQ(e.limiterOn, 1);
    EXPECT_DOUBLE_EQ(e.minTimestep, 1e-5);
    EXPECT_DOUBLE_EQ(e.dryLimit, 1e-5);
}

TEST(ReachSetup, AReachWithoutSectionsIsAnError)
{
    Edge e;
    e.edgeNumber = 4;
    CoutSilence quiet;
    // With no sections, init throws RiverError.
    EXPECT_THROW(e.init(), RiverError);
}

TEST(ReachSetup, BendsOfTheMidline)
{
    struct Case {
        const char* what;
        std::vector<Point2D> points;  // midline points of the 5 inner sections
        std::vector<double> bends;    // expected bend of sections 0 to 8
        bool dsMessage;
    };
    // Bend is the turning angle over the 10 m between midline points, so a quarter turn gives
    // (pi/2) / 10. A left turn is positive and a right turn negative.
    const double k = 1.5707963267948966 / 10.0;
    // In the first case, section 3 at (10, 0) turns from east to north and section 4 at (10, 10)
    // turns back to east. The end sections and the ghosts keep 0.
    const std::vector<Case> cases = {
        {"left, right, straight", {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {30, 10}}, {0, 0, 0, k, -k, 0, 0, 0, 0}, false},
        {"neighbours at the same point", {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 0}}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        // Collinear: the cosine comes out 1.0000000000000002.
        {"collinear with round-off", {{0, 0}, {0.1, 0.7}, {0.2, 1.4}, {0.3, 2.1}, {0.4, 2.8}}, std::vector<double>(9, 0.0),
         false},
    };
    for (const Case& c : cases) {
        // init runs first, silenced before the capture starts, so the ghost sections exist and the
        // reach has 9 sections.
        Edge e = reachOf({"a", "b", "c", "d", "e"}, c.points);
        {
            CoutSilence quiet;
            e.init();
        }
        StdinTrap trap;
        CoutCapture out;
        e.calcBends();
        ASSERT_EQ(e.crossSections.size(), 9u);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(e.crossSections[i].bend, c.bends[i], 1e-12) << c.what << " section " << i;
        // Coincident neighbours give bend 0 and the message, with its text as written. A cosine
        // just above 1 must give 0 and no message, not the NaN that acos returns outside [-1, 1].
        EXPECT_EQ(out.hasLine("The bend is set to 0 for cross sectiond"), c.dsMessage) << c.what;
        EXPECT_EQ(trap.reads(), 0);
    }
}

TEST(ReachSetup, InitFromASectionFileTakesCellLengthsFromTheStations)
{
    e2e::TempDir dir;
    // Each header gives a name, station and node count, followed by three node records. Stations
    // 0, 0.1 and 0.3 become 0, 100 and 300 m, just as 1.02 becomes 1020 in the next test.
    const std::string records = "0 1 -1 1 0 0 0.03\n1 1 0 0 5 5 0.03\n2 1 1 1 0 0\n";
    dir.write("sections.txt", "a;0;3;;;\n" + records + "b;0.1;3;;;\n" + records + "c;0.3;3;;;\n" + records);
    Edge e;
    CoutSilence quiet;
    // None of the three other named files exists, and init still returns 0.
    ASSERT_EQ(e.init(5, "unused.mid", "unused.left", "unused.right", (dir / "sections.txt").string()), 0);
    EXPECT_EQ(e.edgeNumber, 5);
    // From stations 0, 100 and 300 the cell lengths are 50, 150 and 200 for a, b and c. The ghosts
    // take 100 on the left and 200 on the right.
    EXPECT_EQ(e.dx, (std::vector<double>{100, 100, 50, 150, 200, 200, 200}));
    EXPECT_EQ(e.crossSections.front().section_number, "a");  // ghost copies keep their names
    EXPECT_EQ(e.exchangeStore.size(), 7u);
    EXPECT_EQ(e.q, std::vector<double>(14, 0.0));
    // Section b sits in cell 3, after the two ghost cells, and its X is 5.
    EXPECT_DOUBLE_EQ(e.X[3], 5.0);
    Edge missing;
    // A section file that does not exist makes init throw RiverError.
    EXPECT_THROW(missing.init(0, "", "", "", (dir / "none.txt").string()), RiverError);
}

TEST(ReachSetup, SectionsFromAStreamWithTheirMidlinePoint)
{
    // The header fields are name, station 1.02, node count 3, midline x 4.5, midline y 20 and cell
    // length 50, followed by the three node records.
    std::istringstream in("E0C1;1.02;3;4.5;20;50;\n0 1 -5 3 5 20 0.03\n1 1 0 1 0 20 0.04\n2 1 5 3 -5 20\n");
    Edge e;
    CoutCapture out;
    e.addCrossSectionsFromFileStream(in, true);
    ASSERT_EQ(e.crossSections.size(), 1u);
    EXPECT_EQ(e.crossSections[0].section_number, "E0C1");
    EXPECT_DOUBLE_EQ(e.crossSections[0].midlinePoint.x, 4.5);
    EXPECT_DOUBLE_EQ(e.crossSections[0].midlinePoint.y, 20.0);
    EXPECT_DOUBLE_EQ(e.crossSections[0].dx, 50.0);
    // The station is scaled by 1000: 1.02 gives 1020.
    EXPECT_DOUBLE_EQ(e.crossSections[0].station, 1020.0);
    std::string rest;
    std::getline(in, rest);
    e.addCrossSectionsFromFileStream(in, true);  // the empty rest of the last record: nothing
    e.addCrossSectionsFromFileStream(in, true);  // at the end
    EXPECT_EQ(e.crossSections.size(), 1u);
    // At the end of the stream nothing is added, and the end message is printed.
    EXPECT_TRUE(out.hasLine("[Edge::addCrossSectionsFromFileStream] inputFile is at its end "));
}

TEST(ReachSetup, SectionsOfAReachWithGhostsAreNotWrittenAsModelRecords)
{
    Edge e = reachOf({"a", "b"}, {});
    {
        CoutSilence quiet;
        e.init();
    }
    e2e::TempDir dir;
    CoutCapture out;
    // After init the reach holds ghost sections. The writer prints its size-mismatch message and
    // writes just a line with 0.
    e.writeCrossSectionsToFile((dir / "out.txt").string());
    EXPECT_EQ(e2e::readFile(dir / "out.txt"), "0\n");
    EXPECT_TRUE(out.hasLine("Error in Edge::wirteCrossSectionsToFileStream, crossSections.size and dx.size do not "
                            "match"));
}

// Reach 0 of 10 inner rectangles of width 2 (area = 2 * level), named E0C0 to
// E0C9, 10 m apart; cell ix holds section E0C<ix - 2>.
Edge tenCells(int edgeNumber = 0)
{
    return flowtest::makeReach(std::vector<CrossSection>(10, rectangle(2.0, 0.03)), 10.0, edgeNumber);
}

std::vector<double> column(const Edge& e, int m)
{
    // These are the values of component m of q for every cell, ghosts included, read through nxnq.
    // In the tests below m = 0 is the area and m = 1 the discharge.
    std::vector<double> values;
    for (int ix = 0; ix < e.nx; ++ix)
        values.push_back(e.q[static_cast<std::size_t>(e.nxnq(ix, m))]);
    return values;
}

TEST(InitialConditions, SectionsByName)
{
    const Edge e = tenCells();
    // Two ghost cells come first, so E0C3 is in cell 5. Ghost names and a bare prefix are not
    // found and give -1.
    EXPECT_EQ(e.findCrossSectionNumber("E0C3"), 5);
    EXPECT_EQ(e.findCrossSectionNumber("E0C0_gc_0"), -1);
    EXPECT_EQ(e.findCrossSectionNumber("E0C"), -1);
    try {
        // The index lookup throws std::invalid_argument for a ghost name instead of returning -1.
        e.getIndexForCrossSectionNumber("E0C9_gc_1");
        FAIL() << "a ghost section was found";
    } catch (const std::invalid_argument& ex) {
        EXPECT_STREQ(ex.what(), "Error in Edge::getIndexForCrossSectionNumber, \n the given sectionNumber does not "
                                "exist");
    }
}

TEST(InitialConditions, RecordsAreSpreadAndInterpolatedInStation)
{
    // Cells 4 and 8 (E0C2 at level 1.5, Q 0.1; E0C6 at level 2, Q 0.5).
    struct Case {
        const char* what;
        std::string records;
        std::vector<double> areas;
        std::vector<double> discharges;
    };
    // Level 1.5 on width 2 is area 3 in cell 4, and level 2 is area 4 in cell 8. The cells between
    // are interpolated by station, giving areas 3.25, 3.5 and 3.75 and Q from 0.2 to 0.4. Cells
    // outside take the nearer record's values, ghosts included.
    const std::vector<Case> cases = {
        {"in station order", "E0C2\n1.5 0.1\nE0C6\n2.0 0.5\n",
         {3, 3, 3, 3, 3, 3.25, 3.5, 3.75, 4, 4, 4, 4, 4, 4},
         {0.1, 0.1, 0.1, 0.1, 0.1, 0.2, 0.3, 0.4, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
        // Against the station order nothing is interpolated: cells 0 to 7
        // take cell 8's values, then cells 4 to 13 those of cell 4.
        {"against station order", "E0C6\n2.0 0.5\nE0C2\n1.5 0.1\n",
         {4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
         {0.5, 0.5, 0.5, 0.5, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
        {"one record, Windows line ends, no last line end", "E0C4\r\n1.25 0.05 rest of the line\r",
         std::vector<double>(14, 2.5), std::vector<double>(14, 0.05)},
    };
    // In the last case, level 1.25 gives area 2.5 everywhere; the carriage returns and the
    // trailing words on the value line are ignored.
    for (const Case& c : cases) {
        Edge e = tenCells();
        std::istringstream in(c.records);
        StdinTrap trap;
        CoutSilence quiet;
        e.setInitialConditionsFormFileStream(in);
        EXPECT_EQ(column(e, 0), c.areas) << c.what;
        const std::vector<double> Q = column(e, 1);
        for (std::size_t i = 0; i < Q.size(); ++i)
            EXPECT_NEAR(Q[i], c.discharges[i], 1e-12) << c.what << " cell " << i;
        // qcopy gets the same start values as q, and reading the records never touches standard
        // input.
        EXPECT_EQ(e.qcopy, e.q) << c.what;
        EXPECT_EQ(trap.reads(), 0);
    }
}

TEST(InitialConditions, ARecordOfAnotherReachIsLeftForTheCaller)
{
    Edge e = tenCells();
    // E12 names no section of reach 0, so reading stops there and leaves it as the next line. E0C0
    // at level 1 gives area 2 in every cell.
    std::istringstream in("E0C0\n1.0 0.0\nE12\n3.0 0.0\n");
    {
        CoutSilence quiet;
        e.setInitialConditionsFormFileStream(in);
    }
    EXPECT_EQ(column(e, 0), std::vector<double>(14, 2.0));
    std::string next;
    std::getline(in, next);
    EXPECT_EQ(next, "E12");

    // A call that meets another reach's record first changes nothing.
    Edge other = tenCells();
    // When the first record belongs to reach 1, the stream is left at position 0 and every area
    // stays 0.
    std::istringstream foreign("E1C0\n1.0 0.0\n");
    {
        CoutSilence quiet;
        other.setInitialConditionsFormFileStream(foreign);
    }
    EXPECT_EQ(column(other, 0), std::vector<double>(14, 0.0));
    EXPECT_EQ(foreign.tellg(), 0);
}

TEST(InitialConditions, BadRecordsAndCells)
{
    Edge e = tenCells();
    {
        // An unknown section is reported with the candidates and skipped.
        std::istringstream in("E0C99\n1.0 0.0\nE0C1\n1.5 0.0\n");
        CoutCapture out;
        e.setInitialConditionsFormFileStream(in);
        EXPECT_TRUE(out.hasLine("Initial Conditions could not be set for the cross section E0C99 : "));
        // The message lists the names of all inner sections. The next record, E0C1 at level 1.5,
        // still sets area 3 everywhere.
        EXPECT_TRUE(out.hasLine("E0C0 E0C1 E0C2 E0C3 E0C4 E0C5 E0C6 E0C7 E0C8 E0C9 "));
        EXPECT_EQ(column(e, 0), std::vector<double>(14, 3.0));
    }
    {
        // An empty stream with no record at all throws std::invalid_argument with the message
        // below. Numbers that do not parse throw RiverError.
        std::istringstream none("");
        CoutSilence quiet;
        try {
            e.setInitialConditionsFormFileStream(none);
            FAIL() << "no record, no error";
        } catch (const std::invalid_argument& ex) {
            EXPECT_STREQ(ex.what(), "Error in Edge::setInitialConditionsFromFileStream, the Edge could not be "
                                    "initialized");
        }
        std::istringstream unreadable("E0C1\nhigh low\n");
        EXPECT_THROW(e.setInitialConditionsFormFileStream(unreadable), RiverError);
    }
    {
        // A level below the bed gives a dry cell.
        CoutCapture out;
        // Level -2 lies below the bed at 0, so the area is set to 0 with a message while the
        // discharge 0.3 is kept.
        e.setInitialConditionsForCell(5, -2.0, 0.3);
        EXPECT_DOUBLE_EQ(e.q[static_cast<std::size_t>(e.nxnq(5, 0))], 0.0);
        EXPECT_DOUBLE_EQ(e.q[static_cast<std::size_t>(e.nxnq(5, 1))], 0.3);
        EXPECT_TRUE(out.hasLine("Area of cell is set to 0.0 instead"));
    }
    // Index 14 equals nx and -1 is negative; both throw std::invalid_argument.
    EXPECT_THROW(e.setInitialConditionsForCell(14, 1.0, 0.0), std::invalid_argument);
    EXPECT_THROW(e.setInitialConditionsForCell(-1, 1.0, 0.0), std::invalid_argument);
}

TEST(InitialConditions, BisectionSearchOfSectionNames)
{
    Edge e;
    // The names are in lexical order, as the bisection needs: E0C2 sorts before E0C2_1 because it
    // is its prefix.
    for (const char* name : {"E0C1", "E0C2", "E0C2_1", "E0C3"}) {
        CrossSection s;
        s.section_number = name;
        e.crossSections.push_back(s);
    }
    // searchCrossSectionNumber returns 1 when the name is found and narrows lo and hi onto its
    // index; E0C2_1 is at index 2.
    int lo = 0;
    int hi = 3;
    EXPECT_EQ(e.searchCrossSectionNumber("E0C2_1", lo, hi), 1);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 2);
    lo = 0;
    hi = 3;
    EXPECT_EQ(e.searchCrossSectionNumber("E0C3", lo, hi), 1);
    EXPECT_EQ(lo, 3);
    lo = 0;
    hi = 3;
    // A name that is absent, or a range with lo above hi, returns 0.
    EXPECT_EQ(e.searchCrossSectionNumber("E0C2_5", lo, hi), 0);
    lo = 3;
    hi = 1;
    EXPECT_EQ(e.searchCrossSectionNumber("E0C2", lo, hi), 0);
}

double z(const Edge& e, int i, int j)
{
    // at() throws std::out_of_range for a missing section or node, so a wrong shape fails the test
    // instead of reading past the end.
    return e.crossSections.at(static_cast<std::size_t>(i)).yz_nodes.at(static_cast<std::size_t>(j)).y;
}

TEST(SyntheticChannels, ShapesOfTheCases)
{
    // This is the per-section lowering of the bottom in case 2, equal to k * i * dX for i = 1 as
    // the printed line shows.
    const double lowering = 0.019634954095029397;
    Edge e;
    CoutCapture out;
    // Six significant digits make the printed line of case 2 match its expected text.
    std::cout.precision(6);
    // Case 1 gives 200 straight sections 500 m apart, with nullpoint x equal to the station. Each
    // has 10 nodes 40/9 m apart and banks of 10 m on the two outer nodes at each side.
    e.createSyntheticCrossSections(1);
    ASSERT_EQ(e.crossSections.size(), 200u);
    EXPECT_DOUBLE_EQ(e.crossSections[199].station, 199 * 500.0);
    EXPECT_DOUBLE_EQ(e.crossSections[7].nullpoint.x, 3500.0);
    EXPECT_DOUBLE_EQ(e.crossSections[7].nullpoint.y, 0.0);
    const std::vector<double> p1 = {10, 10, 0, 0, 0, 0, 0, 0, 10, 10};
    for (int j = 0; j < 10; ++j) {
        EXPECT_DOUBLE_EQ(e.crossSections[3].yz_nodes[static_cast<std::size_t>(j)].x, j * 40.0 / 9.0);
        EXPECT_DOUBLE_EQ(z(e, 3, j), p1[static_cast<std::size_t>(j)]);
    }

    // Each call replaces the sections. Case 2 lowers the bottom of 4 m by the lowering per
    // section, while node 8 stays at 10.
    e.createSyntheticCrossSections(2);
    EXPECT_DOUBLE_EQ(z(e, 1, 2), 4 - lowering);
    EXPECT_DOUBLE_EQ(z(e, 199, 7), 4 - 199 * lowering);
    EXPECT_DOUBLE_EQ(z(e, 199, 8), 10.0);
    EXPECT_DOUBLE_EQ(z(e, 0, 4), 4.0);
    EXPECT_EQ(out.countLine("k = 3.92699e-05 i = 1 dX = 500 k*i*dX = 0.019635"), 1);

    // In case 3 the bottom is 0 at node 3 of section 79 and node 5 of section 120, and 2 at node 5
    // of section 99.
    e.createSyntheticCrossSections(3);
    EXPECT_DOUBLE_EQ(z(e, 79, 3), 0.0);
    EXPECT_DOUBLE_EQ(z(e, 99, 5), 2.0);
    EXPECT_DOUBLE_EQ(z(e, 120, 5), 0.0);

    // Case 6 has 420 nodes. The count of nodes at 10 grows from 1 in section 0 to 399 in section
    // 199, whose node 200 is still at 0.
    e.createSyntheticCrossSections(6);
    int high0 = 0;
    int high199 = 0;
    for (int j = 0; j < 420; ++j) {
        high0 += z(e, 0, j) == 10.0;
        high199 += z(e, 199, j) == 10.0;
    }
    EXPECT_EQ(high0, 1);
    EXPECT_EQ(high199, 399);
    EXPECT_DOUBLE_EQ(z(e, 199, 200), 0.0);

    // In case 10, node 1 lies at x 40 in section 79, 20 in section 99 and 40 - sqrt(39) in section
    // 118.
    e.createSyntheticCrossSections(10);
    EXPECT_DOUBLE_EQ(e.crossSections[99].yz_nodes[1].x, 20.0);
    EXPECT_DOUBLE_EQ(e.crossSections[79].yz_nodes[1].x, 40.0);
    EXPECT_NEAR(e.crossSections[118].yz_nodes[1].x, 40.0 - std::sqrt(39.0), 1e-12);

    // Case 13 builds 150 sections 0.02 apart. Names and stations start again from 0 at section 50,
    // after 0.98 at section 49.
    e.createSyntheticCrossSections(13);
    ASSERT_EQ(e.crossSections.size(), 150u);
    EXPECT_EQ(e.crossSections[49].section_number, "49");
    EXPECT_EQ(e.crossSections[50].section_number, "0");
    EXPECT_DOUBLE_EQ(e.crossSections[49].station, 0.98);
    EXPECT_DOUBLE_EQ(e.crossSections[50].station, 0.0);
    EXPECT_DOUBLE_EQ(e.crossSections[10].nullpoint.x, 3.0);
    EXPECT_DOUBLE_EQ(e.crossSections[10].nullpoint.y, 0.2);

    CoutCapture flume;
    e.createSyntheticCrossSections(12);
    EXPECT_EQ(flume.countLine("creating CrossSection"), 50);
    EXPECT_EQ(flume.countLine("created CrossSection"), 50);
    EXPECT_NEAR(e.crossSections[75].yz_nodes[0].x, -0.45, 1e-12);  // h = 0.1 at the middle

    // Case numbers 7, 0 and 15 build nothing and leave the list empty, even after case 12 filled
    // it.
    for (const int none : {7, 0, 15}) {
        e.createSyntheticCrossSections(none);
        EXPECT_TRUE(e.crossSections.empty()) << none;
    }
}

TEST(SyntheticChannels, SectionsCarryRoughnessCellLengthAndTheirOwnCaches)
{
    Edge e;
    {
        CoutSilence quiet;
        // In case 4 with roughness 0.025, every section gets 9 Manning values of 0.025.
        e.createSyntheticCrossSections(4, 0.025);
    }
    std::set<const PointRingBuffer*> caches;
    for (const CrossSection& s : e.crossSections) {
        EXPECT_EQ(s.ManningValues, std::vector<double>(9, 0.025));
        EXPECT_DOUBLE_EQ(s.dx, 500.0);
        EXPECT_DOUBLE_EQ(s.midlinePoint.x, s.nullpoint.x);
        // Distinct cache pointers show that each of the 200 sections holds its own cache.
        caches.insert(s.resultCache7.get());
    }
    EXPECT_EQ(caches.size(), 200u);
    {
        CoutSilence quiet;
        e.createSyntheticCrossSections(14);
    }
    // Without a roughness argument, case 14 uses Edge::kSyntheticManning, and its cells are 0.02
    // long.
    EXPECT_DOUBLE_EQ(e.crossSections[0].dx, 0.02);
    EXPECT_EQ(e.crossSections[0].ManningValues, std::vector<double>(4, Edge::kSyntheticManning));

    // Friction acts with the given roughness: in the straight channel of
    // case 1, 3 m deep and carrying 5 m3/s everywhere, one step of 100 s only
    // slows the flow. At level 3 the section is 70.667 m2 (two side
    // triangles of 2 m2, a bottom of 200/9 m by 3 m) with a wetted perimeter
    // of 200/9 + 2 sqrt((4/3)^2 + 9).
    Edge channel;
    CoutSilence quiet;
    channel.createSyntheticCrossSections(1, 0.025);
    channel.init();
    flowtest::setLevel(channel, 3.0, 5.0);
    channel.step(100.0);
    // A = 2 + 2 + 200/3 = 70.667 m2. The expected discharge is 5 / (1 + dt g n^2 Q / (R^(4/3) A)),
    // with dt 100, n 0.025 and Q 5.
    const double A = 4.0 + 200.0 / 3.0;
    const double R = A / (200.0 / 9.0 + 2.0 * std::sqrt(16.0 / 9.0 + 9.0));
    const double expected = 5.0 / (1.0 + 100.0 * 9.81 * 0.025 * 0.025 * 5.0 / (std::pow(R, 4.0 / 3.0) * A));
    // The area of cell 100 must stay A; only the discharge falls.
    EXPECT_NEAR(flowtest::area(channel, 100), A, 1e-9);
    EXPECT_NEAR(flowtest::discharge(channel, 100), expected, 1e-9);
    // A value below 4.95 means friction slowed the flow by more than 1 %.
    EXPECT_LT(expected, 4.95);
}

} // namespace

} // namespace flow_setup_test
