// The cross-section record, its reader and its print.
#include "brindle/river/CrossSection.h"

#include "Common/NodeFileFormat.h"
#include "brindle/river/RiverSupport.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <istream>

CrossSection::CrossSection()
    : resultCache7(std::make_shared<PointRingBuffer>(7)), resultCache17(std::make_shared<PointRingBuffer>(17))
{
}

CrossSection::~CrossSection() = default;

// For example, "A;2.5;3" returns "A" and leaves "2.5;3" in rest. Without a separator it returns
// the whole text and empties rest, so once the fields run out, further calls return "".
std::string splitString(std::string text, char separator, std::string& rest)
{
    const std::string::size_type p = text.find(separator);
    if (p == std::string::npos) {
        rest.clear();
        return text;
    }
    rest = text.substr(p + 1);
    return text.substr(0, p);
}

namespace {

bool isBlank(const std::string& text)
{
    // True for the empty string too.
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// The whole field (blanks around it allowed) as a non-negative integer.
bool parseLineCount(const std::string& field, int& count)
{
    const std::string::size_type begin = field.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    const std::string::size_type end = field.find_last_not_of(" \t");
    const std::string digits = field.substr(begin, end - begin + 1);
    const char* start = digits.c_str();
    char* stop = nullptr;
    errno = 0;
    const long value = std::strtol(start, &stop, 10);
    // For example, " 12 " gives 12, while "12x", "-3", "" and anything above INT_MAX fail. errno
    // is reset before the call so that ERANGE comes from this call alone.
    if (stop == start || *stop != '\0' || errno == ERANGE || value < 0 || value > 2147483647L)
        return false;
    count = static_cast<int>(value);
    return true;
}

} // namespace

int CrossSection::readDataFromFileStream(std::istream& in, bool readMidlinePoint, const std::string& sourceName)
{
    // Only yz_nodes is cleared; ManningValues keeps whatever earlier calls on this object
    // appended.
    yz_nodes.clear();
    if (!in.good()) {
        std::cout << "[CrossSection::readDataFormFileStream] could not read from file stream" << std::endl;
        return 1;
    }
    std::string firstLine;
    std::getline(in, firstLine);
    stripTrailingCR(firstLine);
    // getline at end of stream also gives an empty line, so a clean end of file returns 1 here.
    if (firstLine.empty()) {
        std::cout << "[CrossSection::readDataFormFileStream] The given first line is empty, returning 1 signalling "
                     "the end of file"
                  << std::endl;
        return 1;
    }
    std::cout << "[CrossSection::readDataFromFileStream] firstline = " << firstLine << std::endl;

    std::string rest;
    section_number = splitString(firstLine, ';', rest);
    std::cout << "section_number = " << section_number << std::endl;
    const std::string stationText = splitString(rest, ';', rest);
    std::cout << "station = " << stationText << std::endl;
    const std::string linesText = splitString(rest, ';', rest);
    std::cout << "number_of_lines = " << linesText << std::endl;
    const std::string midlinePointXString = splitString(rest, ';', rest);
    std::cout << "midlinePointXString = " << midlinePointXString << std::endl;
    const std::string midlinePointYString = splitString(rest, ';', rest);
    std::cout << "midlinePointYString = " << midlinePointYString << std::endl;
    const std::string dxText = splitString(rest, ';', rest);
    std::cout << "dx = " << dxText << std::endl;

    // atof gives 0 for unreadable text. For example, "1.25" is stored as 1250.
    station = std::atof(stationText.c_str()) * 1000.0;
    // A header of blanks only carries no lines (as an empty count); any other
    // header must give its line count as a whole number.
    int n = 0;
    // A blanks-only header leaves n at 0 and so returns 1 below, just as an empty line does.
    if (!isBlank(firstLine) && !parseLineCount(linesText, n)) {
        throw RiverError("Error, cross section " + section_number + " in file " + sourceName +
                         " has an unreadable or negative number of lines: \"" + linesText + "\"");
    }
    std::cout << n << "lines to read" << std::endl;

    // Without readMidlinePoint, midlinePoint and dx keep their previous values.
    if (readMidlinePoint) {
        midlinePoint = Point2D(std::atof(midlinePointXString.c_str()), std::atof(midlinePointYString.c_str()));
        std::cout << "Midline point has been read: " << midlinePoint.x << " " << midlinePoint.y << std::endl;
        dx = std::atof(dxText.c_str());
        std::cout << "dx = " << dxText << std::endl;
    }

    // Returns 1, the same code as end of file, although section_number and station are already
    // overwritten.
    if (n == 0) {
        std::cout << "no lines to read any more" << std::endl;
        return 1;
    }

    // The nullpoint's trace line stays open for the next one; an error ends it
    // first, so that the error stands on a line of its own.
    bool lineOpen = false;
    // Each record holds index, flag, y, z, world x and world y, plus a Manning value for every
    // node but the last. So n nodes give n-1 Manning values; for n = 3 that is two.
    for (int k = 0; k < n; ++k) {
        std::cout << "Reading line " << k << std::endl;
        lineOpen = false;
        const std::string failure = "Error reading node record " + std::to_string(k) + " of cross section " +
                                    section_number + " from file " + sourceName;
        const auto fail = [&]() {
            if (lineOpen)
                std::cout << std::endl;
            throw RiverError(failure);
        };
        int index = 0;
        int flag = 0;
        double y = 0.0;
        double z = 0.0;
        if (!(in >> index >> flag >> y >> z))
            fail();
        std::cout << "adding " << y << " | " << z << " to yz_nodes vector" << std::endl;
        // The point is stored before the world coordinates are read, so a record that fails later
        // still leaves its y/z in yz_nodes when the error is thrown.
        yz_nodes.push_back(Point2D(y, z));
        std::cout << "ready adding point " << y << " | " << z << " to yz_nodes vector" << std::endl;
        double worldX = 0.0;
        double worldY = 0.0;
        if (!(in >> worldX >> worldY))
            fail();
        // The node with y exactly 0 sets the nullpoint. If several nodes have y = 0 the last one
        // wins; if none does, the previous nullpoint stays.
        if (y == 0.0) {
            nullpoint = Point2D(worldX, worldY);
            std::cout << "nullpoint.x[0] = " << nullpoint.x;
            lineOpen = true;
        }
        if (k < n - 1) {
            double manning = 0.0;
            if (!(in >> manning))
                fail();
            ManningValues.push_back(manning);
        }
    }
    // The rest of the last record's line holds nothing in a sound file. A
    // value there (a Manning value written for the last node too) is passed
    // over instead of being taken for the next header.
    std::string lineRest;
    // This consumes the end of the last record's line, so the next call's getline starts on the
    // next header and not on an empty remainder.
    std::getline(in, lineRest);
    stripTrailingCR(lineRest);
    if (!isBlank(lineRest)) {
        if (lineOpen)
            std::cout << std::endl;
        std::cout << "Warning, cross section " << section_number << " in file " << sourceName << ": the rest \""
                  << lineRest << "\" of the line of its last node record is skipped" << std::endl;
    }
    std::cout << "Number of points read: " << yz_nodes.size() << std::endl;
    std::cout << "[CrossSection::readDataFromFileStream] Ready reading cross section no. " << section_number
              << std::endl;
    // Set only on this success path; the early returns and throws leave it unchanged.
    isOriginal = true;
    return 0;
}

void CrossSection::print() const
{
    std::cout << "--------Cross Section " << section_number << " ------------" << std::endl;
    std::cout << "station: " << station << std::endl;
    std::cout << "coordinates: (" << nullpoint.x << " | " << nullpoint.y << " )" << std::endl;
    std::cout << "left bank elevation = " << leftBankElevation << std::endl;
    std::cout << "right bank elevation = " << rightBankElevation << std::endl;
    std::cout << "lambda = " << lambda << std::endl;
    std::cout << "y_shift = " << y_shift << std::endl;
    std::cout << "nodes in cross section coordinates and Manning values:" << std::endl;
    for (std::size_t i = 0; i < yz_nodes.size(); ++i) {
        std::cout << "y= " << yz_nodes[i].x << " " << "z= " << yz_nodes[i].y << " ";
        // ManningValues is normally one shorter than yz_nodes, so the last node prints without
        // one. The guard also covers a list that is shorter still.
        if (i < ManningValues.size())
            std::cout << "Manning = " << ManningValues[i];
        std::cout << std::endl;
    }
    std::cout << "----------End of Cross Section --------------" << std::endl;
}
