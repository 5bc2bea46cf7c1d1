#pragma once
// Entry of the river build: reads the river network named by the river file
// prefix, builds every reach and writes the river model files:
//
//   <prefix>.cross_sections.mod   sections with their cell lengths
//   <prefix>.midlines.mod         midlines
//   <prefix>.exchange_nodes.mod   bank nodes of every cell
//   <modelOutputName>.TopoR_xyz   river-bed polygon of every cell
//   <modelOutputName>.TopoR_xyz_walls   bank walls of every cell
//   cross_sections_test.txt       end points of every section
//
// All names are relative to the working directory. The build reports on
// standard output only and never reads standard input.

#include <string>

class RiverModelBuilder {
public:
    RiverModelBuilder();
    ~RiverModelBuilder();
    RiverModelBuilder(const RiverModelBuilder&) = delete;
    RiverModelBuilder& operator=(const RiverModelBuilder&) = delete;

    // 0 when the network was built and every river model file written; 1
    // after the reason and "An error occured during building the river model",
    // "Aborting the program" on standard output.
    int initRiverModel(std::string river1Dfile_prefix, std::string modelOutputName,
                       double river1DInterpolationDistance, double river1DDesiredBankNodeDistance);

    const std::string& getModelOutputName() const { return modelOutputName; }
    const std::string& getModelDirectory() const { return modelDirectory; }

private:
    std::string modelOutputName;  // the model output name
    std::string modelDirectory;   // the model output name followed by ".model"
};
