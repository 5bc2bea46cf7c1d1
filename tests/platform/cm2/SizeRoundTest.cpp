// The round by size alone after the refinement with the angle bound works on
// what it mends: no Triangle call where it would put no node, patches around
// the triangles it splits elsewhere, and the same mesh on any number of
// threads.

#include "MeshChecks.h"

#include "platform/cm2/TriaMesh.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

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
