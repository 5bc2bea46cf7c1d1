// Set-up of a network for the flow computation: reaches and junction nodes
// from their files, initial and boundary conditions, and the network's
// information and time files.
#include "brindle/river/Network.h"

#include "Common/NodeFileFormat.h"
#include "brindle/river/EdgeList.h"
#include "brindle/river/FlowSupport.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>

// Reads a node count, then for each node: its id, x, y, z, the number n of reaches it joins and n
// pairs of reach position and flag. Each record is checked before its node is built: 1 <= n <=
// edges.size(), and every position must index edges. Any failure prints a message and returns 1,
// keeping the nodes already built. Each node sets its water level as soon as it is built.
int Network::readNodeFile(const std::string& fileName, bool trace)
{
    if (trace)
        std::cout << "Creating the nodes" << std::endl;
    std::ifstream in(fileName);
    if (!in.is_open()) {
        std::cout << "Error, could not read from " << fileName << std::endl;
        return 1;
    }
    std::int32_t count = 0;
    if (!(in >> count)) {
        std::cout << "Error reading number of nodes from " << fileName << std::endl;
        return 1;
    }
    // Set from the count before any record is read, so after a failure it can exceed nodes.size().
    numberofNodes = count;
    if (trace)
        std::cout << "Number of nodes as given in input file: " << numberofNodes << std::endl;
    for (std::int32_t k = 0; k < count; ++k) {
        std::int32_t id = 0;
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        std::int32_t n = 0;
        const std::string which = "node record " + std::to_string(k) + " of " + fileName;
        if (!(in >> id >> x >> y >> z >> n)) {
            std::cout << "Error reading " << which << std::endl;
            return 1;
        }
        if (n <= 0) {
            std::cout << "Error, " << which << " connects no reach" << std::endl;
            return 1;
        }
        // A node joins each reach of the network at most once: a larger count
        // is refused before anything is allocated for it.
        if (static_cast<std::size_t>(n) > edges.size()) {
            std::cout << "Error, " << which << " connects " << n << " reaches, but the network has only "
                      << edges.size() << std::endl;
            return 1;
        }
        std::vector<std::int32_t> positions(static_cast<std::size_t>(n));
        std::vector<std::int32_t> flags(static_cast<std::size_t>(n));
        for (std::int32_t j = 0; j < n; ++j) {
            if (!(in >> positions[static_cast<std::size_t>(j)] >> flags[static_cast<std::size_t>(j)])) {
                std::cout << "Error reading " << which << std::endl;
                return 1;
            }
            const std::int32_t p = positions[static_cast<std::size_t>(j)];
            // Positions index the edges vector, not the reaches' own edgeNumber.
            if (p < 0 || static_cast<std::size_t>(p) >= edges.size()) {
                std::cout << "Error, " << which << " names the reach " << p << ", which does not exist"
                          << std::endl;
                return 1;
            }
        }
        nodes.emplace_back(id, x, y, z, n, positions.data(), edges, flags.data());
        nodes.back().initWaterLevel();
    }
    return 0;
}

// Marks the network ready at step 0 and time 0, writes Network.info and a fresh Network.time, then
// opens output for reaches and nodes. With allElements the loops run over the vectors' sizes;
// otherwise numberofEdges and numberofNodes bound them and must match what was built.
void Network::finishInitialisation(bool allElements, bool trace)
{
    isInitialized = 1;
    stepCounter = 0;
    currentTime = 0.0;
    writeInfoFile = 1;
    if (trace)
        std::cout << "WriteInfoFile" << std::endl;
    WriteInfoFile();
    if (writeInfoFile != 1)
        return;
    if (trace)
        std::cout << "Initializing file output for the edges, numberofEdges = " << numberofEdges << std::endl;
    const long long edgeCount = allElements ? static_cast<long long>(edges.size()) : numberofEdges;
    for (long long e = 0; e < edgeCount; ++e)
        checkedAt(edges, e).initFileOutput();
    if (trace)
        std::cout << "Initializing file output for the nodes" << std::endl;
    const long long nodeCount = allElements ? static_cast<long long>(nodes.size()) : numberofNodes;
    for (long long k = 0; k < nodeCount; ++k)
        checkedAt(nodes, k).initFileOutput();
}

// Reads the combined file record by record; the first line of each record names its reach (the
// number between 'E' and 'C'). Consecutive records of one reach fill one Edge, and a new number
// starts a new Edge. A number seen earlier with other reaches in between returns 1. Example: E0C1,
// E0C2 and E1C1 make two reaches; a following E0C3 is refused.
int Network::initRiverNetwork(std::string crossSectionFileName, std::string nodeFileName)
{
    std::cout << "[Network::initRiverNetwork]" << std::endl;
    // Junctions of an earlier set-up point at the reaches removed here.
    nodes.clear();
    edges.clear();
    std::ifstream in(crossSectionFileName);
    if (!in.is_open()) {
        std::cout << "Error, could not read from " << crossSectionFileName << std::endl;
        return 1;
    }
    while (in.good()) {
        std::cout << "Network: Adding a cross section from input file " << crossSectionFileName << std::endl;
        const std::istream::pos_type start = in.tellg();
        std::string line;
        std::getline(in, line);
        stripTrailingCR(line);
        std::cout << "firstline = \"" << line << "\"" << std::endl;
        // At the end of the file getline yields an empty line, and the loop then ends on the
        // stream state.
        if (line.empty())
            continue;
        const int number = reachNumberOf(line, 'C');
        std::cout << "Current edge number = " << number << std::endl;
        if (edges.empty() || number != edges.back().edgeNumber) {
            // The last reach needs no check: this branch runs only when the number differs from
            // it.
            for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
                if (edges[e].edgeNumber == number) {
                    std::cout << "Error reading Cross Section. The current edge number is already in use" << std::endl;
                    return 1;
                }
            }
            edges.emplace_back();
            edges.back().edgeNumber = number;
            numberofEdges = static_cast<std::int32_t>(edges.size());
            std::cout << "Current number of edges created = " << numberofEdges << std::endl;
        }
        // clear resets flags that getline may have set, such as eof on a last line without a
        // newline, so seekg can rewind. The reach then reads its record from the name line on.
        in.clear();
        in.seekg(start);
        edges.back().addCrossSectionsFromFileStream(in, true);
    }
    std::cout << "[Network::initRiverNetwork] Ready reading cross sections and creating edges" << std::endl;
    std::cout << "Initializing the edges" << std::endl;
    // Each reach is initialised once, after all sections of every reach are read.
    for (Edge& e : edges)
        e.init();
    if (readNodeFile(nodeFileName, true) != 0)
        return 1;
    finishInitialisation(true, true);
    // 1 only for this combined-file set-up; the other set-ups set 0.
    crossSectionInput = 1;
    std::cout << "[Network::initRiverNetwork] ready" << std::endl;
    return 0;
}

// Appends one reach per edge-list record, each initialised from its own four files with its
// position i as number. A record number out of order is only reported, not refused. A failed list
// read prints the failure and returns 1, keeping the reaches already added.
int Network::initRiverNetworkFromEdges(std::string edgeListFileName, std::string nodeFileName)
{
    std::string failure;
    const int listRead = readEdgeList(
        edgeListFileName, numberofEdges,
        [&](int i, const EdgeListRecord& record) {
            if (record.edgeno != i)
                std::cout << "error, at the current state edge number must be numbers 0,1,2,3,..." << std::endl;
            edges.emplace_back();
            edges.back().init(i, record.midlineFileName, record.leftBankFileName, record.rightBankFileName,
                              record.crossSectionFileName);
        },
        failure);
    if (listRead != 0) {
        std::cout << failure << std::endl;
        return 1;
    }
    if (readNodeFile(nodeFileName, false) != 0)
        return 1;
    // The counters, not the vector sizes, bound the output set-up here.
    finishInitialisation(false, false);
    crossSectionInput = 0;
    return 0;
}

std::string Network::exampleCrossSectionFile(int edge)
{
    return "river_example/Edge" + std::to_string(edge) + ".cross_sections";
}

// Expects an empty network, since reaches are appended and then addressed by positions 0 to 4.
// Reach 0 gets boundary type 2 on its left and the first cell's component 1 set to 0.2. The last
// cell of reach 1 gets component 0 set to 1.0. Node 0 at x = 3 joins reaches 0, 1 and 3, and node
// 1 at x = 6 joins 1, 2 and 4, each with flag -1 for its first reach.
int Network::initExampleNetwork()
{
    numberofEdges = 5;
    numberofNodes = 2;
    std::cout << "Starting initialization of river edges" << std::endl;
    for (int i = 0; i < 5; ++i) {
        edges.emplace_back();
        const std::string base = "river_example/Edge" + std::to_string(i);
        checkedAt(edges, i).init(i, base + ".midline", base + ".left_bank", base + ".right_bank",
                                 exampleCrossSectionFile(i));
    }
    std::cout << "Ready initializing river edges" << std::endl;
    Edge& e0 = checkedAt(edges, 0);
    Edge& e1 = checkedAt(edges, 1);
    e0.bcTypeLeft = 2;
    e1.bcTypeRight = 0;
    e0.bcTypeRight = 0;
    e1.bcTypeLeft = 0;
    checkedAt(e0.q, e0.nxnq(0, 1)) = 0.2;
    checkedAt(e1.q, e1.nxnq(e1.nx - 1, 0)) = 1.0;
    const std::int32_t reaches0[] = {0, 1, 3};
    const std::int32_t flags0[] = {-1, 1, 1};
    nodes.emplace_back(0, 3.0, 0.0, 0.0, 3, reaches0, edges, flags0);
    nodes.back().initWaterLevel();
    const std::int32_t reaches1[] = {1, 2, 4};
    const std::int32_t flags1[] = {-1, 1, 1};
    nodes.emplace_back(1, 6.0, 0.0, 0.0, 3, reaches1, edges, flags1);
    nodes.back().initWaterLevel();
    finishInitialisation(false, false);
    crossSectionInput = 0;
    return 0;
}

// Sets up one reach without nodes: discharge 0.5 at side -1 and type 1 with value 1.0 at side 1.
// It repeats the flag set-up of finishInitialisation but opens output for this reach only.
int Network::initSingleEdge(std::string midlineFileName, std::string leftBankFileName, std::string rightBankFileName,
                            std::string crossSectionFileName)
{
    numberofEdges = 1;
    numberofNodes = 0;
    edges.emplace_back();
    std::cout << "Starting initialization of river edge" << std::endl;
    Edge& edge = edges.back();
    edge.init(0, midlineFileName, leftBankFileName, rightBankFileName, crossSectionFileName);
    std::cout << "Ready initializing river edge" << std::endl;
    edge.setDischargeBC(-1, 0.5);
    edge.setBoundaryCondition(1, 1, 1.0);
    std::cout << "Ready assigning boundary values" << std::endl;
    outputStep = 50;
    isInitialized = 1;
    stepCounter = 0;
    currentTime = 0.0;
    writeInfoFile = 1;
    WriteInfoFile();
    edge.initFileOutput();
    return 0;
}

// Each record starts with a name line giving the reach number between 'E' and 'C'. The line is
// read only to find the reach, then the stream is rewound so the reach reads its whole record. The
// number indexes edges directly. A file that cannot be opened reads as empty and gives 0.
int Network::readInitialConditions(std::string fileName)
{
    std::ifstream in(fileName);
    while (in.good()) {
        std::cout << "(int)initialConditionsFile.tellg() = " << static_cast<int>(in.tellg()) << std::endl;
        const std::istream::pos_type start = in.tellg();
        std::string namestring;
        std::getline(in, namestring);
        stripTrailingCR(namestring);
        // A blank line holds no record.
        if (namestring.empty())
            continue;
        const int number = reachNumberOf(namestring, 'C');
        if (number < 0 || number > static_cast<int>(edges.size()) - 1) {
            std::cout << "Edge number out of bounds" << std::endl;
            return 1;
        }
        std::cout << "State of initial conditions file before pointer manipulation " << (in.good() ? 1 : 0)
                  << std::endl;
        std::cout << "namestring = " << namestring << std::endl;
        std::cout << "namestring.size() = " << namestring.size() << std::endl;
        std::cout << "(int)initialConditionsFile.tellg() = " << static_cast<int>(in.tellg()) << std::endl;
        in.clear();
        in.seekg(start);
        std::cout << "State of initial conditions file after pointer manipulation " << (in.good() ? 1 : 0)
                  << std::endl;
        checkedAt(edges, number).setInitialConditionsFormFileStream(in);
        // If the reach consumed nothing, the stream is still good at the same place and the loop
        // would reread this record forever; returning 1 stops it.
        if (in.good() && in.tellg() == start) {
            // The reach's own number differs from its position in the list.
            std::cout << "Error, the initial conditions " << namestring << " in " << fileName
                      << " could not be given to edge no. " << number << std::endl;
            return 1;
        }
    }
    return 0;
}

// Each record is a name line (the reach number between 'E' and 'B', the end number after 'B'),
// then a type and, for types 1 and 2, a value; the rest of that line is skipped. Example: "E2B-1"
// then "2 0.5" sets discharge 0.5 at side -1 of reach 2. A read failure ends the loop with 0.
int Network::readBoundaryConditions(std::string fileName)
{
    std::ifstream in(fileName);
    while (in.good()) {
        std::string line;
        if (!std::getline(in, line))
            break;
        stripTrailingCR(line);
        if (line.empty())
            continue;
        const int number = reachNumberOf(line, 'B');
        std::string endText;
        splitString(line, 'B', endText);
        // atoi gives 0 for a text without a number, which selects side 1.
        const int end = std::atoi(endText.c_str());
        std::int32_t type = 0;
        if (!(in >> type))
            break;
        double value = 0.0;
        if ((type == 1 || type == 2) && !(in >> value))
            break;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (number < 0 || number > static_cast<int>(edges.size()) - 1) {
            std::cout << "Edge number out of bounds" << std::endl;
            return 1;
        }
        // An end of 0 or above is the downstream end.
        const int side = end < 0 ? -1 : 1;
        Edge& edge = checkedAt(edges, number);
        // An end already of type -1 is kept; 2 is returned and later records are not read.
        if (edge.getBoundaryConditionType(side) == -1) {
            std::cout << "Error, Boundary condition type -1 will not be overwritten" << std::endl;
            return 2;
        }
        if (type == 1)
            edge.setWaterlevelBC(side, value);
        else if (type == 2)
            edge.setDischargeBC(side, value);
    }
    return 0;
}

// Network.info holds the sizes of edges and nodes and is closed at the end of its block. Only
// whether Network.time opens decides the result.
int Network::WriteInfoFile()
{
    {
        std::ofstream info("Network.info", std::ios::out | std::ios::trunc);
        info << edges.size() << " number of Edges\n";
        info << nodes.size() << " number of Nodes\n";
    }
    std::ofstream timeFile("Network.time", std::ios::out | std::ios::trunc);
    return timeFile.is_open() ? 0 : 1;
}

// Opens, appends one line and closes on every call.
int Network::appendTime(double time)
{
    std::ofstream out("Network.time", std::ios::out | std::ios::app);
    if (!out.is_open())
        return 1;
    out << time << std::endl;
    return 0;
}

void Network::writeBufferCounters() const
{
    for (const Edge& e : edges)
        e.writeBufferCounter();
}
