#include "MeshChecks.h"

#include "platform/cm2/TriaMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace cm2test;
using cm2::triamesh::mesher;

namespace {

const double kEquilateral = std::sqrt(3.0) / 4.0;

mesher lenient(double targetH)
{
    mesher m;
    m.settings.target_h = targetH;
    m.settings.strict_constraints = false;
    m.settings.compute_neighbours = true;
    return m;
}

// What every successful run must deliver, checked on the raw matrices:
// inputs unchanged, counter-clockwise triangles forming a valid mesh, each
// kept hard edge one mesh edge with no node inside it, listed nodes unused.
void expectSoundMesh(const Data& given, const Data& result)
{
    ASSERT_GT(result.connectM.cols(), 0u) << result.message;
    ASSERT_EQ(result.connectM.rows(), 3u);
    ASSERT_GE(result.pos.cols(), given.pos.cols());
    for (std::size_t v = 0; v < given.pos.cols(); ++v) {
        ASSERT_EQ(result.pos(0, v), given.pos(0, v)) << "node " << v;
        ASSERT_EQ(result.pos(1, v), given.pos(1, v)) << "node " << v;
    }
    EXPECT_TRUE(result.connectB == given.connectB);
    EXPECT_EQ(result.input_node_count, given.pos.cols());

    std::set<unsigned> used;
    for (std::size_t t = 0; t < result.connectM.cols(); ++t) {
        ASSERT_GT(signedArea(result, t), 0.0) << "triangle " << t << " not counter-clockwise";
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_LT(result.connectM(k, t), result.pos.cols());
            used.insert(result.connectM(k, t));
        }
    }
    const auto edges = meshEdges(result);
    for (const auto& e : edges) {
        ASSERT_LE(e.second, 2) << "edge " << e.first.first << "-" << e.first.second;
    }
    for (std::size_t v = given.pos.cols(); v < result.pos.cols(); ++v) {
        EXPECT_TRUE(used.count(static_cast<unsigned>(v))) << "new node " << v << " unused";
    }
    for (unsigned v : result.unenforced_nodes) {
        EXPECT_FALSE(used.count(v)) << "listed node " << v << " is in the mesh";
    }
    for (std::size_t v = 0; v < given.pos.cols(); ++v) {
        if (!listed(result.unenforced_nodes, static_cast<unsigned>(v))) {
            EXPECT_TRUE(used.count(static_cast<unsigned>(v))) << "node " << v << " neither meshed nor listed";
        }
    }
    for (std::size_t j = 0; j < given.connectB.cols(); ++j) {
        if (listed(result.unenforced_edges, static_cast<unsigned>(j))) {
            continue;
        }
        const unsigned a = given.connectB(0, j);
        const unsigned b = given.connectB(1, j);
        EXPECT_TRUE(edges.count(key(a, b))) << "hard edge " << j << " is not a mesh edge";
        const double* pa = result.pos.col(a);
        const double* pb = result.pos.col(b);
        const double length = std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
        for (std::size_t v = 0; v < result.pos.cols(); ++v) {
            if (v == a || v == b || !used.count(static_cast<unsigned>(v))) {
                continue;
            }
            const double* p = result.pos.col(v);
            const double along = ((p[0] - pa[0]) * (pb[0] - pa[0]) + (p[1] - pa[1]) * (pb[1] - pa[1])) / length;
            const double off = ((p[1] - pa[1]) * (pb[0] - pa[0]) - (p[0] - pa[0]) * (pb[1] - pa[1])) / length;
            EXPECT_FALSE(along > 0.0 && along < length && std::fabs(off) < 1e-9)
                << "node " << v << " splits hard edge " << j;
        }
    }
}

} // namespace

TEST(TriaMesher, HardEdgesStayWholeAndNewNodesFollowTheInput)
{
    // A square with one 10 m side given as a single edge, an open line and a
    // line given in both directions, meshed with 1 m triangles.
    Input in;
    const auto b = in.nodes({{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}});
    in.ring(b);
    in.chain(in.nodes({{2, 2}, {8, 3}, {7, 8}}));
    in.doubled(in.nodes({{2, 6}, {4, 9}}), false);
    const Data given = in.data();
    Data data = given;
    ASSERT_EQ(lenient(1.0).run(data), cm2::CM2_NO_ERROR) << data.message;
    EXPECT_EQ(data.warning_code, cm2::CM2_NO_WARNING) << data.message;
    expectSoundMesh(given, data);
    EXPECT_TRUE(data.unenforced_edges.empty());
    EXPECT_TRUE(data.unenforced_nodes.empty());
    EXPECT_GT(data.pos.cols(), given.pos.cols() + 20);
    EXPECT_NEAR(totalArea(data), 100.0, 1e-9);

    // The 10 m side is one mesh edge on one triangle: the border of the mesh
    // is made of the five hard edges only.
    int borderEdges = 0;
    for (const auto& e : meshEdges(data)) {
        borderEdges += e.second == 1;
    }
    EXPECT_EQ(borderEdges, 5);
}

TEST(TriaMesher, UniformTargetBoundsEveryTriangle)
{
    for (double h : {1.0, 2.0}) {
        Input in;
        in.ring(in.rectangle(0, 0, 12, 8, 0.75 * h));
        const Data given = in.data();
        Data data = given;
        ASSERT_EQ(lenient(h).run(data), cm2::CM2_NO_ERROR) << data.message;
        expectSoundMesh(given, data);
        const double bound = kEquilateral * h * h;
        double largest = 0.0;
        for (std::size_t t = 0; t < data.connectM.cols(); ++t) {
            largest = std::max(largest, signedArea(data, t));
        }
        EXPECT_LE(largest, bound * (1 + 1e-9)) << "h " << h;
        // Refined to the target, not far below it.
        EXPECT_GT(96.0 / data.connectM.cols(), 0.3 * bound) << "h " << h;
        EXPECT_NEAR(totalArea(data), 96.0, 1e-9);
    }
}
