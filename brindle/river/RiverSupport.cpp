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
