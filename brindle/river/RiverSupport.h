#pragma once
// Shared pieces of the river code: the error that stops a river build, the
// index test of every element access, and number texts in the format of the
// console log.

#include "Common/MsgException.h"

#include <cstddef>
#include <stdexcept>
#include <string>

// Raised where the river build cannot go on (missing input, inconsistent
// geometry). Its text is the message the user reads; the build entry prints
// it with its closing lines and reports the failure to the job.
class RiverError : public MsgException {
public:
    explicit RiverError(const std::string& text) : MsgException(text) {}
};

// Element access of the river code: an index outside the container raises the
// out-of-range error "invalid vector<T> subscript".
template <typename Container>
auto checkedAt(Container& values, long long index) -> decltype(values[0])
{
    if (index < 0 || static_cast<unsigned long long>(index) >= values.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return values[static_cast<std::size_t>(index)];
}

// The number as standard output would print it now (its precision and flags).
std::string logNumber(double value);

// Every number of the river input (coordinates, kilometres, lateral positions,
// elevations, Manning values) lies within +-kMaxRiverValue: far beyond any
// river, and near enough to zero that no square, area or ratio of the build
// leaves the range of a double.
constexpr double kMaxRiverValue = 1e12;
inline bool isRiverValue(double value)
{
    return value >= -kMaxRiverValue && value <= kMaxRiverValue;
}

// The whole token as a number (strtod's forms); false when it is not one or
// lies beyond the range of a double.
bool parseRiverNumber(const std::string& token, double& value);

// Limits of the work that the input can ask for, far above any real river.
constexpr double kMaxBankNodesPerBank = 1e6;             // per bank line of a reach
constexpr double kMaxInterpolatedSectionsPerReach = 1e5;  // per reach

#include <fstream>

// Opens a river model file for writing (created or emptied); RiverError
// naming the file when it cannot be opened.
void openRiverOutput(std::ofstream& out, const std::string& fileName);
// Closes it; RiverError naming the file when something could not be written.
void closeRiverOutput(std::ofstream& out, const std::string& fileName);
