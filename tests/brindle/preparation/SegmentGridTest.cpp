// The segment aid grid: the cells a segment is entered into, compared with a
// scan of every cell of the segment's box, and the entries of a filled grid.

#include "RepairFixture.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/CellEntries.h"
#include "brindle/preparation/PolygonRepair.h"

#include <algorithm>
#include <random>

namespace segment_grid_test {

using repairtest::makeBox;
using repairtest::Model;

namespace {

// The rule applied to every cell of the segment's clamped box range.
std::vector<int> scanWholeBox(const AidGrid& grid, const LineSegment& s)
{
    std::vector<int> cells;
    const Point2D lo(std::min(s.start.x, s.end.x), std::min(s.start.y, s.end.y));
    const Point2D hi(std::max(s.start.x, s.end.x), std::max(s.start.y, s.end.y));
    int i0, j0, i1, j1;
    grid.clampedCellOf(lo, i0, j0);
    grid.clampedCellOf(hi, i1, j1);
    const double cs = grid.cellSize();
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j)
            if (grid.isInside(i, j) && s.containsPoint(grid.cellCentre(i, j), cs))
                cells.push_back(grid.cellIndex(i, j));
    return cells;
}

std::vector<int> walked(const AidGrid& grid, const LineSegment& s)
{
    std::vector<int> cells;
    segmentGridCells(grid, s, cells);
    std::sort(cells.begin(), cells.end());
    return cells;
}

LineSegment segment(Point2D a, Point2D b)
{
    LineSegment s;
    s.set(a, b);
    return s;
}

// Segments on and along the cell lines, through cell corners and centres, at
// the grid's rim and beyond it, degenerate and nearly axis-parallel.
std::vector<LineSegment> adversarialSegments(const AidGrid& grid)
{
    const double cs = grid.cellSize();
    const double x0 = grid.x0;
    const double y0 = grid.y0;
    const double w = grid.nx * cs;
    const double h = grid.ny * cs;
    auto at = [&](double i, double j) { return Point2D(x0 + i * cs, y0 + j * cs); };
    std::vector<LineSegment> list;
    for (double f : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0 - 1e-12, 3.0 + 1e-12}) {
        list.push_back(segment(at(0.3, f), at(7.6, f)));        // horizontal on a line or centre row
        list.push_back(segment(at(f, 0.3), at(f, 7.6)));        // vertical
        list.push_back(segment(at(f, f), at(f + 6, f + 6)));    // 45 degrees through corners or centres
        list.push_back(segment(at(f, 8 - f), at(f + 6, 2 - f))); // the other diagonal
        list.push_back(segment(at(f, 1.0), at(f + 1e-13, 9.0))); // almost vertical
        list.push_back(segment(at(1.0, f), at(9.0, f + 1e-13))); // almost horizontal
    }
    list.push_back(segment(at(2.5, 2.5), at(2.5, 2.5)));          // a point
    list.push_back(segment(at(2.0, 2.0), at(2.0 + 1e-8, 2.0)));   // shorter than the degenerate limit
    list.push_back(segment(at(-5, -5), at(-1, -0.5)));            // beyond the lower left
    list.push_back(segment(at(-3, 4), at(3, 4.2)));               // into the grid from the left
    list.push_back(segment(Point2D(x0 - 50 * cs, y0 + h / 2), Point2D(x0 + w + 50 * cs, y0 + h / 3)));
    list.push_back(segment(Point2D(x0 + w + 0.4 * cs, y0 - 3 * cs), Point2D(x0 + w + 0.9 * cs, y0 + h + 2 * cs)));
    list.push_back(segment(at(0, 0), Point2D(x0 + w, y0 + h)));   // the grid's whole diagonal
    list.push_back(segment(at(1, 2), at(2, 1)));                 // corner to corner
    list.push_back(segment(at(0.999999, 0.5), at(1.000001, 7.5)));
    list.push_back(segment(at(1, 1), at(5, 3)));                  // slope 1/2 through corners
    list.push_back(segment(at(1, 1), at(3, 5)));
    return list;
}

struct GridCase {
    const char* name;
    BoundingBox box;
    double cellSize;
};

TEST(SegmentGrid, WalkSelectsExactlyTheCellsOfTheWholeBoxScan)
{
    const GridCase grids[] = {
        {"unit cells at the origin", makeBox(0, 0, 40, 30), 1.0},
        {"local frame of a model", makeBox(-1.1, -1.1, 301.3, 257.9), 1.0},
        {"half-metre cells", makeBox(-20, 5, 20, 35), 0.5},
        {"far from the origin, float centres coarser than the cells", makeBox(3.5e6, 5.7e6, 3.5e6 + 20, 5.7e6 + 20), 0.05},
        {"wide cells", makeBox(-300, -300, 700, 500), 7.3},
        {"narrower than one cell", makeBox(0, 0, 0.5, 40), 1.0},
    };
    std::mt19937_64 random(20240611);
    for (const GridCase& g : grids) {
        AidGrid grid;
        grid.init(g.box, g.cellSize, 0);
        std::vector<LineSegment> segments = adversarialSegments(grid);
        const double spanX = std::max(grid.nx, 1) * g.cellSize;
        const double spanY = std::max(grid.ny, 1) * g.cellSize;
        std::uniform_real_distribution<double> ux(grid.x0 - 0.2 * spanX, grid.x0 + 1.2 * spanX);
        std::uniform_real_distribution<double> uy(grid.y0 - 0.2 * spanY, grid.y0 + 1.2 * spanY);
        std::uniform_real_distribution<double> shortStep(-3 * g.cellSize, 3 * g.cellSize);
        for (int k = 0; k < 400; ++k) {
            const Point2D a(ux(random), uy(random));
            const Point2D b = k % 2 == 0 ? Point2D(ux(random), uy(random))
                                         : Point2D(a.x + shortStep(random), a.y + shortStep(random));
            segments.push_back(segment(a, b));
        }
        // Snapped to cell lines and centres, where the inclusive bounds of the rule decide.
        std::uniform_int_distribution<int> ui(-4, std::max(grid.nx, 1) * 2 + 4);
        std::uniform_int_distribution<int> uj(-4, std::max(grid.ny, 1) * 2 + 4);
        for (int k = 0; k < 400; ++k) {
            const Point2D a(grid.x0 + ui(random) * 0.5 * g.cellSize, grid.y0 + uj(random) * 0.5 * g.cellSize);
            const Point2D b(grid.x0 + ui(random) * 0.5 * g.cellSize, grid.y0 + uj(random) * 0.5 * g.cellSize);
            segments.push_back(segment(a, b));
        }
        std::size_t selected = 0;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            std::vector<int> expected = scanWholeBox(grid, segments[k]);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(walked(grid, segments[k]), expected)
                << g.name << ", segment " << k << " from " << segments[k].start << " to " << segments[k].end;
            selected += expected.size();
        }
        if (grid.nx > 0)
            EXPECT_GT(selected, segments.size()) << g.name; // the comparison saw real cell sets
        else
            EXPECT_EQ(selected, 0u) << g.name;
        grid.release();
    }
}

TEST(SegmentGrid, HandDerivedCellsOfASegment)
{
    // Unit cells from the origin: cell (i, j) has its centre at (i + 0.5, j + 0.5).
    AidGrid grid;
    grid.init(makeBox(0, 0, 10, 10), 1.0, 0);
    auto cellsOf = [&](Point2D a, Point2D b) { return walked(grid, segment(a, b)); };
    // Along row 0: only that row, although row 1's centres are as close.
    EXPECT_EQ(cellsOf(Point2D(0.5, 0.9), Point2D(3.5, 0.9)), (std::vector<int>{0, 1, 2, 3}));
    // Diagonal over 4 x 4 cells: the foot of centre (i, j) lies |i - j| / 2 away in x and in y,
    // so every cell but the two corners with |i - j| = 3.
    std::vector<int> diagonal;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            if (std::abs(i - j) <= 2)
                diagonal.push_back(i + 10 * j);
    EXPECT_EQ(cellsOf(Point2D(0.2, 0.2), Point2D(3.8, 3.8)), diagonal);
    // A point segment: the cell it lies in.
    EXPECT_EQ(cellsOf(Point2D(4.2, 7.9), Point2D(4.2, 7.9)), std::vector<int>{74});
    grid.release();
}

TEST(SegmentGrid, FillEntersSegmentsInPolygonOrderAndSkipsAreaTypes)
{
    Model m;
    const int street = m.add(PolygonStreet, {Point2D(0.5, 0.5), Point2D(2.5, 0.5), Point2D(2.5, 1.5)});
    m.add(PolygonGroundType, {Point2D(0.2, 0.2), Point2D(3, 0.2), Point2D(3, 3)});
    m.add(PolygonKalvorArea, {Point2D(0.2, 0.2), Point2D(3, 0.2), Point2D(3, 3)});
    m.add(PolygonResolutionArea, {Point2D(0.2, 0.2), Point2D(3, 0.2), Point2D(3, 3)});
    const int wall = m.add(PolygonWall, {Point2D(1.5, 0.2), Point2D(1.7, 0.2), Point2D(1.6, 0.4)});
    for (Polygon& p : m.reader.polygons)
        p.insertions[1].push_back(0);

    AidGrid grid;
    grid.init(makeBox(0, 0, 10, 10), 1.0, 0);
    std::set<int> cells;
    fillSegmentGrid(m.reader, grid, cells);

    for (const Polygon& p : m.reader.polygons)
        EXPECT_TRUE(p.insertions.empty());
    using Entries = std::vector<std::pair<int, int>>;
    // Street segment 0 runs along row 0 through columns 0 to 2; segment 1 up column 2 in rows 0 and 1.
    EXPECT_EQ(cells, (std::set<int>{0, 1, 2, 12}));
    EXPECT_EQ(grid.listAt(0), (Entries{{street, 0}}));
    EXPECT_EQ(grid.listAt(1), (Entries{{street, 0}, {wall, 0}, {wall, 1}, {wall, 2}}));
    EXPECT_EQ(grid.listAt(2), (Entries{{street, 0}, {street, 1}}));
    EXPECT_EQ(grid.listAt(12), (Entries{{street, 1}}));
    grid.release();
}

TEST(SegmentGrid, EntriesByCellMatchTheGridsListsOfSharedCells)
{
    // The passes keep the entries by cell in one list; the cells with more than
    // one entry, their order and the order of their entries are the grid's.
    Model m;
    std::mt19937 random(99);
    std::uniform_real_distribution<double> u(-5, 45);
    for (int k = 0; k < 60; ++k) {
        std::vector<Point2D> points;
        for (int v = 0; v < 2 + k % 4; ++v)
            points.emplace_back(u(random), u(random));
        m.add(k % 5 == 0 ? PolygonGroundType : (k % 2 == 0 ? PolygonStreet : PolygonHouse), points);
    }
    AidGrid grid;
    grid.init(makeBox(0, 0, 40, 40), 1.0, 0);
    std::set<int> cells;
    fillSegmentGrid(m.reader, grid, cells);
    using Entries = std::vector<std::pair<int, int>>;
    std::vector<std::pair<int, Entries>> expected;
    for (int c : cells)
        if (grid.listAt(c).size() > 1)
            expected.emplace_back(c, grid.listAt(c));
    ASSERT_GT(expected.size(), 50u);

    AidGrid layout;
    layout.initGeometry(makeBox(0, 0, 40, 40), 1.0);
    EXPECT_TRUE(layout.lists.empty());
    CellEntries entries;
    collectSegmentEntries(m.reader, layout, entries);
    std::vector<std::pair<int, Entries>> actual;
    for (const CellEntries::Group& g : entries.groups()) {
        Entries list;
        for (std::size_t k = g.begin; k < g.end; ++k)
            list.push_back(entries.entry(k));
        actual.emplace_back(g.cell, list);
    }
    EXPECT_EQ(actual, expected);
    grid.release();
}

} // namespace

} // namespace segment_grid_test
