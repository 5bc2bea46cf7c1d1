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
    // RiverError naming the key and the bank line when the exchange file
    // would get more bank nodes on one bank of the reach than a bank line may
    // hold at this distance.
    void checkBankNodeCounts(double bankNodeDistance) const;

    // Model files.
    void wirteCrossSectionsToFileStream(std::ostream& out);
    void writeMidlineToFileStream(std::ostream& out) const;
    void writeExchangeSectionsToFileStream(std::ostream& exchange, std::ostream& topography, std::ostream& walls,
                                           double bankNodeDistance) const;
    void writeCrossSectionEndsToFileStream(std::ostream& out) const;
    void writeBankNodesToFile(std::string fileName, double nodeDistance) const;
    void writeBankNodesToFileStream(std::ostream& out, double nodeDistance) const;

    // ===== Flow solver ====================================================
    // The one-dimensional flow computation of the reach: set-up, initial and
    // boundary conditions, the time step with its Riemann solver, result
    // files and the coupling queries. No run of the program calls it; a
    // simulation engine (and the tests) drive it. Cell ix is section ix of
    // crossSections once init has added the ghost sections; value m of cell
    // ix stands at q[ix * nq + m] (m = 0 flow area, m = 1 discharge).
    // Conditions that cannot go on raise RiverError; nothing here reads
    // standard input or ends the process.

    // Flattened indices of the solver arrays.
    int nxnq(int ix, int iq) const { return ix * nq + iq; }
    int nxnaux(int ix, int k) const { return ix * naux + k; }
    int nxnw(int ix, int iw) const { return ix * nw + iw; }
    int nxnqnw(int ix, int iq, int iw) const { return (ix * nq + iq) * nw + iw; }

    // Set-up (ghost sections, arrays, start values, bends).
    void addCrossSectionsFromFileStream(std::istream& inputFile, bool readMidlinePoint);
    void writeCrossSectionsToFile(std::string fileName);
    int init();
    int init(int edgeNo, std::string midlineFileName, std::string leftBankFileName, std::string rightBankFileName,
             std::string crossSectionFileName);
    void calcBends();
    // Replaces the sections by synthetic channel channelCase (1 to 14); every
    // segment gets the Manning value manning.
    void createSyntheticCrossSections(int channelCase, double manning = kSyntheticManning);
    static constexpr double kSyntheticManning = 0.03;

    // Sections by name and initial conditions.
    int getIndexForCrossSectionNumber(const std::string& sectionNumber) const;
    int findCrossSectionNumber(const std::string& sectionNumber) const;
    int searchCrossSectionNumber(const std::string& name, int& lo, int& hi) const;
    void setInitialConditionsFormFileStream(std::istream& inputFileStream);
    void setInitialConditionsForCell(int ix, double zeta, double Q);

    // Diagnostics.
    int resetStore();
    int initFileOutput();
    void writeBufferCounter() const;

    // Section queries by cell index; an index outside the sections raises
    // RiverError "Error, out of vector bounds, aborting".
    double ZetaOfA(int ix, double A) const;
    double AOfZeta(int ix, double zeta) const;
    double AOfHeigth(int ix, double h) const;
    double HeightOfA(int ix, double A) const;
    double InverseWidthOfA(int ix, double A) const;
    double getLowestLevel(int ix) const;
    double PressureForceOfHeight(int ix, double h) const;
    double PressureForceBetween(int ix, double zeta1, double zeta2) const;
    double PressureForceOfZeta(int ix, double zeta) const;
    double GAOverBOfA(int ix, double A);
    double PressureForceOfA(int ix, double A);
    double rhyOfA(int ix, double A) const;
    double AOfRhy(int ix, double rhy) const;
    double pressureForceDifference(int ix, double A0, double A1);
    double WidthOfHeight(int ix, double h) const;
    // Linear interpolation in the table of nTable points (xs ascending),
    // clamped to the end values outside it.
    double interpolateInTable(const double* xs, const double* ys, double x) const;

    // Flow state and boundary conditions (end < 0: upstream end, cell 0).
    double getBoundaryValue(int end, int iq) const;
    double getBoundaryDischarge(int end) const;
    double getBoundaryWaterlevel(int end) const;
    double getGhostValue(int end, int iq) const;
    double getGhostWaterlevel(int end) const;
    std::int32_t getBoundaryConditionType(int end) const;
    char isConnectedAtEnd(int end) const;
    int setBoundaryCondition(int end, int type, double value);
    int setNeumannBC(int end);
    int setDischargeBC(int end, double Q);
    int setWaterlevelBC(int end, double zeta);
    int setWaterlevelAndDischargeBC(int end, double zeta, double Q);
    int setBoundaryValues(int end, const double* values);
    int applyBoundaryConditions();
    int copyQToQcopy();
    int copyQcopyToQ();

    // Time step.
    int step(double dt);
    int limitWaves(double* fwave, const double* fspeed) const;
    double minmodLimiter(double wnorm2, double dot) const;

    // Riemann solver.
    int solveRiemannProblems(const double* qr, const double* ql, const double* auxr, const double* auxl,
                             double* fspeed, double* fwave, double* amdq, double* apdq);
    int riemannType(int L, double AL, int R, double AR, double uL, double uR, int& type, double& Astar,
                    double& s1m, double& s2m);
    double phiMiddleArea(double Astar, int L, double AL, int R, double AR, double uL, double uR);
    double shockRelation(int ix, double A1, double A2);
    double rarefactionIntegral(int ix, double A1, double A2);
    double newtonMiddleArea(double x0, int L, int R, double AL, double AR, double uL, double uR, double tol,
                            int maxIter);
    double middleStateSlope(double x, int L, double AL, int R, double AR);
    double shockSlope(int ix, double a, double b);
    double rarefactionSlope(int ix, double A);
    double getDischargeForArea(int ix, double Astar, double A, double Q);
    double newtonMiddleAreaNumeric(double lo, double hi, int L, int R, double AL, double AR, double uL, double uR,
                                   double tol, int maxIter);
    double bisectMiddleArea(double lo, double hi, int L, int R, double AL, double AR, double uL, double uR,
                            double tol, int maxIter);

    // Result files and the state store.
    int writeDataFile() const;
    int writeMassFile() const;
    int writeStateFile(int k) const;
    int writeStateFileWithCoordinates(int k) const;
    int writeInterpolationTables() const;
    int storeState(double time);
    int printState() const;
    int writeDepths(std::ostream& out) const;

    // Time step towards the surface and exchange volumes.
    double getDeltaToNextExchangeTimestep(double minimumDelta, double maximumDelta) const;
    int getMaxExtractableVolume(int ix, double minBankElev, double& volume);
    double getExchangeVolumeForCell(int ix, double otherDepth, double otherGround, double crestLength,
                                    bool useRightBank, double tStart, double tEnd) const;
    double getVolume() const;
    int getCellVolume(int ix, double& volume) const;
    double changeCellVolume(double dV, int ix);
    int getWaterlevelAndEnergyHeight(int ix, double& zeta, double& energyHeight) const;
    int getBendSuperelevation(int ix, double& value) const;
    double getCourantNumber(int ix, double dt);
    // ===== end of the flow solver ==========================================

private:
    // The bank node of interface i at the station, found on the bank line.
    bool findBankNode(const Sheerline& bank, double station, int i, bool left, StationNode& node) const;
    // Section checks of the build; each failure names the file and the section.
    void checkSections(const std::string& crossSectionFileName) const;
    static void checkSectionValues(const CrossSection& s, const std::string& which);
    void checkInterpolatedSectionCount(const std::string& crossSectionFileName, double interpolationDistance) const;
    void checkCells(const std::string& crossSectionFileName, const std::string& leftBankFileName,
                    const std::string& rightBankFileName) const;
};
