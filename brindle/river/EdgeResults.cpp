// Result files of a reach's flow state: cell data and volume balance
// (appended per call), snapshots, interpolation tables, the in-memory state
// store and two prints. Numbers in the files: six significant digits in the
// general format; fields separated by a tab.
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <fstream>
#include <iostream>

namespace {

// Builds the name of an appended result file: for edge 3, ".data" gives "Edge3.data" and
// "mass.data" gives "Edge3mass.data", with no dot before "mass".
std::string edgeFileName(int edgeNumber, const std::string& suffix)
{
    return "Edge" + std::to_string(edgeNumber) + suffix;
}

std::string snapshotFileName(int edgeNumber, int k)
{
    // For edge 3 and k = 7 the snapshot is named "E3.Edge7".
    return "E" + std::to_string(edgeNumber) + ".Edge" + std::to_string(k);
}

} // namespace

// Appends one line per real cell, from nbc to nx - nbc - 1, so ghost cells are left out.
// Successive calls stack their blocks with no separator line. Returns 1 when the file cannot be
// opened, else 0.
int Edge::writeDataFile() const
{
    std::ofstream out(edgeFileName(edgeNumber, ".data"), std::ios::out | std::ios::app);
    if (!out.is_open())
        return 1;
    for (int ix = nbc; ix <= nx - nbc - 1; ++ix) {
        const double A = checkedAt(q, nxnq(ix, 0));
        const double Q = checkedAt(q, nxnq(ix, 1));
        const double zb = checkedAt(Aux, nxnaux(ix, 0));
        const double h = HeightOfA(ix, A);
        // H is the energy head, bed + depth + u*u/(2g) with u = Q/A. At A of 1e-9 or less the
        // velocity term is dropped and H is the bed level. Example with g = 9.81: zb = 10, h = 2,
        // A = 4, Q = 8 give u = 2 and H ≈ 12.204.
        const double H = A > 1e-9 ? zb + h + (Q / A) * 0.5 * (Q / A) / gravity : zb;
        out << A << "\t" << Q << "\t" << h << "\t" << H << "\n";
    }
    return 0;
}

int Edge::writeMassFile() const
{
    std::ofstream out(edgeFileName(edgeNumber, "mass.data"), std::ios::out | std::ios::app);
    if (!out.is_open())
        return 1;
    out << massIn << "\t" << massStored << "\t" << massOut << "\t" << massError << "\n";
    return 0;
}

int Edge::writeStateFile(int k) const
{
    // The file is truncated, so a rerun with the same k overwrites the snapshot;
    // writeStateFileWithCoordinates uses the same name and replaces it as well.
    std::ofstream out(snapshotFileName(edgeNumber, k), std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return 1;
    for (int ix = nbc; ix <= nx - nbc - 1; ++ix)
        out << ix << "\t" << checkedAt(q, nxnq(ix, 0)) << "\t" << checkedAt(q, nxnq(ix, 1)) << "\t"
            << checkedAt(Aux, nxnaux(ix, 0)) << "\n";
    return 0;
}

int Edge::writeStateFileWithCoordinates(int k) const
{
    std::ofstream out(snapshotFileName(edgeNumber, k), std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return 1;
    // Unlike writeStateFile, every cell is written, ghost cells included, with the positions set
    // by placeCells.
    for (int ix = 0; ix < nx; ++ix) {
        const double A = checkedAt(q, nxnq(ix, 0));
        out << ix << "\t" << checkedAt(X, ix) << "\t" << checkedAt(Y, ix) << "\t" << A << "\t"
            << checkedAt(q, nxnq(ix, 1)) << "\t" << checkedAt(Aux, nxnaux(ix, 0)) << "\t" << HeightOfA(ix, A)
            << "\n";
    }
    return 0;
}

int Edge::writeInterpolationTables() const
{
    // There is one file per entry of crossSections, numbered by position, and after init this
    // count includes the ghost sections. A file that fails to open is skipped, and 0 is returned
    // anyway.
    for (std::size_t i = 0; i < crossSections.size(); ++i) {
        std::ofstream out("Pres_" + std::to_string(i) + ".txt", std::ios::out | std::ios::trunc);
        if (!out.is_open())
            continue;
        for (const std::vector<double>& row : crossSections[i].getInterpolationTable()) {
            for (std::size_t c = 0; c < row.size(); ++c)
                out << (c > 0 ? "\t" : "") << row[c];
            out << "\n";
        }
    }
    return 0;
}

int Edge::storeState(double t)
{
    timestore.push_back(t);
    stateStore.push_back(q);
    storeCount += 1;
    return 0;
}

int Edge::printState() const
{
    // Covers all cells, ghosts included: first A and Q of every cell, then the bed levels in a
    // second pass.
    for (int ix = 0; ix < nx; ++ix)
        std::cout << "ix= " << ix << " A= " << checkedAt(q, nxnq(ix, 0)) << " Q= " << checkedAt(q, nxnq(ix, 1))
                  << std::endl;
    for (int ix = 0; ix < nx; ++ix)
        std::cout << "ix= " << ix << " Aux= " << checkedAt(Aux, nxnaux(ix, 0)) << std::endl;
    return 0;
}

int Edge::writeDepths(std::ostream& out) const
{
    // Writes the depths of the real cells separated by spaces, with no line end; the caller ends
    // the line.
    for (int ix = nbc; ix <= nx - nbc - 1; ++ix)
        out << HeightOfA(ix, checkedAt(q, nxnq(ix, 0))) << " ";
    return 0;
}
