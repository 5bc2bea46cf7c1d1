// Ring vertices closer together than the tolerance become one node. Entries
// are gathered per grid cell, polygon by polygon and position by position, so
// the vertex of the earlier polygon (or the earlier position of one ring)
// keeps its node and every later coinciding entry is redirected to it.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>

void mergeCoincidentNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                          double tolerance, BoundingBox box)
{
    AidGrid grid;
    grid.init(box, spacing.resolution, 0);
    std::vector<int> examined;

    const int polygonCount = static_cast<int>(reader.polygons.size());
    for (int u = 0; u < polygonCount; ++u) {
        Polygon& polygon = reader.polygons[static_cast<std::size_t>(u)];
        polygon.insertions.clear();
        if (polygon.type == PolygonGroundType || polygon.type == PolygonKalvorArea ||
            polygon.type == PolygonResolutionArea)
            continue;
        const int ringSize = static_cast<int>(polygon.ring.size());
        for (int k = 0; k < ringSize; ++k) {
            const Point2D p = nodes[static_cast<std::size_t>(polygon.ring[static_cast<std::size_t>(k)])].point();
            const std::vector<int> near = grid.cellsNear(p, tolerance);
            if (near.empty())
                continue;
            examined.push_back(near.front());
            for (int cell : near)
                grid.lists[static_cast<std::size_t>(cell)].emplace_back(u, k);
        }
    }
    std::sort(examined.begin(), examined.end());
    examined.erase(std::unique(examined.begin(), examined.end()), examined.end());

    for (int cell : examined) {
        const auto& entries = grid.lists[static_cast<std::size_t>(cell)];
        const std::size_t n = entries.size();
        for (std::size_t a = 0; a + 1 < n; ++a) {
            Polygon& pa = reader.polygons[static_cast<std::size_t>(entries[a].first)];
            const std::size_t ka = static_cast<std::size_t>(entries[a].second);
            const Point2D A = nodes[static_cast<std::size_t>(pa.ring[ka])].point();
            for (std::size_t b = a + 1; b < n; ++b) {
                Polygon& pb = reader.polygons[static_cast<std::size_t>(entries[b].first)];
                const std::size_t kb = static_cast<std::size_t>(entries[b].second);
                const Point2D B = nodes[static_cast<std::size_t>(pb.ring[kb])].point();
                if (!A.equals(B, tolerance))
                    continue;
                nodes[static_cast<std::size_t>(pb.ring[kb])].remove = 2;
                PolygonNode& survivor = nodes[static_cast<std::size_t>(pa.ring[ka])];
                survivor.equalp = 1;
                survivor.remove = 0;
                pb.ring[kb] = pa.ring[ka];
            }
        }
    }

    grid.release();
    for (Polygon& polygon : reader.polygons)
        polygon.filterNodes(nodes, 0);
    calculateSegments(reader, nodes);
    calculateXyBoxes(reader, nodes);
}
