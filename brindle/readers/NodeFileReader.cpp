#include "brindle/readers/NodeFileReader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "Common/NodeFileFormat.h"
#include "Common/Reporting.h"
#include "brindle/readers/ModelRange.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunkSize = std::size_t(256) << 10;

// Hands out the lines of an open file from one reusable buffer, without
// copying them: each line is a character range inside the buffer, valid until
// the next call. A line longer than the buffer makes the buffer grow.
class ChunkedLines {
public:
    ChunkedLines(std::ifstream& in, std::vector<char>& buffer) : in_(in), buffer_(buffer)
    {
        if (buffer_.size() < kChunkSize)
            buffer_.resize(kChunkSize);
        atEnd_ = !in_.is_open();
    }

    // The next line without its line feed and without one carriage return
    // before it; false when the input holds no further character.
    bool next(const char*& begin, const char*& end)
    {
        for (;;) {
            const char* base = buffer_.data();
            if (start_ < filled_) {
                const void* lf = std::memchr(base + start_, '\n', filled_ - start_);
                if (lf) {
                    begin = base + start_;
                    end = static_cast<const char*>(lf);
                    start_ = static_cast<std::size_t>(end - base) + 1;
                    dropCarriageReturn(begin, end);
                    return true;
                }
            }
            if (atEnd_) {
                if (start_ >= filled_)
                    return false;
                begin = base + start_;
                end = base + filled_;
                start_ = filled_;
                dropCarriageReturn(begin, end);
                return true;
            }
            refill();
        }
    }

    // The unread whole lines in the buffer: from the next unread character to
    // the last line feed read so far, inclusive. Empty when the buffer holds
    // no further line feed.
    void wholeLines(const char*& begin, const char*& end) const
    {
        const char* base = buffer_.data();
        begin = base + start_;
        end = wholeEnd_ > start_ ? base + wholeEnd_ : begin;
    }

    // Marks the whole lines before p (a position returned by wholeLines or
    // after it, up to its end) as read.
    void skipTo(const char* p) { start_ = static_cast<std::size_t>(p - buffer_.data()); }

private:
    static void dropCarriageReturn(const char* begin, const char*& end)
    {
        if (end != begin && end[-1] == '\r')
            --end;
    }

    void refill()
    {
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, filled_ - start_);
            filled_ -= start_;
            start_ = 0;
        }
        if (filled_ == buffer_.size())
            buffer_.resize(buffer_.size() * 2);
        in_.read(buffer_.data() + filled_, static_cast<std::streamsize>(buffer_.size() - filled_));
        const std::streamsize got = in_.gcount();
        // The characters kept from before hold no line feed.
        wholeEnd_ = 0;
        const std::size_t oldFilled = filled_;
        filled_ += static_cast<std::size_t>(std::max<std::streamsize>(got, 0));
        for (std::size_t at = filled_; at > oldFilled; --at) {
            if (buffer_[at - 1] == '\n') {
                wholeEnd_ = at;
                break;
            }
        }
        if (got <= 0 || !in_)
            atEnd_ = true;
    }

    std::ifstream& in_;
    std::vector<char>& buffer_;
    std::size_t start_ = 0;
    std::size_t filled_ = 0;
    std::size_t wholeEnd_ = 0;  // one past the last line feed in the buffer, or 0
    bool atEnd_ = false;
};

// The number of line feeds in [p, p + n).
std::size_t countLineFeedsIn(const char* p, std::size_t n)
{
    std::size_t count = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: each byte lane counts its line feeds (at most
    // 255 rounds, so that no lane overflows), then the lanes are summed.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (n >= 16) {
        const std::size_t rounds = std::min<std::size_t>(n / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t r = 0; r < rounds; ++r) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lineFeed));
            p += 16;
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_extract_epi16(sums, 0) + _mm_extract_epi16(sums, 4));
        n -= rounds * 16;
    }
#endif
    for (; n != 0; --n, ++p)
        count += *p == '\n' ? 1 : 0;
    return count;
}

// The summed size in bytes of the files.
std::uintmax_t totalSize(const std::vector<std::string>& files)
{
    std::uintmax_t bytes = 0;
    for (const std::string& f : files) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(f, ec);
        if (!ec)
            bytes += size;
    }
    return bytes;
}

} // namespace

NodeFileReader::NodeFileReader() = default;

NodeFileReader::~NodeFileReader()
{
    if (file.is_open())
        file.close();
}

int NodeFileReader::readNodeFilesFromDirectory(std::string directory, Point2D offset, double zShift)
{
    const fs::path dir(directory);
    const fs::file_status dirStatus = fs::status(dir);
    if (!fs::exists(dirStatus) || !fs::is_directory(dirStatus))
        return reportError("Could not read from nodefile directory " + directory, 1);

    const std::vector<std::string> nodeFiles = listNodeFiles(directory);

    bool countKnown = false;
    const fs::path countPath = dir / "total_node_count.txt";
    if (!nodeFiles.empty() && fs::exists(countPath) && fs::is_regular_file(countPath)) {
        std::int32_t n = 0;
        std::ifstream countFile(countPath);
        countFile >> n;
        countKnown = countFile.rdstate() == std::ios::goodbit;
        countFile.close();
        // A count below 0, or above the number of bytes of the node files
        // (every point takes several), is not the number of their points:
        // the files are counted instead of reserving a wrong amount.
        if (countKnown && (n < 0 || static_cast<std::uintmax_t>(n) > totalSize(nodeFiles))) {
            reportWarning("The node count file " + countPath.string() + " is invalid (it gives " + std::to_string(n) +
                          " nodes); it is ignored and the node files are counted instead");
            countKnown = false;
        }
        if (countKnown && points.capacity() < static_cast<std::size_t>(n) &&
            reserveFailed(static_cast<std::size_t>(n), std::to_string(n)))
            return 1;
    }

    // Without a usable count file the lines of the files are counted first, so
    // that the point list is allocated once at its final size instead of
    // growing (and copying itself) while the files are read.
    if (!countKnown && !nodeFiles.empty()) {
        std::size_t lines = points.size();
        for (const std::string& path : nodeFiles) {
            std::ifstream in(path, std::ios::in | std::ios::binary);
            lines += countLineFeeds(in) + 1;
        }
        if (points.capacity() < lines && reserveFailed(lines, std::to_string(lines)))
            return 1;
    }

    for (const std::string& path : nodeFiles) {
        fileName = path;
        if (readNodeFile(offset, zShift) != 0)
            return reportError("reading nodes from directory failed for file " + fs::path(path).filename().string(), 1);
    }
    if (nodeFiles.empty())
        return reportError("no valid node file found in directory " + directory, 1);
    return 0;
}

bool NodeFileReader::reserveFailed(std::size_t wanted, const std::string& countText)
{
    try {
        points.reserve(wanted);
        return false;
    } catch (const std::exception& e) {
        const std::string message =
            "Number of nodes to be read (" + countText + ") exceeds the limit of available memory. " + e.what();
        std::cout << message;
        reportError(message, 1);
        return true;
    }
}

std::size_t NodeFileReader::countLineFeeds(std::ifstream& in)
{
    if (buffer_.size() < kChunkSize)
        buffer_.resize(kChunkSize);
    std::size_t lineFeeds = 0;
    while (in) {
        in.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        lineFeeds += countLineFeedsIn(buffer_.data(), static_cast<std::size_t>(got));
    }
    return lineFeeds;
}

int NodeFileReader::readNodeFile(Point2D offset, double zShift)
{
    file.open(fileName, std::ios::in | std::ios::binary);
    std::cout << std::endl << "--> start reading node_file" << std::endl;

    ChunkedLines lines(file, buffer_);
    const char* begin = nullptr;
    const char* end = nullptr;
    currentLine = lines.next(begin, end) ? std::string(begin, end) : std::string();

    char separator = ' ';
    int format = 0;
    std::string errorText;
    if (!parseNodeFileHeader(currentLine, separator, format, errorText)) {
        file.close();
        file.clear();
        return reportError(errorText, 1);
    }

    int largestWeight = 0;
    int lineNumber = 1;
    nodefile::NodeLineValues values;
    // Stores one point; on failure (a value beyond what the model holds, no
    // memory left) reports and returns false.
    const auto store = [&]() {
        const Point2D position(values.x - offset.x, values.y - offset.y);
        const double z = values.z + zShift;
        if (!coordinatesInRange(position) || !elevationInRange(z)) {
            file.close();
            file.clear();
            const std::string where = "line " + std::to_string(lineNumber) + " of node file " + fileName;
            reportError(coordinatesInRange(position) ? elevationRangeMessage(where, "z + zshift", z)
                                                     : coordinateRangeMessage(where, position),
                        1);
            return false;
        }
        try {
            points.push_back(OriginalPoint{static_cast<std::int16_t>(values.weight), 0, -1, position, z, 0});
            return true;
        } catch (const std::exception& e) {
            std::ostringstream message;
            message << "Number of nodes read (" << points.size() << ") has reached the limit of available memory. "
                    << e.what();
            std::cout << message.str();
            file.close();
            file.clear();
            reportError(message.str(), 1);
            return false;
        }
    };
    for (;;) {
        // The usual lines straight from the buffer; a line of any other form
        // (and the last one, when the file does not end with a line feed)
        // goes the general way below, which also reports a faulty one.
        const char* p = nullptr;
        const char* whole = nullptr;
        lines.wholeLines(p, whole);
        while (p != whole) {
            if (*p == '\n') {
                ++lineNumber;
                ++p;
                continue;
            }
            const char* next = nodefile::parseSimpleNodeLine(p, whole, separator, format, values);
            if (!next || values.weight < -32768 || values.weight > 32767)
                break;
            ++lineNumber;
            if (format == 2 && values.weight >= largestWeight)
                largestWeight = values.weight;
            if (!store())
                return 1;
            p = next;
        }
        lines.skipTo(p);

        if (!lines.next(begin, end))
            break;
        ++lineNumber;
        if (begin == end)
            continue;
        bool ok = nodefile::parseNodeLine(begin, end, separator, format, values);
        // A weight is kept in 16 bits; one that does not fit is no valid weight.
        if (ok && (values.weight < -32768 || values.weight > 32767))
            ok = false;
        if (!ok) {
            currentLine = lineParser.replaceChar(std::string(begin, end), separator, ' ');
            std::cout << currentLine << std::endl;
            file.close();
            file.clear();
            return reportErrorWithNumber("ERROR: error in line ", lineNumber, "of node file (wrong separator ?)", 1);
        }
        if (format == 2 && values.weight >= largestWeight)
            largestWeight = values.weight;
        if (!store())
            return 1;
    }
    file.close();
    file.clear();

    if (format == 2 && largestWeight == 0)
        return reportError("ERROR: all points of node file have weight (smaller than) 0", 1);
    return 0;
}

int NodeFileReader::readSingleNodeFile(std::string path, Point2D offset, double zShift)
{
    fileName = path;
    file.open(fileName, std::ios::in | std::ios::binary);
    std::cout << "pre-read node file" << std::endl;
    const std::size_t lineFeeds = countLineFeeds(file);
    if (points.capacity() < lineFeeds + 1)
        points.reserve(lineFeeds + 1);
    file.close();
    file.clear();
    return readNodeFile(offset, zShift);
}

int NodeFileReader::clearPoints()
{
    points.clear();
    return 0;
}

void NodeFileReader::subtractOffset(Point2D v)
{
    for (OriginalPoint& p : points)
        p.position = p.position - v;
}

int NodeFileReader::outputOriginalPoints(OrigPointList& list, Point2D offset)
{
    std::cout << "--> output of original points" << std::endl;
    std::size_t kept = 0;
    for (const OriginalPoint& p : points)
        if (p.excluded == 0 && p.outside == 0)
            ++kept;
    if (list.points.capacity() < kept)
        list.points.reserve(kept);
    list.count = static_cast<std::int32_t>(kept);
    for (const OriginalPoint& p : points) {
        if (p.excluded != 0 || p.outside != 0)
            continue;
        MeshNode node;
        node.location = p.position + offset;
        node.z = p.z;
        node.removed = 0;
        node.weight = p.weight;
        list.points.push_back(node);
    }
    return 0;
}
