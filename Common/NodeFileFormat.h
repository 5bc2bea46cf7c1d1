#pragma once
// Node files: elevation point files of a model (".txt", ".xyz", ".csv").
//
// Line 1 is the header, "x;y;z", "X;Y;Z", "x;y;z;g" or "X;Y;Z;G", where the
// second character (semicolon, comma, blank or tab) is the separator of the
// whole file. Every later line holds one point: x, y, z and, in the second
// format, an integer weight. Both Brindle's node-file reader and Snipwell use
// the rules below.
//
// The field scanners read numbers exactly as formatted stream extraction in
// the classic locale does (leading white space skipped, optional sign,
// decimal point, optional exponent, whatever follows the number ignored), but
// without streams or locales, straight from a character range.

#include <string>

// True when the last four characters of the path are ".txt", ".xyz" or ".csv"
// (case-sensitive). A path shorter than four characters is compared whole.
bool hasNodeFileExtension(const std::string& path);

// Checks one header line (without its line break). On success returns true,
// sets the separator and the format (1: x, y, z; 2: x, y, z, weight). On
// failure returns false, format 0 and the reason in errorText (empty for an
// empty header). The separator is stored as soon as the header has a second
// character, also when the header is then rejected.
bool parseNodeFileHeader(std::string header, char& separator, int& format, std::string& errorText);

// True when the name passes hasNodeFileExtension and the first line of the
// file is a valid header. Reports nothing; a file that cannot be opened has an
// empty first line.
bool isValidNodeFile(std::string path);

// Removes one carriage return at the end of the line, if there is one.
void stripTrailingCR(std::string& line);

namespace nodefile {

// White space for the field scanners: what the classic locale counts as
// space (blank, tab, line feed, vertical tab, form feed, carriage return),
// plus the file's separator, which a data line treats like a blank.
inline bool isFieldSpace(char c, char separator)
{
    return c == ' ' || c == separator || (c >= '\t' && c <= '\r');
}

// Reads one double from [p, end): skips field space, then takes the longest
// leading text that stream extraction would collect for a double. Returns the
// position after the number, or nullptr when no number can be read (nothing
// but space, no digit, an exponent without digits, a value beyond the range
// of double). value is only written on success.
const char* scanDouble(const char* p, const char* end, char separator, double& value);

// Reads one decimal int (32 bits) the same way: optional sign, digits. A
// number outside the int range fails. value is only written on success.
const char* scanInt(const char* p, const char* end, char separator, int& value);

// The fields of one data line.
struct NodeLineValues {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int weight = 1;
};

// Reads x, y, z (and in format 2 the weight) from one data line without its
// line break. Text after the last field is ignored. Returns false when a field
// cannot be read. In format 1 the weight is 1.
bool parseNodeLine(const char* begin, const char* end, char separator, int format, NodeLineValues& values);

} // namespace nodefile
