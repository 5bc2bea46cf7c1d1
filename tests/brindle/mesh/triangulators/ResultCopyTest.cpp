// The copy of a mesher's result into the net: nodes relative to the lower
// corner, triangles turned counter-clockwise with one console line each (in
// list order), area statistics, and the constrained edges with their codes.

#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace result_copy_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

void expectAt(Point2D p, double x, double y)
{
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
}

// A grid of unit squares at (100, 200), each cut into two triangles of area
// 0.5; every third triangle is given clockwise.
struct GridResult {
    std::vector<double> points;
    std::vector<int> corners; // 1-based, four entries per triangle (the fourth is ignored)
    int clockwise = 0;
};

GridResult gridResult(int columns, int rows)
{
    GridResult r;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            r.points.push_back(100.0 + i);
            r.points.push_back(200.0 + j);
        }
    }
    const auto node = [columns](int i, int j) { return j * (columns + 1) + i + 1; };
    int t = 0;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const int halves[2][3] = {{node(i, j), node(i + 1, j), node(i, j + 1)},
                                      {node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)}};
            for (const auto& h : halves) {
                const bool turn = t % 3 == 2;
                r.corners.insert(r.corners.end(), {h[0], turn ? h[2] : h[1], turn ? h[1] : h[2], 0});
                r.clockwise += turn ? 1 : 0;
                ++t;
            }
        }
    }
    return r;
}

TEST(ResultCopy, NodesTrianglesStatisticsAndEdges)
{
    // Large enough that the triangles are spread over several threads.
    const GridResult r = gridResult(90, 60);
    const int pointCount = static_cast<int>(r.points.size() / 2);
    const int triangleCount = static_cast<int>(r.corners.size() / 4);
    const std::vector<MeshEdgeCode> edges = {{5, 2, 301}, {0, 1, 1207}};
    TriangleNet net;
    CaptureStdout();
    copyMeshToNet(net, pointCount, r.points.data(), triangleCount, r.corners.data(), 4, 1, edges);
    const std::string log = GetCapturedStdout();

    std::string expectedLog;
    for (int k = 0; k < r.clockwise; ++k)
        expectedLog += "triangle fixed for correct orientation\n";
    EXPECT_EQ(log, expectedLog);

    expectAt(net.origin, 100.0, 200.0);
    expectAt(net.upperCorner, 190.0, 260.0);
    ASSERT_EQ(net.nodeCount, pointCount);
    expectAt(net.nodeList[92].location, 1.0, 1.0);

    ASSERT_EQ(net.triangleCount, triangleCount);
    ASSERT_EQ(net.triangleList.size(), static_cast<std::size_t>(triangleCount));
    for (int t = 0; t < triangleCount; ++t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        const int* c = &r.corners[4 * static_cast<std::size_t>(t)];
        const bool turned = t % 3 == 2;
        ASSERT_EQ(tri.vertices[0], c[0] - 1) << t;
        ASSERT_EQ(tri.vertices[1], (turned ? c[2] : c[1]) - 1) << t;
        ASSERT_EQ(tri.vertices[2], (turned ? c[1] : c[2]) - 1) << t;
        ASSERT_EQ(tri.area, 0.5f) << t;
        ASSERT_EQ(tri.z, -411.0) << t;
    }
    // All areas are equal: the last triangle is the smallest one.
    EXPECT_EQ(net.smallestTriangle, triangleCount - 1);
    EXPECT_EQ(net.smallestArea, 0.5f);
    EXPECT_EQ(net.totalArea, 0.5 * triangleCount);
    EXPECT_EQ(net.averageArea, 0.5);

    ASSERT_EQ(net.segmentList.size(), 2u);
    EXPECT_EQ(net.segmentList[0].nodeA, 2);
    EXPECT_EQ(net.segmentList[0].nodeB, 5);
    EXPECT_EQ(net.segmentList[0].segmentCode, 301);
    expectAt(net.segmentList[0].start, 2.0, 0.0);
    EXPECT_EQ(net.segmentList[1].nodeA, 0);
    EXPECT_EQ(net.segmentList[1].segmentCode, 1207);
    EXPECT_EQ(net.segmentList[1].length, 1.0);
}

} // namespace

} // namespace result_copy_test
