/*
 * Speeds up repeated point-in-polygon tests for one polygon with a lazily filled raster over its
 * box. The constructor sizes the grid from the number of ring entries and marks every cell that a
 * ring edge or the widened box border could touch. It then builds the direct containment
 * structure, and only after that is the index usable. contains answers from a cell's state when
 * the cell is classified and floods a whole edge-free region from one centre test when it is not.
 * Marked cells, points off the grid and unusable indices fall back to the direct test.
 */
#include "brindle/output/PolygonCellIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// Values stored in state_; classifyRegion overwrites only unknownCell, so edge cells stay edge
// cells.
constexpr std::int8_t unknownCell = 0;
constexpr std::int8_t edgeCell = 1;
constexpr std::int8_t insideCell = 2;
constexpr std::int8_t outsideCell = 3;

// Ring entries of a polygon and of all its inner rings, nested ones included.
std::size_t ringEntries(const Polygon& p)
{
    std::size_t n = p.ring.size();
    for (const Polygon& inner : p.innerRings) n += ringEntries(inner);
    return n;
}

// Largest absolute x or y over all rings, used to scale the rounding margin; an infinite
// coordinate makes it non-finite and turns the raster off.
double largestCoordinate(const Polygon& p, const std::vector<PolygonNode>& nodes)
{
    double m = 0.0;
    for (const std::int32_t i : p.ring) {
        const PolygonNode& n = nodes[static_cast<std::size_t>(i)];
        m = std::max(m, std::max(std::fabs(n.x), std::fabs(n.y)));
    }
    for (const Polygon& inner : p.innerRings) m = std::max(m, largestCoordinate(inner, nodes));
    return m;
}

} // namespace

PolygonCellIndex::PolygonCellIndex(const Polygon& polygon, const std::vector<PolygonNode>& nodes)
    : polygon_(polygon), nodes_(nodes)
{
    // Rings of fewer than three distinct vertices are left to the direct test.
    const std::size_t entries = ringEntries(polygon);
    const double largest = largestCoordinate(polygon, nodes);
    // Returning here leaves usable_ false, so every query goes to the direct test.
    if (polygon.ring.size() < 4 || !std::isfinite(largest)) {
        return;
    }
    const double width = polygon.box.max.x - polygon.box.min.x;
    const double height = polygon.box.max.y - polygon.box.min.y;
    // The negated comparisons also reject a NaN width or height.
    if (!(width > 0.0) || !(height > 0.0)) {
        return;
    }
    // About 64 cells per ring edge, so that few cells hold an edge.
    const double cells = std::min(4.0e6, std::max(1024.0, 64.0 * static_cast<double>(entries)));
    // Square cells of equal total area: an 80 by 80 box with 100 ring entries gives cells = 6400
    // and side = 1, then 81 columns and 81 rows after padding.
    const double side = std::sqrt(width * height / cells);
    // The margin covers the rounding of cell positions and of the crossing
    // test by many orders of magnitude.
    margin_ = 1e-6 * side + 1e-9 * (1.0 + largest);
    // The origin lies 2e-6 plus the margin below the box, outside the 1e-6 border that markRing
    // marks, so that border falls inside the grid.
    origin_ = Point2D(polygon.box.min.x - 2e-6 - margin_, polygon.box.min.y - 2e-6 - margin_);
    const double fullWidth = width + 4e-6 + 2.0 * margin_;
    const double fullHeight = height + 4e-6 + 2.0 * margin_;
    // Each axis is capped at 4096 cells; the cell sizes are then recomputed so the grid covers the
    // padded box exactly.
    nx_ = std::max(1, std::min(4096, static_cast<int>(std::ceil(fullWidth / side))));
    ny_ = std::max(1, std::min(4096, static_cast<int>(std::ceil(fullHeight / side))));
    cellWidth_ = fullWidth / nx_;
    cellHeight_ = fullHeight / ny_;
    state_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), unknownCell);
    // Edges are marked before any region is classified, because the flood fill must stop at every
    // edge cell.
    markRing(polygon);
    containment_.build(polygon, nodes);
    usable_ = true;
}

void PolygonCellIndex::markRing(const Polygon& ring)
{
    const std::size_t n = ring.ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Point2D a = Polygon::nodePoint(nodes_, ring.ring[k]);
        // The modulo joins the last entry back to the first, closing the ring.
        const Point2D b = Polygon::nodePoint(nodes_, ring.ring[(k + 1) % n]);
        markEdge(a, b);
    }
    // The box test of the direct answer has its own border: cells on it are
    // left to the direct test as well.
    const BoundingBox& box = ring.box;
    const Point2D lo(box.min.x - 1e-6, box.min.y - 1e-6);
    const Point2D hi(box.max.x + 1e-6, box.max.y + 1e-6);
    markEdge(lo, Point2D(hi.x, lo.y));
    markEdge(Point2D(hi.x, lo.y), hi);
    markEdge(hi, Point2D(lo.x, hi.y));
    markEdge(Point2D(lo.x, hi.y), lo);
    // Inner rings are marked recursively, so nested holes also bound the regions.
    for (const Polygon& inner : ring.innerRings) markRing(inner);
}

void PolygonCellIndex::markEdge(Point2D a, Point2D b)
{
    const double yLow = std::min(a.y, b.y) - margin_;
    const double yHigh = std::max(a.y, b.y) + margin_;
    // A row index is the floor of the distance from the origin divided by the cell height, clamped
    // to the grid.
    const int jFirst = std::max(0, static_cast<int>(std::floor((yLow - origin_.y) / cellHeight_)));
    const int jLast = std::min(ny_ - 1, static_cast<int>(std::floor((yHigh - origin_.y) / cellHeight_)));
    const double dy = b.y - a.y;
    for (int j = jFirst; j <= jLast; ++j) {
        // The part of the edge within the row, widened by the margin.
        const double rowLow = std::max(yLow, origin_.y + j * cellHeight_) - margin_;
        const double rowHigh = std::min(yHigh, origin_.y + (j + 1) * cellHeight_) + margin_;
        double xLow, xHigh;
        // A horizontal edge covers its whole x range in its single row; the threshold avoids
        // dividing by a vanishing dy.
        if (std::fabs(dy) < 1e-300) {
            xLow = std::min(a.x, b.x);
            xHigh = std::max(a.x, b.x);
        } else {
            // Parameters where the edge meets the row's lower and upper bounds, clamped to the
            // segment, give the edge's x extent within the row.
            const double t0 = std::min(1.0, std::max(0.0, (rowLow - a.y) / dy));
            const double t1 = std::min(1.0, std::max(0.0, (rowHigh - a.y) / dy));
            const double x0 = a.x + t0 * (b.x - a.x);
            const double x1 = a.x + t1 * (b.x - a.x);
            xLow = std::min(x0, x1);
            xHigh = std::max(x0, x1);
        }
        xLow -= margin_;
        xHigh += margin_;
        const int iFirst = std::max(0, static_cast<int>(std::floor((xLow - origin_.x) / cellWidth_)));
        const int iLast = std::min(nx_ - 1, static_cast<int>(std::floor((xHigh - origin_.x) / cellWidth_)));
        for (int i = iFirst; i <= iLast; ++i) {
            // Cells are stored row by row at index i + j * nx_.
            state_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_)] = edgeCell;
        }
    }
}

bool PolygonCellIndex::contains(Point2D p)
{
    if (!usable_) {
        return direct(p);
    }
    // The floor is kept in double and range-checked before the int cast, so distant points are
    // never converted out of range and NaN fails every comparison.
    const double fx = std::floor((p.x - origin_.x) / cellWidth_);
    const double fy = std::floor((p.y - origin_.y) / cellHeight_);
    if (!(fx >= 0.0 && fx < nx_ && fy >= 0.0 && fy < ny_)) {
        return direct(p);
    }
    const int i = static_cast<int>(fx);
    const int j = static_cast<int>(fy);
    std::int8_t& cell = state_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_)];
    if (cell == edgeCell) {
        return direct(p);
    }
    if (cell == unknownCell) {
        // cell is a reference into state_, so after the flood it reads the value just written.
        classifyRegion(i, j);
    }
    return cell == insideCell;
}

void PolygonCellIndex::classifyRegion(int i, int j)
{
    // Cells that no edge touches and that share a side lie on the same side
    // of every ring: the centre of one classifies all cells of the region.
    const Point2D centre(origin_.x + (i + 0.5) * cellWidth_, origin_.y + (j + 0.5) * cellHeight_);
    // One direct test at the centre decides the value for every cell the fill reaches.
    const std::int8_t value = direct(centre) ? insideCell : outsideCell;
    const std::size_t width = static_cast<std::size_t>(nx_);
    std::vector<std::size_t> pending;
    const std::size_t start = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * width;
    state_[start] = value;
    pending.push_back(start);
    // Depth-first fill over the four side neighbours with an explicit stack; each cell is pushed
    // at most once because it is set before it is pushed.
    while (!pending.empty()) {
        const std::size_t c = pending.back();
        pending.pop_back();
        const std::size_t ci = c % width;
        const std::size_t cj = c / width;
        const auto visit = [&](std::size_t n) {
            if (state_[n] == unknownCell) {
                state_[n] = value;
                pending.push_back(n);
            }
        };
        if (ci > 0) visit(c - 1);
        if (ci + 1 < width) visit(c + 1);
        if (cj > 0) visit(c - width);
        if (cj + 1 < static_cast<std::size_t>(ny_)) visit(c + width);
    }
}
