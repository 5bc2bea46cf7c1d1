/*
 * Shared helpers for the river build: numbers formatted as the console prints them, strict
 * whole-token number parsing, and opening and closing of model files that turn any stream failure
 * into a RiverError naming the file.
 */
#include "brindle/river/RiverSupport.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>

std::string logNumber(double value)
{
    std::ostringstream text;
    // The flags and precision are copied from std::cout, so a number in an error message reads the
    // same as one in the log.
    text.flags(std::cout.flags());
    text.precision(std::cout.precision());
    text << value;
    return text.str();
}

bool parseRiverNumber(const std::string& token, double& value)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(token.c_str(), &end);
    // The whole token must be consumed, so "1.5x" and "1.5 " are rejected. An ERANGE result is
    // rejected too, and value is left untouched on every failure.
    if (end != token.c_str() + token.size() || errno == ERANGE)
        return false;
    value = v;
    return true;
}

void openRiverOutput(std::ofstream& out, const std::string& fileName)
{
    out.open(fileName, std::ios::out | std::ios::trunc);
    if (!out.is_open() || !out.good())
        throw RiverError("Error, could not write the river model file " + fileName);
}

void closeRiverOutput(std::ofstream& out, const std::string& fileName)
{
    out.flush();
    // The state is read after the flush and before the close, so a failed earlier write is caught;
    // the later fail() test catches a failed close.
    const bool written = out.good();
    out.close();
    if (!written || out.fail())
        throw RiverError("Error, could not write the river model file " + fileName);
}
