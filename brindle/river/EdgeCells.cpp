// Cells of a reach: the stations of the cell interfaces and the bank nodes
// where each interface meets the bank lines.
#include "brindle/river/Edge.h"

#include "Common/LineSegment.h"
#include "brindle/river/RiverSupport.h"
#include "brindle/river/SegmentBoxes.h"

#include <algorithm>
#include <cmath>
#include <iostream>

// Gives the inner sections' interface stations from midline.endstation up to midline.startstation.
// Midpoints of consecutive inner sections lie between the two ends. Example: endstation -5,
// startstation 35 and inner sections at 0, 10 and 30 give -5, 5, 20, 35. Fewer than two inner
// sections give an empty vector.
std::vector<double> Edge::getCellInterfaceStations() const
{
    std::vector<double> stations;
    const int n = static_cast<int>(crossSections.size()) - 2 * nbc;
    if (n < 2)
        return stations;
    stations.push_back(midline.endstation);
    for (int k = 0; k <= n - 2; ++k) {
        const int i = nbc + k;
        const double m = (checkedAt(crossSections, i).station + checkedAt(crossSections, i + 1).station) * 0.5;
        // Only midpoints strictly inside the midline's ends are kept; any other is printed and
        // dropped.
        if (m > midline.endstation && m < midline.startstation) {
            stations.push_back(m);
        } else {
            std::cout << "Error in Edge::getCellInterfaceStations, calculated an inner interface that is not within "
                         "the bounds of the midline"
                      << std::endl;
            std::cout << "Did not add the station " << m << " to the vector of stations" << std::endl;
            std::cout << "Endstation = " << midline.endstation << ", startstation = " << midline.startstation
                      << std::endl;
        }
    }
    stations.push_back(midline.startstation);
    return stations;
}

// Intersects the bank with the line through the midline point at station, turned a right angle
// from the midline; Q lies one unit along it. On success the node covers cells i - 1 and i,
// clamped to 0..inx - 1. On failure false is returned and node is left as given.
bool Edge::findBankNode(const Sheerline& bank, double station, int i, bool left, StationNode& node) const
{
    std::cout << "Calculating bank node for station " << station << " left = " << (left ? 1 : 0) << std::endl;
    const StationNode P = midline.getPointAtStation(station);
    std::cout << "Midline point at this station: ";
    P.print();
    const double alpha = midline.getAngleAtStation(station);
    std::cout << "alpha = " << alpha << std::endl;
    const double halfPi = 1.5707963267948966;
    const Point2D Q(P.x + std::cos(alpha + halfPi), P.y + std::sin(alpha + halfPi));
    // The first bank segment in node order that the interface line meets;
    // only the segments near the line are tried.
    Point2D p(0.0, 0.0);
    // Only segments whose boxes reach the line are tested. A non-negative k is the first segment j
    // whose test holds, and p is the point found for it.
    const int k = bank.segmentBoxes().firstSegment(
        [&](const SegmentBoxes::Box& box) { return SegmentBoxes::reachesLine(box, P, Q - P); },
        [&](int j) {
            bool onBoth = false;
            bool onFirst = false;
            if (!intersectLines(bank.points[static_cast<std::size_t>(j)], bank.points[static_cast<std::size_t>(j) + 1],
                                P, Q, p, onBoth, onFirst))
                return false;
            if (!onFirst)
                std::cout << "the constructed line does not intersect with the current segment" << std::endl;
            // A line intersection counts only when intersectLines reports it on the bank segment j
            // to j + 1 (onFirst).
            return onFirst;
        });
    if (k >= 0) {
        std::cout << "calculated node on bankline: ";
        p.print();
        std::cout << "inx = " << inx << " i = " << i << std::endl;
        node = StationNode(p.x, p.y);
        // Example: i = 0 gives cells 0 and 0; i = inx gives inx - 1 and inx - 1.
        node.lowerCell = std::max(i - 1, 0);
        node.upperCell = std::min(i, inx - 1);
        return true;
    }
    std::cout << "It was not possible to find an intersection point on the bank line for station " << station
              << std::endl;
    std::cout << "Press return to continue" << std::endl;
    return false;
}

std::vector<StationNode> Edge::calcBankNodes(bool left) const
{
    const std::vector<double> stations = getCellInterfaceStations();
    const Sheerline& bank = left ? leftBank : rightBank;
    std::vector<StationNode> nodes;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        StationNode node;
        // A station that misses the bank is dropped. Each node keeps the cells of its station
        // index, so its vector position can differ from that index.
        if (findBankNode(bank, stations[i], static_cast<int>(i), left, node))
            nodes.push_back(node);
    }
    return nodes;
}

// Sums innerNodeCount over consecutive bank nodes of each bank and throws a RiverError when a
// total exceeds kMaxBankNodesPerBank. The left bank is checked first.
void Edge::checkBankNodeCounts(double bankNodeDistance) const
{
    for (const bool left : {true, false}) {
        const Sheerline& bank = left ? leftBank : rightBank;
        const std::vector<StationNode> nodes = calcBankNodes(left);
        double count = 0.0;
        for (std::size_t k = 0; k + 1 < nodes.size(); ++k)
            count += bank.innerNodeCount(nodes[k], nodes[k + 1], bankNodeDistance);
        if (count > kMaxBankNodesPerBank)
            throw RiverError("Error, the bank node distance river1DDesiredBankNodeDistance = " +
                             logNumber(bankNodeDistance) + " would give " + logNumber(count) + " bank nodes on the " +
                             (left ? "left" : "right") + " bank line " + bank.fileName + " of edge no. " +
                             std::to_string(edgeNumber) + " (at most " + logNumber(kMaxBankNodesPerBank) +
                             " per bank line of a reach)");
    }
}

double CrossSection::getFirstY() const
{
    // The lateral coordinate of a section node is held in its x member.
    return checkedAt(yz_nodes, 0).x;
}

double CrossSection::getLastY() const
{
    return checkedAt(yz_nodes, static_cast<long long>(yz_nodes.size()) - 1).x;
}

double CrossSection::getWidth() const
{
    // Positive only when the nodes run in increasing lateral coordinate.
    return getLastY() - getFirstY();
}
