#pragma once
// A uniform raster over a box: one unsigned value and one list of
// (polygon index, segment index) pairs per cell, and a current cell that most
// operations set and read. Cell (i, j) covers x0 + i*size <= x < x0 + (i+1)*size
// (the same in y); cell index = i + j * nx. Points are mapped to cells by
// truncation toward zero.

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <cstdint>
#include <utility>
#include <vector>

struct AidGrid {
    std::int32_t i = 0;      // current column
    std::int32_t j = 0;      // current row
    std::int32_t index = 0;  // current cell index after updateCurrentIndex
    std::uint32_t initialValue = 0;
    double cellSize_ = 0.0;  // edge length of a cell (read through cellSize())
    double halfCell = 0.0;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t nCells = 0;
    double x0 = 0.0;
    double y0 = 0.0;
    std::vector<std::uint32_t> values;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> lists;
    std::vector<float> centreX;
    std::vector<float> centreY;

    // Throws std::length_error when the cells cannot all be numbered by an int32.
    void init(const BoundingBox& box, double cellSize, std::uint32_t initialValue);
    // The cell layout of init (size, counts, origin, centres, current cell)
    // without the per-cell values and entry lists (left as they are, empty on
    // a fresh grid), for callers that keep their entries elsewhere. With
    // wholeBox the counts are those of the cells that reach the far sides of
    // the box (the layout of init can stop short of them, by up to one cell
    // and a fraction); the caller sees that they fit an int32.
    void initGeometry(const BoundingBox& box, double cellSize, bool wholeBox = false);
    void release();

    // A cell far outside the grid gets an index of no use (callers test the
    // cell with isInside first), but the arithmetic never overflows.
    int cellIndex(int ci, int cj) const
    {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(ci) + static_cast<std::int64_t>(cj) * nx);
    }
    void updateCurrentIndex() { index = cellIndex(i, j); }
    void setCurrent(int ci, int cj) { i = ci; j = cj; }
    int setCurrentCell(Point2D p);
    int setCurrentFromPoint(Point2D p);
    void cellOf(Point2D p, int& ci, int& cj) const;
    int clampedCellOf(Point2D p, int& ci, int& cj) const;
    void cellRangeOf(const BoundingBox& box, int& i0, int& j0, int& i1, int& j1) const;
    bool isInside(int ci, int cj) const { return ci >= 0 && ci < nx && cj >= 0 && cj < ny; }
    bool isCurrentInside() const { return isInside(i, j); }
    Point2D cellCentre(int ci, int cj) const;

    std::uint32_t valueAt(int cell) const { return values[static_cast<std::size_t>(cell)]; }
    std::uint32_t valueAtCell(int ci, int cj);
    std::uint32_t currentValue();
    void setCurrentValue(std::uint32_t v) { values[static_cast<std::size_t>(index)] = v; }
    void setValue(int cell, std::uint32_t v) { values[static_cast<std::size_t>(cell)] = v; }
    int setValueAt(int ci, int cj, std::uint32_t v);
    // mode 0 every cell; -1 cells negative as int32; 1 cells positive as int32.
    void fillValues(std::uint32_t v, int mode);

    double cellSize() const { return cellSize_; }
    int currentIndex() const { return index; }
    int columnCount() const { return nx; }
    int rowCount() const { return ny; }
    int cellCount() const { return nCells; }

    // Entry lists: append to the current cell's list, read any cell's list.
    void addToCurrentList(std::int32_t polygon, std::int32_t segment)
    {
        lists[static_cast<std::size_t>(index)].emplace_back(polygon, segment);
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& listAt(int cell) const
    {
        return lists[static_cast<std::size_t>(cell)];
    }

    // The clamped cell of p, then the neighbours whose side lies within d/2 beyond
    // the cell's half width from p.
    std::vector<int> cellsNear(Point2D p, double d);
    // The same cells in a list of the caller's (emptied first).
    void cellsNear(Point2D p, double d, std::vector<int>& cells);
    void neighbours3x3(int cell, std::vector<int>& out) const;
    void ringCells(int cell, int r, std::vector<int>& out) const;

    // Fills poly.dedupRing: nodes falling into a cell already claimed by an
    // earlier node are replaced by that node. The grid must start with value 0.
    void mapDuplicateNodes(Polygon& poly, const std::vector<PolygonNode>& nodes);
    // Sets v in every cell of every column whose scan line lies between a pair of
    // crossings with poly.segments (which must be built). The scan lines run
    // over the whole height of the grid.
    void rasterizePolygon(const Polygon& poly, std::uint32_t v);
    // Debug dump "Bin_.dat" in the working directory when flag > 0. The first
    // argument is not used. A factor below 1 is taken as 1.
    void writeBinFile(const Polygon& unused, const std::vector<PolygonNode>& nodes, int flag,
                      Point2D offset1, Point2D offset2, int factor);
};

// Row-by-row raster index arithmetic.
int cellIndex(int row, int column, int columns);
// The cell itself, then the existing cells of the rows above and below and of
// its own row, each from the left, skipping the cell itself.
void neighbourhoodCells(int cell, int columns, int rows, std::vector<int>& out);
// The cells on the square ring of radius r (r = 0 lists the cell twice).
void squareRingCells(int cell, int columns, int rows, int r, std::vector<int>& out);

// Forms that take the caller's cell record first; the record is not read.
template <typename CellRecord>
void neighbourhoodCells(const CellRecord&, int cell, int columns, int rows, std::vector<int>& out)
{
    neighbourhoodCells(cell, columns, rows, out);
}
template <typename CellRecord>
void squareRingCells(const CellRecord&, int cell, int columns, int rows, int r, std::vector<int>& out)
{
    squareRingCells(cell, columns, rows, r, out);
}
