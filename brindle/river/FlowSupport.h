#pragma once
// Program-wide settings and counters of the river flow solver, and the index
// guard of its section queries by cell.

#include "brindle/river/RiverSupport.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Switch of the flow solver's extra output: 2 from the start, nothing changes it.
extern std::int32_t riverDebugLevel;

// Counters 0 to 40, zero at program start; written to "buffercounter.txt".
extern std::array<std::int32_t, 41> bufferCounter;

// The element at ix when 0 <= ix < size; RiverError
// "Error, out of vector bounds, aborting" otherwise.
template <typename Container>
auto guardedCell(Container& values, long long ix) -> decltype(values[0])
{
    if (ix < 0 || ix >= static_cast<long long>(values.size()))
        throw RiverError("Error, out of vector bounds, aborting");
    return values[static_cast<std::size_t>(ix)];
}

// The reach number named in a text: between the first 'E' and the first
// separator after it ('C' in section names like E3C12, 'B' in boundary
// records); a text without 'E' names reach 0.
int reachNumberOf(const std::string& text, char separator);

// 1, -1 or 0 by the sign of the value.
inline double signOf(double value)
{
    return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0);
}
