// Inputs on which the Triangle library itself would crash, and which the
// triangulator must turn into a mesh or a reported failure: segments ending
// on one of two active nodes at exactly one spot (the library keeps one of
// them and then reads memory it never set for the other), and a first pass
// whose result has an edge of length zero (the refinement crashes on it).
//
// The library's memory is made dirty on purpose (glibc's perturbation of every
// block handed out), so that reading unset memory fails at once instead of
// depending on what the heap held before.

#include "brindle/mesh/triangulators/TriangleTriangulator.h"

#include "brindle/mesh/TriangleNet.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <map>

#include "MeshInput.h"
#include "support/HostNotes.h"

namespace library_guards_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Every block from malloc is filled with a pattern while this lives.
class DirtyHeap {
public:
    DirtyHeap() { mallopt(M_PERTURB, 0xa5); }
    ~DirtyHeap() { mallopt(M_PERTURB, 0); }
    DirtyHeap(const DirtyHeap&) = delete;
    DirtyHeap& operator=(const DirtyHeap&) = delete;
};

std::vector<Point2D> square(double x0, double y0, double x1, double y1)
{
    return {Point2D(x0, y0), Point2D(x1, y0), Point2D(x1, y1), Point2D(x0, y1)};
}

// A street line whose first node is a node of its own, even where another
// node lies at exactly that spot.
void addStreetWithOwnStart(MeshInput& in, const std::vector<Point2D>& points, int cls)
{
    Polygon& p = in.add(PolygonStreet, points, cls);
    appendPolygonNode(points.front(), in.nodes);
    const int own = static_cast<int>(in.nodes.size()) - 1;
    in.nodes[static_cast<std::size_t>(p.ring.front())].polygonIndices.pop_back();
    p.ring.front() = own;
    in.nodes[static_cast<std::size_t>(own)].polygonIndices.push_back(p.listIndex);
}

// Three street lines meet at (5, 5); each of the last two starts on a node
// of its own there.
void threeStreetsMeeting(MeshInput& in)
{
    in.add(PolygonBoundary, square(0, 0, 10, 10), 0);
    in.add(PolygonStreet, {Point2D(2, 5), Point2D(5, 5)}, 2);
    addStreetWithOwnStart(in, {Point2D(5, 5), Point2D(8, 5)}, 2);
    addStreetWithOwnStart(in, {Point2D(5, 5), Point2D(5, 8)}, 3);
    in.finish();
}

Point2D at(const TriangleNet& net, int node)
{
    return net.nodeList[static_cast<std::size_t>(node)].location + net.origin;
}

TEST(CoincidentNodes, SegmentsEndOnTheFirstNodeAtTheSpot)
{
    MeshInput in;
    threeStreetsMeeting(in);
    ASSERT_EQ(in.nodes.size(), 10u);
    TriangleTriangulator triangulator(0, false);
    triangulateio io;
    TriangleTriangulator::initTriangulateio(io);
    ASSERT_EQ(triangulator.fillTriangleInput(in.reader, in.nodes, io), 0);
    // (5, 5) is one point, the first node there (point 6); the nodes after
    // it are numbered on without the two that lie on it.
    EXPECT_EQ(std::vector<double>(io.pointlist, io.pointlist + 2 * io.numberofpoints),
              (std::vector<double>{0, 0, 10, 0, 10, 10, 0, 10, 2, 5, 5, 5, 8, 5, 5, 8}));
    EXPECT_EQ(std::vector<int>(io.segmentlist, io.segmentlist + 2 * io.numberofsegments),
              (std::vector<int>{1, 2, 2, 3, 3, 4, 4, 1, 5, 6, 6, 7, 6, 8}));
    EXPECT_EQ(std::vector<int>(io.segmentmarkerlist, io.segmentmarkerlist + io.numberofsegments),
              (std::vector<int>{100, 100, 100, 100, 202, 302, 403}));
    TriangleTriangulator::freeTriangulateio(io, nullptr);
}

TEST(CoincidentNodes, BothPassesMeshWithTheSegmentsThroughTheSpot)
{
    MeshInput in;
    threeStreetsMeeting(in);
    TriangleNet first;
    TriangleNet net;
    tidewell::Recorder rec;
    int build = -1;
    int refine = -1;
    CaptureStdout();
    {
        const DirtyHeap dirty;
        TriangleTriangulator triangulator(1, false);
        build = triangulator.buildMesh(in.reader, in.nodes, net, 1.0, "m");
        first = net;
        for (MeshTriangle& t : net.triangleList)
            t.desiredArea = 0.3f;
        if (build == 0)
            refine = triangulator.refineMesh(net, 1.0, "m");
    }
    const std::string out = GetCapturedStdout();
    ASSERT_EQ(build, 0) << out;
    ASSERT_EQ(refine, 0) << out;
    EXPECT_TRUE(e2e::faults(rec).empty());
    EXPECT_NE(out.find(" -> triangulation input: 2 nodes merged into a node closer than the tolerance, 0 segments split at a "
                       "node or crossing (0 crossings)\n"),
              std::string::npos);

    for (const TriangleNet* mesh : {&first, &net}) {
        SCOPED_TRACE(mesh == &first ? "first pass" : "second pass");
        // One node at (5, 5), and the three segments from it are edges of the
        // mesh with their codes.
        int atSpot = 0;
        for (int i = 0; i < mesh->nodeCount; ++i)
            atSpot += at(*mesh, i).x == 5.0 && at(*mesh, i).y == 5.0 ? 1 : 0;
        EXPECT_EQ(atSpot, 1);
        std::map<int, int> used;
        std::map<std::pair<int, int>, int> edges;
        for (const MeshTriangle& t : mesh->triangleList)
            for (int k = 0; k < 3; ++k) {
                ++used[t.vertices[k]];
                const int a = t.vertices[k];
                const int b = t.vertices[(k + 1) % 3];
                ++edges[{std::min(a, b), std::max(a, b)}];
            }
        int centre = -1;
        for (const auto& u : used) {
            const Point2D p = at(*mesh, u.first);
            if (p.x == 5.0 && p.y == 5.0) {
                EXPECT_EQ(centre, -1) << "two nodes at (5, 5) carry triangles";
                centre = u.first;
            }
        }
        ASSERT_GE(centre, 0);
        std::map<std::pair<int, int>, int> codes;
        for (const LineSegment& s : mesh->segmentList)
            codes[{s.nodeA, s.nodeB}] = s.segmentCode;
        const std::vector<std::pair<Point2D, int>> ends = {
            {Point2D(2, 5), 202}, {Point2D(8, 5), 302}, {Point2D(5, 8), 403}};
        for (const auto& end : ends) {
            int other = -1;
            for (const auto& u : used) {
                const Point2D p = at(*mesh, u.first);
                if (p.x == end.first.x && p.y == end.first.y)
                    other = u.first;
            }
            ASSERT_GE(other, 0);
            const std::pair<int, int> e(std::min(centre, other), std::max(centre, other));
            EXPECT_EQ(edges.count(e), 1u) << end.first;
            EXPECT_EQ(codes[e], end.second) << end.first;
        }
    }
}

TEST(CrossingSegments, MeshWithOneNodeAtTheCrossingAndKeepTheirCodes)
{
    // Two street lines cross with no node at the crossing, and the second runs
    // there and back: left as they are, the library puts two points of its
    // own on one spot. Both go to it split at one node of the crossing.
    MeshInput in;
    in.add(PolygonBoundary, square(0, 0, 10, 10), 0);
    in.add(PolygonStreet, {Point2D(9, 4), Point2D(3, 5)}, 2);
    in.add(PolygonStreet, {Point2D(7, 1), Point2D(9, 7), Point2D(7, 1)}, 2);
    in.finish();
    TriangleNet net;
    tidewell::Recorder rec;
    CaptureStdout();
    int build = -1;
    int refine = -1;
    {
        const DirtyHeap dirty;
        TriangleTriangulator triangulator(0, false);
        build = triangulator.buildMesh(in.reader, in.nodes, net, 1.0, "m");
        for (MeshTriangle& t : net.triangleList)
            t.desiredArea = 0.5f;
        if (build == 0)
            refine = triangulator.refineMesh(net, 1.0, "m");
    }
    const std::string out = GetCapturedStdout();
    ASSERT_EQ(build, 0) << out;
    ASSERT_EQ(refine, 0) << out;
    EXPECT_TRUE(e2e::faults(rec).empty());

    // The crossing, solved by hand: (7, 1) + 10/19 (2, 6).
    const Point2D crossing(7.0 + 20.0 / 19.0, 1.0 + 60.0 / 19.0);
    std::vector<int> atCrossing;
    for (int i = 0; i < net.nodeCount; ++i) {
        if (std::hypot(at(net, i).x - crossing.x, at(net, i).y - crossing.y) < 1e-9)
            atCrossing.push_back(i);
    }
    ASSERT_EQ(atCrossing.size(), 1u);
    std::map<std::pair<int, int>, int> codes;
    for (const LineSegment& s : net.segmentList)
        codes[{s.nodeA, s.nodeB}] = s.segmentCode;
    const std::vector<std::pair<Point2D, int>> ends = {
        {Point2D(9, 4), 202}, {Point2D(3, 5), 202}, {Point2D(7, 1), 302}, {Point2D(9, 7), 302}};
    for (const auto& end : ends) {
        // The segment from the crossing towards the end keeps its code on the
        // first edge of the chain the refinement left on it.
        int best = -1;
        for (const auto& code : codes) {
            const int other = code.first.first == atCrossing[0]    ? code.first.second
                              : code.first.second == atCrossing[0] ? code.first.first
                                                                    : -1;
            if (other < 0)
                continue;
            const Point2D p = at(net, other);
            const double side = (end.first.x - crossing.x) * (p.y - crossing.y) -
                                (end.first.y - crossing.y) * (p.x - crossing.x);
            const double along = (end.first.x - crossing.x) * (p.x - crossing.x) +
                                 (end.first.y - crossing.y) * (p.y - crossing.y);
            if (std::fabs(side) < 1e-9 && along > 0.0)
                best = code.second;
        }
        EXPECT_EQ(best, end.second) << end.first;
    }
}

} // namespace

} // namespace library_guards_test
