// The near-point search against the plain walk over whole cells, on cells
// whose points lie close together (a table of squares) and far apart (a
// sorted list), with points at equal distances and on square borders, and
// walks that list a cell twice or name cells that do not exist.
#include "brindle/preparation/NearPointIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace near_point_index_test {

namespace {

int plainFirstNear(const BaseGrid& grid, const OriginalPoints& points, Point2D v,
                   const std::vector<int>& cells, double distance)
{
    for (const int c : cells) {
        if (c < 0 || static_cast<std::size_t>(c) >= grid.size())
            continue;
        for (const BaseGridEntry& e : grid[static_cast<std::size_t>(c)].entries) {
            if ((points[static_cast<std::size_t>(e.index)].position - v).squaredLength() < distance * distance)
                return e.index;
        }
    }
    return -1;
}

TEST(NearPointIndex, FirstPointOfTheWalkAsThePlainWalk)
{
    std::mt19937 random(21);
    std::uniform_int_distribution<int> lattice(0, 200);
    std::uniform_int_distribution<int> anyCell(-1, 16);
    for (const double distance : {0.5, 0.3, -0.75}) {
        OriginalPoints points;
        BaseGrid grid(16);
        for (int k = 0; k < 6000; ++k) {
            OriginalPoint p{};
            // Points on a 0.25 m lattice; cell 15 also gets points far away.
            p.position = Point2D(0.25 * lattice(random), 0.25 * lattice(random));
            std::size_t cell = static_cast<std::size_t>(k % 15);
            if (k % 50 == 0) {
                cell = 15;
                if (k % 100 == 0)
                    p.position = Point2D(1e6 + 7.5 * lattice(random), -3e5 + 0.25 * lattice(random));
            }
            points.push_back(p);
            grid[cell].entries.push_back(BaseGridEntry{k, -1, -1});
        }
        const NearPointIndex index(grid, points, distance);
        int found = 0;
        for (int q = 0; q < 3000; ++q) {
            Point2D v(0.125 * lattice(random) + 0.0625 * (q % 2), 0.125 * lattice(random));
            if (q % 10 == 0)
                v = points[static_cast<std::size_t>(100 * (q % 60))].position;
            std::vector<int> cells;
            for (int c = 0; c < 1 + q % 9; ++c)
                cells.push_back(anyCell(random));
            const int expected = plainFirstNear(grid, points, v, cells, distance);
            ASSERT_EQ(index.firstNear(v, cells), expected) << distance << " " << q;
            found += expected >= 0;
        }
        EXPECT_GT(found, 300) << distance;
    }
}

TEST(NearPointIndex, NoPointWithoutAPositiveReach)
{
    OriginalPoints points(1, OriginalPoint{});
    BaseGrid grid(1);
    grid[0].entries.push_back(BaseGridEntry{0, -1, -1});
    EXPECT_EQ(NearPointIndex(grid, points, 0.0).firstNear(Point2D(0, 0), {0}), -1);
    EXPECT_EQ(NearPointIndex(grid, points, 1.0).firstNear(Point2D(0, 0), {0}), 0);
}

} // namespace

} // namespace near_point_index_test
