/*
 * Builds a run's surface model from its definition folder. InitSim copies the three input files
 * into the model directory, builds the sewer model, fills the spacing block, creates and
 * initialises the exporters and prepares the model. It then meshes in two passes: the target areas
 * are assigned after the first, and the coverage check and the mesh processing follow the second.
 * The members filled by one step (polygon reader and nodes, triangle net, resolution polygons,
 * breakline ids, exporters) are read by later steps, so the order of steps matters. Every failure
 * returns 1 at once, and the destructor deletes any exporters that are left.
 */
#include "brindle/driver/TavuMod.h"

#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "brindle/mesh/TargetAreas.h"
#include "brindle/mesh/triangulators/CM2Triangulator.h"
#include "brindle/mesh/triangulators/MeshCoverage.h"
#include "platform/tidewell/Tidewell.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "brindle/output/WrittenMesh.h"
#include "brindle/output/exporters/GeodatabaseExporter.h"
#include "brindle/output/exporters/ShapefileExporter.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"
#include "brindle/services/InputFiles.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

namespace fs = boost::filesystem;

TavuMod::TavuMod(int debuglevel_, double xshift, double yshift, double zshift_)
    : exporters(),
      polygonReader(),
      classTable(),
      polygonNodes(),
      triangleNet(),
      breaklineIds(),
      areaPolygons(),
      resolutionPolygons(),
      origPoints(),
      modelBox(),
      shift(xshift, yshift),
      zshift(zshift_),
      largeValue(1e10),
      holeStartHeight(-13000.0),
      extraOffset(0.0, 0.0),
      exchangeLabel("TavuSurf"),
      debuglevel(debuglevel_),
      spacing()
{
    // The memory check is told, from the debug level, whether to write its figures.
    memoryCheck.logFigures(debuglevel > 0);
}

// Delegates to the full constructor with zero shifts in x, y and z.
TavuMod::TavuMod(int debuglevel_) : TavuMod(debuglevel_, 0.0, 0.0, 0.0) {}

// The exporters are raw pointers owned by the list; a finished InitSim deletes them and empties
// the list, so this loop only frees what an early return left behind.
TavuMod::~TavuMod()
{
    // Exporters that a failed build left behind.
    for (AbstractTriangleNetExporter* exporter : exporters)
        delete exporter;
}

int TavuMod::InitSim(int triangulator, int shapefileExport, int geodatabaseExport, std::string modelName_,
                     std::string elevationDataDirectory_, std::string modelOutputName_, double resolution,
                     double superbinSpacing, double criticalNodeShiftDistance, double generalizationDistance,
                     double generalizationDistanceEdges, double interpolationSpacing,
                     double maxTriangleSize, double smoothingLength, double smoothingStretch,
                     double curbUncertainty, double deletePeaksValue, double sinkSmoothDepth,
                     std::string houseConnectionMode_)
{
    // logTime updates this only when debuglevel is positive; otherwise it stays 0.
    time_t lastTime = 0;

    // Names of the run.
    modelName = modelName_;
    elevationDataDirectory = elevationDataDirectory_;
    houseConnectionMode = houseConnectionMode_;
    // A set buildDirectory replaces the default name; otherwise the output name "run1" gives
    // "run1" followed by modelDirectorySuffix.
    modelDirectory = buildDirectory.empty() ? modelOutputName_ + modelDirectorySuffix : buildDirectory;
    modelOutputName = modelOutputName_;

    currentStep = "the check and copy of the input files";
    // The three input files must exist as regular files (a FIFO would hold the
    // run for ever); they are recorded in the model directory.
    const fs::path inputFolder(modelName + definitionDirectorySuffix);
    const std::string cityPath = (inputFolder / cityFileName).string();
    const std::string tablePath = (inputFolder / tableFileName).string();
    const std::string polygonPath = (inputFolder / polygonFileName).string();
    // The pairs refer to the three path strings above, which outlive the loop.
    const std::pair<const char*, const std::string&> inputs[] = {
        {"The sewer description", cityPath}, {"The class table", tablePath}, {"The polygon meta file", polygonPath}};
    for (const auto& input : inputs) {
        // Existence is tested first so that a missing file gets its own message; isNonRegularFile
        // then rejects a FIFO or a folder.
        if (!fs::exists(input.second))
            return reportError("The file " + input.second + " is expected but does not exist", 1);
        if (isNonRegularFile(input.second))
            return reportError(notRegularFileText(input.first, input.second), 1);
    }
    // Nothing is copied until all three files have passed, so a failed check leaves the model
    // directory without any of them.
    copyToModelDirectory(cityPath, cityFileName);
    copyToModelDirectory(tablePath, tableFileName);
    copyToModelDirectory(polygonPath, polygonFileName);
    endStage("input files");

    // The sewer model.
    currentStep = "the sewer model";
    if (debuglevel > 0)
        std::cout << "[TavuMod::InitSim] Building the model for the sewer system" << std::endl;
    ExchangeNodeLists exchangeLists;
    // exchangeLists, filled here, is consumed much later by processTriangleMesh after the second
    // pass.
    if (processHydroModel(modelDirectory, exchangeLists) != 0)
        return 1;
    endStage("sewer model");
    if (debuglevel > 0)
        std::cout << "[TavuMod::InitSim] Ready building the model for the sewer system" << std::endl;

    // The spacing block of the run: derived from the resolution, then the
    // parameter values. The preparation limits the superbin spacing in its
    // own copy.
    AreaGrid areaGrid;
    // The defaults derived from the resolution are set first, so the five parameter values written
    // next override the defaults they replace.
    setDefaultSpacings(spacing, resolution);
    spacing.superbinSpacing = superbinSpacing;
    spacing.criticalNodeShiftDistance = criticalNodeShiftDistance;
    spacing.generalizationDistance = generalizationDistance;
    spacing.generalizationDistanceEdges = generalizationDistanceEdges;
    spacing.interpolationSpacing = interpolationSpacing;

    triangleNet.outputDirectory = modelDirectory;

    if (debuglevel > 0)
        std::cout << "[TavuMod::InitSim] Building 2D surface model" << std::endl;
    logTime("start model preparation at ...", lastTime);

    // Exporters: created in list order, then initialised in that order.
    currentStep = "the initialisation of the exporters";
    // The shapefile exporter precedes the geodatabase one. The first failing init ends the run,
    // and every exporter created stays in the list for the destructor.
    if (shapefileExport != 0)
        exporters.push_back(new ShapefileExporter());
    if (geodatabaseExport != 0)
        exporters.push_back(new GeodatabaseExporter());
    for (AbstractTriangleNetExporter* exporter : exporters) {
        if (exporter->init(modelDirectory, modelOutputName) != 0)
            return reportError("Intialization of export failed", 1);
    }
    endStage("exporters");

    // Model preparation; it reports its own failures.
    plannedBuild = BuildSize();
    // The planned size is filled before prepareModel, and copied below with the figures of the
    // domain once those are known.
    plannedBuild.triangulator = triangulator;
    plannedBuild.maxArea = maxTriangleSize;
    plannedBuild.smoothingLength = smoothingLength;
    plannedBuild.geodatabase = geodatabaseExport != 0;
    plannedBuild.shapefiles = shapefileExport != 0;
    plannedBuild.memoryFiles = isMemoryFileSystem(modelDirectory);
    plannedBuild.threads = parallel::threadCount();
    if (prepareModel(spacing, zshift, triangulator == 1, areaGrid) != 0)
        return 1;
    logTime("finish model preparation at ...", lastTime);

    // Triangulation in two passes, with the target areas between them.
    std::unique_ptr<AbstractTriangulator> mesher;
    // Only 1 and 2 name a mesher; any other value ends the run here, after the model preparation
    // has already run.
    if (triangulator == 1) {
        mesher.reset(new TriangleTriangulator(debuglevel, debuglevel > 0));
    } else if (triangulator == 2) {
        mesher.reset(new CM2Triangulator(debuglevel, debuglevel > 0));
    } else {
        return reportError("no valid triangulator chosen", 1);
    }
    // A domain without area is refused before meshing, and so is a build
    // whose memory the run cannot hold; that is checked again before every
    // step whose memory grows with the mesh. The finished mesh must cover the
    // domain of the mesher's input, region by region.
    double domainArea = 0.0;
    // checkMeshableDomain fills domainArea, which sizes the bound on triangles below.
    if (checkMeshableDomain(polygonReader, polygonNodes, domainArea) != 0)
        return 1;
    BuildSize buildSize = plannedBuild;
    buildSize.domainArea = domainArea;
    buildSize.boundTriangles = boundTrianglesOfRaster(areaGrid, domainArea, maxTriangleSize);
    buildSize.zones = resolutionZones(resolutionPolygons);
    // Only nodes whose remove flag is 0 count: with 10 nodes and 3 flagged, constraintNodes is 7.
    for (const PolygonNode& node : polygonNodes)
        buildSize.constraintNodes += node.remove == 0 ? 1.0 : 0.0;
    buildSize.points = origPoints.getCount();
    // The area of the model's bounding box: an extent of 100 by 50 gives 5000.
    buildSize.boxArea = (modelBox.max.x - modelBox.min.x) * (modelBox.max.y - modelBox.min.y);
    // The input mesh is made by the check where it decides one.
    const auto nodesInUse = static_cast<std::size_t>(buildSize.constraintNodes);
    // The factory captures the local areaGrid by reference, so it is valid only while InitSim
    // runs. It returns null when makeInputMeshWithin finds no input mesh within the available
    // memory.
    memoryCheck.start(buildSize, [this, triangulator, nodesInUse, &areaGrid](double available, bool addressSpace)
                                     -> std::shared_ptr<const InputMesh> {
        std::optional<InputMesh> mesh = makeInputMeshWithin(
            available, addressSpace, nodesInUse, polygonReader, polygonNodes, triangulator,
            [&areaGrid](Point2D p) { return rasterValueAt(areaGrid, p); }, resolutionPolygons);
        return mesh ? std::make_shared<const InputMesh>(std::move(*mesh)) : nullptr;
    });
    if (memoryCheck.check(MemoryStep::FirstTriangulation) != 0)
        return 1;
    const std::string inputFolderName = modelName + definitionDirectorySuffix;
    std::vector<PolygonNode> resolutionNodes;
    int status = 0;
    // Pass 1 builds the mesh from the polygons, and pass 2 refines the same triangleNet. A nonzero
    // status returns at once, so status is 0 at the end.
    for (int pass = 1; pass <= 2; ++pass) {
        if (debuglevel > 0)
            std::cout << "triangulation: iteration " << pass << " of  2" << std::endl;
        logTime("start triangulation at ...", lastTime);
        currentStep = pass == 1 ? "the first triangulation" : "the second triangulation";
        if (pass == 1)
            status = mesher->buildMesh(polygonReader, polygonNodes, triangleNet, maxTriangleSize, modelName);
        else
            status = mesher->refineMesh(triangleNet, maxTriangleSize, modelName);
        if (status != 0)
            return reportError("Error during triangulation", 1);
        endStage(pass == 1 ? "pass 1" : "pass 2");
        logTime("finish triangulation at ...", lastTime);
        logTime("start working with triangle mesh at ...", lastTime);

        if (pass == 1) {
            currentStep = "the target areas";
            // resolutionNodes, filled here, is used again in pass 2 by warnOversizedTriangles.
            prepareResolutionPolygons(resolutionNodes, resolutionPolygons, Point2D(0.0, 0.0));
            if (triangleNet.assignGridValues(areaGrid, polygonReader, resolutionPolygons, resolutionNodes,
                                             inputFolderName + "/1.area", maxTriangleSize, debuglevel > 0) != 0)
                return reportError("Error: asigning target Areas to Triangle mesh failed", 1);
            // The short circuit writes the grid only when debugging; a failed write ends the run.
            if (debuglevel > 0 && areaGrid.write(inputFolderName + "/myareas.txt") != 0)
                return 1;
            endStage("target areas");
            // The figures of the first mesh replace the estimates before the second triangulation
            // is checked.
            memoryCheck.firstMeshMade(boundTrianglesOfMesh(triangleNet), triangleNet.listedTriangleCount());
            if (memoryCheck.check(MemoryStep::SecondTriangulation) != 0)
                return 1;
        } else {
            // Slivers are mended before the coverage check, so the check sees the mended mesh.
            const std::size_t mended = mendWrittenSlivers(triangleNet);
            if (debuglevel > 0 && mended > 0)
                std::cout << " -> " << mended
                          << " triangles without area in the written coordinates mended" << std::endl;
            // The mesher's input domain is the reference for the coverage check; it is released
            // right after, its last use.
            if (checkMeshCoverage(triangleNet, mesher->inputDomain(), generalizationDistance, resolutionPolygons) !=
                0)
                return 1;
            mesher->releaseInputDomain();
            warnOversizedTriangles(resolutionNodes, maxTriangleSize);
            if (debuglevel > 0 && writeBreaklineIds(inputFolderName + "/opolys.txt") != 0)
                return 1;
            // The processing of the mesh and the model output.
            currentStep = "the processing of the triangle mesh";
            // The finished triangle count is handed over before the check for the mesh processing,
            // and nodesChange comes before the processing.
            memoryCheck.meshFinished(triangleNet.listedTriangleCount());
            if (memoryCheck.check(MemoryStep::MeshProcessing) != 0)
                return 1;
            memoryCheck.nodesChange();
            if (processTriangleMesh(modelName, debuglevel, smoothingLength, smoothingStretch, curbUncertainty,
                                    modelDirectory, deletePeaksValue, sinkSmoothDepth, breaklineIds,
                                    exchangeLists) != 0)
                return reportError("data preparation after first triangulation failed", 1);
        }
        logTime("finish working with triangle mesh at ...", lastTime);
    }

    // Clean-up: the triangulator and the exporters go, the host hears of the
    // end, and the model data is released.
    currentStep = "the clean-up";
    // The mesher goes before the data it meshed is cleared below.
    mesher.reset();
    for (AbstractTriangleNetExporter* exporter : exporters)
        delete exporter;
    {
        GaugeNote done(100.0, 100.0, 1);
        done.tick(1, false);
    }
    // The list is emptied after its exporters are deleted, so the destructor does not delete them
    // a second time.
    exporters.clear();
    triangleNet.clear();
    polygonReader.clear();
    polygonNodes.clear();
    origPoints.clear();
    areaGrid.clear();
    breaklineIds.clear();
    areaPolygons.clear();
    resolutionPolygons.clear();
    exchangeLists.clear();
    endStage("clean-up");
    return status;
}

// Warns when triangles exceed twice their target area (the factor 2.0 passed below). With 3 such
// triangles, the furthest above its target 250 m² against 100 m², the text reads "3 triangles of
// the mesh are … 250.00 m² for 100.00 m² at (x, y)".
void TavuMod::warnOversizedTriangles(const std::vector<PolygonNode>& resolutionNodes, double maxArea) const
{
    const TriangleNet::OversizedTriangles found =
        triangleNet.findOversizedTriangles(resolutionPolygons, resolutionNodes, maxArea, 2.0);
    if (found.count == 0)
        return;
    // found.largest indexes triangleList; it is read only when at least one triangle was found.
    const MeshTriangle& largest = triangleNet.triangleList[static_cast<std::size_t>(found.largest)];
    // Centroids are stored relative to triangleNet.origin; adding the origin gives the position in
    // the written coordinates.
    const Point2D at = largest.centroidPoint + triangleNet.origin;
    std::ostringstream text;
    const bool one = found.count == 1;
    text << std::fixed << std::setprecision(2) << found.count
         << (one ? " triangle of the mesh is" : " triangles of the mesh are")
         << " more than twice the target area set for " << (one ? "it" : "them")
         << " (maxtrianglesize, or the triangle_target_area of a resolution area), "
         << (one ? "" : "the furthest above it ") << largest.area << " m² for " << found.target << " m² at ("
         << at.x << ", " << at.y << "): the mesher could not refine further beside input segments, which it keeps "
         << "whole";
    reportWarning(text.str());
}

// Writes the count on the first line, then each id followed by two blanks: ids 4 and 9 give "2",
// then "4  9  ".
int TavuMod::writeBreaklineIds(const std::string& path) const
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
        return reportError("Cannot write file " + path, 1);
    // The cast prints the size as an unsigned value.
    out << static_cast<unsigned>(breaklineIds.size()) << "\n";
    for (const std::int32_t id : breaklineIds)
        out << id << "  ";
    out << "\n";
    // Closing flushes the buffer, so the second test also catches a write that failed on flush.
    out.close();
    if (!out)
        return reportError("Cannot write file " + path, 1);
    return 0;
}

// Writes nothing and leaves lastTime alone when debuglevel is 0 or less.
void TavuMod::logTime(std::string text, time_t& lastTime) const
{
    if (debuglevel <= 0) {
        return;
    }
    lastTime = std::time(nullptr);
    std::cout << std::string(46, '#') << std::endl;
    // ctime's text ends in a newline, so with endl each time stamp is followed by a blank line.
    std::cout << text << std::ctime(&lastTime) << std::endl;
}

// The copy takes the given file name inside the model directory, whatever name the source has.
void TavuMod::copyToModelDirectory(std::string sourcePath, std::string fileName) const
{
    copyFile(sourcePath, fs::path(modelDirectory) / fileName, true);
}
