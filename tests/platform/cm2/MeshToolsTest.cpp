#include "platform/cm2/MeshTools.h"
#include "platform/cm2/TriaMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mesh_tools_test {

using namespace cm2;

namespace {

// Grid of n x n nodes, spacing 1, each square cut into two triangles.
struct GridMesh {
    DoubleMat pos;
    UIntMat triangles;

    explicit GridMesh(unsigned n)
    {
        for (unsigned j = 0; j < n; ++j) {
            for (unsigned i = 0; i < n; ++i) {
                pos.push_back({static_cast<double>(i), static_cast<double>(j)});
            }
        }
        for (unsigned j = 0; j + 1 < n; ++j) {
            for (unsigned i = 0; i + 1 < n; ++i) {
                const unsigned a = j * n + i;
                triangles.push_back({a, a + 1, a + n + 1});
                triangles.push_back({a, a + n + 1, a + n});
            }
        }
    }
};

double length(const DoubleMat& pos, unsigned a, unsigned b)
{
    return std::hypot(pos(0, a) - pos(0, b), pos(1, a) - pos(1, b));
}

// The three edges of every triangle, or the one of every edge element.
std::vector<std::pair<unsigned, unsigned>> edgesOf(const UIntMat& elements)
{
    std::vector<std::pair<unsigned, unsigned>> edges;
    for (std::size_t t = 0; t < elements.cols(); ++t) {
        if (elements.rows() == 2) {
            edges.push_back({elements(0, t), elements(1, t)});
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            edges.push_back({elements(k, t), elements((k + 1) % 3, t)});
        }
    }
    return edges;
}

// The bounded map is the largest one below the given map that meets the
// bound: it meets the bound on every edge, lowers nothing below what a
// neighbour forces, and raises nothing. (For a positive gradation these
// three properties single out that map.)
void expectLargestBoundedMap(const DoubleMat& pos, const UIntMat& elements, const DoubleVec& given,
                             const DoubleVec& bounded, double g)
{
    const auto edges = edgesOf(elements);
    for (const auto& e : edges) {
        const double d = length(pos, e.first, e.second);
        EXPECT_LE(std::fabs(bounded[e.first] - bounded[e.second]), g * d + 1e-12)
            << "edge " << e.first << "-" << e.second;
    }
    for (std::size_t v = 0; v < given.size(); ++v) {
        ASSERT_LE(bounded[v], given[v]) << "node " << v << " raised";
        if (bounded[v] == given[v]) {
            continue;
        }
        bool forced = false;
        for (const auto& e : edges) {
            if (e.first == v || e.second == v) {
                const unsigned other = e.first == v ? e.second : e.first;
                forced = forced ||
                         std::fabs(bounded[v] - (bounded[other] + g * length(pos, e.first, e.second))) < 1e-12;
            }
        }
        EXPECT_TRUE(forced) << "node " << v << " lowered more than its neighbours force";
    }
}

} // namespace

TEST(MeshTools, MaxIdIsTheLargestNodeNumber)
{
    UIntMat edges;
    EXPECT_EQ(meshtools::max_ID(edges), 0u);
    edges.push_back({0, 0});
    EXPECT_EQ(meshtools::max_ID(edges), 0u);
    edges.push_back({0, 5});
    edges.push_back({3, 2});
    EXPECT_EQ(meshtools::max_ID(edges), 5u);
}

TEST(MeshTools, MetricsFromEdgesFillOnlyMissingSizes)
{
    // Nodes at x = 0, 1, 4 on a line, node 3 on no edge, node 4 on node 0.
    DoubleMat pos;
    for (double x : {0.0, 1.0, 4.0, 9.0, 0.0}) {
        pos.push_back({x, 0.0});
    }
    UIntMat edges;
    edges.push_back({0, 1});
    edges.push_back({1, 2});
    edges.push_back({4, 0}); // length 0: counts for nobody

    DoubleVec metrics = {-1.0, 0.0, 5.0};
    ASSERT_EQ(meshtools::metrics_gen_iso(pos, edges, CM2_EDGE2, metrics, 2.0), CM2_NO_ERROR);
    ASSERT_EQ(metrics.size(), 5u);
    EXPECT_DOUBLE_EQ(metrics[0], 2.0 * 1.0);               // its one edge
    EXPECT_DOUBLE_EQ(metrics[1], 2.0 * (1.0 + 3.0) / 2.0); // mean of its two edges
    EXPECT_DOUBLE_EQ(metrics[2], 5.0);                     // already set
    EXPECT_DOUBLE_EQ(metrics[3], -1.0);                    // on no edge
    EXPECT_DOUBLE_EQ(metrics[4], -1.0);                    // only on an edge of length 0

    // Triangles: the mean of the two sides at each corner.
    DoubleMat corners;
    corners.push_back({0.0, 0.0});
    corners.push_back({3.0, 0.0});
    corners.push_back({0.0, 4.0});
    UIntMat triangle;
    triangle.push_back({0, 1, 2});
    DoubleVec sizes;
    ASSERT_EQ(meshtools::metrics_gen_iso(corners, triangle, CM2_FACET3, sizes, 1.0), CM2_NO_ERROR);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_DOUBLE_EQ(sizes[0], 3.5);
    EXPECT_DOUBLE_EQ(sizes[1], 4.0);
    EXPECT_DOUBLE_EQ(sizes[2], 4.5);
}

TEST(MeshTools, GradationGivesTheLargestBoundedMap)
{
    const GridMesh mesh(12);
    DoubleVec given(mesh.pos.cols());
    for (std::size_t v = 0; v < given.size(); ++v) {
        given[v] = 0.2 + static_cast<double>((v * 7919u + 13u) % 97u) / 10.0; // 0.2 to 9.8, scattered
    }
    for (double g : {0.5, 0.1}) {
        SCOPED_TRACE(g);
        DoubleVec bounded = given;
        ASSERT_EQ(meshtools::bound_metric_gradations(mesh.pos, mesh.triangles, CM2_FACET3, UIntVec(), true, 0, g,
                                                     bounded),
                  CM2_NO_ERROR);
        expectLargestBoundedMap(mesh.pos, mesh.triangles, given, bounded, g);

        // Sweeps until nothing changes reach the same map.
        DoubleVec swept = given;
        ASSERT_EQ(meshtools::bound_metric_gradations(mesh.pos, mesh.triangles, CM2_FACET3, UIntVec(), true, 1000, g,
                                                     swept),
                  CM2_NO_ERROR);
        for (std::size_t v = 0; v < given.size(); ++v) {
            EXPECT_NEAR(swept[v], bounded[v], 1e-12) << "node " << v;
        }
    }
}

TEST(MeshTools, GradationOptions)
{
    // A line of 6 nodes, 1 apart, all of size 10 but the last of size 1.
    DoubleMat pos;
    UIntMat line;
    for (unsigned i = 0; i < 6; ++i) {
        pos.push_back({static_cast<double>(i), 0.0});
        if (i > 0) {
            line.push_back({i - 1, i});
        }
    }
    const DoubleVec given = {10.0, 10.0, 10.0, 10.0, 10.0, 1.0};

    DoubleVec exact = given;
    ASSERT_EQ(meshtools::bound_metric_gradations(pos, line, CM2_EDGE2, UIntVec(), true, 0, 0.5, exact),
              CM2_NO_ERROR);
    const std::vector<double> expected = {3.5, 3.0, 2.5, 2.0, 1.5, 1.0};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(exact[i], expected[i]) << "node " << i;
    }

    // One sweep in node order carries the small size one node only.
    DoubleVec once = given;
    ASSERT_EQ(meshtools::bound_metric_gradations(pos, line, CM2_EDGE2, UIntVec(), true, 1, 0.5, once),
              CM2_NO_ERROR);
    EXPECT_DOUBLE_EQ(once[4], 1.5);
    EXPECT_DOUBLE_EQ(once[3], 10.0);

    // Hard nodes keep their sizes unless they are bounded too.
    const UIntVec hard = {3};
    DoubleVec kept = given;
    ASSERT_EQ(meshtools::bound_metric_gradations(pos, line, CM2_EDGE2, hard, false, 0, 0.5, kept), CM2_NO_ERROR);
    EXPECT_DOUBLE_EQ(kept[3], 10.0);
    EXPECT_DOUBLE_EQ(kept[4], 1.5);
    EXPECT_DOUBLE_EQ(kept[2], 10.0); // its only smaller neighbour is the kept node
    DoubleVec bounded = given;
    ASSERT_EQ(meshtools::bound_metric_gradations(pos, line, CM2_EDGE2, hard, true, 0, 0.5, bounded), CM2_NO_ERROR);
    EXPECT_DOUBLE_EQ(bounded[3], 2.0);
    // Hard nodes read from an edge matrix: nodes 2 and 3 keep their sizes.
    UIntMat hardEdges;
    hardEdges.push_back({2, 3});
    DoubleVec fromMatrix = given;
    ASSERT_EQ(meshtools::bound_metric_gradations(pos, line, CM2_EDGE2, hardEdges, false, 0, 0.5, fromMatrix),
              CM2_NO_ERROR);
    EXPECT_DOUBLE_EQ(fromMatrix[2], 10.0);
    EXPECT_DOUBLE_EQ(fromMatrix[3], 10.0);
    EXPECT_DOUBLE_EQ(fromMatrix[4], 1.5);

    // A node without a size neither bounds nor is bounded.
    DoubleVec gap = given;
    gap[4] = -1.0;
    ASSERT_EQ(meshtools::bound_metric_gradations(pos, line, CM2_EDGE2, UIntVec(), true, 0, 0.5, gap), CM2_NO_ERROR);
    EXPECT_DOUBLE_EQ(gap[4], -1.0);
    EXPECT_DOUBLE_EQ(gap[3], 10.0);
}

TEST(MeshTools, UnusableArgumentsChangeNothing)
{
    const GridMesh mesh(3);
    UIntMat twoRows;
    twoRows.push_back({0, 1});
    UIntMat outOfRange;
    outOfRange.push_back({0, 1, 9});
    const DoubleVec given(mesh.pos.cols(), 2.0);

    auto check = [&](const char* name, const UIntMat& elements, unsigned type, const UIntVec& hard, double g,
                     const DoubleVec& start) {
        SCOPED_TRACE(name);
        DoubleVec metrics = start;
        EXPECT_EQ(meshtools::bound_metric_gradations(mesh.pos, elements, type, hard, true, 0, g, metrics),
                  CM2_DATA_ERROR);
        EXPECT_TRUE(metrics == start);
    };
    check("unknown element type", mesh.triangles, 4, UIntVec(), 0.5, given);
    check("rows do not fit the type", twoRows, CM2_FACET3, UIntVec(), 0.5, given);
    check("node out of range", outOfRange, CM2_FACET3, UIntVec(), 0.5, given);
    check("hard node out of range", mesh.triangles, CM2_FACET3, UIntVec{9}, 0.5, given);
    check("negative gradation", mesh.triangles, CM2_FACET3, UIntVec(), -0.5, given);
    check("one size too few", mesh.triangles, CM2_FACET3, UIntVec(), 0.5, DoubleVec(mesh.pos.cols() - 1, 2.0));

    DoubleVec metrics = given;
    EXPECT_EQ(meshtools::metrics_gen_iso(mesh.pos, twoRows, CM2_FACET3, metrics, 1.0), CM2_DATA_ERROR);
    EXPECT_EQ(meshtools::metrics_gen_iso(mesh.pos, outOfRange, CM2_FACET3, metrics, 1.0), CM2_DATA_ERROR);
    EXPECT_EQ(meshtools::metrics_gen_iso(mesh.pos, mesh.triangles, CM2_FACET3, metrics, 0.0), CM2_DATA_ERROR);
    EXPECT_TRUE(metrics == given);
}

} // namespace mesh_tools_test
