// Junction nodes, the coupling queries of a reach (exchange interval and
// volumes, cell volumes, energy height, bend superelevation, Courant number)
// and the layouts of the reach result files.
#include "FlowTestSupport.h"
#include "RiverTestSupport.h"

#include "brindle/river/Network.h"
#include "brindle/river/RiverSupport.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace flow_node_test {

namespace {

using flowtest::CoutSilence;
using flowtest::rectangle;
using rivertest::CoutCapture;

constexpr double g = 9.81;

// Two reaches of rectangles of width 2 with their beds at 0: reach 0 ends at
// the junction, reach 1 begins there; walls at the far ends.
std::vector<Edge> twoReaches(double level0, double level1)
{
    std::vector<Edge> edges;
    edges.push_back(flowtest::makeReach(std::vector<CrossSection>(6, rectangle(2.0, 0.03)), 5.0, 0));
    edges.push_back(flowtest::makeReach(std::vector<CrossSection>(6, rectangle(2.0, 0.03)), 5.0, 1));
    edges[0].bcTypeLeft = 3;
    edges[1].bcTypeRight = 3;
    if (level0 > 0.0)
        flowtest::setLevel(edges[0], level0);
    if (level1 > 0.0)
        flowtest::setLevel(edges[1], level1);
    return edges;
}

const std::int32_t kReaches[] = {0, 1};
const std::int32_t kFlags[] = {-1, 1};

TEST(JunctionNode, ConstructionMarksTheReachEndsAndDestructionClearsThem)
{
    std::vector<Edge> edges = twoReaches(1.0, 1.0);
    CoutSilence quiet;
    {
        std::vector<RiverNode> nodes;
        nodes.emplace_back(4, 1.0, 2.0, 0.5, 2, kReaches, edges, kFlags);
        EXPECT_EQ(edges[0].flagB, 1);
        EXPECT_EQ(edges[0].flagA, 0);
        EXPECT_EQ(edges[1].flagA, 1);
        EXPECT_EQ(edges[0].bcTypeRight, -1);
        EXPECT_EQ(edges[1].bcTypeLeft, -1);
        EXPECT_DOUBLE_EQ(nodes[0].storage[0], 0.5);
        EXPECT_DOUBLE_EQ(nodes[0].maxHeight, 10000.0);
        EXPECT_EQ(nodes[0].maxIterations, 50);
        // Moving the node (the list grows) keeps one owner of the marks.
        nodes.emplace_back(5, 0.0, 0.0, 0.0, 1, kReaches + 1, edges, kFlags + 1);
        nodes.erase(nodes.begin() + 1);
        EXPECT_EQ(edges[1].flagA, 0);  // node 5 cleared the mark it had set again
        EXPECT_EQ(edges[0].flagB, 1);
    }
    EXPECT_EQ(edges[0].flagB, 0);
    EXPECT_EQ(edges[1].flagA, 0);
    EXPECT_THROW(RiverNode(1.0, 2.0), std::out_of_range);
    EXPECT_THROW(RiverNode(), std::out_of_range);
    const std::int32_t missing[] = {0, 9};
    EXPECT_THROW(RiverNode(0.0, 0.0, 2, missing, edges, kFlags), std::out_of_range);
    EXPECT_EQ(edges[0].flagB, 0);  // the failed construction leaves no mark behind
}

TEST(JunctionNode, DepthOfTheJunction)
{
    CoutSilence quiet;
    {
        // Both ends dry: no depth, all-zero boundary values.
        std::vector<Edge> edges = twoReaches(0.0, 0.0);
        RiverNode node(0.0, 0.0, 0.0, 2, kReaches, edges, kFlags);
        EXPECT_EQ(node.depth, 0.0);
        EXPECT_EQ(flowtest::area(edges[0], edges[0].nx - 1), 0.0);
        EXPECT_EQ(flowtest::discharge(edges[1], 0), 0.0);
    }
    {
        // Still water at 1 m: the junction takes that depth and hands it on.
        std::vector<Edge> edges = twoReaches(1.0, 1.0);
        RiverNode node(0.0, 0.0, 0.0, 2, kReaches, edges, kFlags);
        EXPECT_NEAR(node.depth, 1.0, 1e-10);
        EXPECT_NEAR(flowtest::area(edges[0], edges[0].nx - 1), 2.0, 1e-10);
        EXPECT_NEAR(flowtest::area(edges[1], 1), 2.0, 1e-10);
        EXPECT_NEAR(flowtest::discharge(edges[1], 0), 0.0, 1e-10);
        EXPECT_GT(node.getMaxCourantNumber(0.1), 0.0);
        EXPECT_NEAR(node.getMaxCourantNumber(0.1), std::sqrt(g * 1.0) * 0.1 / 5.0, 1e-9);
    }
    {
        // 2 m against 1 m: the depth lies between them, and the water of the
        // deep reach runs towards the shallow one.
        std::vector<Edge> edges = twoReaches(2.0, 1.0);
        RiverNode node(0.0, 0.0, 0.0, 2, kReaches, edges, kFlags);
        EXPECT_GT(node.depth, 1.0);
        EXPECT_LT(node.depth, 2.0);
        EXPECT_GT(flowtest::discharge(edges[0], edges[0].nx - 1), 0.0);
        EXPECT_GT(flowtest::discharge(edges[1], 0), 0.0);
    }
    {
        // A wet reach meeting a dry one: finite, and the water runs into the dry reach.
        std::vector<Edge> edges = twoReaches(1.0, 0.0);
        RiverNode node(0.0, 0.0, 0.0, 2, kReaches, edges, kFlags);
        EXPECT_TRUE(std::isfinite(node.depth));
        EXPECT_GT(node.depth, 0.0);
        EXPECT_LT(node.depth, 1.0);
        EXPECT_GT(flowtest::discharge(edges[1], 0), 0.0);
    }
}

TEST(JunctionNode, StorageExchangeAndInflow)
{
    CoutSilence quiet;
    std::vector<Edge> edges = twoReaches(1.0, 1.0);
    RiverNode node(0.0, 0.0, 0.0, 2, kReaches, edges, kFlags);
    // Without a storage area the depth is the balance's depth at once.
    node.depth = 0.3;
    node.solveWaterLevel(0.5);
    EXPECT_NEAR(node.depth, 1.0, 1e-9);
    // With one, it moves towards the balance's depth h by the orifice law;
    // h is the depth handed to the reaches (area 2 h in reach 1's outer cell).
    node.setArea(20.0);
    node.depth = 0.3;
    node.solveWaterLevel(0.5);
    const double h = flowtest::area(edges[1], 0) / 2.0;
    EXPECT_GT(h, 0.3);
    EXPECT_LT(h, 1.0);
    EXPECT_NEAR(node.depth, 0.3 + 0.5 * 0.4 * std::sqrt(2.0 * g * (h - 0.3)), 1e-12);
    EXPECT_DOUBLE_EQ(node.getVolume(), node.depth * 20.0);
    node.setSurfaceLevel(-1.0);
    EXPECT_EQ(node.maxHeight, 0.0);
    EXPECT_EQ(node.getVolume(), 0.0);
    node.setSurfaceLevel(2.5);
    EXPECT_DOUBLE_EQ(node.maxHeight, 2.5);

    // Inflow into a junction with no storage fills the reaches: 0.5 m3/s for
    // 200 s into two closed reaches.
    std::vector<Edge> closed = twoReaches(1.0, 1.0);
    RiverNode fed(0.0, 0.0, 0.0, 2, kReaches, closed, kFlags);
    fed.setInflow(0.5);
    const double before = closed[0].getVolume() + closed[1].getVolume();
    flowtest::TimeLoop loop({&closed[0], &closed[1]}, {&fed}, 0.5);
    loop.runUntil(200.0);
    const double gained = closed[0].getVolume() + closed[1].getVolume() - before;
    EXPECT_NEAR(gained, 0.5 * 200.0, 0.05 * 100.0);
}

TEST(JunctionNode, FilesAndStore)
{
    std::vector<Edge> edges = twoReaches(1.0, 1.0);
    e2e::TempDir dir;
    e2e::InFolder here(dir.path());
    CoutSilence quiet;
    RiverNode node(7, 3.0, 0.0, 0.0, 2, kReaches, edges, kFlags);
    node.maxHeight = 10000.0;
    ASSERT_EQ(node.initFileOutput(), 0);
    EXPECT_EQ(e2e::readFile(dir / "Node7.info"), "0 Area\n10000 maxHeight\n3 X\n0 Y\n0 Z\n");
    EXPECT_EQ(e2e::readFile(dir / "Node7.data"), "");
    node.depth = 1.25;
    ASSERT_EQ(node.writeData(), 0);
    node.depth = 0.5;
    ASSERT_EQ(node.writeData(), 0);
    EXPECT_EQ(e2e::readFile(dir / "Node7.data"), "1.25\n0.5\n");
    node.resetStore();
    node.storeResult(1.0);
    node.storeResult(2.0);
    EXPECT_EQ(node.storeCount, 2);
    EXPECT_EQ(node.depthStore, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(node.storeActive, 1);
}

TEST(JunctionNode, TheNetworkDestroysItsNodesBeforeItsReaches)
{
    auto net = std::make_unique<Network>();
    net->edges = twoReaches(1.0, 1.0);
    {
        CoutSilence quiet;
        net->nodes.emplace_back(0, 0.0, 0.0, 0.0, 2, kReaches, net->edges, kFlags);
    }
    // A node that outlived the reaches would clear marks in freed memory;
    // the address sanitizer build reports it.
    net.reset();
    SUCCEED();
}

// Reach of rectangles of width 4 (area = 4 depth) with their beds at 95 and
// walls to 100; cells 10 m long.
Edge bankReach()
{
    return flowtest::makeReach(std::vector<CrossSection>(3, rectangle(4.0, 0.03, 95.0, 5.0)), 10.0);
}

void setCell(Edge& e, int ix, double A, double Q)
{
    e.q[static_cast<std::size_t>(e.nxnq(ix, 0))] = A;
    e.q[static_cast<std::size_t>(e.nxnq(ix, 1))] = Q;
}

TEST(Coupling, IntervalToTheNextExchange)
{
    Edge e = bankReach();
    CoutSilence quiet;
    EXPECT_THROW(e.getDeltaToNextExchangeTimestep(1.0, 1000.0), RiverError);
    // Levels of all cells: 99.4 at 0 s, 99.5 at 10 s; the banks are at 100.
    flowtest::setLevel(e, 99.4);
    e.storeState(0.0);
    EXPECT_DOUBLE_EQ(e.getDeltaToNextExchangeTimestep(1.0, 1000.0), (100.0 - 99.4) * 1000.0 / 100.0);
    flowtest::setLevel(e, 99.5);
    e.storeState(10.0);
    EXPECT_NEAR(e.getDeltaToNextExchangeTimestep(1.0, 1000.0), 50.0, 1e-6);
    EXPECT_NEAR(e.getDeltaToNextExchangeTimestep(1.0, 20.0), 20.0, 1e-12);
    flowtest::setLevel(e, 99.5);
    e.storeState(20.0);
    EXPECT_DOUBLE_EQ(e.getDeltaToNextExchangeTimestep(1.0, 1000.0), 1000.0);  // steady below the bank
    flowtest::setLevel(e, 99.2);
    e.storeState(30.0);
    EXPECT_DOUBLE_EQ(e.getDeltaToNextExchangeTimestep(1.0, 1000.0), 1.0);  // falling
    flowtest::setLevel(e, 100.5);
    e.storeState(40.0);
    EXPECT_DOUBLE_EQ(e.getDeltaToNextExchangeTimestep(1.0, 1000.0), 1.0);  // over the bank
}

TEST(Coupling, ExtractableAndExchangedVolumes)
{
    Edge e = bankReach();
    double volume = -1.0;
    CoutCapture out;
    setCell(e, 2, 4.0 * 3.0, 0.0);  // 3 m deep: level 98
    ASSERT_EQ(e.getMaxExtractableVolume(2, 97.5, volume), 0);
    EXPECT_DOUBLE_EQ(volume, (12.0 - 10.0) * 10.0);
    EXPECT_DOUBLE_EQ(e.crossSections[2].minBankArea, 10.0);
    ASSERT_EQ(e.getMaxExtractableVolume(2, 99.0, volume), 0);
    EXPECT_DOUBLE_EQ(volume, 0.0);
    // Below the bottom: the lower bank crest (100) instead.
    ASSERT_EQ(e.getMaxExtractableVolume(2, 90.0, volume), 0);
    EXPECT_DOUBLE_EQ(volume, 0.0);
    EXPECT_TRUE(out.hasLine("The minimum of the crossSections banks is used instead"));
    EXPECT_EQ(e.getMaxExtractableVolume(7, 97.0, volume), 2);

    // Exchange over the left crest (100) with water 0.5 m deep on ground at
    // 99: the mean river depth of the states stored in [0, 10] is 5.5.
    setCell(e, 3, 4.0 * 5.0, 0.0);
    e.storeState(0.0);
    setCell(e, 3, 4.0 * 6.0, 0.0);
    e.storeState(10.0);
    setCell(e, 3, 4.0 * 9.0, 0.0);
    e.storeState(20.0);
    const double expected = e.crossSections[3].calcOverflowDischarge(0.5, 99.0, 2.0, 5.5, false, 10.0);
    EXPECT_GT(expected, 0.0);
    EXPECT_DOUBLE_EQ(e.getExchangeVolumeForCell(3, 0.5, 99.0, 2.0, false, 0.0, 10.0), expected);
    // No stored state in the interval: the present depth (9 m) stands for it.
    EXPECT_DOUBLE_EQ(e.getExchangeVolumeForCell(3, 0.5, 99.0, 2.0, false, 11.0, 15.0),
                     e.crossSections[3].calcOverflowDischarge(0.5, 99.0, 2.0, 9.0, false, 4.0));
    EXPECT_THROW(e.getExchangeVolumeForCell(9, 0.5, 99.0, 2.0, false, 0.0, 10.0), RiverError);
}

TEST(Coupling, CellVolumesAndPerCellQuantities)
{
    Edge e = bankReach();
    setCell(e, 2, 8.0, 4.0);
    setCell(e, 3, 4.0, -2.0);
    setCell(e, 4, 0.0, 0.0);
    double volume = 0.0;
    ASSERT_EQ(e.getCellVolume(2, volume), 0);
    EXPECT_DOUBLE_EQ(volume, 80.0);
    EXPECT_EQ(e.getCellVolume(-1, volume), 2);
    EXPECT_DOUBLE_EQ(e.getVolume(), 120.0);

    EXPECT_DOUBLE_EQ(e.changeCellVolume(20.0, 2), 20.0);  // adding keeps the discharge
    EXPECT_DOUBLE_EQ(flowtest::area(e, 2), 10.0);
    EXPECT_DOUBLE_EQ(flowtest::discharge(e, 2), 4.0);
    EXPECT_DOUBLE_EQ(e.changeCellVolume(-50.0, 2), -50.0);  // taking keeps the velocity
    EXPECT_DOUBLE_EQ(flowtest::area(e, 2), 5.0);
    EXPECT_DOUBLE_EQ(flowtest::discharge(e, 2), 2.0);
    EXPECT_DOUBLE_EQ(e.changeCellVolume(-500.0, 3), -40.0);  // empties the cell
    EXPECT_DOUBLE_EQ(flowtest::area(e, 3), 0.0);
    EXPECT_DOUBLE_EQ(flowtest::discharge(e, 3), 0.0);
    EXPECT_DOUBLE_EQ(e.changeCellVolume(-5.0, 4), 0.0);
    try {
        e.changeCellVolume(1.0, 99);
        FAIL();
    } catch (const std::invalid_argument& ex) {
        EXPECT_STREQ(ex.what(), "cell number out of bounds");
    }

    double zeta = 0.0;
    double energy = 0.0;
    ASSERT_EQ(e.getWaterlevelAndEnergyHeight(2, zeta, energy), 0);
    EXPECT_DOUBLE_EQ(zeta, 96.25);
    EXPECT_DOUBLE_EQ(energy, 96.25 + 0.4 * 0.4 / 19.62);
    ASSERT_EQ(e.getWaterlevelAndEnergyHeight(3, zeta, energy), 0);
    EXPECT_DOUBLE_EQ(energy, 95.0);

    double rise = 0.0;
    e.crossSections[2].bend = 0.01;
    ASSERT_EQ(e.getBendSuperelevation(2, rise), 0);
    EXPECT_DOUBLE_EQ(rise, 0.01 * 4.0 * 0.4 * 0.4 / 19.62);
    ASSERT_EQ(e.getBendSuperelevation(3, rise), 0);
    EXPECT_EQ(rise, 0.0);

    EXPECT_DOUBLE_EQ(e.getCourantNumber(2, 2.0), (std::sqrt(g * 1.25) + 0.4) * 2.0 / 10.0);
    setCell(e, 3, 1e-5, 1.0);
    EXPECT_EQ(e.getCourantNumber(3, 2.0), 0.0);
}

TEST(ResultFiles, LayoutsOfTheDataMassAndSnapshotFiles)
{
    // Rectangles of width 2 with their beds at 100: A = 2 and Q = 4 give
    // h = 1 and H = 100 + 1 + 2 * 0.5 * 2 / 9.81.
    Edge e = flowtest::makeReach(std::vector<CrossSection>(3, rectangle(2.0, 0.03, 100.0)), 10.0, 6);
    setCell(e, 2, 2.0, 4.0);
    setCell(e, 3, 0.0, 0.0);
    setCell(e, 4, 1e-9, 0.0);
    e.massIn = 1.5;
    e.massStored = 2e6;
    e.massOut = 1e-5;
    e.massError = 0.25;
    e2e::TempDir dir;
    e2e::InFolder here(dir.path());
    ASSERT_EQ(e.writeDataFile(), 0);
    ASSERT_EQ(e.writeDataFile(), 0);
    // An area of exactly 1e-9 counts as dry: H is the bed level. Its depth,
    // 5e-10 above a level of 100, keeps only a few digits.
    const std::string block = "2\t4\t1\t101.204\n0\t0\t0\t100\n1e-09\t0\tDEPTH\t100\n";
    std::string data = e2e::readFile(dir / "Edge6.data");
    const std::size_t third = data.find("1e-09\t0\t");
    ASSERT_NE(third, std::string::npos);
    const std::string depth = data.substr(third + 8, data.find('\t', third + 8) - third - 8);
    EXPECT_NEAR(std::stod(depth), 5e-10, 1e-13);
    std::string expected = block + block;
    for (std::size_t at = expected.find("DEPTH"); at != std::string::npos; at = expected.find("DEPTH"))
        expected.replace(at, 5, depth);
    EXPECT_EQ(data, expected);
    ASSERT_EQ(e.writeMassFile(), 0);
    EXPECT_EQ(e2e::readFile(dir / "Edge6mass.data"), "1.5\t2e+06\t1e-05\t0.25\n");
    EXPECT_NEAR(100.0 + 1.0 + 2.0 * 0.5 * 2.0 / 9.81, 101.2038736, 1e-7);

    ASSERT_EQ(e.writeStateFile(12), 0);
    EXPECT_EQ(e2e::readFile(dir / "E6.Edge12"), "2\t2\t4\t100\n3\t0\t0\t100\n4\t1e-09\t0\t100\n");
    setCell(e, 2, 3.0, 0.0);
    ASSERT_EQ(e.writeStateFile(12), 0);
    EXPECT_EQ(e2e::readFile(dir / "E6.Edge12").substr(0, 11), "2\t3\t0\t100\n3");
    e.applyBoundaryConditions();
    ASSERT_EQ(e.writeStateFileWithCoordinates(13), 0);
    EXPECT_EQ(e2e::listFiles(dir.path()).size(), 4u);
    const std::string full = e2e::readFile(dir / "E6.Edge13");
    EXPECT_EQ(full.substr(0, full.find('\n') + 1), "0\t0\t0\t3\t0\t100\t1.5\n");

    CoutCapture out;
    e.printState();
    EXPECT_TRUE(out.hasLine("ix= 2 A= 3 Q= 0"));
    EXPECT_TRUE(out.hasLine("ix= 6 Aux= 100"));

    // A file that cannot be opened (a folder of that name) is a result 1.
    e2e::TempDir blocked;
    e2e::InFolder there(blocked.path());
    for (const char* name : {"Edge6.data", "Edge6mass.data", "E6.Edge1", "Edge6.info"})
        blocked.mkdir(name);
    EXPECT_EQ(e.writeDataFile(), 1);
    EXPECT_EQ(e.writeMassFile(), 1);
    EXPECT_EQ(e.writeStateFile(1), 1);
    EXPECT_EQ(e.writeStateFileWithCoordinates(1), 1);
    EXPECT_EQ(e.initFileOutput(), 1);
}

} // namespace

} // namespace flow_node_test
