// The mesh as X.dat writes it: nodes at one written point and triangles
// without positive area in the written coordinates, found on meshes whose
// doubles are all valid, with the texts that name them.
#include "brindle/output/WrittenMesh.h"

#include "brindle/mesh/TriangleNet.h"
#include "support/MeshFixture.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace written_mesh_test {

namespace {

using Kind = WrittenMeshFault::Kind;

struct WrittenCase {
    const char* name;
    std::vector<Point2D> nodes;  // relative to the offset
    std::vector<meshfixture::Corners> triangles;
    Point2D offset;
    Kind kind;
    std::int32_t triangle;
    std::vector<std::int32_t> faultNodes;
    std::string text;
};

class WrittenMesh : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenMesh, FindsTheFirstFaultAsWritten)
{
    const WrittenCase& c = GetParam();
    TriangleNet net;
    meshfixture::buildNet(net, c.nodes, c.triangles);
    // Every triangle is counter-clockwise in memory.
    for (const MeshTriangle& t : net.triangleList)
        ASSERT_GT(t.area, 0.0f);
    const WrittenMeshFault fault = findWrittenMeshFault(net, c.offset);
    EXPECT_EQ(fault.kind, c.kind);
    if (c.kind == Kind::None)
        return;
    EXPECT_EQ(fault.triangle, c.triangle);
    for (std::size_t k = 0; k < c.faultNodes.size(); ++k)
        EXPECT_EQ(fault.nodes[k], c.faultNodes[k]) << "node " << k;
    EXPECT_EQ(writtenMeshFaultMessage(net, c.offset, fault), c.text);
}

const std::string kCannot = "ERROR: the mesh cannot be written as a valid model: ";
const std::string kWritten = " in the coordinates written to X.dat (5 decimals)";

// Two triangles on the square (0, 0) - (10, 10); node 4 the centre.
const std::vector<meshfixture::Corners> kFan = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};

INSTANTIATE_TEST_SUITE_P(
    Meshes, WrittenMesh,
    testing::Values(
        WrittenCase{"ApartByAStep", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5.00001, 5}}, kFan, {0, 0}, Kind::None,
                    -1, {}, ""},
        // 5.000004 and 5.000001 are written as 5.00000: nodes 4 and 5 meet.
        WrittenCase{"TwoNodesAtOneWrittenPoint",
                    {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5.000004, 5}, {5.000001, 5.000004}},
                    {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 5}, {0, 4, 5}, {3, 5, 4}},
                    {2000, 1000},
                    Kind::SharedPoint,
                    -1,
                    {4, 5},
                    kCannot + "nodes 4 and 5 of the mesh lie at one point (2005.00000, 1005.00000)" + kWritten},
        // Node 2 lies 4 micrometres above the line of 0 and 1: written on it.
        WrittenCase{"TriangleWithoutWrittenArea",
                    {{0, 0}, {10, 0}, {5, 0.000004}, {5, -3}},
                    {{0, 3, 1}, {0, 1, 2}},
                    {0, 0},
                    Kind::FlatTriangle,
                    1,
                    {0, 1, 2},
                    kCannot + "triangle 1 of the mesh, with the nodes 0 (0.00000, 0.00000), 1 (10.00000, 0.00000) and "
                              "2 (5.00000, 0.00000), has no area" + kWritten},
        // Node 2 lies 1 micrometre above the line of 0 and 1; written, node 1
        // rises by 4 and node 2 falls by 4: the triangle turns over.
        WrittenCase{"TriangleTurnedAsWritten",
                    {{0, 0}, {10, 0.000006}, {5, 0.000004}, {5, -3}},
                    {{0, 3, 1}, {0, 1, 2}},
                    {1000, -500},
                    Kind::TurnedTriangle,
                    1,
                    {0, 1, 2},
                    kCannot + "triangle 1 of the mesh, with the nodes 0 (1000.00000, -500.00000), 1 (1010.00000, "
                              "-499.99999) and 2 (1005.00000, -500.00000), is turned over (its area is negative)" +
                        kWritten},
        // A shared point is named before a triangle, and of two shared
        // points the one that comes first by x.
        WrittenCase{"SharedPointBeforeTriangle",
                    {{0, 0}, {10, 0}, {5, 0.000004}, {5, -3}, {8, -1}, {8.000001, -1}, {2, -1}, {2.000002, -1}},
                    {{0, 3, 1}, {0, 1, 2}},
                    {0, 0},
                    Kind::SharedPoint,
                    -1,
                    {6, 7},
                    kCannot + "nodes 6 and 7 of the mesh lie at one point (2.00000, -1.00000)" + kWritten}),
    [](const testing::TestParamInfo<WrittenCase>& info) { return std::string(info.param.name); });

// A grid of 120 x 100 squares, each in two triangles, rows 1e-5 m apart and
// every other row shifted by 0.25 m: every triangle is one written step high.
void buildGrid(TriangleNet& net)
{
    std::vector<Point2D> nodes;
    std::vector<meshfixture::Corners> triangles;
    const int nx = 121, ny = 101;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            nodes.emplace_back(0.5 * i + 0.25 * (j % 2), 1e-5 * j);
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const int a = j * nx + i;
            triangles.push_back({a, a + 1, a + nx + 1});
            triangles.push_back({a, a + nx + 1, a + nx});
        }
    }
    meshfixture::buildNet(net, nodes, triangles);
}

// The first triangle without positive area in the coordinates printf writes
// with 5 decimals, read back as integers: a plain loop.
std::int32_t firstFlatAsPrinted(const TriangleNet& net)
{
    const auto units = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.5f", v);
        std::string digits(text);
        digits.erase(digits.find('.'), 1);
        return std::stoll(digits);
    };
    for (std::int32_t t = 0; t < net.triangleCount; ++t) {
        long long x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            const std::int32_t node = net.triangleList[static_cast<std::size_t>(t)].vertices[k];
            const Point2D p = net.nodeList[static_cast<std::size_t>(node)].location;
            x[k] = units(p.x);
            y[k] = units(p.y);
        }
        if ((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]) <= 0)
            return t;
    }
    return -1;
}

TEST(WrittenMeshGrid, TheFirstFaultOnAnyNumberOfThreads)
{
    TriangleNet net;
    buildGrid(net);
    ASSERT_EQ(firstFlatAsPrinted(net), -1);
    ASSERT_EQ(findWrittenMeshFault(net, {0, 0}).kind, Kind::None);

    // Two nodes 6 micrometres down, still above the row below them: written
    // on that row's line, the triangles between them and it lose their area.
    const int nx = 121;
    for (const int v : {80 * nx + 10, 60 * nx + 50})
        net.nodeList[static_cast<std::size_t>(v)].location.y -= 0.000006;
    for (const MeshTriangle& t : net.triangleList) {
        const Point2D a = net.nodeList[static_cast<std::size_t>(t.vertices[0])].location;
        const Point2D b = net.nodeList[static_cast<std::size_t>(t.vertices[1])].location;
        const Point2D c = net.nodeList[static_cast<std::size_t>(t.vertices[2])].location;
        ASSERT_GT((b - a).cross(c - a), 0.0) << "counter-clockwise in memory";
    }
    const std::int32_t expected = firstFlatAsPrinted(net);
    ASSERT_GT(expected, 2 * (59 * 120));
    ASSERT_LT(expected, 2 * (61 * 120));
    for (const int threads : {1, 4}) {
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        const WrittenMeshFault fault = findWrittenMeshFault(net, {0, 0});
        omp_set_num_threads(before);
        EXPECT_TRUE(fault.kind == Kind::FlatTriangle || fault.kind == Kind::TurnedTriangle) << threads;
        EXPECT_EQ(fault.triangle, expected) << threads << " threads";
    }
}

TEST(WrittenMeshGrid, ACornerThatIsNoNode)
{
    TriangleNet net;
    meshfixture::buildNet(net, {{0, 0}, {10, 0}, {0, 10}}, {{0, 1, 2}});
    net.triangleList.push_back(net.triangleList[0]);
    net.triangleList[1].vertices[1] = 7;
    net.triangleCount = 2;
    const WrittenMeshFault fault = findWrittenMeshFault(net, {0, 0});
    EXPECT_EQ(fault.kind, Kind::MissingCorner);
    EXPECT_EQ(fault.triangle, 1);
    EXPECT_EQ(writtenMeshFaultMessage(net, {0, 0}, fault),
              kCannot + "triangle 1 of the mesh names node 7 as a corner, which is no node of the mesh (it holds 3)");
}

// A quadrilateral A (0, 0), C (5, -5), B (10, 0), D (5, 5) in the frame of
// an origin at (2000, 1000), with node M (4) 4 micrometres above the middle
// of A-B: triangle 0 = (A, B, M) has an area in memory, none as written.
struct Sliver {
    TriangleNet net;

    explicit Sliver(const std::vector<std::pair<int, int>>& segments)
    {
        meshfixture::buildNet(net, {{0, 0}, {10, 0}, {5, -5}, {5, 5}, {5, 0.000004}},
                              {{0, 1, 4}, {1, 0, 2}, {0, 4, 3}, {4, 1, 3}});
        net.origin = Point2D(2000, 1000);
        for (const auto& ends : segments) {
            LineSegment segment;
            segment.nodeA = ends.first;
            segment.nodeB = ends.second;
            net.segmentList.push_back(segment);
        }
    }

    std::string written(int node) const
    {
        const Point2D p = net.nodeList[static_cast<std::size_t>(node)].location + net.origin;
        char text[64];
        std::snprintf(text, sizeof text, "%.5f %.5f", p.x, p.y);
        return text;
    }

    // Every triangle's neighbours hold it in turn, across a shared edge.
    void expectNeighboursAgree() const
    {
        for (std::int32_t t = 0; t < net.triangleCount; ++t) {
            const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
            for (const std::int32_t n : tri.neighbours) {
                if (n < 0)
                    continue;
                const MeshTriangle& other = net.triangleList[static_cast<std::size_t>(n)];
                int shared = 0;
                for (const std::int32_t v : tri.vertices)
                    shared += std::count(other.vertices, other.vertices + 3, v);
                EXPECT_EQ(shared, 2) << t << " and " << n;
                EXPECT_EQ(std::count(other.neighbours, other.neighbours + 3, t), 1) << n << " lists " << t;
            }
        }
    }

    double area() const
    {
        double sum = 0.0;
        for (const MeshTriangle& t : net.triangleList)
            sum += t.area;
        return sum;
    }
};

TEST(WrittenMeshMending, TheLongEdgeOfAKinkedChainIsFlipped)
{
    // A-M and M-B are a chain of segments bent by 4 micrometres.
    Sliver s({{0, 4}, {4, 1}});
    ASSERT_EQ(findWrittenMeshFault(s.net, s.net.origin).kind, Kind::FlatTriangle);
    EXPECT_EQ(mendWrittenSlivers(s.net), 1u);
    EXPECT_EQ(findWrittenMeshFault(s.net, s.net.origin).kind, Kind::None);
    // A-B goes, M-C comes: (M, A, C) and (M, C, B); no node moved.
    std::vector<std::vector<std::int32_t>> corners;
    for (const MeshTriangle& t : s.net.triangleList)
        corners.push_back({t.vertices[0], t.vertices[1], t.vertices[2]});
    EXPECT_EQ(corners[0], (std::vector<std::int32_t>{4, 0, 2}));
    EXPECT_EQ(corners[1], (std::vector<std::int32_t>{4, 2, 1}));
    EXPECT_EQ(s.written(4), "2005.00000 1000.00000");
    EXPECT_NEAR(s.area(), 50.0, 1e-4);
    s.expectNeighboursAgree();
}

TEST(WrittenMeshMending, ANodeTheMesherAddedMovesByAWrittenStep)
{
    // A-B is one segment; M, a node of the refinement, lies beside it.
    Sliver s({{0, 1}});
    EXPECT_EQ(mendWrittenSlivers(s.net), 1u);
    EXPECT_EQ(findWrittenMeshFault(s.net, s.net.origin).kind, Kind::None);
    // The nearest written point above the segment, one step up.
    EXPECT_EQ(s.written(4), "2005.00000 1000.00001");
    EXPECT_EQ(s.net.triangleList[0].vertices[2], 4);
    EXPECT_GT(s.net.triangleList[0].area, 0.0f);
    EXPECT_NEAR(s.area(), 50.0, 1e-4);
    s.expectNeighboursAgree();
}

TEST(WrittenMeshMending, WhatCannotBeMendedIsLeftToTheCheck)
{
    // M ends a segment too: it stays, and A-B cannot be flipped.
    Sliver s({{0, 1}, {4, 3}});
    EXPECT_EQ(mendWrittenSlivers(s.net), 0u);
    const WrittenMeshFault fault = findWrittenMeshFault(s.net, s.net.origin);
    EXPECT_EQ(fault.kind, Kind::FlatTriangle);
    EXPECT_EQ(fault.triangle, 0);
    EXPECT_EQ(s.written(4), "2005.00000 1000.00000");

    // A mesh without such triangles stays as it was.
    Sliver valid({{0, 1}});
    valid.net.nodeList[4].location.y = 0.00002;
    EXPECT_EQ(mendWrittenSlivers(valid.net), 0u);
    EXPECT_EQ(valid.written(4), "2005.00000 1000.00002");
}

} // namespace

} // namespace written_mesh_test
