#pragma once
// The river network: its reaches in the order of the edge list, and the
// fields of the network's one-dimensional flow solver.
//
// The edge list (the river file prefix followed by ".edges") holds the number
// of edges, then per edge its number (0, 1, 2, ...) and its midline, left
// bank, right bank and cross-section file names, separated by white space.

#include "brindle/river/Edge.h"

#include <cstdint>
#include <string>
#include <vector>

class Network {
public:
    std::int32_t numberofEdges = 0;
    std::int32_t numberofNodes = 0;  // junction nodes of the flow solver
    std::vector<Edge> edges;         // the reaches, in edge-list order
    std::int32_t isInitialized = 0;
    std::int32_t writeInfoFile = 0;
    std::int32_t outputStep = 0;
    std::int32_t stepCounter = 0;
    std::int32_t crossSectionInput = 0;
    std::vector<double> timeValues;
    std::vector<double> nodeBuffer;  // empty until the flow solver fills it
    double currentTime = 0.0;

    Network();
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Reads the edge list and builds every reach: 0 when built, 1 when the
    // edge list cannot be read (the message is on standard output). A reach
    // that cannot be built raises RiverError.
    int buildRiverModel(std::string prefix, double interpolationDistance);

    // The model files; a file that cannot be written raises RiverError.
    void writeCrossSectionsToFile(std::string fileName);
    void writeMidlinesToFile(std::string fileName) const;
    void writeExchangeSectionsToFile(std::string exchangeFileName, std::string topographyFileName,
                                     double bankNodeDistance) const;
    void writeCrossSectionEndsToFile(std::string fileName) const;
    void writeBankNodesToFile(std::string fileName, double nodeDistance) const;
};
