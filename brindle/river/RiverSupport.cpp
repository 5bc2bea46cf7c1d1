#include "brindle/river/RiverSupport.h"

#include <iostream>
#include <sstream>

std::string logNumber(double value)
{
    std::ostringstream text;
    text.flags(std::cout.flags());
    text.precision(std::cout.precision());
    text << value;
    return text.str();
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
    const bool written = out.good();
    out.close();
    if (!written || out.fail())
        throw RiverError("Error, could not write the river model file " + fileName);
}
