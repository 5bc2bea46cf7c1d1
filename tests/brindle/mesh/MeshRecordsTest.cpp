/*
 * Checks the per-triangle mesh record and two whole-net operations: default and reset values,
 * repair of clockwise corners with its stdout report, derived area, centroid and bounding box,
 * shared-edge lookup, translation and clearing. The helpers build a node list from points and a
 * triangle from three node indices, so each test can feed chosen coordinates to updateGeometry and
 * read the derived fields directly. Stdout is captured around every updateGeometry call because
 * turning a triangle prints a line. The sliver test takes its points from a support header that
 * builds them on a known side of a line.
 */
#include "brindle/mesh/TriangleNet.h"

#include "support/NearLinePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>

namespace mesh_records_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Only location is set on each node, and node k is the k-th point given, so the indices passed to
// triangleOf refer to this order.
std::vector<MeshNode> nodesAt(std::initializer_list<Point2D> points)
{
    std::vector<MeshNode> nodes;
    for (Point2D p : points) {
        MeshNode n;
        n.location = p;
        nodes.push_back(n);
    }
    return nodes;
}

// A triangle with the corners a, b and c.
MeshTriangle triangleOf(int a, int b, int c)
{
    MeshTriangle t;
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    return t;
}

// Compares coordinates exactly, which only works because every expected value here is exactly
// representable, such as 100 + 3 or 4.5 + 100.
bool same(Point2D a, Point2D b)
{
    return a.x == b.x && a.y == b.y;
}

} // namespace

// A default triangle has z at -411.0 and -1 in every link, edge, class and merge slot, so later
// tests read -1 as "none".
TEST(MeshTriangle, NewTriangleHasNoElevationNoLinksAndNoPuddle)
{
    MeshTriangle t;
    EXPECT_DOUBLE_EQ(t.z, -411.0);
    EXPECT_EQ(t.puddleNumber, 0);
    EXPECT_DOUBLE_EQ(t.waterDepth, 0.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t.neighbours[k], -1);
        EXPECT_EQ(t.neighbourEdges[k], -1);
        EXPECT_EQ(t.edgePolygon[k], -1);
        EXPECT_EQ(t.edgeClass[k], -1);
        EXPECT_EQ(t.mergeTriangle[k], -1);
    }
    EXPECT_EQ(t.mergeTarget, -1);
    EXPECT_EQ(t.boundaryPolygon, -1);
}

// After reset the one-based numbers 5, 2, 9 become 4, 1, 8, and lowestVertex and highestVertex
// hold 1 and 8. Elevation, counters and every per-edge field go back to their defaults.
TEST(MeshTriangle, ResetMakesVerticesZeroBasedAndClearsEdgeData)
{
    MeshTriangle t;
    t.vertices[0] = 5;
    t.vertices[1] = 2;
    t.vertices[2] = 9;
    t.edgePolygon[1] = 7;
    t.edgeClass[2] = 3;
    t.edgeName[0] = "cs";
    t.z = 12.0;
    t.lowered = 1;
    t.exchangeCount = 4;
    t.reset();
    EXPECT_EQ(t.vertices[0], 4);
    EXPECT_EQ(t.vertices[1], 1);
    EXPECT_EQ(t.vertices[2], 8);
    EXPECT_EQ(t.lowestVertex, 1);
    EXPECT_EQ(t.highestVertex, 8);
    EXPECT_DOUBLE_EQ(t.z, -411.0);
    EXPECT_EQ(t.lowered, 0);
    EXPECT_EQ(t.exchangeCount, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t.edgePolygon[k], -1);
        EXPECT_EQ(t.edgeClass[k], -1);
        EXPECT_TRUE(t.edgeName[k].empty());
    }
}

TEST(MeshTriangle, ClockwiseCornersAreTurnedAndReported)
{
    // Going from (0,0) to (0,3) and then to (4,0) turns right: the cross product of (0,3) and
    // (4,0) is 0*0 - 3*4 = -12.
    const auto nodes = nodesAt({{0, 0}, {0, 3}, {4, 0}});  // clockwise
    MeshTriangle t = triangleOf(0, 1, 2);
    CaptureStdout();
    t.updateGeometry(nodes);
    EXPECT_EQ(GetCapturedStdout(), "triangle fixed for correct orientation\n");
    // The last two corners are swapped, giving the order 0, 2, 1, and the first corner stays where
    // it is.
    EXPECT_EQ(t.vertices[1], 2);
    EXPECT_EQ(t.vertices[2], 1);
    // Area is half the absolute cross product, 12 / 2 = 6. The centroid is the mean of the
    // corners, ((0+0+4)/3, (0+3+0)/3) = (4/3, 1).
    EXPECT_FLOAT_EQ(t.area, 6.0f);
    EXPECT_FLOAT_EQ(t.halfRootArea, 0.5f * std::sqrt(6.0f));
    EXPECT_DOUBLE_EQ(t.centroidPoint.x, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(t.centroidPoint.y, 1.0);
    EXPECT_TRUE(same(t.boxMin, Point2D(0, 0)));
    EXPECT_TRUE(same(t.boxMax, Point2D(4, 3)));
    const Triangle2D corners = t.getCornerPoints(nodes);
    // The corners are read back in the stored order, and a positive cross product shows the turned
    // triangle now runs counter-clockwise.
    EXPECT_GT((corners.b - corners.a).cross(corners.c - corners.a), 0.0);

    // Counter-clockwise now: a second update says nothing and changes nothing.
    CaptureStdout();
    t.updateGeometry(nodes);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(t.vertices[1], 2);
}

TEST(MeshTriangle, DegenerateTriangleKeepsItsOrderAndHasNoArea)
{
    // Three collinear points give a cross product of exactly 0. Zero is not treated as clockwise,
    // so nothing is printed, the order is kept, and both area and halfRootArea are exactly 0.
    const auto nodes = nodesAt({{0, 0}, {1, 1}, {2, 2}});
    MeshTriangle t = triangleOf(0, 1, 2);
    CaptureStdout();
    t.updateGeometry(nodes);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(t.vertices[1], 1);
    EXPECT_EQ(t.area, 0.0f);
    EXPECT_EQ(t.halfRootArea, 0.0f);
}

// Slivers far from the origin: the third corner within rounding of the line
// through the other two, on a side known by construction. A triangle is
// turned (and reported) exactly when it runs clockwise, and runs
// counter-clockwise afterwards; the plain cross product comes out 0 for many
// of them.
TEST(MeshTriangle, SliverFarFromTheOriginIsTurnedByItsExactOrientation)
{
    // The coordinates are large and the edge between them is short, so for points within rounding
    // of the line the rounded cross product can no longer be trusted to give the side.
    const Point2D a(-729999999.875 + 1000.1, 610000000.3);
    const Point2D b(-729999999.875 + 13.7, 610000811.9);
    const std::vector<nearline::Beside> points = nearline::pointsBeside(a, b);
    // More than 40 points are required so that the loop reliably includes cases where the plain
    // cross product comes out zero.
    ASSERT_GT(points.size(), 40u);
    int plainZero = 0;
    for (const nearline::Beside& q : points) {
        const auto nodes = nodesAt({a, b, q.p});
        MeshTriangle t = triangleOf(0, 1, 2);
        CaptureStdout();
        t.updateGeometry(nodes);
        // side > 0 means a, b, q already run counter-clockwise: nothing is printed and the order
        // stays 0, 1, 2. Any other side must be reported and turned to 0, 2, 1. The failure
        // message prints the point at 17 digits.
        EXPECT_EQ(GetCapturedStdout(), q.side > 0 ? "" : "triangle fixed for correct orientation\n")
            << std::setprecision(17) << q.p.x << " " << q.p.y;
        EXPECT_EQ(t.vertices[1], q.side > 0 ? 1 : 2);
        EXPECT_EQ(t.vertices[2], q.side > 0 ? 2 : 1);
        const double plain = (b - a).cross(q.p - a);
        plainZero += plain == 0.0 ? 1 : 0;
    }
    // At least one point must defeat the plain cross product; otherwise this test could not tell
    // an exact orientation test from the naive one.
    EXPECT_GT(plainZero, 0);
}

TEST(MeshTriangle, SharedEdgeInOwnOrderAndBoxBorderInside)
{
    MeshTriangle a = triangleOf(0, 1, 2);
    const MeshTriangle b = triangleOf(2, 1, 3);
    int p = -7;
    int q = -7;
    // (0,1,2) and (2,1,3) share nodes 1 and 2. Each call reports the pair in the calling
    // triangle's own vertex order, so a gives 1, 2 and b gives 2, 1.
    a.getSharedEdge(b, p, q);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(q, 2);
    b.getSharedEdge(a, p, q);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(q, 1);

    const MeshTriangle c = triangleOf(4, 5, 6);
    p = -7;
    q = -8;
    // When there is no common edge, p and q keep their preset values, so a caller must preset them
    // to recognise that nothing was found.
    a.getSharedEdge(c, p, q);
    EXPECT_EQ(p, -7);
    EXPECT_EQ(q, -8);

    int e0 = 0;
    int e1 = 0;
    // Edge 2 of (0, 1, 2) comes back as the pair 2, 0.
    a.getEdgeVertices(2, e0, e1);
    EXPECT_EQ(e0, 2);
    EXPECT_EQ(e1, 0);

    const auto nodes = nodesAt({{0, 0}, {2, 0}, {0, 1}});
    a.updateGeometry(nodes);
    // The box runs from (0,0) to (2,1), and its border counts as inside. The corner (2,1) and the
    // point (0,0.5) on the left side are in; x = 2.0000001, just past the right side, is out.
    EXPECT_TRUE(a.isInBoundingBox(Point2D(2.0, 1.0)));
    EXPECT_TRUE(a.isInBoundingBox(Point2D(0.0, 0.5)));
    EXPECT_FALSE(a.isInBoundingBox(Point2D(2.0000001, 0.5)));
}

TEST(TriangleNet, TranslateMovesNodesAndCentroidsOnly)
{
    TriangleNet net;
    net.nodeList = nodesAt({{0, 0}, {3, 0}, {0, 3}});
    net.nodeCount = 3;
    MeshTriangle t = triangleOf(0, 1, 2);
    t.updateGeometry(net.nodeList);
    net.triangleList.push_back(t);
    net.triangleCount = 1;
    net.origin = Point2D(100, 200);
    // The offset is added to node locations and centroids only. Node (3,0) becomes (103,200) and
    // centroid (1,1) becomes (101,201), while boxMax stays (3,3) and origin itself is unchanged.
    net.translate(net.origin);
    EXPECT_TRUE(same(net.nodeList[1].location, Point2D(103, 200)));
    EXPECT_TRUE(same(net.triangleList[0].centroidPoint, Point2D(101, 201)));
    EXPECT_TRUE(same(net.triangleList[0].boxMax, Point2D(3, 3)));
    EXPECT_TRUE(same(net.origin, Point2D(100, 200)));
    // Translating again adds the offset a second time, so (103,200) becomes (203,400).
    net.translate(net.origin);
    EXPECT_TRUE(same(net.nodeList[1].location, Point2D(203, 400)));

    net.outputDirectory = "m.model";
    net.kalvorAreaTriangles["k"] = {0};
    // clear empties triangles, nodes and the kalvor area map but keeps outputDirectory. translate
    // must still run on the emptied net.
    net.clear();
    EXPECT_TRUE(net.triangleList.empty());
    EXPECT_TRUE(net.nodeList.empty());
    EXPECT_TRUE(net.kalvorAreaTriangles.empty());
    EXPECT_EQ(net.outputDirectory, "m.model");
    net.translate(Point2D(1, 1));  // an emptied net stays valid
}

} // namespace mesh_records_test
