#pragma once
// One reach of the river network: its cross sections, its midline, its two
// bank lines, and the state of the one-dimensional flow solver on it.
//
// The network build fills the geometry through buildRiverModel: it reads the
// reach's four input files, places every measured section on the midline,
// gives it its hydraulic table, inserts interpolated sections, fits every
// section to the bank lines and checks that every cell has its interfaces
// and bank nodes. The flow solver's fields keep their initial values there.

#include "brindle/river/CrossSection.h"
#include "brindle/river/Sheerline.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class Edge {
public:
    // Geometry, filled by the build.
    std::vector<CrossSection> crossSections;  // in file order, interpolated ones between their neighbours
    Midline midline;
    Sheerline leftBank;
    Sheerline rightBank;
    std::int32_t edgeNumber = 0;  // position in the edge list

    // Flow solver. Arrays are owned by value: empty until the solver's set-up.
    std::vector<double> X;  // cell positions for result output
    std::vector<double> Y;
    std::int32_t inx = 0;   // cells without ghost sections
    std::int32_t nbc = 0;   // ghost sections at each end
    std::int32_t nx = 0;    // cells with ghost sections
    std::int32_t nq = 0;    // values per cell in q
    std::int32_t nw = 0;    // waves per cell interface
    std::int32_t naux = 0;  // auxiliary values per cell
    double gravity = 0.0;
    double epsilon = 0.0;
    double dryLimit = 0.0;
    std::vector<double> dx;      // cell lengths
    std::vector<double> q;       // state per cell (nx * nq)
    std::vector<double> Aux;     // lowest bed elevation per cell (nx * naux)
    std::vector<double> fspeed;  // wave speeds (nx * nw)
    std::vector<double> qcopy;   // copy of q
    double cfl = 0.0;
    std::int32_t frictionOn = 0;
    double time = 0.0;
    std::int32_t bcTypeLeft = 0;
    std::int32_t bcTypeRight = 0;
    char flagA = 0;
    char flagB = 0;
    double boundaryFluxLeft = 0.0;
    double boundaryFluxRight = 0.0;
    std::int32_t bcValueIndexLeft = 0;
    std::int32_t bcValueIndexRight = 0;
    std::int32_t limiterOn = 0;
    std::int32_t storeActive = 0;
    std::int32_t storeCount = 0;
    std::vector<double> timestore;
    std::vector<std::vector<double>> stateStore;
    std::vector<std::vector<double>> exchangeStore;
    std::vector<double> outputArrays[5];
    double massIn = 0.0;
    double massStored = 0.0;
    double massOut = 0.0;
    double massError = 0.0;
    std::int32_t fileOutputReady = 0;
    double radius = 0.0;
    std::int32_t nTable = 0;
    double minTimestep = 0.0;

    Edge();
    ~Edge();
    Edge(const Edge&) = default;
    Edge& operator=(const Edge&) = default;
    Edge(Edge&&) = default;
    Edge& operator=(Edge&&) = default;

    // Builds the reach from its files; 0 when built. A missing or malformed
    // input file and a reach that cannot form its cells raise RiverError.
    int buildRiverModel(int edgeNumber, std::string midlineFileName, std::string leftBankFileName,
                        std::string rightBankFileName, std::string crossSectionFileName, double interpolationDistance);
    void readMidlineFromFile(std::string fileName);
    // 0 read (also when the file holds no section), 1 when it cannot be opened.
    int readCrossSectionsFromFile(std::string fileName);
    void interpolateCrossSections(double distance);

    // Cell interfaces: the midline's endstation, the mean station of each pair
    // of neighbouring cells inside the midline, its startstation; empty for
    // fewer than two cells.
    std::vector<double> getCellInterfaceStations() const;
    // Where the perpendicular to the midline at each interface meets the bank
    // (at most one node per interface, in interface order).
    std::vector<StationNode> calcBankNodes(bool left) const;

    // Model files.
    void wirteCrossSectionsToFileStream(std::ostream& out);
    void writeMidlineToFileStream(std::ostream& out) const;
    void writeExchangeSectionsToFileStream(std::ostream& exchange, std::ostream& topography, std::ostream& walls,
                                           double bankNodeDistance) const;
    void writeCrossSectionEndsToFileStream(std::ostream& out) const;
    void writeBankNodesToFile(std::string fileName, double nodeDistance) const;
    void writeBankNodesToFileStream(std::ostream& out, double nodeDistance) const;

private:
    // The bank node of interface i at the station, found on the bank line.
    bool findBankNode(const Sheerline& bank, double station, int i, bool left, StationNode& node) const;
    // Section checks of the build; each failure names the file and the section.
    void checkSections(const std::string& crossSectionFileName) const;
    void checkCells(const std::string& crossSectionFileName, const std::string& leftBankFileName,
                    const std::string& rightBankFileName) const;
};
