#include "brindle/preparation/BoundaryContainment.h"

#include <cmath>

namespace {

// Rings with fewer entries are walked whole.
constexpr std::size_t kIndexedRingSize = 64;

} // namespace

BoundaryContainment::BoundaryContainment(const std::vector<Polygon>& polygons, const std::vector<int>& boundaries,
                                         const std::vector<PolygonNode>& nodes)
    : polygons_(polygons), nodes_(nodes), rings_(polygons.size())
{
    boxes_.build(polygons, boundaries, nodes);
}

bool BoundaryContainment::insideAny(Point2D p)
{
    for (const int b : boxes_.candidates(p))
        if (contains(static_cast<std::size_t>(b), p))
            return true;
    return false;
}

bool BoundaryContainment::contains(std::size_t k, Point2D p)
{
    const Polygon& polygon = polygons_[k];
    if (polygon.ring.empty() || !polygon.boxContains(p))
        return false;
    if (classify(polygon, k, p) == -1)
        return false;
    for (const Polygon& inner : polygon.innerRings) {
        if (inner.contains(p, nodes_))
            return false;
    }
    return true;
}

int BoundaryContainment::classify(const Polygon& polygon, std::size_t k, Point2D p)
{
    if (polygon.ring.size() < kIndexedRingSize || k >= rings_.size() || !std::isfinite(p.x) || !std::isfinite(p.y))
        return polygon.classifyPoint(p, nodes_);
    if (!rings_[k]) {
        rings_[k] = std::make_unique<rings::RingIndex>();
        rings_[k]->build(polygon, nodes_);
    }
    return rings_[k]->covers() ? rings_[k]->classify(p) : polygon.classifyPoint(p, nodes_);
}
