// Exchange nodes in the mesh: the containing triangle, the walk over
// unconstrained edges up to nine tenths of the node's area, lowering by
// inlets, the exchange-node files and the exchange-node step as a whole.
#include "brindle/driver/TavuMod.h"

#include "support/MeshFixture.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace exchange_node_location_test {

namespace {

using meshfixture::Corners;

// Builds an unlocated node with a fixed inflow capacity of 0.5 and elevation of 10; tests that
// need other values overwrite the fields after the call.
ExchangeNode node(const std::string& name, double x, double y, float area, const std::string& manhole = "")
{
    ExchangeNode n;
    n.name = name;
    n.position = Point2D(x, y);
    n.surfaceArea = area;
    n.inflowCapacity = 0.5f;
    n.elevation = 10.0f;
    n.manholeName = manhole;
    return n;
}

// Keeps the order in which the node stores its triangles; the expected lists below are in
// ascending index order even where the walk reaches a lower index last, as with {0, 1, 4, 5}.
std::vector<int> triangleIndices(const ExchangeNode& n)
{
    std::vector<int> ids;
    for (const auto& t : n.triangles) ids.push_back(t.first);
    return ids;
}

// status stays -1 only if localizeExchangeNodes is never called; file is what was written to the
// stream, out the captured standard output, warnings the caution notes.
struct Localized {
    int status = -1;
    std::string file;
    std::string out;
    std::vector<std::string> warnings;
};

// The recorder is made before the call so it catches every note the call raises. Mode 1 writes the
// header "# n" and mode 2 "# n TavuSurf", and only mode 2 lowers the collected triangles.
Localized localize(TavuMod& mod, std::vector<ExchangeNode>& nodes, NodeBinGrid& grid, Point2D origin, double r,
                   std::int16_t mode)
{
    tidewell::Recorder rec;
    std::ostringstream file;
    Localized l;
    // Capture is opened and closed around this one call, so stdout from the test itself stays out
    // of l.out.
    testing::internal::CaptureStdout();
    l.status = mod.localizeExchangeNodes(nodes, grid, origin, r, file, mode, "TavuSurf");
    l.out = testing::internal::GetCapturedStdout();
    l.file = file.str();
    l.warnings = e2e::noteTexts(rec, "caution");
    return l;
}

// The walk as a plain recursion, straight from its description; the oracle
// for the explicit-stack walk.
void referenceWalk(const TriangleNet& net, Point2D p, double area, double& sum, std::vector<int>& marks, int& located,
                   int t, const NodeBinGrid& grid, int cell)
{
    // The first call only locates: it scans the cell's triangle list in order and keeps the first
    // triangle whose box and corner polygon contain p. A point on an edge shared by two triangles
    // therefore goes to the one listed first.
    if (located == 0) {
        for (const int u : grid.cells[static_cast<std::size_t>(cell)].triangleList) {
            const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(u)];
            if (tri.isInBoundingBox(p) && tri.getCornerPoints(net.nodeList).contains(p)) {
                located = 1;
                marks[static_cast<std::size_t>(u)] = 1;
                sum += tri.area;
                t = u;
                break;
            }
        }
        // No triangle of the cell holds p, so nothing is marked and the node gets no triangles.
        if (located == 0) return;
    }
    // Example: area 55 gives limit 49.5, and the first 50 m2 triangle already reaches it. Area 60
    // gives 54, so one neighbour is added. A zero or negative area gives limit <= 0 <= sum, which
    // stops at the start triangle.
    const double limit = 0.9 * area;
    if (limit <= sum) return;
    const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
    // Edges are tried in order 0, 1, 2, and only unconstrained edges with a neighbour that is not
    // yet marked are crossed. The neighbour is marked and its area added before descending, so it
    // counts even when it overshoots the limit.
    for (int e = 0; e < 3; ++e) {
        const int m = tri.neighbours[e];
        if (tri.edgePolygon[e] < 0 && m >= 0 && marks[static_cast<std::size_t>(m)] == 0) {
            marks[static_cast<std::size_t>(m)] = 1;
            sum += net.triangleList[static_cast<std::size_t>(m)].area;
            referenceWalk(net, p, area, sum, marks, located, m, grid, cell);
            // Once a branch has reached the limit, the remaining edges of this triangle are not
            // tried. This matches the check at the top, so the walk stops at the first triangle
            // that gets there.
            if (sum >= limit) return;
        }
    }
}

std::vector<int> referenceTriangles(const TriangleNet& net, const ExchangeNode& n, const NodeBinGrid& grid,
                                    Point2D origin, double r)
{
    const Point2D p = n.position - origin;
    const int c = static_cast<int>(p.x / r);
    const int row = static_cast<int>(p.y / r);
    if (c < 0 || c >= grid.nx || row < 0 || row >= grid.ny) return {};
    std::vector<int> marks(net.triangleList.size(), 0);
    double sum = 0.0;
    int located = 0;
    // The walk gets the untransformed position, because containment is tested in the mesh's own
    // coordinates and the origin only places the grid. t starts at -1 because the first call sets
    // it.
    referenceWalk(net, n.position, n.surfaceArea, sum, marks, located, -1, grid, c + row * grid.nx);
    // Reading the marks in index order gives the ascending list that the localized nodes are
    // compared with.
    std::vector<int> ids;
    for (std::size_t t = 0; t < marks.size(); ++t)
        if (marks[t] == 1) ids.push_back(static_cast<int>(t));
    return ids;
}

TEST(ExchangeNodeLocation, WalkCollectsWhatTheRecursiveWalkCollects)
{
    // The fixed seed makes every one of the 30 random rounds the same on each run.
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        TavuMod mod(0);
        TriangleNet& net = mod.getTriangleNet();
        // A grid mesh in shuffled triangle order with random constrained edges.
        const int cols = 12, rows = 9;
        std::vector<Point2D> points;
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) points.push_back(Point2D(i, j));
        std::vector<Corners> corners;
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < cols; ++i) {
                // p is the lower-left corner of cell (i, j). Each cell is split along its diagonal
                // to p + cols + 2, giving 12 x 9 x 2 = 216 triangles.
                const int p = i + j * (cols + 1);
                corners.push_back(Corners{p, p + 1, p + cols + 2});
                corners.push_back(Corners{p, p + cols + 2, p + cols + 1});
            }
        }
        // Shuffling the corners makes triangle indices unrelated to position, so any dependence on
        // index order shows up.
        std::shuffle(corners.begin(), corners.end(), random);
        meshfixture::buildNet(net, points, corners);
        std::bernoulli_distribution cut(0.3);
        for (MeshTriangle& t : net.triangleList) {
            for (int k = 0; k < 3; ++k) {
                const int m = t.neighbours[k];
                // Each shared edge is handled once, from its lower-indexed side. A boundary
                // neighbour of -1 never passes the comparison. Both sides get the same mark
                // through neighbourEdges, so a constraint blocks the walk in both directions.
                if (m > static_cast<int>(&t - net.triangleList.data()) && cut(random)) {
                    t.edgePolygon[k] = 5;
                    net.triangleList[static_cast<std::size_t>(m)].edgePolygon[t.neighbourEdges[k]] = 5;
                }
            }
        }
        NodeBinGrid grid;
        // The grid starts 0.25 before the mesh and ends 0.25 past it in cells of 2.5. Nodes drawn
        // between -1 and cols + 1 therefore fall inside the mesh, in the grid margin, or outside
        // the grid.
        const Point2D origin(-0.25, -0.25);
        const double r = 2.5;
        meshfixture::buildGrid(grid, net, origin, r, Point2D(cols + 0.25, rows + 0.25));

        std::uniform_real_distribution<double> x(-1.0, cols + 1.0), y(-1.0, rows + 1.0), area(-1.0, 40.0);
        std::vector<ExchangeNode> nodes;
        for (int i = 0; i < 25; ++i) {
            nodes.push_back(node("n" + std::to_string(i), x(random), y(random), static_cast<float>(area(random))));
        }
        // The reference runs on copies taken before localizing, so it sees the nodes as they were
        // given.
        const std::vector<ExchangeNode> before = nodes;
        localize(mod, nodes, grid, origin, r, 1);
        // Each triangle's exchangeCount must equal the number of nodes in this round that
        // collected it.
        std::vector<int> counts(net.triangleList.size(), 0);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::vector<int> expected = referenceTriangles(net, before[i], grid, origin, r);
            EXPECT_EQ(triangleIndices(nodes[i]), expected) << "round " << round << " node " << i;
            for (const auto& t : nodes[i].triangles) {
                // Each collected pair carries the triangle's own area unchanged.
                EXPECT_EQ(t.second, net.triangleList[static_cast<std::size_t>(t.first)].area);
                ++counts[static_cast<std::size_t>(t.first)];
            }
        }
        for (std::size_t t = 0; t < counts.size(); ++t) {
            EXPECT_EQ(net.triangleList[t].exchangeCount, counts[t]);
        }
    }
}

class SmallGrid : public testing::Test {
protected:
    // 2 x 2 cells of 10 m: triangles 0, 1 in cell (0, 0), 2, 3 in (1, 0),
    // 4, 5 in (0, 1), 6, 7 in (1, 1); each 50 m2. The vertical line x = 10 is
    // constrained.
    SmallGrid() : mod(0)
    {
        meshfixture::buildGridNet(mod.getTriangleNet(), 2, 2, 10.0);
        meshfixture::constrain(mod.getTriangleNet(), 1, 4, 3, 2);
        meshfixture::constrain(mod.getTriangleNet(), 4, 7, 3, 2);
        // z = 10 + index, so the z of any triangle shows whether it was lowered and by how much;
        // triangle 4 starts at 14.
        for (std::size_t t = 0; t < mod.getTriangleNet().triangleList.size(); ++t)
            mod.getTriangleNet().triangleList[t].z = 10.0 + static_cast<double>(t);
        meshfixture::buildGrid(grid, mod.getTriangleNet(), origin, r, Point2D(20, 20));
    }
    TavuMod mod;
    NodeBinGrid grid;
    Point2D origin{0.0, 0.0};
    double r = 10.0;
};

TEST_F(SmallGrid, StartTriangleAndGrowthCases)
{
    struct Row {
        const char* what;
        ExchangeNode n;
        std::vector<int> expected;
    };
    // For "last", the limit is 180, and the walk goes 1 (50), 4 (100), 5 (150) and then 0 (200).
    // For "huge", the walk ends when the four triangles left of the constraint, 200 m2 in all,
    // have no unmarked free neighbour left.
    const std::vector<Row> rows = {
        {"on the edge shared by 0 and 1: the lower index", node("edge", 5, 5, 0), {0}},
        {"area 0: the containing triangle only", node("zero", 3, 7, 0), {1}},
        {"negative area", node("negative", 3, 7, -10), {1}},
        {"0.9 * 55 reached by the first triangle", node("first", 3, 7, 55), {1}},
        {"0.9 * 60 > 50: the neighbour across edge 0 next", node("one more", 3, 7, 60), {1, 4}},
        {"0.9 * 200: depth first, triangle 0 reached last like any other", node("last", 3, 7, 200), {0, 1, 4, 5}},
        {"larger than the region left of x = 10: the region only", node("huge", 3, 7, 1e6), {0, 1, 4, 5}},
        {"right of the constraint", node("right", 15, 2, 1e6), {2, 3, 6, 7}},
        {"on the grid corner", node("corner", 0, 0, 0), {0}},
        {"outside the mesh, inside the grid", node("out", 25, 5, 10), {}},
    };
    std::vector<ExchangeNode> nodes;
    for (const Row& row : rows) nodes.push_back(row.n);
    const Localized l = localize(mod, nodes, grid, origin, r, 1);
    EXPECT_EQ(l.status, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(triangleIndices(nodes[i]), rows[i].expected) << rows[i].what;
    // Only the node that was not located warns. The status stays 0 while other nodes are located.
    EXPECT_EQ(l.warnings, std::vector<std::string>{"Exchange node out could not be located in the triangle mesh."});
}

TEST_F(SmallGrid, NodesFarOutsideOrWithoutAPositionAreNotLocated)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Huge, infinite and NaN coordinates, plus a point below the grid, must each produce a warning
    // and not stop the run; the last node is still located normally.
    std::vector<ExchangeNode> nodes = {node("far right", 1e300, 5, 1), node("far left", -1e300, 5, 1),
                                       node("far up", 5, 3e9, 1),      node("below", 5, -10.5, 1),
                                       node("infinite", inf, 5, 1),    node("nan", std::nan(""), 5, 1),
                                       node("inside", 5, 1, 0)};
    const Localized l = localize(mod, nodes, grid, origin, r, 2);
    EXPECT_EQ(l.status, 0);
    const std::vector<std::string> expected = {
        "Exchange node far right could not be located in the triangle mesh.",
        "Exchange node far left could not be located in the triangle mesh.",
        "Exchange node far up could not be located in the triangle mesh.",
        "Exchange node below could not be located in the triangle mesh.",
        "Exchange node infinite could not be located in the triangle mesh.",
        "Exchange node nan could not be located in the triangle mesh."};
    EXPECT_EQ(l.warnings, expected);
    EXPECT_EQ(triangleIndices(nodes.back()), std::vector<int>{0});
    // The header counts only the one node that was located.
    EXPECT_EQ(l.file.substr(0, 13), "# 1 TavuSurf\n");
}

TEST_F(SmallGrid, ColumnIsTruncatedTowardZero)
{
    // The grid starts 0.5 m right of the mesh: a node 0.3 m left of it is in
    // column 0 and found there.
    NodeBinGrid shifted;
    const Point2D shiftedOrigin(0.5, 0.0);
    meshfixture::buildGrid(shifted, mod.getTriangleNet(), shiftedOrigin, r, Point2D(20, 20));
    std::vector<ExchangeNode> nodes = {node("left of the grid", 0.2, 5, 0)};
    localize(mod, nodes, shifted, shiftedOrigin, r, 1);
    EXPECT_EQ(triangleIndices(nodes[0]), std::vector<int>{1});
}

TEST_F(SmallGrid, InletsLowerTheirTrianglesOnceAndCountersAddUp)
{
    // M is a manhole of area 60: it starts in 1, and since 54 > 50 it adds 4 across edge 0. I1
    // starts in 0 and adds 1 the same way. I2 takes only 1, so triangle 1 is counted three times.
    std::vector<ExchangeNode> manholes = {node("M", 3, 7, 60)};
    localize(mod, manholes, grid, origin, r, 1);
    std::vector<ExchangeNode> inlets = {node("I1", 2, 1, 60), node("I2", 3, 7, 0)};
    localize(mod, inlets, grid, origin, r, 2);
    const TriangleNet& net = mod.getTriangleNet();
    EXPECT_EQ(triangleIndices(manholes[0]), (std::vector<int>{1, 4}));
    EXPECT_EQ(triangleIndices(inlets[0]), (std::vector<int>{0, 1}));
    EXPECT_EQ(triangleIndices(inlets[1]), std::vector<int>{1});
    EXPECT_EQ(net.triangleList[0].exchangeCount, 1);
    EXPECT_EQ(net.triangleList[1].exchangeCount, 3);
    EXPECT_EQ(net.triangleList[4].exchangeCount, 1);
    EXPECT_DOUBLE_EQ(net.triangleList[4].z, 14.0) << "collected by a manhole only";
    // Inlets lower each triangle they collect by 0.05 once. Triangle 1, collected by both inlets,
    // goes from 11 to 10.95 and has its lowered flag set to 1.
    EXPECT_DOUBLE_EQ(net.triangleList[0].z, 10.0 - 0.05);
    EXPECT_DOUBLE_EQ(net.triangleList[1].z, 11.0 - 0.05) << "lowered once for two inlets";
    EXPECT_EQ(net.triangleList[1].lowered, 1);
    EXPECT_DOUBLE_EQ(net.triangleList[2].z, 12.0);
    EXPECT_EQ(net.triangleList[2].lowered, 0);
    // Manholes do not lower.
    std::vector<ExchangeNode> more = {node("M2", 15, 2, 0)};
    localize(mod, more, grid, origin, r, 1);
    EXPECT_DOUBLE_EQ(net.triangleList[2].z, 12.0);
}

TEST_F(SmallGrid, FileCountsLocatedNodesAndNumbersThemWithoutGaps)
{
    // gone at (50, 50) is not located. The file then counts two nodes and numbers A and B as 1 and
    // 2 with no gap.
    std::vector<ExchangeNode> nodes = {node("A", 5, 1, 0, "MA"), node("gone", 50, 50, 1, "MB"),
                                       node("B", 15, 19, 0, "MC")};
    nodes[2].elevation = 9999.99f;
    nodes[2].inflowCapacity = 0.125f;
    nodes[2].surfaceArea = 0.0f;
    // The file shows input coordinates: the mesh origin and the shift added back.
    TavuMod shifted(0, 100.0, 200.0, 0.0);
    meshfixture::buildGridNet(shifted.getTriangleNet(), 2, 2, 10.0);
    shifted.getTriangleNet().origin = Point2D(1000.0, 2000.0);
    for (MeshTriangle& t : shifted.getTriangleNet().triangleList) t.z = 12.5;
    // Each run gets its own copy of the same unlocated nodes, so the manhole run does not see the
    // triangles found by the inlet run.
    std::vector<ExchangeNode> inlets = nodes;
    const Localized l = localize(shifted, inlets, grid, origin, r, 2);
    // As inlets, the triangles are lowered from 12.5 to 12.45. The third value is that z minus the
    // elevation: 12.45 - 10 = 2.45 and 12.45 - 9999.99 = -9987.54. B's trailing fields match its
    // one collected triangle, index 7, area 50.
    EXPECT_EQ(l.file, "# 2 TavuSurf\n"
                      "A    1105.000    2201.000 1 0.500000    0.000  % 12.450 10.000 2.450 %  MA 1 0    50.000000    \n"
                      "B    1115.000    2219.000 2 0.125000    0.000  % 12.450 9999.990 -9987.540 %  MC 1 7    50.000000    \n");

    TavuMod plain(0);
    meshfixture::buildGridNet(plain.getTriangleNet(), 2, 2, 10.0);
    for (MeshTriangle& t : plain.getTriangleNet().triangleList) t.z = -411.0;
    std::vector<ExchangeNode> manholes = nodes;
    const Localized m = localize(plain, manholes, grid, origin, r, 1);
    // As manholes, z stays at -411, so -411 - 10 = -421. The manhole name column is absent.
    EXPECT_EQ(m.file, "# 2\n"
                      "A       5.000       1.000 1 0.500000    0.000  % -411.000 10.000 -421.000 % 1 0    50.000000    \n"
                      "B      15.000      19.000 2 0.125000    0.000  % -411.000 9999.990 -10410.990 % 1 7    50.000000    \n");
}

TEST_F(SmallGrid, EmptyListsGiveTheHeaderAlone)
{
    std::vector<ExchangeNode> none;
    tidewell::Recorder rec;
    Localized l = localize(mod, none, grid, origin, r, 1);
    EXPECT_EQ(l.status, 0);
    // With no nodes, the file holds the header with a count of 0 and nothing else, and no warnings
    // are raised.
    EXPECT_EQ(l.file, "# 0\n");
    l = localize(mod, none, grid, origin, r, 2);
    EXPECT_EQ(l.file, "# 0 TavuSurf\n");
    EXPECT_TRUE(l.warnings.empty());
}

TEST_F(SmallGrid, FailedStreamIsReported)
{
    std::vector<ExchangeNode> nodes = {node("A", 5, 1, 0)};
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    // A stream in a failed state makes the call return 1.
    EXPECT_EQ(mod.localizeExchangeNodes(nodes, grid, origin, r, broken, 1, "TavuSurf"), 1);
}

TEST_F(SmallGrid, DebugRunNamesEveryNode)
{
    // A TavuMod made with 1 prints each node with its position and manhole name before locating
    // it. The warning for the unlocated node also goes to standard output.
    TavuMod talking(1);
    meshfixture::buildGridNet(talking.getTriangleNet(), 2, 2, 10.0);
    std::vector<ExchangeNode> nodes = {node("A", 5.5, 1, 0, "MA"), node("B", 50, 50, 0)};
    const Localized l = localize(talking, nodes, grid, origin, r, 2);
    std::cout.precision(6);
    EXPECT_EQ(l.out, "\n"
                     "localize 2 SURF-SEWER_NODES nodes\n"
                     "   node 0  named  A at x,y=         5.5           1       MA\n"
                     "   node 1  named  B at x,y=          50          50       \n"
                     "Exchange node B could not be located in the triangle mesh.\n"
                     " exchange locations localized, iteration2\n");
}

TEST(ExchangeNodeLocation, LongWalkDoesNotDependOnTheCallStack)
{
    // One row of 60000 cells: a walk of 120000 triangles from the left end.
    TavuMod mod(0);
    // One row of 60000 one-metre cells gives 120000 triangles of 0.5 m2, which is 60000 m2 in all
    // and far below 0.9e9. The walk takes every triangle, far deeper than a recursion would safely
    // go.
    meshfixture::buildGridNet(mod.getTriangleNet(), 60000, 1, 1.0);
    NodeBinGrid grid;
    meshfixture::buildGrid(grid, mod.getTriangleNet(), Point2D(0, 0), 100.0, Point2D(60000, 1));
    std::vector<ExchangeNode> nodes = {node("long", 0.5, 0.25, 1e9f)};
    localize(mod, nodes, grid, Point2D(0, 0), 100.0, 2);
    EXPECT_EQ(nodes[0].triangles.size(), 120000u);
    EXPECT_EQ(nodes[0].triangles.front().first, 0);
    EXPECT_EQ(nodes[0].triangles.back().first, 119999);
}

// ---- the exchange-node step ----

class ExchangeStep : public testing::Test {
protected:
    // in makes the temporary folder the working directory, so the relative out.model resolves
    // inside it. It is declared after dir and is therefore made after it.
    ExchangeStep() : in(dir.path()), mod(0)
    {
        meshfixture::buildGridNet(mod.getTriangleNet(), 2, 2, 10.0);
        meshfixture::buildGrid(grid, mod.getTriangleNet(), Point2D(0, 0), 10.0, Point2D(20, 20));
        dir.mkdir("out.model");
    }
    int run(ExchangeNodeLists& lists, const std::string& directory = "out.model")
    {
        time_t stamp = 0;
        testing::internal::CaptureStdout();
        // stamp is passed by reference and starts at 0 on every run.
        const int status = mod.processExchangeNodes(lists, grid, Point2D(0, 0), 10.0, directory, stamp);
        out = testing::internal::GetCapturedStdout();
        return status;
    }
    e2e::TempDir dir;
    e2e::InFolder in;
    TavuMod mod;
    NodeBinGrid grid;
    std::string out;
};

TEST_F(ExchangeStep, InletsWithoutManholesLeaveBothFilesEmpty)
{
    ExchangeNodeLists lists;
    lists.inlets.push_back(node("I", 5, 5, 1, "_"));
    tidewell::Recorder rec;
    // Inlets with no manholes make the step fail with two faults. Both files are still created and
    // left empty.
    EXPECT_EQ(run(lists), 1);
    EXPECT_EQ(e2e::faults(rec), (std::vector<std::string>{"Inlets but no manholes given in city.xml file",
                                                          "Error finding nearest manholes for inlets"}));
    EXPECT_EQ(e2e::noteTexts(rec, "phase"), std::vector<std::string>{"Processing exchange nodes"});
    EXPECT_EQ(out, "Inlets but no manholes given in city.xml file\nError finding nearest manholes for inlets\n");
    EXPECT_EQ(e2e::readFile(dir / "out.model/SEWER-SURF_NODES.dat"), "");
    EXPECT_EQ(e2e::readFile(dir / "out.model/SURF-SEWER_NODES.dat"), "");
}

TEST_F(ExchangeStep, NoNodesAtAllGivesTwoHeaders)
{
    ExchangeNodeLists lists;
    tidewell::Recorder rec;
    EXPECT_EQ(run(lists), 0);
    EXPECT_TRUE(e2e::faults(rec).empty());
    // With no nodes, each file gets its own header with a count of 0.
    EXPECT_EQ(e2e::readFile(dir / "out.model/SEWER-SURF_NODES.dat"), "# 0\n");
    EXPECT_EQ(e2e::readFile(dir / "out.model/SURF-SEWER_NODES.dat"), "# 0 TavuSurf\n");
}

TEST_F(ExchangeStep, FilesThatCannotBeCreatedAreReportedWithTheirPaths)
{
    ExchangeNodeLists lists;
    lists.manholes.push_back(node("M", 5, 5, 1));
    {
        tidewell::Recorder rec;
        // SEWER-SURF_NODES.dat is created first, so a missing folder reports only that path.
        EXPECT_EQ(run(lists, "missing.model"), 1);
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{"Cannot write file missing.model/SEWER-SURF_NODES.dat"});
    }
    // A folder under the second file's name lets the first file be written but blocks the second,
    // and the fault names that path.
    dir.mkdir("out.model/SURF-SEWER_NODES.dat");
    tidewell::Recorder rec;
    EXPECT_EQ(run(lists), 1);
    EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{"Cannot write file out.model/SURF-SEWER_NODES.dat"});
}

TEST_F(ExchangeStep, NodesAreMovedIntoTheMeshFrameFirst)
{
    TavuMod shifted(0, 100.0, 200.0, 0.0);
    meshfixture::buildGridNet(shifted.getTriangleNet(), 2, 2, 10.0);
    shifted.getTriangleNet().origin = Point2D(1000.0, 2000.0);
    ExchangeNodeLists lists;
    lists.manholes.push_back(node("M", 1105, 2201, 0));
    lists.inlets.push_back(node("I", 1115, 2219, 0, "_"));
    tidewell::Recorder rec;
    time_t stamp = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(shifted.processExchangeNodes(lists, grid, Point2D(0, 0), 10.0, "out.model", stamp), 0);
    testing::internal::GetCapturedStdout();
    // Positions stay moved into the mesh frame: 1105 - 1000 - 100 = 5 and 2219 - 2000 - 200 = 19.
    EXPECT_DOUBLE_EQ(lists.manholes[0].position.x, 5);
    EXPECT_DOUBLE_EQ(lists.inlets[0].position.y, 19);
    EXPECT_EQ(triangleIndices(lists.manholes[0]), std::vector<int>{0});
    EXPECT_EQ(triangleIndices(lists.inlets[0]), std::vector<int>{7});
    // The inlet's "_" is replaced by the name of the manhole found for it.
    EXPECT_EQ(lists.inlets[0].manholeName, "M");
    EXPECT_EQ(e2e::readFile(dir / "out.model/SURF-SEWER_NODES.dat").substr(0, 29), "# 1 TavuSurf\nI    1115.000   ");
}

} // namespace

} // namespace exchange_node_location_test
