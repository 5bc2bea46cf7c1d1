// The segment aid grid shared by the crossing search and the node snapping.
//
// A segment belongs to cell (i, j) of its bounding box's clamped cell range
// when the foot point F of the cell centre C on the segment lies within one
// cell size of C in x and in y. Since F lies on the segment, C then lies in the
// band of Chebyshev half-width "cell size" around the segment. The walk below
// visits, column by column, only the rows whose centres fall into that band
// (widened by a small margin for rounding) and applies the exact rule to each,
// so a long diagonal street costs its length in cells, not its box's area.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cmath>

namespace {

bool takesPart(const Polygon& polygon)
{
    return polygon.type != PolygonGroundType && polygon.type != PolygonKalvorArea &&
           polygon.type != PolygonResolutionArea;
}

bool isFinite(Point2D p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The rule applied to every cell of the clamped box range; kept for segments
// with coordinates that are not finite, whose foot points do not follow the
// geometry.
void scanBox(const AidGrid& grid, const LineSegment& segment, int i0, int j0, int i1, int j1,
             std::vector<int>& cells)
{
    const double cs = grid.cellSize();
    for (int i = i0; i <= i1; ++i) {
        for (int j = j0; j <= j1; ++j) {
            if (grid.isInside(i, j) && segment.containsPoint(grid.cellCentre(i, j), cs))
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
    if (!isFinite(a) || !isFinite(b)) {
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
    const float* rowCentres = grid.centreY.data();
    const float* rowBegin = rowCentres + j0;
    const float* rowEnd = rowCentres + j1 + 1;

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
        // Row centres are stored in ascending order.
        const float* first =
            std::lower_bound(rowBegin, rowEnd, bandLow, [](float c, double v) { return static_cast<double>(c) < v; });
        const float* last =
            std::upper_bound(first, rowEnd, bandHigh, [](double v, float c) { return v < static_cast<double>(c); });
        for (const float* row = first; row != last; ++row) {
            const int j = static_cast<int>(row - rowCentres);
            if (segment.containsPoint(grid.cellCentre(i, j), cs))
                cells.push_back(grid.cellIndex(i, j));
        }
    }
}

void fillSegmentGrid(PolygonFileReader& reader, AidGrid& grid, std::set<int>& cells)
{
    std::vector<int> segmentCells;
    std::vector<int> occupied;
    const int polygonCount = static_cast<int>(reader.polygons.size());
    for (int u = 0; u < polygonCount; ++u) {
        Polygon& polygon = reader.polygons[static_cast<std::size_t>(u)];
        polygon.insertions.clear();
        if (!takesPart(polygon))
            continue;
        const int segmentCount = static_cast<int>(polygon.segments.size());
        for (int k = 0; k < segmentCount; ++k) {
            segmentCells.clear();
            segmentGridCells(grid, polygon.segments[static_cast<std::size_t>(k)], segmentCells);
            for (int cell : segmentCells) {
                auto& list = grid.lists[static_cast<std::size_t>(cell)];
                if (list.empty())
                    occupied.push_back(cell);
                list.emplace_back(u, k);
            }
        }
    }
    // Each cell was collected once, when it received its first entry; sorted,
    // they go into the set at its end.
    std::sort(occupied.begin(), occupied.end());
    cells.insert(occupied.begin(), occupied.end());
}
