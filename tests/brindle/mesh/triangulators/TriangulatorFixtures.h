#pragma once
// What the tests of both triangulators share: independent checks on a net
// (node lookup, orientation, edges, topology, frame), the passes as the model
// build runs them, a small town that holds every kind of polygon, and spare
// nodes for hand-made inputs.

#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"
#include "brindle/readers/AreaPolygons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MeshInput.h"
#include "platform/tidewell/Tidewell.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace trifix {

// ---- Independent checks on a net ------------------------------------------

inline Point2D absolute(const TriangleNet& net, int node)
{
    return net.nodeList[static_cast<std::size_t>(node)].location + net.origin;
}

// The one node at p (model coordinates); -1 when there is none or several.
inline int nodeAt(const TriangleNet& net, Point2D p, double tol)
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

inline double signedArea(const TriangleNet& net, const MeshTriangle& t)
{
    const Point2D a = net.nodeList[static_cast<std::size_t>(t.vertices[0])].location;
    const Point2D b = net.nodeList[static_cast<std::size_t>(t.vertices[1])].location;
    const Point2D c = net.nodeList[static_cast<std::size_t>(t.vertices[2])].location;
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

inline Point2D centre(const TriangleNet& net, const MeshTriangle& t)
{
    Point2D s(0.0, 0.0);
    for (int k = 0; k < 3; ++k)
        s = s + absolute(net, t.vertices[k]);
    return Point2D(s.x / 3.0, s.y / 3.0);
}

using Edge = std::pair<int, int>;
inline Edge edgeKey(int a, int b)
{
    return a < b ? Edge(a, b) : Edge(b, a);
}

// The edges of the net's segment list.
inline std::set<Edge> segmentEdges(const TriangleNet& net)
{
    std::set<Edge> edges;
    for (const LineSegment& s : net.segmentList)
        edges.insert(edgeKey(s.nodeA, s.nodeB));
    return edges;
}

// True when no edge of t is one of edges.
inline bool hasNoEdgeIn(const MeshTriangle& t, const std::set<Edge>& edges)
{
    bool free = true;
    for (int k = 0; k < 3; ++k)
        free = free && edges.count(edgeKey(t.vertices[(k + 1) % 3], t.vertices[(k + 2) % 3])) == 0;
    return free;
}

// Edge (ascending node pair) -> triangles that have it.
inline std::map<Edge, std::vector<int>> edgeTriangles(const TriangleNet& net)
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
    bool twoWay = false;  // of a street or a fill
};

// Every input segment is exactly one mesh edge, listed among the net's
// segments with its code, and the net lists no other segment. A segment is
// listed once, or twice when it is twoWay and twoWayListedTwice (a mesher
// that is given streets and fills in both directions).
inline void expectSegmentsAreEdges(const TriangleNet& net, const std::vector<InputSegment>& segments, double tol,
                                   bool twoWayListedTwice = false)
{
    const auto edges = edgeTriangles(net);
    std::map<Edge, std::vector<int>> listed;
    for (const LineSegment& s : net.segmentList) {
        EXPECT_LT(s.nodeA, s.nodeB);
        listed[edgeKey(s.nodeA, s.nodeB)].push_back(s.segmentCode);
    }
    std::size_t expectedCount = 0;
    for (const InputSegment& s : segments)
        expectedCount += s.twoWay && twoWayListedTwice ? 2 : 1;
    EXPECT_EQ(net.segmentList.size(), expectedCount);
    for (const InputSegment& s : segments) {
        const int a = nodeAt(net, s.a, tol);
        const int b = nodeAt(net, s.b, tol);
        ASSERT_GE(a, 0) << "no single node at " << s.a;
        ASSERT_GE(b, 0) << "no single node at " << s.b;
        EXPECT_EQ(edges.count(edgeKey(a, b)), 1u) << "segment " << s.a << " - " << s.b << " is not a mesh edge";
        const auto it = listed.find(edgeKey(a, b));
        ASSERT_NE(it, listed.end()) << "segment " << s.a << " - " << s.b << " not in the segment list";
        EXPECT_EQ(it->second, std::vector<int>(s.twoWay && twoWayListedTwice ? 2 : 1, s.code))
            << s.a << " - " << s.b;
    }
}

inline void expectCounterClockwise(const TriangleNet& net)
{
    for (int t = 0; t < net.triangleCount; ++t)
        ASSERT_GT(signedArea(net, net.triangleList[static_cast<std::size_t>(t)]), 0.0) << "triangle " << t;
}

// Neighbour k lies across edge k, the shared edge runs the other way in the
// neighbour, and every edge of two triangles links them both ways.
inline void expectTopology(const TriangleNet& net)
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
inline void expectFrame(const TriangleNet& net)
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

// The lines of a text, without their line ends.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

// ---- The passes as the model build runs them ------------------------------

// The first pass alone with a triangulator of type T (debug level 1 with
// debugFiles); standard output and the host notes are captured.
struct FirstPass {
    int status = -1;
    TriangleNet net;
    std::string out;
    std::vector<std::string> faults;
    std::vector<tidewell::Note> notes;
};

template <class T>
FirstPass runFirstPass(MeshInput& in, double maxArea, bool debugFiles = false)
{
    FirstPass p;
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    {
        T triangulator(debugFiles ? 1 : 0, debugFiles);
        p.status = triangulator.buildMesh(in.reader, in.nodes, p.net, maxArea, "m");
    }
    p.out = testing::internal::GetCapturedStdout();
    p.faults = e2e::faults(rec);
    p.notes = rec.notes();
    return p;
}

// The second pass with a triangulator of type T, after the first pass when
// firstPass, on the net as prepare leaves it (maximum area 4 in both);
// standard output and the faults are captured.
struct RefineRun {
    int build = -1;
    int refine = -1;
    std::string out;
    std::vector<std::string> faults;
};

template <class T, class Prepare>
RefineRun runRefinement(MeshInput& in, bool firstPass, bool debugFiles, Prepare&& prepare)
{
    TriangleNet net;
    RefineRun r;
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    {
        T triangulator(debugFiles ? 1 : 0, debugFiles);
        if (firstPass)
            r.build = triangulator.buildMesh(in.reader, in.nodes, net, 4.0, "m");
        prepare(net);
        r.refine = triangulator.refineMesh(net, 4.0, "m");
    }
    r.out = testing::internal::GetCapturedStdout();
    r.faults = e2e::faults(rec);
    return r;
}

struct Passes {
    int build = -1;
    int areas = -1;
    int refine = -1;
    TriangleNet first;
    TriangleNet net;
    std::string out;
    std::vector<std::string> faults;
    std::vector<tidewell::Note> notes;
};
inline AreaGrid uniformGrid(Point2D min, double cell, int nx, int ny, double value)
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

// Both passes with a triangulator of type T, the desired areas from the
// raster and the resolution areas between them, and the neighbour order
// after the second pass. Standard output and the host notes are captured.
template <class T>
Passes runPasses(MeshInput& in, const AreaGrid& grid, std::vector<Polygon> resolution, double maxArea,
                 bool debugFiles, const std::string& model)
{
    Passes p;
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    {
        T triangulator(debugFiles ? 1 : 0, debugFiles);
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
    p.out = testing::internal::GetCapturedStdout();
    p.faults = e2e::faults(rec);
    p.notes = rec.notes();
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

// No triangle of the net has its centroid in a house or wall outside a
// courtyard, and some triangle lies in a courtyard.
inline void expectHolesEmptyAndCourtyardsMeshed(const TriangleNet& net, const Town& town)
{
    bool courtyardMeshed = false;
    for (const MeshTriangle& t : net.triangleList) {
        const Point2D c = centre(net, t);
        bool inCourtyard = false;
        for (const Box& b : town.courtyards)
            inCourtyard = inCourtyard || b.inside(c);
        courtyardMeshed = courtyardMeshed || inCourtyard;
        for (const Box& b : town.holes)
            EXPECT_FALSE(b.inside(c) && !inCourtyard) << "triangle centroid " << c << " inside a house or wall";
    }
    EXPECT_TRUE(courtyardMeshed);
}

inline std::vector<Point2D> rectangle(Point2D o, double x0, double y0, double x1, double y1)
{
    return {Point2D(o.x + x0, o.y + y0), Point2D(o.x + x1, o.y + y0), Point2D(o.x + x1, o.y + y1),
            Point2D(o.x + x0, o.y + y1)};
}

// A boundary with a vertex dropped by the preparation, a house, a house with a
// courtyard, a wall, two streets meeting at a shared node, a control section,
// a fill, a closed street around a resolution area and a degenerate house.
// Every coordinate is given relative to o; the rings carry nodes at most 1 m
// apart, as the preparation's output spacing leaves them.
inline void buildTown(Town& town, Point2D o)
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
            town.segments.push_back({chain[k], chain[k + 1], code, type == PolygonStreet || type == PolygonFill});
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

// ---- Spare nodes ------------------------------------------------------------

// Three nodes of no polygon, (0, 0), (9, 0) and (0, 9), so that a hand-made
// input has enough nodes to mesh; added first, they are the first three
// points handed to the mesher.
inline void addSpareNodes(MeshInput& in)
{
    appendPolygonNode(Point2D(0, 0), in.nodes);
    appendPolygonNode(Point2D(9, 0), in.nodes);
    appendPolygonNode(Point2D(0, 9), in.nodes);
}

// x, y of the spare nodes followed by more.
inline std::vector<double> withSpareNodes(std::vector<double> more)
{
    std::vector<double> all = {0, 0, 9, 0, 0, 9};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

} // namespace trifix
