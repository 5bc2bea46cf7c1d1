#pragma once
// Node files: elevation point files of a model (".txt", ".xyz", ".csv").
//
// Line 1 is the header, "x;y;z", "X;Y;Z", "x;y;z;g" or "X;Y;Z;G", where the
// second character (semicolon, comma, blank or tab) is the separator of the
// whole file. Every later line holds one point: x, y, z and, in the second
// format, an integer weight. Both Brindle's node-file reader and Snipwell use
// the rules below.
//
// Numbers, here and in the XML value readers: white space is skipped, then
// the longest leading text that forms a decimal number (optional sign, digits
// with an optional decimal point, an optional exponent) is the number, and
// whatever follows it is left for the next field. So "12e" and "12east" read
// as 12: an exponent mark without digits is text after the number. Whatever
// follows the last field of a data line is ignored. The next field is read
// from where a number ended, skipping only white space and separators, so
// text after a field that is not the last makes the line malformed: "5e;5;1"
// is malformed while "1;2;3e" is the point (1, 2, 3). The scanners read
// straight from a character range, without streams or locales.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The node files of a folder: the regular files (or links to regular files)
// that pass isValidNodeFile, as paths in the folder, sorted by name. Every
// other entry (folders, FIFOs, sockets, devices, broken links) is skipped
// without being opened. Throws
// boost::filesystem::filesystem_error when the folder cannot be listed.
std::vector<std::string> listNodeFiles(const std::string& directory);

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

// Reads a plain decimal number, digits with at most one decimal point and no
// sign, starting right at p, when it can be converted exactly the quick way:
// at most 19 digits, a digit string of at most 2^53 and no exponent mark after
// it. Then the double nearest to the decimal value is the quotient of two
// doubles that hold their values exactly, which one division rounds correctly,
// so the result is the one of every correctly rounding conversion. Returns the
// position after the number, or nullptr when the text needs the general
// conversion (which also decides whether it is a number at all).
inline const char* scanPlainDecimal(const char* p, const char* end, double& value)
{
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                              1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    std::uint64_t digits = 0;
    const char* q = p;
    while (q != end && static_cast<unsigned char>(*q - '0') < 10) {
        digits = digits * 10 + static_cast<unsigned char>(*q - '0');
        ++q;
    }
    std::ptrdiff_t count = q - p;
    std::ptrdiff_t fraction = 0;
    if (q != end && *q == '.') {
        const char* first = ++q;
        while (q != end && static_cast<unsigned char>(*q - '0') < 10) {
            digits = digits * 10 + static_cast<unsigned char>(*q - '0');
            ++q;
        }
        fraction = q - first;
        count += fraction;
    }
    if (count == 0 || count > 19 || digits > (std::uint64_t(1) << 53))
        return nullptr;
    if (q != end && (*q == 'e' || *q == 'E'))
        return nullptr;
    value = static_cast<double>(digits) / kPowersOfTen[fraction];
    return q;
}

// Reads one double from [p, end): skips field space, then takes the longest
// leading text that forms a number. Returns the position after the number,
// or nullptr when no number can be read (nothing but space, no digit, a value
// beyond the range of double). value is only written on success.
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

namespace detail {

inline const char* skipBlanks(const char* p, const char* end, char separator)
{
    while (p != end && (*p == separator || *p == ' ' || *p == '\t'))
        ++p;
    return p;
}

inline const char* scanSimpleDouble(const char* p, const char* end, char separator, double& value)
{
    p = skipBlanks(p, end, separator);
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    double magnitude = 0.0;
    p = scanPlainDecimal(p, end, magnitude);
    if (p)
        value = negative ? -magnitude : magnitude;
    return p;
}

} // namespace detail

// The quick way through the usual data line: fields apart by blanks, tabs or
// the separator, plain decimal numbers with an optional sign (see
// scanPlainDecimal), in format 2 a weight of at most nine digits, and the line
// feed, with at most one carriage return before it, right after the last
// field. Reads from p, no further than end. Returns the position after the
// line feed, or nullptr when the line does not have this form or does not end
// before end; parseNodeLine then decides, and gives the same values for every
// line read here.
inline const char* parseSimpleNodeLine(const char* p, const char* end, char separator, int format,
                                       NodeLineValues& values)
{
    p = detail::scanSimpleDouble(p, end, separator, values.x);
    if (p)
        p = detail::scanSimpleDouble(p, end, separator, values.y);
    if (p)
        p = detail::scanSimpleDouble(p, end, separator, values.z);
    if (!p)
        return nullptr;
    if (format == 2) {
        p = detail::skipBlanks(p, end, separator);
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        const char* first = p;
        int weight = 0;
        while (p != end && static_cast<unsigned char>(*p - '0') < 10 && p - first < 9) {
            weight = weight * 10 + (*p - '0');
            ++p;
        }
        if (p == first || (p != end && static_cast<unsigned char>(*p - '0') < 10))
            return nullptr;
        values.weight = negative ? -weight : weight;
    } else {
        values.weight = 1;
    }
    if (p != end && *p == '\r')
        ++p;
    if (p == end || *p != '\n')
        return nullptr;
    return p + 1;
}

} // namespace nodefile
