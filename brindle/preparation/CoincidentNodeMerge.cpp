// Ring vertices closer together than the tolerance become one node. Entries
// are gathered per grid cell, polygon by polygon and position by position, so
// the vertex of the earlier polygon (or the earlier position of one ring)
// keeps its node and every later coinciding entry is redirected to it.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/CellEntries.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>

void mergeCoincidentNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                          double tolerance, BoundingBox box)
{
    // The vertex aid grid: its entries are kept by cell apart from the grid,
    // in the grid's cell order and append order.
    AidGrid grid;
    grid.initGeometry(box, spacing.resolution);
    CellEntries entries;
    entries.reset(grid.cellCount());
    // The cells to examine: those that hold a vertex of their own.
    std::vector<bool> examined(static_cast<std::size_t>(std::max(grid.cellCount(), 0)), false);
    std::vector<int> near;

    forEachRepairPolygon(reader, [&](int u, const Polygon& polygon) {
        const int ringSize = static_cast<int>(polygon.ring.size());
        for (int k = 0; k < ringSize; ++k) {
            const Point2D p = nodes[static_cast<std::size_t>(polygon.ring[static_cast<std::size_t>(k)])].point();
            grid.cellsNear(p, tolerance, near);
            if (near.empty())
                continue;
            examined[static_cast<std::size_t>(near.front())] = true;
            const int entry = entries.newEntry(u, k);
            for (int cell : near)
                entries.add(cell, entry);
        }
    });
    entries.group();

    // Entries that reach into a cell without a vertex of its own are not
    // compared there.
    for (const CellEntries::Group& group : entries.groups()) {
        if (!examined[static_cast<std::size_t>(group.cell)])
            continue;
        for (std::size_t a = group.begin; a + 1 < group.end; ++a) {
            Polygon& pa = reader.polygons[static_cast<std::size_t>(entries.entry(a).first)];
            const std::size_t ka = static_cast<std::size_t>(entries.entry(a).second);
            const Point2D A = nodes[static_cast<std::size_t>(pa.ring[ka])].point();
            for (std::size_t b = a + 1; b < group.end; ++b) {
                Polygon& pb = reader.polygons[static_cast<std::size_t>(entries.entry(b).first)];
                const std::size_t kb = static_cast<std::size_t>(entries.entry(b).second);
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

    entries.release();
    grid.release();
    for (Polygon& polygon : reader.polygons)
        polygon.filterNodes(nodes, 0);
    refreshSegments(reader, nodes);
    calculateXyBoxes(reader, nodes);
}
