/*
 * Checks AidGrid, a raster of square cells over a bounding box. Each cell holds one 32-bit value
 * and one list, and the grid keeps a current cell (i, j and its index) that many calls move. The
 * tests build grids with init, then exercise point-to-cell lookup, value setting and bulk fills,
 * neighbour and ring lists, node de-duplication, polygon rasterizing and the text written by
 * writeBinFile. Cells are numbered row by row, as row * columns + column, so on the 10 x 10 grid
 * column 3, row 4 is cell 43.
 */
#include "brindle/geometry/AidGrid.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace aid_grid_test {

namespace {

// set starts the box at the first corner, and extend grows it to take in the second.
BoundingBox boxOf(double x0, double y0, double x1, double y1)
{
    BoundingBox box;
    box.set(Point2D(x0, y0));
    box.extend(Point2D(x1, y1));
    return box;
}

// Ten is already a multiple of ten, so this gives exactly 10 x 10 unit cells, each starting with
// value.
AidGrid tenByTen(std::uint32_t value = 0)
{
    AidGrid grid;
    grid.init(boxOf(0, 0, 10, 10), 1.0, value);
    return grid;
}

} // namespace

TEST(AidGrid, InitRoundsCellCountsUpToTens)
{
    struct Case { double w, h; int nx, ny; };
    // Sizes are given in cells, because the box is c.w * 2 long with cell size 2. The count is
    // truncated, then rounded up to a multiple of ten: 25 becomes 30, 7 becomes 10, 20.5 becomes
    // 20 and 0.5 becomes 0.
    const Case cases[] = {{25, 7, 30, 10}, {20, 20, 20, 20}, {0.5, 3, 0, 10}, {20.5, 10, 20, 10}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        AidGrid grid;
        grid.init(boxOf(-3, 2, -3 + c.w * 2.0, 2 + c.h * 2.0), 2.0, 7);
        EXPECT_EQ(grid.columnCount(), c.nx) << c.w;
        EXPECT_EQ(grid.rowCount(), c.ny) << c.h;
        EXPECT_EQ(grid.cellCount(), c.nx * c.ny);
        EXPECT_EQ(grid.values.size(), static_cast<std::size_t>(c.nx * c.ny));
        EXPECT_EQ(grid.lists.size(), static_cast<std::size_t>(c.nx * c.ny));
        // After init the current cell sits one past the grid: i and j equal the counts, and the
        // index equals the cell count.
        EXPECT_EQ(grid.i, c.nx);
        EXPECT_EQ(grid.j, c.ny);
        EXPECT_EQ(grid.currentIndex(), c.nx * c.ny);
        if (c.nx > 0 && c.ny > 0) {
            EXPECT_EQ(grid.valueAt(grid.cellCount() - 1), 7u);
            // A centre lies half a cell into its cell: column 1 gives x = -3 + 1.5 * 2 = 0, and
            // row 2 gives y = 2 + 2.5 * 2 = 7.
            EXPECT_EQ(grid.cellCentre(1, 2).x, -3.0 + 3.0);
            EXPECT_EQ(grid.cellCentre(1, 2).y, 2.0 + 5.0);
        }
    }
    AidGrid grid;
    grid.init(boxOf(0, 0, 10, 10), 0.0, 1); // no size: no cells
    EXPECT_EQ(grid.cellCount(), 0);
    BoundingBox inverted; // an empty box turned inside out
    inverted.min = Point2D(10, 10);
    inverted.max = Point2D(0, 0);
    grid.init(inverted, -1.0, 1); // a negative size gives no cells either
    EXPECT_EQ(grid.columnCount(), 0);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.cellCount(), 0);
    EXPECT_DOUBLE_EQ(tenByTen().cellSize(), 1.0);
}

TEST(AidGrid, CellCountBeyondTheIndexRangeIsRefused)
{
    // 65540 x 65540 cells cannot be numbered by a 32-bit index.
    AidGrid grid;
    // 65540 is already a multiple of ten, so no rounding shrinks the count; init throws and leaves
    // values empty.
    EXPECT_THROW(grid.init(boxOf(0, 0, 65540, 65540), 1.0, 0), std::length_error);
    EXPECT_TRUE(grid.values.empty());
}

TEST(AidGrid, FarPointsGiveACellOutsideTheGrid)
{
    AidGrid grid;
    grid.init(boxOf(0, 0, 4000, 10), 1.0, 0);
    // Coordinates of 1e12 or NaN must not wrap into a valid cell, whether the current cell is set
    // directly or through setCurrentFromPoint followed by updateCurrentIndex.
    for (const Point2D p : {Point2D(5, 1e12), Point2D(-1e12, -1e12), Point2D(std::nan(""), 3)}) {
        grid.setCurrentCell(p);
        EXPECT_FALSE(grid.isCurrentInside());
        grid.setCurrentFromPoint(p);
        grid.updateCurrentIndex();
        EXPECT_FALSE(grid.isCurrentInside());
    }
}

TEST(AidGrid, CellOfTruncatesTowardZero)
{
    AidGrid grid = tenByTen();
    int i = 0, j = 0;
    // Truncation rather than floor means -0.5 maps to column 0, not -1.
    grid.cellOf(Point2D(-0.5, 3.7), i, j);
    EXPECT_EQ(i, 0); // less than one cell left of the origin
    EXPECT_EQ(j, 3);
    grid.cellOf(Point2D(-1.5, 12.2), i, j);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(j, 12);
    // clampedCellOf returns -1 for an off-grid point and pulls the cell into range: column -1
    // becomes 0 and row 12 becomes 9.
    EXPECT_EQ(grid.clampedCellOf(Point2D(-1.5, 12.2), i, j), -1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 9);
    EXPECT_EQ(grid.setCurrentCell(Point2D(3.2, 4.9)), 43);
    // It returns -2, the truncated x of -2.5. The index keeps 43 until updateCurrentIndex runs,
    // yet isCurrentInside already reports the point outside.
    EXPECT_EQ(grid.setCurrentFromPoint(Point2D(-2.5, 1.0)), -2);
    EXPECT_EQ(grid.currentIndex(), 43); // not updated
    EXPECT_FALSE(grid.isCurrentInside());
    int i0, j0, i1, j1;
    // The two corners are converted and clamped separately: x = -5 becomes column 0 and y = 50
    // becomes row 9.
    grid.cellRangeOf(boxOf(-5, 2.5, 4.5, 50), i0, j0, i1, j1);
    EXPECT_EQ(i0, 0);
    EXPECT_EQ(j0, 2);
    EXPECT_EQ(i1, 4);
    EXPECT_EQ(j1, 9);
}

TEST(AidGrid, ValuesAndCurrentCell)
{
    AidGrid grid = tenByTen(5);
    // Column comes first, then row: 3 * 10 + 2 = 32.
    EXPECT_EQ(grid.setValueAt(2, 3, 9), 32);
    EXPECT_EQ(grid.valueAtCell(2, 3), 9u);
    grid.setCurrent(4, 1);
    EXPECT_EQ(grid.currentValue(), 5u);
    EXPECT_EQ(grid.currentIndex(), 14);
    grid.setCurrentValue(0xFFFFFFFFu); // -1 as int32
    grid.setValue(15, 0);
    grid.addToCurrentList(3, 4);
    EXPECT_EQ(grid.listAt(14).size(), 1u);

    // Mode -1 rewrites the cell holding 0xFFFFFFFF (cell 14) to 1. Every fill leaves the current
    // index at 100, one past the last cell.
    grid.fillValues(1, -1);
    EXPECT_EQ(grid.valueAt(14), 1u);
    EXPECT_EQ(grid.currentIndex(), 100);
    // Mode 1 leaves zero cells alone: cell 15 stays 0 while cell 32 goes from 9 to 2.
    grid.fillValues(2, 1);
    EXPECT_EQ(grid.valueAt(15), 0u);
    EXPECT_EQ(grid.valueAt(32), 2u);
    grid.fillValues(3, 7); // unknown mode
    EXPECT_EQ(grid.valueAt(32), 2u);
    // Mode 0 fills the zero cells, so cell 15 goes from 0 to 3.
    grid.fillValues(3, 0);
    EXPECT_EQ(grid.valueAt(15), 3u);
    grid.release();
    EXPECT_TRUE(grid.values.empty());
}

TEST(AidGrid, CellsNear)
{
    AidGrid grid = tenByTen();
    // A negative radius adds the column and row on the nearer side. Here 3.9 and 4.9 lie 0.1 short
    // of the next edges, which brings in cells 44, 53 and 54.
    EXPECT_EQ(grid.cellsNear(Point2D(3.9, 4.9), 0.5), (std::vector<int>{43}));
    EXPECT_EQ(grid.cellsNear(Point2D(3.9, 4.9), -0.6), (std::vector<int>{43, 44, 53, 54}));
    EXPECT_EQ(grid.i, 3);
    EXPECT_EQ(grid.j, 4);
    // Near the lower corner of cell 43, the added neighbours come from the other side instead.
    EXPECT_EQ(grid.cellsNear(Point2D(3.1, 4.1), -0.6), (std::vector<int>{43, 42, 33, 32}));
    // Clamped at the grid's edges: no neighbours beyond them.
    EXPECT_EQ(grid.cellsNear(Point2D(9.9, 0.05), -0.6), (std::vector<int>{9}));
    // A point beyond the grid is clamped to the last cell.
    EXPECT_EQ(grid.cellsNear(Point2D(50, 50), 0.0), (std::vector<int>{99}));
    AidGrid empty;
    empty.init(boxOf(0, 0, 0.5, 0.5), 1.0, 0);
    // A width of 0.5 at cell size 1 truncates to no cells.
    EXPECT_TRUE(empty.cellsNear(Point2D(0.2, 0.2), 0.0).empty());
}

TEST(AidGrid, NeighbourAndRingLists)
{
    AidGrid grid = tenByTen();
    std::vector<int> out = {123};
    // out is cleared first, so the 123 is gone; ring 0 yields the centre twice.
    grid.ringCells(55, 0, out);
    EXPECT_EQ(out, (std::vector<int>{55, 55}));
    grid.ringCells(55, 1, out);
    // The ring lists each row's right and left ends for rows 4 to 6, then the middle cells of rows
    // 6 and 4.
    EXPECT_EQ(out, (std::vector<int>{46, 44, 56, 54, 66, 64, 65, 45}));
    // At a corner, off-grid cells are dropped rather than clamped.
    grid.ringCells(0, 1, out);
    EXPECT_EQ(out, (std::vector<int>{1, 11, 10}));
    grid.ringCells(0, 2, out);
    EXPECT_EQ(out, (std::vector<int>{2, 12, 22, 20, 21}));
    grid.neighbours3x3(55, out);
    EXPECT_EQ(out, (std::vector<int>{44, 45, 46, 54, 55, 56, 64, 65, 66}));
    // Column 9 has no right neighbour, so the 3 x 3 block shrinks to 2 x 2.
    grid.neighbours3x3(9, out);
    EXPECT_EQ(out, (std::vector<int>{8, 9, 18, 19}));
}

TEST(AidGrid, FreeIndexFunctions)
{
    EXPECT_EQ(cellIndex(2, 3, 10), 23); // row, column, columns
    std::vector<int> out = {7};
    neighbourhoodCells(11, 4, 3, out); // column 3, row 2 of a 4 x 3 raster
    // The centre cell comes first, then the rest of its clipped block in index order.
    EXPECT_EQ(out, (std::vector<int>{11, 6, 7, 10}));
    neighbourhoodCells(5, 4, 3, out);
    EXPECT_EQ(out, (std::vector<int>{5, 0, 1, 2, 4, 6, 8, 9, 10}));
    squareRingCells(5, 4, 3, 1, out);
    // The ring order matches the member's: right and left ends per row, then the last and first
    // rows' middles.
    EXPECT_EQ(out, (std::vector<int>{2, 0, 6, 4, 10, 8, 9, 1}));
    const std::vector<double> record;
    neighbourhoodCells(record, 0, 4, 3, out);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 4, 5}));
    squareRingCells(record, 0, 4, 3, 0, out);
    EXPECT_EQ(out, (std::vector<int>{0, 0}));
}

TEST(AidGrid, MapDuplicateNodes)
{
    std::vector<PolygonNode> nodes;
    for (const Point2D& p : std::vector<Point2D>{{0.5, 0.5}, {0.6, 0.4}, {3.5, 3.5}, {-5, -5}, {3.1, 3.9}})
        appendPolygonNode(p, nodes);
    AidGrid grid = tenByTen();
    Polygon poly;
    poly.ring = {0, 1, 2, 3, 4, 0};
    // Nodes 0 and 1 share cell 0, and nodes 2 and 4 share cell 33. Each cell stores its first
    // node's index plus one (1 and 3), and later nodes there map to that node. Node 3 lies off the
    // grid and keeps its own index.
    grid.mapDuplicateNodes(poly, nodes);
    EXPECT_EQ(poly.dedupRing, (std::vector<std::int32_t>{0, 0, 2, 3, 2, 0}));
    EXPECT_EQ(grid.valueAt(0), 1u);
    EXPECT_EQ(grid.valueAt(33), 3u);
}

TEST(AidGrid, RasterizePolygon)
{
    std::vector<PolygonNode> nodes;
    for (const Point2D& p : std::vector<Point2D>{{2.2, 2.2}, {6.7, 2.2}, {6.7, 5.3}, {2.2, 5.3}})
        appendPolygonNode(p, nodes);
    Polygon poly;
    poly.ring = {0, 1, 2, 3, 0};
    poly.buildSegments(nodes);
    AidGrid grid = tenByTen();
    grid.rasterizePolygon(poly, 8);
    for (int column = 0; column < 10; ++column) {
        for (int row = 0; row < 10; ++row) {
            // Columns 2 (centre line) to 6 (left border line) cross the polygon.
            const bool filled = column >= 2 && column <= 6 && row >= 2 && row <= 5;
            EXPECT_EQ(grid.valueAt(grid.cellIndex(column, row)), filled ? 8u : 0u) << column << "," << row;
        }
    }
    // The index 56 is row 5, column 6, the last filled cell.
    EXPECT_EQ(grid.i, 9);
    EXPECT_EQ(grid.j, 5);
    EXPECT_EQ(grid.currentIndex(), 56);
}

TEST(AidGrid, WriteBinFile)
{
    const e2e::TempDir dir;
    const e2e::InFolder in(dir.path());

    std::vector<PolygonNode> nodes;
    appendPolygonNode(Point2D(1.25, 2.5), nodes);
    appendPolygonNode(Point2D(1.0 / 3.0, -2.0 / 3.0), nodes);
    AidGrid grid = tenByTen();
    // Values name nodes as index plus one, so 1 is node 0.
    grid.setValueAt(2, 3, 1);
    grid.setValueAt(4, 4, 7); // names no node
    const Polygon unused;
    grid.writeBinFile(unused, nodes, 0, Point2D(0, 0), Point2D(0, 0), 1);
    const bool writtenForZeroFlag = std::filesystem::exists("Bin_.dat");
    // Both offsets are added, so the centre (2.5, 3.5) becomes (102.5, 203.5). Each line gives the
    // value minus one and that node's coordinates, left blank when no node exists.
    grid.writeBinFile(unused, nodes, 1, Point2D(100, 0), Point2D(0, 200), 0);
    const std::string everyCell = e2e::readFile("Bin_.dat");
    // Factor 3 on 10 x 10 cells visits the columns and rows 0, 4 and 8 only.
    grid.setValueAt(8, 0, 2);
    grid.setValueAt(3, 8, 1);
    grid.writeBinFile(unused, nodes, 2, Point2D(0, 0), Point2D(0, 0), 3);
    const std::string sparse = e2e::readFile("Bin_.dat");

    EXPECT_FALSE(writtenForZeroFlag);
    EXPECT_EQ(everyCell,
              "      102.5       203.5  2 3  0          1.25         2.5\n"
              "      104.5       204.5  4 4  6   \n");
    // Column 4 precedes column 8 even though row 0 comes first by index, so columns form the outer
    // loop. Coordinates are printed to twelve significant digits.
    EXPECT_EQ(sparse,
              "        4.5         4.5  4 4  6   \n"
              "        8.5         0.5  8 0  1   0.333333333333 -0.666666666667\n");
}

} // namespace aid_grid_test
