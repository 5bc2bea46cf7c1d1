#pragma once
// Node files: elevation point files of a model (".txt", ".xyz", ".csv", in
// upper or lower case).
//
// Line 1 is the header, "x;y;z", "X;Y;Z", "x;y;z;g" or "X;Y;Z;G", where the
// second character (semicolon, comma, blank or tab) is the separator of the
// whole file; a UTF-8 byte-order mark before it (as many Windows programs
// write one) is skipped. Every later line holds one point: x, y, z and, in the
// second format, an integer weight. Both Brindle's node-file reader and
// Snipwell use the rules below, and both name every other file of the folder
// in a warning (scanNodeFileFolder).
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

// True when the last four characters of the path are ".txt", ".xyz" or ".csv",
// in any mix of upper and lower case (".XYZ", ".Csv"). A path shorter than
// four characters is compared whole.
bool hasNodeFileExtension(const std::string& path);

// 3 when [p, p + n) starts with a UTF-8 byte-order mark (EF BB BF), else 0.
std::size_t byteOrderMarkLength(const char* p, std::size_t n);

// Removes a UTF-8 byte-order mark from the start of text, if it has one.
void skipByteOrderMark(std::string& text);

// Checks one header line (without its line break). On success returns true,
// sets the separator and the format (1: x, y, z; 2: x, y, z, weight). On
// failure returns false, format 0 and the reason in errorText (empty for an
// empty header). The separator is stored as soon as the header has a second
// character, also when the header is then rejected.
bool parseNodeFileHeader(std::string header, char& separator, int& format, std::string& errorText);

// The first line of a file as the header check sees it: no more than
// kFirstLineBytes are read, since a valid header is short and a file without
// a line break may be large.
constexpr std::size_t kFirstLineBytes = 256;

struct FirstLine {
    int error = 0;          // errno when the file could not be opened or read, else 0
    bool opened = false;    // false: error is that of opening the file
    bool empty = false;     // the file holds nothing (after a byte-order mark)
    bool cut = false;       // the line runs on beyond the bytes read
    bool lineFeed = false;  // a line feed ends the line
    std::size_t next = 0;   // the offset in the file after the line and its line feed
    std::string text;       // without a byte-order mark, the line break and one CR before it
};

// Reads the first line of the file (opened without waiting, so that a FIFO
// put in place of the file cannot hold the caller).
FirstLine readFirstLine(const std::string& path);

// The same from a file open on fd and read from its current offset, which
// is the start of the file (opened is true; the file stays open).
FirstLine readFirstLine(int fd);

// True when the name passes hasNodeFileExtension and the first line of the
// file is a valid header. Reports nothing; a file that cannot be opened or
// read is no node file here.
bool isValidNodeFile(std::string path);

// A regular file of a node-file folder that is not read, and why:
// "its name does not end in ...", "it is empty" or "its first line "..." is
// no node-file header ..."; or a link of the folder that leads round in a
// loop: "it is a link that leads to no file (Too many levels of symbolic
// links)".
struct PassedOverFile {
    std::string path;
    std::string reason;
};

// A file with a node-file name that could not be opened or read.
struct UnreadableFile {
    std::string path;
    int error = 0;          // errno
    bool opened = false;    // false: the open failed
};

// What a node-file folder holds, every list sorted by name.
struct NodeFolderScan {
    std::vector<std::string> nodeFiles;       // names and headers accepted
    std::vector<PassedOverFile> passedOver;   // regular files that are no node files, links in a loop
    std::vector<UnreadableFile> unreadable;   // node-file names that cannot be opened or read
    bool countFile = false;                   // the folder holds a regular total_node_count.txt
};

// The name of the count file beside the node files.
extern const char* const kNodeCountFileName;

// Looks at every entry of the folder. Regular files (and links to regular
// files) other than the count file are node files, passed over, or
// unreadable; only those whose name passes hasNodeFileExtension are opened,
// for their first line. Folders, FIFOs, sockets, devices and broken links are
// skipped without being opened; a link that leads round in a loop (to itself,
// or through other links back to one of them) leads to no file either, and is
// passed over with that reason. Paths are the folder joined with the name.
// Throws boost::filesystem::filesystem_error when the folder cannot be
// listed.
NodeFolderScan scanNodeFileFolder(const std::string& directory);

// The node files of a folder (scanNodeFileFolder's nodeFiles).
std::vector<std::string> listNodeFiles(const std::string& directory);

// The warning for a file passed over: "The file " + path + " is not read as a
// node file: " + reason.
std::string passedOverWarning(const PassedOverFile& file);

// The files passed over, for a message: "2 files looked at: a.dat (reason);
// b.xyz (reason)", names without their folder; after the first `shown` files
// "; and 7 more". Empty for no file.
std::string passedOverSummary(const std::vector<PassedOverFile>& files, std::size_t shown = 5);

// The message for a node file that cannot be opened or read: "ERROR: node
// file " + path + " cannot be opened: " (or " cannot be read: ") + the
// system's text for the error.
std::string unreadableNodeFileText(const std::string& path, int error, bool opened);

// The message for a node file whose header fails parseNodeFileHeader: its
// errorText, or for an empty first line (no errorText) "ERROR: node file " +
// path + " has an empty first line instead of the header (x;y;z or x;y;z;g)".
std::string headerFailureText(const std::string& path, const std::string& errorText);

// A line for a message: at most maxBytes of it (whole UTF-8 characters),
// control characters written as \xNN, and "..." after it when it was cut (or
// cut is true: the line runs on beyond the text given).
std::string shortenedLine(const std::string& line, std::size_t maxBytes, bool cut = false);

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
