// The river model files: cross sections with their cell lengths, midlines,
// exchange sections with the river-bed polygons and bank walls, section end
// points, and the bank-node file.
#include "brindle/river/CrossSection.h"
#include "brindle/river/Edge.h"
#include "brindle/river/RiverSupport.h"

#include <iomanip>
#include <iostream>

void CrossSection::writeDataToFileStream(int edgeNumber, const Midline& midline, std::ostream& out)
{
    // The loop below reads worldPoints through checkedAt, so it must hold at least one point per
    // yz node, or out_of_range leaves partway through the section.
    makeWorldCoordinates(midline);
    out << std::setprecision(9);
    // The header line has the form E<edge>C<section>;station/1000;node count;midline x;midline
    // y;dx; — so a station of 12345 is written as 12.345.
    out << "E" << edgeNumber << "C" << section_number << ";" << station / 1000.0 << ";" << yz_nodes.size() << ";"
        << midlinePoint.x << ";" << midlinePoint.y << ";" << dx << ";"
        << "\n";
    for (std::size_t i = 0; i < yz_nodes.size(); ++i) {
        const Point2D& world = checkedAt(worldPoints, static_cast<long long>(i));
        // Each node line gives the index, a constant 1, the lateral position and elevation, the
        // world x and y, and the Manning value when one exists for that index.
        out << i << " " << 1 << " " << yz_nodes[i].x << " " << yz_nodes[i].y << " " << world.x << " " << world.y;
        if (i < ManningValues.size())
            out << " " << ManningValues[i];
        out << "\n";
    }
}

void CrossSection::writeInputDataToFileStream(int edgeNumber, std::ostream& out) const
{
    // The input variant has the same header but without dx, and no world coordinates are computed.
    out << "E" << edgeNumber << "C" << section_number << ";" << station / 1000.0 << ";" << yz_nodes.size() << ";"
        << midlinePoint.x << ";" << midlinePoint.y << "\n";
    for (std::size_t i = 0; i < yz_nodes.size(); ++i) {
        out << i << " " << 1 << " " << yz_nodes[i].x << " " << yz_nodes[i].y << " ";
        // Only a node at lateral position exactly 0 receives the nullpoint coordinates; every
        // other node is written as 0.0 0.0.
        if (yz_nodes[i].x == 0.0)
            out << nullpoint.x << " " << nullpoint.y;
        else
            out << "0.0 0.0";
        if (i < ManningValues.size())
            out << " " << ManningValues[i];
        out << "\n";
    }
}

void Edge::wirteCrossSectionsToFileStream(std::ostream& out)
{
    // Cell lengths are the differences of consecutive interface stations: stations 0, 100, 250
    // give lengths 100 and 150. So n sections need n+1 stations.
    const std::vector<double> stations = getCellInterfaceStations();
    std::vector<double> lengths;
    for (std::size_t k = 0; k + 1 < stations.size(); ++k)
        lengths.push_back(stations[k + 1] - stations[k]);
    // A mismatch prints a message and returns without writing this reach. No exception is raised,
    // so the file is still produced without it.
    if (lengths.size() != crossSections.size()) {
        std::cout << "Error in Edge::wirteCrossSectionsToFileStream, crossSections.size and dx.size do not match"
                  << std::endl;
        return;
    }
    for (std::size_t i = 0; i < crossSections.size(); ++i) {
        // dx is stored on the section before it is written, so the header line carries it.
        crossSections[i].dx = lengths[i];
        crossSections[i].writeDataToFileStream(edgeNumber, midline, out);
    }
}

void Edge::writeMidlineToFileStream(std::ostream& out) const
{
    out << "Midline_of_Edge " << edgeNumber << "\n";
    midline.writeDataToFileStream(out);
}

void Edge::writeExchangeSectionsToFileStream(std::ostream& exchange, std::ostream& topography, std::ostream& walls,
                                             double bankNodeDistance) const
{
    // Interface nodes are computed once for every cell: cell ix lies between interface nodes ix
    // and ix+1.
    const std::vector<StationNode> left_interfaces_nodes = calcBankNodes(true);
    const std::vector<StationNode> right_interfaces_nodes = calcBankNodes(false);
    // Only interior cells are written. With nbc 2 and inx 5, cells 2..6 are written, which needs
    // interface nodes up to index 7.
    for (int ix = nbc; ix < nbc + inx; ++ix) {
        const CrossSection& S = checkedAt(crossSections, ix);
        std::cout << "Edge::writeExchangeSectionsToFileStream interpolating left nodes" << std::endl;
        std::cout << "i = " << ix << " nbc = " << nbc << " inx = " << inx
                  << " left_interfaces_nodes.size() = " << left_interfaces_nodes.size()
                  << "crossSections.size() = " << crossSections.size() << std::endl;
        const std::vector<StationNode> L = leftBank.interpolateNodesForSection(
            checkedAt(left_interfaces_nodes, ix), checkedAt(left_interfaces_nodes, ix + 1), bankNodeDistance);
        std::cout << "Edge::writeExchangeSectionsToFileStream interpolating right nodes" << std::endl;
        const std::vector<StationNode> R = rightBank.interpolateNodesForSection(
            checkedAt(right_interfaces_nodes, ix), checkedAt(right_interfaces_nodes, ix + 1), bankNodeDistance);
        std::cout << "Edge::writeExchangeSectionsToFileStream ready interpolating nodes" << std::endl;

        exchange << "E" << edgeNumber << "C" << S.section_number << "\n";
        std::cout << "Edge::writeExchangeSectionsToFileStream ready writing first line of node" << std::endl;
        // Each exchange record is the section width, the left node count, the left nodes, the
        // right node count and the right nodes, under its E<edge>C<section> name.
        exchange << S.getWidth() << "\n" << L.size() << "\n";
        for (const StationNode& node : L)
            exchange << node.x << " " << node.y << "\n";
        exchange << R.size() << "\n";
        for (const StationNode& node : R)
            exchange << node.x << " " << node.y << "\n";

        // The river bed of the cell: a polygon along the left bank up the
        // cell and back along the right bank, at the section's lowest level.
        const double zb = S.ZetaOfA(0.0);
        // Every vertex line carries the polygon's corner count. A cell with 3 left and 4 right
        // nodes therefore writes 7 lines, each ending in "7 0".
        const std::size_t corners = L.size() + R.size();
        for (const StationNode& node : L)
            topography << node.x << " " << node.y << " " << zb << " " << corners << " " << 0 << "\n";
        // The right bank is walked in reverse so that the ring runs up the left bank and back down
        // the right bank.
        for (auto node = R.rbegin(); node != R.rend(); ++node)
            topography << node->x << " " << node->y << " " << zb << " " << corners << " " << 0 << "\n";

        // The bank walls: one vertical quadrilateral from the bed up to the
        // bank elevation between each two neighbouring bank nodes.
        const auto wall = [&](const std::vector<StationNode>& nodes, double top) {
            for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
                const StationNode& p = nodes[k];
                const StationNode& q = nodes[k + 1];
                walls << p.x << " " << p.y << " " << zb << " " << 4 << " " << 0 << "\n";
                walls << p.x << " " << p.y << " " << top << " " << 4 << " " << 0 << "\n";
                walls << q.x << " " << q.y << " " << top << " " << 4 << " " << 0 << "\n";
                walls << q.x << " " << q.y << " " << zb << " " << 4 << " " << 0 << "\n";
            }
        };
        wall(L, S.leftBankElevation);
        wall(R, S.rightBankElevation);
    }
    std::cout << "End of Edge::writeExchangeSectionsToFile for edge" << edgeNumber << std::endl;
}

void Edge::writeCrossSectionEndsToFileStream(std::ostream& out) const
{
    for (const CrossSection& s : crossSections) {
        // A section without world points raises out_of_range here; with a single point, the begin
        // and end lines are the same.
        const Point2D& first = checkedAt(s.worldPoints, 0);
        const Point2D& last = checkedAt(s.worldPoints, static_cast<long long>(s.worldPoints.size()) - 1);
        out << s.section_number << " begin " << first.x << " " << first.y << "\n";
        out << s.section_number << " end " << last.x << " " << last.y << "\n";
    }
}

void Edge::writeBankNodesToFileStream(std::ostream& out, double nodeDistance) const
{
    // Here the whole bank is interpolated at once, and each node keeps the pair of cells it lies
    // between.
    const std::vector<StationNode> leftNodes = leftBank.interpolateNodes(calcBankNodes(true), nodeDistance);
    const std::vector<StationNode> rightNodes = rightBank.interpolateNodes(calcBankNodes(false), nodeDistance);
    for (const StationNode& n : leftNodes)
        out << n.x << "," << n.y << "," << edgeNumber << "," << n.lowerCell << "," << n.upperCell << ",left\n";
    for (const StationNode& n : rightNodes)
        out << n.x << "," << n.y << "," << edgeNumber << "," << n.lowerCell << "," << n.upperCell << ",right\n";
    // A blank line closes this reach's block.
    out << "\n";
}

void Edge::writeBankNodesToFile(std::string fileName, double nodeDistance) const
{
    std::ofstream out;
    // Both calls raise RiverError naming the file. Closing checks the stream state after the
    // flush, so a failed write is reported.
    openRiverOutput(out, fileName);
    writeBankNodesToFileStream(out, nodeDistance);
    closeRiverOutput(out, fileName);
}
