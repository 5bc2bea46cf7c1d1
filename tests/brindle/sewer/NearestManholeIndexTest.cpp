// The nearest-manhole index against the plain walk over every manhole: on
// uniform, clustered, lattice and collinear manholes, with inlets exactly
// between manholes, on them and far away, and with positions that are not
// finite or too large to square.
#include "brindle/sewer/NearestManholeIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nearest_manhole_index_test {

namespace {

// The first manhole of the list at the smallest squared distance.
std::size_t plainNearest(const std::vector<ExchangeNode>& manholes, Point2D p)
{
    // Starts at manhole 0 and moves only on a strictly smaller distance, so ties go to the lowest
    // index and the list must not be empty. A NaN distance never compares smaller, so a NaN at
    // index 0 keeps 0 as the answer for every inlet. A manhole at 1e200 squares to infinity, which
    // also never wins against another infinity.
    std::size_t best = 0;
    double bestDistance = (manholes[0].position - p).squaredLength();
    for (std::size_t m = 1; m < manholes.size(); ++m) {
        const double d = (manholes[m].position - p).squaredLength();
        if (d < bestDistance) {
            bestDistance = d;
            best = m;
        }
    }
    return best;
}

// Keeps the order of the points, so an index into the result is also an index into the points.
std::vector<ExchangeNode> manholesAt(const std::vector<Point2D>& points)
{
    std::vector<ExchangeNode> list;
    for (const Point2D& p : points) {
        ExchangeNode n;
        n.position = p;
        list.push_back(n);
    }
    return list;
}

void expectPlainAnswers(const std::vector<Point2D>& manholePoints, const std::vector<Point2D>& inlets,
                        const std::string& what)
{
    const std::vector<ExchangeNode> manholes = manholesAt(manholePoints);
    // The index is built over the same list the plain walk reads, so both answers are indices into
    // one list.
    const NearestManholeIndex index(manholes);
    // ASSERT_EQ returns from this helper at the first differing inlet, and the message names the
    // layout and the inlet.
    for (const Point2D& p : inlets)
        ASSERT_EQ(index.nearest(p), plainNearest(manholes, p)) << what << " inlet " << p.x << " " << p.y;
}

TEST(NearestManholeIndex, AnswersAsThePlainWalk)
{
    // A fixed seed makes every layout and inlet the same on each run.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Scaled by 2.5 this gives 41 values per axis. 3000 draws onto 1681 lattice points must repeat
    // positions, which tests the lowest-index tie rule.
    std::uniform_int_distribution<int> lattice(0, 40);
    struct Layout {
        const char* name;
        std::vector<Point2D> manholes;
    };
    std::vector<Layout> layouts(6);
    layouts[0].name = "uniform";
    for (int k = 0; k < 3000; ++k)
        layouts[0].manholes.emplace_back(2000 + 300 * unit(random), 1000 + 200 * unit(random));
    layouts[1].name = "two clusters far apart";
    for (int k = 0; k < 2000; ++k)
        layouts[1].manholes.emplace_back((k % 2) * 1e5 + unit(random), (k % 2) * 3e4 + unit(random));
    layouts[2].name = "lattice with repeated positions";
    for (int k = 0; k < 3000; ++k)
        layouts[2].manholes.emplace_back(2.5 * lattice(random), 2.5 * lattice(random));
    layouts[3].name = "one line";
    for (int k = 0; k < 1000; ++k)
        layouts[3].manholes.emplace_back(0.5 * lattice(random), 7.0);
    layouts[4].name = "all at one point";
    layouts[4].manholes.assign(500, Point2D(3.25, -1.5));
    layouts[5].name = "few";
    layouts[5].manholes = {{0, 0}, {10, 0}, {5, 5}};

    for (const Layout& layout : layouts) {
        std::vector<Point2D> inlets;
        for (int k = 0; k < 3000; ++k) {
            // a walks the list in order, and b jumps by 7 from 3. In "few", k = 1 gives a =
            // manhole 1 and b = manhole 10 % 3 = 1.
            const Point2D a = layout.manholes[static_cast<std::size_t>(k) % layout.manholes.size()];
            const Point2D b = layout.manholes[static_cast<std::size_t>(k * 7 + 3) % layout.manholes.size()];
            // Case 1 is equidistant from a and b, a tie the index must break the same way. Case 2
            // uses half the lattice spacing and lands on lattice points and between them. Case 3
            // lies within 0.5 of a. The default reaches x from -5e4 to 1.5e5.
            switch (k % 5) {
            case 0: inlets.push_back(a); break;                                        // on a manhole
            case 1: inlets.push_back(Point2D(0.5 * (a.x + b.x), 0.5 * (a.y + b.y))); break;  // halfway
            case 2: inlets.emplace_back(1.25 * lattice(random), 1.25 * lattice(random)); break;
            case 3: inlets.emplace_back(a.x + unit(random) - 0.5, a.y + unit(random) - 0.5); break;
            default: inlets.emplace_back(-5e4 + 2e5 * unit(random), -5e4 + 1e5 * unit(random)); break;  // far
            }
        }
        expectPlainAnswers(layout.manholes, inlets, layout.name);
    }
}

TEST(NearestManholeIndex, PositionsThatAreNotFiniteOrTooLargeAsThePlainWalk)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Point2D> grid;
    for (int k = 0; k < 200; ++k)
        grid.emplace_back(k % 20, k / 20);
    // The last three inlets are not finite or square to infinity: 1e200 squared overflows.
    const std::vector<Point2D> inlets = {{3.5, 4.5}, {0, 0}, {25, -3}, {nan, 1}, {inf, 2}, {1e200, 5}, {-1e300, 1e300}};
    for (const Point2D bad : {Point2D(nan, 0), Point2D(0, inf), Point2D(-inf, -inf), Point2D(1e200, 3)}) {
        // Each bad value is placed first, in the middle and last, because the plain walk treats
        // index 0 as its starting best.
        for (const std::size_t at : {std::size_t(0), std::size_t(57), std::size_t(199)}) {
            std::vector<Point2D> manholes = grid;
            manholes[at] = bad;
            expectPlainAnswers(manholes, inlets, "bad manhole at " + std::to_string(at));
        }
    }
    // Sets the baseline with all manholes finite but the same inlets, including the ones that are
    // not finite.
    expectPlainAnswers(grid, inlets, "finite manholes");
}

} // namespace

} // namespace nearest_manhole_index_test
