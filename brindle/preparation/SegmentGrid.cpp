// The segment aid grid shared by the crossing search and the node snapping.
//
// A segment belongs to cell (i, j) of its bounding box's clamped cell range
// when the foot point F of the cell centre C on the segment lies within one
// cell size of C in x and in y. Since F lies on the segment, C then lies in the
// band of Chebyshev half-width "cell size" around the segment. The walk below
// visits, column by column, only the rows whose centres fall into that band
// (widened by a small margin for rounding) and applies the exact rule to each,
// so a long diagonal street costs its length in cells, not its box's area.
// Short segments, whose boxes have hardly more cells than their bands, are
// tested cell by cell over the box.
//
// fillSegmentGrid enters the segments into the grid's own per-cell lists. The
// passes keep the same entries in one list by cell instead (CellEntries),
// which spares a list for each of the grid's cells.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/CellEntries.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cmath>

namespace {

// LineSegment::containsPoint, computed here in the same steps (the foot point
// as LineSegment::distanceWithFoot finds it, without the distance): the walk
// calls it for every cell it examines. The grid tests hold the two equal.
inline bool footWithin(const LineSegment& s, Point2D p, double tol)
{
    Point2D foot = s.end;
    if (s.squaredLength <= 1e-14) {
        foot = s.start;
    } else {
        const Point2D w = p - s.start;
        const double t = s.direction.dot(w) / s.squaredLength;
        if (t < 0.0)
            foot = s.start;
        else if (t <= 1.0)
            foot = s.start.plusScaled(t, s.direction);
    }
    return p.x - tol <= foot.x && foot.x <= p.x + tol && p.y - tol <= foot.y && foot.y <= p.y + tol;
}

// The first row j of j0 .. j1 whose centre is at least v (above v when
// beyond), or j1 + 1 when there is none. The row centres ascend; the guess
// from the cell size is corrected against the stored centres.
int firstRowFrom(const AidGrid& grid, double v, int j0, int j1, bool beyond)
{
    const float* centre = grid.centreY.data();
    auto below = [&](int j) {
        const double c = centre[static_cast<std::size_t>(j)];
        return beyond ? c <= v : c < v;
    };
    const double guess = (v - grid.y0) / grid.cellSize() - 0.5;
    int j = j0;
    if (guess > j1 + 1)
        j = j1 + 1;
    else if (guess > j0)
        j = static_cast<int>(std::ceil(guess));
    while (j > j0 && !below(j - 1))
        --j;
    while (j <= j1 && below(j))
        ++j;
    return j;
}

bool isFinite(Point2D p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The rule applied to every cell of the clamped box range: for short
// segments, whose box has hardly more cells than their band, and for segments
// with coordinates that are not finite, whose foot points do not follow the
// geometry.
void scanBox(const AidGrid& grid, const LineSegment& segment, int i0, int j0, int i1, int j1,
             std::vector<int>& cells)
{
    const double cs = grid.cellSize();
    for (int i = i0; i <= i1; ++i) {
        for (int j = j0; j <= j1; ++j) {
            if (grid.isInside(i, j) &&
                footWithin(segment,
                           Point2D(grid.centreX[static_cast<std::size_t>(i)], grid.centreY[static_cast<std::size_t>(j)]),
                           cs))
                cells.push_back(grid.cellIndex(i, j));
        }
    }
}

} // namespace

void segmentGridCells(const AidGrid& grid, const LineSegment& segment, std::vector<int>& cells)
{
    if (grid.nx <= 0 || grid.ny <= 0)
        return;
    const Point2D a = segment.start;
    const Point2D b = segment.end;
    const Point2D lo(std::min(a.x, b.x), std::min(a.y, b.y));
    const Point2D hi(std::max(a.x, b.x), std::max(a.y, b.y));
    int i0 = 0;
    int j0 = 0;
    int i1 = 0;
    int j1 = 0;
    grid.clampedCellOf(lo, i0, j0);
    grid.clampedCellOf(hi, i1, j1);
    const long long columns = i1 - i0 + 1;
    const long long rows = j1 - j0 + 1;
    if (columns * rows <= 4 * (columns + rows) || !isFinite(a) || !isFinite(b)) {
        scanBox(grid, segment, i0, j0, i1, j1, cells);
        return;
    }

    const double cs = grid.cellSize();
    // The foot point is computed, not exact; the margin covers its rounding
    // and that of the band's limits many times over.
    const double magnitude = std::max(std::max(std::fabs(a.x), std::fabs(a.y)), std::max(std::fabs(b.x), std::fabs(b.y)));
    const double margin = 1e-7 * (1.0 + cs + magnitude);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;

    for (int i = i0; i <= i1; ++i) {
        const double cx = grid.centreX[static_cast<std::size_t>(i)];
        const double left = cx - cs - margin;
        const double right = cx + cs + margin;
        // The part of the segment whose x lies within one cell size of the column centre.
        double ylo = 0.0;
        double yhi = 0.0;
        if (dx == 0.0) {
            if (a.x < left || a.x > right)
                continue;
            ylo = lo.y;
            yhi = hi.y;
        } else {
            double t1 = (left - a.x) / dx;
            double t2 = (right - a.x) / dx;
            if (t1 > t2)
                std::swap(t1, t2);
            const double ta = std::max(0.0, t1);
            const double tb = std::min(1.0, t2);
            if (ta > tb)
                continue;
            const double ya = ta == 0.0 ? a.y : a.y + ta * dy;
            const double yb = tb == 1.0 ? b.y : a.y + tb * dy;
            ylo = std::min(ya, yb);
            yhi = std::max(ya, yb);
        }
        const double bandLow = ylo - cs - margin;
        const double bandHigh = yhi + cs + margin;
        const int first = firstRowFrom(grid, bandLow, j0, j1, false);
        const int last = firstRowFrom(grid, bandHigh, first, j1, true);
        for (int j = first; j < last; ++j) {
            if (footWithin(segment, Point2D(cx, static_cast<double>(grid.centreY[static_cast<std::size_t>(j)])), cs))
                cells.push_back(grid.cellIndex(i, j));
        }
    }
}

namespace {

// Calls add (cells, polygon index, segment index) with the cells of every
// segment of the polygons that take part, in the order of the grid fill, and
// empties every polygon's queued insertions.
template <typename Add>
void forEachSegmentCell(PolygonFileReader& reader, const AidGrid& grid, Add add)
{
    std::vector<int> segmentCells;
    forEachRepairPolygon(reader, [&](int u, Polygon& polygon) {
        const int segmentCount = static_cast<int>(polygon.segments.size());
        for (int k = 0; k < segmentCount; ++k) {
            segmentCells.clear();
            segmentGridCells(grid, polygon.segments[static_cast<std::size_t>(k)], segmentCells);
            add(segmentCells, u, k);
        }
    });
}

} // namespace

void fillSegmentGrid(PolygonFileReader& reader, AidGrid& grid, std::set<int>& cells)
{
    std::vector<int> occupied;
    forEachSegmentCell(reader, grid, [&](const std::vector<int>& segmentCells, int u, int k) {
        for (int cell : segmentCells) {
            auto& list = grid.lists[static_cast<std::size_t>(cell)];
            if (list.empty())
                occupied.push_back(cell);
            list.emplace_back(u, k);
        }
    });
    // Each cell was collected once, when it received its first entry; sorted,
    // they go into the set at its end.
    std::sort(occupied.begin(), occupied.end());
    cells.insert(occupied.begin(), occupied.end());
}

void collectSegmentEntries(PolygonFileReader& reader, const AidGrid& grid, CellEntries& entries)
{
    entries.reset(grid.cellCount());
    // Room for the items: a short segment reaches a few cells.
    std::size_t segments = 0;
    for (const Polygon& polygon : reader.polygons)
        segments += polygon.segments.size();
    entries.reserve(8 * segments);
    forEachSegmentCell(reader, grid, [&](const std::vector<int>& segmentCells, int u, int k) {
        if (segmentCells.empty())
            return;
        const int entry = entries.newEntry(u, k);
        for (int cell : segmentCells)
            entries.add(cell, entry);
    });
    entries.group();
}
