/*
 * Bins point, node, segment and triangle indices into the square cells of a grid stored row by
 * row. init fixes the counts and size and builds the cells with their centres. addPoint and
 * addToCell then append indices, and clearLists empties every list while the cells stay for the
 * next filling.
 */
#include "brindle/geometry/NodeBinGrid.h"

#include "brindle/geometry/AidGrid.h"
#include "Common/ParallelLoops.h"

#include <algorithm>

namespace {

// Truncation toward zero, clamped to 0 .. count - 1; NaN and values beyond
// the int range fall to the nearer end. The lower bound wins, so a grid
// without columns (or rows) still gives 0.
int clampedTruncation(double v, int count)
{
    if (count <= 0)
        return 0;
    if (!(v < static_cast<double>(count - 1)))
        return v != v ? 0 : count - 1;
    if (!(v > 0.0))
        return 0;
    return static_cast<int>(v);
}

} // namespace

int NodeBinGrid::init(int columns, int rows, double size, Point2D lowerLeft)
{
    // nx and ny are stored before the check, so they keep the given counts even when the call
    // fails.
    nx = columns;
    ny = rows;
    if (columns <= 0 || rows <= 0)
        return 1;
    cellSize = size;
    origin = lowerLeft;
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    if (cells.empty()) {
        // The common case, a fresh grid: its cells made on every core.
        largeblocks::resizeOnEveryCore(cells, count);
        // Each task writes only the centres of its own rows, so the rows share no state.
        parallel::forEach(rows, 16, [&](std::int64_t j) {
            const double y = (static_cast<double>(j) + 0.5) * size + lowerLeft.y;
            BinCell* row = cells.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(columns);
            for (int i = 0; i < columns; ++i)
                row[i].centre = Point2D((i + 0.5) * size + lowerLeft.x, y);
        });
        return 0;
    }
    // Cells already present stay in front and the new ones are appended, so indices from cellIndex
    // address the oldest cells first.
    if (cells.capacity() < cells.size() + count)
        cells.reserve(cells.size() + count);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            BinCell cell;
            cell.centre = Point2D((i + 0.5) * size + lowerLeft.x, (j + 0.5) * size + lowerLeft.y);
            cells.push_back(std::move(cell));
        }
    }
    return 0;
}

void NodeBinGrid::cellOf(Point2D p, int& i, int& j) const
{
    i = clampedTruncation(p.x / cellSize, nx);
    j = clampedTruncation(p.y / cellSize, ny);
}

int NodeBinGrid::addPoint(Point2D p, std::int16_t kind, std::int32_t index)
{
    int i = 0;
    int j = 0;
    cellOf(p, i, j);
    const int cell = i + j * nx;
    // A grid that was never built has no cell to take the index.
    if (cells.empty())
        return cell;
    BinCell& target = cells[static_cast<std::size_t>(cell)];
    switch (kind) {
    case 1: target.pointList.push_back(index); break;
    case 2: target.nodeList.push_back(index); break;
    case 4: target.segmentList.push_back(index); break;
    default: break;
    }
    return cell;
}

int NodeBinGrid::addToCell(int i, int j, std::int16_t kind, std::int32_t index)
{
    const int cell = i + j * nx;
    // Other kinds append nothing, and the cell is not range-checked.
    if (kind == 3)
        cells[static_cast<std::size_t>(cell)].triangleList.push_back(index);
    return cell;
}

void NodeBinGrid::splitIndex(int cell, int& i, int& j) const
{
    i = cell % nx;
    j = cell / nx;
}

void NodeBinGrid::ringCellsInto(int cell, int r, std::vector<int>& out) const
{
    squareRingCells(cell, nx, ny, r, out);
}

std::vector<int> NodeBinGrid::ringCells(int cell, int r, int /*mode*/) const
{
    std::vector<int> result;
    ringCellsInto(cell, r, result);
    return result;
}

void NodeBinGrid::clearLists()
{
    for (BinCell& cell : cells) {
        cell.triangleList.clear();
        cell.nodeList.clear();
        cell.pointList.clear();
        cell.segmentList.clear();
    }
}
