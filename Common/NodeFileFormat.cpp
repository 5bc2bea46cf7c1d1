/*
 * Recognises node files and reads their points. A folder scan sorts each regular entry into node
 * files, passed-over files or unreadable files, first by name extension and then by a bounded read
 * of its first line, which parseNodeFileHeader checks. The separator and format that
 * parseNodeFileHeader returns then drive the field scanners in nodefile. scanDouble tries the
 * exact quick decimal path, then from_chars, and for out-of-range text a classic-locale stream.
 * The message helpers turn scan results into warning and error texts.
 */
#include "Common/NodeFileFormat.h"

#include "Common/InputFileAccess.h"

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <system_error>

const char* const kNodeCountFileName = "total_node_count.txt";

bool hasNodeFileExtension(const std::string& path)
{
    // Works on a lowered copy of the last four characters, so "a.XYZ" gives ".xyz". A shorter path
    // can never match, since every accepted extension is four characters long.
    std::string tail = path.size() < 4 ? path : path.substr(path.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == ".txt" || tail == ".xyz" || tail == ".csv";
}

std::size_t byteOrderMarkLength(const char* p, std::size_t n)
{
    return n >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF' ? 3 : 0;
}

void skipByteOrderMark(std::string& text)
{
    text.erase(0, byteOrderMarkLength(text.data(), text.size()));
}

bool parseNodeFileHeader(std::string header, char& separator, int& format, std::string& errorText)
{
    format = 0;
    errorText.clear();
    if (header.empty())
        return false;
    // The first character is checked before the length, so "y" gets the first-character message.
    // An empty header fails with an empty errorText.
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
    // Only these exact strings are accepted. For example, with ',' as separator "x,y,z" gives
    // format 1, while mixed case "x,Y,z" or trailing blanks are rejected.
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

FirstLine readFirstLine(const std::string& path)
{
    // A negative descriptor counts as a failed open: errno is kept and opened stays false.
    const int fd = openForReading(path);
    if (fd < 0) {
        FirstLine first;
        first.error = errno;
        return first;
    }
    FirstLine first = readFirstLine(fd);
    ::close(fd);
    return first;
}

FirstLine readFirstLine(int fd)
{
    FirstLine first;
    first.opened = true;
    // Room for a byte-order mark and kFirstLineBytes of the line.
    char buffer[kFirstLineBytes + 3];
    std::size_t got = 0;
    // read may return fewer bytes than asked, so it loops until the buffer is full, end of file,
    // or an error. EINTR retries, and EAGAIN ends reading without recording an error.
    while (got < sizeof buffer) {
        const ssize_t r = ::read(fd, buffer + got, sizeof buffer - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
            first.error = errno;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    if (first.error != 0)
        return first;
    // next counts from the start of the file, mark included. For example, a mark followed by
    // "x;y;z\n" gives text length 5 and next = 3 + 5 + 1 = 9.
    const std::size_t mark = byteOrderMarkLength(buffer, got);
    const char* const text = buffer + mark;
    const std::size_t n = got - mark;
    first.empty = n == 0;
    if (const void* lf = std::memchr(text, '\n', n)) {
        first.text.assign(text, static_cast<const char*>(lf));
        first.lineFeed = true;
        first.next = mark + first.text.size() + 1;
    } else {
        first.text.assign(text, n);
        // cut is set whenever all 259 bytes were read without a line feed.
        first.cut = got == sizeof buffer;
        first.next = got;
    }
    // The carriage return is stripped only from a complete line.
    if (!first.cut)
        stripTrailingCR(first.text);
    return first;
}

namespace {

bool isHeader(const FirstLine& first)
{
    char separator = ' ';
    int format = 0;
    std::string errorText;
    // A read error or a cut line is rejected before parsing; the separator and format found are
    // discarded.
    return first.error == 0 && !first.cut && parseNodeFileHeader(first.text, separator, format, errorText);
}

std::string headerReason(const FirstLine& first)
{
    if (first.empty)
        return "it is empty";
    // At most 40 bytes are shown, and a cut line gets "..." appended.
    return "its first line \"" + shortenedLine(first.text, 40, first.cut) +
           "\" is no node-file header such as x;y;z or x;y;z;g";
}

} // namespace

bool isValidNodeFile(std::string path)
{
    // The extension is checked first, so files with other names are never opened.
    return hasNodeFileExtension(path) && isHeader(readFirstLine(path));
}

NodeFolderScan scanNodeFileFolder(const std::string& directory)
{
    namespace fs = boost::filesystem;
    // The regular files, and the links that lead round in a loop.
    std::vector<std::pair<std::string, bool>> entries;
    // Regular files only, links to them included: opening a FIFO would wait
    // for a writer, and a device such as /dev/zero never ends its first line.
    // Folders, FIFOs, sockets, devices and broken links are passed over.
    for (fs::directory_iterator it(directory), end; it != end; ++it) {
        boost::system::error_code ec;
        const fs::file_status status = it->status(ec);
        // A looping link is recorded with the flag true. Missing targets and not_a_directory give
        // a non-regular status and are skipped, while any other status error aborts the whole
        // scan.
        if (ec == boost::system::errc::too_many_symbolic_link_levels) {
            entries.emplace_back(it->path().string(), true);
            continue;
        }
        if (ec && ec != boost::system::errc::no_such_file_or_directory && ec != boost::system::errc::not_a_directory)
            throw fs::filesystem_error("boost::filesystem::status", it->path(), ec);
        if (fs::is_regular_file(status))
            entries.emplace_back(it->path().string(), false);
    }
    // In name order, so that the points come in the same order on every system.
    std::sort(entries.begin(), entries.end());
    NodeFolderScan scan;
    for (const auto& [entry, loop] : entries) {
        if (loop) {
            scan.passedOver.push_back({entry, "it is a link that leads to no file (" +
                                                  systemErrorText(ELOOP) + ")"});
            continue;
        }
        // The count file is matched by its exact name before the extension check, so it is never
        // read as a node file even though it ends in .txt.
        if (fs::path(entry).filename().string() == kNodeCountFileName) {
            scan.countFile = true;
            continue;
        }
        if (!hasNodeFileExtension(entry)) {
            scan.passedOver.push_back({entry, "its name does not end in .txt, .xyz or .csv"});
            continue;
        }
        const FirstLine first = readFirstLine(entry);
        // opened tells unreadableNodeFileText whether the open or the read failed.
        if (first.error != 0)
            scan.unreadable.push_back({entry, first.error, first.opened});
        else if (isHeader(first))
            scan.nodeFiles.push_back(entry);
        else
            scan.passedOver.push_back({entry, headerReason(first)});
    }
    return scan;
}

std::vector<std::string> listNodeFiles(const std::string& directory)
{
    return scanNodeFileFolder(directory).nodeFiles;
}

std::string passedOverWarning(const PassedOverFile& file)
{
    return "The file " + file.path + " is not read as a node file: " + file.reason;
}

std::string passedOverSummary(const std::vector<PassedOverFile>& files, std::size_t shown)
{
    if (files.empty())
        return "";
    // For example, 7 files with shown 5 give "7 files looked at: a (r); …; e (r); and 2 more".
    std::string text = std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") + " looked at: ";
    for (std::size_t i = 0; i < files.size() && i < shown; ++i) {
        if (i > 0)
            text += "; ";
        text += boost::filesystem::path(files[i].path).filename().string() + " (" + files[i].reason + ")";
    }
    if (files.size() > shown)
        text += "; and " + std::to_string(files.size() - shown) + " more";
    return text;
}

std::string unreadableNodeFileText(const std::string& path, int error, bool opened)
{
    return "ERROR: node file " + path + (opened ? " cannot be read: " : " cannot be opened: ") +
           systemErrorText(error);
}

std::string headerFailureText(const std::string& path, const std::string& errorText)
{
    if (!errorText.empty())
        return errorText;
    return "ERROR: node file " + path + " has an empty first line instead of the header (x;y;z or x;y;z;g)";
}

std::string shortenedLine(const std::string& line, std::size_t maxBytes, bool cut)
{
    // Backs off over continuation bytes (10xxxxxx) so the cut falls before a character's lead
    // byte. For example, "é" is C3 A9, so with maxBytes 1 the byte line[1] is A9 and n drops to 0.
    std::size_t n = std::min(line.size(), maxBytes);
    if (n < line.size()) {
        // Not in the middle of a UTF-8 character.
        while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80)
            --n;
        // Shortening always marks the text as cut, whatever the caller passed.
        cut = true;
    }
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Control bytes and DEL appear as \xNN, so a tab becomes "\x09".
        if (c < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    if (cut)
        text += "...";
    return text;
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
    // The classic locale makes '.' the decimal point whatever the global locale is.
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
    // start keeps any sign for the stream, while convertFrom drops only a plus sign, since
    // from_chars reads the minus itself.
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
    // The quick path reads only the unsigned magnitude, and the sign is applied here.
    if (const char* after = scanPlainDecimal(p, end, magnitude)) {
        value = negative ? -magnitude : magnitude;
        return after;
    }
    // from_chars takes the longest leading text that forms a number; an
    // exponent mark without digits ("3e", "3e+") is left behind, like any
    // other text after the number.
    double v = 0.0;
    const auto result = std::from_chars(convertFrom, end, v);
    // invalid_argument means the text holds no number, such as "." alone.
    if (result.ec == std::errc::invalid_argument)
        return nullptr;
    if (result.ec == std::errc()) {
        value = v;
        return result.ptr;
    }
    // Only result_out_of_range reaches this point. The stream rereads the same span, sign
    // included, and its verdict decides between failure and a value.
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
    // The negative limit is 2^31, so "-2147483648" is accepted while "2147483648" overflows.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    bool overflow = false;
    // Digits are still consumed after overflow, but accumulation stops once past the limit, so the
    // int64 stays small.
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
    // Negating in 64 bits before the cast lets -2^31 fit.
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return p;
}

bool parseNodeLine(const char* begin, const char* end, char separator, int format, NodeLineValues& values)
{
    // Each scan starts where the previous number ended. Any text other than white space and
    // separators between fields makes the next scan fail.
    const char* p = scanDouble(begin, end, separator, values.x);
    if (p)
        p = scanDouble(p, end, separator, values.y);
    if (p)
        p = scanDouble(p, end, separator, values.z);
    if (!p)
        return false;
    // Only format 2 reads a weight; every other format gets weight 1.
    if (format == 2)
        return scanInt(p, end, separator, values.weight) != nullptr;
    values.weight = 1;
    return true;
}

} // namespace nodefile
