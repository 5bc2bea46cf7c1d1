/*
 * Turns a control file into a built model. readControlFile fills the job's fields and checks their
 * ranges. prepareModelDirectory locks and checks the output directory, takes up every input the
 * run reads, and creates the directory. run then builds the river model and the surface model and
 * installs the directory. The directory is shared state: run installs only when one was prepared,
 * and the destructor hands any directory still held to abandonModelDirectory. A stop requested by
 * a signal, or an allocation that fails, is turned into a reported failure rather than an
 * exception.
 */
#include "brindle/driver/GenerationJob.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/InputFileAccess.h"
#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "Common/XMLReader.h"
#include "brindle/modeldirectory/ModelDirectory.h"
#include "brindle/driver/RunInputs.h"
#include "brindle/driver/RunStop.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/river/RiverModelBuilder.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"
#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>

#include <new>
#include <vector>

namespace fs = boost::filesystem;

// Every field starts at zero; real defaults come only from setDefaults, which readControlFile
// calls first.
GenerationJob::GenerationJob()
    : TavuSurfFlag(0),
      debuglevel(0),
      triangulator(0),
      showme(0),
      shapefile_export(0),
      geodatabase_export(0),
      resolution(0.0),
      maxtrianglesize(0.0),
      smoothing_length(0.0),
      smoothing_stretch(0.0),
      curb_uncertainty(0.0),
      delete_peaks_value(0.0),
      sink_smooth_depth(0.0),
      zshift(0.0),
      xshift(0.0),
      yshift(0.0),
      spacing(),
      river1DFlag(0),
      river1DInterpolationDistance(0.0),
      river1DDesiredBankNodeDistance(0.0)
{
}

GenerationJob::~GenerationJob()
{
    // Runs on every exit; abandonModelDirectory is noexcept, and the note it returns is dropped
    // here.
    abandonModelDirectory();
}

void GenerationJob::setModelOutputName(std::string name)
{
    modelOutputName = name;
}

// With these defaults the surface model is on and the river model is off (river1DFlag 0), and
// geodatabase export is on.
void GenerationJob::setDefaults()
{
    TavuSurfFlag = 1;
    debuglevel = 0;
    triangulator = 2;
    showme = 0;
    shapefile_export = 0;
    geodatabase_export = 1;
    modus_houseconnections = "m";
    elevation_data_directory.clear();
    resolution = 1.0;
    maxtrianglesize = 50.0;
    smoothing_length = 4.0;
    smoothing_stretch = 1.0;
    curb_uncertainty = 0.3;
    delete_peaks_value = 0.0;
    sink_smooth_depth = 0.0;
    zshift = 0.0;
    xshift = 0.0;
    yshift = 0.0;
    // Every field of the block gets a value, also those that no key sets
    // (interpolation spacing 4.0 for the default resolution 1.0); then the
    // job's own defaults.
    setDefaultSpacings(spacing, resolution);
    spacing.halfSpacing = Point2D(0.0, 0.0);
    spacing.superbinSpacing = 20.0;
    spacing.criticalNodeShiftDistance = 0.1;
    spacing.generalizationDistance = 1.0;
    spacing.generalizationDistanceEdges = 0.1;
    river1DFlag = 0;
}

int GenerationJob::readControlFile(const pugi::xml_node& settings)
{
    // Defaults are set first, so a key missing from the file keeps its default and a second call
    // keeps nothing from the first.
    setDefaults();

    XMLReader::getChildInt(settings, "triangulator", triangulator);
    XMLReader::getChildInt(settings, "debuglevel", debuglevel);
    XMLReader::getChildInt(settings, "TavuSurfFlag", TavuSurfFlag);

    // With TavuSurfFlag not 1 these keys are never read, yet their defaults are still
    // range-checked at the end.
    if (TavuSurfFlag == 1) {
        if (!XMLReader::getChildString(settings, "modelname", modelname)) {
            return reportError("no modelname specified in Config file", 1);
        }
        // A resolution key rebuilds the whole spacing block through setDefaultSpacings, replacing
        // the job's own values such as superbinSpacing 20. Keys read after it still win: they
        // override the rebuilt values.
        if (XMLReader::getChildDouble(settings, "resolution", resolution)) {
            setDefaultSpacings(spacing, resolution);
        }
        XMLReader::getChildDouble(settings, "superbin_spacing", spacing.superbinSpacing);
        XMLReader::getChildDouble(settings, "critial_node_shift_distance", spacing.criticalNodeShiftDistance);
        // The edge distance follows generalization_distance unless its own key is given. E.g.
        // generalization_distance 2 alone gives edges 2, while adding
        // generalization_distance_edges 0.5 gives 0.5.
        if (XMLReader::getChildDouble(settings, "generalization_distance", spacing.generalizationDistance)) {
            spacing.generalizationDistanceEdges = spacing.generalizationDistance;
        }
        XMLReader::getChildDouble(settings, "generalization_distance_edges", spacing.generalizationDistanceEdges);
        XMLReader::getChildDouble(settings, "interpolation_spacing", spacing.interpolationSpacing);
        XMLReader::getChildDouble(settings, "maxtrianglesize", maxtrianglesize);
        XMLReader::getChildDouble(settings, "smoothing_length", smoothing_length);
        XMLReader::getChildDouble(settings, "smoothing_stretch", smoothing_stretch);
        XMLReader::getChildDouble(settings, "curb_uncertainty", curb_uncertainty);
        XMLReader::getChildDouble(settings, "delete_peaks_value", delete_peaks_value);
        XMLReader::getChildDouble(settings, "sink_smooth_depth", sink_smooth_depth);
        XMLReader::getChildString(settings, "modus_houseconnections", modus_houseconnections);
        XMLReader::getChildInt(settings, "shapefile_export", shapefile_export);
        XMLReader::getChildInt(settings, "geodatabase_export", geodatabase_export);
        // An invalid mode returns 1 before the shift, showme and elevation keys are read.
        if (modus_houseconnections != "m" && modus_houseconnections != "h") {
            return reportError("only values m or h allowed for parameter modus_houseconnection", 1);
        }
        XMLReader::getChildDouble(settings, "xshift", xshift);
        XMLReader::getChildDouble(settings, "yshift", yshift);
        XMLReader::getChildDouble(settings, "zshift", zshift);
        XMLReader::getChildInt(settings, "showme", showme);
        XMLReader::getChildString(settings, "elevation_data_directory", elevation_data_directory);
    }

    // Read whatever TavuSurfFlag is; when the river model is on, its prefix and both distances are
    // required.
    XMLReader::getChildInt(settings, "river1DFlag", river1DFlag);
    if (river1DFlag == 1) {
        if (!XMLReader::getChildString(settings, "river1Dfile_prefix", river1Dfile_prefix)) {
            return reportError("no prefix for river network specified in Config file", 1);
        }
        if (!XMLReader::getChildDouble(settings, "river1DInterpolationDistance", river1DInterpolationDistance)) {
            return reportError("no interpolation distance for river network specified in Config file", 1);
        }
        if (!XMLReader::getChildDouble(settings, "river1DDesiredBankNodeDistance", river1DDesiredBankNodeDistance)) {
            return reportError("no bank node distance for river network specified in Config file", 1);
        }
    }

    // 0 when every range holds, 1 otherwise.
    return validateParameters() ? 0 : 1;
}

namespace {

// A value outside [lower, upper] is sent to the host; not-a-number passes.
bool inRange(double value, double lower, double upper, const char* message)
{
    if (value < lower || value > upper) {
        FaultNote(2, message);
        return false;
    }
    return true;
}

} // namespace

bool GenerationJob::validateParameters()
{
    // The &= keeps every check running, so each bad value gets its own note. E.g. resolution 20
    // with smoothing_stretch 0.5 yields two notes and false.
    bool ok = true;
    ok &= inRange(resolution, 0.1, 10, "Parameter resulution must be in the range from 0.1m to 10m");
    ok &= inRange(spacing.superbinSpacing, 10, 1000, "Parameter superbin_spacing must be in the range from 10m to 1000m");
    ok &= inRange(spacing.criticalNodeShiftDistance, 0.01, 1,
                  "Parameter critical_node_shift_distance must be in the range from 0.01m to 1m");
    ok &= inRange(spacing.generalizationDistance, 0, 10,
                  "Parameter generalization_distance must be in the range from 0m to 10m");
    ok &= inRange(spacing.generalizationDistanceEdges, 0, 10,
                  "Parameter generalization_distance_edges must be in the range from 0m to 10m");
    ok &= inRange(spacing.interpolationSpacing, 0.1, 100,
                  "Parameter interpolation_spacing must be in the range from 0.1m to 100m");
    ok &= inRange(maxtrianglesize, 0.1, 1000, "Parameter maxtrianglesize must be in the range from 0.1m to 1000m");
    ok &= inRange(smoothing_length, 0.1, 100, "Parameter smoothing_length must be in the range from 0.1m to 100m");
    ok &= inRange(smoothing_stretch, 1, 10, "Parameter smoothing_stretch must be in the range from 1 to 10");
    ok &= inRange(curb_uncertainty, 0, 10, "Parameter curb_uncertainty must be in the range from 0m to 10m");
    ok &= inRange(delete_peaks_value, 0, 100, "Parameter delete_peaks_value must be in the range from 0m to 100m");
    ok &= inRange(sink_smooth_depth, 0, 10, "Parameter sink_smooth_depth must be in the range from 0m to 10m");
    return ok;
}

namespace {

// A stop asked for by a signal, reported as the failure of the run.
int reportStopped(int signal)
{
    return reportError(std::string("The run was stopped by ") + runstop::signalName(signal) +
                           " before its model was finished",
                       1);
}

} // namespace

int GenerationJob::prepareModelDirectory(std::string controlFile)
{
    // A stop asked for before anything on disk is touched fails the run without locking.
    if (const int signal = runstop::requestedSignal())
        return reportStopped(signal);
    const std::string directoryName = modelOutputName + modelDirectorySuffix;
    // The control file and the surface and river inputs for the enabled flags are listed, so
    // takeUp and reportInputWithin see every file the run reads.
    std::vector<RunInput> inputs = {{"control file", controlFile, false}};
    if (TavuSurfFlag == 1) {
        const std::vector<RunInput> surface = surfaceInputs(modelname, elevation_data_directory);
        inputs.insert(inputs.end(), surface.begin(), surface.end());
    }
    if (river1DFlag == 1) {
        const std::vector<RunInput> river = riverInputs(river1Dfile_prefix);
        inputs.insert(inputs.end(), river.begin(), river.end());
    }
    modelDirectory_.reset(new ModelDirectory(directoryName));
    // The checks run in order and stop at the first nonzero result. The directory object stays
    // held, so the destructor abandons it.
    if (modelDirectory_->lock() != 0 || modelDirectory_->check() != 0 || modelDirectory_->takeUp(inputs) != 0 ||
        modelDirectory_->checkReplace() != 0)
        return 1;
    // Nothing the user gave is deleted with an old model directory, even at
    // the end of the run. (A directory that cannot be examined is reported
    // when the model is put in place.)
    boost::system::error_code ec;
    // The error_code form keeps exists from throwing; an error counts as no old directory.
    if (fs::exists(directoryName, ec) && reportInputWithin(directoryName, inputs) != 0)
        return 1;
    // Creation comes only after every check has passed.
    if (modelDirectory_->create() != 0)
        return 1;
    // The model directory records the settings it was built with. A failing copy
    // is left to the caller.
    copyFile(controlFile, fs::path(modelDirectory_->buildPath()) / modelfile::controlCopy, false);
    return 0;
}

int GenerationJob::createModelDirectory(std::string directoryName)
{
    try {
        // Creates one level only. A plain file with that name, or a missing parent, makes
        // create_directory throw, which is reported below.
        if (!fs::exists(directoryName) || !fs::is_directory(directoryName)) {
            fs::create_directory(directoryName);
        }
        return 0;
    } catch (const std::exception& e) {
        return reportError(
            "An error occured when trying to create the model directory " + directoryName + "\n" + e.what(), 1);
    } catch (...) {
        return reportError("An unknown error occured when trying to create the model directory " + directoryName + "\n",
                           1);
    }
}

namespace {

// Running out of memory ends the stage where it happens, with the name of the
// step that needed more (where an input was being read, the reading of that
// input): one handler per stage, here. Every thread takes
// memory of its own (its stack, its scratch lists), so a run on several
// threads says how many ran and how to run on fewer.
int reportOutOfMemory(const std::string& step)
{
    std::string text = "Ran out of memory during " + step;
    // The thread count is added only when more than one thread ran.
    const int threads = parallel::threadCount();
    if (threads > 1)
        text += " (" + std::to_string(threads) + " threads ran; fewer need less memory: set OMP_NUM_THREADS, e.g. to 1)";
    return reportError(text, 1);
}

} // namespace

int GenerationJob::run()
{
    // A stop before the build, or one arriving just after a successful build, is reported as the
    // run's failure. A stop during the build reaches here as RunStopped, thrown for example
    // between the stages.
    int status = 0;
    try {
        runstop::throwIfRequested();
        status = buildModels();
        // The last moment at which a stop leaves the old model in place.
        if (status == 0)
            runstop::throwIfRequested();
    } catch (const RunStopped& stop) {
        return reportStopped(stop.signal);
    }
    // Without a prepared directory the build status is the result; otherwise install decides it.
    if (status != 0 || !modelDirectory_)
        return status;
    return modelDirectory_->install();
}

std::string GenerationJob::abandonModelDirectory() noexcept
{
    // A second call, or one made after prepareModelDirectory was never called, returns an empty
    // note.
    if (!modelDirectory_)
        return "";
    // Passes abandon whether debuglevel is above zero.
    const std::string note = modelDirectory_->abandon(debuglevel > 0);
    modelDirectory_.reset();
    return note;
}

int GenerationJob::buildModels()
{
    // buildDirectory is set only when a model directory was prepared; otherwise TavuMod keeps its
    // own value.
    TavuMod tavuMod(debuglevel, xshift, yshift, zshift);
    RiverModelBuilder riverBuilder;
    if (modelDirectory_)
        tavuMod.buildDirectory = modelDirectory_->buildPath();

    // The river stage runs before the surface stage; each starts from a cleared failure reason.
    if (river1DFlag == 1) {
        clearFailureReason();
        int status = 0;
        try {
            status = checkRiverInputFiles(river1Dfile_prefix);
            if (status == 0)
                status = riverBuilder.initRiverModel(river1Dfile_prefix, modelOutputName,
                                                     river1DInterpolationDistance, river1DDesiredBankNodeDistance);
        } catch (const InputOutOfMemory& e) {
            status = reportOutOfMemory("the reading of " + e.input());
        } catch (const std::bad_alloc&) {
            status = reportOutOfMemory("the river network build");
        }
        if (status != 0)
            return reportStageFailure("preparation of river model failed", 1);
        // A stop requested during the river stage ends the run here, before the surface stage
        // starts.
        runstop::throwIfRequested();
    }

    if (TavuSurfFlag == 1) {
        clearFailureReason();
        int status = 0;
        try {
            status = tavuMod.InitSim(triangulator, shapefile_export, geodatabase_export, modelname,
                                     elevation_data_directory, modelOutputName, resolution, spacing.superbinSpacing,
                                     spacing.criticalNodeShiftDistance, spacing.generalizationDistance,
                                     spacing.generalizationDistanceEdges, spacing.interpolationSpacing,
                                     maxtrianglesize, smoothing_length, smoothing_stretch, curb_uncertainty,
                                     delete_peaks_value, sink_smooth_depth, modus_houseconnections);
        } catch (const InputOutOfMemory& e) {
            status = reportOutOfMemory("the reading of " + e.input());
        } catch (const std::bad_alloc&) {
            // currentStep names the surface step in progress when memory ran out.
            status = reportOutOfMemory(tavuMod.currentStep);
        }
        if (status != 0)
            return reportStageFailure("preparation of 2D surface model failed ", 1);
    }
    // Also 0 when both flags are off and nothing was built.
    return 0;
}
