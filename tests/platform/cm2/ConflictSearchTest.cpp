#include "platform/cm2/detail/Conflicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using cm2::detail::Drop;

namespace {

// Reference: the same priority rule, every entity compared with every
// earlier kept one (no grid).
struct Reference {
    const cm2::DoubleMat& pos;
    const cm2::UIntMat& edges;
    double tol;
    std::vector<Drop> nodes, lines;
    std::vector<int> nodeState, lineState; // 0 unseen, 1 kept, 2 out

    static double distance2(const double* p, const double* a, const double* b)
    {
        const double ux = b[0] - a[0], uy = b[1] - a[1];
        double t = ((p[0] - a[0]) * ux + (p[1] - a[1]) * uy) / (ux * ux + uy * uy);
        t = std::min(1.0, std::max(0.0, t));
        const double dx = p[0] - a[0] - t * ux, dy = p[1] - a[1] - t * uy;
        return dx * dx + dy * dy;
    }
    static double side(const double* o, const double* a, const double* b)
    {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    }
    static bool cross(const double* p1, const double* p2, const double* q1, const double* q2)
    {
        return side(p1, p2, q1) * side(p1, p2, q2) < 0.0 && side(q1, q2, p1) * side(q1, q2, p2) < 0.0;
    }

    Reference(const cm2::DoubleMat& p, const cm2::UIntMat& e, double t)
        : pos(p), edges(e), tol(t), nodes(p.cols(), Drop::Kept), lines(e.cols(), Drop::Kept),
          nodeState(p.cols(), 0), lineState(e.cols(), 0)
    {
        for (std::size_t j = 0; j < e.cols(); ++j) {
            for (unsigned r = 0; r < 2; ++r) {
                if (nodeState[e(r, j)] == 0) {
                    node(e(r, j));
                }
            }
            line(j);
        }
        for (std::size_t v = 0; v < p.cols(); ++v) {
            if (nodeState[v] == 0) {
                node(v);
            }
        }
    }

    void node(std::size_t v)
    {
        const double* p = pos.col(v);
        for (std::size_t m = 0; m < pos.cols() && nodes[v] == Drop::Kept; ++m) {
            if (nodeState[m] == 1 && std::pow(pos(0, m) - p[0], 2) + std::pow(pos(1, m) - p[1], 2) <= tol * tol) {
                nodes[v] = Drop::Coincident;
            }
        }
        for (std::size_t k = 0; k < edges.cols() && nodes[v] == Drop::Kept; ++k) {
            if (lineState[k] == 1 && edges(0, k) != v && edges(1, k) != v &&
                distance2(p, pos.col(edges(0, k)), pos.col(edges(1, k))) <= tol * tol) {
                nodes[v] = Drop::OnEdge;
            }
        }
        nodeState[v] = nodes[v] == Drop::Kept ? 1 : 2;
    }

    void line(std::size_t j)
    {
        const unsigned a = edges(0, j), b = edges(1, j);
        if (a == b) {
            lines[j] = Drop::Degenerate;
        } else if (nodeState[a] != 1 || nodeState[b] != 1) {
            lines[j] = Drop::NodeLeftOut;
        }
        for (std::size_t m = 0; m < pos.cols() && lines[j] == Drop::Kept; ++m) {
            if (nodeState[m] == 1 && m != a && m != b && distance2(pos.col(m), pos.col(a), pos.col(b)) <= tol * tol) {
                lines[j] = Drop::OnEdge;
            }
        }
        for (std::size_t k = 0; k < edges.cols() && lines[j] == Drop::Kept; ++k) {
            const unsigned c = edges(0, k), d = edges(1, k);
            if (lineState[k] == 1 && c != a && c != b && d != a && d != b &&
                cross(pos.col(a), pos.col(b), pos.col(c), pos.col(d))) {
                lines[j] = Drop::Crossing;
            }
        }
        lineState[j] = lines[j] == Drop::Kept ? 1 : 2;
    }
};

} // namespace

TEST(ConflictSearch, GridFindsWhatComparingAllPairsFinds)
{
    // Scattered short and long segments (some axis-parallel), nodes put on
    // segments, copies of nodes, chains sharing nodes, and loose nodes.
    std::uint32_t seed = 12345u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    cm2::DoubleMat pos;
    cm2::UIntMat edges;
    auto node = [&](double x, double y) {
        pos.push_back({x, y});
        return static_cast<unsigned>(pos.cols() - 1);
    };
    for (int i = 0; i < 400; ++i) {
        const double x = 100.0 * next(), y = 100.0 * next();
        const double length = i % 10 == 0 ? 60.0 : 3.0;
        double dx = length * (next() - 0.5), dy = length * (next() - 0.5);
        if (i % 7 == 0) {
            dx = 0.0; // vertical
        } else if (i % 11 == 0) {
            dy = 0.0; // horizontal
        }
        const unsigned a = node(x, y);
        const unsigned b = node(x + dx, y + dy);
        edges.push_back({a, b});
        if (i % 5 == 0) { // a chain goes on from b
            edges.push_back({b, node(x + dx + 2.0 * next(), y + dy + 2.0 * next())});
        }
        if (i % 13 == 0) { // a node on the segment
            const double t = next();
            node(x + t * dx, y + t * dy);
        }
        if (i % 17 == 0) { // a copy of a node
            node(pos(0, a), pos(1, a));
        }
        if (i % 19 == 0) { // an edge from a node to itself
            edges.push_back({a, a});
        }
    }
    for (int i = 0; i < 200; ++i) {
        node(100.0 * next(), 100.0 * next());
    }

    const double tol = 1e-10 * 160.0;
    cm2::detail::HardEntities found;
    cm2::detail::findConflicts(pos, edges, tol, found);
    const Reference reference(pos, edges, tol);

    ASSERT_EQ(found.nodes.size(), pos.cols());
    ASSERT_EQ(found.edges.size(), edges.cols());
    std::size_t nodesOut = 0, edgesOut = 0, crossings = 0, onEdges = 0, copies = 0;
    for (std::size_t v = 0; v < pos.cols(); ++v) {
        EXPECT_EQ(static_cast<int>(found.nodes[v]), static_cast<int>(reference.nodes[v])) << "node " << v;
        nodesOut += found.nodes[v] != Drop::Kept;
        onEdges += found.nodes[v] == Drop::OnEdge;
        copies += found.nodes[v] == Drop::Coincident;
    }
    for (std::size_t j = 0; j < edges.cols(); ++j) {
        EXPECT_EQ(static_cast<int>(found.edges[j]), static_cast<int>(reference.lines[j])) << "edge " << j;
        edgesOut += found.edges[j] != Drop::Kept;
        crossings += found.edges[j] == Drop::Crossing;
    }
    // The fixture exercises every kind of conflict.
    EXPECT_GT(crossings, 20u);
    EXPECT_GT(onEdges, 10u);
    EXPECT_GT(copies, 10u);
    EXPECT_LT(edgesOut, edges.cols());
    EXPECT_LT(nodesOut, pos.cols());
}
