#pragma once
// A simple stand-in for the output spacing, for the tests and benchmarks of
// the repair passes: every segment of every ring cut into equal pieces of at
// most `spacing`, each new node taking the class of its segment. The
// segment lists are left as they were.

#include "Common/LineSegment.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/readers/PolygonFileReader.h"

#include <cstdint>
#include <vector>

namespace repairtest {

inline void cutSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double spacing)
{
    for (Polygon& polygon : reader.polygons) {
        if (polygon.ring.size() < 2)
            continue;
        std::vector<std::int32_t> ring{polygon.ring.front()};
        std::vector<std::int32_t> classes{polygon.segmentClasses.front()};
        for (std::size_t k = 0; k + 1 < polygon.ring.size(); ++k) {
            LineSegment s;
            s.set(nodes[static_cast<std::size_t>(polygon.ring[k])].point(),
                  nodes[static_cast<std::size_t>(polygon.ring[k + 1])].point());
            for (const Point2D& p : s.subdivide(spacing)) {
                appendPolygonNode(p, nodes);
                ring.push_back(lastPolygonNodeIndex(nodes));
                classes.push_back(polygon.segmentClasses[k]);
            }
            ring.push_back(polygon.ring[k + 1]);
            classes.push_back(polygon.segmentClasses[k + 1]);
        }
        polygon.ring.swap(ring);
        polygon.segmentClasses.swap(classes);
    }
}

} // namespace repairtest
