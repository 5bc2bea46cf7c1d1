/*
 * Maps points to the cells of a uniform raster and keeps a value and an entry list per cell.
 * initGeometry sets the layout (counts, origin, float cell centres), and init adds the values and
 * lists. Many methods work through the shared current cell: they write the members i and j, but
 * only those that call updateCurrentIndex bring index into line with them, so after
 * setCurrentFromPoint or cellsNear the caller must update the index before using the current
 * value. The free functions at the end do the same row-by-row index and neighbourhood arithmetic
 * for callers that hold only counts.
 */
#include "brindle/geometry/AidGrid.h"

#include "Common/LineSegment.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Truncation toward zero of a cell coordinate. Values far outside any grid
// (and NaN) are held at a bound well outside it, so that the conversion and
// the index arithmetic stay defined.
int truncateCell(double v)
{
    constexpr double limit = 1048576.0;
    if (!(v > -limit))
        return -1048576;
    if (!(v < limit))
        return 1048576;
    // Truncation toward zero puts a point less than one cell left of or below the origin into
    // column or row 0, not -1: with size 10, an offset of -7 gives -0.7 and cell 0.
    return static_cast<int>(v);
}

int clampInt(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

// Number of cells along one side: the truncated count rounded up to a
// multiple of 10, or with wholeBox the cells up to the far side included.
int sideCount(double extent, double cellSize, bool wholeBox)
{
    if (!(cellSize > 0.0))
        return 0;
    const double q = extent / cellSize;
    if (!(q >= 0.0) || !std::isfinite(q))
        return 0;
    const int t = truncateCell(q);
    // Example: extent 95 and cell size 4 give q = 23.75 and t = 23, so 30 cells by default or 24
    // with wholeBox.
    return wholeBox ? t + 1 : (t + 9) / 10 * 10;
}

} // namespace

void AidGrid::init(const BoundingBox& box, double cellSize, std::uint32_t value)
{
    initGeometry(box, cellSize);
    initialValue = value;
    values.assign(static_cast<std::size_t>(nCells), initialValue);
    lists.assign(static_cast<std::size_t>(nCells), {});
}

void AidGrid::initGeometry(const BoundingBox& box, double cellSize, bool wholeBox)
{
    cellSize_ = cellSize;
    halfCell = 0.5 * cellSize;
    const Point2D size = box.size();
    const int columns = sideCount(size.x, cellSize, wholeBox);
    const int rows = sideCount(size.y, cellSize, wholeBox);
    // The product is formed in 64 bits, so a raster whose cell count overflows int32 is caught
    // before nCells is computed.
    if (static_cast<std::int64_t>(columns) * rows > std::numeric_limits<std::int32_t>::max())
        throw std::length_error("Raster of " + std::to_string(columns) + " x " + std::to_string(rows) +
                                " cells is too large");
    nx = columns;
    ny = rows;
    nCells = nx * ny;
    x0 = box.min.x;
    y0 = box.min.y;
    centreX.resize(static_cast<std::size_t>(nx));
    centreY.resize(static_cast<std::size_t>(ny));
    // These loops run on the members i and j, which end at (nx, ny); with index set to nCells
    // below, no current cell is valid until one is set.
    for (i = 0; i < nx; ++i)
        centreX[static_cast<std::size_t>(i)] = static_cast<float>(i * cellSize + x0 + halfCell);
    for (j = 0; j < ny; ++j)
        centreY[static_cast<std::size_t>(j)] = static_cast<float>(j * cellSize + y0 + halfCell);
    index = nCells;
}

void AidGrid::release()
{
    // Swapping with empty vectors frees their storage, but counts and centres stay, so init must
    // rebuild values and lists before they are used again.
    std::vector<std::uint32_t>().swap(values);
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>>().swap(lists);
}

int AidGrid::setCurrentCell(Point2D p)
{
    i = truncateCell((p.x - x0) / cellSize_);
    j = truncateCell((p.y - y0) / cellSize_);
    updateCurrentIndex();
    return index;
}

int AidGrid::setCurrentFromPoint(Point2D p)
{
    i = truncateCell((p.x - x0) / cellSize_);
    j = truncateCell((p.y - y0) / cellSize_);
    // Unlike setCurrentCell, this leaves index as it was and returns the column.
    return i;
}

void AidGrid::cellOf(Point2D p, int& ci, int& cj) const
{
    ci = truncateCell((p.x - x0) / cellSize_);
    cj = truncateCell((p.y - y0) / cellSize_);
}

int AidGrid::clampedCellOf(Point2D p, int& ci, int& cj) const
{
    int column = 0;
    int row = 0;
    cellOf(p, column, row);
    ci = clampInt(column, 0, nx - 1);
    cj = clampInt(row, 0, ny - 1);
    // The column is returned before clamping, so a caller can see whether p fell outside the
    // columns.
    return column;
}

void AidGrid::cellRangeOf(const BoundingBox& box, int& i0, int& j0, int& i1, int& j1) const
{
    clampedCellOf(box.min, i0, j0);
    clampedCellOf(box.max, i1, j1);
}

Point2D AidGrid::cellCentre(int ci, int cj) const
{
    return Point2D(centreX[static_cast<std::size_t>(ci)], centreY[static_cast<std::size_t>(cj)]);
}

std::uint32_t AidGrid::valueAtCell(int ci, int cj)
{
    setCurrent(ci, cj);
    updateCurrentIndex();
    return values[static_cast<std::size_t>(index)];
}

std::uint32_t AidGrid::currentValue()
{
    updateCurrentIndex();
    return values[static_cast<std::size_t>(index)];
}

int AidGrid::setValueAt(int ci, int cj, std::uint32_t v)
{
    setCurrent(ci, cj);
    updateCurrentIndex();
    values[static_cast<std::size_t>(index)] = v;
    return index;
}

void AidGrid::fillValues(std::uint32_t v, int mode)
{
    if (mode != 0 && mode != -1 && mode != 1)
        return;
    // The loop runs on the member index, which ends at nCells. Each value is read as int32, so
    // with mode -1 every value of 2^31 or more counts as negative and is replaced.
    for (index = 0; index < nCells; ++index) {
        std::uint32_t& cell = values[static_cast<std::size_t>(index)];
        const std::int32_t asSigned = static_cast<std::int32_t>(cell);
        if (mode == 0 || (mode == -1 && asSigned < 0) || (mode == 1 && asSigned > 0))
            cell = v;
    }
}

std::vector<int> AidGrid::cellsNear(Point2D p, double d)
{
    std::vector<int> result;
    cellsNear(p, d, result);
    return result;
}

void AidGrid::cellsNear(Point2D p, double d, std::vector<int>& result)
{
    result.clear();
    // A grid without cells has no cell to start from.
    if (nCells <= 0)
        return;
    int ci = 0;
    int cj = 0;
    clampedCellOf(p, ci, cj);
    i = ci;
    j = cj;
    const Point2D c = cellCentre(ci, cj);
    // A neighbour is added when p lies more than h from its clamped cell's centre on that side and
    // the neighbour exists; a diagonal needs both of its sides. Example: size 10 and d = -4 give h
    // = 3, and an offset of (4, -5) adds the right, lower and lower-right cells.
    const double h = (cellSize_ + d) / 2.0;
    const bool left = ci >= 1 && p.x - c.x < -h;
    const bool right = ci < nx - 1 && p.x - c.x > h;
    const bool down = cj >= 1 && p.y - c.y < -h;
    const bool up = cj < ny - 1 && p.y - c.y > h;
    result.push_back(cellIndex(ci, cj));
    if (left)
        result.push_back(cellIndex(ci - 1, cj));
    if (right)
        result.push_back(cellIndex(ci + 1, cj));
    if (down)
        result.push_back(cellIndex(ci, cj - 1));
    if (up)
        result.push_back(cellIndex(ci, cj + 1));
    if (left && down)
        result.push_back(cellIndex(ci - 1, cj - 1));
    if (left && up)
        result.push_back(cellIndex(ci - 1, cj + 1));
    if (right && down)
        result.push_back(cellIndex(ci + 1, cj - 1));
    if (right && up)
        result.push_back(cellIndex(ci + 1, cj + 1));
}

void AidGrid::neighbours3x3(int cell, std::vector<int>& out) const
{
    out.clear();
    if (nx <= 0)
        return;
    const int column = cell % nx;
    const int row = cell / nx;
    for (int r = row - 1; r <= row + 1; ++r) {
        if (r < 0 || r >= ny)
            continue;
        for (int c = column - 1; c <= column + 1; ++c) {
            if (c >= 0 && c < nx)
                out.push_back(c + r * nx);
        }
    }
}

void AidGrid::ringCells(int cell, int r, std::vector<int>& out) const
{
    squareRingCells(cell, nx, ny, r, out);
}

void AidGrid::mapDuplicateNodes(Polygon& poly, const std::vector<PolygonNode>& nodes)
{
    for (const std::int32_t node : poly.ring) {
        poly.dedupRing.push_back(node);
        // Each node is first appended as itself, so a node outside the grid keeps its own number;
        // dedupRing is appended to, not emptied.
        setCurrentFromPoint(Polygon::nodePoint(nodes, node));
        if (!isCurrentInside())
            continue;
        updateCurrentIndex();
        std::uint32_t& claim = values[static_cast<std::size_t>(index)];
        // A cell holds 0 while unclaimed and node + 1 once claimed. Example: nodes 5 and 9 in one
        // cell: node 5 stores 6, and node 9 is then replaced by 6 - 1 = 5.
        if (claim != 0)
            poly.dedupRing.back() = static_cast<std::int32_t>(claim - 1);
        else
            claim = static_cast<std::uint32_t>(node) + 1;
    }
}

void AidGrid::rasterizePolygon(const Polygon& poly, std::uint32_t v)
{
    if (nx <= 0 || ny <= 0)
        return;
    LineSegment scan;
    std::vector<Point2D> crossings;
    // From the bottom of the first row to the top of the last: a line from
    // centre to centre misses the segments in the outer halves of those rows,
    // and a column that sees one crossing of a pair would stay empty.
    const double yBottom = y0;
    const double yTop = y0 + ny * cellSize_;
    for (int column = 0; column < nx; ++column) {
        i = column;
        // The scan line runs along the column's left edge; only when it crosses no segment is the
        // line through the centre tried.
        double x = static_cast<double>(centreX[static_cast<std::size_t>(column)]) - halfCell;
        scan.set(Point2D(x, yBottom), Point2D(x, yTop));
        crossings.clear();
        std::vector<std::int32_t> rows = scan.intersectionCells(poly.segments, 1, cellSize_, y0, crossings);
        if (rows.empty()) {
            x = centreX[static_cast<std::size_t>(column)];
            scan.set(Point2D(x, yBottom), Point2D(x, yTop));
            rows = scan.intersectionCells(poly.segments, 1, cellSize_, y0, crossings);
        }
        // The returned values are taken as rows. After sorting they are paired, first with second
        // and third with fourth, and a last unpaired row is dropped. Each pair is clamped to the
        // grid and filled inclusive, which also moves the current cell.
        std::sort(rows.begin(), rows.end());
        for (std::size_t k = 0; k + 1 < rows.size(); k += 2) {
            const int first = std::max(rows[k], 0);
            const int last = std::min(rows[k + 1], ny - 1);
            for (int row = first; row <= last; ++row)
                setValueAt(column, row, v);
        }
    }
}

void AidGrid::writeBinFile(const Polygon& /*unused*/, const std::vector<PolygonNode>& nodes, int flag,
                           Point2D offset1, Point2D offset2, int factor)
{
    if (flag <= 0)
        return;
    std::ofstream out("Bin_.dat", std::ios::out | std::ios::trunc);
    if (!out)
        return;
    out.precision(12);
    // A factor below 1 would divide by zero or walk backwards: take every cell.
    const int stepX = factor <= 1 ? 1 : nx / factor + 1;
    const int stepY = factor <= 1 ? 1 : ny / factor + 1;
    for (int column = 0; column < nx; column += stepX) {
        for (int row = 0; row < ny; row += stepY) {
            const std::uint32_t v = values[static_cast<std::size_t>(cellIndex(column, row))];
            // Cells with value 0 are skipped; any other value is written less one and read as a
            // node number.
            if (v == 0)
                continue;
            const Point2D centre = cellCentre(column, row) + offset1 + offset2;
            out << centre << "  " << column << " " << row << "  " << (v - 1) << "   ";
            // A value that names no node of the list gets no node point.
            if (static_cast<std::size_t>(v - 1) < nodes.size())
                out << Polygon::nodePoint(nodes, static_cast<int>(v - 1));
            out << "\n";
        }
    }
}

int cellIndex(int row, int column, int columns)
{
    // The arguments are row then column, the reverse of the order of AidGrid::cellIndex(ci, cj).
    return column + row * columns;
}

void neighbourhoodCells(int cell, int columns, int rows, std::vector<int>& out)
{
    out.clear();
    if (columns <= 0)
        return;
    const int row = cell / columns;
    const int column = cell % columns;
    out.push_back(cell);
    for (int r = row - 1; r <= row + 1; ++r) {
        if (r < 0 || r >= rows)
            continue;
        for (int c = column - 1; c <= column + 1; ++c) {
            if (c < 0 || c >= columns || (r == row && c == column))
                continue;
            out.push_back(c + r * columns);
        }
    }
}

void squareRingCells(int cell, int columns, int rows, int r, std::vector<int>& out)
{
    out.clear();
    if (columns <= 0)
        return;
    const int column = cell % columns;
    const int row = cell / columns;
    // The first loop lists the right and left columns of the ring over all its rows, corners
    // included; the second adds the top and bottom rows without the corners. Example: r = 1 in the
    // interior gives 6 + 2 = 8 cells, and r = 0 gives the cell twice from the first loop.
    for (int dj = -r; dj <= r; ++dj) {
        const int rr = row + dj;
        if (rr < 0 || rr >= rows)
            continue;
        if (column + r < columns)
            out.push_back(column + r + rr * columns);
        if (column - r >= 0)
            out.push_back(column - r + rr * columns);
    }
    for (int di = 1 - r; di <= r - 1; ++di) {
        const int cc = column + di;
        if (cc < 0 || cc >= columns)
            continue;
        if (row + r < rows)
            out.push_back(cc + (row + r) * columns);
        if (row - r >= 0)
            out.push_back(cc + (row - r) * columns);
    }
}
