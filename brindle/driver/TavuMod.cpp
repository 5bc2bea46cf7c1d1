#include "brindle/driver/TavuMod.h"

#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"

#include <boost/filesystem.hpp>

#include <iostream>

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
}

TavuMod::TavuMod(int debuglevel_) : TavuMod(debuglevel_, 0.0, 0.0, 0.0) {}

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
                     [[maybe_unused]] double maxTriangleSize, [[maybe_unused]] double smoothingLength,
                     [[maybe_unused]] double smoothingStretch, [[maybe_unused]] double curbUncertainty,
                     [[maybe_unused]] double deletePeaksValue, [[maybe_unused]] double sinkSmoothDepth,
                     std::string houseConnectionMode_)
{
    time_t lastTime = 0;

    // Names of the run.
    modelName = modelName_;
    elevationDataDirectory = elevationDataDirectory_;
    houseConnectionMode = houseConnectionMode_;
    modelDirectory = modelOutputName_ + modelDirectorySuffix;
    modelOutputName = modelOutputName_;

    // The three input files must exist; they are recorded in the model directory.
    const fs::path inputFolder(modelName + definitionDirectorySuffix);
    const std::string cityPath = (inputFolder / cityFileName).string();
    const std::string tablePath = (inputFolder / tableFileName).string();
    const std::string polygonPath = (inputFolder / polygonFileName).string();
    for (const std::string& p : {cityPath, tablePath, polygonPath}) {
        if (!fs::exists(p)) {
            return reportError("The file " + p + " is expected but does not exist", 1);
        }
    }
    copyToModelDirectory(cityPath, cityFileName);
    copyToModelDirectory(tablePath, tableFileName);
    copyToModelDirectory(polygonPath, polygonFileName);

    // The sewer model.
    if (debuglevel > 0)
        std::cout << "[TavuMod::InitSim] Building the model for the sewer system" << std::endl;
    // sewer model: see processHydroModel
    if (debuglevel > 0)
        std::cout << "[TavuMod::InitSim] Ready building the model for the sewer system" << std::endl;

    // The spacing block of the run: derived from the resolution, then the
    // parameter values. The preparation limits the superbin spacing in its
    // own copy.
    AreaGrid areaGrid;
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
    if (shapefileExport != 0)
        return reportError("[TavuMod::InitSim] the shapefile export stage is not available in this version", 1);
    if (geodatabaseExport != 0)
        return reportError("[TavuMod::InitSim] the geodatabase export stage is not available in this version", 1);
    for (AbstractTriangleNetExporter* exporter : exporters) {
        if (exporter->init(modelDirectory, modelOutputName) != 0)
            return reportError("Intialization of export failed", 1);
    }

    // Model preparation; it reports its own failures.
    if (prepareModel(spacing, zshift, triangulator == 1, areaGrid) != 0)
        return 1;
    logTime("finish model preparation at ...", lastTime);

    // Triangulation.
    if (triangulator == 1)
        return reportError("[TavuMod::InitSim] the triangle mesh stage is not available in this version", 1);
    if (triangulator == 2)
        return reportError("[TavuMod::InitSim] the CM2 mesh stage is not available in this version", 1);
    std::cout << "no valid triangulator chosen" << std::endl;
    return 1;
}

void TavuMod::logTime(std::string text, time_t& lastTime) const
{
    if (debuglevel <= 0) {
        return;
    }
    lastTime = std::time(nullptr);
    std::cout << std::string(46, '#') << std::endl;
    std::cout << text << std::ctime(&lastTime) << std::endl;
}

void TavuMod::copyToModelDirectory(std::string sourcePath, std::string fileName) const
{
    const fs::path target = fs::path(modelDirectory) / fileName;
    fs::copy_file(sourcePath, target, fs::copy_options::overwrite_existing);
}
