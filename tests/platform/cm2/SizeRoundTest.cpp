// The round by size alone after the refinement with the angle bound works on
// what it mends: no Triangle call where it would put no node, patches around
// the triangles it splits elsewhere, and the same mesh on any number of
// threads. Its result is what a round on the whole mesh gives: constrained
// Delaunay across the seams of its patches, no node at (nearly) the place of
// another, every triangle within its size unless the library could not split
// it. And its prediction of the library's split is the library's own.

#include "MeshChecks.h"

#include "platform/cm2/TriaMesh.h"
#include "platform/cm2/detail/Domain.h"
#include "platform/cm2/detail/SizeField.h"
#include "platform/cm2/detail/SizeRound.h"
#include "platform/triangle/SegmentLenses.h"
#include "platform/triangle/TriangleCall.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace size_round_test {

using namespace cm2test;
using cm2::triamesh::mesher;

namespace {

// A street line given twice, both in both directions, from x0 to x0 + 32 at
// height y, the copy `apart` higher and its nodes shifted by 1 m (nodes every
// 2 m), as two surveys digitise one line: every hard edge of either line has
// nodes of the other close beside it. The refinement with the angle bound
// leaves large fans around it.
void closeLines(Input& in, double x0, double y, double apart)
{
    std::vector<unsigned> line, copy;
    for (double x = x0; x <= x0 + 32.0; x += 2.0)
        line.push_back(in.node(x, y));
    for (double x = x0 + 1.0; x <= x0 + 31.0; x += 2.0)
        copy.push_back(in.node(x, y + apart));
    in.doubled(line, false);
    in.doubled(copy, false);
}

// A square of the given side (nodes every 2 m on its sides) with close lines
// starting at each of the given points.
Data squareWithLines(double side, const std::vector<Point>& lines)
{
    Input in;
    in.ring(in.rectangle(0, 0, side, side, 2.0));
    for (const Point& p : lines)
        closeLines(in, p.x, p.y, 0.02);
    return in.data();
}

Data meshed(const Data& given, const mesher& m)
{
    Data data = given;
    EXPECT_EQ(m.run(data), cm2::CM2_NO_ERROR) << data.message;
    return data;
}

double largestArea(const Data& d)
{
    double largest = 0.0;
    for (std::size_t t = 0; t < d.connectM.cols(); ++t)
        largest = std::max(largest, signedArea(d, t));
    return largest;
}

// Counter-clockwise triangles over the given area, every edge in one or two
// of them, every neighbour entry the triangle across that edge (none on the
// border).
void expectConsistentMesh(const Data& d, double area)
{
    ASSERT_GT(d.connectM.cols(), 0u) << d.message;
    ASSERT_EQ(d.neighbours.cols(), d.connectM.cols());
    double sum = 0.0;
    std::map<EdgeKey, std::vector<std::size_t>> owners;
    for (std::size_t t = 0; t < d.connectM.cols(); ++t) {
        ASSERT_GT(signedArea(d, t), 0.0) << "triangle " << t;
        sum += signedArea(d, t);
        for (std::size_t k = 0; k < 3; ++k)
            owners[key(d.connectM((k + 1) % 3, t), d.connectM((k + 2) % 3, t))].push_back(t);
    }
    EXPECT_NEAR(sum, area, 1e-9 * area);
    for (std::size_t t = 0; t < d.connectM.cols(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& both = owners[key(d.connectM((k + 1) % 3, t), d.connectM((k + 2) % 3, t))];
            ASSERT_LE(both.size(), 2u) << "triangle " << t;
            const unsigned across =
                both.size() == 2 ? static_cast<unsigned>(both[0] == t ? both[1] : both[0]) : cm2::CM2_NONE;
            ASSERT_EQ(d.neighbours(k, t), across) << "triangle " << t << " edge " << k;
        }
    }
}

class Threads {
public:
    explicit Threads(int count) : previous_(omp_get_max_threads()) { omp_set_num_threads(count); }
    ~Threads() { omp_set_num_threads(previous_); }

private:
    int previous_;
};

} // namespace

TEST(SizeRound, NoTriangleCallWhereItWouldPutNoNode)
{
    // A plain square meshed within its target: nothing above it. A hard edge
    // of 20 m across it: the triangles on it stay far above the target, as
    // no node may go on the edge, beyond it or in its lens; the round would
    // split none of them and makes no Triangle call.
    Input plain;
    plain.ring(plain.rectangle(0, 0, 30, 30, 1.0));
    Input edge = plain;
    edge.doubled(edge.nodes({{5, 15}, {25, 15}}), false);
    struct Case {
        const char* name;
        Data given;
        bool oversized;
    };
    for (const Case& c : {Case{"plain square", plain.data(), false}, Case{"long hard edge", edge.data(), true}}) {
        const Data data = meshed(c.given, lenient(1.0));
        expectConsistentMesh(data, 900.0);
        EXPECT_EQ(data.size_round_calls, 0u) << c.name;
        EXPECT_EQ(data.size_round_triangles, 0u) << c.name;
        EXPECT_EQ(!data.oversized_triangles.empty(), c.oversized) << c.name;
    }
}

TEST(SizeRound, WorkFollowsTheTrianglesItMendsNotTheMesh)
{
    // The same close lines in a square of 40 m and in one of 400 m (a
    // hundred times the triangles): both meshes are within the target
    // everywhere, and the round hands the library less than three times the
    // triangles on the larger, a small part of its mesh.
    const double h = 3.0;
    const Data small = meshed(squareWithLines(40.0, {{4.0, 20.0}}), lenient(h));
    const Data large = meshed(squareWithLines(400.0, {{4.0, 20.0}}), lenient(h));
    expectConsistentMesh(small, 1600.0);
    expectConsistentMesh(large, 160000.0);
    for (const Data* d : {&small, &large}) {
        EXPECT_LE(largestArea(*d), kEquilateral * h * h * (1 + 1e-9));
        EXPECT_TRUE(d->oversized_triangles.empty());
        const RawMesh raw = rawMesh(*d);
        EXPECT_EQ(notDelaunay(raw), std::vector<std::string>());
        EXPECT_EQ(closePairs(raw, 1e-10 * 400.0), 0u);
        EXPECT_GE(d->size_round_calls, 1u);
        EXPECT_GT(d->size_round_triangles, 0u);
    }
    EXPECT_GT(large.connectM.cols(), 50 * small.connectM.cols());
    EXPECT_LT(large.size_round_triangles, 3 * small.size_round_triangles);
    EXPECT_LT(large.size_round_triangles, large.connectM.cols() / 50);
}

TEST(SizeRound, OneThreadAndFourGiveTheSameMesh)
{
    // Close lines at a dozen places of a 240 m square, refined over a size
    // map that varies across it (the second pass of the program): the passes
    // over the triangles and their size lookups run on all threads.
    std::vector<Point> lines;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            lines.push_back({10.0 + 56.0 * i, 30.0 + 80.0 * j + 7.0 * i});
    const Data given = squareWithLines(240.0, lines);
    Data first = meshed(given, lenient(4.0));
    first.background_mesh = first.connectM;
    first.metrics.resize(first.pos.cols());
    for (std::size_t v = 0; v < first.pos.cols(); ++v)
        first.metrics[v] = 1.5 + std::sin(first.pos(0, v) / 17.0) * std::cos(first.pos(1, v) / 23.0);

    Data one, four;
    {
        const Threads threads(1);
        one = meshed(first, lenient(4.0));
    }
    {
        const Threads threads(4);
        four = meshed(first, lenient(4.0));
    }
    expectConsistentMesh(one, 240.0 * 240.0);
    EXPECT_GE(one.size_round_calls, 1u);
    EXPECT_EQ(notDelaunay(rawMesh(one)), std::vector<std::string>());
    EXPECT_TRUE(one.pos == four.pos);
    EXPECT_TRUE(one.connectM == four.connectM);
    EXPECT_TRUE(one.neighbours == four.neighbours);
    EXPECT_TRUE(one.oversized_triangles == four.oversized_triangles);
    EXPECT_EQ(one.size_round_calls, four.size_round_calls);
    EXPECT_EQ(one.size_round_triangles, four.size_round_triangles);
    std::string infoOne, infoFour;
    const auto append = [](void* out, unsigned, const char* text) { *static_cast<std::string*>(out) += text; };
    one.print_info(append, &infoOne);
    four.print_info(append, &infoFour);
    EXPECT_EQ(infoOne, infoFour);
}

namespace {

// A mesh handed to the round directly: nodes, counter-clockwise triangles and
// the hard edges (every edge on the border among them, as the mesher has it).
struct Given {
    std::vector<double> xy;
    std::vector<int> triangles;
    std::vector<std::pair<int, int>> hard;
};

// The neighbours of the triangles: across the edge opposite corner k, -1 none.
std::vector<int> neighboursOf(const std::vector<int>& triangles)
{
    std::map<EdgeKey, std::vector<std::pair<int, int>>> sides;
    for (std::size_t t = 0; t < triangles.size() / 3; ++t) {
        for (int k = 0; k < 3; ++k)
            sides[key(static_cast<unsigned>(triangles[3 * t + (k + 1) % 3]),
                      static_cast<unsigned>(triangles[3 * t + (k + 2) % 3]))]
                .emplace_back(static_cast<int>(t), k);
    }
    std::vector<int> neighbours(triangles.size(), -1);
    for (const auto& edge : sides) {
        if (edge.second.size() == 2) {
            neighbours[3 * static_cast<std::size_t>(edge.second[0].first) + static_cast<std::size_t>(edge.second[0].second)] =
                edge.second[1].first;
            neighbours[3 * static_cast<std::size_t>(edge.second[1].first) + static_cast<std::size_t>(edge.second[1].second)] =
                edge.second[0].first;
        }
    }
    return neighbours;
}

template <class T>
T* mallocCopy(const std::vector<T>& values)
{
    T* block = static_cast<T*>(std::malloc(std::max<std::size_t>(values.size(), 1) * sizeof(T)));
    std::memcpy(block, values.data(), values.size() * sizeof(T));
    return block;
}

// What the round needs beside the mesh, for a uniform target size.
struct RoundSetup {
    cm2::detail::SizeField sizes;
    std::vector<int> segments;
    std::vector<cm2::detail::RunEdge> edges;
    cm2::detail::EdgeIndex index;
    cm2::detail::SizeRoundInput input;

    RoundSetup(const Given& g, double targetH, int rings)
        : edges(runEdges(g)), index(static_cast<int>(g.xy.size() / 2), edges),
          input{&sizes, targetH, 20.0, static_cast<int>(g.xy.size() / 2), &segments, &index, tolerance(g), rings}
    {
        cm2::DoubleMat pos;
        for (std::size_t v = 0; v < g.xy.size() / 2; ++v)
            pos.push_back({g.xy[2 * v], g.xy[2 * v + 1]});
        sizes.init(targetH, pos, cm2::UIntMat(), cm2::DoubleVec());
        for (const auto& e : g.hard) {
            segments.push_back(e.first);
            segments.push_back(e.second);
        }
    }

    static std::vector<cm2::detail::RunEdge> runEdges(const Given& g)
    {
        std::vector<cm2::detail::RunEdge> list;
        for (const auto& e : g.hard)
            list.push_back({std::min(e.first, e.second), std::max(e.first, e.second), 0});
        return list;
    }

    // The mesher's merge tolerance: 1e-10 times the larger side of the box.
    static double tolerance(const Given& g)
    {
        double x0 = g.xy[0], x1 = x0, y0 = g.xy[1], y1 = y0;
        for (std::size_t v = 0; v < g.xy.size() / 2; ++v) {
            x0 = std::min(x0, g.xy[2 * v]);
            x1 = std::max(x1, g.xy[2 * v]);
            y0 = std::min(y0, g.xy[2 * v + 1]);
            y1 = std::max(y1, g.xy[2 * v + 1]);
        }
        return 1e-10 * std::max(x1 - x0, y1 - y0);
    }

    // The refinement's size test.
    trianglecall::SuitabilityTest test() const
    {
        return [this](const double* o, const double* d, const double* a, double area) {
            return area > kEquilateral * std::pow(sizes.at((o[0] + d[0] + a[0]) / 3.0, (o[1] + d[1] + a[1]) / 3.0), 2);
        };
    }
};

// A triangulation record of the given mesh, its arrays from malloc as the
// library's are.
triangulateio record(const Given& g)
{
    triangulateio mesh;
    trianglecall::clearRecord(mesh);
    mesh.pointlist = mallocCopy(g.xy);
    mesh.numberofpoints = static_cast<int>(g.xy.size() / 2);
    mesh.trianglelist = mallocCopy(g.triangles);
    mesh.numberoftriangles = static_cast<int>(g.triangles.size() / 3);
    mesh.numberofcorners = 3;
    mesh.neighborlist = mallocCopy(neighboursOf(g.triangles));
    return mesh;
}

struct RoundResult {
    bool done = false;
    std::string error;
    RawMesh mesh;
    double tolerance = 0.0;
    cm2::detail::SizeRoundWork work;
};

RoundResult refineBySize(const Given& g, double targetH, int rings)
{
    RoundSetup setup(g, targetH, rings);
    triangulateio mesh = record(g);
    RoundResult result;
    result.tolerance = setup.input.tolerance;
    cm2::detail::SizeExcess excess = cm2::detail::measureSizes(mesh, setup.sizes, targetH);
    result.done = cm2::detail::refineBySize(mesh, setup.input, setup.test(), excess, result.work, result.error);
    result.mesh.xy.assign(mesh.pointlist, mesh.pointlist + 2 * mesh.numberofpoints);
    result.mesh.triangles.assign(mesh.trianglelist, mesh.trianglelist + 3 * mesh.numberoftriangles);
    result.mesh.neighbours.assign(mesh.neighborlist, mesh.neighborlist + 3 * mesh.numberoftriangles);
    for (const auto& e : g.hard)
        result.mesh.hard.insert(key(static_cast<unsigned>(e.first), static_cast<unsigned>(e.second)));
    trianglecall::freeOutput(mesh);
    return result;
}

// Every edge of the triangles that lies on one triangle only.
std::vector<std::pair<int, int>> border(const std::vector<int>& triangles)
{
    std::vector<std::pair<int, int>> edges;
    const std::vector<int> neighbours = neighboursOf(triangles);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (neighbours[i] < 0)
            edges.emplace_back(triangles[i - i % 3 + (i % 3 + 1) % 3], triangles[i - i % 3 + (i % 3 + 2) % 3]);
    }
    return edges;
}

// Four points on the circle of radius 5 around (40, 40): the chord p1-p3
// splits them into a triangle that holds the centre (p1, p3, p4) and one
// beyond whose chord the centre lies (p1, p2, p3). Both have the centre as
// circumcentre, so the edge p1-p3 is on the rim of Delaunay.
Given cocircular(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y, double p4x, double p4y)
{
    Given g;
    g.xy = {40 + p1x, 40 + p1y, 40 + p2x, 40 + p2y, 40 + p3x, 40 + p3y, 40 + p4x, 40 + p4y};
    g.triangles = {0, 2, 3, 0, 1, 2};
    g.hard = border(g.triangles);
    return g;
}

} // namespace

TEST(SizeRound, PatchSeamsCloseNodesAndRefusedPassesLeaveAMeshAsTheWholeRoundDoes)
{
    // A node one rounding step from a circumcentre: the quad o, d, N, a whose
    // triangle o, d, a is obtuse at o, its circumcentre beyond d-a, where N
    // lies one step of the doubles further, inside the other triangle (as a
    // seam that was never made Delaunay leaves it). The round puts no node
    // at that centre; the other triangle's circumcentre lies beyond the
    // border, so the round puts none at all. (In a Delaunay mesh no node lies
    // that close to a circumcentre, so only the sizes of this case are left
    // unchecked.)
    Given nearNode;
    {
        const double o[2] = {40, 40}, d[2] = {50, 38}, a[2] = {38, 50};
        double cx, cy;
        ASSERT_TRUE(trianglecall::circumcentre(o, d, a, cx, cy));
        nearNode.xy = {o[0], o[1], d[0], d[1], std::nextafter(cx, 1e9), std::nextafter(cy, 1e9), a[0], a[1]};
        nearNode.triangles = {0, 1, 3, 3, 1, 2};
        nearNode.hard = border(nearNode.triangles);
    }
    struct Case {
        const char* name;
        Given given;
        double targetArea;
        int rings;
        bool delaunay; // the mesh given is Delaunay, and so must the result be
    };
    const Case cases[] = {
        {"node one rounding step from a circumcentre", nearNode, 6.0, 2, false},
        // The centre (40, 40) in the triangle above the chord at y = 37, not
        // in the lens of the chord: the patch of that triangle alone puts
        // the node there, and the triangle below, beyond the patch's outline,
        // then has a node at its own circumcentre: the seam is flipped.
        {"node at a neighbour's circumcentre across a seam", cocircular(-4, -3, 0, -5, 4, -3, 0, 5), 16.0, 0, true},
        // The centre 0.7 m from the chord p1-p3 (in its lens): the patch of
        // the triangle above it alone refuses the node, and a wider patch
        // puts it there.
        {"a pass whose circumcentres all fall in outline lenses", cocircular(-3, -4, 3, -4, 4, 3, -4, 3), 24.0, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double h = std::sqrt(c.targetArea / kEquilateral);
        const RoundResult r = refineBySize(c.given, h, c.rings);
        ASSERT_TRUE(r.done) << r.error;
        EXPECT_EQ(r.work.nodes > 0, c.delaunay);
        EXPECT_EQ(inconsistency(r.mesh), "");
        double area = 0.0, given = 0.0;
        for (std::size_t t = 0; t < r.mesh.count(); ++t)
            area += rawArea(r.mesh, t);
        RawMesh before;
        before.xy = c.given.xy;
        before.triangles = c.given.triangles;
        for (std::size_t t = 0; t < before.count(); ++t)
            given += rawArea(before, t);
        EXPECT_NEAR(area, given, 1e-9 * given);
        EXPECT_EQ(closePairs(r.mesh, r.tolerance), 0u);
        if (c.delaunay) {
            EXPECT_EQ(oversizedUnexplained(r.mesh, [h](double, double) { return h; }), std::vector<std::size_t>());
            EXPECT_EQ(notDelaunay(r.mesh), std::vector<std::string>());
        }
    }
}

TEST(SizeRound, ItsPredictionOfTheSplitIsTheLibrarysOwn)
{
    // One triangle marked unsuitable, the library's refinement by size alone
    // ('rpzQYYnu') on the mesh: whether it inserts the circumcentre, as the
    // round computes it, against the round's prediction. The hard edges are
    // segments, every edge of the border among them.
    struct Case {
        const char* name;
        std::vector<double> xy;
        std::vector<int> triangles;
        std::vector<std::pair<int, int>> extraHard; // beside the border
        bool inserted;                              // as the geometry has it
    };
    // A(30, 30), B(40, 30), C(35, 32): obtuse at C, circumcentre (35, 24.75)
    // beyond A-B, inside A, F(35, 20), B.
    const std::vector<double> obtuse = {30, 30, 40, 30, 35, 32, 35, 20};
    // The right angle at C(35, 35): the circumcentre (35, 30) on A-B.
    const std::vector<double> right = {30, 30, 40, 30, 35, 35, 35, 20};
    // o(30, 30), d(36, 28), a(28, 36): symmetric about the bisector at o, so
    // that xi and eta tie; circumcentre (35, 35) beyond d-a, in a, d, G(38, 38).
    const std::vector<double> tie = {30, 30, 36, 28, 28, 36, 38, 38};
    std::vector<double> farObtuse = obtuse;
    for (std::size_t i = 0; i < farObtuse.size(); ++i)
        farObtuse[i] += i % 2 == 0 ? 5123.25 : 3071.5;
    const Case cases[] = {
        {"acute, centre inside", {30, 30, 40, 30, 35, 38.66}, {0, 1, 2}, {}, true},
        {"obtuse, centre in the neighbour", obtuse, {0, 1, 2, 0, 3, 1}, {}, true},
        {"obtuse, centre beyond the border", obtuse, {0, 1, 2}, {}, false},
        {"obtuse, centre beyond a hard edge", obtuse, {0, 1, 2, 0, 3, 1}, {{0, 1}}, false},
        {"right, centre on a segment", right, {0, 1, 2, 0, 3, 1}, {{0, 1}}, false},
        {"right, centre on a free edge", right, {0, 1, 2, 0, 3, 1}, {}, true},
        {"start edges tie", tie, {0, 1, 2, 2, 1, 3}, {}, true},
        {"obtuse, far from the origin", farObtuse, {0, 1, 2, 0, 3, 1}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Given g;
        g.xy = c.xy;
        g.triangles = c.triangles;
        g.hard = border(c.triangles);
        g.hard.insert(g.hard.end(), c.extraHard.begin(), c.extraHard.end());
        RoundSetup setup(g, 1.0, 2);
        triangulateio mesh = record(g);
        const bool predicted = cm2::detail::splitsAtCircumcentre(mesh, setup.input, 0);
        trianglecall::freeOutput(mesh);

        const double* m[3] = {&g.xy[2 * static_cast<std::size_t>(g.triangles[0])],
                              &g.xy[2 * static_cast<std::size_t>(g.triangles[1])],
                              &g.xy[2 * static_cast<std::size_t>(g.triangles[2])]};
        const trianglecall::SegmentLenses lenses(g.xy.data(), setup.segments.data(), setup.segments.size() / 2, 0, 20.0);
        int asked = 0;
        bool inOrder = false;
        double centre[2] = {0, 0};
        const trianglecall::SuitabilityTest marked = [&](const double* o, const double* d, const double* a, double) {
            const auto same = [](const double* p, const double* q) { return p[0] == q[0] && p[1] == q[1]; };
            int matches = 0;
            for (const double* corner : {o, d, a})
                matches += same(corner, m[0]) || same(corner, m[1]) || same(corner, m[2]) ? 1 : 0;
            if (matches < 3)
                return false;
            ++asked;
            inOrder = same(o, m[0]) && same(d, m[1]) && same(a, m[2]);
            return trianglecall::circumcentre(o, d, a, centre[0], centre[1]) && !lenses.encroaches(centre[0], centre[1]);
        };
        trianglecall::Call call;
        call.points = g.xy;
        call.triangles = g.triangles;
        call.segments = setup.segments;
        std::string error;
        ASSERT_TRUE(call.run("rpzQYYnu", error, marked)) << error;
        EXPECT_GE(asked, 1);
        EXPECT_TRUE(inOrder) << "the library hands the corners in the order of the triangle given";
        const int inserted = call.out.numberofpoints - static_cast<int>(g.xy.size() / 2);
        ASSERT_LE(inserted, 1);
        EXPECT_EQ(inserted == 1, c.inserted);
        EXPECT_EQ(predicted, inserted == 1);
        if (inserted == 1) {
            const double* p = call.out.pointlist + g.xy.size();
            EXPECT_EQ(p[0], centre[0]);
            EXPECT_EQ(p[1], centre[1]);
        }
    }
}

} // namespace size_round_test
