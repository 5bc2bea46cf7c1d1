/*
 * Builds the river network from a file prefix, checks it, and writes the river model files. Any
 * std::exception raised along the way is turned into console messages and a recorded failure
 * reason, and the call returns 1. A clean run returns 0. Both distances are validated before the
 * network is read, and every reach's bank node counts are checked before the first file is opened.
 */
#include "brindle/river/RiverModelBuilder.h"

#include "Common/Reporting.h"
#include "brindle/river/Network.h"
#include "brindle/river/RiverSupport.h"
#include "brindle/services/DefaultNames.h"

#include <cmath>
#include <exception>
#include <iostream>

RiverModelBuilder::RiverModelBuilder() = default;

RiverModelBuilder::~RiverModelBuilder() = default;

namespace {

void failed()
{
    std::cout << "An error occured during building the river model" << std::endl;
    std::cout << "Aborting the program" << std::endl;
}

// The negated test also rejects NaN, because every comparison with NaN is false; infinities fail
// isfinite, and zero or negative values fail the > 0 test.
void requirePositive(double value, const std::string& what)
{
    if (!(std::isfinite(value) && value > 0.0))
        throw RiverError("Error, the " + what + " of the river network must be a positive number, not " +
                         logNumber(value));
}

} // namespace

int RiverModelBuilder::initRiverModel(std::string river1Dfile_prefix, std::string modelOutputName_,
                                      double river1DInterpolationDistance, double river1DDesiredBankNodeDistance)
{
    modelOutputName = modelOutputName_;
    // The directory name is derived from the output name, so both getters change together on every
    // call.
    modelDirectory = modelOutputName_ + modelDirectorySuffix;
    Network network;
    std::cout << "[TavuMod::InitSim] starting to build the river model" << std::endl;
    try {
        requirePositive(river1DInterpolationDistance, "interpolation distance");
        requirePositive(river1DDesiredBankNodeDistance, "bank node distance");
        network.buildRiverModel(river1Dfile_prefix, river1DInterpolationDistance);
        // Everything the files would hold is checked before the first is opened.
        for (const Edge& edge : network.edges)
            edge.checkBankNodeCounts(river1DDesiredBankNodeDistance);
        // The write order matters only for which files exist if a later write raises: each writer
        // opens its own file, so earlier files stay complete.
        network.writeCrossSectionsToFile(river1Dfile_prefix + ".cross_sections.mod");
        network.writeMidlinesToFile(river1Dfile_prefix + ".midlines.mod");
        const std::string exchangeFileName = river1Dfile_prefix + ".exchange_nodes.mod";
        network.writeExchangeSectionsToFile(exchangeFileName, modelOutputName + ".TopoR_xyz",
                                            river1DDesiredBankNodeDistance);
        std::cout << "Ready writing exchange sections to file " << exchangeFileName << std::endl;
        // This name is fixed and relative to the working directory, so it does not follow the
        // prefix.
        network.writeCrossSectionEndsToFile("cross_sections_test.txt");
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        recordFailureReason(e.what());
        failed();
        return 1;
    }
    std::cout << "[TavuMod::InitSim] ready building the river model" << std::endl;
    return 0;
}
