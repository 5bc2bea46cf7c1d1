// The model preparation of the surface model builder: from the read polygons
// and elevation points to the input of the first triangulation.
#include "brindle/driver/TavuMod.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/IndexHelpers.h"
#include "Common/ModelDomain.h"
#include "Common/OutputFiles.h"
#include "Common/Reporting.h"
#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/HoleInnerPoints.h"
#include "brindle/preparation/NearPointIndex.h"
#include "brindle/preparation/OutputSpacing.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/readers/ModelRange.h"
#include "brindle/services/DefaultNames.h"
#include "Common/ParallelLoops.h"
#include "platform/tidewell/Tidewell.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <new>

namespace {

std::string cannotWriteMessage(const std::string& path)
{
    return "Cannot write file " + path;
}

// The rasters of the preparation cover the model box, grown by 1.1 cells on
// every side, with cells of the resolution (their counts rounded up to tens).
// A box narrower than a cell holds no mesh of that resolution; a raster of
// more cells than an int32 counts, or of more than 1048576 along a side (the
// reach of a raster's cell arithmetic), cannot be made. Reports and returns 1
// then, before any raster is made.
int checkModelExtent(const BoundingBox& box, double resolution)
{
    const Point2D size = box.size();
    const std::string measures = "the boundary measures " + rangeNumber(size.x) + " m x " + rangeNumber(size.y) +
                                 " m, the resolution is " + rangeNumber(resolution) + " m";
    if (size.x < resolution || size.y < resolution)
        return reportError("The model is smaller than its resolution: " + measures, 1);
    const double columns = std::floor(size.x / resolution + 2.2) + 10.0;
    const double rows = std::floor(size.y / resolution + 2.2) + 10.0;
    constexpr double kMaxSide = 1048576.0;
    constexpr double kMaxCells = std::numeric_limits<std::int32_t>::max();
    if (!(columns <= kMaxSide && rows <= kMaxSide && columns * rows <= kMaxCells))
        return reportError("The model is too large for its grids: " + measures + "; its grids of cells of the "
                               "resolution would hold more than " + rangeNumber(kMaxCells) +
                               " cells or more than " + rangeNumber(kMaxSide) + " along a side",
                           1);
    return 0;
}

} // namespace

void translatePolygonNodes(Point2D offset, std::vector<PolygonNode>& nodes)
{
    for (PolygonNode& node : nodes) {
        node.x -= offset.x;
        node.y -= offset.y;
    }
}

void collectBreaklineIds(PolygonFileReader& reader, const std::vector<int>& indices, std::vector<std::int32_t>& out)
{
    out.clear();
    for (const int k : indices)
        if (k >= 0 && static_cast<std::size_t>(k) < reader.polygons.size())
            out.push_back(reader.polygons[static_cast<std::size_t>(k)].id);
}

int TavuMod::locateInputFiles(BoundingBox& box, PolygonFileReader& reader, ClassTable& table)
{
    const std::string folder = modelName + definitionDirectorySuffix;
    if (table.setTableFile(folder + "/" + tableFileName) != 0)
        return 1;
    if (reader.setInputFiles(modelName, folder + "/" + polygonFileName) != 0)
        return 1;
    box.initEmpty(largeValue);
    return 0;
}

Point2D TavuMod::shiftToLocalOrigin(BoundingBox& box, NodeFileReader& points)
{
    const Point2D origin = box.min;
    box.subtractOffset(origin);
    points.subtractOffset(origin);
    translatePolygonNodes(origin, polygonNodes);
    return origin;
}

int TavuMod::writePolygonDump(int stage, Point2D origin)
{
    if (debuglevel <= 0)
        return 0;
    const std::string path = "pol" + std::to_string(stage) + ".dat";
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
        return reportError(cannotWriteMessage(path), 1);
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(12);
    for (const Polygon& polygon : polygonReader.polygons) {
        for (std::size_t k = 0; k < polygon.ring.size(); ++k) {
            const int n = std::abs(polygon.ring[k]);
            const PolygonNode& node = polygonNodes[static_cast<std::size_t>(n)];
            out << Point2D(node.x + shift.x + origin.x, node.y + shift.y + origin.y) << "     " << std::setw(7) << n
                << "   " << k << std::setw(5) << polygon.id << "      remove=" << node.remove
                << "      equalp=" << node.equalp << "      __";
            for (const int number : node.polygonIndices)
                out << number << "__";
            out << std::endl;
        }
        out << std::endl << std::endl;
    }
    out.close();
    if (!out)
        return reportError(cannotWriteMessage(path), 1);
    return 0;
}

void TavuMod::binNodesAndGradient(NodeFileReader& points, BoundingBox box, BaseGrid& vertexGrid, BaseGrid& pointGrid,
                                  int& nx, int& ny, SpacingParameters& spacingBlock, std::int16_t mode)
{
    double cellSize = 0.0;
    sizeBaseGrid(box, spacingBlock.superbinSpacing, nx, ny, cellSize);
    // Later steps and the second run read the cell size as the superbin spacing.
    spacingBlock.superbinSpacing = cellSize;
    const std::int64_t cells = static_cast<std::int64_t>(nx) * ny;
    if (cells > 10000000)
        reportWarning("big memory required, since base grid contains more than 10.000.000 cells, in this case " +
                      std::to_string(cells) + " cells" + "\n");
    resetBaseGrid(vertexGrid, nx, ny);
    resetBaseGrid(pointGrid, nx, ny);

    if (debuglevel > 0)
        std::cout << "--> binning polygon nodes" << std::endl;
    binPolygonVertices(polygonReader.polygons, polygonNodes, box, cellSize, nx, ny,
                       static_cast<float>(holeStartHeight), vertexGrid);
    if (mode == 1)
        return;

    if (debuglevel > 0)
        std::cout << "--> binning nodes" << std::endl;
    const int occupied = binElevationPoints(points.points, box, cellSize, nx, ny, pointGrid);
    pairWeightedPoints(points.points, pointGrid, spacingBlock.criticalNodeShiftDistance);
    separatePairs(points.points, spacingBlock.criticalNodeShiftDistance);

    // Sparse points give no meaningful gradient: the whole raster stays coarse.
    if (static_cast<std::int64_t>(occupied) * 100 <= cells) {
        for (BaseGridCell& cell : pointGrid)
            cell.areaValue = 1.0;
        return;
    }
    if (debuglevel > 0)
        std::cout << "--> calculating the (directional-independent) z-gradient" << std::endl;
    computeZGradients(pointGrid, nx, ny, cellSize);
    computeAreaValues(pointGrid, debuglevel);
}

void TavuMod::determineHoleHeights(const BaseGrid& /*vertexGrid*/, const BaseGrid& pointGrid,
                                   const std::vector<int>& indices, NodeFileReader& points, int nx, int ny,
                                   double searchDistance)
{
    if (debuglevel > 0)
        std::cout << std::endl << "--> determine heights for hole polygons" << std::endl;
    const float startHeight = static_cast<float>(holeStartHeight);

    NearPointIndex near(pointGrid, points.points, searchDistance);
    // The cells the walks will look at are sorted first, on all threads; the
    // polygons then run side by side, each writing its own heights. A polygon
    // listed again would only get the same heights again: it is done once.
    std::vector<char> wanted(pointGrid.size(), 0);
    std::vector<char> repeated(indices.size(), 0);
    {
        std::vector<char> listed(polygonReader.polygons.size(), 0);
        std::vector<int> around;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const Polygon& polygon = polygonReader.polygons[static_cast<std::size_t>(indices[i])];
            repeated[i] = listed[static_cast<std::size_t>(indices[i])];
            listed[static_cast<std::size_t>(indices[i])] = 1;
            if (repeated[i] != 0 || !polygon.active || !polygon.valid)
                continue;
            for (std::size_t k = 0; k < polygon.ring.size() && k < polygon.binCells.size(); ++k) {
                if (polygon.binCells[k] < 0)
                    continue;
                neighbourhoodCells(polygon.binCells[k], nx, ny, around);
                for (const int c : around)
                    if (c >= 0 && static_cast<std::size_t>(c) < wanted.size())
                        wanted[static_cast<std::size_t>(c)] = 1;
            }
        }
    }
    near.sortCells(wanted);

    GaugeNote gauge(1.5, 2.5, static_cast<int>(indices.size()));
    parallel::inOrderedBatches<std::vector<int>>(
        static_cast<std::int64_t>(indices.size()), 4096, 16,
        [&](std::vector<int>& cells, std::int64_t i) {
            if (repeated[static_cast<std::size_t>(i)] != 0)
                return;
            Polygon& polygon = polygonReader.polygons[static_cast<std::size_t>(indices[static_cast<std::size_t>(i)])];
            polygon.vertexHeights.clear();
            if (!polygon.active || !polygon.valid)
                return;
            const std::size_t n = polygon.ring.size();
            for (std::size_t k = 0; k < n; ++k) {
                polygon.vertexHeights.push_back(startHeight);
                const int cell = k < polygon.binCells.size() ? polygon.binCells[k] : -1;
                if (cell < 0)
                    continue;
                // The first point closer than the search distance, in the cell and
                // its neighbours in order, each cell's points in binning order.
                neighbourhoodCells(cell, nx, ny, cells);
                const int found = near.firstNear(Polygon::nodePoint(polygonNodes, polygon.ring[k]), cells);
                if (found >= 0)
                    polygon.vertexHeights.back() = static_cast<float>(points.points[static_cast<std::size_t>(found)].z);
            }
            // Vertices without a point take the height of the next vertex along
            // the ring that has one.
            std::vector<float>& heights = polygon.vertexHeights;
            for (std::size_t k = 0; k < n; ++k) {
                if (!fuzzyEqual(heights[k], startHeight, 1e-6))
                    continue;
                for (std::size_t step = 1; step < n; ++step) {
                    const float h = heights[(k + step) % n];
                    if (!fuzzyEqual(h, startHeight, 1e-6)) {
                        heights[k] = h;
                        break;
                    }
                }
            }
        },
        [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i)
                gauge.tick(static_cast<int>(i), false);
        });
}

int TavuMod::outputTriangulationData(AreaGrid& grid, int nx, int ny, double cellSize, BoundingBox box,
                                     const BaseGrid& pointGrid, Point2D origin)
{
    // The raster leaves in the frame of the mesh: the local origin goes back,
    // the shift stays out.
    const Point2D back = origin + extraOffset;
    grid.nx = nx;
    grid.ny = ny;
    grid.cellSize = cellSize;
    grid.min = box.min + back;
    grid.max = box.max + back;
    grid.values.clear();
    grid.values.reserve(pointGrid.size());
    for (const BaseGridCell& cell : pointGrid)
        grid.values.push_back(cell.areaValue);
    return 0;
}

int TavuMod::writeBoundary(std::vector<int>& houseIndices, const std::vector<int>& boundaryIndices,
                           const std::vector<int>& courtyardIndices)
{
    const std::string path = modelDirectory + "/" + modelfile::boundary;
    outputfiles::OutputFileStream out(path);
    if (!out)
        return reportError(cannotWriteMessage(path), 1);
    out.imbue(std::locale::classic());
    out << std::setprecision(16);
    for (const std::vector<int>* list : {&boundaryIndices, &courtyardIndices}) {
        for (const int index : *list) {
            const Polygon& polygon = polygonReader.polygons[static_cast<std::size_t>(index)];
            // The last entry repeats the first node of the closed ring.
            for (std::size_t k = 0; k + 1 < polygon.ring.size(); ++k)
                out << Polygon::nodePoint(polygonNodes, polygon.ring[k]) << "\n";
        }
    }
    out.close();
    if (!out)
        return reportError(cannotWriteMessage(path), 1);

    for (AbstractTriangleNetExporter* exporter : exporters) {
        if (exporter->exportHouses(polygonReader, polygonNodes, houseIndices) != 0)
            return 1;
    }
    return 0;
}

namespace {

// Before the points are read, the area raster's mean of 1 / value (which
// lies between 1 and 10) is taken as 2: on every town measured it lies
// between 1.30 and 1.65 (the example town 1.30, the 1 km² town 1.50, the
// city of the benchmarks 1.43, the towns of another generator 1.37 to 1.62,
// the square of the estimate's measurements 1.65).
constexpr double kRasterBeforeThePoints = 2.0;

// The area raster's mean of 1 / value as the preparation makes it from the
// points: their mean elevations in the cells of the superbin spacing over
// the box, the cells' gradients and their area values (without the pairing
// of weighted points, which moves points by a tenth of a metre at most).
double rasterMeanInverse(const OriginalPoints& points, BoundingBox box, SpacingParameters spacing)
{
    limitSuperbinSpacing(spacing, box);
    int nx = 0, ny = 0;
    double cellSize = 0.0;
    sizeBaseGrid(box, spacing.superbinSpacing, nx, ny, cellSize);
    BaseGrid grid;
    resetBaseGrid(grid, nx, ny);
    for (const OriginalPoint& point : points) {
        if (!box.contains(point.position, 0.0))
            continue;
        const int i = std::clamp(static_cast<int>((point.position.x - box.min.x) / cellSize), 0, nx - 1);
        const int j = std::clamp(static_cast<int>((point.position.y - box.min.y) / cellSize), 0, ny - 1);
        BaseGridCell& cell = grid[static_cast<std::size_t>(i + j * nx)];
        cell.meanElevation += point.z;
        ++cell.pointCount;
    }
    std::int64_t occupied = 0;
    for (BaseGridCell& cell : grid) {
        if (cell.pointCount > 0) {
            cell.meanElevation /= cell.pointCount;
            ++occupied;
        }
    }
    if (occupied * 100 <= static_cast<std::int64_t>(grid.size()))
        return 1.0;
    computeZGradients(grid, nx, ny, cellSize);
    computeAreaValues(grid, 0);
    double inverse = 0.0;
    for (const BaseGridCell& cell : grid)
        inverse += cell.areaValue > 0.0 ? 1.0 / cell.areaValue : 1.0;
    return grid.empty() ? 1.0 : inverse / static_cast<double>(grid.size());
}

// The rings of the polygons as the preparation splits their segments: at
// the interpolation spacing, and at the output spacing of the resolution
// area that holds a node of the ring (the last that does), as it assigns
// them; the points of a split go to the end of a copy of the nodes, in a
// reader of their own (split: where it is asked for), and their count, each
// segment's pieces once, is returned.
double splitRings(const std::vector<Polygon>& polygons, const std::vector<PolygonNode>& nodes,
                  const std::vector<Polygon>& resolutionPolygons, double interpolationSpacing,
                  PolygonFileReader* split = nullptr, std::vector<PolygonNode>* splitNodes = nullptr)
{
    std::vector<Polygon> areas = resolutionPolygons;
    std::vector<PolygonNode> areaNodes;
    prepareResolutionPolygons(areaNodes, areas, Point2D(0.0, 0.0));
    if (splitNodes != nullptr)
        *splitNodes = nodes;
    double count = 0.0;
    for (const Polygon& polygon : polygons) {
        const std::int32_t area = resolutionAreaOf(polygon, nodes, areas, areaNodes);
        const double spacing = area >= 0 && areas[static_cast<std::size_t>(area)].outputSpacing > 0.0
                                   ? areas[static_cast<std::size_t>(area)].outputSpacing
                                   : interpolationSpacing;
        Polygon splitPolygon;
        if (split != nullptr) {
            splitPolygon = polygon;
            splitPolygon.ring.clear();
            splitPolygon.segmentClasses.clear();
        }
        const bool classes = polygon.segmentClasses.size() == polygon.ring.size();
        for (std::size_t k = 0; k < polygon.ring.size(); ++k) {
            const std::int32_t from = polygon.ring[k];
            const std::int32_t segmentClass = classes ? polygon.segmentClasses[k] : 0;
            if (split != nullptr) {
                splitPolygon.ring.push_back(from);
                splitPolygon.segmentClasses.push_back(segmentClass);
            }
            if (k + 1 == polygon.ring.size() || from < 0 || polygon.ring[k + 1] < 0)
                continue;
            const Point2D a = Polygon::nodePoint(nodes, from);
            const Point2D d = Polygon::nodePoint(nodes, polygon.ring[k + 1]) - a;
            const double pieces = std::max(1.0, std::ceil(std::hypot(d.x, d.y) / spacing));
            count += pieces;
            if (split == nullptr || splitNodes == nullptr)
                continue;
            for (double j = 1.0; j < pieces && pieces < 1e6; j += 1.0) {
                appendPolygonNode(a + d * (j / pieces), *splitNodes);
                splitPolygon.ring.push_back(lastPolygonNodeIndex(*splitNodes));
                splitPolygon.segmentClasses.push_back(segmentClass);
            }
        }
        if (split != nullptr)
            split->polygons.push_back(std::move(splitPolygon));
    }
    return count;
}

// The rings as the preparation simplifies them (its nodes on more than one
// ring kept, as it marks them: within 1e-12 of each other), in copies of the
// polygons and nodes. A ring drawn finer than the generalization distance
// (curved buildings drawn every few decimetres) keeps a share of its nodes:
// the mesh is weighed from these, not from the rings as read.
std::pair<std::vector<Polygon>, std::vector<PolygonNode>> simplifiedRings(const std::vector<Polygon>& polygons,
                                                                          const std::vector<PolygonNode>& nodes,
                                                                          const std::vector<Polygon>& resolutionPolygons,
                                                                          const SpacingParameters& spacing)
{
    PolygonFileReader reader;
    reader.polygons = polygons;
    std::vector<PolygonNode> simplified = nodes;
    BaseGrid everyNode(1);
    everyNode[0].entries.reserve(simplified.size());
    for (std::size_t k = 0; k < simplified.size(); ++k)
        everyNode[0].entries.push_back({static_cast<std::int32_t>(k), -1, -1});
    markIdenticalPoints(reader, simplified, 0, everyNode, 1, 1);
    BaseGrid().swap(everyNode);
    assignResolutionPolygons(reader, simplified, resolutionPolygons, Point2D(0.0, 0.0));
    simplifyPolygons(reader, spacing, simplified, resolutionPolygons);
    return {std::move(reader.polygons), std::move(simplified)};
}

} // namespace

std::optional<BuildSize> TavuMod::buildAhead(OriginalPoints* points, double available, bool addressSpace) const
{
    const SpacingParameters& block = spacing;
    if (!(plannedBuild.maxArea > 0.0) || polygonReader.numBpolygons.empty() || !(block.interpolationSpacing > 0.0))
        return std::nullopt;
    BuildSize ahead = plannedBuild;
    const std::vector<Polygon>& polygons = polygonReader.polygons;
    const auto areaOf = [&](const std::vector<int>& indices) {
        double area = 0.0;
        for (const int k : indices)
            if (k >= 0 && static_cast<std::size_t>(k) < polygons.size())
                area += std::fabs(signedRingArea(polygons[static_cast<std::size_t>(k)].ringPoints(polygonNodes)));
        return area;
    };
    // The domain: the boundaries less the houses and rivers, as read.
    const double boundaries = areaOf(polygonReader.numBpolygons);
    const double domain =
        std::max(boundaries - areaOf(polygonReader.housePolygonIndices) - areaOf(polygonReader.riverPolygonIndices),
                 0.1 * boundaries);
    BoundingBox box = modelBox;
    box.inflate(1.1 * block.resolution);
    const double meanInverse = points != nullptr ? rasterMeanInverse(*points, box, block) : kRasterBeforeThePoints;
    // The run ends with the refusal: the points make room for the input mesh.
    if (points != nullptr) {
        available += static_cast<double>(points->capacity() * sizeof(OriginalPoint));
        OriginalPoints().swap(*points);
    }
    ahead.domainArea = domain;
    ahead.boundTriangles = domain * meanInverse / plannedBuild.maxArea;
    ahead.zones = resolutionZones(resolutionPolygons);
    ahead.boxArea = box.size().x * box.size().y;
    // The rings as the preparation simplifies and splits them, and their
    // input mesh where its memory fits, the raster's mean taken all over;
    // the room is what is left beside the rings split.
    PolygonFileReader split;
    std::vector<PolygonNode> splitNodes;
    // The rings as read are split first: where the memory does not hold the
    // copies that the simplification takes beside them, they stand.
    double nodes =
        splitRings(polygons, polygonNodes, resolutionPolygons, block.interpolationSpacing, &split, &splitNodes);
    try {
        PolygonFileReader simplifiedSplit;
        std::vector<PolygonNode> simplifiedNodes;
        double simplifiedCount = 0.0;
        {
            const auto simplified = simplifiedRings(polygons, polygonNodes, resolutionPolygons, block);
            simplifiedCount = splitRings(simplified.first, simplified.second, resolutionPolygons,
                                         block.interpolationSpacing, &simplifiedSplit, &simplifiedNodes);
        }
        split.polygons.swap(simplifiedSplit.polygons);
        splitNodes.swap(simplifiedNodes);
        nodes = simplifiedCount;
    } catch (const std::bad_alloc&) {
    }
    available -= static_cast<double>(splitNodes.capacity() * sizeof(PolygonNode));
    for (const Polygon& polygon : split.polygons)
        available -= static_cast<double>(polygon.ring.capacity() * sizeof(std::int32_t) * 2);
    ahead.constraintNodes = nodes;
    const double value = 1.0 / meanInverse;
    std::optional<InputMesh> mesh =
        makeInputMeshWithin(available, addressSpace, static_cast<std::size_t>(nodes), split, splitNodes,
                            plannedBuild.triangulator, [value](Point2D) { return value; }, resolutionPolygons);
    if (mesh)
        ahead.inputMesh = std::make_shared<const InputMesh>(std::move(*mesh));
    return ahead;
}

int TavuMod::prepareModel(SpacingParameters spacingBlock, double zShift, bool triangleTriangulator,
                          AreaGrid& areaGrid)
{
    time_t lastTime = 0;
    NodeFileReader points;
    BaseGrid vertexGrid;
    BaseGrid pointGrid;
    int nx = 0;
    int ny = 0;
    Point2D origin(0.0, 0.0);
    std::vector<int>& houses = polygonReader.housePolygonIndices;
    const double edgeTolerance = spacingBlock.generalizationDistanceEdges;

    if (debuglevel > 0)
        std::cout << std::endl << " preparation of model before triangulation " << std::endl << std::endl;

    // Input: class table, elevation points, polygons.
    currentStep = "the reading of the class table";
    if (locateInputFiles(modelBox, polygonReader, classTable) != 0)
        return 1;
    if (classTable.readTable() != 0)
        return 1;
    endStage("class table");
    logTime("start reading node file ...", lastTime);
    PhaseNote(1, "Reading node file", true);
    currentStep = "the reading of the node files";
    // The list of the points is weighed before it takes its room; where it
    // cannot, the polygons are read for the message, which names what the
    // rest of the run needs.
    bool readingRefused = false;
    points.beforeReserving = [&](std::size_t count) {
        readingRefused = memoryCheck.checkReading(static_cast<double>(count), [&](double available, bool addressSpace) {
            std::vector<Polygon> areas, resolutions;
            if (polygonReader.readPolygonFiles(modelName + definitionDirectorySuffix, modelBox, classTable, shift,
                                               polygonNodes, 0, 0, areas, resolutions) != 0 ||
                polygonReader.readPolygonFiles(modelName + definitionDirectorySuffix, modelBox, classTable, shift,
                                               polygonNodes, 0, 1, areas, resolutions) != 0)
                return std::optional<BuildSize>();
            resolutionPolygons = resolutions;
            return buildAhead(nullptr, available, addressSpace);
        }) != 0;
        return readingRefused ? 1 : 0;
    };
    // A reading refused by the memory check has said why.
    if (points.readNodeFilesFromDirectory(elevationDataDirectory, shift, zShift) != 0)
        return readingRefused ? 1
                              : reportError("Error in modelprep: Could not read nodefiles from directory " +
                                                elevationDataDirectory,
                                            1);
    if (points.points.empty())
        return reportError("No elevation data points provided", 1);
    logTime("finished reading node file ...", lastTime);
    endStage("reading node files");
    PhaseNote(1, "Reading polygon file", true);
    currentStep = "the reading of the polygon files";
    const std::string inputFolder = modelName + definitionDirectorySuffix;
    if (polygonReader.readPolygonFiles(inputFolder, modelBox, classTable, shift, polygonNodes, debuglevel, 0,
                                       areaPolygons, resolutionPolygons) != 0)
        return 1;
    logTime("finished reading polygon file ...", lastTime);
    if (polygonReader.readPolygonFiles(inputFolder, modelBox, classTable, shift, polygonNodes, debuglevel, 1,
                                       areaPolygons, resolutionPolygons) != 0)
        return 1;
    if (polygonReader.numBpolygons.empty())
        return reportError("Input polygons must contain at least one boundary polygon", 1);
    if (checkModelExtent(modelBox, spacingBlock.resolution) != 0)
        return 1;
    logTime("finished reading polygon file, second run, ...", lastTime);
    if (writePolygonDump(100, origin) != 0)
        return 1;
    endStage("reading polygons");

    // The preparation holds the points twice at its peak, and the polygons'
    // nodes as it splits their segments: a run whose memory cannot hold that
    // is refused before it starts.
    if (memoryCheck.checkPreparation(static_cast<double>(points.points.size()),
                                     splitRings(polygonReader.polygons, polygonNodes, resolutionPolygons,
                                                spacingBlock.interpolationSpacing),
                                     [&](double available, bool addressSpace) {
                                         return buildAhead(&points.points, available, addressSpace);
                                     }) != 0)
        return 1;

    // From here on the geometry stands relative to the lower-left corner of the box.
    currentStep = "the model preparation";
    origin = shiftToLocalOrigin(modelBox, points);
    modelBox.inflate(1.1 * spacingBlock.resolution);
    limitSuperbinSpacing(spacingBlock, modelBox);

    repairPasses.resolveSegmentIntersections(polygonReader, polygonNodes, spacingBlock, edgeTolerance, modelBox,
                                             origin, debuglevel);
    endStage("crossing pass 1");

    binNodesAndGradient(points, modelBox, vertexGrid, pointGrid, nx, ny, spacingBlock, 1);
    logTime("finished binning ...", lastTime);
    endStage("binning polygon nodes");
    markIdenticalPoints(polygonReader, polygonNodes, debuglevel, vertexGrid, nx, ny);
    if (writePolygonDump(102, origin) != 0)
        return 1;
    endStage("identical points");
    logTime("finished markin equal points ...", lastTime);

    assignResolutionPolygons(polygonReader, polygonNodes, resolutionPolygons, origin);
    simplifyPolygons(polygonReader, spacingBlock, polygonNodes, resolutionPolygons);
    logTime("finished simplifying polygons ...", lastTime);
    if (writePolygonDump(103, origin) != 0)
        return 1;
    endStage("simplification");

    calculateXyBoxes(polygonReader, polygonNodes);
    logTime("finished calculating xy box ...", lastTime);
    calculateSegments(polygonReader, polygonNodes);
    logTime("finished calculating segments ...", lastTime);
    checkDegeneracy(polygonReader);
    logTime("finished check for degeneracy ...", lastTime);
    endStage("boxes, segments, degeneracy");

    mergeClosingNodes(polygonReader, polygonNodes, 1e-12);
    endStage("closing nodes");
    flagPointsOutsideBoundary(polygonReader, polygonNodes, points, modelBox, spacingBlock);
    if (writePolygonDump(104, origin) != 0)
        return 1;
    bool anyInside = false;
    for (const OriginalPoint& p : points.points) {
        if (p.outside == 0) {
            anyInside = true;
            break;
        }
    }
    if (!anyInside)
        return reportError("No elevation points found within the model boundary", 1);
    endStage("points outside the boundary");

    repairPasses.resolveNodesOnSegments(polygonReader, polygonNodes, spacingBlock, edgeTolerance, modelBox,
                                        debuglevel);
    if (writePolygonDump(107, origin) != 0)
        return 1;
    endStage("snapping pass 1");
    repairPasses.resolveSegmentIntersections(polygonReader, polygonNodes, spacingBlock, edgeTolerance, modelBox,
                                             origin, debuglevel);
    if (writePolygonDump(108, origin) != 0)
        return 1;
    endStage("crossing pass 2");

    logTime("start making output spacing ...", lastTime);
    make_output_spacing(polygonReader, polygonNodes, spacingBlock.interpolationSpacing, resolutionPolygons);
    logTime("finished making output spacing ...", lastTime);
    if (writePolygonDump(110, origin) != 0)
        return 1;
    endStage("output spacing");

    repairPasses.resolveNodesOnSegments(polygonReader, polygonNodes, spacingBlock, 0.5 * edgeTolerance, modelBox,
                                        debuglevel);
    if (writePolygonDump(111, origin) != 0)
        return 1;
    endStage("snapping pass 2");
    repairPasses.resolveSegmentIntersections(polygonReader, polygonNodes, spacingBlock, 0.0, modelBox, origin,
                                             debuglevel);
    if (writePolygonDump(112, origin) != 0)
        return 1;
    endStage("crossing pass 3");

    closePolygonRings(polygonReader, polygonNodes);
    checkDegeneracy(polygonReader);
    logTime("correcting orientation of polygons ... ", lastTime);
    correctPolygonOrientation(polygonReader, polygonNodes);
    if (writePolygonDump(114, origin) != 0)
        return 1;
    endStage("rings and orientation");

    // Holes: vertex heights and, for the Triangle library, inner points.
    binNodesAndGradient(points, modelBox, vertexGrid, pointGrid, nx, ny, spacingBlock, 2);
    endStage("binning points, gradient");
    logTime("determination of heights for hole-polygons ...", lastTime);
    determineHoleHeights(vertexGrid, pointGrid, houses, points, nx, ny, spacingBlock.superbinSpacing / 10.0);
    logTime("finished determination of heights for hole-polygons ...", lastTime);
    endStage("hole heights");
    if (triangleTriangulator) {
        findHoleInnerPoints(polygonReader, polygonNodes, houses, debuglevel, spacingBlock.holePointDistance);
        findHoleInnerPoints(polygonReader, polygonNodes, polygonReader.riverPolygonIndices, debuglevel,
                            spacingBlock.holePointDistance);
    }
    endStage("hole inner points");

    // Hand-over in the frame of the mesh: the input minus the shift.
    const Point2D back = origin + extraOffset;
    logTime("start outputting data for triangulation ...", lastTime);
    points.outputOriginalPoints(origPoints, back);
    if (origPoints.getCount() < 1)
        return reportError("No elevation point left because all elevation points are either outside the boundary or "
                           "cannot be processed",
                           1);
    outputTriangulationData(areaGrid, nx, ny, spacingBlock.superbinSpacing, modelBox, pointGrid, origin);
    collectBreaklineIds(polygonReader, polygonReader.breaklinePolygonIndices, breaklineIds);
    logTime("finished outputting data for triangulation...", lastTime);

    for (PolygonNode& node : polygonNodes) {
        if (node.remove == 0) {
            node.x += back.x;
            node.y += back.y;
        }
    }
    for (Polygon& polygon : polygonReader.polygons) {
        const bool hole = polygon.type == PolygonHouse || polygon.type == PolygonWall || polygon.type == PolygonRiver;
        if (polygon.active && hole && polygon.hasInnerPoint)
            polygon.innerPoint = polygon.innerPoint + back;
    }
    modelBox.addOffset(back);
    endStage("hand-over");

    if (writeBoundary(houses, polygonReader.numBpolygons, polygonReader.courtyardPolygonIndices) != 0)
        return 1;
    endStage("boundary file");

    points.clearPoints();
    BaseGrid().swap(vertexGrid);
    BaseGrid().swap(pointGrid);
    endStage("releasing preparation data");
    return 0;
}
