#include "platform/cm2/detail/Conflicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace conflict_search_test {

using cm2::detail::Drop;

namespace {

double distance2ToSegment(const double* p, const double* a, const double* b)
{
    const double ux = b[0] - a[0], uy = b[1] - a[1];
    double t = ((p[0] - a[0]) * ux + (p[1] - a[1]) * uy) / (ux * ux + uy * uy);
    t = std::min(1.0, std::max(0.0, t));
    const double dx = p[0] - a[0] - t * ux, dy = p[1] - a[1] - t * uy;
    return dx * dx + dy * dy;
}

double side(const double* o, const double* a, const double* b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

bool cross(const double* p1, const double* p2, const double* q1, const double* q2)
{
    return side(p1, p2, q1) * side(p1, p2, q2) < 0.0 && side(q1, q2, p1) * side(q1, q2, p2) < 0.0;
}

} // namespace

// Scattered short and long segments (some axis-parallel), nodes put on
// segments, copies of nodes, chains sharing nodes, and loose nodes. What the
// resolution leaves is checked against every pair of its entities (no grid):
// no two nodes within the tolerance, no node within it of a piece it does not
// end, no two pieces that cross; every column a chain of pieces from its first
// to its second node along its own segment.
TEST(ConflictResolution, LeavesNoConflictAndEveryColumnAChainAlongItself)
{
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
    const cm2::detail::Resolution r = cm2::detail::resolveConflicts(pos, edges, tol, found);
    ASSERT_TRUE(r.clean);
    ASSERT_EQ(found.nodes.size(), pos.cols());
    ASSERT_EQ(found.edges.size(), edges.cols());
    ASSERT_EQ(r.pieceStart.size(), edges.cols() + 1);

    // Every node of the resolution: the columns of pos, then the crossings.
    const std::size_t n = pos.cols();
    const std::size_t total = n + r.crossingKept.size();
    auto at = [&](unsigned v) { return v < n ? pos.col(v) : &r.crossings[2 * (v - n)]; };
    std::vector<unsigned> live;
    std::size_t merged = 0;
    for (unsigned v = 0; v < total; ++v) {
        const bool kept = v < n ? r.representative[v] == v : r.crossingKept[v - n] != 0;
        if (v < n) {
            EXPECT_EQ(found.nodes[v] == Drop::Coincident, !kept) << "node " << v;
            if (!kept) {
                ++merged;
                EXPECT_LT(r.representative[v], v);
                const double* p = pos.col(v);
                const double* q = pos.col(r.representative[v]);
                EXPECT_LE(std::hypot(p[0] - q[0], p[1] - q[1]), 4.0 * tol) << "node " << v;
            }
        }
        if (kept) {
            live.push_back(v);
        }
    }
    for (std::size_t i = 0; i < live.size(); ++i) {
        for (std::size_t k = i + 1; k < live.size(); ++k) {
            const double* p = at(live[i]);
            const double* q = at(live[k]);
            EXPECT_GT(std::hypot(p[0] - q[0], p[1] - q[1]), tol) << live[i] << " " << live[k];
        }
    }

    std::size_t split = 0, pieces = r.pieces.size() / 2;
    for (std::size_t j = 0; j < edges.cols(); ++j) {
        const unsigned a = edges(0, j), b = edges(1, j);
        const std::size_t first = r.pieceStart[j], last = r.pieceStart[j + 1];
        if (a == b) {
            EXPECT_EQ(found.edges[j], Drop::Degenerate) << "edge " << j;
            EXPECT_EQ(first, last);
            continue;
        }
        if (first == last) {
            EXPECT_EQ(found.edges[j], Drop::Merged) << "edge " << j;
            EXPECT_EQ(r.representative[a], r.representative[b]);
            continue;
        }
        EXPECT_EQ(r.pieces[2 * first], r.representative[a]) << "edge " << j;
        EXPECT_EQ(r.pieces[2 * last - 1], r.representative[b]) << "edge " << j;
        for (std::size_t k = first; k < last; ++k) {
            if (k > first) {
                EXPECT_EQ(r.pieces[2 * k], r.pieces[2 * k - 1]) << "edge " << j;
            }
            for (unsigned end : {r.pieces[2 * k], r.pieces[2 * k + 1]}) {
                EXPECT_LE(distance2ToSegment(at(end), pos.col(a), pos.col(b)), 16.0 * tol * tol) << "edge " << j;
            }
        }
        const bool whole = last - first == 1 && r.pieces[2 * first] == a && r.pieces[2 * first + 1] == b;
        EXPECT_EQ(found.edges[j] == Drop::Split, !whole) << "edge " << j;
        split += !whole;
    }

    for (std::size_t k = 0; k < pieces; ++k) {
        const unsigned a = r.pieces[2 * k], b = r.pieces[2 * k + 1];
        for (unsigned v : live) {
            if (v != a && v != b) {
                EXPECT_GT(distance2ToSegment(at(v), at(a), at(b)), tol * tol) << "node " << v << " piece " << k;
            }
        }
        for (std::size_t m = k + 1; m < pieces; ++m) {
            const unsigned c = r.pieces[2 * m], d = r.pieces[2 * m + 1];
            if (c != a && c != b && d != a && d != b) {
                EXPECT_FALSE(cross(at(a), at(b), at(c), at(d))) << "pieces " << k << " and " << m;
            }
        }
    }
    // The fixture exercises every kind of conflict.
    EXPECT_GT(r.crossingKept.size(), 20u);
    EXPECT_GT(merged, 10u);
    EXPECT_GT(split, 40u);
}

// Two edges over the whole range of doubles cross where no finite point can
// be computed (their differences overflow): the resolution is a fault that
// names both columns of connectB (a degenerate column before them keeps the
// column numbers apart from the repair's own segment numbers).
TEST(ConflictResolution, CrossingThatIsNotFiniteIsAFaultNamingBothColumns)
{
    const double big = 1e308;
    cm2::DoubleMat pos;
    for (const auto& p : {std::vector<double>{-big, 0.5}, {big, 1.5}, {0.5, -big}, {1.5, big}})
        pos.push_back({p[0], p[1]});
    cm2::UIntMat edges;
    edges.push_back({0, 0});
    edges.push_back({0, 1});
    edges.push_back({2, 3});
    cm2::detail::HardEntities found;
    const cm2::detail::Resolution r = cm2::detail::resolveConflicts(pos, edges, 1e-6, found);
    EXPECT_TRUE(r.faulted);
    EXPECT_FALSE(r.clean);
    EXPECT_EQ(r.faultEdges[0], 1u);
    EXPECT_EQ(r.faultEdges[1], 2u);
    for (const double c : r.crossings)
        EXPECT_TRUE(std::isfinite(c));
}

} // namespace conflict_search_test
