#include "brindle/river/RiverModelBuilder.h"

#include "brindle/services/DefaultNames.h"

#include <iostream>

RiverModelBuilder::RiverModelBuilder() = default;

RiverModelBuilder::~RiverModelBuilder() = default;

int RiverModelBuilder::initRiverModel(std::string /*riverFilePrefix*/, std::string modelOutputName_,
                                      double /*interpolationDistance*/, double /*bankNodeDistance*/)
{
    modelOutputName = modelOutputName_;
    modelDirectory = modelOutputName_ + modelDirectorySuffix;
    // The river builder writes its diagnostics to standard output only; the job
    // tells the host that the river model failed.
    std::cout << "[RiverModelBuilder::initRiverModel] the river network build is not available in this version"
              << std::endl;
    return 1;
}
