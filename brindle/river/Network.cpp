// The river network: reading the edge list, building every reach, and the
// network-level writers of the river model files.
#include "brindle/river/Network.h"

#include "brindle/river/EdgeList.h"
#include "brindle/river/RiverSupport.h"

#include <fstream>
#include <iomanip>
#include <iostream>

Network::Network() = default;

Network::~Network() = default;

// Each edge-list record reaches the callback with its position i. A record number other than i
// throws RiverError from inside the callback, and so does a reach whose build fails. A reach is
// moved into edges only once it is built, so edges holds built reaches in list order. A failure
// reported by readEdgeList itself comes back in failure and is thrown.
int Network::buildRiverModel(std::string prefix, double interpolationDistance)
{
    std::cout << "Building model for network " << prefix << std::endl;
    const std::string fileName = prefix + ".edges";
    std::cout << "Reading Edge Information from the file " << fileName << std::endl;
    std::string failure;
    if (readEdgeList(fileName, numberofEdges,
                     [&](int i, const EdgeListRecord& record) {
                         if (record.edgeno != i)
                             throw RiverError("error, at the current state edge number must be numbers 0,1,2,3,...");
                         Edge newEdge;
                         // Printed before buildRiverModel runs on the new reach.
                         std::cout << "newEdge->inx = " << newEdge.inx << std::endl;
                         std::cout << "[Network::buildRiverModel] building river model for edge no " << i
                                   << std::endl;
                         newEdge.buildRiverModel(i, record.midlineFileName, record.leftBankFileName,
                                                 record.rightBankFileName, record.crossSectionFileName,
                                                 interpolationDistance);
                         std::cout << "Ready building river model sucessfully for edge no " << i << std::endl;
                         edges.push_back(std::move(newEdge));
                     },
                     failure) != 0)
        throw RiverError(failure);
    return 0;
}

void Network::writeCrossSectionsToFile(std::string fileName)
{
    std::ofstream out;
    openRiverOutput(out, fileName);
    // The writers loop up to numberofEdges, not edges.size(), and take the reaches in list order.
    for (int e = 0; e < numberofEdges; ++e)
        checkedAt(edges, e).wirteCrossSectionsToFileStream(out);
    closeRiverOutput(out, fileName);
}

void Network::writeMidlinesToFile(std::string fileName) const
{
    std::ofstream out;
    openRiverOutput(out, fileName);
    for (int e = 0; e < numberofEdges; ++e)
        checkedAt(edges, e).writeMidlineToFileStream(out);
    // A closing 0 line follows the last midline.
    out << "0\n";
    closeRiverOutput(out, fileName);
}

void Network::writeExchangeSectionsToFile(std::string exchangeFileName, std::string topographyFileName,
                                          double bankNodeDistance) const
{
    // The wall file name is the topography name plus "_walls": topo.xyz gives topo.xyz_walls.
    const std::string wallFileName = topographyFileName + "_walls";
    std::ofstream exchange;
    std::ofstream topography;
    std::ofstream walls;
    openRiverOutput(exchange, exchangeFileName);
    openRiverOutput(topography, topographyFileName);
    openRiverOutput(walls, wallFileName);
    for (std::ofstream* out : {&exchange, &topography, &walls})
        *out << std::setprecision(12);
    // The header needs the total inx over all reaches before any section is written, so a separate
    // pass sums it first. Reaches of 10 and 15 cells give "q;" then 25.
    long long cells = 0;
    for (int e = 0; e < numberofEdges; ++e)
        cells += checkedAt(edges, e).inx;
    exchange << "q;\n" << cells << "\n";
    for (int e = 0; e < numberofEdges; ++e)
        checkedAt(edges, e).writeExchangeSectionsToFileStream(exchange, topography, walls, bankNodeDistance);
    std::cout << "End of Network::writeExchangeSectionsToFile" << std::endl;
    closeRiverOutput(exchange, exchangeFileName);
    closeRiverOutput(topography, topographyFileName);
    closeRiverOutput(walls, wallFileName);
}

void Network::writeCrossSectionEndsToFile(std::string fileName) const
{
    std::ofstream out;
    openRiverOutput(out, fileName);
    out << std::setprecision(12);
    for (int e = 0; e < numberofEdges; ++e)
        checkedAt(edges, e).writeCrossSectionEndsToFileStream(out);
    std::cout << "End of Network::writeExchangeSectionsToFile" << std::endl;
    closeRiverOutput(out, fileName);
}

void Network::writeBankNodesToFile(std::string fileName, double nodeDistance) const
{
    std::ofstream out;
    openRiverOutput(out, fileName);
    out << std::setprecision(12);
    // The header line comes first, then the nodes of each reach in list order.
    out << "q;bank_nodes\n";
    for (int e = 0; e < numberofEdges; ++e)
        checkedAt(edges, e).writeBankNodesToFileStream(out, nodeDistance);
    closeRiverOutput(out, fileName);
}
