// Networks for the flow computation: set up from the builder's own
// cross-section model file and a node file, run in time, and written as the
// network, reach and node result files; the other set-ups and the readers of
// initial and boundary conditions.
#include "FlowTestSupport.h"
#include "RiverEndToEnd.h"
#include "RiverTestSupport.h"

#include "brindle/river/Network.h"
#include "brindle/river/RiverModelBuilder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace flow_network_test {

namespace {

using flowtest::CoutSilence;
using rivertest::CoutCapture;
using rivertest::StdinTrap;

// Splits text at each newline. A final newline adds no empty last line, so "a\nb\n" gives two
// lines and empty text gives none; this keeps the result-line counts exact.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Splits a line at tabs and parses each field with strtod. The expectation fails when any
// character is left over, such as "1x", but the parsed prefix is still pushed. An empty field
// parses as 0 and passes the check.
std::vector<double> tabNumbers(const std::string& line)
{
    std::vector<double> values;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        char* end = nullptr;
        values.push_back(std::strtod(field.c_str(), &end));
        EXPECT_EQ(*end, '\0') << "not a number: " << field << " in " << line;
    }
    return values;
}

// The straight reach of the builder's tests, twice: reach 0 ends where reach 1
// begins. Sections after fitting: E*C1 at km 1.02 with its bed at 1 (a V of
// width 10 at level 3), E*C2 at km 1.08 with its bed at 2 (width 5 at level 3);
// both cells 50 m long.
class RoundTrip : public ::testing::Test {
protected:
    // Builds the model file "r.cross_sections.mod" once per test by running the builder on fresh
    // input files. The set-up stops at the first failed assertion, so a builder result other than
    // 0 ends the test before any network is read.
    void SetUp() override
    {
        using namespace rivere2e;
        // Both reaches of the edge list name the same four input files, so they get identical
        // sections; that is why Edge1.info must equal Edge0.info.
        writeAll(dir, with(straightReach(), {"r.edges", "2\n0 m0.txt l0.txt r0.txt c0.txt\n1 m0.txt l0.txt r0.txt c0.txt\n"}));
        // One node, id 7, at X 0, Y 100, Z 0, joining two reaches. Flag -1 ties it to the end of
        // reach 0 (flagB) and flag 1 to the start of reach 1 (flagA).
        dir.write("junction.nodes", "1\n7 0 100 0 2\n0 -1\n1 1\n");
        // Each record is a section name, then its level and discharge. A level of 3 over E*C1's
        // bed at 1 gives a V area of 0.5·10·2 = 10. Over E*C2's bed at 2 it gives 0.5·5·1 = 2.5.
        dir.write("initial.txt", "E0C1\n3.0 0\nE0C2\n3.0 0\nE1C1\n3.0 0\nE1C2\n3.0 0\n");
        // End -1 is the upstream end of reach 0 and takes type 2 with discharge 0.35. End 1 is the
        // downstream end of reach 1 and takes type 1 with level 3.0, which becomes area 2.5 in the
        // last cell.
        dir.write("boundary.txt", "E0B-1\n2 0.35\nE1B1\n1 3.0\n");
        CoutSilence quiet;
        RiverModelBuilder builder;
        ASSERT_EQ(builder.initRiverModel("r", "m", 1000.0, 25.0), 0);
        rivere2e::expectFiniteOutputs(dir.path());
    }

    std::string file(const std::string& name) const { return e2e::readFile(dir / name); }

    // dir is declared before here. Members are built in declaration order, so dir.path() already
    // exists when here is constructed.
    e2e::TempDir dir;
    e2e::InFolder here{dir.path()};
};

TEST_F(RoundTrip, TheBuildersModelFileRunsAndWritesItsResultFiles)
{
    // The trap lets the test check, after the run, that nothing read from standard input.
    StdinTrap trap;
    Network net;
    {
        CoutSilence quiet;
        ASSERT_EQ(net.initRiverNetwork("r.cross_sections.mod", "junction.nodes"), 0);
    }
    ASSERT_EQ(net.edges.size(), 2u);
    ASSERT_EQ(net.nodes.size(), 1u);
    EXPECT_EQ(net.numberofEdges, 2);
    EXPECT_EQ(net.numberofNodes, 1);
    EXPECT_EQ(net.isInitialized, 1);
    EXPECT_EQ(net.crossSectionInput, 1);
    // Each reach has 2 sections plus two extra cells at each end, so dx holds 2 + 4 = 6 cell
    // lengths of 50 m.
    for (const Edge& e : net.edges) {
        EXPECT_EQ(e.inx, 2);
        EXPECT_EQ(e.dx, std::vector<double>(6, 50.0));
    }
    EXPECT_EQ(net.edges[0].flagB, 1);
    EXPECT_EQ(net.edges[1].flagA, 1);
    // Sections are indexed like cells, so index 3 is the second real cell, E0C2.
    EXPECT_EQ(net.edges[0].crossSections[3].section_number, "E0C2");

    // Files of the set-up.
    EXPECT_EQ(file("Network.info"), "2 number of Edges\n1 number of Nodes\n");
    // The set-up only creates the time and data files; the run appends lines to them later.
    EXPECT_EQ(file("Network.time"), "");
    EXPECT_EQ(file("Edge0.info"), "0 radius\n2 inx\n1\t0\t20\t1\n2\t-2\t80\t2\n");
    EXPECT_EQ(file("Edge1.info"), file("Edge0.info"));
    EXPECT_EQ(file("Edge0.data"), "");
    EXPECT_EQ(file("Edge1mass.data"), "");
    EXPECT_EQ(file("Node7.info"), "0 Area\n10000 maxHeight\n0 X\n100 Y\n0 Z\n");
    EXPECT_EQ(file("Node7.data"), "");

    // Initial and boundary conditions from their files.
    {
        CoutSilence quiet;
        ASSERT_EQ(net.readInitialConditions("initial.txt"), 0);
        ASSERT_EQ(net.readBoundaryConditions("boundary.txt"), 0);
    }
    Edge& upper = net.edges[0];
    Edge& lower = net.edges[1];
    EXPECT_DOUBLE_EQ(flowtest::area(upper, 2), 10.0);
    EXPECT_NEAR(flowtest::area(upper, 3), 2.5, 1e-7);  // the model file keeps 9 digits of 13/3
    // The upstream record sets the left type, and its discharge lands in cell 0, outside the real
    // cells 2 and 3.
    EXPECT_EQ(upper.bcTypeLeft, 2);
    EXPECT_DOUBLE_EQ(flowtest::discharge(upper, 0), 0.35);
    EXPECT_EQ(lower.bcTypeRight, 1);
    EXPECT_NEAR(flowtest::area(lower, 5), 2.5, 1e-7);

    std::ostringstream depths;
    upper.writeDepths(depths);
    // Each depth is the initial level minus the bed: 3 − 1 = 2 and 3 − 2 = 1.
    EXPECT_EQ(depths.str(), "2 1 ");
    ASSERT_EQ(upper.writeDataFile(), 0);
    // One line per real cell: area, discharge, depth, and energy height. With no discharge the
    // energy height equals the level, 3.
    EXPECT_EQ(file("Edge0.data"), "10\t0\t2\t3\n2.5\t0\t1\t3\n");

    // The run: junction first, then steps with their result lines.
    RiverNode& node = net.nodes[0];
    CoutSilence quiet;
    // The junction solves its depth once before the first step, so both reaches see the node's
    // values from the start.
    node.solveWaterLevel(-1.0);
    flowtest::TimeLoop loop({&upper, &lower}, {&node}, 0.5);
    for (int k = 0; k < 20; ++k) {
        loop.advance(loop.nextDt());
        net.appendTime(loop.time());
        // Every step appends one data block and one mass line per reach, stores its state at the
        // new time, and appends one node depth line.
        for (Edge& e : net.edges) {
            e.writeDataFile();
            e.writeMassFile();
            e.storeState(loop.time());
        }
        node.writeData();
    }
    EXPECT_EQ(upper.writeStateFile(3), 0);
    EXPECT_EQ(upper.writeStateFileWithCoordinates(4), 0);
    EXPECT_EQ(upper.writeInterpolationTables(), 0);
    EXPECT_EQ(trap.reads(), 0);

    const std::vector<std::string> times = linesOf(file("Network.time"));
    ASSERT_EQ(times.size(), 20u);
    for (std::size_t k = 1; k < times.size(); ++k)
        EXPECT_LT(std::stod(times[k - 1]), std::stod(times[k]));

    const std::vector<std::string> data = linesOf(file("Edge0.data"));
    // Two lines per call and 21 calls: one write before the run plus twenty inside it.
    ASSERT_EQ(data.size(), 2u * 21u);
    for (const std::string& line : data) {
        const std::vector<double> v = tabNumbers(line);
        ASSERT_EQ(v.size(), 4u) << line;
        EXPECT_GE(v[0], 0.0);
    }
    const std::vector<std::string> mass = linesOf(file("Edge1mass.data"));
    // The set-up left the mass file empty, so only the twenty steps wrote to it.
    ASSERT_EQ(mass.size(), 20u);
    for (const std::string& line : mass) {
        const std::vector<double> v = tabNumbers(line);
        ASSERT_EQ(v.size(), 4u) << line;
        // The columns are inflow, stored, outflow and error, so each line must satisfy error = out
        // − in + stored. The tolerance is relative to the stored volume, with an absolute floor of
        // 1e-5.
        EXPECT_NEAR(v[3], v[2] - v[0] + v[1], 1e-5 * std::max(1.0, std::fabs(v[1]))) << line;
    }
    const std::vector<std::string> snapshot = linesOf(file("E0.Edge3"));
    // A snapshot holds one line per real cell: index, area, discharge, bed. The second line
    // therefore starts with cell 3 and ends with E0C2's bed at 2.
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(tabNumbers(snapshot[0]).size(), 4u);
    EXPECT_EQ(snapshot[1].substr(0, 2), "3\t");
    EXPECT_EQ(snapshot[1].substr(snapshot[1].rfind('\t')), "\t2");
    const std::vector<std::string> full = linesOf(file("E0.Edge4"));
    // The file with coordinates covers all six cells, including the extra ones, and each line has
    // seven fields.
    ASSERT_EQ(full.size(), 6u);
    EXPECT_EQ(full[0].substr(0, 7), "0\t0\t20\t");
    for (const std::string& line : full)
        EXPECT_EQ(tabNumbers(line).size(), 7u);
    EXPECT_EQ(file("Pres_2.txt"), "0\t0\t1\t0\t0\t0\t0\t0.04\t0.04\n10\t2\t3\t10\t10\t10.7703\t10.7703\t0.035\t0.035\n");
    EXPECT_EQ(file("Pres_0.txt"), file("Pres_2.txt"));
    EXPECT_EQ(linesOf(file("Node7.data")).size(), 20u);
    // storeState ran once per step, and nothing else adds to the store.
    EXPECT_EQ(upper.storeCount, 20);
}

TEST_F(RoundTrip, BoundaryConditionsOfAJunctionEndAreKept)
{
    Network net;
    CoutCapture out;
    ASSERT_EQ(net.initRiverNetwork("r.cross_sections.mod", "junction.nodes"), 0);
    // The second record targets reach 0's downstream end, which the node owns with type −1. The
    // reader refuses it and returns 2. The first record stays applied, and the third record's
    // junction end keeps −1.
    dir.write("node-end.txt", "E1B1\n1 3.0\nE0B1\n2 1.0\nE1B-1\n2 1.0\n");
    EXPECT_EQ(net.readBoundaryConditions("node-end.txt"), 2);
    EXPECT_TRUE(out.hasLine("Error, Boundary condition type -1 will not be overwritten"));
    EXPECT_EQ(net.edges[1].bcTypeRight, 1);  // the record before it was applied
    EXPECT_EQ(net.edges[1].bcTypeLeft, -1);
    dir.write("far.txt", "E2B1\n2 1.0\n");
    // With only reaches 0 and 1, the name E2 is out of range and the result is 1.
    EXPECT_EQ(net.readBoundaryConditions("far.txt"), 1);
    EXPECT_TRUE(out.hasLine("Edge number out of bounds"));
    dir.write("far-ic.txt", "E7C3\n1 0\n");
    EXPECT_EQ(net.readInitialConditions("far-ic.txt"), 1);
    // A missing file for either reader gives 0 here.
    EXPECT_EQ(net.readInitialConditions("missing.txt"), 0);
    EXPECT_EQ(net.readBoundaryConditions("missing.txt"), 0);
}

TEST(NetworkFiles, BoundaryConditionRecords)
{
    // One reach of 4 rectangles of width 2 (area = 2 * level).
    struct Case {
        const char* what;
        std::string records;
        int leftType;
        int rightType;
        double leftDischarge;
        double rightArea;
    };
    const std::vector<Case> cases = {
        {"upstream discharge", "E0B-1\n2 0.35\n", 2, 0, 0.35, 0.0},
        {"downstream level, value on the type's line", "E0B1\n1 1.25\n", 0, 1, 0.0, 2.5},
        {"both, values on lines of their own, no last line end", "E0B-1\n2\n0.5\nE0B1\n1\n1.5", 2, 1, 0.5, 3.0},
        {"end 0 is the downstream end", "E0B0\n2 0.75\n", 0, 2, 0.0, 0.0},
        {"other types carry no value and change nothing", "E0B1\n3\nE0B-1\n2 0.25\n", 2, 0, 0.25, 0.0},
        {"Windows line ends and a blank line", "E0B-1\r\n2 0.125\r\n\r\nE0B1\r\n1 0.5\r\n", 2, 1, 0.125, 1.0},
    };
    for (const Case& c : cases) {
        e2e::TempDir dir;
        dir.write("bc.txt", c.records);
        Network net;
        // Each case gets a fresh network and folder, so one case's types and values cannot carry
        // into the next.
        net.edges.push_back(flowtest::makeReach(std::vector<CrossSection>(4, flowtest::rectangle(2.0, 0.03)), 5.0));
        CoutSilence quiet;
        EXPECT_EQ(net.readBoundaryConditions((dir / "bc.txt").string()), 0) << c.what;
        const Edge& e = net.edges[0];
        EXPECT_EQ(e.bcTypeLeft, c.leftType) << c.what;
        EXPECT_EQ(e.bcTypeRight, c.rightType) << c.what;
        EXPECT_DOUBLE_EQ(flowtest::discharge(e, 0), c.leftDischarge) << c.what;
        // For type 1 the level becomes area 2·level in the last cell, for example 1.5 → 3.0. A
        // type-2 right end only occurs in the end-0 case, with 0.75.
        if (c.rightType == 1) {
            EXPECT_DOUBLE_EQ(flowtest::area(e, e.nx - 1), c.rightArea) << c.what;
        }
        if (c.rightType == 2) {
            EXPECT_DOUBLE_EQ(flowtest::discharge(e, e.nx - 1), 0.75) << c.what;
        }
    }
}

// One block of the combined cross-section file: a rectangle of width 2.
std::string block(const std::string& name, double km)
{
    std::ostringstream out;
    // The header carries the name, the km, and the km times 1000 (0.02 → 20), followed by four
    // point lines.
    out << name << ";" << km << ";4;" << km * 1000 << ";0;10;\n"
        << "0 1 0 5 0 0 0.03\n1 1 0 0 0 0 0.03\n2 1 2 0 2 0 0.03\n3 1 2 5 2 0\n";
    return out.str();
}

TEST(NetworkFiles, CombinedCrossSectionFile)
{
    e2e::TempDir dir;
    e2e::InFolder here(dir.path());  // the set-up writes its information files
    dir.write("none.nodes", "0\n");
    {
        // A blank line separates the two reaches. The parser logs an empty first line for it at
        // least once.
        dir.write("two.mod", block("E0C1", 0.01) + block("E0C2", 0.02) + "\n" + block("E1C1", 0.01) +
                                 block("E1C2", 0.02));
        Network net;
        CoutCapture out;
        ASSERT_EQ(net.initRiverNetwork((dir / "two.mod").string(), (dir / "none.nodes").string()), 0);
        ASSERT_EQ(net.edges.size(), 2u);
        EXPECT_EQ(net.edges[1].edgeNumber, 1);
        EXPECT_EQ(net.edges[0].inx, 2);
        EXPECT_EQ(net.edges[1].inx, 2);
        EXPECT_GE(out.countLine("firstline = \"\""), 1);
    }
    {
        // Reach 0 resumes after reach 1 has started. This fails with result 1, and the two reaches
        // already read remain in the network.
        dir.write("again.mod", block("E0C1", 0.01) + block("E1C1", 0.01) + block("E0C2", 0.02));
        Network net;
        CoutCapture out;
        EXPECT_EQ(net.initRiverNetwork((dir / "again.mod").string(), (dir / "none.nodes").string()), 1);
        EXPECT_TRUE(out.hasLine("Error reading Cross Section. The current edge number is already in use"));
        EXPECT_EQ(net.edges.size(), 2u);
    }
    {
        // A header without 'E' belongs to reach 0.
        dir.write("plain.mod", block("C1", 0.01) + block("C2", 0.02));
        Network net;
        CoutSilence quiet;
        ASSERT_EQ(net.initRiverNetwork((dir / "plain.mod").string(), (dir / "none.nodes").string()), 0);
        ASSERT_EQ(net.edges.size(), 1u);
        EXPECT_EQ(net.edges[0].edgeNumber, 0);
    }
    {
        Network net;
        CoutCapture out;
        // An absent model file gives result 1 and a message naming the full path.
        EXPECT_EQ(net.initRiverNetwork((dir / "absent.mod").string(), (dir / "none.nodes").string()), 1);
        EXPECT_TRUE(out.hasLine("Error, could not read from " + (dir / "absent.mod").string()));
    }
}

TEST(NetworkFiles, NodeFileErrorsBuildNoNode)
{
    e2e::TempDir dir;
    e2e::InFolder here(dir.path());
    dir.write("one.mod", block("E0C1", 0.01) + block("E0C2", 0.02));
    struct Case {
        const char* what;
        std::string nodes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a missing reach", "1\n0 0 0 0 1\n3 1\n", "Error, node record 0 of NODES names the reach 3, which does not exist"},
        {"a record cut short", "2\n0 0 0 0 1\n0 1\n1 5 5", "Error reading node record 1 of NODES"},
        {"no count", "nodes\n", "Error reading number of nodes from NODES"},
        {"no reaches", "1\n0 0 0 0 0\n", "Error, node record 0 of NODES connects no reach"},
        {"more reaches than the network", "1\n0 0 0 0 2147483647\n0 1\n",
         "Error, node record 0 of NODES connects 2147483647 reaches, but the network has only 1"},
    };
    for (const Case& c : cases) {
        dir.write("n.nodes", c.nodes);
        const std::string nodes = (dir / "n.nodes").string();
        Network net;
        CoutCapture out;
        EXPECT_EQ(net.initRiverNetwork((dir / "one.mod").string(), nodes), 1) << c.what;
        std::string message = c.message;
        // Messages name the node file by its path, so the placeholder is replaced with it before
        // matching.
        message.replace(message.find("NODES"), 5, nodes);
        EXPECT_TRUE(out.hasLine(message)) << c.what << "\n" << out.text();
        EXPECT_LE(net.nodes.size(), 1u) << c.what;
        // In the cut-short case the first record is complete, so one node may already exist; every
        // other case must leave no node at all.
        if (std::string(c.what) != "a record cut short") {
            EXPECT_TRUE(net.nodes.empty()) << c.what;
        }
    }
}

// The set-up of a network in a child process whose address space may grow by
// at most limitMiB: its result as the exit code, or -1 when it did not end by
// itself (killed), or 99 when it raised an exception (an allocation failed).
int setUpInChild(const std::string& sections, const std::string& nodes, long limitMiB)
{
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0;
        // The first field of statm is the current address-space size in pages. The limit is that
        // size in bytes plus limitMiB shifted by 20, for example 256 → 268435456 bytes of
        // headroom.
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (static_cast<rlim_t>(limitMiB) << 20);
        // The limit is applied only when the memory limit is enforced. A failed setrlimit exits
        // with 100, which matches none of the expected results.
        if (e2e::memoryLimitEnforced() && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(100);
        int result = 99;  // an exception: the allocation failed
        try {
            CoutSilence quiet;
            Network net;
            result = net.initRiverNetwork(sections, nodes);
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit yields its code. A child killed by a signal yields −1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NetworkFiles, NodeFileCountsAreBoundedBeforeAnythingIsAllocated)
{
    // 2147483647 reaches at one node would take two arrays of 8 GiB; the
    // count is refused against the one reach of the network first.
    e2e::TempDir dir;
    e2e::InFolder here(dir.path());
    dir.write("one.mod", block("E0C1", 0.01) + block("E0C2", 0.02));
    dir.write("huge.nodes", "1\n0 0 0 0 2147483647\n0 1\n");
    dir.write("fine.nodes", "1\n0 0 0 0 1\n0 1\n");
    // Result 1 shows the count was refused. An allocation attempted first would have given 99, or
    // −1 if the child was killed.
    EXPECT_EQ(setUpInChild("one.mod", "huge.nodes", 256), 1);
    // The limit leaves room for a sound set-up.
    EXPECT_EQ(setUpInChild("one.mod", "fine.nodes", 256), 0);
}

TEST(NetworkFiles, EdgeListSetUpReadsTokens)
{
    e2e::TempDir dir;
    dir.write("s.cs", block("1", 0.0) + block("2", 0.1));
    dir.write("none.nodes", "0\n");
    struct Case {
        const char* what;
        std::string list;
        int result;
        std::size_t reaches;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a record on one line", "1\n0 m.mid l.bank r.bank s.cs\n", 0, 1, ""},
        {"a token per line", "1\n0\nm.mid\nl.bank\nr.bank\ns.cs\n", 0, 1, ""},
        {"numbers out of order", "2\n0 m l r s.cs\n5 m l r s.cs\n", 0, 2,
         "error, at the current state edge number must be numbers 0,1,2,3,..."},
        {"a record cut short", "2\n0 m l r s.cs\n1 m l", 1, 1, "Error reading rightBankFileName for edge 1 from LIST"},
        {"no count", "two\n", 1, 0, "Error reading number of edges from LIST"},
    };
    for (const Case& c : cases) {
        // The folder is entered inside each case, and net.edges and Network.info are read relative
        // to it.
        e2e::InFolder here(dir.path());
        dir.write("net.edges", c.list);
        Network net;
        CoutCapture out;
        EXPECT_EQ(net.initRiverNetworkFromEdges("net.edges", "none.nodes"), c.result) << c.what;
        EXPECT_EQ(net.edges.size(), c.reaches) << c.what;
        if (!c.message.empty()) {
            std::string message = c.message;
            // Only some messages contain the file name, so the replacement is skipped when "LIST"
            // is absent.
            const std::size_t at = message.find("LIST");
            if (at != std::string::npos)
                message.replace(at, 4, "net.edges");
            EXPECT_TRUE(out.hasLine(message)) << c.what;
        }
        if (c.result == 0) {
            EXPECT_EQ(net.edges[0].inx, 2) << c.what;
            EXPECT_EQ(net.edges.back().edgeNumber, static_cast<int>(c.reaches) - 1) << c.what;
            EXPECT_EQ(e2e::readFile(dir / "Network.info"),
                      std::to_string(c.reaches) + " number of Edges\n0 number of Nodes\n");
        }
    }
}

TEST(NetworkFiles, ExampleAndSingleReachSetUps)
{
    e2e::TempDir dir;
    e2e::InFolder here(dir.path());
    // Writes the five files that the example set-up reads, each with two sections of a rectangle.
    for (int i = 0; i < 5; ++i)
        dir.write(Network::exampleCrossSectionFile(i), block("E" + std::to_string(i) + "C1", 0.0) +
                                                           block("E" + std::to_string(i) + "C2", 0.05));
    {
        Network net;
        CoutSilence quiet;
        ASSERT_EQ(net.initExampleNetwork(), 0);
        EXPECT_EQ(net.edges.size(), 5u);
        EXPECT_EQ(net.nodes.size(), 2u);
        EXPECT_EQ(e2e::readFile(dir / "Network.info"), "5 number of Edges\n2 number of Nodes\n");
        EXPECT_EQ(net.edges[0].bcTypeLeft, 2);
        EXPECT_DOUBLE_EQ(flowtest::discharge(net.edges[0], 0), 0.2);
        EXPECT_EQ(net.edges[0].bcTypeRight, -1);  // node 0
        EXPECT_EQ(net.edges[1].bcTypeLeft, -1);
        EXPECT_EQ(net.edges[1].bcTypeRight, -1);
        EXPECT_EQ(net.edges[4].flagA, 1);
        EXPECT_EQ(net.nodes[1].id, 1);
        EXPECT_DOUBLE_EQ(net.nodes[1].x, 6.0);
    }
    {
        Network net;
        CoutSilence quiet;
        ASSERT_EQ(net.initSingleEdge("m", "l", "r", Network::exampleCrossSectionFile(2)), 0);
        EXPECT_EQ(net.outputStep, 50);
        EXPECT_EQ(e2e::readFile(dir / "Network.info"), "1 number of Edges\n0 number of Nodes\n");
        const Edge& e = net.edges[0];
        EXPECT_EQ(e.bcTypeLeft, 2);
        EXPECT_DOUBLE_EQ(flowtest::discharge(e, 0), 0.5);
        EXPECT_EQ(e.bcTypeRight, 1);
        EXPECT_DOUBLE_EQ(flowtest::area(e, e.nx - 1), 1.0);
        EXPECT_EQ(e2e::readFile(dir / "Edge0.info").substr(0, 15), "0 radius\n2 inx\n");
    }
    Network net;
    // appendTime adds one line per call to Network.time.
    EXPECT_EQ(net.appendTime(0.5), 0);
    EXPECT_EQ(net.appendTime(1.25), 0);
    EXPECT_EQ(e2e::readFile(dir / "Network.time"), "0.5\n1.25\n");
    {
        CoutSilence quiet;
        // Writing the info file again empties Network.time, dropping the two lines appended
        // before.
        net.WriteInfoFile();
    }
    EXPECT_EQ(e2e::readFile(dir / "Network.time"), "");
}

} // namespace

} // namespace flow_network_test
