/*
 * Turns a raster of relative target areas and the resolution polygons into a desired area for each
 * triangle and node, and counts triangles far above their targets. rasterValueAt finds the raster
 * cell of a point, setTargetArea picks the factor of the last polygon that contains it, and
 * TargetAreaLookup multiplies the two. assignGridValues feeds that lookup the centroids and node
 * locations shifted back by origin. findOversizedTriangles uses only the polygon factor, capped by
 * maxArea, and merges per-thread results.
 */
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/TargetAreas.h"

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "Common/Reporting.h"
#include "brindle/geometry/Triangle2D.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/preparation/AreaGrid.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <cmath>

namespace {

// Column or row of a coordinate offset: truncated toward zero, then clamped
// to the raster, so that points outside take the nearest border cell. The
// clamp is done on the double so that far-away or non-finite offsets cannot
// overflow the integer.
std::int32_t cellIndex(double offset, double cellSize, std::int32_t cells)
{
    // An offset of 25 with cell size 10 gives q = 2. An offset of -3 truncates to -0.0, fails q >
    // 0 and maps to column 0, as NaN does.
    double q = std::trunc(offset / cellSize);
    if (!(q > 0.0))
        return 0;
    // With 5 cells, q = 7 clamps to 4. assignGridValues rejects rasters with no cells before any
    // lookup, so cells - 1 is a valid index there.
    if (q > static_cast<double>(cells - 1))
        return cells - 1;
    return static_cast<std::int32_t>(q);
}

// Holds only references, so it must not outlive the grid, polygons and nodes it is built from.
struct TargetAreaLookup {
    const AreaGrid& grid;
    const std::vector<Polygon>& polygons;
    const std::vector<PolygonNode>& nodes;
    double defaultFactor;

    double at(Point2D p) const { return setTargetArea(polygons, nodes, defaultFactor, p) * rasterValueAt(grid, p); }
};

} // namespace

double rasterValueAt(const AreaGrid& grid, Point2D p)
{
    const std::int32_t i = cellIndex(p.x - grid.min.x, grid.cellSize, grid.nx);
    const std::int32_t j = cellIndex(p.y - grid.min.y, grid.cellSize, grid.ny);
    // Values are stored row by row: cell (i, j) is entry j * nx + i. Column 2, row 3 of a raster
    // 10 wide is entry 32.
    return grid.values[static_cast<std::size_t>(j) * static_cast<std::size_t>(grid.nx) + static_cast<std::size_t>(i)];
}

double setTargetArea(const std::vector<Polygon>& polygons, const std::vector<PolygonNode>& nodes,
                     double defaultFactor, Point2D p)
{
    // A point that lies in no polygon keeps defaultFactor.
    double factor = defaultFactor;
    for (const Polygon& polygon : polygons) {
        // Later polygons override earlier ones, so where areas overlap, the last one in the list
        // wins.
        if (polygon.contains(p, nodes))
            factor = polygon.triangleTargetArea;
    }
    return factor;
}

int TriangleNet::assignGridValues(const AreaGrid& grid, const PolygonFileReader& /*reader*/,
                                  const std::vector<Polygon>& resolutionPolygons,
                                  const std::vector<PolygonNode>& resolutionNodes, std::string path,
                                  double defaultFactor, bool writeFile)
{
    // The raster needs a positive cell size and at least nx * ny values before any index is
    // formed; the negated test also rejects a NaN cell size.
    if (grid.nx <= 0 || grid.ny <= 0 || !(grid.cellSize > 0.0) ||
        grid.values.size() < static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny))
        return reportError("Error: the target-area raster is empty or incomplete", 1);

    outputfiles::OutputFileStream file;
    if (writeFile) {
        if (meshpass::openDebugFile(file, path) != 0)
            return 1;
        // The header holds triangleCount, while the loop writes only the listed triangles,
        // numbered from 1.
        file << triangleCount << "\n";
    }

    const TargetAreaLookup lookup{grid, resolutionPolygons, resolutionNodes, defaultFactor};
    const std::size_t triangles = static_cast<std::size_t>(listedTriangleCount());
    for (std::size_t t = 0; t < triangles; ++t) {
        MeshTriangle& tri = triangleList[t];
        // The raster and the polygons are in the delivered frame, so the relative centroid gets
        // origin added back.
        const double a = lookup.at(tri.centroidPoint + origin);
        tri.desiredArea = static_cast<float>(a);
        if (writeFile)
            file << t + 1 << " " << a << "\n";
    }
    const std::size_t nodes = static_cast<std::size_t>(listedNodeCount());
    for (std::size_t n = 0; n < nodes; ++n) {
        MeshNode& node = nodeList[n];
        // Nodes go through the same lookup as centroids, so a node and a triangle at one place get
        // the same value.
        node.desiredArea = static_cast<float>(lookup.at(node.location + origin));
    }

    return writeFile ? meshpass::closeDebugFile(file, path) : 0;
}

TriangleNet::OversizedTriangles TriangleNet::findOversizedTriangles(const std::vector<Polygon>& resolutionPolygons,
                                                                    const std::vector<PolygonNode>& resolutionNodes,
                                                                    double maxArea, double times) const
{
    struct Worst {
        std::size_t count = 0;
        double ratio = 0.0;
        std::int32_t triangle = -1;
        double target = 0.0;
    };
    // One accumulator per thread. Each worker updates only the Worst it is handed, and the loop
    // below merges them.
    std::vector<Worst> states(static_cast<std::size_t>(parallel::threadCount()));
    parallel::forEachWithStates(listedTriangleCount(), 1024, states, [&](Worst& own, std::int64_t t) {
        const MeshTriangle& tri = triangleList[static_cast<std::size_t>(t)];
        // setTargetArea falls back to maxArea outside every area, and min caps larger area
        // targets. A target of 50 with maxArea 30 gives 30.
        const double target =
            std::min(maxArea, setTargetArea(resolutionPolygons, resolutionNodes, maxArea, tri.centroidPoint + origin));
        const Point2D a = nodeList[static_cast<std::size_t>(tri.vertices[0])].location;
        const Point2D b = nodeList[static_cast<std::size_t>(tri.vertices[1])].location;
        const Point2D c = nodeList[static_cast<std::size_t>(tri.vertices[2])].location;
        // The area comes from the corners' current locations, not from the stored triangle area.
        const double area = Triangle2D(a, b, c).area();
        // With times 2 and target 10, an area of 20 is not counted but 20.5 is. The negated test
        // also skips a NaN product.
        if (!(area > times * target))
            return;
        ++own.count;
        const double ratio = area / target;
        // Items come in ascending order per thread: the first of equal ratios stays.
        if (ratio > own.ratio) {
            own.ratio = ratio;
            own.triangle = static_cast<std::int32_t>(t);
            own.target = target;
        }
    });
    OversizedTriangles result;
    double worst = 0.0;
    for (const Worst& own : states) {
        result.count += own.count;
        // Ties across threads go to the lower triangle index, so the result does not depend on how
        // the items were split among threads.
        if (own.triangle >= 0 &&
            (own.ratio > worst || (own.ratio == worst && own.triangle < result.largest))) {
            worst = own.ratio;
            result.largest = own.triangle;
            result.target = own.target;
        }
    }
    return result;
}
