// Reaches and the network: assembly order, cell interfaces, bank nodes, the
// edge list, and the writers' record layouts.
#include "brindle/river/Edge.h"
#include "brindle/river/Network.h"
#include "brindle/river/RiverSupport.h"

#include "RiverEndToEnd.h"
#include "RiverTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace reach_and_network_test {

namespace {

using rivertest::CoutCapture;
using rivertest::lineOf;
using rivertest::makeSection;
using rivertest::StdinTrap;

// A reach on the midline (0, 0) -> (0, 500) from station 1000, with banks at
// x = 5 (left) and x = -5 (right) and sections at the given stations.
Edge reachWithSections(const std::vector<double>& stations)
{
    Edge e;
    e.midline = lineOf<Midline>({{0, 0}, {0, 500}}, 1000.0);
    e.leftBank = lineOf<Sheerline>({{5, -10}, {5, 510}});
    e.rightBank = lineOf<Sheerline>({{-5, -10}, {-5, 510}});
    for (std::size_t k = 0; k < stations.size(); ++k)
        e.crossSections.push_back(makeSection({{-10, 5}, {0, 1}, {10, 5}}, {0.03, 0.04}, std::to_string(k),
                                              stations[k]));
    e.inx = static_cast<int>(stations.size());
    e.nx = e.inx;
    return e;
}

// Two sections at stations 1200 and 1300 give three interfaces: the midline start 1000, their mean
// (1200 + 1300) / 2 = 1250, and the midline end 1500, so there are two cells, 0 and 1.
TEST(Reach, InterfaceStationsAndBankNodeCells)
{
    const Edge e = reachWithSections({1200, 1300});
    // The capture is opened before the calls because calcBankNodes logs the lines checked at the
    // end of the test.
    CoutCapture out;
    EXPECT_EQ(e.getCellInterfaceStations(), (std::vector<double>{1000, 1250, 1500}));
    const std::vector<StationNode> left = e.calcBankNodes(true);
    ASSERT_EQ(left.size(), 3u);
    // The two end nodes each touch only one cell, so their lower and upper cells match; the inner
    // node at 1250 lies between cell 0 below and cell 1 above.
    const int cells[3][2] = {{0, 0}, {0, 1}, {1, 1}};
    // The midline runs along +y from station 1000, so station s maps to y = s - 1000: 1000, 1250
    // and 1500 give 0, 250 and 500.
    const double ys[3] = {0, 250, 500};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(left[k].x, 5.0, 1e-9);
        EXPECT_NEAR(left[k].y, ys[k], 1e-9);
        EXPECT_EQ(left[k].lowerCell, cells[k][0]);
        EXPECT_EQ(left[k].upperCell, cells[k][1]);
    }
    // The right-bank node lies on x = -5, at the same y as the left-bank node.
    EXPECT_NEAR(e.calcBankNodes(false)[1].x, -5.0, 1e-9);
    EXPECT_TRUE(out.hasLine("Calculating bank node for station 1250 left = 1"));
    EXPECT_TRUE(out.hasLine("inx = 2 i = 1"));
}

TEST(Reach, InterfaceStationsOfFewSectionsGhostsAndRejectedMeans)
{
    CoutCapture out;
    // One section gives no interface list and no sections give no bank nodes, and neither path
    // writes anything to the console.
    EXPECT_TRUE(reachWithSections({1200}).getCellInterfaceStations().empty());
    EXPECT_TRUE(reachWithSections({}).calcBankNodes(true).empty());
    EXPECT_EQ(out.text(), "");

    // With nbc = 2, the first two and last two of the ten stations are left out as cells; for
    // example, 1030 and 1040 give the interface 1035 and 1070 and 1080 give 1075, while the ends
    // stay at 1000 and 1500.
    Edge ghosts = reachWithSections({1010, 1020, 1030, 1040, 1050, 1060, 1070, 1080, 1090, 1095});
    ghosts.nbc = 2;
    // Sections 2 to 7 are the cells.
    EXPECT_EQ(ghosts.getCellInterfaceStations(), (std::vector<double>{1000, 1035, 1045, 1055, 1065, 1075, 1500}));

    // The first two sections share station 1000, so their mean equals the midline start; that
    // interface is rejected and logged, and only the mean 1150 is kept between the two ends.
    const Edge atEnd = reachWithSections({1000, 1000, 1300});
    EXPECT_EQ(atEnd.getCellInterfaceStations(), (std::vector<double>{1000, 1150, 1500}));
    EXPECT_TRUE(out.hasLine("Error in Edge::getCellInterfaceStations, calculated an inner interface that is not "
                            "within the bounds of the midline"));
    EXPECT_TRUE(out.hasLine("Did not add the station 1000 to the vector of stations"));
    EXPECT_TRUE(out.hasLine("Endstation = 1000, startstation = 1500"));
}

TEST(Reach, BankNodeOnTheFirstCrossingSegmentOrNone)
{
    Edge e = reachWithSections({1200, 1300});
    // The interface line y = 250 meets this bank twice; the segment that comes
    // first in node order wins. The line y = 500 meets only the last segment.
    e.leftBank = lineOf<Sheerline>({{5, -10}, {5, 300}, {20, 300}, {20, -10}, {20, 510}});
    CoutCapture out;
    // StdinTrap counts reads from input, so the test can show that the notices further down never
    // wait for a key.
    StdinTrap input;
    const std::vector<StationNode> nodes = e.calcBankNodes(true);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_NEAR(nodes[0].x, 5.0, 1e-9);
    EXPECT_NEAR(nodes[0].y, 0.0, 1e-9);
    EXPECT_NEAR(nodes[1].x, 5.0, 1e-9);
    EXPECT_NEAR(nodes[1].y, 250.0, 1e-9);
    EXPECT_NEAR(nodes[2].x, 20.0, 1e-9);
    EXPECT_NEAR(nodes[2].y, 500.0, 1e-9);
    // The node at the reach end belongs to the last cell, so its lower cell is 1.
    EXPECT_EQ(nodes[2].lowerCell, 1);

    // A bank parallel to every interface line gives no node, a notice per
    // interface, and no wait.
    e.rightBank = lineOf<Sheerline>({{-50, 100}, {50, 100}});
    EXPECT_TRUE(e.calcBankNodes(false).empty());
    // Each of the three interface lines runs parallel to the bank, so each prints one notice and
    // there are three in all.
    EXPECT_EQ(out.countLine("Press return to continue"), 3);
    EXPECT_EQ(input.reads(), 0);
}

TEST(Reach, BuildOrdersInterpolatedSectionsBetweenTheirNeighbours)
{
    // Sections 60 m and 10 m apart at a distance of 20: two sections go into
    // the first gap, none into the second.
    e2e::TempDir dir;
    // The first line of the midline file holds its start in km (1.0, so station 1000); the point
    // pairs follow.
    dir.write("m.txt", "1.0\n0 0\n0 100\n");
    dir.write("l.txt", "5 -10\n5 110\n");
    dir.write("r.txt", "-5 -10\n-5 110\n");
    // This is the body shared by every section: a node count of 3, then one record per node with a
    // Manning value on every record but the last.
    const std::string v = "3;;;\n0 1 -10 5 0 0 0.03\n1 1 0 1 0 0 0.04\n2 1 10 5 0 0\n";
    // Sections a, b and c sit at km 1.02, 1.08 and 1.09, so the gaps are 60 m and 10 m.
    dir.write("c.txt", "a;1.02;" + v + "\nb;1.08;" + v + "c;1.09;" + v);
    Edge e;
    CoutCapture quiet;
    StdinTrap input;
    const auto path = [&](const char* n) { return (dir / n).string(); };
    // The arguments are the edge number 3, the four input paths and the interpolation distance of
    // 20; a return of 0 means the build succeeded.
    EXPECT_EQ(e.buildRiverModel(3, path("m.txt"), path("l.txt"), path("r.txt"), path("c.txt"), 20.0), 0);
    std::vector<std::string> names;
    for (const CrossSection& s : e.crossSections)
        names.push_back(s.section_number);
    // The new sections take the name of the section before them plus _1 and _2, and they are
    // placed between a and b.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a_1", "a_2", "b", "c"}));
    EXPECT_EQ(e.inx, 5);
    EXPECT_EQ(e.nx, 5);
    EXPECT_EQ(e.nbc, 0);
    EXPECT_EQ(e.edgeNumber, 3);
    // Every section, interpolated ones too, must have one world point per node and one Manning
    // value per segment between neighbouring nodes.
    for (const CrossSection& s : e.crossSections) {
        EXPECT_EQ(s.worldPoints.size(), s.yz_nodes.size()) << s.section_number;
        EXPECT_EQ(s.ManningValues.size() + 1, s.yz_nodes.size()) << s.section_number;
    }
    EXPECT_EQ(input.reads(), 0);
}

TEST(Network, EdgeListsThatBuildNoReach)
{
    e2e::TempDir dir;
    const std::string prefix = (dir / "n").string();
    CoutCapture quiet;
    // A count of 0 builds nothing and still returns 0.
    dir.write("n.edges", "0\n");
    Network empty;
    EXPECT_EQ(empty.buildRiverModel(prefix, 10.0), 0);
    EXPECT_TRUE(empty.edges.empty());
    // A negative count is no empty network but a fault of the list.
    dir.write("n.edges", "-2\n0 m l r c\n");
    Network negative;
    // The fault is thrown as a RiverError, and no reach is added before the throw.
    try {
        negative.buildRiverModel(prefix, 10.0);
        ADD_FAILURE() << "a negative edge count was taken";
    } catch (const RiverError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error, the edge list " + prefix + ".edges gives -2 edges; the number of edges must be 0 or more");
    }
    EXPECT_TRUE(negative.edges.empty());
}

TEST(Writers, SectionRecordsInBothLayouts)
{
    CrossSection s = makeSection({{-1, 3}, {0, 1}, {2, 4}}, {0.03, 0.04}, "12", 1234.5);
    s.nullpoint = Point2D(7, 8);
    s.midlinePoint = Point2D(10.5, -2);
    s.dx = 250;
    s.worldPoints = {{1, 2}, {3, 4}, {5, 6}};
    std::ostringstream input;
    // The input layout writes station 1234.5 as km 1.2345, followed by the node count and the
    // midline point. Each node line ends with zeros for its world position, except the y = 0 node,
    // which carries the nullpoint (7, 8).
    s.writeInputDataToFileStream(4, input);
    EXPECT_EQ(input.str(), "E4C12;1.2345;3;10.5;-2\n"
                           "0 1 -1 3 0.0 0.0 0.03\n"
                           "1 1 0 1 7 8 0.04\n"
                           "2 1 2 4 0.0 0.0\n");
    // The input layout reads back (the section number now carries the reach).
    std::istringstream back(input.str());
    CrossSection r;
    CoutCapture quiet;
    ASSERT_EQ(r.readDataFromFileStream(back, true, "x"), 0);
    EXPECT_EQ(r.section_number, "E4C12");
    EXPECT_DOUBLE_EQ(r.nullpoint.x, 7.0);
    EXPECT_EQ(r.ManningValues, s.ManningValues);

    const Midline mid = lineOf<Midline>({{0, 0}, {0, 2000}}, 1000.0);
    std::ostringstream model;
    // The model layout adds dx (250) and a trailing ';' to the header. Each node is placed from
    // the midline: lateral y = -1 at station 1234.5 lies at x = 1 and y = 1234.5 - 1000 = 234.5.
    s.writeDataToFileStream(4, mid, model);
    EXPECT_EQ(model.str(), "E4C12;1.2345;3;10.5;-2;250;\n"
                           "0 1 -1 3 1 234.5 0.03\n"
                           "1 1 0 1 0 234.5 0.04\n"
                           "2 1 2 4 -2 234.5\n");
}

TEST(Writers, ReachWithOneSectionGetsNoRecord)
{
    Edge e = reachWithSections({1200});
    std::ostringstream out;
    CoutCapture log;
    // With a single section, the writer finds the section count and the dx count unequal, so it
    // writes no record and only logs an error.
    e.wirteCrossSectionsToFileStream(out);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(log.hasLine("Error in Edge::wirteCrossSectionsToFileStream, crossSections.size and dx.size do not match"));
}

TEST(Writers, BankNodeFile)
{
    Network net;
    // numberofEdges is set by hand so that it matches the single reach pushed into edges.
    net.numberofEdges = 1;
    net.edges.push_back(reachWithSections({1200, 1300}));
    net.edges[0].edgeNumber = 7;
    e2e::TempDir dir;
    const std::string name = (dir / "banks.txt").string();
    {
        CoutCapture quiet;
        net.writeBankNodesToFile(name, 125.0);
    }
    // Interfaces at y = 0, 250, 500; a 250 m side at 125 gets round(2) - 1 = 1
    // node, with the cells of the side's first interface node.
    EXPECT_EQ(e2e::readFile(name), "q;bank_nodes\n"
                                   "5,0,7,0,0,left\n5,125,7,0,0,left\n5,250,7,0,1,left\n5,375,7,1,1,left\n"
                                   "5,500,7,1,1,left\n"
                                   "-5,0,7,0,0,right\n-5,125,7,0,0,right\n-5,250,7,0,1,right\n"
                                   "-5,375,7,1,1,right\n-5,500,7,1,1,right\n\n");
    // Writing into a folder that does not exist throws a RiverError that names the path.
    try {
        CoutCapture quiet;
        net.writeBankNodesToFile((dir / "missing/banks.txt").string(), 125.0);
        FAIL() << "no error";
    } catch (const RiverError& e) {
        EXPECT_EQ(std::string(e.what()), "Error, could not write the river model file " + (dir / "missing/banks.txt").string());
    }
}

} // namespace

} // namespace reach_and_network_test
