#pragma once
// The river network: its reaches in the order of the edge list, and the
// fields of the network's one-dimensional flow solver.
//
// The edge list (the river file prefix followed by ".edges") holds the number
// of edges, then per edge its number (0, 1, 2, ...) and its midline, left
// bank, right bank and cross-section file names, separated by white space.

#include "brindle/river/Edge.h"
#include "brindle/river/RiverNode.h"

#include <cstdint>
#include <string>
#include <vector>

class Network {
public:
    std::int32_t numberofEdges = 0;
    std::int32_t numberofNodes = 0;  // junction nodes of the flow solver
    std::vector<Edge> edges;         // the reaches, in edge-list order
    // Junction nodes of the flow solver. Declared after edges, so that they
    // are destroyed before the reaches whose marks they clear.
    std::vector<RiverNode> nodes;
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

    // Reads the edge list and builds every reach: 0 when built. An edge list
    // at fault (unreadable, a negative count, edges out of order) or a reach
    // that cannot be built raises RiverError with the message.
    int buildRiverModel(std::string prefix, double interpolationDistance);

    // The model files; a file that cannot be written raises RiverError.
    void writeCrossSectionsToFile(std::string fileName);
    void writeMidlinesToFile(std::string fileName) const;
    void writeExchangeSectionsToFile(std::string exchangeFileName, std::string topographyFileName,
                                     double bankNodeDistance) const;
    void writeCrossSectionEndsToFile(std::string fileName) const;
    void writeBankNodesToFile(std::string fileName, double nodeDistance) const;

    // ===== Flow solver: network set-up and input files ===================
    // Reaches from one combined cross-section file (the builder's
    // .cross_sections.mod) and junctions from a node file: 0 set up; 1 when a
    // reach number is used a second time or a file cannot be read.
    int initRiverNetwork(std::string crossSectionFileName, std::string nodeFileName);
    // Reaches from an edge list (each with its own cross-section file) and
    // junctions from a node file: 0 set up, 1 when a file cannot be read.
    int initRiverNetworkFromEdges(std::string edgeListFileName, std::string nodeFileName);
    // The development example of five reaches and two junctions, read from
    // the files named by exampleCrossSectionFile in the working directory.
    int initExampleNetwork();
    static std::string exampleCrossSectionFile(int edge);
    int initSingleEdge(std::string midlineFileName, std::string leftBankFileName, std::string rightBankFileName,
                       std::string crossSectionFileName);
    // 0 read; 1 a reach number out of range.
    int readInitialConditions(std::string fileName);
    // 0 read; 1 a reach number out of range; 2 an end controlled by a node.
    int readBoundaryConditions(std::string fileName);
    // "Network.info" and an empty "Network.time": 0, or 1 when the time file
    // cannot be created.
    int WriteInfoFile();
    int appendTime(double time);
    void writeBufferCounters() const;
    // ===== end of the flow solver ==========================================

private:
    // Junctions of a node file; 0 read, 1 (message printed) when it cannot be read.
    int readNodeFile(const std::string& fileName, bool trace);
    void finishInitialisation(bool allElements, bool trace);
};
