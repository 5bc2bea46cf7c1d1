/*
 * Answers which stored point is first within the search distance of a query point, checking a list
 * of grid cells in order. Within a cell, "first" means earliest in that cell's entry list.
 * squaresOf buckets each cell's points into squares whose side is the search distance. It builds
 * each cell once and keeps the result in cells_, either up front in parallel through sortCells or
 * on first use. firstNear picks the block of squares around the query, firstInCell walks those
 * squares for one cell, and firstInList tests squared distances against reach_.
 */
#include "brindle/preparation/NearPointIndex.h"

#include "brindle/preparation/PointSquares.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using pointsquares::squareCoordinate;
using pointsquares::squareKey;

// A table of squares is used while it has at most this many squares per
// point of the cell (plus a fixed allowance).
constexpr std::int64_t kSquaresPerPoint = 4;
constexpr std::int64_t kSquareAllowance = 4096;

} // namespace

// reach_ holds the squared distance so tests need no square root; side_ uses the absolute value,
// so a negative distance gives the same squares; cells_ gets one slot per grid cell so both index
// alike.
NearPointIndex::NearPointIndex(const BaseGrid& pointGrid, const OriginalPoints& points,
                               double searchDistance)
    : grid_(pointGrid),
      points_(points),
      reach_(searchDistance * searchDistance),
      side_(std::fabs(searchDistance)),
      cells_(pointGrid.size())
{
}

const NearPointIndex::CellSquares& NearPointIndex::squaresOf(int cell) const
{
    CellSquares& squares = cells_[static_cast<std::size_t>(cell)];
    if (squares.built)
        return squares;
    // Marked built before the empty check so an empty cell is not revisited; its order stays
    // empty, which firstInCell reads as no points.
    squares.built = true;
    const std::vector<BaseGridEntry>& entries = grid_[static_cast<std::size_t>(cell)].entries;
    if (entries.empty())
        return squares;

    // Square coordinates lie within +-2^30.
    std::vector<std::int32_t> is(entries.size());
    std::vector<std::int32_t> js(entries.size());
    // The bounds are seeded from the first point rather than from a sentinel value.
    std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Point2D p = points_[static_cast<std::size_t>(entries[k].index)].position;
        is[k] = static_cast<std::int32_t>(squareCoordinate(p.x, side_));
        js[k] = static_cast<std::int32_t>(squareCoordinate(p.y, side_));
        if (k == 0) {
            i0 = i1 = is[k];
            j0 = j1 = js[k];
        } else {
            i0 = std::min<std::int64_t>(i0, is[k]);
            i1 = std::max<std::int64_t>(i1, is[k]);
            j0 = std::min<std::int64_t>(j0, js[k]);
            j1 = std::max<std::int64_t>(j1, js[k]);
        }
    }
    squares.i0 = i0;
    squares.j0 = j0;
    squares.ni = i1 - i0 + 1;
    squares.nj = j1 - j0 + 1;
    const std::int64_t count = static_cast<std::int64_t>(entries.size());
    // With 100 points the limit is 4*100+4096 = 4496 squares, so a 60 by 70 box (4200) gets a
    // dense table while 70 by 70 (4900) falls back to sorted keys. The per-axis checks cap ni and
    // nj before their product is formed.
    squares.dense = squares.ni <= kSquaresPerPoint * count + kSquareAllowance &&
                    squares.nj <= kSquaresPerPoint * count + kSquareAllowance &&
                    squares.ni * squares.nj <= kSquaresPerPoint * count + kSquareAllowance;
    squares.order.resize(entries.size());
    if (squares.dense) {
        // Counting sort by square; positions stay ascending within a square.
        squares.start.assign(static_cast<std::size_t>(squares.ni * squares.nj + 1), 0);
        for (std::size_t k = 0; k < entries.size(); ++k)
            ++squares.start[static_cast<std::size_t>((js[k] - j0) * squares.ni + (is[k] - i0) + 1)];
        std::partial_sum(squares.start.begin(), squares.start.end(), squares.start.begin());
        // fill holds the next free slot of each square; taking k in ascending order gives the
        // ascending positions noted above.
        std::vector<std::uint32_t> fill(squares.start.begin(), squares.start.end() - 1);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::size_t s = static_cast<std::size_t>((js[k] - j0) * squares.ni + (is[k] - i0));
            squares.order[fill[s]++] = static_cast<std::int32_t>(k);
        }
    } else {
        std::iota(squares.order.begin(), squares.order.end(), 0);
        std::vector<std::uint64_t> keyOf(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k)
            keyOf[k] = squareKey(is[k], js[k]);
        // A stable sort keeps equal keys in ascending position, the same guarantee as the dense
        // table; keys runs parallel to order so equal_range can find a square's slice.
        std::stable_sort(squares.order.begin(), squares.order.end(),
                         [&keyOf](std::int32_t a, std::int32_t b) {
                             return keyOf[static_cast<std::size_t>(a)] < keyOf[static_cast<std::size_t>(b)];
                         });
        squares.keys.resize(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k)
            squares.keys[k] = keyOf[static_cast<std::size_t>(squares.order[k])];
    }
    return squares;
}

std::int32_t NearPointIndex::firstInList(int cell, Point2D v, const std::int32_t* begin,
                                         const std::int32_t* end) const
{
    const std::vector<BaseGridEntry>& entries = grid_[static_cast<std::size_t>(cell)].entries;
    // Returns the first position in range order whose distance is strictly below the reach, so a
    // point exactly at the distance is not near.
    for (const std::int32_t* k = begin; k != end; ++k) {
        const OriginalPoint& p = points_[static_cast<std::size_t>(entries[static_cast<std::size_t>(*k)].index)];
        if ((p.position - v).squaredLength() < reach_)
            return *k;
    }
    return -1;
}

std::int32_t NearPointIndex::firstInCell(int cell, Point2D v, std::int64_t i0, std::int64_t i1, std::int64_t j0,
                                         std::int64_t j1) const
{
    const CellSquares& squares = squaresOf(cell);
    if (squares.order.empty())
        return -1;
    // Only the squares of the cell's points.
    i0 = std::max(i0, squares.i0);
    j0 = std::max(j0, squares.j0);
    i1 = std::min(i1, squares.i0 + squares.ni - 1);
    j1 = std::min(j1, squares.j0 + squares.nj - 1);
    std::int32_t best = -1;
    for (std::int64_t j = j0; j <= j1; ++j) {
        for (std::int64_t i = i0; i <= i1; ++i) {
            const std::int32_t* begin = nullptr;
            const std::int32_t* end = nullptr;
            if (squares.dense) {
                const std::size_t s = static_cast<std::size_t>((j - squares.j0) * squares.ni + (i - squares.i0));
                begin = squares.order.data() + squares.start[s];
                end = squares.order.data() + squares.start[s + 1];
            } else {
                const std::uint64_t key = squareKey(i, j);
                const auto range = std::equal_range(squares.keys.begin(), squares.keys.end(), key);
                begin = squares.order.data() + (range.first - squares.keys.begin());
                end = squares.order.data() + (range.second - squares.keys.begin());
            }
            // Positions ascend within a square: the ones after the best so
            // far cannot win.
            if (best >= 0)
                end = std::lower_bound(begin, end, best);
            const std::int32_t found = firstInList(cell, v, begin, end);
            if (found >= 0)
                best = found;
        }
    }
    // Squares after the first hit only contribute earlier positions, so best ends as the smallest
    // position within reach over all squares.
    return best;
}

void NearPointIndex::sortCells(const std::vector<char>& wanted)
{
    const std::int64_t count = static_cast<std::int64_t>(std::min(wanted.size(), cells_.size()));
    // Each iteration touches only its own cell's slot in cells_; count stops at the shorter of
    // wanted and cells_.
    parallel::forEach(count, 1, [&](std::int64_t cell) {
        if (wanted[static_cast<std::size_t>(cell)] != 0)
            squaresOf(static_cast<int>(cell));
    });
}

int NearPointIndex::firstNear(Point2D v, const std::vector<int>& cells) const
{
    // A zero distance gives reach_ of zero and NaN fails the comparison, so neither finds
    // anything.
    if (!(reach_ > 0.0))
        return -1;
    // A point closer than the side differs from v by less than the side in
    // each coordinate, so its square lies between those of v - side and v + side.
    const std::int64_t i0 = squareCoordinate(v.x - side_, side_);
    const std::int64_t i1 = squareCoordinate(v.x + side_, side_);
    const std::int64_t j0 = squareCoordinate(v.y - side_, side_);
    const std::int64_t j1 = squareCoordinate(v.y + side_, side_);
    for (std::size_t r = 0; r < cells.size(); ++r) {
        const int cell = cells[r];
        if (cell < 0 || static_cast<std::size_t>(cell) >= grid_.size())
            continue;
        // A cell listed twice was walked at its first place.
        if (std::find(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(r), cell) !=
            cells.begin() + static_cast<std::ptrdiff_t>(r))
            continue;
        // The first cell with a hit ends the search, so an earlier cell in the list wins even if a
        // later one holds a closer point; the result is an index into points, not a position in
        // the cell.
        const std::int32_t k = firstInCell(cell, v, i0, i1, j0, j1);
        if (k >= 0)
            return grid_[static_cast<std::size_t>(cell)].entries[static_cast<std::size_t>(k)].index;
    }
    // -1 when no listed cell has a point within reach.
    return -1;
}
