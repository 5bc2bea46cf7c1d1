#pragma once
// GenerationJob: the parameter set of one run of Brindle, read from the
// settings element MERONDAL/modules/TavuModModule of the control file, and the
// phases of the run: reading and checking the parameters, replacing the model
// directory, and building the models the control file switches on.

#include "brindle/preparation/SpacingParameters.h"

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>

class ModelDirectory;

class GenerationJob {
public:
    GenerationJob();
    ~GenerationJob();
    GenerationJob(const GenerationJob&) = delete;
    GenerationJob& operator=(const GenerationJob&) = delete;

    void setModelOutputName(std::string name);

    // Every field with a default gets it; the model output name, modelname and
    // the river file prefix keep their values.
    void setDefaults();

    // Reads the keys that apply; 0 when every key read is acceptable and all
    // ranges hold, 1 after reported problems.
    int readControlFile(const pugi::xml_node& settings);

    // The twelve range checks; each failing value is sent to the host.
    bool validateParameters();

    // Makes the folder the model is built in: refuses a model directory name
    // that cannot work (too long, a mount point), takes the lock of the model
    // directory, puts back a previous model that a killed run had moved
    // aside, refuses an old model directory that holds an input of the run,
    // removes what killed runs left, creates the unfinished folder beside the
    // model directory and copies the control file into it as config.xml.
    // The old model directory stays as it is. 0, or 1 after a reported
    // failure; a failing copy of the control file raises its file-system error.
    int prepareModelDirectory(std::string controlFile);

    // Creates the directory (one level) unless it already exists as a directory.
    int createModelDirectory(std::string directoryName);

    // Builds the river network model and then the surface model, as switched
    // on, and puts the finished model in place of the old model directory.
    // A stop asked for by SIGINT or SIGTERM ends it as a reported failure.
    int run();

    // After a failure of prepareModelDirectory or run (also by an exception):
    // removes the unfinished folder or, with debuglevel > 0, keeps it under a
    // name that says that the run failed. Returns what the run's last message
    // adds (where the folder is kept), or nothing.
    std::string abandonModelDirectory() noexcept;

    // The fields are public: the parameter set is plain data that the run hands on.
    std::string modelOutputName;
    int32_t TavuSurfFlag;
    int32_t debuglevel;
    int32_t triangulator;
    int32_t showme;
    int32_t shapefile_export;
    int32_t geodatabase_export;
    std::string modelname;
    std::string modus_houseconnections;
    std::string elevation_data_directory;
    double resolution;
    double maxtrianglesize;
    double smoothing_length;
    double smoothing_stretch;
    double curb_uncertainty;
    double delete_peaks_value;
    double sink_smooth_depth;
    double zshift;
    double xshift;
    double yshift;
    SpacingParameters spacing;
    int32_t river1DFlag;
    std::string river1Dfile_prefix;
    double river1DInterpolationDistance;
    double river1DDesiredBankNodeDistance;

private:
    int buildModels();

    // The model directory of the run, from prepareModelDirectory on.
    std::unique_ptr<ModelDirectory> modelDirectory_;
};
