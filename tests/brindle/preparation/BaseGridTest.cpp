// The base grid of the preparation: sizing, binning of ring vertices and
// elevation points, pairing of weighted points, z-gradients and area values.
// The indexed pairing and gradient search are compared with the plain
// searches on random input.
#include "brindle/preparation/BaseGrid.h"

#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/AidGrid.h"

#include "RepairFixture.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace base_grid_test {

namespace {

using repairtest::makeBox;

OriginalPoint point(double x, double y, double z, int weight = 1)
{
    OriginalPoint p;
    p.weight = static_cast<std::int16_t>(weight);
    p.excluded = 0;
    p.index = -1;
    p.position = Point2D(x, y);
    p.z = z;
    p.outside = 0;
    return p;
}

TEST(BaseGrid, SizeFromBoxAndSpacing)
{
    struct Row {
        BoundingBox b;
        double spacing;
        int nx, ny;
        double cell;
    };
    const std::vector<Row> rows = {
        {makeBox(0, 0, 100, 100), 20, 10, 10, 10.0},
        // 11 rows of 105 / 11; ten such columns would end 4.5 m short of the east side.
        {makeBox(0, 0, 100, 105), 20, 11, 11, 105.0 / 11},
        // 16 columns would cover only 160 of the 300 m: 30 columns of 10.
        {makeBox(-50, 5, 250, 105), 20, 30, 10, 10.0},
        // 51 columns of 19.6 would stop 0.4 m short.
        {makeBox(0, 0, 1000, 490), 20, 52, 25, 19.6},
    };
    for (const Row& row : rows) {
        int nx = 0;
        int ny = 0;
        double cell = 0.0;
        sizeBaseGrid(row.b, row.spacing, nx, ny, cell);
        EXPECT_EQ(nx, row.nx) << row.b.max.x;
        EXPECT_EQ(ny, row.ny) << row.b.max.x;
        EXPECT_DOUBLE_EQ(cell, row.cell) << row.b.max.x;
        EXPECT_GE(nx * cell, row.b.size().x - 1e-9);
    }
}

TEST(BaseGrid, VerticesBinnedWithTheirCellsAndStartHeights)
{
    // 300 x 100 box: 30 x 10 cells of 10 m.
    const BoundingBox b = makeBox(0, 0, 300, 100);
    std::vector<PolygonNode> nodes;
    for (const Point2D p : {Point2D(5, 5), Point2D(250, 55), Point2D(300, 100), Point2D(-0.5, 50), Point2D(15, 5),
                            Point2D(5, 5)})
        appendPolygonNode(p, nodes);
    nodes[4].remove = 4;
    Polygon a;
    a.ring = {0, 1, 2, 0};
    Polygon c;
    c.ring = {3, 4, 5};
    c.binCells = {7, 7, 7, 7};
    std::vector<Polygon> polygons = {a, c};
    BaseGrid grid;
    resetBaseGrid(grid, 30, 10);
    binPolygonVertices(polygons, nodes, b, 10.0, 30, 10, -13000.0f, grid);

    // (250, 55) lies beyond the 16th column that the spacing alone would give;
    // the corner (300, 100) belongs to the last cell; (-0.5, 50) is outside the
    // box; node 4 is not in use.
    EXPECT_EQ(polygons[0].binCells, (std::vector<int>{0, 25 + 5 * 30, 29 + 9 * 30, 0}));
    EXPECT_EQ(polygons[1].binCells, (std::vector<int>{-1, -1, 0}));
    EXPECT_EQ(polygons[0].vertexHeights, std::vector<float>(4, -13000.0f));
    EXPECT_EQ(polygons[1].vertexHeights, std::vector<float>(3, -13000.0f));
    ASSERT_EQ(grid[0].entries.size(), 3u);
    EXPECT_EQ(grid[0].entries[0].index, 0);
    EXPECT_EQ(grid[0].entries[1].ringPosition, 3);
    EXPECT_EQ(grid[0].entries[2].polygonIndex, 1);
    EXPECT_EQ(grid[0].entries[2].ringPosition, 2);
    ASSERT_EQ(grid[25 + 5 * 30].entries.size(), 1u);
    EXPECT_EQ(grid[25 + 5 * 30].entries[0].index, 1);
}

TEST(BaseGrid, ElevationPointsBinnedClampedAndAveraged)
{
    const BoundingBox b = makeBox(0, 0, 100, 100);
    const OriginalPoints points = {point(1, 1, 2), point(9, 9, 4), point(100, 100, 7), point(101, 50, 9),
                                               point(55, 45, 3)};
    BaseGrid grid;
    resetBaseGrid(grid, 10, 10);
    EXPECT_EQ(binElevationPoints(points, b, 10.0, 10, 10, grid), 3);
    EXPECT_EQ(grid[0].pointCount, 2);
    EXPECT_DOUBLE_EQ(grid[0].meanElevation, 3.0);
    EXPECT_EQ(grid[99].pointCount, 1);
    EXPECT_DOUBLE_EQ(grid[99].meanElevation, 7.0);
    EXPECT_EQ(grid[5 + 4 * 10].entries[0].index, 4);
    EXPECT_EQ(grid[5 + 4 * 10].entries[0].polygonIndex, -1);
    int binned = 0;
    for (const BaseGridCell& cell : grid)
        binned += cell.pointCount;
    EXPECT_EQ(binned, 4);  // (101, 50) lies outside the box
}

struct PairCase {
    const char* name;
    OriginalPoints points;
    double d;
    std::vector<int> partners;        // after the pairing
    std::vector<int> dropped;         // after the separation
    std::vector<Point2D> positions;   // after the separation
};

TEST(BaseGrid, PairsOfWeightedPointsSeparatedOrDropped)
{
    const std::vector<PairCase> cases = {
        {"CloseEqualHeightsDropFirst",
         {point(1, 1, 5, 2), point(1.00001, 1, 5, 2)},
         0.1,
         {1, 0},
         {1, 0},
         {{1, 1}, {1.00001, 1}}},
        {"CloseDifferentHeightsDropBoth",
         {point(1, 1, 5, 2), point(1.00001, 1, 5.02, 2)},
         0.1,
         {1, 0},
         {1, 1},
         {{1, 1}, {1.00001, 1}}},
        {"PairMovedApart",
         {point(1, 1, 5, 2), point(1.05, 1, 5, 3)},
         0.1,
         {1, 0},
         {0, 0},
         {{0.9, 1}, {1.15, 1}}},
        {"LowWeightsNeverPaired",
         {point(1, 1, 5, 1), point(1.05, 1, 5, 0), point(1.01, 1, 5, 2)},
         0.1,
         {-1, -1, -1},
         {0, 0, 0},
         {{1, 1}, {1.05, 1}, {1.01, 1}}},
        // The first point takes the earlier of two later points at the same
        // distance; the second then takes that one over, and the pair of the
        // first is moved apart before the second pair.
        {"NearestLaterEarlierWinsTiesPartnerTakenOver",
         {point(5, 5, 1, 2), point(4.8125, 5, 1, 2), point(4.9375, 5, 1, 2), point(5.0625, 5, 1, 2)},
         0.25,
         {2, 2, 1, -1},
         {0, 0, 0, 0},
         {{5.25, 5}, {5.0625, 5}, {4.4375, 5}, {5.0625, 5}}},
        {"DistanceMustBeBelowD",
         {point(1, 1, 5, 2), point(1.25, 1, 5, 2)},
         0.25,
         {-1, -1},
         {0, 0},
         {{1, 1}, {1.25, 1}}},
        // Points of different cells are never paired.
        {"OtherCell", {point(9.99, 1, 5, 2), point(10.01, 1, 5, 2)}, 0.1, {-1, -1}, {0, 0}, {{9.99, 1}, {10.01, 1}}},
    };
    for (const PairCase& c : cases) {
        OriginalPoints points = c.points;
        BaseGrid grid;
        resetBaseGrid(grid, 10, 10);
        binElevationPoints(points, makeBox(0, 0, 100, 100), 10.0, 10, 10, grid);
        pairWeightedPoints(points, grid, c.d);
        for (std::size_t k = 0; k < points.size(); ++k)
            EXPECT_EQ(points[k].index, c.partners[k]) << c.name << " " << k;
        separatePairs(points, c.d);
        for (std::size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(points[k].excluded, c.dropped[k]) << c.name << " " << k;
            EXPECT_NEAR(points[k].position.x, c.positions[k].x, 1e-12) << c.name << " " << k;
            EXPECT_NEAR(points[k].position.y, c.positions[k].y, 1e-12) << c.name << " " << k;
        }
    }
}

// The pairing as a plain scan over all later entries of a cell.
void plainPairing(OriginalPoints& points, const BaseGrid& grid, double d)
{
    for (const BaseGridCell& cell : grid) {
        const auto& e = cell.entries;
        for (std::size_t a = 0; a < e.size(); ++a) {
            OriginalPoint& pa = points[static_cast<std::size_t>(e[a].index)];
            if (pa.weight <= 1 || pa.index != -1)
                continue;
            double best = d * d;
            int partner = -1;
            for (std::size_t b = a + 1; b < e.size(); ++b) {
                const OriginalPoint& pb = points[static_cast<std::size_t>(e[b].index)];
                if (pb.weight <= 1)
                    continue;
                const double s2 = (pb.position - pa.position).squaredLength();
                if (s2 < best) {
                    best = s2;
                    partner = e[b].index;
                }
            }
            if (partner >= 0) {
                pa.index = partner;
                points[static_cast<std::size_t>(partner)].index = e[a].index;
            }
        }
    }
}

TEST(BaseGrid, IndexedPairingMatchesThePlainScan)
{
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        // Dense clusters on a 0.02 m lattice: many pairs, ties and chains.
        std::uniform_int_distribution<int> lattice(0, 299);
        std::uniform_int_distribution<int> weight(0, 3);
        std::uniform_int_distribution<int> height(0, 3);
        OriginalPoints points;
        for (int k = 0; k < 1000 + 1500 * round; ++k)
            points.push_back(point(0.02 * lattice(random), 0.02 * lattice(random), 0.01 * height(random),
                                   weight(random)));
        const double d = round % 2 == 0 ? 0.1 : -0.07;
        OriginalPoints plain = points;
        BaseGrid grid;
        resetBaseGrid(grid, 2, 2);
        binElevationPoints(points, makeBox(0, 0, 6, 6), 3.0, 2, 2, grid);
        pairWeightedPoints(points, grid, d);
        plainPairing(plain, grid, d);
        int paired = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            ASSERT_EQ(points[k].index, plain[k].index) << round << " " << k;
            paired += points[k].index >= 0;
        }
        EXPECT_GT(paired, 50) << round;
    }
}

// The separation as one walk in point order.
void plainSeparation(OriginalPoints& points, double d)
{
    for (OriginalPoint& a : points) {
        if (a.index == -1)
            continue;
        OriginalPoint& b = points[static_cast<std::size_t>(a.index)];
        const Point2D joint = b.position - a.position;
        const double s = joint.length();
        if (s < d / 100.0) {
            a.excluded = 1;
            if (std::fabs(a.z - b.z) >= 0.01)
                b.excluded = 1;
        } else {
            const Point2D u = joint * (1.0 / s);
            b.position.addScaled(d, u);
            a.position.addScaled(-d, u);
        }
        b.index = -1;
    }
}

// Binning, pairing, separation and gradients run on all threads: one thread
// and four give the same grid and points, bit for bit, and the separation
// moves the points as the walk in point order does, also where one point is
// the partner of several.
TEST(BaseGrid, OneThreadAndFourGiveTheSameGridAndPoints)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> lattice(0, 3999);
    std::uniform_int_distribution<int> weight(0, 3);
    std::uniform_real_distribution<double> height(0.0, 20.0);
    OriginalPoints input;
    for (int k = 0; k < 200000; ++k)
        input.push_back(point(0.02 * lattice(random), 0.02 * lattice(random), height(random), weight(random)));
    const double d = 0.05;
    struct Run {
        OriginalPoints points;
        BaseGrid grid;
    };
    // The thread count before is restored however a run ends.
    struct ThreadSetting {
        int previous = omp_get_max_threads();
        ~ThreadSetting() { omp_set_num_threads(previous); }
    };
    const auto runWith = [&](int threads) {
        const ThreadSetting restore;
        omp_set_num_threads(threads);
        Run run{input, {}};
        resetBaseGrid(run.grid, 20, 20);
        binElevationPoints(run.points, makeBox(0, 0, 80, 80), 4.0, 20, 20, run.grid);
        pairWeightedPoints(run.points, run.grid, d);
        separatePairs(run.points, d);
        computeZGradients(run.grid, 20, 20, 4.0);
        return run;
    };
    // The oracle: the same pairing, then the walk in point order.
    OriginalPoints plain = input;
    {
        BaseGrid grid;
        resetBaseGrid(grid, 20, 20);
        binElevationPoints(plain, makeBox(0, 0, 80, 80), 4.0, 20, 20, grid);
        plainPairing(plain, grid, d);
    }
    std::size_t shared = 0;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const std::int32_t b = plain[k].index;
        shared += b > static_cast<std::int32_t>(k) && plain[static_cast<std::size_t>(b)].index != static_cast<std::int32_t>(k);
    }
    EXPECT_GT(shared, 100u);
    plainSeparation(plain, d);

    const Run one = runWith(1);
    const Run four = runWith(4);
    for (const Run* run : {&one, &four}) {
        const char* what = run == &one ? "one thread" : "four threads";
        ASSERT_EQ(run->points.size(), plain.size());
        for (std::size_t k = 0; k < plain.size(); ++k) {
            const OriginalPoint& p = run->points[k];
            ASSERT_EQ(p.position.x, plain[k].position.x) << what << " " << k;
            ASSERT_EQ(p.position.y, plain[k].position.y) << what << " " << k;
            ASSERT_EQ(p.excluded, plain[k].excluded) << what << " " << k;
            ASSERT_EQ(p.index, plain[k].index) << what << " " << k;
        }
    }
    ASSERT_EQ(one.grid.size(), four.grid.size());
    for (std::size_t c = 0; c < one.grid.size(); ++c) {
        const BaseGridCell& a = one.grid[c];
        const BaseGridCell& b = four.grid[c];
        EXPECT_EQ(a.pointCount, b.pointCount) << c;
        EXPECT_EQ(std::memcmp(&a.meanElevation, &b.meanElevation, sizeof(double)), 0) << c;
        EXPECT_EQ(std::memcmp(&a.zGradient, &b.zGradient, sizeof(double)), 0) << c;
        ASSERT_EQ(a.entries.size(), b.entries.size()) << c;
        for (std::size_t e = 0; e < a.entries.size(); ++e)
            ASSERT_EQ(a.entries[e].index, b.entries[e].index) << c << " " << e;
    }
}

// The z-gradient as the plain ring search.
void plainGradients(BaseGrid& grid, int nx, int ny, double c)
{
    const int m = std::min(nx, ny);
    std::vector<int> ring;
    for (int cell = 0; cell < nx * ny; ++cell) {
        double z0 = grid[cell].meanElevation;
        if (grid[cell].pointCount == 0) {
            for (int r = 1;; ++r) {
                squareRingCells(cell, nx, ny, r, ring);
                bool found = false;
                for (int k : ring) {
                    if (grid[k].pointCount > 0) {
                        z0 = grid[k].meanElevation;
                        found = true;
                    }
                }
                if (found)
                    break;
            }
        }
        double sum = 0.0;
        int used = 0;
        for (int r = 1;; ++r) {
            const int target = r <= 3 ? 12 : (r < m ? used + 1 : used);
            squareRingCells(cell, nx, ny, r, ring);
            for (int k : ring) {
                if (grid[k].pointCount > 0) {
                    sum += std::fabs(z0 - grid[k].meanElevation) / (r * c);
                    ++used;
                }
            }
            if (used >= target)
                break;
        }
        if (used > 0)
            grid[cell].zGradient = sum / used;
    }
}

TEST(BaseGrid, GradientFromTheNearestOccupiedRings)
{
    // 10 x 10 cells of 1 m; only (0, 0) at 0 m and (1, 0) at 2 m hold points.
    BaseGrid grid;
    resetBaseGrid(grid, 10, 10);
    grid[0].pointCount = 1;
    grid[1].pointCount = 3;
    grid[1].meanElevation = 2.0;
    computeZGradients(grid, 10, 10, 1.0);
    EXPECT_DOUBLE_EQ(grid[0].zGradient, 2.0);
    EXPECT_DOUBLE_EQ(grid[1].zGradient, 2.0);
    // (5, 5): the nearest ring (5) holds (0, 0) and then (1, 0), whose 2 m is
    // the reference; (0, 0) adds 2 / 5, (1, 0) nothing; mean of the two.
    EXPECT_DOUBLE_EQ(grid[5 + 5 * 10].zGradient, 0.2);
    // (9, 9) sees both first at ring 9, in the same order.
    EXPECT_DOUBLE_EQ(grid[99].zGradient, (2.0 / 9) / 2);
}

TEST(BaseGrid, IndexedGradientMatchesThePlainRingSearch)
{
    std::mt19937 random(11);
    struct Shape {
        int nx, ny;
        double fill;
    };
    for (const Shape& s : {Shape{37, 23, 0.02}, Shape{10, 40, 0.05}, Shape{60, 12, 0.3}, Shape{25, 25, 0.012},
                           Shape{15, 15, 1.0}, Shape{60, 10, 0.0}}) {
        BaseGrid grid;
        resetBaseGrid(grid, s.nx, s.ny);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        // Occupied cells in a few clusters, so that large regions stay empty.
        for (int k = 0; k < s.nx * s.ny; ++k) {
            const int i = k % s.nx;
            const int j = k / s.nx;
            const bool cluster = (i < s.nx / 4 && j < s.ny / 3) || (i > s.nx - 3 && j > s.ny / 2);
            if (u(random) < (cluster ? 4 * s.fill : s.fill / 4)) {
                grid[k].pointCount = 1 + static_cast<int>(u(random) * 5);
                grid[k].meanElevation = std::floor(u(random) * 20) * 0.25;
            }
        }
        grid[0].pointCount = 1;
        if (s.fill == 0.0) {
            // Points only in the first eight columns: far columns reach them
            // only beyond the shorter side of the grid.
            for (int k = 0; k < s.nx * s.ny; ++k) {
                if (k % s.nx < 8 && u(random) < 0.5) {
                    grid[k].pointCount = 1;
                    grid[k].meanElevation = std::floor(u(random) * 20) * 0.25;
                }
            }
        }
        BaseGrid plain = grid;
        computeZGradients(grid, s.nx, s.ny, 2.5);
        plainGradients(plain, s.nx, s.ny, 2.5);
        for (int k = 0; k < s.nx * s.ny; ++k)
            ASSERT_EQ(grid[k].zGradient, plain[k].zGradient) << s.nx << "x" << s.ny << " cell " << k;
    }
}

TEST(BaseGrid, AreaValuesFromTheSteepestCell)
{
    struct Row {
        std::vector<double> gradients;
        std::vector<double> areas;
    };
    const std::vector<Row> rows = {
        {{0.0, 0.0009, 0.0}, {1.0, 1.0, 1.0}},
        {{0.6, 0.3, 0.15, 0.0}, {0.1, 0.1, 0.55, 1.0}},
        // gmax 0.15: m = 1 / 4.9999995.
        {{0.15, 0.075, 0.0}, {1 / 4.9999995, 1 / 4.9999995 + (1 - 1 / 4.9999995) * 0.5, 1.0}},
        // gmax 0.01: m = 1 / 2.
        {{0.01, 0.0}, {0.5, 1.0}},
    };
    for (const Row& row : rows) {
        BaseGrid grid(row.gradients.size());
        for (std::size_t k = 0; k < grid.size(); ++k)
            grid[k].zGradient = row.gradients[k];
        computeAreaValues(grid, 0);
        for (std::size_t k = 0; k < grid.size(); ++k)
            EXPECT_NEAR(grid[k].areaValue, row.areas[k], 1e-12) << row.gradients[0] << " " << k;
    }
}

// Points in at most one cell in a hundred: every area value is 1 and no
// gradient is computed. The run writes its cell size back as the spacing.
TEST(BaseGrid, SparsePointsGiveAreaOneWithoutGradients)
{
    TavuMod mod(0);
    NodeFileReader points;
    points.points = {point(1, 1, 0), point(999, 989, 50)};
    SpacingParameters spacing;
    setDefaultSpacings(spacing, 1.0);
    spacing.superbinSpacing = 10.0;
    BaseGrid vertexGrid;
    BaseGrid pointGrid;
    int nx = 0;
    int ny = 0;
    mod.binNodesAndGradient(points, makeBox(0, 0, 1000, 990), vertexGrid, pointGrid, nx, ny, spacing, 2);
    EXPECT_EQ(nx, 102);
    EXPECT_EQ(ny, 100);
    EXPECT_DOUBLE_EQ(spacing.superbinSpacing, 9.9);
    ASSERT_EQ(pointGrid.size(), 10200u);
    for (const BaseGridCell& cell : pointGrid) {
        EXPECT_EQ(cell.areaValue, 1.0);
        EXPECT_EQ(cell.zGradient, 0.0);
    }

    // Three cells of 100: gradients are computed.
    points.points = {point(1, 1, 0), point(99, 99, 50), point(50, 50, 25)};
    spacing.superbinSpacing = 20.0;
    mod.binNodesAndGradient(points, makeBox(0, 0, 100, 100), vertexGrid, pointGrid, nx, ny, spacing, 2);
    ASSERT_EQ(nx, 10);
    EXPECT_DOUBLE_EQ(pointGrid[0].zGradient, 0.5);
    EXPECT_DOUBLE_EQ(pointGrid[0].areaValue, 0.1);

    // Mode 1 bins no point.
    mod.binNodesAndGradient(points, makeBox(0, 0, 100, 100), vertexGrid, pointGrid, nx, ny, spacing, 1);
    for (const BaseGridCell& cell : pointGrid)
        EXPECT_TRUE(cell.entries.empty());
}

} // namespace

} // namespace base_grid_test
