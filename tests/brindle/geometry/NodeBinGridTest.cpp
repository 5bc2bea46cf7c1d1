/*
 * Checks NodeBinGrid, a raster of cells that each carry a centre and index lists for points,
 * nodes, segments and triangles. init returns 1 and makes no cells for a zero or negative count,
 * and returns 0 on success. Cells are numbered as row * columns + column. Positions are divided by
 * the cell size, truncated and clamped, and the origin is not subtracted.
 */
#include "brindle/geometry/NodeBinGrid.h"

#include <gtest/gtest.h>

namespace node_bin_grid_test {

TEST(NodeBinGrid, Init)
{
    NodeBinGrid none;
    EXPECT_EQ(none.init(0, 5, 1.0, Point2D(0, 0)), 1);
    EXPECT_TRUE(none.cells.empty());
    EXPECT_EQ(none.init(3, -1, 1.0, Point2D(0, 0)), 1);
    EXPECT_TRUE(none.cells.empty());
    // Column and row counts are stored even so; a point still maps to column
    // and row 0 at least.
    EXPECT_EQ(none.init(0, 5, 1.0, Point2D(0, 0)), 1);
    none.cellSize = 1.0;
    int ci = -7, cj = -7;
    // With no columns the column clamps to 0, while 3.5 truncates to row 3.
    none.cellOf(Point2D(2.5, 3.5), ci, cj);
    EXPECT_EQ(ci, 0);
    EXPECT_EQ(cj, 3);
    EXPECT_EQ(none.addPoint(Point2D(2.5, 3.5), 1, 0), 0);

    NodeBinGrid grid;
    EXPECT_EQ(grid.init(2, 3, 1.0, Point2D(10, 20)), 0);
    ASSERT_EQ(grid.cells.size(), 6u);
    // Centres lie half a cell past the origin.
    EXPECT_EQ(grid.cells[0].centre.x, 10.5);
    EXPECT_EQ(grid.cells[0].centre.y, 20.5);
    // Cell 3 is column 1, row 1 (1 * 2 + 1), so its centre is (11.5, 21.5).
    EXPECT_EQ(grid.cells[3].centre.x, 11.5);
    EXPECT_EQ(grid.cells[3].centre.y, 21.5);
    EXPECT_EQ(grid.cells[5].ellipse.ellipseFlag, 0);
    // 2 * 2 + 1 = 5, and splitIndex inverts it.
    EXPECT_EQ(grid.cellIndex(1, 2), 5);
    int i = 0, j = 0;
    grid.splitIndex(5, i, j);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(j, 2);
}

TEST(NodeBinGrid, AddPointClampsAndSortsByKind)
{
    NodeBinGrid grid;
    grid.init(4, 3, 2.0, Point2D(100, 100)); // the origin is not subtracted when binning
    struct Case { Point2D p; short kind; int cell; };
    const Case cases[] = {
        {{-3, -0.5}, 1, 0},     // negative coordinates: column 0, row 0
        {{3.9, 2.1}, 2, 5},
        {{50, 1}, 4, 3},        // beyond the last column
        {{7.9, 5.99}, 1, 11},
        {{8.0, 6.0}, 2, 11},
        {{3, 3}, 3, 5},         // kind 3 is binned by cell only
        {{3, 3}, 9, 5},
    };
    // For example, (3.9, 2.1) gives column 1, row 1, which is cell 1 * 4 + 1 = 5; (8, 6) clamps to
    // column 3, row 2, which is cell 11.
    int index = 0;
    for (const Case& c : cases)
        EXPECT_EQ(grid.addPoint(c.p, c.kind, index++), c.cell) << index;
    // Kind 1 lands in pointList, kind 2 in nodeList and kind 4 in segmentList.
    EXPECT_EQ(grid.cells[0].pointList, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(grid.cells[5].nodeList, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(grid.cells[5].triangleList.empty());
    EXPECT_TRUE(grid.cells[5].pointList.empty());
    EXPECT_EQ(grid.cells[3].segmentList, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(grid.cells[11].pointList, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(grid.cells[11].nodeList, (std::vector<std::int32_t>{4}));
    int i = 0, j = 0;
    grid.cellOf(Point2D(5.5, -10), i, j);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(j, 0);

    // Through addToCell, kind 3 lands in triangleList and kind 1 adds no point. The cell is 2 * 4
    // + 1 = 9.
    EXPECT_EQ(grid.addToCell(1, 2, 3, 42), 9);
    EXPECT_EQ(grid.addToCell(1, 2, 1, 43), 9);
    EXPECT_EQ(grid.cells[9].triangleList, (std::vector<std::int32_t>{42}));
    EXPECT_TRUE(grid.cells[9].pointList.empty());

    // clearLists keeps the cells and their centres: column 3 gives x = 100 + 3.5 * 2 = 107.
    grid.clearLists();
    EXPECT_EQ(grid.cells.size(), 12u);
    EXPECT_EQ(grid.cells[11].centre.x, 107.0);
    EXPECT_TRUE(grid.cells[11].nodeList.empty());
    EXPECT_TRUE(grid.cells[9].triangleList.empty());
}

TEST(NodeBinGrid, RingCells)
{
    NodeBinGrid grid;
    grid.init(5, 4, 1.0, Point2D(0, 0));
    EXPECT_EQ(grid.ringCells(0, 1, 0), (std::vector<int>{1, 6, 5}));           // corner
    // Each row's right and left ends come first, then the middles of rows 3 and 1.
    EXPECT_EQ(grid.ringCells(12, 1, 7), (std::vector<int>{8, 6, 13, 11, 18, 16, 17, 7}));
    EXPECT_EQ(grid.ringCells(12, 0, 0), (std::vector<int>{12, 12}));
    // The grid has no row 4, so only row 0's middle cells, 1, 2 and 3, follow the ends.
    EXPECT_EQ(grid.ringCells(12, 2, 0), (std::vector<int>{4, 0, 9, 5, 14, 10, 19, 15, 1, 2, 3}));
    std::vector<int> out = {99};
    // out is replaced, not appended to.
    grid.ringCellsInto(19, 1, out);
    EXPECT_EQ(out, (std::vector<int>{13, 18, 14}));
}

} // namespace node_bin_grid_test
