/*
 * Answers whether a point lies in any polygon of a BoundarySet. It uses a per-polygon edge index
 * that pointInBoundaries builds lazily and rebuilds when the polygon or point count differs from
 * the counts recorded at build time. clear() resets the index, so the next test rebuilds it.
 */
#include "snipwell/BoundarySet.h"

#include "snipwell/Containment.h"

#include <cmath>

namespace snipwell {
namespace {

void buildIndex(BoundarySet& set)
{
    BoundarySet::Index& index = set.index;
    // Every slot is reset first, so a polygon with holes is left with a default-constructed index
    // rather than one from an earlier build.
    index.rings.assign(set.polygons.size(), rings::RingIndex());
    for (std::size_t i = 0; i < set.polygons.size(); ++i) {
        // Polygons with holes are left to containsInclusive.
        if (set.polygons[i].innerRings.empty()) index.rings[i].build(set.polygons[i], set.points);
    }
    index.polygonCount = set.polygons.size();
    index.pointCount = set.points.size();
    index.built = true;
}

} // namespace

void BoundarySet::clear()
{
    polygons.clear();
    points.clear();
    index = Index();
}

bool pointInBoundaries(BoundarySet& set, const Point2D& point)
{
    BoundarySet::Index& index = set.index;
    // Staleness is judged by the two counts alone.
    if (!index.built || index.polygonCount != set.polygons.size() || index.pointCount != set.points.size())
        buildIndex(set);

    const bool finite = std::isfinite(point.x) && std::isfinite(point.y);
    for (std::size_t i = 0; i < set.polygons.size(); ++i) {
        Polygon& polygon = set.polygons[i];
        const rings::RingIndex& ring = index.rings[i];
        if (finite && ring.covers()) {
            // The same decision as containsInclusive, with the ring walk
            // limited to the edges near the point.
            if (polygon.ring.empty() || !polygon.boxContains(point)) continue;
            if (ring.contains(point)) return true;
        } else if (containsInclusive(polygon, point, set.points)) {
            return true;
        }
    }
    return false;
}

} // namespace snipwell
