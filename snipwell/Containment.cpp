/*
 * Decides whether a point lies in a boundary polygon, counting its ring as inside. Degenerate
 * rings are matched exactly, larger rings add an exact edge walk to classifyPoint's
 * crossing-number result, and inner rings are tested recursively to cut out holes.
 */
#include "snipwell/Containment.h"

#include "Common/ExactGeometry.h"

namespace snipwell {

bool onRingExact(const Polygon& polygon, const Point2D& p, const std::vector<PolygonNode>& nodes)
{
    const std::vector<int>& ring = polygon.ring;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Point2D a = Polygon::nodePoint(nodes, ring[k]);
        const Point2D b = Polygon::nodePoint(nodes, ring[k + 1 == n ? 0 : k + 1]);
        if (rings::onSegmentExact(a, b, p)) return true;
    }
    return false;
}

bool containsInclusive(const Polygon& polygon, const Point2D& p, const std::vector<PolygonNode>& nodes)
{
    if (polygon.ring.empty() || !polygon.boxContains(p)) return false;
    const std::size_t n = polygon.ring.size();
    // Example: ring {3,4,5,3} gives n = 4 and m = 3, so the ring walk decides; {7,7} gives m = 1,
    // so only node 7 itself is inside.
    const std::size_t m = polygon.ring.back() == polygon.ring.front() ? n - 1 : n;
    bool inside = false;
    if (m < 1) {
        inside = false;
    } else if (m == 1) {
        const Point2D v = Polygon::nodePoint(nodes, polygon.ring[0]);
        inside = v.x == p.x && v.y == p.y;
    } else if (m == 2) {
        inside = rings::onSegmentExact(Polygon::nodePoint(nodes, polygon.ring[0]), Polygon::nodePoint(nodes, polygon.ring[1]),
                                p);
    } else {
        inside = polygon.classifyPoint(p, nodes) != -1 || onRingExact(polygon, p, nodes);
    }
    if (!inside) return false;
    for (const Polygon& inner : polygon.innerRings) {
        // Since holes use the same inclusive rule, a point on a hole's ring counts as outside.
        if (containsInclusive(inner, p, nodes)) return false;
    }
    return true;
}

} // namespace snipwell
