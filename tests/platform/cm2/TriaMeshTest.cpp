#include "MeshChecks.h"

#include "platform/cm2/MeshTools.h"
#include "platform/cm2/TriaMesh.h"

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tria_mesh_test {

using namespace cm2test;
using cm2::triamesh::mesher;

namespace {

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

namespace {

bool inRect(Point p, double x0, double y0, double x1, double y1)
{
    return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
}

struct DomainCase {
    const char* name;
    std::function<void(Input&)> build;
    double area;                           // hand-derived area of the domain
    std::function<bool(Point)> inside;     // where the domain is
    std::vector<unsigned> unenforcedEdges; // columns expected in the list
    std::vector<unsigned> unenforcedNodes;
};

} // namespace

TEST(TriaMesher, DomainFollowsRingOrientation)
{
    const std::vector<DomainCase> cases = {
        {"courtyard with a house inside it, in a house, in the boundary",
         [](Input& in) {
             in.ring(in.rectangle(0, 0, 30, 30, 3));
             in.ring(in.rectangle(5, 5, 25, 25, 2, true));
             in.ring(in.rectangle(10, 10, 20, 20, 2));
             in.ring(in.rectangle(13, 13, 17, 17, 1, true));
         },
         900.0 - 400.0 + 100.0 - 16.0,
         [](Point p) {
             return !inRect(p, 5, 5, 25, 25) || (inRect(p, 10, 10, 20, 20) && !inRect(p, 13, 13, 17, 17));
         },
         {}, {}},
        {"fill across a street, both given in both directions",
         [](Input& in) {
             const auto b = in.nodes({{0, 0}, {20, 0}, {20, 10}, {20, 20}, {0, 20}, {0, 10}});
             in.ring(b);
             const auto f = in.nodes({{5, 5}, {15, 5}, {15, 10}, {15, 15}, {5, 15}, {5, 10}});
             in.doubled(f, true);
             in.doubled({b[5], f[5], f[2], b[2]}, false);
         },
         400.0, [](Point) { return true; }, {}, {}},
        {"wall sharing a side with the boundary",
         [](Input& in) {
             const auto b = in.nodes({{0, 0}, {5, 0}, {10, 0}, {20, 0}, {20, 20}, {0, 20}});
             in.ring(b);
             const auto w = in.nodes({{5, 3}, {10, 3}});
             in.ring({b[1], w[0], w[1], b[2]}); // clockwise
         },
         400.0 - 15.0, [](Point p) { return !inRect(p, 5, 0, 10, 3); },
         {1, 9}, {}}, // the shared side, in both rings, has the domain on neither side
        {"wall touching the boundary in one corner",
         [](Input& in) {
             const auto b = in.nodes({{0, 0}, {10, 0}, {20, 0}, {20, 20}, {0, 20}});
             in.ring(b);
             const auto w = in.nodes({{8, 4}, {12, 4}});
             in.ring({b[1], w[0], w[1]}); // clockwise
         },
         400.0 - 8.0,
         [](Point p) { return !insidePolygon({{10, 0}, {8, 4}, {12, 4}}, p); }, {}, {}},
        {"house given counter-clockwise is no hole",
         [](Input& in) {
             in.ring(in.rectangle(0, 0, 10, 10, 2));
             in.ring(in.rectangle(3, 3, 7, 7, 2));
         },
         100.0, [](Point) { return true; }, {}, {}},
        {"open line from side to side, continuing the boundary's walk",
         [](Input& in) {
             const auto b = in.nodes({{0, 5}, {0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}});
             in.ring(b);
             in.chain({b[0], in.node(5, 6), b[3]});
         },
         100.0, [](Point) { return true; }, {}, {}},
        {"open line given before the ring it runs into: walk order decides",
         [](Input& in) {
             const auto b = in.nodes({{0, 5}, {0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}});
             in.chain({b[3], in.node(5, 6), b[0]});
             in.ring(b);
         },
         // The line and the lower part of the ring close first; the upper
         // part is left an open chain, outside the domain.
         50.0 + 5.0, [](Point p) { return p.y < 5.0 + (p.x < 5 ? p.x : 10.0 - p.x) / 5.0; }, {5, 6, 7}, {4, 5}},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.name);
        Input in;
        c.build(in);
        const Data given = in.data();
        Data data = given;
        ASSERT_EQ(lenient(1.5).run(data), cm2::CM2_NO_ERROR) << data.message;
        expectSoundMesh(given, data);
        EXPECT_NEAR(totalArea(data), c.area, 1e-9);
        for (std::size_t t = 0; t < data.connectM.cols(); ++t) {
            ASSERT_TRUE(c.inside(centroid(data, t))) << "triangle " << t << " outside the domain";
        }
        EXPECT_EQ(std::vector<unsigned>(data.unenforced_edges.begin(), data.unenforced_edges.end()),
                  c.unenforcedEdges);
        EXPECT_EQ(std::vector<unsigned>(data.unenforced_nodes.begin(), data.unenforced_nodes.end()),
                  c.unenforcedNodes);
        EXPECT_EQ(data.warning_code,
                  c.unenforcedEdges.empty() ? cm2::CM2_NO_WARNING : cm2::CM2_HARD_ENTITIES_DROPPED);
    }
}

namespace {

struct ConflictCase {
    const char* name;
    std::function<void(Input&)> build; // after the boundary: nodes 0 to 4, columns 0 to 4
    std::vector<unsigned> edges;       // expected unenforced columns
    std::vector<unsigned> nodes;       // expected unenforced nodes
    const char* reason;                // part of the message
    // Pieces that must be mesh edges: the corners, by their coordinates.
    std::vector<std::array<double, 4>> pieces;
};

std::vector<unsigned> asVector(const cm2::UIntVec& v)
{
    return std::vector<unsigned>(v.begin(), v.end());
}

// The node of the result at (x, y), or -1.
long nodeAt(const Data& d, double x, double y)
{
    for (std::size_t v = 0; v < d.pos.cols(); ++v) {
        if (std::fabs(d.pos(0, v) - x) < 1e-12 && std::fabs(d.pos(1, v) - y) < 1e-12) {
            return static_cast<long>(v);
        }
    }
    return -1;
}

} // namespace

// Conflicts never open the boundary: coincident nodes merge, an edge through a
// node or across another edge is split there (at a new node for a crossing).
// What is not kept as given is listed, with a warning.
TEST(TriaMesher, ConflictsAreMergedOrSplitListedAndWarnedOf)
{
    const std::vector<ConflictCase> cases = {
        {"crossing edges: both split at a new node",
         [](Input& in) {
             in.chain(in.nodes({{3, 2}, {7, 2}}));
             in.chain(in.nodes({{5, 1}, {5, 3}}));
         },
         {5, 6}, {}, "2 edges split at nodes or crossings",
         {{3, 2, 5, 2}, {5, 2, 7, 2}, {5, 1, 5, 2}, {5, 2, 5, 3}}},
        {"coincident nodes: the later one merges, its edge goes from the earlier",
         [](Input& in) {
             in.chain(in.nodes({{2, 2}, {4, 2}}));
             in.chain(in.nodes({{2, 2 + 1e-12}, {2, 4}}));
         },
         {6}, {7}, "1 coincident node merged", {{2, 2, 4, 2}, {2, 2, 2, 4}}},
        {"isolated node on an edge: the edge is split there",
         [](Input& in) {
             in.chain(in.nodes({{3, 2}, {7, 2}}));
             in.node(5, 2);
         },
         {5}, {}, "1 edge split at a node or crossing", {{3, 2, 5, 2}, {5, 2, 7, 2}}},
        {"line ending inside a boundary edge: the boundary edge is split",
         [](Input& in) { in.chain(in.nodes({{10, 5}, {7, 5}})); }, {1}, {}, "1 edge split at a node or crossing",
         {{10, 0, 10, 5}, {10, 5, 10, 10}, {10, 5, 7, 5}}},
        {"later edge through a boundary node: split there",
         [](Input& in) { in.chain(in.nodes({{3, 5}, {7, 5}})); }, {5}, {}, "1 edge split at a node or crossing",
         {{3, 5, 5, 5}, {5, 5, 7, 5}}},
        {"node and edge outside the domain",
         [](Input& in) {
             in.node(15, 15);
             in.chain(in.nodes({{12, 12}, {14, 14}}));
         },
         {5}, {5, 6, 7}, "3 nodes outside the domain", {}},
    };
    for (const ConflictCase& c : cases) {
        SCOPED_TRACE(c.name);
        Input in;
        // A square with a notch down to (5, 5) from the top.
        in.ring(in.nodes({{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}));
        c.build(in);
        const Data given = in.data();

        Data data = given;
        ASSERT_EQ(lenient(2.0).run(data), cm2::CM2_NO_ERROR) << data.message;
        EXPECT_EQ(data.warning_code, cm2::CM2_HARD_ENTITIES_DROPPED);
        EXPECT_NE(data.message.find(c.reason), std::string::npos) << data.message;
        EXPECT_EQ(asVector(data.unenforced_edges), c.edges);
        EXPECT_EQ(asVector(data.unenforced_nodes), c.nodes);
        expectSoundMesh(given, data);
        EXPECT_NEAR(totalArea(data), 75.0, 1e-9);
        const auto edges = meshEdges(data);
        for (const auto& piece : c.pieces) {
            const long a = nodeAt(data, piece[0], piece[1]);
            const long b = nodeAt(data, piece[2], piece[3]);
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            EXPECT_TRUE(edges.count(key(static_cast<unsigned>(a), static_cast<unsigned>(b))))
                << "(" << piece[0] << ", " << piece[1] << ") - (" << piece[2] << ", " << piece[3] << ")";
        }

        // A second pass over that mesh finds and lists the same entities.
        Data again = data;
        again.background_mesh = data.connectM;
        again.metrics = cm2::DoubleVec(data.pos.cols(), 1.0);
        ASSERT_EQ(lenient(2.0).run(again), cm2::CM2_NO_ERROR) << again.message;
        EXPECT_EQ(again.warning_code, cm2::CM2_HARD_ENTITIES_DROPPED);
        EXPECT_EQ(asVector(again.unenforced_edges), c.edges);
        EXPECT_EQ(asVector(again.unenforced_nodes), c.nodes);
        expectSoundMesh(data, again);

        // Strict constraints: the same findings fail the run.
        mesher strict = lenient(2.0);
        strict.settings.strict_constraints = true;
        Data failed = given;
        EXPECT_EQ(strict.run(failed), cm2::CM2_CONFLICT_ERROR);
        EXPECT_EQ(failed.error_code, cm2::CM2_CONFLICT_ERROR);
        EXPECT_EQ(failed.connectM.cols(), 0u);
        EXPECT_TRUE(failed.pos == given.pos);
        EXPECT_EQ(asVector(failed.unenforced_edges), c.edges);
        EXPECT_EQ(asVector(failed.unenforced_nodes), c.nodes);
        EXPECT_EQ(failed.message.rfind("strict constraints: ", 0), 0u) << failed.message;
    }
}

// A simplified ring folds back on itself: the tip of the spike lies on the
// ring's own later side. That side is split at the tip and the boundary keeps
// its whole domain.
TEST(TriaMesher, BoundaryWithASpikeOnItsOwnSideKeepsItsDomain)
{
    Input in;
    const std::vector<unsigned> v = in.nodes({{0, 0}, {10, 0}, {10, 10}, {5, 10}, {2, 10}, {0, 10}});
    in.ring({v[0], v[1], v[2], v[3], v[4], v[3], v[5]});
    const Data given = in.data();
    Data data = given;
    ASSERT_EQ(lenient(2.0).run(data), cm2::CM2_NO_ERROR) << data.message;
    expectSoundMesh(given, data);
    EXPECT_NEAR(totalArea(data), 100.0, 1e-9);
    EXPECT_EQ(asVector(data.unenforced_edges), std::vector<unsigned>{5});
    EXPECT_TRUE(data.unenforced_nodes.empty());
    const auto edges = meshEdges(data);
    EXPECT_TRUE(edges.count(key(v[3], v[4])));
    EXPECT_TRUE(edges.count(key(v[4], v[5])));
}

TEST(TriaMesher, UnusableInputFailsWithAnErrorAndNoMesh)
{
    struct Case {
        const char* name;
        std::function<void(Data&, mesher&)> spoil;
        int code;
        const char* message; // prefix
    };
    const std::vector<Case> cases = {
        {"no hard edge", [](Data& d, mesher&) { d.connectB.clear(); }, cm2::CM2_BOUNDARY_ERROR,
         "no closed boundary"},
        {"only an open line",
         [](Data& d, mesher&) {
             d.connectB.clear();
             d.connectB.push_back({0, 1});
             d.connectB.push_back({1, 2});
         },
         cm2::CM2_BOUNDARY_ERROR, "no closed boundary"},
        {"boundary given clockwise",
         [](Data& d, mesher&) {
             for (std::size_t j = 0; j < d.connectB.cols(); ++j) {
                 std::swap(d.connectB(0, j), d.connectB(1, j));
             }
         },
         cm2::CM2_BOUNDARY_ERROR, "no closed boundary"},
        {"all nodes on one line",
         [](Data& d, mesher&) {
             for (std::size_t v = 0; v < d.pos.cols(); ++v) {
                 d.pos(0, v) = static_cast<double>(v);
                 d.pos(1, v) = 0.0;
             }
         },
         cm2::CM2_CONFLICT_ERROR, "strict constraints"},
        {"three rows of coordinates", [](Data& d, mesher&) { d.pos.resize(3, 4, 1.0); }, cm2::CM2_DATA_ERROR,
         "pos must have 2 rows"},
        {"no node", [](Data& d, mesher&) { d.pos.clear(); }, cm2::CM2_DATA_ERROR, "pos holds no node"},
        {"edge to a missing node", [](Data& d, mesher&) { d.connectB(1, 3) = 4; }, cm2::CM2_DATA_ERROR,
         "hard edge 3 refers to node 4"},
        {"coordinate not a number", [](Data& d, mesher&) { d.pos(1, 2) = std::nan(""); }, cm2::CM2_DATA_ERROR,
         "node 2 has a coordinate"},
        // Two more edges of 2e300: the products that place their crossing
        // overflow, so no finite point can be computed there.
        {"crossing beyond double arithmetic",
         [](Data& d, mesher&) {
             const double big = 1e300;
             d.pos.push_back({-big, 5.5});
             d.pos.push_back({big, 6.5});
             d.pos.push_back({4.5, -big});
             d.pos.push_back({5.5, big});
             d.connectB.push_back({4, 5});
             d.connectB.push_back({6, 7});
         },
         cm2::CM2_INTERNAL_ERROR, "internal error: the crossing of the hard edges"},
        {"negative target", [](Data&, mesher& m) { m.settings.target_h = -1.0; }, cm2::CM2_SETTINGS_ERROR,
         "target_h"},
        {"angle too large", [](Data&, mesher& m) { m.settings.min_angle = 40.0; }, cm2::CM2_SETTINGS_ERROR,
         "min_angle"},
        {"background of two rows",
         [](Data& d, mesher&) {
             d.background_mesh.resize(2, 1);
             d.metrics.resize(4, 1.0);
         },
         cm2::CM2_BACKGROUND_ERROR, "background_mesh must have 3 rows"},
        {"metrics without background", [](Data& d, mesher&) { d.metrics.resize(4, 1.0); },
         cm2::CM2_BACKGROUND_ERROR, "metrics are given without background_mesh"},
        {"metrics too short",
         [](Data& d, mesher&) {
             d.background_mesh.push_back({0, 1, 2});
             d.metrics.resize(3, 1.0);
         },
         cm2::CM2_BACKGROUND_ERROR, "metrics must have one entry per column of pos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input in;
        in.ring(in.nodes({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
        Data data = in.data();
        mesher m;
        m.settings.target_h = 2.0;
        c.spoil(data, m);
        const Data given = data;
        EXPECT_EQ(m.run(data), c.code);
        EXPECT_EQ(data.error_code, c.code);
        EXPECT_EQ(data.message.rfind(c.message, 0), 0u) << data.message;
        EXPECT_EQ(data.connectM.cols(), 0u);
        EXPECT_EQ(data.neighbours.cols(), 0u);
        EXPECT_EQ(data.quality_histogram.total(), 0u);
        ASSERT_EQ(data.pos.cols(), given.pos.cols());
        ASSERT_EQ(data.pos.rows(), given.pos.rows());
        for (std::size_t k = 0; k < given.pos.rows() * given.pos.cols(); ++k) {
            const double a = data.pos.data()[k], b = given.pos.data()[k];
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "entry " << k;
        }
        EXPECT_TRUE(data.connectB == given.connectB);
    }
}

namespace {

// A 40 x 20 m rectangle with nodes every 0.5 m where x < 20 and every 5 m
// beyond, meshed with 5 m edges, and a size map that is 0.5 where x < 20 and
// 5 from there on: a jump by 10.
struct TwoSizes {
    Data first;
    cm2::DoubleVec sizes;

    TwoSizes()
    {
        Input in;
        std::vector<unsigned> ring;
        for (double x = 0.0; x < 20.0; x += 0.5) {
            ring.push_back(in.node(x, 0));
        }
        for (double x = 20.0; x < 40.0; x += 5.0) {
            ring.push_back(in.node(x, 0));
        }
        for (double y = 0.0; y < 20.0; y += 5.0) {
            ring.push_back(in.node(40, y));
        }
        for (double x = 40.0; x > 20.0; x -= 5.0) {
            ring.push_back(in.node(x, 20));
        }
        for (double x = 20.0; x > 0.0; x -= 0.5) {
            ring.push_back(in.node(x, 20));
        }
        for (double y = 20.0; y > 0.0; y -= 0.5) {
            ring.push_back(in.node(0, y));
        }
        in.ring(ring);
        first = in.data();
        mesher m = lenient(5.0);
        if (m.run(first) != cm2::CM2_NO_ERROR) {
            ADD_FAILURE() << first.message;
        }
        sizes.resize(first.pos.cols());
        for (std::size_t v = 0; v < first.pos.cols(); ++v) {
            sizes[v] = first.pos(0, v) < 20.0 ? 0.5 : 5.0;
        }
    }

    // The second pass over the first mesh with the given size map.
    Data refine(const cm2::DoubleVec& metrics) const
    {
        Data second = first;
        second.background_mesh = first.connectM;
        second.metrics = metrics;
        mesher m = lenient(5.0);
        if (m.run(second) != cm2::CM2_NO_ERROR) {
            ADD_FAILURE() << second.message;
        }
        return second;
    }
};

struct AreaStats {
    double largest = 0.0;
    double sum = 0.0;
    std::size_t count = 0;
    double mean() const { return count ? sum / static_cast<double>(count) : 0.0; }
};

AreaStats areasWhere(const Data& d, const std::function<bool(Point)>& where)
{
    AreaStats stats;
    for (std::size_t t = 0; t < d.connectM.cols(); ++t) {
        if (where(centroid(d, t))) {
            const double area = signedArea(d, t);
            stats.largest = std::max(stats.largest, area);
            stats.sum += area;
            ++stats.count;
        }
    }
    return stats;
}


// Size at p interpolated linearly over the background triangle containing it.
double backgroundSize(const Data& background, const cm2::DoubleVec& sizes, Point p)
{
    for (std::size_t t = 0; t < background.connectM.cols(); ++t) {
        const double* a = corner(background, t, 0);
        const double* b = corner(background, t, 1);
        const double* c = corner(background, t, 2);
        const double area2 = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        const double la = ((b[0] - p.x) * (c[1] - p.y) - (b[1] - p.y) * (c[0] - p.x)) / area2;
        const double lb = ((c[0] - p.x) * (a[1] - p.y) - (c[1] - p.y) * (a[0] - p.x)) / area2;
        const double lc = 1.0 - la - lb;
        if (la >= -1e-12 && lb >= -1e-12 && lc >= -1e-12) {
            return la * sizes[background.connectM(0, t)] + lb * sizes[background.connectM(1, t)] +
                   lc * sizes[background.connectM(2, t)];
        }
    }
    ADD_FAILURE() << "no background triangle holds " << p.x << " " << p.y;
    return 0.0;
}

// Every triangle is within the area of the size interpolated at its centroid,
// but near a hard edge longer than that size (centroid inside the circle on
// the edge as diameter): no node may be put there, as the edge cannot be split.
void expectFollowsSizes(const Data& refined, const Data& background, const cm2::DoubleVec& sizes)
{
    std::size_t exempt = 0;
    for (std::size_t t = 0; t < refined.connectM.cols(); ++t) {
        const Point c = centroid(refined, t);
        const double h = backgroundSize(background, sizes, c);
        bool nearLongEdge = false;
        for (std::size_t j = 0; j < refined.connectB.cols() && !nearLongEdge; ++j) {
            const double* a = refined.pos.col(refined.connectB(0, j));
            const double* b = refined.pos.col(refined.connectB(1, j));
            const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
            nearLongEdge = length > h && std::hypot(c.x - 0.5 * (a[0] + b[0]), c.y - 0.5 * (a[1] + b[1])) < 0.5 * length;
        }
        if (nearLongEdge) {
            ++exempt;
            continue;
        }
        ASSERT_LE(signedArea(refined, t), kEquilateral * h * h * (1 + 1e-9)) << "triangle " << t;
    }
    EXPECT_LT(exempt, refined.connectM.cols() / 50);
}

} // namespace

TEST(TriaMesher, SecondPassFollowsASizeMapThatJumps)
{
    const TwoSizes fixture;
    const Data second = fixture.refine(fixture.sizes);
    expectSoundMesh(fixture.first, second);
    EXPECT_NEAR(totalArea(second), 800.0, 1e-9);
    expectFollowsSizes(second, fixture.first, fixture.sizes);

    // One background triangle (5 m) away from the jump on either side: the
    // areas follow the sizes there, and are not refined far below them.
    const AreaStats fine = areasWhere(second, [](Point p) { return p.x < 14.0; });
    const AreaStats coarse = areasWhere(second, [](Point p) { return p.x > 26.0; });
    const double fineBound = kEquilateral * 0.5 * 0.5;
    const double coarseBound = kEquilateral * 5.0 * 5.0;
    EXPECT_LE(fine.largest, fineBound * (1 + 1e-9));
    EXPECT_GT(fine.mean(), 0.4 * fineBound);
    EXPECT_LE(coarse.largest, coarseBound * (1 + 1e-9));
    EXPECT_GT(coarse.mean(), 0.4 * coarseBound);
    EXPECT_GT(coarse.mean() / fine.mean(), 50.0);
}

TEST(TriaMesher, SecondPassFollowsTheBoundedGradation)
{
    const TwoSizes fixture;
    cm2::DoubleVec graded = fixture.sizes;
    ASSERT_EQ(cm2::meshtools::bound_metric_gradations(fixture.first.pos, fixture.first.connectM, cm2::CM2_FACET3,
                                                      cm2::UIntVec(), true, 0, 0.5, graded),
              cm2::CM2_NO_ERROR);
    const Data second = fixture.refine(graded);
    expectSoundMesh(fixture.first, second);
    expectFollowsSizes(second, fixture.first, graded);

    // Beside the jump the sizes now grow gradually: the triangles of the 4 m
    // beyond it are much smaller than with the plain jump.
    const Data plain = fixture.refine(fixture.sizes);
    auto beside = [](Point p) { return p.x >= 20.0 && p.x < 24.0; };
    EXPECT_LT(areasWhere(second, beside).mean(), 0.6 * areasWhere(plain, beside).mean());
    // And far from it they are the same.
    auto far = [](Point p) { return p.x < 14.0 || p.x > 30.0; };
    EXPECT_NEAR(areasWhere(second, far).mean() / areasWhere(plain, far).mean(), 1.0, 0.1);
}

TEST(TriaMesher, NeighboursAndHistogramsDescribeTheMesh)
{
    Input in;
    const auto b = in.nodes({{0, 0}, {8, 0}, {8, 6}, {4, 3}, {0, 6}});
    in.ring(b);
    const Data given = in.data();
    Data data = given;
    ASSERT_EQ(lenient(1.0).run(data), cm2::CM2_NO_ERROR) << data.message;
    expectSoundMesh(given, data);
    const std::size_t triangles = data.connectM.cols();
    ASSERT_EQ(data.neighbours.rows(), 3u);
    ASSERT_EQ(data.neighbours.cols(), triangles);

    // Neighbour k of t shares the edge opposite corner k of t.
    std::map<EdgeKey, std::vector<std::size_t>> owners;
    for (std::size_t t = 0; t < triangles; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            owners[key(data.connectM((k + 1) % 3, t), data.connectM((k + 2) % 3, t))].push_back(t);
        }
    }
    std::size_t none = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& both = owners[key(data.connectM((k + 1) % 3, t), data.connectM((k + 2) % 3, t))];
            const unsigned expected =
                both.size() == 2 ? static_cast<unsigned>(both[0] == t ? both[1] : both[0]) : cm2::CM2_NONE;
            EXPECT_EQ(data.neighbours(k, t), expected) << "triangle " << t << " edge " << k;
            none += data.neighbours(k, t) == 0xFFFFFFFFu;
        }
    }
    EXPECT_EQ(none, 5u); // the five border edges

    // One shape quality per triangle, one size ratio per mesh edge.
    EXPECT_EQ(data.quality_histogram.total(), triangles);
    EXPECT_EQ(data.size_histogram.total(), owners.size());
    double worst = 1.0;
    for (std::size_t t = 0; t < triangles; ++t) {
        double squares = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
            const double* p = corner(data, t, k);
            const double* q = corner(data, t, (k + 1) % 3);
            squares += (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
        }
        worst = std::min(worst, 4.0 * std::sqrt(3.0) * signedArea(data, t) / squares);
    }
    EXPECT_NEAR(data.quality_histogram.min_value(), worst, 1e-12);
    EXPECT_LE(data.quality_histogram.max_value(), 1.0 + 1e-12);
    EXPECT_DOUBLE_EQ(data.size_histogram.max_value(), 8.0); // the long hard edge over the 1 m target

    // Without a target size every edge is measured against the mean length.
    Data unsized = given;
    ASSERT_EQ(lenient(0.0).run(unsized), cm2::CM2_NO_ERROR) << unsized.message;
    std::map<EdgeKey, double> lengths;
    for (std::size_t t = 0; t < unsized.connectM.cols(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const double* p = corner(unsized, t, k);
            const double* q = corner(unsized, t, (k + 1) % 3);
            lengths[key(unsized.connectM(k, t), unsized.connectM((k + 1) % 3, t))] = std::hypot(q[0] - p[0], q[1] - p[1]);
        }
    }
    double sum = 0.0, longest = 0.0;
    for (const auto& edge : lengths) {
        sum += edge.second;
        longest = std::max(longest, edge.second);
    }
    EXPECT_EQ(unsized.size_histogram.total(), lengths.size());
    EXPECT_NEAR(unsized.size_histogram.mean_value(), 1.0, 1e-12);
    EXPECT_NEAR(unsized.size_histogram.max_value(), longest * static_cast<double>(lengths.size()) / sum, 1e-12);
}

TEST(TriaMesher, ProgressRunsFromZeroToOneAndCanStopTheRun)
{
    struct Log {
        std::vector<double> values;
        int stopAfter = -1;
    };
    auto handler = [](void* passThru, double progress) {
        Log* log = static_cast<Log*>(passThru);
        log->values.push_back(progress);
        return log->stopAfter >= 0 && static_cast<int>(log->values.size()) > log->stopAfter ? 1 : 0;
    };
    Input in;
    in.ring(in.rectangle(0, 0, 60, 60, 0.5));
    const Data given = in.data();

    Log log;
    mesher m = lenient(0.5);
    m.settings.progress_handler = handler;
    m.settings.pass_thru = &log;
    Data data = given;
    ASSERT_EQ(m.run(data), cm2::CM2_NO_ERROR) << data.message;
    ASSERT_GE(log.values.size(), 20u); // the refinement reports too
    EXPECT_LE(log.values.size(), 102u);
    EXPECT_EQ(log.values.front(), 0.0);
    EXPECT_EQ(log.values.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));

    // A handler that asks to stop ends the run with an error and no mesh.
    Log stopper;
    stopper.stopAfter = 3;
    m.settings.pass_thru = &stopper;
    Data stopped = given;
    EXPECT_EQ(m.run(stopped), cm2::CM2_INTERRUPTED);
    EXPECT_EQ(stopped.connectM.cols(), 0u);
    EXPECT_TRUE(stopped.pos == given.pos);
    EXPECT_EQ(stopper.values.back(), 1.0);
    EXPECT_LT(stopper.values.size(), 10u);
}

namespace {

// A 40 x 40 m square (nodes every 2 m) crossed by a street line at y = 20
// given twice, the copy `apart` higher: both in both directions, with a node
// every 2 m (the copy's shifted by 1 m, as two surveys digitise one line), so
// that every hard edge of either line has nodes of the other one close beside
// it. Meshed to target_h.
Data twoCloseLines(double apart, double targetH)
{
    Input in;
    in.ring(in.rectangle(0, 0, 40, 40, 2.0));
    std::vector<unsigned> line, copy;
    for (double x = 4.0; x <= 36.0; x += 2.0)
        line.push_back(in.node(x, 20.0));
    for (double x = 5.0; x <= 35.0; x += 2.0)
        copy.push_back(in.node(x, 20.0 + apart));
    in.doubled(line, false);
    in.doubled(copy, false);
    Data data = in.data();
    mesher m = lenient(targetH);
    EXPECT_EQ(m.run(data), cm2::CM2_NO_ERROR) << data.message;
    return data;
}

void appendText(void* out, unsigned, const char* text)
{
    *static_cast<std::string*>(out) += text;
}

// The triangles whose area is more than twice that of h, recomputed.
std::vector<unsigned> moreThanTwice(const Data& d, double h)
{
    std::vector<unsigned> list;
    for (std::size_t t = 0; t < d.connectM.cols(); ++t) {
        if (signedArea(d, t) > 2.0 * kEquilateral * h * h)
            list.push_back(static_cast<unsigned>(t));
    }
    return list;
}

} // namespace

TEST(TriaMesher, LinesCentimetresApartDoNotBlockTheRefinementAroundThem)
{
    // A node beside a hard edge (the other line's, 1 to 4 cm away) lies in
    // the edge's diametral lens: the angle bound's refinement refuses every
    // new node whose cavity reaches that edge, however far on the other side,
    // and left triangles of some 27 times the target around the lines.
    for (double apart : {0.01, 0.04}) {
        const double h = 3.0;
        const Data data = twoCloseLines(apart, h);
        ASSERT_GT(data.connectM.cols(), 0u) << data.message;
        EXPECT_NEAR(totalArea(data), 1600.0, 1e-9);
        double largest = 0.0;
        for (std::size_t t = 0; t < data.connectM.cols(); ++t) {
            ASSERT_GT(signedArea(data, t), 0.0) << "triangle " << t;
            largest = std::max(largest, signedArea(data, t));
        }
        EXPECT_LE(largest, kEquilateral * h * h * (1 + 1e-9)) << "lines " << apart << " m apart";
        EXPECT_TRUE(data.oversized_triangles.empty());
        std::string info;
        data.print_info(appendText, &info);
        EXPECT_EQ(info.find("Oversized"), std::string::npos) << info;
        // The mesh still has its quality away from the lines.
        const AreaStats away = areasWhere(data, [](Point p) { return std::fabs(p.y - 20.0) > 6.0; });
        EXPECT_GT(away.mean(), 0.3 * kEquilateral * h * h);
    }
}

TEST(TriaMesher, TrianglesBesideALongHardEdgeAreListedWhenFarAboveTheirSize)
{
    // A 20 m hard edge across the square, meshed to 1 m: no node may go on
    // it, and one put beside it, where the circle on the edge as diameter
    // holds it, would lie beyond it for the triangle it splits. The
    // triangles on it stay large, below 20^2 / 4; those of more than twice
    // the target area are listed, and nothing else is.
    Input in;
    in.ring(in.rectangle(0, 0, 30, 30, 1.0));
    in.doubled(in.nodes({{5, 15}, {25, 15}}), false);
    const Data given = in.data();
    Data data = given;
    ASSERT_EQ(lenient(1.0).run(data), cm2::CM2_NO_ERROR) << data.message;
    expectSoundMesh(given, data);
    const std::vector<unsigned> expected = moreThanTwice(data, 1.0);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::vector<unsigned>(data.oversized_triangles.begin(), data.oversized_triangles.end()), expected);
    for (const unsigned t : expected) {
        const Point c = centroid(data, t);
        EXPECT_LT(std::hypot(c.x - 15.0, c.y - 15.0), 10.0) << "triangle " << t << " is not beside the edge";
        EXPECT_LT(signedArea(data, t), 100.0);
    }

    // The summary says so.
    std::string info;
    data.print_info(appendText, &info);
    EXPECT_NE(info.find("  Oversized        : " + std::to_string(expected.size()) +
                        " triangles more than twice the area of their size\n"),
              std::string::npos)
        << info;
}

} // namespace tria_mesh_test
