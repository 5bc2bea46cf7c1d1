/*
 * Tests of the TriangleTriangulator, each driving it through the same input, first-pass and
 * refinement calls. A town layout is meshed by both passes at two origins and checked for frame,
 * orientation, segments kept as edges, empty holes, meshed courtyards and the target area of each
 * place. Each first-pass failure must give exactly one fault and leave the net empty, and the
 * refinement must refuse a net that no longer matches its first pass. The debug files must hold
 * exact text or a mesh consistent with the .poly segments. Last, fillTriangleInput is called
 * directly to pin the points, segments, markers and hole points handed to the library.
 */
#include "brindle/mesh/triangulators/TriangleTriangulator.h"

#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"
#include "brindle/readers/AreaPolygons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "MeshInput.h"
#include "TriangulatorFixtures.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace triangle_triangulator_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace trifix;

namespace {

// Parameterised by the origin added to every coordinate of the town, so the same layout is meshed
// near zero and at large coordinates.
class TownMesh : public testing::TestWithParam<Point2D> {};

TEST_P(TownMesh, BothPassesHonourSegmentsHolesTargetAreasAndOrientation)
{
    const Point2D o = GetParam();
    Town town;
    buildTown(town, o);
    const double maxArea = 4.0;
    const double rasterValue = 0.75;
    // The grid carries rasterValue, which the check below multiplies into every target area; the
    // last two arguments turn debug files off and name the run "town".
    const Passes p = runPasses<TriangleTriangulator>(town.input, uniformGrid(o, 20.0, 2, 2, rasterValue),
                                                     town.resolution, maxArea, false, "town");
    ASSERT_EQ(p.build, 0);
    ASSERT_EQ(p.areas, 0);
    ASSERT_EQ(p.refine, 0);
    EXPECT_TRUE(p.faults.empty());
    // The first pass prints its area bound, 4, with six decimals after the options. The second
    // pass prints no bound (the areas come per triangle), and its option text is padded with 17
    // spaces.
    EXPECT_NE(p.out.find("start triangulation for iteration 1  .... \noptions  pAneYYVa4.000000\n"),
              std::string::npos);
    EXPECT_NE(p.out.find("start triangulation for iteration 2  .... \noptions  pParq20neYYV" + std::string(17, ' ') +
                         "\n"),
              std::string::npos);

    const double tol = 1e-6;
    // p.first is the net left by the first pass, p.net the one after refinement; both must satisfy
    // every structural check.
    for (const TriangleNet* net : {&p.first, &p.net}) {
        SCOPED_TRACE(net == &p.first ? "first pass" : "second pass");
        expectFrame(*net);
        expectCounterClockwise(*net);
        expectSegmentsAreEdges(*net, town.segments, tol);
        // The dropped boundary vertex never reached the mesher; the nodes of
        // the degenerate house did, without segments.
        EXPECT_LT(nodeAt(*net, Point2D(o.x + 20, o.y), tol), 0);
        EXPECT_GE(nodeAt(*net, Point2D(o.x + 32, o.y + 12), tol), 0);
        expectHolesEmptyAndCourtyardsMeshed(*net, town);
    }

    // Under the first pass, every triangle keeps to the uniform bound of 4 m², with a slack of
    // 1e-9 for rounding.
    for (const MeshTriangle& t : p.first.triangleList)
        EXPECT_LE(signedArea(p.first, t), maxArea + 1e-9);

    // After the refinement every triangle without a constrained edge meets the
    // target of its place: the raster value times the resolution area's target
    // inside it, times the maximum area elsewhere.
    const std::set<Edge> constrained = segmentEdges(p.net);
    int checked = 0;
    int fine = 0;
    for (const MeshTriangle& t : p.net.triangleList) {
        // Triangles with an edge on a segment still count towards fine but are skipped by the area
        // check.
        const bool free = hasNoEdgeIn(t, constrained);
        const Point2D c = centre(p.net, t);
        // With rasterValue 0.75, the target is 0.75 × 0.5 = 0.375 m² inside the resolution area
        // and 0.75 × 4 = 3 m² elsewhere.
        const double target = rasterValue * (town.resolutionArea.inside(c) ? 0.5 : maxArea);
        if (town.resolutionArea.inside(c))
            ++fine;
        if (!free)
            continue;
        ++checked;
        EXPECT_LE(signedArea(p.net, t), target * (1.0 + 1e-9)) << "triangle at " << c;
    }
    EXPECT_GT(checked, 100);
    // 6 · 16 / 0.375 = 256 triangles at the fine target; asking for 90 % of that sets the bound at
    // 230.4.
    EXPECT_GT(fine, 6 * 16 / 0.375 * 0.9);
    // The refinement only adds points, so a finer target must leave more triangles than the first
    // pass.
    EXPECT_GT(p.net.triangleCount, p.first.triangleCount);

    expectTopology(p.net);
}

// The far origin has fractional parts 0.5 and 0.25, so the frame and relative coordinates are
// exercised off whole metres.
INSTANTIATE_TEST_SUITE_P(Origins, TownMesh,
                         testing::Values(Point2D(0.0, 0.0), Point2D(500000.5, 5400000.25)));

} // namespace

namespace {

// ---- Failures -------------------------------------------------------------

// A 10 x 10 boundary with a house and its hole point.
void squareWithHouse(MeshInput& in)
{
    // The boundary is polygon 1 with class 0 and the house polygon 2 with class 5; the debug-file
    // test below expects them as markers 100 and 205, i.e. 100 × polygon id + class.
    in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
    in.addHole(PolygonHouse, rectangle(Point2D(0, 0), 4, 4, 6, 6), 5, Point2D(5, 5));
    in.finish();
}

struct BuildFailure {
    const char* name;
    // Runs inside the temporary folder, so the setups that create directories block file names
    // only there.
    std::function<void(MeshInput&)> setUp;
    double maxArea;
    bool debugFiles;
    std::string error;       // the one error reported (a prefix for library texts)
    bool libraryRuns;        // whether the library was called at all
};

void PrintTo(const BuildFailure& c, std::ostream* os)
{
    *os << c.name;
}

class FirstPassFailure : public testing::TestWithParam<BuildFailure> {};

// The test makes a temporary folder current, so debug files and the blocking directories never
// touch the working directory.
TEST_P(FirstPassFailure, IsReportedOnceAndLeavesTheNetAlone)
{
    const BuildFailure& c = GetParam();
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    MeshInput in;
    c.setUp(in);
    const FirstPass p = runFirstPass<TriangleTriangulator>(in, c.maxArea, c.debugFiles);
    EXPECT_EQ(p.status, 1);
    ASSERT_EQ(p.faults.size(), 1u) << p.out;
    // rfind at position 0 checks that the one fault starts with the expected text, which lets
    // library messages carry more after it.
    EXPECT_EQ(p.faults[0].rfind(c.error, 0), 0u) << p.faults[0];
    // Whether the library was reached is read from the line printed before the first iteration
    // starts.
    EXPECT_EQ(p.out.find("start triangulation for iteration 1") != std::string::npos, c.libraryRuns);
    EXPECT_EQ(p.net.triangleCount, 0);
    EXPECT_TRUE(p.net.triangleList.empty());
    EXPECT_TRUE(p.net.nodeList.empty());
}

const char* const mismatch = "Error in code: the number of segments and points to not correspond !";
const char* const negativeClass = "Error: wrong class segment added to output poly file !";

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPassFailure,
    testing::Values(
        BuildFailure{"RingLongerThanClasses",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         // The house ring has four corners plus the closing node, five entries;
                         // popping one class leaves four classes for five ring entries.
                         in.reader.polygons[1].segmentClasses.pop_back();
                     },
                     4.0, false, mismatch, false},
        BuildFailure{"RingLongerThanClassesWithDebugFiles",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         in.reader.polygons[1].segmentClasses.pop_back();
                     },
                     4.0, true, mismatch, false},
        BuildFailure{"NegativeSegmentClass",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         // Index 2 is the boundary's third side; -3 is a negative class other than
                         // the -1 that ends closed rings.
                         in.reader.polygons[0].segmentClasses[2] = -3;
                     },
                     4.0, false, negativeClass, false},
        BuildFailure{"NegativeSegmentClassWithDebugFiles",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         in.reader.polygons[0].segmentClasses[2] = -3;
                     },
                     4.0, true, negativeClass, false},
        BuildFailure{"TwoActiveNodes",
                     [](MeshInput& in) {
                         in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
                         in.finish();
                         // Nonzero remove values on two of the four ring nodes leave exactly two
                         // active nodes.
                         in.nodes[1].remove = 2;
                         in.nodes[3].remove = 1;
                     },
                     4.0, false, "Error: the triangulation needs at least 3 active nodes, the input has 2", false},
        BuildFailure{"AllNodesAtOnePoint",
                     [](MeshInput& in) {
                         // Four nodes at (3, 3) and no polygon: enough nodes, but no extent.
                         for (int k = 0; k < 4; ++k)
                             appendPolygonNode(Point2D(3, 3), in.nodes);
                     },
                     4.0, false, "Error: all active nodes of the triangulation input lie at one point", false},
        BuildFailure{"CoordinateNotANumber",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         // Node 5 is the house's corner (6, 4), the second node added by the house
                         // ring.
                         in.nodes[5].y = std::nan("");
                     },
                     4.0, false,
                     "Error: the triangulation input holds a node with a coordinate that is not a finite number",
                     false},
        BuildFailure{"PointsWithoutSegmentsGiveNoTriangle",
                     [](MeshInput& in) {
                         // Four corner nodes without any polygon reach the library but yield no
                         // triangle, which is reported as an error.
                         for (Point2D p : rectangle(Point2D(0, 0), 0, 0, 10, 10))
                             appendPolygonNode(p, in.nodes);
                     },
                     4.0, false, "Error: triangulation of iteration 1 produced no triangles", true},
        BuildFailure{"LibraryRefusesTheInput", squareWithHouse, 0.0, false,
                     "Error: triangulation of iteration 1 failed: the Triangle library stopped", true},
        BuildFailure{"PolyFileCannotBeCreated",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         // A directory named like the .poly file makes its creation fail before
                         // the library is called.
                         std::filesystem::create_directory("m.poly");
                     },
                     4.0, true, "ERROR: could not create file m.poly", false},
        BuildFailure{"ResultFileCannotBeCreated",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         // Here the library runs first; only writing its first-pass edge file
                         // fails.
                         std::filesystem::create_directory("m.1.edge");
                     },
                     4.0, true, "ERROR: could not create file m.1.edge", true}),
    [](const testing::TestParamInfo<BuildFailure>& info) { return std::string(info.param.name); });

// First pass on the square with a house, then the change, then the second pass.
RefineRun refineAfter(const std::function<void(TriangleNet&)>& change, bool runFirstPass, bool debugFiles)
{
    MeshInput in;
    squareWithHouse(in);
    return runRefinement<TriangleTriangulator>(in, runFirstPass, debugFiles, [&change](TriangleNet& net) {
        for (MeshTriangle& t : net.triangleList)
            t.desiredArea = 1.0f;
        change(net);
    });
}

TEST(TriangleTriangulatorRefinement, NeverRunsWithoutOneAreaPerTriangle)
{
    // A net whose triangle count differs from the first pass's output.
    const RefineRun lost = refineAfter(
        [](TriangleNet& net) {
            // The net loses a triangle and its count, so the areas no longer line up with the
            // first pass's triangles.
            net.triangleList.pop_back();
            --net.triangleCount;
        },
        true, false);
    EXPECT_EQ(lost.build, 0);
    EXPECT_EQ(lost.refine, 1);
    EXPECT_EQ(lost.faults, std::vector<std::string>{"Could not read areas from TriangleNET to Triangulateio "});
    // The mismatch is caught before the second iteration is announced.
    EXPECT_EQ(lost.out.find("start triangulation for iteration 2"), std::string::npos);

    // No first pass at all.
    const RefineRun alone = refineAfter([](TriangleNet&) {}, false, false);
    EXPECT_EQ(alone.refine, 1);
    EXPECT_EQ(alone.faults, std::vector<std::string>{"Error: the refinement has no mesh of a first triangulation"});
    EXPECT_EQ(alone.out.find("start triangulation for iteration"), std::string::npos);
}

TEST(TriangleTriangulatorRefinement, UnwritableResultFileFailsThePass)
{
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    // The directory blocks the neighbour file of the second pass, after the first pass has written
    // its files.
    std::filesystem::create_directory("m.2.neigh");
    const RefineRun r = refineAfter([](TriangleNet&) {}, true, true);
    EXPECT_EQ(r.build, 0);
    EXPECT_EQ(r.refine, 1);
    EXPECT_EQ(r.faults, std::vector<std::string>{"ERROR: could not create file m.2.neigh"});
}

// ---- Debug files ----------------------------------------------------------

TEST(TriangleTriangulatorDebugFiles, InputAndFirstPassFilesHoldTheirExactText)
{
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    MeshInput in;
    squareWithHouse(in);
    TriangleNet net;
    CaptureStdout();
    TriangleTriangulator triangulator(1, true);
    // An area bound of 1000 m² over the 100 m² square adds no point, so the result files hold the
    // input nodes only.
    ASSERT_EQ(triangulator.buildMesh(in.reader, in.nodes, net, 1000.0, "m"), 0);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("\n\n--> output to the file that is input to the triangulator\n  --> points\n  --> segments\n"
                       "  --> holes\n"),
              std::string::npos);
    EXPECT_NE(out.find("options  pAneYYVa1000.000000\n"), std::string::npos);

    // The .poly holds the 8 points, then 8 segments with markers (100 × polygon id + class), then
    // one hole at the house's inner point, then 0 regions.
    EXPECT_EQ(e2e::readFile("m.poly"), "8 2 0 0\n"
                                       "1       0.0000      0.0000\n"
                                       "2      10.0000      0.0000\n"
                                       "3      10.0000     10.0000\n"
                                       "4       0.0000     10.0000\n"
                                       "5       4.0000      4.0000\n"
                                       "6       6.0000      4.0000\n"
                                       "7       6.0000      6.0000\n"
                                       "8       4.0000      6.0000\n"
                                       "8 1\n"
                                       "1 1 2   100\n"
                                       "2 2 3   100\n"
                                       "3 3 4   100\n"
                                       "4 4 1   100\n"
                                       "5 5 6   205\n"
                                       "6 6 7   205\n"
                                       "7 7 8   205\n"
                                       "8 8 5   205\n"
                                       "1\n"
                                       "1      5.0000      5.0000\n"
                                       "0\n");
    // No point is added under the large area bound: the nodes are the input.
    EXPECT_EQ(e2e::readFile("m.1.node"), "8 2 0 1\n"
                                         "1 0.000 0.000 1 \n"
                                         "2 10.000 0.000 1 \n"
                                         "3 10.000 10.000 1 \n"
                                         "4 0.000 10.000 1 \n"
                                         "5 4.000 4.000 1 \n"
                                         "6 6.000 4.000 1 \n"
                                         "7 6.000 6.000 1 \n"
                                         "8 4.000 6.000 1 \n");
    // A square ring around a square hole: 8 triangles and 16 edges, 8 of them
    // on segments.
    const std::vector<std::string> ele = lines(e2e::readFile("m.1.ele"));
    // A header plus 8 triangles: an annulus of 8 vertices and 16 edges has 8 faces (8 − 16 + 8 =
    // 0).
    ASSERT_EQ(ele.size(), 9u);
    EXPECT_EQ(ele[0], "8 3 0");
    const std::vector<std::string> edge = lines(e2e::readFile("m.1.edge"));
    ASSERT_EQ(edge.size(), 17u);
    EXPECT_EQ(edge[0], "16  1");
    std::map<std::string, int> markers;
    for (std::size_t k = 1; k < edge.size(); ++k) {
        std::istringstream fields(edge[k]);
        int number = 0, a = 0, b = 0, marker = 0;
        fields >> number >> a >> b >> marker;
        EXPECT_EQ(number, static_cast<int>(k));
        // Re-rendering each line checks the exact spacing: two spaces after the number and before
        // the marker, one between the nodes.
        EXPECT_EQ(edge[k], std::to_string(number) + "  " + std::to_string(a) + " " + std::to_string(b) + "  " +
                               std::to_string(marker));
        ++markers[std::to_string(marker)];
    }
    // The 8 edges inside the ring carry marker 0; the four sides of each square carry their
    // segment's marker.
    EXPECT_EQ(markers, (std::map<std::string, int>{{"0", 8}, {"100", 4}, {"205", 4}}));
    const std::vector<std::string> neigh = lines(e2e::readFile("m.1.neigh"));
    ASSERT_EQ(neigh.size(), 9u);
    EXPECT_EQ(neigh[0], "8  3");
    // The neighbour lines start with the triangle number followed by three spaces.
    EXPECT_EQ(neigh[1].rfind("1   ", 0), 0u) << neigh[1];
}

// The check on the files themselves: every .poly segment is exactly
// one edge of the .2.ele mesh and carries its code as .2.edge marker.
TEST(TriangleTriangulatorDebugFiles, PolySegmentsAreEdgesOfTheRefinedMeshFiles)
{
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    Town town;
    buildTown(town, Point2D(0, 0));
    const Passes p = runPasses<TriangleTriangulator>(town.input, uniformGrid(Point2D(0, 0), 20.0, 2, 2, 1.0),
                                                     town.resolution, 4.0, true, "town");
    ASSERT_EQ(p.refine, 0);

    // Vertices and segments of the .poly file.
    std::istringstream poly(e2e::readFile("town.poly"));
    int vertexCount = 0, dims = 0, attrs = 0, markersFlag = 0;
    poly >> vertexCount >> dims >> attrs >> markersFlag;
    std::map<int, Point2D> vertices;
    for (int i = 0; i < vertexCount; ++i) {
        int n = 0;
        double x = 0, y = 0;
        poly >> n >> x >> y;
        vertices[n] = Point2D(x, y);
    }
    int segmentCount = 0, one = 0;
    poly >> segmentCount >> one;
    // The segment header must declare markers, so each segment line has a code to compare.
    EXPECT_EQ(one, 1);
    std::vector<InputSegment> segments;
    for (int i = 0; i < segmentCount; ++i) {
        int n = 0, a = 0, b = 0, code = 0;
        poly >> n >> a >> b >> code;
        EXPECT_EQ(n, i + 1);
        segments.push_back({vertices.at(a), vertices.at(b), code});
    }
    EXPECT_EQ(segments.size(), town.segments.size());

    // The refined mesh from its files.
    std::istringstream nodeFile(e2e::readFile("town.2.node"));
    int nodeCount = 0;
    nodeFile >> nodeCount >> dims >> attrs >> markersFlag;
    // Sized one larger and indexed from 1, as the files number their nodes; index 0 stays unused.
    std::vector<Point2D> nodes(static_cast<std::size_t>(nodeCount) + 1);
    for (int i = 1; i <= nodeCount; ++i) {
        int n = 0, marker = 0;
        nodeFile >> n >> nodes[static_cast<std::size_t>(i)].x >> nodes[static_cast<std::size_t>(i)].y >> marker;
    }
    std::istringstream eleFile(e2e::readFile("town.2.ele"));
    int triangles = 0, corners = 0;
    eleFile >> triangles >> corners >> attrs;
    EXPECT_EQ(triangles, p.net.triangleCount);
    std::map<Edge, int> meshEdges;
    for (int t = 0; t < triangles; ++t) {
        int n = 0, v[3] = {0, 0, 0};
        eleFile >> n >> v[0] >> v[1] >> v[2];
        // Each triangle adds its three sides, so an inner edge is counted twice and a boundary
        // edge once.
        for (int k = 0; k < 3; ++k)
            ++meshEdges[edgeKey(v[k], v[(k + 1) % 3])];
    }
    std::istringstream edgeFile(e2e::readFile("town.2.edge"));
    int edgeCount = 0;
    edgeFile >> edgeCount >> one;
    std::map<Edge, int> edgeMarkers;
    for (int e = 0; e < edgeCount; ++e) {
        int n = 0, a = 0, b = 0, marker = 0;
        edgeFile >> n >> a >> b >> marker;
        edgeMarkers[edgeKey(a, b)] = marker;
    }
    // The edge file lists every distinct side of the mesh exactly once.
    EXPECT_EQ(static_cast<std::size_t>(edgeCount), meshEdges.size());

    // A point matches a node within 1e-3; none or more than one match gives -1, which fails the
    // checks below.
    auto nodeNumber = [&nodes](Point2D p) {
        int found = -1;
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            if (std::fabs(nodes[i].x - p.x) < 1e-3 && std::fabs(nodes[i].y - p.y) < 1e-3) {
                if (found >= 0)
                    return -1;
                found = static_cast<int>(i);
            }
        }
        return found;
    };
    for (const InputSegment& s : segments) {
        const int a = nodeNumber(s.a);
        const int b = nodeNumber(s.b);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        // The segment must still be a single mesh edge, not split into pieces by the refinement.
        ASSERT_EQ(meshEdges.count(edgeKey(a, b)), 1u) << s.a << " - " << s.b;
        EXPECT_EQ(edgeMarkers.at(edgeKey(a, b)), s.code) << s.a << " - " << s.b;
    }
}

TEST(TriangleTriangulatorDebugFiles, NoFileWithoutTheDebugLevel)
{
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    Town town;
    buildTown(town, Point2D(0, 0));
    const Passes p = runPasses<TriangleTriangulator>(town.input, uniformGrid(Point2D(0, 0), 20.0, 2, 2, 1.0),
                                                     town.resolution, 4.0, false, "town");
    ASSERT_EQ(p.refine, 0);
    // Both passes run with debug files off and must leave the temporary folder empty.
    EXPECT_TRUE(e2e::listFiles(dir.path()).empty());
}

} // namespace

namespace {

// ---- What reaches the library ----------------------------------------------

struct FillCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    std::vector<double> points;   // x, y of the active nodes in node order
    std::vector<int> segments;    // 1-based point numbers, two per segment
    std::vector<int> markers;
    std::vector<double> holes;
};

void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class FillTriangleInput : public testing::TestWithParam<FillCase> {};

TEST_P(FillTriangleInput, HandsOverActiveNodesSegmentsAndHoles)
{
    const FillCase& c = GetParam();
    MeshInput in;
    c.setUp(in);
    TriangleTriangulator triangulator(0, false);
    triangulateio io;
    // The struct is initialised before the fill and freed after it; the free must reset the point
    // list to null and the count to zero.
    TriangleTriangulator::initTriangulateio(io);
    tidewell::Recorder rec;
    ASSERT_EQ(triangulator.fillTriangleInput(in.reader, in.nodes, io), 0);
    EXPECT_TRUE(e2e::faults(rec).empty());
    EXPECT_EQ(std::vector<double>(io.pointlist, io.pointlist + 2 * io.numberofpoints), c.points);
    EXPECT_EQ(std::vector<int>(io.segmentlist, io.segmentlist + 2 * io.numberofsegments), c.segments);
    EXPECT_EQ(std::vector<int>(io.segmentmarkerlist, io.segmentmarkerlist + io.numberofsegments), c.markers);
    EXPECT_EQ(std::vector<double>(io.holelist, io.holelist + 2 * io.numberofholes), c.holes);
    EXPECT_EQ(io.numberofpointattributes, 0);
    EXPECT_EQ(io.numberofregions, 0);
    TriangleTriangulator::freeTriangulateio(io, nullptr);
    EXPECT_EQ(io.pointlist, nullptr);
    EXPECT_EQ(io.numberofpoints, 0);
}

// Every case but the last starts with the three spare nodes (points 1 to 3).
INSTANTIATE_TEST_SUITE_P(
    Rules, FillTriangleInput,
    testing::Values(
        FillCase{"InactiveNodeIsBridgedWithTheClassWhereTheSegmentStarts",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     // The street is polygon 1 (spare nodes are no polygon), so class k gives
                     // marker 100 + k.
                     Polygon& p = in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1), Point2D(4, 1)}, 0);
                     p.segmentClasses = {1, 2, 3, 4};
                     // Node 4, the point (2, 1), is removed. Its neighbours become points 5 and 6
                     // after the three spare points and (1, 1) as point 4. The bridged segment 4–5
                     // takes class 1 from node 3, where it starts, hence marker 101.
                     in.nodes[4].remove = 4;
                 },
                 withSpareNodes({1, 1, 3, 1, 4, 1}), {4, 5, 5, 6}, {101, 103}, {}},
        FillCase{"RepeatedNodeGivesNoSegment",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     Polygon& p = in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1)}, 0);
                     // The segment from node 3 to itself is dropped; only 3 → 4 with class 2
                     // remains, marker 102.
                     p.ring = {3, 3, 4};
                     p.segmentClasses = {1, 2, 3};
                 },
                 withSpareNodes({1, 1, 2, 1}), {4, 5}, {102}, {}},
        FillCase{"MinusOneInTheRingEndsTheSearch",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     Polygon& p = in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1)}, 0);
                     // Neither the segment into -1 nor the one out of it is handed over; only node
                     // 4 → node 5, points 5 and 6, remains with its class 3 as marker 103.
                     p.ring = {3, -1, 4, 5};
                     p.segmentClasses = {1, 2, 3, 4};
                 },
                 withSpareNodes({1, 1, 2, 1, 3, 1}), {5, 6}, {103}, {}},
        FillCase{"LineWithOneActiveNodeGivesNoSegmentButKeepsTheNode",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     in.add(PolygonControlSection, {Point2D(1, 1), Point2D(2, 1)}, 0);
                     // Only node 3 stays active; it is still handed over as point 4, but a line
                     // needs two active nodes for a segment.
                     in.nodes[4].remove = 2;
                 },
                 withSpareNodes({1, 1}), {}, {}, {}},
        FillCase{"DegenerateRingGivesNoSegmentAndNoHole",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     Polygon& p = in.addHole(PolygonHouse, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1)}, 5,
                                             Point2D(2, 1));
                     // The invalid ring keeps its three nodes as points, while its segments and
                     // its hole point are dropped.
                     p.valid = false;
                 },
                 withSpareNodes({1, 1, 2, 1, 3, 1}), {}, {}, {}},
        FillCase{"HolesOfHousesWallsAndRiversOnly",
                 [](MeshInput& in) {
                     // The boundary is the triangle (0, 0), (9, 0), (9, 9), polygon 1 with marker
                     // 100.
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(9, 0), Point2D(9, 9)}, 0);
                     in.addHole(PolygonWall, {Point2D(1, 1), Point2D(2, 1), Point2D(2, 2)}, 3, Point2D(1.8, 1.2));
                     // The fill has a hole point, but only the wall's (1.8, 1.2) and the river's
                     // (7.8, 1.2) appear among the expected holes.
                     in.addHole(PolygonFill, {Point2D(3, 1), Point2D(4, 1), Point2D(4, 2)}, 0, Point2D(3.8, 1.2));
                     // The house is given no inner point, so it adds no hole; its segments still
                     // carry 400, as polygon 4 with class 0.
                     in.add(PolygonHouse, {Point2D(5, 1), Point2D(6, 1), Point2D(6, 2)}, 0);
                     in.addHole(PolygonRiver, {Point2D(7, 1), Point2D(8, 1), Point2D(8, 2)}, 0, Point2D(7.8, 1.2));
                 },
                 {0, 0, 9, 0, 9, 9, 1, 1, 2, 1, 2, 2, 3, 1, 4, 1, 4, 2, 5, 1, 6, 1, 6, 2, 7, 1, 8, 1, 8, 2},
                 // The boundary's last side runs through the wall's nodes (2, 2)
                 // and (1, 1) and goes to the library split at both.
                 {1, 2, 2, 3, 3, 6, 6, 4, 4, 1, 4, 5, 5, 6, 6, 4, 7, 8, 8, 9, 9, 7, 10, 11, 11, 12, 12, 10, 13, 14,
                  14, 15, 15, 13},
                 {100, 100, 100, 100, 100, 203, 203, 203, 300, 300, 300, 400, 400, 400, 500, 500, 500},
                 {1.8, 1.2, 7.8, 1.2}}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace triangle_triangulator_test
