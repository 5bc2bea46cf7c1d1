// The attribute pass over the refined mesh: bin grid, constrained edges,
// smoothing shapes, elevation points, triangle elevations, fills, ground-type
// and kalvor areas, node elevations, class codes and sink smoothing.

#include "Common/LineSegment.h"
#include "Common/Reporting.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/ElevationOscillations.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/readers/ModelRange.h"
#include "Common/ParallelLoops.h"
#include "platform/tidewell/Tidewell.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

// Marks a node whose elevation is not yet set; nodeNotSet matches it within 1e-6.
const double kNodeNotSet = -11111.11;

bool nodeNotSet(double z)
{
    return std::fabs(z - kNodeNotSet) <= 1e-6;
}

// Columns (or rows) of the grid over an extent; -1 when the count is not a
// number an int can hold.
int gridCount(double extent, double cellSize)
{
    // Whole cells over the extent, plus one when the remainder reaches a tenth of a cell: extent
    // 100 with cell 10 gives trunc(10.9) = 10, and extent 101 gives 11. The negated test also
    // rejects NaN.
    const double n = std::trunc((extent + 0.9 * cellSize) / cellSize);
    if (!(n > -1.0 && n < static_cast<double>(std::numeric_limits<int>::max())))
        return -1;
    return static_cast<int>(n);
}

} // namespace

int TavuMod::calculateAttributes(double cellSize, NodeBinGrid& grid, Point2D gridMin, Point2D gridMax,
                                 double smoothingLength, double smoothingStretch, double clearance,
                                 PolygonNumberLookup& lookup, Point2D flightDirection, double deletePeaksValue,
                                 std::string circleFile, std::string ellipseFile, std::string exceptionFile,
                                 double sinkDepth, std::vector<PolygonNode>& areaNodes, int debuglevel_)
{
    TriangleNet& net = triangleNet;
    if (debuglevel_ > 0) {
        std::cout << "--> preparation for calculating attributes" << std::endl;
        std::cout << "    binning ..." << std::endl;
    }

    // Grid over the box; a grid whose cells cannot all be numbered counts as
    // one that cannot be built.
    const int nx = gridCount(gridMax.x - gridMin.x, cellSize);
    const int ny = gridCount(gridMax.y - gridMin.y, cellSize);
    // The product is checked in double so that nx * ny cannot overflow int before the comparison;
    // a zero or -1 count from gridCount fails here as well.
    if (nx <= 0 || ny <= 0 ||
        static_cast<double>(nx) * static_cast<double>(ny) > static_cast<double>(std::numeric_limits<int>::max()) ||
        grid.init(nx, ny, cellSize, gridMin) != 0)
        return reportError("Failed to initialize grid", 1);

    // Binning, on all threads: every cell's lists hold their points, nodes
    // and triangles in ascending order.
    auto& points = origPoints.points;
    // Points are passed to cellOf relative to gridMin; this one mapping bins the points, the nodes
    // and the triangle centroids.
    const auto cellOfPoint = [&grid, gridMin](Point2D p) {
        int i = 0;
        int j = 0;
        grid.cellOf(p - gridMin, i, j);
        return grid.cellIndex(i, j);
    };
    parallel::appendToListsInOrder(
        static_cast<std::int64_t>(points.size()), grid.cells.size(),
        [&](std::int64_t p, auto visit) { visit(cellOfPoint(points[static_cast<std::size_t>(p)].location)); },
        [&](std::int64_t c) -> std::vector<std::int32_t>& {
            return grid.cells[static_cast<std::size_t>(c)].pointList;
        });

    // Each node's cell is stored first, because the node lists below, the triangles' cell boxes
    // and the search for nodes without elevation all read node.cell.
    parallel::forEach(static_cast<std::int64_t>(net.nodeList.size()), 1 << 14, [&](std::int64_t n) {
        MeshNode& node = net.nodeList[static_cast<std::size_t>(n)];
        node.cell = cellOfPoint(node.location);
    });
    parallel::appendToListsInOrder(
        static_cast<std::int64_t>(net.nodeList.size()), grid.cells.size(),
        [&](std::int64_t n, auto visit) { visit(net.nodeList[static_cast<std::size_t>(n)].cell); },
        [&](std::int64_t c) -> std::vector<std::int32_t>& {
            return grid.cells[static_cast<std::size_t>(c)].nodeList;
        });

    // Triangles: the cells of the box spanned by the vertex cells, column by
    // column.
    {
        const std::size_t count = net.triangleList.size();
        std::vector<IntBox> boxes(count);
        parallel::forEach(static_cast<std::int64_t>(count), 1 << 12, [&](std::int64_t t) {
            MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
            tri.centroidCell = cellOfPoint(tri.centroidPoint);
            IntBox& box = boxes[static_cast<std::size_t>(t)];
            // The triangle is listed in every cell of the box spanned by its vertex cells, so a
            // thin slanted triangle is listed in cells it never crosses. Vertex cells (2,3), (5,3)
            // and (4,6) give 4 × 4 = 16 cells, which is what the reserve below allows for.
            box.set(grid.nx - 1, 0, grid.ny - 1, 0);
            for (int k = 0; k < 3; ++k) {
                int i = 0;
                int j = 0;
                grid.splitIndex(net.nodeList[static_cast<std::size_t>(tri.vertices[k])].cell, i, j);
                box.extend(i, j);
            }
            tri.cells.reserve(static_cast<std::size_t>((box.imax - box.imin + 1) * (box.jmax - box.jmin + 1)));
            for (int i = box.imin; i <= box.imax; ++i) {
                for (int j = box.jmin; j <= box.jmax; ++j)
                    tri.cells.push_back(grid.cellIndex(i, j));
            }
        });
        parallel::appendToListsInOrder(
            static_cast<std::int64_t>(count), grid.cells.size(),
            [&](std::int64_t t, auto visit) {
                for (const std::int32_t cell : net.triangleList[static_cast<std::size_t>(t)].cells)
                    visit(cell);
            },
            [&](std::int64_t c) -> std::vector<std::int32_t>& {
                return grid.cells[static_cast<std::size_t>(c)].triangleList;
            });
    }

    for (std::size_t s = 0; s < net.segmentList.size(); ++s) {
        LineSegment& segment = net.segmentList[s];
        // Segments with code 0 are not binned; every other segment goes in by its start point
        // only, and the result of addPoint is recorded in segment.cells.
        if (segment.segmentCode == 0)
            continue;
        segment.cells.push_back(grid.addPoint(segment.start - gridMin, 4, static_cast<std::int32_t>(s)));
    }
    endStage("attributes: binning");

    if (debuglevel_ > 0)
        std::cout << "    finding constraining segments ..." << std::endl;
    // The order of these stages matters: computeSmoothingEllipses reads the cells' segment lists,
    // and calculateZValues reads each triangle's ellipse through its centroid cell, so the
    // ellipses must be set before the elevations.
    findConstrainingSegments(grid, lookup);
    endStage("attributes: constraining segments");

    if (computeSmoothingEllipses(net.segmentList, grid, smoothingLength, smoothingStretch, cellSize, gridMin,
                                 net.origin, lookup, circleFile, ellipseFile, debuglevel_) != 0)
        return 1;
    endStage("attributes: smoothing ellipses");

    if (debuglevel_ > 0)
        std::cout << "--> calculating attributes started" << std::endl;
    if (clearance > 0.0)
        removeOrigPointsNearBreaklines(grid, net.segmentList, clearance, lookup);
    findOrigPoints(origPoints, grid);
    endStage("attributes: points of the triangles");
    // A failed memory check ends the pass with 1 before any elevation is computed.
    if (memoryCheck.check(MemoryStep::Elevations) != 0)
        return 1;
    if (calculateZValues(origPoints, grid, smoothingLength, cellSize, flightDirection, deletePeaksValue,
                         exceptionFile, debuglevel_) != 0)
        return 1;
    endStage("attributes: elevations");

    if (debuglevel_ > 0) {
        std::cout << "  assign ground-classes to triangles ..." << std::endl;
        std::cout << "      .. and triangles to ground-classes" << std::endl;
        std::cout << "         and apply z-perturbations" << std::endl;
        std::cout << "   loop over triangles" << std::endl;
    }

    // Area polygons. Each polygon looks only at the triangles whose centroid
    // can lie in its box; the polygons find their triangles on all threads,
    // then meet them in list order, so that fills act on a triangle in that
    // order as before.
    {
        const int polygonCount = static_cast<int>(areaPolygons.size());
        GaugeNote progress(82.0, 88.0, polygonCount);
        // Only fills (type 5) and ground-type and kalvor areas (types 4 and 7) that have a ring
        // take part; every other polygon keeps an empty inside list.
        const auto used = [&](int pi) {
            const Polygon& p = areaPolygons[static_cast<std::size_t>(pi)];
            return (p.type == 4 || p.type == 5 || p.type == 7) && !p.ring.empty();
        };
        // The centroid index is built only when at least one polygon uses it.
        meshpass::CentroidIndex centroids;
        for (int pi = 0; pi < polygonCount; ++pi) {
            if (used(pi)) {
                centroids.build(net.triangleList);
                break;
            }
        }
        std::vector<std::vector<std::int32_t>> insideOf(static_cast<std::size_t>(polygonCount));
        std::vector<std::vector<std::uint64_t>> marks(static_cast<std::size_t>(parallel::threadCount()));
        // One polygon per task. Each thread's marks serve as scratch for sorting that polygon's
        // triangle numbers ascending, so the serial loop below meets them in list order.
        parallel::forEachWithStates(polygonCount, 1, marks, [&](std::vector<std::uint64_t>& own, std::int64_t pi) {
            if (!used(static_cast<int>(pi)))
                return;
            const Polygon& p = areaPolygons[static_cast<std::size_t>(pi)];
            std::vector<std::int32_t>& inside = insideOf[static_cast<std::size_t>(pi)];
            // Only centroids near the polygon's box, with a 1e-6 margin, are tested against its
            // ring.
            centroids.forEachNear(p.box, 1e-6, [&](std::int32_t t, Point2D c) {
                if (p.contains(c, areaNodes))
                    inside.push_back(t);
            });
            meshpass::sortTriangleNumbers(inside, net.triangleList.size(), own);
        });
        for (int pi = 0; pi < polygonCount; ++pi) {
            progress.tick(pi, false);
            Polygon& p = areaPolygons[static_cast<std::size_t>(pi)];
            std::vector<std::int32_t>& inside = insideOf[static_cast<std::size_t>(pi)];
            // Fills apply in polygon order, so a later fill overwrites or adds to the result of an
            // earlier one. A zPert above kFillAbsoluteMark sets z to its excess over the mark
            // (mark + 12 gives 12), an absolute zPert sets z to itself, and any other zPert is
            // added.
            if (p.type == 5) {
                for (const std::int32_t t : inside) {
                    double& z = net.triangleList[static_cast<std::size_t>(t)].z;
                    if (p.zPert > kFillAbsoluteMark)
                        z = p.zPert - kFillAbsoluteMark;
                    else if (p.zPertIsAbsolute)
                        z = p.zPert;
                    else
                        z += p.zPert;
                }
            } else if (p.type == 4 || p.type == 7) {
                // Ground-type and kalvor areas keep their triangles for the class codes below.
                p.triangles.insert(p.triangles.end(), inside.begin(), inside.end());
            }
            // Releases the list's memory once it is used, rather than only clearing it.
            std::vector<std::int32_t>().swap(inside);
        }
        progress.tick(polygonCount, false);
    }

    // Node elevations: the mean of the elevations of the node's triangles.
    for (MeshNode& node : net.nodeList)
        node.z = kNodeNotSet;
    if (debuglevel_ > 0) {
        std::cout << "  finalizing calculation of z ..." << std::endl;
        std::cout << "   loop over triangles" << std::endl;
    }
    // The first triangle replaces the mark and later ones add to it; a node in triangles of
    // elevation 10, 12 and 14 ends with 36 / 3 = 12. Nodes of no triangle keep the mark for the
    // search below.
    for (const MeshTriangle& tri : net.triangleList) {
        for (int k = 0; k < 3; ++k) {
            MeshNode& node = net.nodeList[static_cast<std::size_t>(tri.vertices[k])];
            if (nodeNotSet(node.z))
                node.z = tri.z;
            else
                node.z += tri.z;
            ++node.useCount;
        }
    }
    for (MeshNode& node : net.nodeList) {
        if (node.useCount > 0)
            node.z = node.z / node.useCount;
    }
    if (debuglevel_ > 0)
        std::cout << "   loop over points" << std::endl;
    const std::size_t cellCount = grid.cells.size();
    for (MeshNode& node : net.nodeList) {
        if (!nodeNotSet(node.z))
            continue;
        // The first node with an elevation in the node's cell, or in the
        // cells after it, wrapping around once.
        bool found = false;
        // Cells are walked in index order, not by distance, and each at most once. A node set
        // earlier in this loop already serves later nodes, and a node for which nothing is found
        // keeps the mark.
        for (std::size_t k = 0; k < cellCount && !found; ++k) {
            const std::size_t cell = (static_cast<std::size_t>(node.cell) + k) % cellCount;
            for (const std::int32_t other : grid.cells[cell].nodeList) {
                const double z = net.nodeList[static_cast<std::size_t>(other)].z;
                if (!nodeNotSet(z)) {
                    node.z = z;
                    found = true;
                    break;
                }
            }
        }
    }

    // Class codes: slope class of every ground-type area from the relief of
    // its triangles, and the kalvor areas by name.
    for (MeshTriangle& tri : net.triangleList)
        tri.classCode = 0;
    // The area of a triangle in several ground-type areas is computed once.
    std::vector<double> triangleArea;
    std::vector<char> areaKnown;
    for (Polygon& p : areaPolygons) {
        if (p.type == 4) {
            // The area arrays are allocated once, at the first ground-type area that has
            // triangles.
            if (areaKnown.empty() && !p.triangles.empty()) {
                triangleArea.resize(net.triangleList.size());
                areaKnown.assign(net.triangleList.size(), 0);
            }
            // These are only starting bounds; for an area without triangles the area sum stays 0,
            // so r and g are 0 whatever the bounds are.
            double zmin = 8848.0;
            double zmax = -411.0;
            double area = 0.0;
            for (const std::int32_t t : p.triangles) {
                const std::size_t k = static_cast<std::size_t>(t);
                const MeshTriangle& tri = net.triangleList[k];
                zmin = std::min(zmin, tri.z);
                zmax = std::max(zmax, tri.z);
                if (areaKnown[k] == 0) {
                    triangleArea[k] = tri.getCornerPoints(net.nodeList).area();
                    areaKnown[k] = 1;
                }
                area += triangleArea[k];
            }
            const double r = std::sqrt(area);
            // Relief over the square root of the area, taken only when that root exceeds 1: area
            // 10000 with relief 3 gives g = 0.03, slope class 1, and with ground class 7 the code
            // 107. A triangle in several ground-type areas keeps the code of the last one.
            const double g = r > 1.0 ? (zmax - zmin) / r : 0.0;
            p.slopeClass = static_cast<std::int16_t>(g < 0.02 ? 0 : (g < 0.05 ? 1 : 2));
            const std::int16_t code = static_cast<std::int16_t>(p.slopeClass * 100 + p.groundClass);
            for (const std::int32_t t : p.triangles)
                net.triangleList[static_cast<std::size_t>(t)].classCode = code;
        } else if (p.type == 7 && !p.kalvorAreaName.empty()) {
            // A later kalvor area with the same name replaces the earlier list rather than adding
            // to it.
            std::vector<std::int32_t>& entry = net.kalvorAreaTriangles[p.kalvorAreaName];
            entry.assign(p.triangles.begin(), p.triangles.end());
        }
    }

    // Sink smoothing runs only for a sinkDepth above 1e-6, after the node elevations are set.
    if (sinkDepth > 1e-6)
        smoothElevationOscillations(net, sinkDepth, 5.0);
    return 0;
}
