// Sections of a reach by name, and the initial water levels and discharges
// of named sections, spread over all cells of the reach.
#include "brindle/river/Edge.h"

#include "Common/NodeFileFormat.h"
#include "brindle/river/FlowSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

// Parses the number between the first 'E' and the next separator. atoi gives 0 when no digits are
// there.
int reachNumberOf(const std::string& text, char separator)
{
    std::string rest;
    splitString(text, 'E', rest);
    std::string ignored;
    return std::atoi(splitString(rest, separator, ignored).c_str());
}

namespace {

// Ordering key of a section name: the number after the first 'C', then the
// number after the first '_' behind it (0 when there is none).
std::pair<int, int> sectionKey(const std::string& name)
{
    std::string rest;
    splitString(name, 'C', rest);
    std::string second;
    const std::string first = splitString(rest, '_', second);
    return {std::atoi(first.c_str()), second.empty() ? 0 : std::atoi(second.c_str())};
}

} // namespace

// A linear search over the inner sections only, so ghosts never match. The first match wins, and
// -1 means none.
int Edge::findCrossSectionNumber(const std::string& sectionNumber) const
{
    for (int i = nbc; i < nx - nbc; ++i) {
        if (checkedAt(crossSections, i).section_number == sectionNumber)
            return i;
    }
    return -1;
}

int Edge::getIndexForCrossSectionNumber(const std::string& sectionNumber) const
{
    const int index = findCrossSectionNumber(sectionNumber);
    if (index < 0)
        throw std::invalid_argument("Error in Edge::getIndexForCrossSectionNumber, \n the given sectionNumber does "
                                    "not exist");
    return index;
}

// Binary search of the sections in [lo, hi), which must be ordered by sectionKey. lo and hi are
// narrowed in place to the first key not below name's. The result is 1 only when that section's
// full name equals name.
int Edge::searchCrossSectionNumber(const std::string& name, int& lo, int& hi) const
{
    const std::pair<int, int> key = sectionKey(name);
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (sectionKey(checkedAt(crossSections, mid).section_number) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo != hi)
        return 0;
    return checkedAt(crossSections, lo).section_number == name ? 1 : 0;
}

void Edge::setInitialConditionsForCell(int ix, double zeta, double Q)
{
    // Accepts ghost indices too. The discharge is set even when AOfZeta fails, in which case the
    // area is 0.
    if (ix < 0 || ix > static_cast<int>(crossSections.size()) - 1)
        throw std::invalid_argument("Error in Edge::setInitialConditionsForCell, index out of bounds");
    checkedAt(q, static_cast<long long>(ix) * nq + 1) = Q;
    double area = 0.0;
    try {
        area = AOfZeta(ix, zeta);
    } catch (const std::exception& e) {
        std::cout << "Error in Edge::setInitialBoundaryCondidtionsForCell when calling AreaOfZeta: " << e.what()
                  << std::endl;
        std::cout << "Area of cell is set to 0.0 instead" << std::endl;
        area = 0.0;
    }
    checkedAt(q, static_cast<long long>(ix) * nq) = area;
}

// Each record is a section name line followed by a level and a discharge. Reading stops at an
// empty line, at the end of the stream, or at another reach's name. Unknown names are printed and
// skipped. The cells are then filled from the records.
void Edge::setInitialConditionsFormFileStream(std::istream& inputFileStream)
{
    std::cout << "[Edge::setInitialConditionsFormFileStream]" << std::endl;
    std::cout << "inputFileStream.good() = " << (inputFileStream.good() ? 1 : 0) << std::endl;
    std::vector<int> indices;
    bool foreignRecord = false;
    while (inputFileStream.good()) {
        std::cout << "Reading from file stream" << std::endl;
        const std::istream::pos_type start = inputFileStream.tellg();
        std::string line;
        std::getline(inputFileStream, line);
        stripTrailingCR(line);
        if (line.empty())
            break;
        // Compares the number between 'E' and 'C' with this reach's number.
        if (reachNumberOf(line, 'C') != edgeNumber) {
            // The record belongs to another reach: leave it for the caller.
            inputFileStream.clear();
            inputFileStream.seekg(start);
            foreignRecord = true;
            break;
        }
        double zeta = 0.0;
        double Q = 0.0;
        if (!(inputFileStream >> zeta >> Q))
            throw RiverError("Error in Edge::setInitialConditionsFormFileStream, the water level and discharge of "
                             "the cross section " +
                             line + " could not be read");
        // The rest of the numbers' line belongs to this record.
        inputFileStream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        try {
            const int index = getIndexForCrossSectionNumber(line);
            std::cout << "index of crossSection with name " << line << " at index = " << index << std::endl;
            setInitialConditionsForCell(index, zeta, Q);
            indices.push_back(index);
        } catch (const std::exception& e) {
            std::cout << "Error in Edge::setInitialConditionsFormFileStream" << std::endl;
            std::cout << "Initial Conditions could not be set for the cross section " << line << " : " << std::endl;
            std::cout << e.what() << std::endl;
            std::cout << "Candidates are: " << std::endl;
            for (int i = nbc; i < nx - nbc; ++i)
                std::cout << checkedAt(crossSections, i).section_number << " ";
            std::cout << std::endl;
        }
    }
    std::cout << "Ready reading from file stream" << std::endl;
    // No record read is accepted only when the stream stopped at another reach's record. In that
    // case the state is left as it was.
    if (indices.empty()) {
        if (foreignRecord)
            return;
        throw std::invalid_argument("Error in Edge::setInitialConditionsFromFileStream, the Edge could not be "
                                    "initialized");
    }

    const auto value = [this](int cell, int m) -> double& {
        return checkedAt(q, static_cast<long long>(cell) * nq + m);
    };
    // Cells before the first record take its values; a cell that a record
    // set itself keeps them.
    const int firstIndex = indices.front();
    // Records set at indices below the first one, when records come out of order, are kept.
    for (int c = 0; c < firstIndex; ++c) {
        if (std::find(indices.begin(), indices.end(), c) != indices.end())
            continue;
        for (int m = 0; m < nq; ++m)
            value(c, m) = value(firstIndex, m);
    }
    // Linear interpolation in station between consecutive records in file order. Example: stations
    // 0 and 100 with values 2 and 4 give 2.5 at station 25. Equal stations give the first value.
    // If the second index is not above the first, no cell lies between.
    for (std::size_t k = 0; k + 1 < indices.size(); ++k) {
        const int ia = indices[k];
        const int ib = indices[k + 1];
        const double xa = checkedAt(crossSections, ia).station;
        const double xb = checkedAt(crossSections, ib).station;
        for (int m = 0; m < nq; ++m) {
            const double va = value(ia, m);
            const double vb = value(ib, m);
            std::cout << "x1 = " << xa << " x2 = " << xb << " value1 = " << va << " value2 = " << vb << std::endl;
            for (int c = ia + 1; c < ib; ++c) {
                const double xc = checkedAt(crossSections, c).station;
                std::cout << "currentx = " << xc << std::endl;
                const double t = std::fabs(xb - xa) <= 1e-9 ? 0.0 : (xc - xa) / (xb - xa);
                value(c, m) = t * (vb - va) + va;
                std::cout << "result of interpolation = " << value(c, m) << std::endl;
            }
        }
    }
    const int lastIndex = indices.back();
    // Ghosts at the right end are included, and any record at a higher index is overwritten.
    for (int c = lastIndex; c < nx; ++c)
        for (int m = 0; m < nq; ++m)
            value(c, m) = value(lastIndex, m);
    // qcopy starts equal to the initial state, so copyQcopyToQ returns to it.
    qcopy = q;
}
