/*
 * Cleaning passes over the reader's polygons and the shared node list: boxes and segments are
 * rebuilt from rings, identical nodes are flagged, resolution areas are assigned, and rings are
 * simplified, closed, checked and reoriented. Read points are also flagged when no boundary
 * polygon holds them. Most passes run polygon by polygon in list order through Polygon's own
 * methods. Two passes use grids: identical nodes are sought only within one vertex-grid cell, and
 * the outside test rasterizes the boundaries first, so only points on empty or outside cells need
 * an exact containment test.
 */
#include "brindle/preparation/PolygonCleaning.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/BoundaryContainment.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/readers/NodeFileReader.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <utility>

namespace {

// Tolerance of identical points.
constexpr double kIdentical = 1e-12;

// Below this many entries a cell compares every pair.
constexpr std::size_t kPlainPairLimit = 16;

// Sets equalp on both nodes when their points agree within kIdentical; the flag is never cleared
// here, so one matching pair marks a node for good.
void markIfIdentical(std::vector<PolygonNode>& nodes, std::int32_t a, std::int32_t b)
{
    PolygonNode& na = nodes[static_cast<std::size_t>(a)];
    PolygonNode& nb = nodes[static_cast<std::size_t>(b)];
    if (na.point().equals(nb.point(), kIdentical)) {
        na.equalp = 1;
        nb.equalp = 1;
    }
}

} // namespace

void calculateXyBoxes(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        polygon.computeBoundingBox(nodes);
    }
}

void calculateSegments(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        polygon.buildSegments(nodes);
    }
}

void markIdenticalPoints(PolygonFileReader& /*reader*/, std::vector<PolygonNode>& nodes, int debuglevel,
                         const BaseGrid& vertexGrid, int nx, int ny)
{
    if (debuglevel > 0)
        std::cout << "--> mark identical points" << std::endl;
    // Only nodes binned into the same cell are compared, and cells past either nx * ny or the
    // grid's size are not visited.
    const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    std::vector<std::pair<double, std::int32_t>> byX;
    for (std::size_t c = 0; c < cells && c < vertexGrid.size(); ++c) {
        const std::vector<BaseGridEntry>& entries = vertexGrid[c].entries;
        const std::size_t n = entries.size();
        if (n < 2)
            continue;
        // A cell of up to 16 entries compares every pair, at most 120 comparisons, instead of
        // sorting.
        if (n <= kPlainPairLimit) {
            for (std::size_t a = 0; a + 1 < n; ++a)
                for (std::size_t b = a + 1; b < n; ++b)
                    markIfIdentical(nodes, entries[a].index, entries[b].index);
            continue;
        }
        // Two nodes can only be equal when their x differ by less than the
        // tolerance: sorted by x, each node is compared with the run after it.
        byX.clear();
        for (const BaseGridEntry& e : entries)
            byX.emplace_back(nodes[static_cast<std::size_t>(e.index)].x, e.index);
        std::sort(byX.begin(), byX.end());
        // With x sorted ascending, the run for a ends at the first b whose x is kIdentical or more
        // above it. Example: x values 2.0, 2.0, 2.5 compare the first two nodes and stop at 2.5.
        for (std::size_t a = 0; a + 1 < n; ++a)
            for (std::size_t b = a + 1; b < n && byX[b].first - byX[a].first < kIdentical; ++b)
                markIfIdentical(nodes, byX[a].second, byX[b].second);
    }
}

// Every area is tried, and the inner break only ends the search within one area, so the
// highest-index area holding any ring node wins. With nodes in areas 0 and 2 the result is 2, and
// it is -1 when none holds one; negative node indices are skipped.
std::int32_t resolutionAreaOf(const Polygon& polygon, const std::vector<PolygonNode>& nodes,
                              const std::vector<Polygon>& areas, const std::vector<PolygonNode>& areaNodes)
{
    std::int32_t found = -1;
    for (std::size_t r = 0; r < areas.size(); ++r) {
        for (const std::int32_t n : polygon.ring) {
            if (n >= 0 && areas[r].contains(Polygon::nodePoint(nodes, n), areaNodes)) {
                found = static_cast<std::int32_t>(r);
                break;
            }
        }
    }
    return found;
}

void assignResolutionPolygons(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                              std::vector<Polygon> resolutionPolygons, Point2D origin)
{
    std::vector<PolygonNode> resolutionNodes;
    prepareResolutionPolygons(resolutionNodes, resolutionPolygons, origin);
    for (Polygon& polygon : reader.polygons)
        polygon.resolutionIndex = resolutionAreaOf(polygon, nodes, resolutionPolygons, resolutionNodes);
}

void simplifyPolygons(PolygonFileReader& reader, SpacingParameters spacing, std::vector<PolygonNode>& nodes,
                      const std::vector<Polygon>& resolutionPolygons)
{
    for (Polygon& polygon : reader.polygons) {
        // Streets always use the edge distance, even inside a resolution area; other polygons take
        // their area's distance when the index is valid, else the general one.
        double tolerance = spacing.generalizationDistance;
        if (polygon.type == PolygonStreet) {
            tolerance = spacing.generalizationDistanceEdges;
        } else if (polygon.resolutionIndex >= 0 &&
                   static_cast<std::size_t>(polygon.resolutionIndex) < resolutionPolygons.size()) {
            tolerance = resolutionPolygons[static_cast<std::size_t>(polygon.resolutionIndex)].generalizationDistance;
        }
        polygon.simplify(tolerance, nodes);
    }
}

void checkDegeneracy(PolygonFileReader& reader)
{
    for (Polygon& polygon : reader.polygons)
        polygon.checkDegenerate();
}

void mergeClosingNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double tolerance)
{
    for (Polygon& polygon : reader.polygons)
        if (polygon.isClosedType())
            polygon.mergeClosingNode(nodes, tolerance);
}

void flagPointsOutsideBoundary(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                               NodeFileReader& points, BoundingBox box, SpacingParameters spacing)
{
    // The raster of the boundaries over the whole box keeps the points of
    // every cell that a boundary covers along a scan line of its column. Only
    // the cell values are used: the grid is built without entry lists.
    AidGrid grid;
    grid.initGeometry(box, spacing.resolution, true);
    grid.initialValue = 0;
    grid.values.assign(static_cast<std::size_t>(grid.nCells), 0);
    // Each boundary b is drawn with value b + 1, so a cell value of 0 means no boundary covered
    // it.
    for (const int b : reader.numBpolygons)
        grid.rasterizePolygon(reader.polygons[static_cast<std::size_t>(b)], static_cast<std::uint32_t>(b + 1));
    // A scan line can miss part of a column (an edge between the line and the
    // next column, a crossing at a vertex): a point the raster leaves out is
    // kept when a boundary contains it.
    // The raster answers for most points, on all threads; the others are
    // tested against the boundaries after, in point order.
    constexpr std::int64_t kRange = 1 << 16;
    const std::int64_t n = static_cast<std::int64_t>(points.points.size());
    // Points are split into ranges of 65536, with one task and one open list each, so threads
    // never write the same list; n = 100000 gives two ranges, and n = 0 gives none.
    std::vector<std::vector<std::int32_t>> open(static_cast<std::size_t>((n + kRange - 1) / kRange));
    parallel::forEach(static_cast<std::int64_t>(open.size()), 1, [&](std::int64_t r) {
        for (std::int64_t k = r * kRange, end = std::min(n, (r + 1) * kRange); k < end; ++k) {
            int i = 0;
            int j = 0;
            grid.cellOf(points.points[static_cast<std::size_t>(k)].position, i, j);
            if (!grid.isInside(i, j) || grid.valueAt(grid.cellIndex(i, j)) == 0)
                open[static_cast<std::size_t>(r)].push_back(static_cast<std::int32_t>(k));
        }
    });
    grid.release();
    BoundaryContainment containment(reader.polygons, reader.numBpolygons, nodes);
    // Open points are tested in point order; those no boundary holds get outside = 1, and no
    // point's flag is cleared here.
    for (const std::vector<std::int32_t>& list : open) {
        for (const std::int32_t k : list) {
            OriginalPoint& point = points.points[static_cast<std::size_t>(k)];
            if (!containment.insideAny(point.position))
                point.outside = 1;
        }
    }
}

void closePolygonRings(PolygonFileReader& reader, std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        if (!polygon.isClosedType() || !polygon.active)
            continue;
        polygon.filterNodes(nodes, 0);
        // active is read again after filterNodes, and only a polygon that is still active has its
        // ring closed and its segments rebuilt.
        if (polygon.active) {
            polygon.closeRing();
            polygon.buildSegments(nodes);
        }
    }
}

void correctPolygonOrientation(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        if (polygon.ring.size() < 3)
            continue;
        const int o = polygon.orientation(nodes);
        // Boundary, fill and courtyard rings are reversed on a negative orientation, and house,
        // wall and river rings on one of 1 or more. Streets and control sections are reversed only
        // when closed (first node equals last) and negative; other types keep their direction.
        switch (polygon.type) {
        case PolygonBoundary:
        case PolygonFill:
        case PolygonCourtyard:
            if (o < 0)
                polygon.reverse();
            break;
        case PolygonHouse:
        case PolygonWall:
        case PolygonRiver:
            if (o >= 1)
                polygon.reverse();
            break;
        case PolygonStreet:
        case PolygonControlSection:
            if (polygon.ring.front() == polygon.ring.back() && o < 0)
                polygon.reverse();
            break;
        default:
            break;
        }
    }
}
