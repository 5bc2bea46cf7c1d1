#include "brindle/preparation/PolygonBoxIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// The tolerance with which Polygon::contains tests its box.
constexpr double kBoxTolerance = 1e-6;
// Upper bound of cells along one side.
constexpr int kMaxSide = 2048;

struct Extent {
    double xlo, ylo, xhi, yhi;
};

bool isFinite(const Extent& e)
{
    return std::isfinite(e.xlo) && std::isfinite(e.ylo) && std::isfinite(e.xhi) && std::isfinite(e.yhi);
}

// The widened box exactly as the containment test computes its bounds.
Extent widenedBox(const Polygon& polygon, const std::vector<PolygonNode>& nodes)
{
    BoundingBox box = polygon.box;
    for (const std::int32_t n : polygon.ring)
        box.extend(Polygon::nodePoint(nodes, n));
    return Extent{box.min.x - kBoxTolerance, box.min.y - kBoxTolerance, box.max.x + kBoxTolerance,
                  box.max.y + kBoxTolerance};
}

} // namespace

void PolygonBoxIndex::build(const std::vector<Polygon>& polygons, const std::vector<int>& indices,
                            const std::vector<PolygonNode>& nodes)
{
    cells_.clear();
    anywhere_.clear();
    all_ = indices;
    nx_ = 0;
    ny_ = 0;

    std::vector<Extent> extents;
    extents.reserve(indices.size());
    bool any = false;
    Extent all{0.0, 0.0, 0.0, 0.0};
    for (const int k : indices) {
        const Extent e = widenedBox(polygons[static_cast<std::size_t>(k)], nodes);
        extents.push_back(e);
        if (!isFinite(e))
            continue;
        if (!any) {
            all = e;
            any = true;
        } else {
            all.xlo = std::min(all.xlo, e.xlo);
            all.ylo = std::min(all.ylo, e.ylo);
            all.xhi = std::max(all.xhi, e.xhi);
            all.yhi = std::max(all.yhi, e.yhi);
        }
    }

    if (any) {
        // About four cells per polygon, square, at most kMaxSide along a side.
        const double w = all.xhi - all.xlo;
        const double h = all.yhi - all.ylo;
        const double wanted = 4.0 * static_cast<double>(indices.size());
        double size = std::sqrt(std::max(w * h, 1e-300) / wanted);
        size = std::max({size, w / kMaxSide, h / kMaxSide, 1e-9});
        cellSize_ = size;
        x0_ = all.xlo;
        y0_ = all.ylo;
        nx_ = static_cast<int>(std::floor(w / cellSize_)) + 1;
        ny_ = static_cast<int>(std::floor(h / cellSize_)) + 1;
        cells_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), {});
    }

    for (std::size_t n = 0; n < indices.size(); ++n) {
        const Extent& e = extents[n];
        const int k = indices[n];
        if (!isFinite(e)) {
            anywhere_.push_back(k);
            for (auto& cell : cells_)
                cell.push_back(k);
            continue;
        }
        // The mapping from a coordinate to its cell is monotone, so every
        // point within the widened box falls into one of these cells.
        const int i0 = std::max(0, static_cast<int>(std::floor((e.xlo - x0_) / cellSize_)));
        const int j0 = std::max(0, static_cast<int>(std::floor((e.ylo - y0_) / cellSize_)));
        const int i1 = std::min(nx_ - 1, static_cast<int>(std::floor((e.xhi - x0_) / cellSize_)));
        const int j1 = std::min(ny_ - 1, static_cast<int>(std::floor((e.yhi - y0_) / cellSize_)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                cells_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_)]
                    .push_back(k);
    }
}

const std::vector<int>& PolygonBoxIndex::candidates(Point2D p) const
{
    if (std::isnan(p.x) || std::isnan(p.y))
        return all_;
    if (nx_ == 0)
        return anywhere_;
    const double fi = std::floor((p.x - x0_) / cellSize_);
    const double fj = std::floor((p.y - y0_) / cellSize_);
    // Outside the cells: only the polygons without a finite box.
    if (!(fi >= 0.0 && fi < nx_ && fj >= 0.0 && fj < ny_))
        return anywhere_;
    return cells_[static_cast<std::size_t>(fi) + static_cast<std::size_t>(fj) * static_cast<std::size_t>(nx_)];
}
