#include "brindle/mesh/TriangleNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mesh_topology_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct Tri {
    int v[3];
    int listed[3];  // neighbours as a mesher lists them
};

TriangleNet netOf(const std::vector<Point2D>& points, const std::vector<Tri>& triangles)
{
    TriangleNet net;
    for (Point2D p : points) {
        MeshNode n;
        n.location = p;
        net.nodeList.push_back(n);
    }
    net.nodeCount = static_cast<int>(points.size());
    for (const Tri& t : triangles) {
        MeshTriangle m;
        for (int k = 0; k < 3; ++k) {
            m.vertices[k] = t.v[k];
            m.neighbours[k] = t.listed[k];
        }
        net.triangleList.push_back(m);
    }
    net.triangleCount = static_cast<int>(triangles.size());
    return net;
}

void expectLinks(const MeshTriangle& t, std::vector<int> neighbours, std::vector<int> edges)
{
    EXPECT_EQ(std::vector<int>(t.neighbours, t.neighbours + 3), neighbours);
    EXPECT_EQ(std::vector<int>(t.neighbourEdges, t.neighbourEdges + 3), edges);
}

const std::vector<Point2D> unitSquare = {Point2D(0, 0), Point2D(1, 0), Point2D(0, 1), Point2D(1, 1)};

struct Listing {
    int t[3];
    int u[3];
};

class NeighbourEdgesOfTwoTriangles : public testing::TestWithParam<Listing> {};

// t = (0, 1, 2) and u = (2, 1, 3) share the edge 1-2: whatever slot the
// mesher used, and whatever negative value marks "none", u ends across edge 0
// of t, and t across edge 2 of u.
TEST_P(NeighbourEdgesOfTwoTriangles, PutsTheNeighbourAcrossItsEdge)
{
    const Listing& l = GetParam();
    TriangleNet net = netOf(unitSquare, {{{0, 1, 2}, {l.t[0], l.t[1], l.t[2]}}, {{2, 1, 3}, {l.u[0], l.u[1], l.u[2]}}});
    net.computeNeighbourEdges();
    expectLinks(net.triangleList[0], {1, -1, -1}, {2, -1, -1});
    expectLinks(net.triangleList[1], {-1, -1, 0}, {-1, -1, 0});
}

INSTANTIATE_TEST_SUITE_P(Slots, NeighbourEdgesOfTwoTriangles,
                         testing::Values(Listing{{1, -1, -1}, {0, -1, -1}}, Listing{{-1, -1, 1}, {-1, -1, 0}},
                                         Listing{{-2, 1, -1}, {-1, 0, -7}}, Listing{{-1, -1, 1}, {0, -2, -2}}));

TEST(NeighbourEdges, DropsANeighbourWhoseSharedEdgeRunsTheSameWay)
{
    // w = (1, 2, 3) is clockwise against t: both run 1 -> 2.
    TriangleNet net = netOf(unitSquare, {{{0, 1, 2}, {1, -1, -1}}, {{1, 2, 3}, {0, -1, -1}}});
    net.computeNeighbourEdges();
    expectLinks(net.triangleList[0], {-1, -1, -1}, {-1, -1, -1});
    expectLinks(net.triangleList[1], {-1, -1, -1}, {-1, -1, -1});
}

// A strip of four triangles B, C, A, D (in list order) over the nodes
// 0 (0,0), 1 (1,0), 2 (2,0), 3 (0,1), 4 (1,1), 5 (2,1); adjacency B-A, A-D,
// D-C. Optional extra triangles come after.
const std::vector<Point2D> stripNodes = {Point2D(0, 0), Point2D(1, 0), Point2D(2, 0), Point2D(0, 1),
                                         Point2D(1, 1), Point2D(2, 1), Point2D(10, 10), Point2D(11, 10),
                                         Point2D(10, 11), Point2D(11, 11)};
const Tri B{{0, 4, 3}, {2, -1, -1}};
const Tri C{{1, 2, 5}, {-1, -1, 3}};
const Tri A{{0, 1, 4}, {0, 3, -1}};
const Tri D{{1, 5, 4}, {1, -1, 2}};

TEST(ResortTriangles, NumbersBreadthFirstFromTriangleZero)
{
    TriangleNet net = netOf(stripNodes, {B, C, A, D});
    net.computeNeighbourEdges();
    CaptureStdout();
    EXPECT_EQ(net.resortTriangles(), 0);
    EXPECT_EQ(GetCapturedStdout(), "resort the vector of triangles\n");

    // New order B, A, D, C, neighbours in edge order and renumbered.
    ASSERT_EQ(net.triangleCount, 4);
    const std::vector<std::vector<int>> vertices = {{0, 4, 3}, {0, 1, 4}, {1, 5, 4}, {1, 2, 5}};
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(std::vector<int>(net.triangleList[t].vertices, net.triangleList[t].vertices + 3), vertices[t]);
    expectLinks(net.triangleList[0], {-1, -1, 1}, {-1, -1, 1});
    expectLinks(net.triangleList[1], {2, 0, -1}, {1, 2, -1});
    expectLinks(net.triangleList[2], {-1, 1, 3}, {-1, 0, 1});
    expectLinks(net.triangleList[3], {-1, 2, -1}, {-1, 2, -1});
}

TEST(ResortTriangles, PutsUnreachedTrianglesLastInTheirOldOrder)
{
    // E alone (old 1) and the pair H (old 5), G (old 6) are not reached from B.
    const Tri E{{6, 7, 8}, {-1, -1, -1}};
    const Tri H{{7, 9, 8}, {6, -1, -1}};
    const Tri G{{6, 7, 8}, {-1, 5, -1}};
    TriangleNet net = netOf(stripNodes, {{{0, 4, 3}, {3, -1, -1}}, E, {{1, 2, 5}, {-1, -1, 4}},
                                         {{0, 1, 4}, {0, 4, -1}}, {{1, 5, 4}, {2, -1, 3}}, H, G});
    net.computeNeighbourEdges();
    CaptureStdout();
    net.resortTriangles();
    EXPECT_EQ(GetCapturedStdout(),
              "resort the vector of triangles\n   resorting stopped although not all points found\n");

    const std::vector<std::vector<int>> vertices = {{0, 4, 3}, {0, 1, 4}, {1, 5, 4}, {1, 2, 5},
                                                    {6, 7, 8}, {7, 9, 8}, {6, 7, 8}};
    ASSERT_EQ(net.triangleCount, 7);
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ(std::vector<int>(net.triangleList[t].vertices, net.triangleList[t].vertices + 3), vertices[t]);
    expectLinks(net.triangleList[4], {-1, -1, -1}, {-1, -1, -1});
    // H and G share the edge 7-8: H's edge 1 (8 -> 7), G's edge 0 (7 -> 8).
    expectLinks(net.triangleList[5], {-1, 6, -1}, {-1, 0, -1});
    expectLinks(net.triangleList[6], {5, -1, -1}, {1, -1, -1});
    expectLinks(net.triangleList[3], {-1, 2, -1}, {-1, 2, -1});
}

TEST(ResortTriangles, SingleAndNoTriangle)
{
    TriangleNet one = netOf(unitSquare, {{{0, 1, 2}, {-1, -1, -1}}});
    one.computeNeighbourEdges();
    CaptureStdout();
    one.resortTriangles();
    EXPECT_EQ(GetCapturedStdout(), "resort the vector of triangles\n");
    EXPECT_EQ(one.triangleList[0].vertices[2], 2);
    expectLinks(one.triangleList[0], {-1, -1, -1}, {-1, -1, -1});

    TriangleNet none;
    none.computeNeighbourEdges();
    CaptureStdout();
    EXPECT_EQ(none.resortTriangles(), 0);
    EXPECT_EQ(GetCapturedStdout(), "resort the vector of triangles\n");
    EXPECT_TRUE(none.triangleList.empty());
}

// A chain of triangles (a strip of squares, each cut in two) listed in a
// scrambled order with the chain's first triangle in front: breadth first
// from it is the chain order, so the renumbered list is the chain. The list
// is long, and the permutation's cycles run over thousands of records.
TEST(ResortTriangles, ALongScrambledChainComesBackInChainOrder)
{
    const int squares = 6000;
    std::vector<Point2D> nodes;
    for (int i = 0; i <= squares; ++i) {
        nodes.emplace_back(i, 0); // node 2i
        nodes.emplace_back(i, 1); // node 2i + 1
    }
    const int count = 2 * squares;
    std::vector<Tri> chain(static_cast<std::size_t>(count));
    for (int i = 0; i < squares; ++i) {
        const int b0 = 2 * i, t0 = 2 * i + 1, b1 = 2 * i + 2, t1 = 2 * i + 3;
        chain[static_cast<std::size_t>(2 * i)] = Tri{{b0, b1, t0}, {-1, -1, -1}};
        chain[static_cast<std::size_t>(2 * i + 1)] = Tri{{b1, t1, t0}, {-1, -1, -1}};
    }
    // Chain position c goes to list place placeOf[c]; position 0 stays first.
    // The longest cycles of this permutation have 5460 places.
    std::vector<int> placeOf(static_cast<std::size_t>(count), 0);
    for (int c = 1; c < count; ++c)
        placeOf[static_cast<std::size_t>(c)] = 1 + static_cast<int>((static_cast<long long>(c - 1) * 7919) % (count - 1));
    std::vector<Tri> listed(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        Tri t = chain[static_cast<std::size_t>(c)];
        t.listed[0] = c > 0 ? placeOf[static_cast<std::size_t>(c - 1)] : -1;
        t.listed[1] = c + 1 < count ? placeOf[static_cast<std::size_t>(c + 1)] : -1;
        listed[static_cast<std::size_t>(placeOf[static_cast<std::size_t>(c)])] = t;
    }
    TriangleNet net = netOf(nodes, listed);
    net.computeNeighbourEdges();
    CaptureStdout();
    net.resortTriangles();
    EXPECT_EQ(GetCapturedStdout(), "resort the vector of triangles\n");

    ASSERT_EQ(net.triangleList.size(), static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const MeshTriangle& t = net.triangleList[static_cast<std::size_t>(c)];
        const Tri& expected = chain[static_cast<std::size_t>(c)];
        ASSERT_EQ(std::vector<int>(t.vertices, t.vertices + 3), std::vector<int>(expected.v, expected.v + 3))
            << "triangle " << c;
        // Its neighbours are the chain positions before and after it.
        std::vector<int> around(t.neighbours, t.neighbours + 3);
        std::sort(around.begin(), around.end());
        std::vector<int> chainAround = {-1, c > 0 ? c - 1 : -1, c + 1 < count ? c + 1 : -1};
        std::sort(chainAround.begin(), chainAround.end());
        ASSERT_EQ(around, chainAround) << "triangle " << c;
    }
}

} // namespace

} // namespace mesh_topology_test
