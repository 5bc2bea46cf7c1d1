/*
 * Rebuilds each polygon's ring in list order, putting new nodes along segments longer than that
 * polygon's spacing. A new point on a polygon that is not a boundary is kept only when a boundary
 * contains it: a box index built once proposes candidate boundaries, and the containment test
 * confirms one. After a boundary's ring is rebuilt, the containment is told, so its edge index for
 * that ring is dropped.
 */
#include "brindle/preparation/OutputSpacing.h"

#include "brindle/preparation/PolygonBoxIndex.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/RingIndex.h"

#include <algorithm>
#include <cmath>
#include <iostream>

void make_output_spacing(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double interpolationSpacing,
                         std::vector<Polygon> resolutionPolygons)
{
    std::cout << "start make_output_spacing" << std::endl;

    const std::vector<int>& boundaries = reader.numBpolygons;
    PolygonBoxIndex boundaryIndex;
    boundaryIndex.build(reader.polygons, boundaries, nodes);
    // The boundaries' own test, with an edge index for the long rings; a
    // boundary's index is dropped when its own ring is rebuilt.
    rings::PolygonListContainment containment(reader.polygons, nodes);
    std::vector<char> isBoundary(reader.polygons.size(), 0);
    for (const int b : boundaries)
        if (b >= 0 && static_cast<std::size_t>(b) < isBoundary.size())
            isBoundary[static_cast<std::size_t>(b)] = 1;

    std::vector<std::int32_t> ring;
    std::vector<std::int32_t> classes;
    for (std::size_t p = 0; p < reader.polygons.size(); ++p) {
        Polygon& polygon = reader.polygons[p];
        if (polygon.ring.empty())
            continue;
        double spacing = interpolationSpacing;
        // A resolution index that is negative or past the end of resolutionPolygons falls back to
        // interpolationSpacing.
        if (polygon.resolutionIndex >= 0 &&
            static_cast<std::size_t>(polygon.resolutionIndex) < resolutionPolygons.size())
            spacing = resolutionPolygons[static_cast<std::size_t>(polygon.resolutionIndex)].outputSpacing;
        auto classAt = [&polygon](std::size_t k) {
            return k < polygon.segmentClasses.size() ? polygon.segmentClasses[k] : 0;
        };

        ring.clear();
        classes.clear();
        // Segment k runs from ring[k] to ring[k + 1], or back to ring[k] when no node follows it.
        const std::size_t segmentCount = std::min(polygon.segments.size(), polygon.ring.size());
        for (std::size_t k = 0; k < segmentCount; ++k) {
            ring.push_back(polygon.ring[k]);
            classes.push_back(classAt(k));
            const LineSegment& segment = polygon.segments[k];
            const int startNode = polygon.ring[k];
            const int endNode = k + 1 < polygon.ring.size() ? polygon.ring[k + 1] : startNode;
            const bool inUse = nodes[static_cast<std::size_t>(startNode)].remove < 3 ||
                               nodes[static_cast<std::size_t>(endNode)].remove < 3;
            // A segment is divided only when one of its end nodes has remove below 3 and its
            // squared length is above the squared spacing (length 5, spacing 2: 25 > 4); a NaN
            // length is never divided.
            if (!inUse || !(segment.squaredLength > spacing * spacing))
                continue;
            for (const Point2D& point : segment.subdivide(spacing)) {
                bool accepted = isBoundary[p] != 0;
                if (!accepted) {
                    for (const int b : boundaryIndex.candidates(point)) {
                        if (containment.contains(static_cast<std::size_t>(b), point)) {
                            accepted = true;
                            break;
                        }
                    }
                }
                // A rejected point is simply left out; the other accepted points of the same
                // segment are still added.
                if (!accepted)
                    continue;
                appendPolygonNode(point, nodes);
                nodes.back().polygonIndices.push_back(polygon.listIndex);
                ring.push_back(lastPolygonNodeIndex(nodes));
                classes.push_back(classAt(k));
            }
        }
        // A node after the last walked segment is kept, and one closing class, copied from the
        // last segment or 0 if there is none, ends the class list.
        if (segmentCount < polygon.ring.size())
            ring.push_back(polygon.ring[segmentCount]);
        classes.push_back(segmentCount > 0 ? classAt(segmentCount - 1) : 0);
        polygon.ring.swap(ring);
        polygon.segmentClasses.swap(classes);
        if (isBoundary[p] != 0)
            containment.ringChanged(p);
    }
}
