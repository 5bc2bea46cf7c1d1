#pragma once
// Builder of the one-dimensional river network model.
//
// The network build itself (reading the edge list, placing and interpolating
// cross sections, fitting them to the bank lines and writing the river model
// files) is not part of this version: initRiverModel says so and fails.

#include <string>

class RiverModelBuilder {
public:
    RiverModelBuilder();
    ~RiverModelBuilder();
    RiverModelBuilder(const RiverModelBuilder&) = delete;
    RiverModelBuilder& operator=(const RiverModelBuilder&) = delete;

    // Builds the river network model from the files named by the prefix; 0 when
    // every river model file was written, 1 otherwise.
    int initRiverModel(std::string riverFilePrefix, std::string modelOutputName, double interpolationDistance,
                       double bankNodeDistance);

    const std::string& getModelOutputName() const { return modelOutputName; }
    const std::string& getModelDirectory() const { return modelDirectory; }

private:
    std::string modelOutputName;  // the model output name
    std::string modelDirectory;   // the model output name followed by ".model"
};
