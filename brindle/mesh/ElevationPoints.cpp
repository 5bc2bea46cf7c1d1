// Breakline clearance of the elevation points and the elevation points of
// every triangle.

#include "Common/LineSegment.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/readers/AreaPolygons.h"
#include "platform/tidewell/Tidewell.h"

#include <iostream>
#include <sstream>

void TavuMod::removeOrigPointsNearBreaklines(NodeBinGrid& grid, std::vector<LineSegment>& segments, double clearance,
                                             PolygonNumberLookup& lookup)
{
    if (debuglevel > 0)
        std::cout << "remove orig_points with distance from polygons < dist_crit" << std::endl;
    const int rings = static_cast<int>(clearance / grid.cellSize) + 1;
    const int cellCount = static_cast<int>(grid.cells.size());
    const std::vector<char> breakline = meshpass::breaklineFlags(segments, lookup);

    GaugeNote progress(11.0, 14.0, cellCount);
    std::vector<int> ring;
    std::vector<std::int32_t> nearby;  // breakline segments of the searched cells, in search order
    int removed = 0;
    for (int c = 0; c < cellCount; ++c) {
        progress.tick(c, false);
        const std::vector<std::int32_t>& points = grid.cells[static_cast<std::size_t>(c)].pointList;
        if (points.empty())
            continue;
        nearby.clear();
        for (const std::int32_t k : grid.cells[static_cast<std::size_t>(c)].segmentList) {
            if (breakline[static_cast<std::size_t>(k)])
                nearby.push_back(k);
        }
        for (int r = 1; r <= rings; ++r) {
            grid.ringCellsInto(c, r, ring);
            for (const int cell : ring) {
                for (const std::int32_t k : grid.cells[static_cast<std::size_t>(cell)].segmentList) {
                    if (breakline[static_cast<std::size_t>(k)])
                        nearby.push_back(k);
                }
            }
        }
        if (nearby.empty())
            continue;
        for (const std::int32_t pi : points) {
            MeshNode& p = origPoints.points[static_cast<std::size_t>(pi)];
            const double threshold = p.weight == 1 ? clearance : 0.05;
            for (const std::int32_t k : nearby) {
                if (segments[static_cast<std::size_t>(k)].distance(p.location) < threshold) {
                    p.removed = 1;
                    ++removed;
                    break;
                }
            }
        }
    }

    std::ostringstream text;
    text << "Removed " << removed << " from elevation points closer to breaklines than " << clearance << " m";
    PhaseNote note(1, text.str(), true);
}

void TavuMod::findOrigPoints(OrigPointList& points, NodeBinGrid& grid)
{
    std::cout << "first find orig_points for each triangle" << std::endl;

    // The points of every cell that are not removed, side by side in the
    // order of the cell's list, so that a triangle reads its cells' points
    // from one block each.
    struct CellPoint {
        Point2D position;
        std::int32_t index;
    };
    const std::vector<MeshNode>& list = points.points;
    const std::size_t cellCount = grid.cells.size();
    std::vector<std::size_t> first(cellCount + 1, 0);
    for (std::size_t c = 0; c < cellCount; ++c) {
        std::size_t kept = 0;
        for (const std::int32_t pi : grid.cells[c].pointList)
            kept += list[static_cast<std::size_t>(pi)].removed == 0 ? 1 : 0;
        first[c + 1] = first[c] + kept;
    }
    std::vector<CellPoint> cellPoints(first[cellCount]);
    for (std::size_t c = 0; c < cellCount; ++c) {
        std::size_t at = first[c];
        for (const std::int32_t pi : grid.cells[c].pointList) {
            const MeshNode& p = list[static_cast<std::size_t>(pi)];
            if (p.removed == 0)
                cellPoints[at++] = CellPoint{p.location, pi};
        }
    }

    for (MeshTriangle& t : triangleNet.triangleList) {
        const Triangle2D corners = t.getCornerPoints(triangleNet.nodeList);
        for (const std::int32_t cell : t.cells) {
            const std::size_t end = first[static_cast<std::size_t>(cell) + 1];
            for (std::size_t k = first[static_cast<std::size_t>(cell)]; k < end; ++k) {
                const CellPoint& p = cellPoints[k];
                if (t.isInBoundingBox(p.position) && corners.contains(p.position))
                    t.origPoints.push_back(p.index);
            }
        }
    }
}
