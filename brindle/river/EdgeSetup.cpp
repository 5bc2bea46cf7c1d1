// Set-up of a reach for the flow solver: sections from a stream, two ghost
// sections at each end, the solver arrays with their start values, and the
// curvature of the midline at every section.
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

void Edge::addCrossSectionsFromFileStream(std::istream& inputFile, bool readMidlinePoint)
{
    // Reads one section per call and appends it only when the read returns 0. A stream that is not
    // good leaves crossSections unchanged.
    std::cout << "[Edge::addCrossSectionFormFileStream]" << std::endl;
    if (!inputFile.good()) {
        std::cout << "[Edge::addCrossSectionsFromFileStream] inputFile is at its end " << std::endl;
        return;
    }
    CrossSection section;
    if (section.readDataFromFileStream(inputFile, readMidlinePoint) == 0)
        crossSections.push_back(section);
    else
        std::cout << "[Edge::addCrossSectionsFromFileStream] : end of cross sections reached" << std::endl;
    std::cout << "[Edge::addCrossSectionFormFileStream] ready" << std::endl;
}

void Edge::writeCrossSectionsToFile(std::string fileName)
{
    // Writes all sections through wirteCrossSectionsToFileStream, followed by a line "0". If the
    // file cannot be opened, nothing is written and no error is reported.
    std::ofstream out(fileName, std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return;
    wirteCrossSectionsToFileStream(out);
    out << "0\n";
}

namespace {

void requireSections(const Edge& edge)
{
    // Must run before addGhostSections, whose front() and back() would be undefined on an empty
    // vector.
    if (edge.crossSections.empty())
        throw RiverError("Error in Edge::init, edge no. " + std::to_string(edge.edgeNumber) +
                         " has no cross sections");
}

// nbc ghost sections at each end: copies of the first and of the last section.
void addGhostSections(Edge& edge)
{
    // Copies, not references: the first insert can reallocate the vector and would leave a
    // reference dangling.
    const CrossSection first = edge.crossSections.front();
    const CrossSection last = edge.crossSections.back();
    edge.crossSections.insert(edge.crossSections.begin(), static_cast<std::size_t>(edge.nbc), first);
    edge.crossSections.insert(edge.crossSections.end(), static_cast<std::size_t>(edge.nbc), last);
}

// The cell positions for the result output; a ghost cell takes the position
// of the section at its end.
void placeCells(Edge& edge)
{
    edge.X.assign(static_cast<std::size_t>(edge.nx), 0.0);
    edge.Y.assign(static_cast<std::size_t>(edge.nx), 0.0);
    for (int ix = 0; ix < edge.nx; ++ix) {
        // A ghost index is clamped to the nearest real section. Example with nbc = 2, inx = 5, nx
        // = 9: cells 0 and 1 take section 2, and cells 7 and 8 take section 6.
        const int from = std::min(std::max(ix, edge.nbc), edge.nbc + edge.inx - 1);
        const Point2D p = checkedAt(edge.crossSections, from).nullpoint;
        edge.X[static_cast<std::size_t>(ix)] = p.x;
        edge.Y[static_cast<std::size_t>(ix)] = p.y;
    }
}

// The arrays of the main variables in their sizes, every value 0.
void sizeSolverArrays(Edge& edge)
{
    // assign resizes and overwrites, so a repeated init keeps no values from the earlier one.
    edge.q.assign(static_cast<std::size_t>(edge.nx * edge.nq), 0.0);
    edge.Aux.assign(static_cast<std::size_t>(edge.nx * edge.naux), 0.0);
    edge.fspeed.assign(static_cast<std::size_t>(edge.nx * edge.nw), 0.0);
    edge.dx.assign(static_cast<std::size_t>(edge.nx), 0.0);
    edge.qcopy.assign(static_cast<std::size_t>(edge.nx * edge.nq), 0.0);
}

// The defaults of the boundary conditions and of the result output.
void resetBoundaryConditions(Edge& edge)
{
    edge.bcTypeLeft = 0;
    edge.bcTypeRight = 0;
    edge.storeActive = 0;
    edge.fileOutputReady = 0;
    edge.bcValueIndexLeft = 0;
    edge.bcValueIndexRight = 0;
    edge.minTimestep = 1e-5;
}

} // namespace

int Edge::init()
{
    std::cout << "[Edge::init] for Edge no. " << edgeNumber << std::endl;
    epsilon = 1e-9;
    dryLimit = 1e-5;
    gravity = 9.81;
    requireSections(*this);
    for (CrossSection& s : crossSections) {
        s.createInterpolationTable();
        s.calcBankElevations();
    }
    // Counts the real sections only, so it must be read before the ghost sections are added.
    inx = static_cast<std::int32_t>(crossSections.size());
    frictionOn = 1;
    time = 0.0;
    // Set before addGhostSections, which inserts nbc copies at each end.
    nbc = 2;
    std::cout << "size of the CrossSections vector before adding ghost cells " << crossSections.size() << std::endl;
    addGhostSections(*this);
    // The i-th section at each end gets the suffix "_gc_i": left ghosts sit at 0 to nbc - 1, right
    // ones at nbc + inx + i.
    for (int i = 0; i < nbc; ++i) {
        const std::string suffix = "_gc_" + std::to_string(i);
        checkedAt(crossSections, i).section_number += suffix;
        checkedAt(crossSections, nbc + inx + i).section_number += suffix;
    }
    std::cout << "size of the CrossSections vector after adding ghost cells " << crossSections.size() << std::endl;
    if (riverDebugLevel != 0) {
        for (const CrossSection& s : crossSections)
            s.print();
        // The notice stays; the set-up goes on without waiting for a key.
        std::cout << "press return to continue" << std::endl;
    }
    nw = 3;
    nq = 2;
    // Must be set before placeCells, sizeSolverArrays and the loop below, which all run over nx
    // cells.
    nx = inx + 2 * nbc;
    naux = 1;
    limiterOn = 1;

    std::cout << "Initializing X and Y vectors for visualization" << std::endl;
    placeCells(*this);

    std::cout << "Preparing arrays of the needed dimensions for the main variables" << std::endl;
    sizeSolverArrays(*this);

    std::cout << "Initializing values of the main variables for all CrossSections" << std::endl;
    for (int ix = 0; ix < nx; ++ix) {
        const CrossSection& s = checkedAt(crossSections, ix);
        std::cout << "Initializing dx for ix = " << ix << std::endl;
        // Here dx comes from each section's own field, ghosts included, while the other init
        // derives it from the stations.
        dx[static_cast<std::size_t>(ix)] = s.dx;
        std::cout << "Initializing the auxiliary values (min bed elevation within CrossSection)" << std::endl;
        Aux[static_cast<std::size_t>(nxnaux(ix, 0))] = s.getLowestLevel();
        // Every cell starts dry; levels come from the initial conditions.
        std::cout << "Setting initial conditions of the main variables" << std::endl;
        q[static_cast<std::size_t>(nxnq(ix, 0))] = 0.0;
        q[static_cast<std::size_t>(nxnq(ix, 1))] = 0.0;
        std::cout << "Copying q to qcopy" << std::endl;
        for (int m = 0; m < nq; ++m)
            qcopy[static_cast<std::size_t>(nxnq(ix, m))] = q[static_cast<std::size_t>(nxnq(ix, m))];
    }

    std::cout << "Set default values for the Edges boundary conditions" << std::endl;
    resetBoundaryConditions(*this);
    std::cout << "[Edge::init] ready" << std::endl;
    // Comes last because it needs nx, nbc and the ghost sections in place.
    calcBends();
    return 0;
}

int Edge::init(int edgeNo, std::string midlineFileName, std::string leftBankFileName, std::string rightBankFileName,
               std::string crossSectionFileName)
{
    (void)midlineFileName;
    (void)leftBankFileName;
    (void)rightBankFileName;
    // Only the cross-section file is read; the midline and bank file names are ignored.
    edgeNumber = edgeNo;
    gravity = 9.81;
    epsilon = 1e-9;
    dryLimit = 1e-5;
    frictionOn = 1;
    if (readCrossSectionsFromFile(crossSectionFileName) != 0)
        throw RiverError("Error in Edge::init, the cross-section file " + crossSectionFileName + " of edge no. " +
                         std::to_string(edgeNumber) + " could not be read");
    requireSections(*this);
    for (CrossSection& s : crossSections) {
        s.createInterpolationTable();
        s.calcBankElevations();
        // Set before the ghost sections are copied, so the ghosts inherit isOriginal = true.
        s.isOriginal = true;
    }
    for (const CrossSection& s : crossSections)
        s.print();
    inx = static_cast<std::int32_t>(crossSections.size());
    nbc = 2;
    addGhostSections(*this);
    std::cout << "Inserted additional boundary cross sections as copies of the first and the last cross section"
              << std::endl;
    std::cout << "Number of cross sections (including ghost cells): " << crossSections.size() << std::endl;
    // One default entry per section, ghosts included.
    for (std::size_t i = 0; i < crossSections.size(); ++i)
        exchangeStore.emplace_back();
    nw = 3;
    nq = 2;
    nx = inx + 2 * nbc;
    naux = 1;
    limiterOn = 1;
    std::cout << "nx = " << nx << std::endl;
    std::cout << "inx = " << inx << std::endl;

    placeCells(*this);
    sizeSolverArrays(*this);
    const auto stationOf = [this](int i) { return checkedAt(crossSections, i).station; };
    for (int ix = 0; ix < nx; ++ix) {
        // Left ghosts take the first real spacing; the last real cell and the right ghosts take
        // the last spacing; every other cell takes half the distance between its neighbours. The
        // first real cell's left neighbour is a ghost at the same station, so it gets half its
        // spacing. Example: stations 0, 100, 300 with nbc = 2 give 100, 100, 50, 150, 200, 200,
        // 200.
        double length = 0.0;
        if (ix < nbc)
            length = stationOf(nbc + 1) - stationOf(nbc);
        else if (ix < nbc + inx - 1)
            length = (stationOf(ix + 1) - stationOf(ix - 1)) * 0.5;
        else
            length = stationOf(nbc + inx - 1) - stationOf(nbc + inx - 2);
        dx[static_cast<std::size_t>(ix)] = length;
        Aux[static_cast<std::size_t>(nxnaux(ix, 0))] = checkedAt(crossSections, ix).getLowestLevel();
        // Every cell starts dry; levels come from the initial conditions.
        q[static_cast<std::size_t>(nxnq(ix, 0))] = 0.0;
        q[static_cast<std::size_t>(nxnq(ix, 1))] = 0.0;
        for (int m = 0; m < nq; ++m)
            qcopy[static_cast<std::size_t>(nxnq(ix, m))] = q[static_cast<std::size_t>(nxnq(ix, m))];
    }
    resetBoundaryConditions(*this);
    std::cout << "End of Edge::init() " << std::endl;
    return 0;
}

void Edge::calcBends()
{
    for (int i = 0; i < nx; ++i) {
        // Covers i ≤ nbc and i ≥ nx - nbc - 1, so the first and last real sections get 0 too. The
        // loop below handles only the sections strictly between them.
        if (i <= nbc || i >= nx - nbc - 1)
            checkedAt(crossSections, i).bend = 0.0;
    }
    for (int i = nbc + 1; i <= nx - nbc - 2; ++i) {
        CrossSection& s = checkedAt(crossSections, i);
        const Point2D prev = checkedAt(crossSections, i - 1).midlinePoint;
        const Point2D next = checkedAt(crossSections, i + 1).midlinePoint;
        const Point2D a = s.midlinePoint - prev;
        const Point2D b = next - s.midlinePoint;
        const double la = a.length();
        const double lb = b.length();
        // The bend is the turning angle between the incoming and outgoing midline segments,
        // divided by their mean length. Example: a = (1, 0) and b = (0, 1) give cosine 0, angle
        // π/2 and ds = 1, so |bend| ≈ 1.571.
        const double ds = (la + lb) * 0.5;
        if (std::fabs(ds) <= 1e-9) {
            s.bend = 0.0;
            std::cout << "Error in Edge::calcBends, the calculated average distance ds is too close to 0" << std::endl;
            std::cout << "The bend is set to 0 for cross section" << s.section_number << std::endl;
            std::cout << "Press return to continue" << std::endl;
            continue;
        }
        // A neighbour at the same point gives no direction: no bend there.
        if (la <= 1e-9 || lb <= 1e-9) {
            s.bend = 0.0;
            continue;
        }
        // The clamp keeps rounding past ±1 from making acos return NaN.
        const double cosine = std::max(-1.0, std::min(1.0, a.dot(b) / (la * lb)));
        const double angle = std::acos(cosine);
        // The sign of an angle: rounding can turn it only for an angle within
        // rounding of 0 (or of a full reversal, which has no side).
        s.bend = a.cross(b) >= 0.0 ? angle / ds : -angle / ds;
    }
}
