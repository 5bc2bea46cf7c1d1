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
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// ---- Independent checks on a net ------------------------------------------

Point2D absolute(const TriangleNet& net, int node)
{
    return net.nodeList[static_cast<std::size_t>(node)].location + net.origin;
}

// The one node at p (model coordinates); -1 when there is none or several.
int nodeAt(const TriangleNet& net, Point2D p, double tol)
{
    int found = -1;
    for (int i = 0; i < net.nodeCount; ++i) {
        const Point2D q = absolute(net, i);
        if (std::fabs(q.x - p.x) <= tol && std::fabs(q.y - p.y) <= tol) {
            if (found >= 0)
                return -1;
            found = i;
        }
    }
    return found;
}

double signedArea(const TriangleNet& net, const MeshTriangle& t)
{
    const Point2D a = net.nodeList[static_cast<std::size_t>(t.vertices[0])].location;
    const Point2D b = net.nodeList[static_cast<std::size_t>(t.vertices[1])].location;
    const Point2D c = net.nodeList[static_cast<std::size_t>(t.vertices[2])].location;
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

Point2D centre(const TriangleNet& net, const MeshTriangle& t)
{
    Point2D s(0.0, 0.0);
    for (int k = 0; k < 3; ++k)
        s = s + absolute(net, t.vertices[k]);
    return Point2D(s.x / 3.0, s.y / 3.0);
}

using Edge = std::pair<int, int>;
Edge edgeKey(int a, int b)
{
    return a < b ? Edge(a, b) : Edge(b, a);
}

// Edge (ascending node pair) -> triangles that have it.
std::map<Edge, std::vector<int>> edgeTriangles(const TriangleNet& net)
{
    std::map<Edge, std::vector<int>> edges;
    for (int t = 0; t < net.triangleCount; ++t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k)
            edges[edgeKey(tri.vertices[(k + 1) % 3], tri.vertices[(k + 2) % 3])].push_back(t);
    }
    return edges;
}

struct Box {
    double x0, y0, x1, y1;
    bool inside(Point2D p) const { return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1; }
};

struct InputSegment {
    Point2D a;
    Point2D b;
    int code;
};

// Every input segment is exactly one mesh edge, listed once among the net's
// segments with its code, and the net lists no other segment.
void expectSegmentsAreEdges(const TriangleNet& net, const std::vector<InputSegment>& segments, double tol)
{
    const auto edges = edgeTriangles(net);
    std::map<Edge, std::vector<int>> listed;
    for (const LineSegment& s : net.segmentList) {
        EXPECT_LT(s.nodeA, s.nodeB);
        listed[edgeKey(s.nodeA, s.nodeB)].push_back(s.segmentCode);
    }
    EXPECT_EQ(net.segmentList.size(), segments.size());
    for (const InputSegment& s : segments) {
        const int a = nodeAt(net, s.a, tol);
        const int b = nodeAt(net, s.b, tol);
        ASSERT_GE(a, 0) << "no single node at " << s.a;
        ASSERT_GE(b, 0) << "no single node at " << s.b;
        EXPECT_EQ(edges.count(edgeKey(a, b)), 1u) << "segment " << s.a << " - " << s.b << " is not a mesh edge";
        const auto it = listed.find(edgeKey(a, b));
        ASSERT_NE(it, listed.end()) << "segment " << s.a << " - " << s.b << " not in the segment list";
        EXPECT_EQ(it->second, std::vector<int>{s.code}) << s.a << " - " << s.b;
    }
}

void expectCounterClockwise(const TriangleNet& net)
{
    for (int t = 0; t < net.triangleCount; ++t)
        ASSERT_GT(signedArea(net, net.triangleList[static_cast<std::size_t>(t)]), 0.0) << "triangle " << t;
}

// Neighbour k lies across edge k, the shared edge runs the other way in the
// neighbour, and every edge of two triangles links them both ways.
void expectTopology(const TriangleNet& net)
{
    const auto edges = edgeTriangles(net);
    for (int t = 0; t < net.triangleCount; ++t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            const int a = tri.vertices[(k + 1) % 3];
            const int b = tri.vertices[(k + 2) % 3];
            const std::vector<int>& sharing = edges.at(edgeKey(a, b));
            ASSERT_LE(sharing.size(), 2u);
            int expected = -1;
            for (int u : sharing) {
                if (u != t)
                    expected = u;
            }
            ASSERT_EQ(tri.neighbours[k], expected) << "triangle " << t << " edge " << k;
            if (expected < 0) {
                EXPECT_EQ(tri.neighbourEdges[k], -1);
                continue;
            }
            const MeshTriangle& other = net.triangleList[static_cast<std::size_t>(expected)];
            const int m = tri.neighbourEdges[k];
            ASSERT_GE(m, 0);
            ASSERT_LT(m, 3);
            EXPECT_EQ(other.vertices[(m + 2) % 3], a);
            EXPECT_EQ(other.vertices[(m + 1) % 3], b);
            EXPECT_EQ(other.neighbours[m], t);
            EXPECT_EQ(other.neighbourEdges[m], k);
        }
    }
}

// Model origin and relative locations: the smallest relative x and y are 0.
void expectFrame(const TriangleNet& net)
{
    double minX = std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max();
    for (const MeshNode& n : net.nodeList) {
        minX = std::min(minX, n.location.x);
        minY = std::min(minY, n.location.y);
    }
    EXPECT_EQ(minX, 0.0);
    EXPECT_EQ(minY, 0.0);
    EXPECT_EQ(net.nodeCount, static_cast<int>(net.nodeList.size()));
    EXPECT_EQ(net.triangleCount, static_cast<int>(net.triangleList.size()));
}

// ---- The two passes as the model build runs them --------------------------

struct Passes {
    int build = -1;
    int areas = -1;
    int refine = -1;
    TriangleNet first;
    TriangleNet net;
    std::string out;
    std::vector<std::string> faults;
};

AreaGrid uniformGrid(Point2D min, double cell, int nx, int ny, double value)
{
    AreaGrid grid;
    grid.nx = nx;
    grid.ny = ny;
    grid.cellSize = cell;
    grid.min = min;
    grid.max = Point2D(min.x + cell * nx, min.y + cell * ny);
    grid.values.assign(static_cast<std::size_t>(nx * ny), value);
    return grid;
}

Passes runPasses(MeshInput& in, const AreaGrid& grid, std::vector<Polygon> resolution, double maxArea,
                 bool debugFiles, const std::string& model)
{
    Passes p;
    tidewell::Recorder rec;
    CaptureStdout();
    {
        TriangleTriangulator triangulator(debugFiles ? 1 : 0, debugFiles);
        p.build = triangulator.buildMesh(in.reader, in.nodes, p.net, maxArea, model);
        if (p.build == 0) {
            p.first = p.net;
            std::vector<PolygonNode> resolutionNodes;
            prepareResolutionPolygons(resolutionNodes, resolution, Point2D(0.0, 0.0));
            p.areas = p.net.assignGridValues(grid, in.reader, resolution, resolutionNodes, "unused.area", maxArea,
                                             false);
            p.refine = triangulator.refineMesh(p.net, maxArea, model);
            if (p.refine == 0) {
                p.net.computeNeighbourEdges();
                p.net.resortTriangles();
            }
        }
    }
    p.out = GetCapturedStdout();
    p.faults = e2e::faults(rec);
    return p;
}

// ---- A small town ---------------------------------------------------------

struct Town {
    MeshInput input;
    std::vector<InputSegment> segments;
    std::vector<Box> holes;        // houses and walls
    std::vector<Box> courtyards;
    Box resolutionArea{};
    std::vector<Polygon> resolution;
};

std::vector<Point2D> rectangle(Point2D o, double x0, double y0, double x1, double y1)
{
    return {Point2D(o.x + x0, o.y + y0), Point2D(o.x + x1, o.y + y0), Point2D(o.x + x1, o.y + y1),
            Point2D(o.x + x0, o.y + y1)};
}

// A boundary with a vertex dropped by the preparation, a house, a house with a
// courtyard, a wall, two streets meeting at a shared node, a control section,
// a fill, a closed street around a resolution area and a degenerate house.
// Every coordinate is given relative to o; the rings carry nodes at most 1 m
// apart, as the preparation's output spacing leaves them.
void buildTown(Town& town, Point2D o)
{
    MeshInput& in = town.input;
    const double spacing = 1.0;
    auto at = [o](double x, double y) { return Point2D(o.x + x, o.y + y); };
    // Adds the polygon and the segments it must give, each piece of the
    // densified chain one segment with the polygon's code.
    auto place = [&](int type, std::vector<Point2D> points, int cls, bool hole, Point2D inner) {
        const bool closed = isClosedType(type);
        if (closed)
            points.push_back(points.front());
        std::vector<Point2D> chain = MeshInput::densify(points, spacing);
        const int code = static_cast<int>(in.reader.polygons.size() + 1) * 100 + cls;
        for (std::size_t k = 0; k + 1 < chain.size(); ++k)
            town.segments.push_back({chain[k], chain[k + 1], code});
        if (closed)
            chain.pop_back();
        if (hole)
            in.addHole(type, chain, cls, inner);
        else
            in.add(type, chain, cls);
    };
    const Point2D none(0.0, 0.0);
    place(PolygonBoundary, rectangle(o, 0, 0, 40, 40), 0, false, none);
    place(PolygonHouse, rectangle(o, 10, 10, 18, 18), 5, true, at(14, 14));
    place(PolygonHouse, rectangle(o, 22, 22, 34, 34), 5, true, at(23, 23));
    place(PolygonCourtyard, rectangle(o, 26, 26, 30, 30), 0, false, none);
    place(PolygonWall, rectangle(o, 4, 34, 18, 35), 7, true, at(5, 34.5));
    place(PolygonStreet, {at(2, 5), at(20, 5), at(38, 5)}, 0, false, none);
    place(PolygonStreet, {at(20, 5), at(20, 8)}, 1, false, none);
    place(PolygonControlSection, {at(36, 10), at(36, 30)}, 0, false, none);
    place(PolygonFill, rectangle(o, 24, 36, 38, 39), 2, false, none);
    std::vector<Point2D> loop = rectangle(o, 2, 12, 8, 28);
    loop.push_back(loop.front());
    place(PolygonStreet, loop, 0, false, none);
    // Degenerate: its nodes are meshed, it gives no segment.
    in.add(PolygonHouse, {at(30, 12), at(32, 12), at(34, 12)}, 5).valid = false;
    in.finish();

    // The preparation dropped the boundary vertex at (20, 0): the segment
    // bridges it.
    in.nodes[static_cast<std::size_t>(in.node(at(20, 0)))].remove = 2;
    std::vector<InputSegment> kept;
    for (const InputSegment& s : town.segments) {
        if (!(s.a.x == at(20, 0).x && s.a.y == at(20, 0).y) && !(s.b.x == at(20, 0).x && s.b.y == at(20, 0).y))
            kept.push_back(s);
    }
    kept.push_back({at(19, 0), at(21, 0), 100});
    town.segments = kept;

    town.holes = {{o.x + 10, o.y + 10, o.x + 18, o.y + 18},
                  {o.x + 22, o.y + 22, o.x + 34, o.y + 34},
                  {o.x + 4, o.y + 34, o.x + 18, o.y + 35}};
    town.courtyards = {{o.x + 26, o.y + 26, o.x + 30, o.y + 30}};
    town.resolutionArea = {o.x + 2, o.y + 12, o.x + 8, o.y + 28};

    Polygon area;
    area.type = PolygonResolutionArea;
    area.triangleTargetArea = 0.5;
    area.points = rectangle(o, 2, 12, 8, 28);
    area.points.push_back(area.points.front());
    town.resolution.push_back(area);
}

class TownMesh : public testing::TestWithParam<Point2D> {};

TEST_P(TownMesh, BothPassesHonourSegmentsHolesTargetAreasAndOrientation)
{
    const Point2D o = GetParam();
    Town town;
    buildTown(town, o);
    const double maxArea = 4.0;
    const double rasterValue = 0.75;
    const Passes p = runPasses(town.input, uniformGrid(o, 20.0, 2, 2, rasterValue), town.resolution, maxArea,
                               false, "town");
    ASSERT_EQ(p.build, 0);
    ASSERT_EQ(p.areas, 0);
    ASSERT_EQ(p.refine, 0);
    EXPECT_TRUE(p.faults.empty());
    EXPECT_NE(p.out.find("start triangulation for iteration 1  .... \noptions  pAneYYVa4.000000\n"),
              std::string::npos);
    EXPECT_NE(p.out.find("start triangulation for iteration 2  .... \noptions  pParq20neYYV" + std::string(17, ' ') +
                         "\n"),
              std::string::npos);

    const double tol = 1e-6;
    for (const TriangleNet* net : {&p.first, &p.net}) {
        SCOPED_TRACE(net == &p.first ? "first pass" : "second pass");
        expectFrame(*net);
        expectCounterClockwise(*net);
        expectSegmentsAreEdges(*net, town.segments, tol);
        // The dropped boundary vertex never reached the mesher; the nodes of
        // the degenerate house did, without segments.
        EXPECT_LT(nodeAt(*net, Point2D(o.x + 20, o.y), tol), 0);
        EXPECT_GE(nodeAt(*net, Point2D(o.x + 32, o.y + 12), tol), 0);

        bool courtyardMeshed = false;
        for (const MeshTriangle& t : net->triangleList) {
            const Point2D c = centre(*net, t);
            bool inCourtyard = false;
            for (const Box& b : town.courtyards)
                inCourtyard = inCourtyard || b.inside(c);
            courtyardMeshed = courtyardMeshed || inCourtyard;
            for (const Box& b : town.holes)
                EXPECT_FALSE(b.inside(c) && !inCourtyard) << "triangle centroid " << c << " inside a house or wall";
        }
        EXPECT_TRUE(courtyardMeshed);
    }

    for (const MeshTriangle& t : p.first.triangleList)
        EXPECT_LE(signedArea(p.first, t), maxArea + 1e-9);

    // After the refinement every triangle without a constrained edge meets the
    // target of its place: the raster value times the resolution area's target
    // inside it, times the maximum area elsewhere.
    std::set<Edge> constrained;
    for (const LineSegment& s : p.net.segmentList)
        constrained.insert(edgeKey(s.nodeA, s.nodeB));
    int checked = 0;
    int fine = 0;
    for (const MeshTriangle& t : p.net.triangleList) {
        bool free = true;
        for (int k = 0; k < 3; ++k)
            free = free && constrained.count(edgeKey(t.vertices[(k + 1) % 3], t.vertices[(k + 2) % 3])) == 0;
        const Point2D c = centre(p.net, t);
        const double target = rasterValue * (town.resolutionArea.inside(c) ? 0.5 : maxArea);
        if (town.resolutionArea.inside(c))
            ++fine;
        if (!free)
            continue;
        ++checked;
        EXPECT_LE(signedArea(p.net, t), target * (1.0 + 1e-9)) << "triangle at " << c;
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(fine, 6 * 16 / 0.375 * 0.9);
    EXPECT_GT(p.net.triangleCount, p.first.triangleCount);

    expectTopology(p.net);
}

INSTANTIATE_TEST_SUITE_P(Origins, TownMesh,
                         testing::Values(Point2D(0.0, 0.0), Point2D(500000.5, 5400000.25)));

} // namespace

namespace {

// ---- Failures -------------------------------------------------------------

// A 10 x 10 boundary with a house and its hole point.
void squareWithHouse(MeshInput& in)
{
    in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
    in.addHole(PolygonHouse, rectangle(Point2D(0, 0), 4, 4, 6, 6), 5, Point2D(5, 5));
    in.finish();
}

struct BuildFailure {
    const char* name;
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

TEST_P(FirstPassFailure, IsReportedOnceAndLeavesTheNetAlone)
{
    const BuildFailure& c = GetParam();
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    MeshInput in;
    c.setUp(in);
    TriangleNet net;
    tidewell::Recorder rec;
    CaptureStdout();
    int status = 0;
    {
        TriangleTriangulator triangulator(c.debugFiles ? 1 : 0, c.debugFiles);
        status = triangulator.buildMesh(in.reader, in.nodes, net, c.maxArea, "m");
    }
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(status, 1);
    const std::vector<std::string> faults = e2e::faults(rec);
    ASSERT_EQ(faults.size(), 1u) << out;
    EXPECT_EQ(faults[0].rfind(c.error, 0), 0u) << faults[0];
    EXPECT_EQ(out.find("start triangulation for iteration 1") != std::string::npos, c.libraryRuns);
    EXPECT_EQ(net.triangleCount, 0);
    EXPECT_TRUE(net.triangleList.empty());
    EXPECT_TRUE(net.nodeList.empty());
}

const char* const mismatch = "Error in code: the number of segments and points to not correspond !";
const char* const negativeClass = "Error: wrong class segment added to output poly file !";

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPassFailure,
    testing::Values(
        BuildFailure{"RingLongerThanClasses",
                     [](MeshInput& in) {
                         squareWithHouse(in);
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
                         in.nodes[1].remove = 2;
                         in.nodes[3].remove = 1;
                     },
                     4.0, false, "Error: the triangulation needs at least 3 active nodes, the input has 2", false},
        BuildFailure{"AllNodesAtOnePoint",
                     [](MeshInput& in) {
                         for (int k = 0; k < 4; ++k)
                             appendPolygonNode(Point2D(3, 3), in.nodes);
                     },
                     4.0, false, "Error: all active nodes of the triangulation input lie at one point", false},
        BuildFailure{"CoordinateNotANumber",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         in.nodes[5].y = std::nan("");
                     },
                     4.0, false,
                     "Error: the triangulation input holds a node with a coordinate that is not a finite number",
                     false},
        BuildFailure{"PointsWithoutSegmentsGiveNoTriangle",
                     [](MeshInput& in) {
                         for (Point2D p : rectangle(Point2D(0, 0), 0, 0, 10, 10))
                             appendPolygonNode(p, in.nodes);
                     },
                     4.0, false, "Error: triangulation of iteration 1 produced no triangles", true},
        BuildFailure{"LibraryRefusesTheInput", squareWithHouse, 0.0, false,
                     "Error: triangulation of iteration 1 failed: the Triangle library stopped", true},
        BuildFailure{"PolyFileCannotBeCreated",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         std::filesystem::create_directory("m.poly");
                     },
                     4.0, true, "ERROR: could not create file m.poly", false},
        BuildFailure{"ResultFileCannotBeCreated",
                     [](MeshInput& in) {
                         squareWithHouse(in);
                         std::filesystem::create_directory("m.1.edge");
                     },
                     4.0, true, "ERROR: could not create file m.1.edge", true}),
    [](const testing::TestParamInfo<BuildFailure>& info) { return std::string(info.param.name); });

struct RefineRun {
    int build = -1;
    int refine = -1;
    std::string out;
    std::vector<std::string> faults;
};

// First pass on the square with a house, then the change, then the second pass.
RefineRun refineAfter(const std::function<void(TriangleNet&)>& change, bool runFirstPass, bool debugFiles)
{
    MeshInput in;
    squareWithHouse(in);
    TriangleNet net;
    RefineRun r;
    tidewell::Recorder rec;
    CaptureStdout();
    {
        TriangleTriangulator triangulator(debugFiles ? 1 : 0, debugFiles);
        if (runFirstPass)
            r.build = triangulator.buildMesh(in.reader, in.nodes, net, 4.0, "m");
        for (MeshTriangle& t : net.triangleList)
            t.desiredArea = 1.0f;
        change(net);
        r.refine = triangulator.refineMesh(net, 4.0, "m");
    }
    r.out = GetCapturedStdout();
    r.faults = e2e::faults(rec);
    return r;
}

TEST(TriangleTriangulatorRefinement, NeverRunsWithoutOneAreaPerTriangle)
{
    // A net whose triangle count differs from the first pass's output.
    const RefineRun lost = refineAfter(
        [](TriangleNet& net) {
            net.triangleList.pop_back();
            --net.triangleCount;
        },
        true, false);
    EXPECT_EQ(lost.build, 0);
    EXPECT_EQ(lost.refine, 1);
    EXPECT_EQ(lost.faults, std::vector<std::string>{"Could not read areas from TriangleNET to Triangulateio "});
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
    std::filesystem::create_directory("m.2.neigh");
    const RefineRun r = refineAfter([](TriangleNet&) {}, true, true);
    EXPECT_EQ(r.build, 0);
    EXPECT_EQ(r.refine, 1);
    EXPECT_EQ(r.faults, std::vector<std::string>{"ERROR: could not create file m.2.neigh"});
}

// ---- Debug files ----------------------------------------------------------

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

TEST(TriangleTriangulatorDebugFiles, InputAndFirstPassFilesHoldTheirExactText)
{
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    MeshInput in;
    squareWithHouse(in);
    TriangleNet net;
    CaptureStdout();
    TriangleTriangulator triangulator(1, true);
    ASSERT_EQ(triangulator.buildMesh(in.reader, in.nodes, net, 1000.0, "m"), 0);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("\n\n--> output to the file that is input to the triangulator\n  --> points\n  --> segments\n"
                       "  --> holes\n"),
              std::string::npos);
    EXPECT_NE(out.find("options  pAneYYVa1000.000000\n"), std::string::npos);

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
        EXPECT_EQ(edge[k], std::to_string(number) + "  " + std::to_string(a) + " " + std::to_string(b) + "  " +
                               std::to_string(marker));
        ++markers[std::to_string(marker)];
    }
    EXPECT_EQ(markers, (std::map<std::string, int>{{"0", 8}, {"100", 4}, {"205", 4}}));
    const std::vector<std::string> neigh = lines(e2e::readFile("m.1.neigh"));
    ASSERT_EQ(neigh.size(), 9u);
    EXPECT_EQ(neigh[0], "8  3");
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
    const Passes p = runPasses(town.input, uniformGrid(Point2D(0, 0), 20.0, 2, 2, 1.0), town.resolution, 4.0, true,
                               "town");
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
    EXPECT_EQ(static_cast<std::size_t>(edgeCount), meshEdges.size());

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
    const Passes p = runPasses(town.input, uniformGrid(Point2D(0, 0), 20.0, 2, 2, 1.0), town.resolution, 4.0, false,
                               "town");
    ASSERT_EQ(p.refine, 0);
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

// Three spare corners so that every case has enough nodes to mesh; they come
// first (points 1 to 3) and belong to no polygon.
void corners(MeshInput& in)
{
    appendPolygonNode(Point2D(0, 0), in.nodes);
    appendPolygonNode(Point2D(9, 0), in.nodes);
    appendPolygonNode(Point2D(0, 9), in.nodes);
}
const std::vector<double> cornerPoints = {0, 0, 9, 0, 0, 9};

std::vector<double> withCorners(std::vector<double> more)
{
    std::vector<double> all = cornerPoints;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FillTriangleInput,
    testing::Values(
        FillCase{"InactiveNodeIsBridgedWithTheClassWhereTheSegmentStarts",
                 [](MeshInput& in) {
                     corners(in);
                     Polygon& p = in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1), Point2D(4, 1)}, 0);
                     p.segmentClasses = {1, 2, 3, 4};
                     in.nodes[4].remove = 4;
                 },
                 withCorners({1, 1, 3, 1, 4, 1}), {4, 5, 5, 6}, {101, 103}, {}},
        FillCase{"RepeatedNodeGivesNoSegment",
                 [](MeshInput& in) {
                     corners(in);
                     Polygon& p = in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1)}, 0);
                     p.ring = {3, 3, 4};
                     p.segmentClasses = {1, 2, 3};
                 },
                 withCorners({1, 1, 2, 1}), {4, 5}, {102}, {}},
        FillCase{"MinusOneInTheRingEndsTheSearch",
                 [](MeshInput& in) {
                     corners(in);
                     Polygon& p = in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1)}, 0);
                     p.ring = {3, -1, 4, 5};
                     p.segmentClasses = {1, 2, 3, 4};
                 },
                 withCorners({1, 1, 2, 1, 3, 1}), {5, 6}, {103}, {}},
        FillCase{"LineWithOneActiveNodeGivesNoSegmentButKeepsTheNode",
                 [](MeshInput& in) {
                     corners(in);
                     in.add(PolygonControlSection, {Point2D(1, 1), Point2D(2, 1)}, 0);
                     in.nodes[4].remove = 2;
                 },
                 withCorners({1, 1}), {}, {}, {}},
        FillCase{"DegenerateRingGivesNoSegmentAndNoHole",
                 [](MeshInput& in) {
                     corners(in);
                     Polygon& p = in.addHole(PolygonHouse, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1)}, 5,
                                             Point2D(2, 1));
                     p.valid = false;
                 },
                 withCorners({1, 1, 2, 1, 3, 1}), {}, {}, {}},
        FillCase{"HolesOfHousesWallsAndRiversOnly",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(9, 0), Point2D(9, 9)}, 0);
                     in.addHole(PolygonWall, {Point2D(1, 1), Point2D(2, 1), Point2D(2, 2)}, 3, Point2D(1.8, 1.2));
                     in.addHole(PolygonFill, {Point2D(3, 1), Point2D(4, 1), Point2D(4, 2)}, 0, Point2D(3.8, 1.2));
                     in.add(PolygonHouse, {Point2D(5, 1), Point2D(6, 1), Point2D(6, 2)}, 0);
                     in.addHole(PolygonRiver, {Point2D(7, 1), Point2D(8, 1), Point2D(8, 2)}, 0, Point2D(7.8, 1.2));
                 },
                 {0, 0, 9, 0, 9, 9, 1, 1, 2, 1, 2, 2, 3, 1, 4, 1, 4, 2, 5, 1, 6, 1, 6, 2, 7, 1, 8, 1, 8, 2},
                 {1, 2, 2, 3, 3, 1, 4, 5, 5, 6, 6, 4, 7, 8, 8, 9, 9, 7, 10, 11, 11, 12, 12, 10, 13, 14, 14, 15, 15, 13},
                 {100, 100, 100, 203, 203, 203, 300, 300, 300, 400, 400, 400, 500, 500, 500},
                 {1.8, 1.2, 7.8, 1.2}}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

} // namespace
