#include "Common/NodeFileFormat.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <system_error>

bool hasNodeFileExtension(const std::string& path)
{
    const std::string tail = path.size() < 4 ? path : path.substr(path.size() - 4);
    return tail == ".txt" || tail == ".xyz" || tail == ".csv";
}

bool parseNodeFileHeader(std::string header, char& separator, int& format, std::string& errorText)
{
    format = 0;
    errorText.clear();
    if (header.empty())
        return false;
    if (header[0] != 'x' && header[0] != 'X') {
        errorText = "ERROR: first character of node file must be one of x,X ";
        return false;
    }
    if (header.size() < 2) {
        errorText = "ERROR: separator must be either semikolon, comma, space or tab";
        return false;
    }
    separator = header[1];
    if (separator != ';' && separator != ',' && separator != ' ' && separator != '\t') {
        errorText = "ERROR: separator must be either semikolon, comma, space or tab";
        return false;
    }
    const std::string s(1, separator);
    if (header == "x" + s + "y" + s + "z" || header == "X" + s + "Y" + s + "Z") {
        format = 1;
        return true;
    }
    if (header == "x" + s + "y" + s + "z" + s + "g" || header == "X" + s + "Y" + s + "Z" + s + "G") {
        format = 2;
        return true;
    }
    errorText = "ERROR: Using the xyz format, the first header line must be one of x;y;z , X;Y;Z , "
                "x;y;z;g , Y;Y;Z;G , while the separator (e.g. \";\" is variable";
    return false;
}

bool isValidNodeFile(std::string path)
{
    if (!hasNodeFileExtension(path))
        return false;
    std::string header;
    {
        std::ifstream in(path);
        std::getline(in, header);
    }
    stripTrailingCR(header);
    char separator = ' ';
    int format = 0;
    std::string errorText;
    return parseNodeFileHeader(header, separator, format, errorText);
}

std::vector<std::string> listNodeFiles(const std::string& directory)
{
    namespace fs = boost::filesystem;
    std::vector<std::string> entries;
    // Regular files only, links to them included: opening a FIFO would wait
    // for a writer, and a device such as /dev/zero never ends its first line.
    // Folders, FIFOs, sockets, devices and broken links are passed over.
    for (fs::directory_iterator it(directory), end; it != end; ++it)
        if (fs::is_regular_file(it->status()))
            entries.push_back(it->path().string());
    // In name order, so that the points come in the same order on every system.
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> nodeFiles;
    for (const std::string& entry : entries)
        if (isValidNodeFile(entry))
            nodeFiles.push_back(entry);
    return nodeFiles;
}

void stripTrailingCR(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

namespace nodefile {

namespace {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The rare numbers that do not fit a double without loss of range (overflow,
// or underflow to a subnormal or zero) are converted by the stream itself, so
// that both agree on which of them fail and on the value of the others.
bool convertByStream(const char* begin, const char* end, double& value)
{
    std::istringstream in(std::string(begin, end));
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    if (in.fail())
        return false;
    value = v;
    return true;
}

} // namespace

const char* scanDouble(const char* p, const char* end, char separator, double& value)
{
    while (p != end && isFieldSpace(*p, separator))
        ++p;
    const char* start = p;
    const char* convertFrom = p;
    bool negative = false;
    if (p != end && *p == '+') {
        // from_chars takes a minus sign but no plus sign.
        ++p;
        convertFrom = p;
    } else if (p != end && *p == '-') {
        negative = true;
        ++p;
    }
    // Only digits and the decimal point begin a number (no "inf", "nan", no second sign).
    if (p == end || !(isDigit(*p) || *p == '.'))
        return nullptr;
    double magnitude = 0.0;
    if (const char* after = scanPlainDecimal(p, end, magnitude)) {
        value = negative ? -magnitude : magnitude;
        return after;
    }
    // from_chars takes the longest leading text that forms a number; an
    // exponent mark without digits ("3e", "3e+") is left behind, like any
    // other text after the number.
    double v = 0.0;
    const auto result = std::from_chars(convertFrom, end, v);
    if (result.ec == std::errc::invalid_argument)
        return nullptr;
    if (result.ec == std::errc()) {
        value = v;
        return result.ptr;
    }
    if (!convertByStream(start, result.ptr, value))
        return nullptr;
    return result.ptr;
}

const char* scanInt(const char* p, const char* end, char separator, int& value)
{
    while (p != end && isFieldSpace(*p, separator))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !isDigit(*p))
        return nullptr;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    bool overflow = false;
    while (p != end && isDigit(*p)) {
        if (!overflow) {
            magnitude = magnitude * 10 + (*p - '0');
            if (magnitude > limit)
                overflow = true;
        }
        ++p;
    }
    if (overflow)
        return nullptr;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return p;
}

bool parseNodeLine(const char* begin, const char* end, char separator, int format, NodeLineValues& values)
{
    const char* p = scanDouble(begin, end, separator, values.x);
    if (p)
        p = scanDouble(p, end, separator, values.y);
    if (p)
        p = scanDouble(p, end, separator, values.z);
    if (!p)
        return false;
    if (format == 2)
        return scanInt(p, end, separator, values.weight) != nullptr;
    values.weight = 1;
    return true;
}

} // namespace nodefile
