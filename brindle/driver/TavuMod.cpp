#include "brindle/driver/TavuMod.h"

#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"

#include <boost/filesystem.hpp>

#include <iostream>

namespace fs = boost::filesystem;

TavuMod::TavuMod(int debuglevel_, double xshift, double yshift, double zshift_)
    : modelBox(),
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

TavuMod::~TavuMod() = default;

int TavuMod::InitSim(int /*triangulator*/, int /*shapefileExport*/, int /*geodatabaseExport*/, std::string modelName_,
                     std::string elevationDataDirectory_, std::string modelOutputName_, double resolution,
                     double superbinSpacing, double criticalNodeShiftDistance, double generalizationDistance,
                     double generalizationDistanceEdges, double interpolationSpacing, double /*maxTriangleSize*/,
                     double /*smoothingLength*/, double /*smoothingStretch*/, double /*curbUncertainty*/,
                     double /*deletePeaksValue*/, double /*sinkSmoothDepth*/, std::string houseConnectionMode_)
{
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

    // The spacing block of the run: derived from the resolution, then the
    // parameter values.
    setDefaultSpacings(spacing, resolution);
    spacing.superbinSpacing = superbinSpacing;
    spacing.criticalNodeShiftDistance = criticalNodeShiftDistance;
    spacing.generalizationDistance = generalizationDistance;
    spacing.generalizationDistanceEdges = generalizationDistanceEdges;
    spacing.interpolationSpacing = interpolationSpacing;

    // The steps from the sewer model to the written model files are not part of
    // this version.
    return reportError("[TavuMod::InitSim] the 2D surface model build is not available in this version", 1);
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
