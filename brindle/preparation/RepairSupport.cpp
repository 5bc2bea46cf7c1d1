/*
 * Rebuilds the segment lists of the reader's polygons, skipping every polygon whose list already
 * matches its ring and node points, so rings that did not change keep their segments.
 */
#include "brindle/preparation/RepairSupport.h"

#include "brindle/readers/PolygonFileReader.h"

#include <cstring>

namespace {

// Bit for bit, so that a zero keeps its sign.
bool samePoint(Point2D a, const PolygonNode& n)
{
    // Comparing bits also makes a NaN coordinate match itself, which == would not.
    return std::memcmp(&a.x, &n.x, sizeof(double)) == 0 && std::memcmp(&a.y, &n.y, sizeof(double)) == 0;
}

bool segmentsUpToDate(const Polygon& polygon, const std::vector<PolygonNode>& nodes)
{
    const std::size_t n = polygon.ring.size();
    // A ring of zero or one entry has no segments, so it is current only when its list is empty.
    if (n < 2)
        return polygon.segments.empty();
    // One segment per consecutive pair of ring entries: a ring of 5 entries needs 4 segments.
    if (polygon.segments.size() != n - 1)
        return false;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const LineSegment& s = polygon.segments[k];
        const int a = polygon.ring[k];
        const int b = polygon.ring[k + 1];
        if (s.nodeA != a || s.nodeB != b || s.segmentCode != 0 || !s.cells.empty() ||
            !samePoint(s.start, nodes[static_cast<std::size_t>(a)]) ||
            !samePoint(s.end, nodes[static_cast<std::size_t>(b)]))
            return false;
    }
    return true;
}

} // namespace

void refreshSegments(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        if (!segmentsUpToDate(polygon, nodes))
            polygon.buildSegments(nodes);
    }
}
