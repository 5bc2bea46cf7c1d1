#include "brindle/river/RiverModelBuilder.h"

#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"

RiverModelBuilder::RiverModelBuilder() = default;

RiverModelBuilder::~RiverModelBuilder() = default;

int RiverModelBuilder::initRiverModel(std::string /*riverFilePrefix*/, std::string modelOutputName_,
                                      double /*interpolationDistance*/, double /*bankNodeDistance*/)
{
    modelOutputName = modelOutputName_;
    modelDirectory = modelOutputName_ + modelDirectorySuffix;
    return reportError(
        "[RiverModelBuilder::initRiverModel] the river network build is not available in this version", 1);
}
