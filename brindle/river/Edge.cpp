// Assembly of one reach from its midline, bank-line and cross-section files.
#include "brindle/river/Edge.h"

#include "brindle/river/RiverSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

Edge::Edge() = default;

Edge::~Edge() = default;

// Hands the whole read to Midline::readDataFromFile and returns nothing, so buildRiverModel gets
// no status for the midline and goes straight on to print its start and end stations.
void Edge::readMidlineFromFile(std::string fileName)
{
    midline.readDataFromFile(fileName);
}

// Returns 1 only when the file cannot be opened. Otherwise it replaces crossSections with every
// section that reads back with status 0, in file order, and returns 0 even when none did.
int Edge::readCrossSectionsFromFile(std::string fileName)
{
    std::ifstream in(fileName);
    if (!in.good())
        return 1;
    std::cout << "Reading cross sections from file " << fileName << std::endl;
    // Cleared first so that a second call replaces the reach's sections instead of appending to
    // them.
    crossSections.clear();
    // Sections are read back to back from one stream until the stream is no longer good, which
    // ends the loop at the end of the file.
    while (in.good()) {
        std::cout << "calling constructor of CrossSection" << std::endl;
        CrossSection section;
        std::cout << "ready constructing new CrossSection object" << std::endl;
        // A section whose read returns non-zero is dropped without a message. An empty or fully
        // rejected file therefore leaves crossSections empty, and checkSections rejects that
        // later.
        if (section.readDataFromFileStream(in, false, fileName) == 0) {
            std::cout << "Ready reading cross section data from file" << std::endl;
            crossSections.push_back(section);
            std::cout << "Added new cross section to crossSections vector" << std::endl;
        }
    }
    return 0;
}

// Rebuilds the list so that each pair of neighbours gets, between them, the sections
// CrossSection::getInterpolatedCrossSections makes for it; with fewer than two sections nothing
// changes. Example: for A, B, C, two new sections for A-B and one for B-C give A, a1, a2, B, b1,
// C, six in all.
void Edge::interpolateCrossSections(double distance)
{
    std::cout << "before interpolation there are " << crossSections.size() << " cross sections" << std::endl;
    if (crossSections.size() >= 2) {
        std::vector<CrossSection> all;
        // The first section is pushed once up front and each pass pushes only its second section,
        // so every measured section appears exactly once and in its original order.
        all.push_back(crossSections.front());
        for (std::size_t k = 0; k + 1 < crossSections.size(); ++k) {
            const CrossSection& first = crossSections[k];
            const CrossSection& second = crossSections[k + 1];
            std::cout << "the first cross section:" << std::endl;
            first.print();
            std::cout << "the second cross section:" << std::endl;
            second.print();
            const std::vector<CrossSection> inserted =
                CrossSection::getInterpolatedCrossSections(first, second, distance, midline);
            std::cout << "ready interpolating segment" << std::endl;
            all.insert(all.end(), inserted.begin(), inserted.end());
            all.push_back(second);
            std::cout << "inserted cross sections" << std::endl;
        }
        // Swapped in only after all pairs are done, because first and second refer into
        // crossSections and must stay valid for the whole loop.
        crossSections.swap(all);
    }
    std::cout << "after interpolation there are " << crossSections.size() << " cross sections" << std::endl;
}

// Rejects the section list before any section is placed on the midline. Each failure throws
// RiverError naming the file, and inside the loop also the section number.
void Edge::checkSections(const std::string& fileName) const
{
    if (crossSections.size() < 2)
        throw RiverError("Error, the cross-section file " + fileName + " of edge no. " + std::to_string(edgeNumber) +
                         " holds " + std::to_string(crossSections.size()) +
                         " cross sections; a reach needs at least two");
    for (std::size_t k = 0; k < crossSections.size(); ++k) {
        const CrossSection& s = crossSections[k];
        const std::string which = "Error, cross section " + s.section_number + " in file " + fileName;
        if (s.ManningValues.empty())
            throw RiverError(which + " has no Manning values (it needs at least two nodes)");
        bool hasNull = false;
        // Point2D.x holds the lateral y of a node, so this looks for a node lying exactly on y =
        // 0; a value merely close to zero does not count.
        for (const Point2D& node : s.yz_nodes)
            hasNull = hasNull || node.x == 0.0;
        if (!hasNull)
            throw RiverError(which + " has no node with y = 0");
        checkSectionValues(s, which);
        // The range test is negated so that a NaN station also fails. The bounds are inclusive:
        // with endstation 0 and startstation 1000, a section at 1000 passes and one at 1000.5 does
        // not.
        if (!(s.station >= midline.endstation && s.station <= midline.startstation))
            throw RiverError(which + " lies at station " + logNumber(s.station) + ", outside the midline from " +
                             logNumber(midline.endstation) + " to " + logNumber(midline.startstation));
        // The cells follow the midline upstream in file order.
        if (k > 0 && s.station < crossSections[k - 1].station)
            throw RiverError(which + " lies at station " + logNumber(s.station) + ", below cross section " +
                             crossSections[k - 1].section_number + " at station " +
                             logNumber(crossSections[k - 1].station) +
                             " before it; the sections must follow the midline upstream");
    }
}

// Static, so it sees only the section. It checks node coordinates, the node at y = 0, each Manning
// value and then the width, in that order, and throws on the first failure.
void Edge::checkSectionValues(const CrossSection& s, const std::string& which)
{
    const std::string range = ", beyond the river input range of +-" + logNumber(kMaxRiverValue);
    for (std::size_t i = 0; i < s.yz_nodes.size(); ++i) {
        const Point2D& node = s.yz_nodes[i];
        if (!isRiverValue(node.x) || !isRiverValue(node.y))
            throw RiverError(which + " has the node " + std::to_string(i) + " at y = " + logNumber(node.x) +
                             ", z = " + logNumber(node.y) + range);
    }
    if (!isRiverValue(s.nullpoint.x) || !isRiverValue(s.nullpoint.y))
        throw RiverError(which + " places its node at y = 0 at (" + logNumber(s.nullpoint.x) + ", " +
                         logNumber(s.nullpoint.y) + ")" + range);
    // Manning value i belongs to the segment between nodes i and i + 1. The negated test !(n >=
    // 0.0) rejects NaN as well as negative values.
    for (std::size_t i = 0; i < s.ManningValues.size(); ++i) {
        const double n = s.ManningValues[i];
        if (!(n >= 0.0) || !isRiverValue(n))
            throw RiverError(which + " has the Manning value " + logNumber(n) + " on the segment from node " +
                             std::to_string(i) + " to node " + std::to_string(i + 1) +
                             "; a Manning value lies from 0 to " + logNumber(kMaxRiverValue));
    }
    // Node 0 is the left end: y grows towards the right bank.
    if (!(s.getWidth() > 0.0))
        throw RiverError(which + " has a width of " + logNumber(s.getWidth()) + " (y from " +
                         logNumber(s.getFirstY()) + " to " + logNumber(s.getLastY()) +
                         "); y must grow from the left bank to the right bank");
}

// Sums the per-pair counts before interpolateCrossSections runs, so a small distance on a long
// reach throws instead of growing crossSections past kMaxInterpolatedSectionsPerReach. The sum is
// kept in double, and a negative pair count adds nothing.
void Edge::checkInterpolatedSectionCount(const std::string& crossSectionFileName, double interpolationDistance) const
{
    double count = 0.0;
    for (std::size_t k = 0; k + 1 < crossSections.size(); ++k)
        count += std::max(CrossSection::interpolatedSectionCount(crossSections[k], crossSections[k + 1],
                                                                 interpolationDistance),
                          0.0);
    if (count > kMaxInterpolatedSectionsPerReach)
        throw RiverError("Error, the interpolation distance river1DInterpolationDistance = " +
                         logNumber(interpolationDistance) + " would give " + logNumber(count) +
                         " interpolated cross sections between the sections of file " + crossSectionFileName +
                         " of edge no. " + std::to_string(edgeNumber) + " (at most " +
                         logNumber(kMaxInterpolatedSectionsPerReach) + " per reach)");
}

// Runs after interpolation. Every interface between neighbours must lie strictly inside the
// midline, and each bank line must give a node at every interface, lying on its own side of the
// midline.
void Edge::checkCells(const std::string& crossSectionFileName, const std::string& leftBankFileName,
                      const std::string& rightBankFileName) const
{
    // Every inner interface must lie strictly inside the midline.
    for (std::size_t k = 0; k + 1 < crossSections.size(); ++k) {
        // The bounds here are strict. Two sections that share the end station 0 of a midline
        // starting at 0 put their interface on that end and are rejected, even though
        // checkSections accepts equal stations.
        const double m = (crossSections[k].station + crossSections[k + 1].station) * 0.5;
        if (!(m > midline.endstation && m < midline.startstation))
            throw RiverError("Error, the cell interface between cross sections " + crossSections[k].section_number +
                             " and " + crossSections[k + 1].section_number + " in file " + crossSectionFileName +
                             " lies at station " + logNumber(m) + ", not inside the midline from " +
                             logNumber(midline.endstation) + " to " + logNumber(midline.startstation));
    }
    // N cells give N + 1 interfaces, so the last index has no cell of its own.
    const std::vector<double> stations = getCellInterfaceStations();
    const int cells = static_cast<int>(crossSections.size());
    for (const bool left : {true, false}) {
        const Sheerline& bank = left ? leftBank : rightBank;
        for (std::size_t i = 0; i < stations.size(); ++i) {
            StationNode node;
            const bool found = findBankNode(bank, stations[i], static_cast<int>(i), left, node);
            // Clamped for that last interface: with three cells, interface 3 is reported against
            // section 2.
            const int cell = std::min(static_cast<int>(i), cells - 1);
            const std::string where = " at station " + logNumber(stations[i]) + " of cross section " +
                                      crossSections[static_cast<std::size_t>(cell)].section_number;
            const std::string line = std::string("Error, the ") + (left ? "left" : "right") + " bank line " +
                                     (left ? leftBankFileName : rightBankFileName) + " of edge no. " +
                                     std::to_string(edgeNumber);
            if (!found)
                throw RiverError(line + " has no bank node for the cell interface" + where);
            // Positive lateral positions lie left of the upstream direction,
            // that is right of the downstream one.
            const StationNode P = midline.getPointAtStation(stations[i]);
            const double alpha = midline.getAngleAtStation(stations[i]);
            // Projects the offset of the bank node from the midline point onto the unit normal
            // (-sin alpha, cos alpha), which points left of direction alpha. Only the sign is
            // used.
            const double lateral = (node - P).dot(Point2D(-std::sin(alpha), std::cos(alpha)));
            // Strict and negated, so a bank node lying exactly on the midline, or a NaN offset,
            // fails for both banks.
            if (left ? !(lateral < 0.0) : !(lateral > 0.0))
                throw RiverError(line + (left ? " does not lie left" : " does not lie right") + " of the midline " +
                                 midline.fileName + " looking downstream" + where + "; the " +
                                 (left ? "left bank must lie left" : "right bank must lie right") +
                                 " of the midline looking downstream, and the midline run from its lower end "
                                 "upstream");
        }
    }
}

// Order matters here. The midline is read before checkSections uses its stations. Sections are
// checked before they are placed on the midline. Measured sections get their midline points and
// tables before interpolation. The interpolated count is checked before the vector grows. Returns
// 0; every failure throws RiverError.
int Edge::buildRiverModel(int edgeNumber_, std::string midlineFileName, std::string leftBankFileName,
                          std::string rightBankFileName, std::string crossSectionFileName,
                          double interpolationDistance)
{
    edgeNumber = edgeNumber_;
    // No ghost sections exist yet, so nx, set below, equals inx.
    nbc = 0;
    std::cout << "[Edge::buildRiverModel] Reading input files" << std::endl;
    readMidlineFromFile(midlineFileName);
    std::cout << "ready reading midline file" << std::endl;
    std::cout << "midline.startstation = " << midline.startstation << std::endl;
    std::cout << "midline.endstation = " << midline.endstation << std::endl;
    // Receives the reason text from whichever bank read fails; the same string is reused for the
    // second bank.
    std::string failure;
    if (leftBank.readDataFromFile(leftBankFileName, &failure) != 0)
        throw RiverError("Error, the left bank could not be read for edge no. " + std::to_string(edgeNumber) + ": " +
                         failure + "\nAborting the program");
    if (rightBank.readDataFromFile(rightBankFileName, &failure) != 0)
        throw RiverError("Error, the right bank file could not be read for edge no. " + std::to_string(edgeNumber) +
                         ": " + failure + "\nAborting the program");
    std::cout << "ready reading bank files" << std::endl;
    midline.print();
    if (readCrossSectionsFromFile(crossSectionFileName) != 0)
        throw RiverError("Error, creating cross sections from file failed for edge no. " + std::to_string(edgeNumber) +
                         ": the file " + crossSectionFileName + " cannot be opened\nAborting the program");
    std::cout << "ready reading cross section file" << std::endl;
    checkSections(crossSectionFileName);

    for (std::size_t i = 0; i < crossSections.size(); ++i) {
        CrossSection& s = crossSections[i];
        std::cout << "calculating midlinePoints (including y_shift and lambda) for cross section " << s.section_number
                  << " at index " << i << std::endl;
        s.calcMidlinePoint(midline);
        std::cout << "creating interpolation table for cross section " << s.section_number << " at index " << i
                  << std::endl;
        s.createInterpolationTable();
        std::cout << "cross section before fitting to bank: " << std::endl;
        s.print();
        s.printInterpolationTable();
    }
    std::cout << "ready creating interpolation tables and calculating bank elevations for the measurement cross "
                 "sections"
              << std::endl;

    checkInterpolatedSectionCount(crossSectionFileName, interpolationDistance);
    interpolateCrossSections(interpolationDistance);
    std::cout << "ready interpolating additional cross sections" << std::endl;
    // Counted after interpolation, so inx includes the interpolated sections.
    inx = static_cast<std::int32_t>(crossSections.size());
    std::cout << "Edge no. " << edgeNumber << " with inx = " << inx << " and crossSections.size = "
              << crossSections.size() << std::endl;
    nx = inx;
    // Run after interpolation so that the interfaces between interpolated sections, and their bank
    // nodes, are checked too.
    checkCells(crossSectionFileName, leftBankFileName, rightBankFileName);

    for (std::size_t i = 0; i < crossSections.size(); ++i) {
        CrossSection& s = crossSections[i];
        std::cout << "cross section before fitting to bank: " << std::endl;
        s.print();
        std::cout << "Fitting cross section " << i << " to bank lines" << std::endl;
        std::cout << "before making world coodinates: yz_nodes.size = " << s.yz_nodes.size()
                  << "worldPoints.size = " << s.worldPoints.size() << std::endl;
        // A status of 1 is only reported on standard output. The section stays in the reach
        // unfitted, still gets calcBankElevations, and the build still returns 0.
        if (s.fitToBanks(leftBank, rightBank, midline) == 1) {
            std::cout << "Edge " << edgeNumber
                      << ": Error, it was not possible to find intersection points with one of the banklines for "
                         "section "
                      << s.section_number << std::endl;
            std::cout << "Press Return to continue leaving the current cross section unfitted" << std::endl;
        }
        std::cout << "cross section after fitting to bank: " << std::endl;
        s.print();
        std::cout << "after making world coodinates: yz_nodes.size = " << s.yz_nodes.size()
                  << "worldPoints.size = " << s.worldPoints.size() << std::endl;
        s.calcBankElevations();
    }
    return 0;
}
