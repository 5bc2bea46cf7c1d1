#include "brindle/readers/NodeFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>

#include "Common/InputFileAccess.h"
#include "Common/NodeFileFormat.h"
#include "Common/Reporting.h"
#include "brindle/readers/ModelRange.h"
#include "Common/ParallelLoops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fs = std::filesystem;

namespace {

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

// The number in a count file: an optional sign and digits after white space,
// used only when something follows it (a count cut short is not trusted).
struct NodeCount {
    bool known = false;
    std::int64_t value = 0;  // INT64_MAX for a count beyond it
    std::string text;        // as a message gives it
};

NodeCount readNodeCount(const std::string& path)
{
    NodeCount count;
    std::ifstream in(path);
    in >> std::ws;
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-')
        negative = in.get() == '-';
    std::string digits;
    while (std::isdigit(in.peek()))
        digits += static_cast<char>(in.get());
    if (!in.good() || digits.empty() || in.peek() == std::char_traits<char>::eof())
        return count;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    count.known = true;
    count.value = digits.size() > 18 ? INT64_MAX : std::stoll(digits);
    if (negative && count.value != 0) {
        count.value = -count.value;
        count.text = "-";
    }
    count.text += digits;
    return count;
}

// A file open for reading, closed with its owner. A FIFO put in place of a
// node file does not hold the run (openForReading); its reads fail.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : fd_(openForReading(path)), error_(fd_ < 0 ? errno : 0) {}
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // The errno of the failed open, or of the first read that failed; 0.
    int error() const { return error_; }

    // Up to n bytes from offset at on; fewer at the end of the file, or when
    // a read fails (error() tells).
    std::size_t read(char* to, std::size_t n, std::uint64_t at)
    {
        std::size_t got = 0;
        while (fd_ >= 0 && error_ == 0 && got < n) {
            const ssize_t r = ::pread(fd_, to + got, n - got, static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                error_ = errno;
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }

    std::uint64_t size()
    {
        struct stat st {};
        if (fd_ < 0)
            return 0;
        if (::fstat(fd_, &st) != 0) {
            error_ = errno;
            return 0;
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

private:
    int fd_;
    int error_;
};

constexpr std::size_t kScanBytes = std::size_t(64) << 10;

// The position after the first line feed at or after from, or the end of the
// file.
std::uint64_t nextLineStart(OpenFile& file, std::uint64_t from, std::uint64_t size, std::vector<char>& buffer)
{
    // Lines are short as a rule: a small read first, then larger ones.
    std::size_t block = 256;
    while (from < size) {
        buffer.resize(block);
        block = std::min(2 * block, kScanBytes);
        const std::size_t got = file.read(buffer.data(), buffer.size(), from);
        if (got == 0)
            return size;
        const void* lf = std::memchr(buffer.data(), '\n', got);
        if (lf)
            return from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
        from += got;
    }
    return size;
}

// One node file, split into pieces of whole lines. The file is open while it
// is planned and while a thread reads its pieces (see readFiles), so that a
// folder of any number of node files keeps no more files open than there are
// threads.
struct NodeFile {
    std::string path;
    std::string header;  // the first line, without a byte-order mark and its line break
    bool headerLineFeed = false;  // whether a line break ends the header
    bool headerValid = false;
    char separator = ' ';
    int format = 0;
    std::string headerError;
    int error = 0;        // errno when the file could not be opened or read while it was planned
    bool opened = false;  // false: error is that of opening it
    std::size_t firstPiece = 0;  // index of its first piece
};

// The lines of a file that start in [from, to).
struct Piece {
    std::size_t file = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// How the bytes of a piece were read.
struct PieceRead {
    int error = 0;             // errno of the open or read that failed
    bool opened = true;        // false: error is that of opening the file
    bool shortened = false;    // the file ended before the piece (it changed)
    bool failed() const { return error != 0 || shortened; }
};

// A faulty line is shown in the log up to this many bytes.
constexpr std::size_t kShownLineBytes = 200;

// What a piece read: the count of its points, up to its first faulty line if any.
struct PieceResult {
    enum class Fault { None, Malformed, Range, Changed, Unreadable };

    std::size_t count = 0;
    std::int64_t lines = 0;  // lines of the piece (to its fault)
    int largestWeight = 0;
    Fault fault = Fault::None;
    std::string faultyLine;  // the start of a malformed line (kShownLineBytes and one more)
    std::size_t faultyLineBytes = 0;  // its length
    Point2D position;        // a point beyond the model's range
    double z = 0.0;
};

// Splits the file into pieces of about pieceBytes, each beginning at a line
// start; the first begins after the header. Reads the header, no more of the
// first line than a valid header can take, and closes the file again.
void planFile(NodeFile& nf, std::size_t index, std::size_t pieceBytes, std::vector<Piece>& pieces,
              std::vector<char>& buffer)
{
    OpenFile file(nf.path);
    nf.firstPiece = pieces.size();
    const std::uint64_t size = file.size();
    // Without a line break in the bytes read, the header is the rest of them:
    // all of the file, or a first line too long for a header.
    const FirstLine first = file.isOpen() ? readFirstLine(file.descriptor()) : FirstLine();
    nf.headerLineFeed = first.lineFeed;
    nf.header = first.text;
    nf.headerValid = file.error() == 0 && first.error == 0 &&
                     parseNodeFileHeader(nf.header, nf.separator, nf.format, nf.headerError);
    std::uint64_t from = nf.headerValid ? static_cast<std::uint64_t>(first.next) : size;
    do {
        const std::uint64_t to = std::max(from, nextLineStart(file, from + pieceBytes - 1, size, buffer));
        pieces.push_back(Piece{index, from, to});
        from = to;
    } while (from < size);
    nf.error = file.error() != 0 ? file.error() : first.error;
    nf.opened = file.isOpen();
}

// Parses the lines of text, one piece of file nf, into out, which has room
// for the points of the lines the piece held when they were counted. A line
// is read the quick way where it has the usual form, else the general way,
// which also decides whether it is faulty.
void parsePiece(const char* text, const char* end, const NodeFile& nf, Point2D offset, double zShift,
                OriginalPoint* out, std::size_t room, PieceResult& r)
{
    r = PieceResult();
    nodefile::NodeLineValues values;
    const char* p = text;
    while (p != end) {
        if (*p == '\n') {
            ++r.lines;
            ++p;
            continue;
        }
        const char* next = nodefile::parseSimpleNodeLine(p, end, nf.separator, nf.format, values);
        // A weight is kept in 16 bits; one that does not fit is no valid weight.
        if (!next || values.weight < -32768 || values.weight > 32767) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* lineEnd = lf ? lf : end;
            next = lf ? lf + 1 : end;
            if (lineEnd != p && lineEnd[-1] == '\r')
                --lineEnd;
            if (lineEnd == p) {
                ++r.lines;
                p = next;
                continue;
            }
            if (!nodefile::parseNodeLine(p, lineEnd, nf.separator, nf.format, values) || values.weight < -32768 ||
                values.weight > 32767) {
                // Only the start of the line is kept for the log: a faulty
                // line may be as long as the file.
                r.fault = PieceResult::Fault::Malformed;
                r.faultyLineBytes = static_cast<std::size_t>(lineEnd - p);
                r.faultyLine.assign(p, std::min(r.faultyLineBytes, kShownLineBytes + 1));
                return;
            }
        }
        if (nf.format == 2 && values.weight >= r.largestWeight)
            r.largestWeight = values.weight;
        const Point2D position(values.x - offset.x, values.y - offset.y);
        const double z = values.z + zShift;
        if (!coordinatesInRange(position) || !elevationInRange(z)) {
            r.fault = PieceResult::Fault::Range;
            r.position = position;
            r.z = z;
            return;
        }
        if (r.count == room) {
            r.fault = PieceResult::Fault::Changed;
            return;
        }
        out[r.count++] = OriginalPoint{static_cast<std::int16_t>(values.weight), 0, -1, position, z, 0};
        ++r.lines;
        p = next;
    }
}

std::string memoryMessage(std::size_t pointsRead, const std::string& error)
{
    std::ostringstream message;
    message << "Number of nodes read (" << pointsRead << ") has reached the limit of available memory. " << error;
    return message.str();
}

} // namespace

NodeFileReader::NodeFileReader() = default;

NodeFileReader::~NodeFileReader() = default;

int NodeFileReader::readNodeFilesFromDirectory(std::string directory, Point2D offset, double zShift)
{
    return readingInput("the node files in " + directory,
                        [&] { return readDirectory(directory, offset, zShift); });
}

int NodeFileReader::readDirectory(const std::string& directory, Point2D offset, double zShift)
{
    const fs::path dir(directory);
    const fs::file_status dirStatus = fs::status(dir);
    if (!fs::exists(dirStatus) || !fs::is_directory(dirStatus))
        return reportError("Could not read from nodefile directory " + directory, 1);

    const NodeFolderScan scan = scanNodeFileFolder(directory);
    const std::vector<std::string>& nodeFiles = scan.nodeFiles;
    // No file of the folder is left out without a word.
    for (const PassedOverFile& file : scan.passedOver)
        reportWarning(passedOverWarning(file));
    if (!scan.unreadable.empty()) {
        const UnreadableFile& file = scan.unreadable.front();
        fileName = file.path;
        reportError(unreadableNodeFileText(file.path, file.error, file.opened), 1);
        return reportError("reading nodes from directory failed for file " + fs::path(file.path).filename().string(),
                           1);
    }

    bool countKnown = false;
    const fs::path countPath = dir / kNodeCountFileName;
    if (!nodeFiles.empty() && scan.countFile) {
        const NodeCount count = readNodeCount(countPath.string());
        countKnown = count.known;
        const std::int64_t n = count.value;
        // The count only sizes the point list: one that cannot be read is
        // named, and the files are counted instead.
        const int openError = countKnown ? 0 : openForReadingError(countPath.string());
        if (openError != 0)
            reportWarning("The node count file " + countPath.string() + " cannot be read: " +
                          systemErrorText(openError) + "; the node files are counted instead");
        // A count below 0, beyond 32 bits, or above the number of bytes of
        // the node files (every point takes several), is not the number of
        // their points: the files are counted instead of reserving a wrong
        // amount.
        if (countKnown && (n < 0 || n > INT32_MAX || static_cast<std::uintmax_t>(n) > totalSize(nodeFiles))) {
            reportWarning("The node count file " + countPath.string() + " is invalid (it gives " + count.text +
                          " nodes); it is ignored and the node files are counted instead");
            countKnown = false;
        }
        if (countKnown && points.capacity() < static_cast<std::size_t>(n) &&
            (weighingFails(static_cast<std::size_t>(n)) || reserveFailed(static_cast<std::size_t>(n), std::to_string(n))))
            return 1;
    }

    if (nodeFiles.empty()) {
        std::string text = "no valid node file found in directory " + directory + ": ";
        if (!scan.passedOver.empty())
            text += passedOverSummary(scan.passedOver);
        else
            text += scan.countFile ? "it holds no regular file but the count file " + std::string(kNodeCountFileName)
                                   : "it holds no regular file";
        return reportError(text, 1);
    }
    // Without a usable count file the reading sizes the point list from the
    // lines it counts before it parses them.
    const int read = readFiles(nodeFiles, offset, zShift, !countKnown);
    if (read == 1)
        return reportError("reading nodes from directory failed for file " + fs::path(fileName).filename().string(),
                           1);
    return read == 0 ? 0 : 1;
}

bool NodeFileReader::weighingFails(std::size_t wanted)
{
    return beforeReserving && beforeReserving(wanted) != 0;
}

bool NodeFileReader::reserveFailed(std::size_t wanted, const std::string& countText)
{
    try {
        points.reserve(wanted);
        return false;
    } catch (const std::length_error& e) {
        const std::string message =
            "Number of nodes to be read (" + countText + ") exceeds the limit of available memory. " + e.what();
        std::cout << message;
        reportError(message, 1);
        return true;
    }
}

int NodeFileReader::readFiles(const std::vector<std::string>& paths, Point2D offset, double zShift,
                              bool reserveForLines)
{
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    std::vector<NodeFile> files(paths.size());
    std::vector<Piece> pieces;
    {
        std::vector<char> buffer;
        for (std::size_t f = 0; f < paths.size(); ++f) {
            files[f].path = paths[f];
            planFile(files[f], f, pieceBytes, pieces, buffer);
        }
    }
    const std::int64_t count = static_cast<std::int64_t>(pieces.size());
    std::vector<PieceRead> reads(pieces.size());
    // What a thread keeps from piece to piece: its buffer, and the file of its
    // last piece, open while the thread's pieces lie in that file. So no more
    // files are open at once than threads run, whatever the number of files,
    // and a file is opened about once per thread and pass.
    struct ThreadState {
        std::vector<char> buffer;
        std::unique_ptr<OpenFile> file;
        std::size_t fileIndex = 0;
    };
    std::vector<ThreadState> states(static_cast<std::size_t>(parallel::threadCount()));
    // Reads the bytes of piece k into the thread's buffer. False when that
    // fails (noted in reads).
    const auto readPiece = [&](ThreadState& state, std::int64_t k) {
        const Piece& piece = pieces[static_cast<std::size_t>(k)];
        const std::size_t wanted = static_cast<std::size_t>(piece.to - piece.from);
        std::vector<char>& buffer = state.buffer;
        buffer.resize(wanted);
        if (wanted == 0)
            return true;
        if (!state.file || state.fileIndex != piece.file) {
            state.file.reset();
            state.file = std::make_unique<OpenFile>(files[piece.file].path);
            state.fileIndex = piece.file;
        }
        OpenFile& file = *state.file;
        buffer.resize(file.read(buffer.data(), wanted, piece.from));
        PieceRead& read = reads[static_cast<std::size_t>(k)];
        if (file.error() != 0) {
            read.error = file.error();
            read.opened = file.isOpen();
            // The next piece opens the file anew.
            state.file.reset();
        } else if (buffer.size() < wanted) {
            read.shortened = true;
        }
        return !read.failed();
    };
    const auto closeFiles = [&]() {
        for (ThreadState& state : states)
            state.file.reset();
    };
    // A piece that holds a very long line takes a buffer of its size; it is
    // given back at once, so that a long line costs its size once, not once
    // per thread that has read it.
    const auto giveBackLarge = [&](ThreadState& state) {
        if (state.buffer.capacity() > 2 * pieceBytes + kScanBytes)
            std::vector<char>().swap(state.buffer);
    };

    // Every line of a piece gives at most one point: the lines of the pieces
    // give each piece its place in the list, where it is parsed on all
    // threads.
    std::vector<std::size_t> place(pieces.size() + 1, points.size());
    std::vector<std::size_t> lineFeeds(pieces.size(), 0);
    std::vector<PieceResult> results(pieces.size());
    try {
        parallel::forEachWithStates(count, 1, states, [&](ThreadState& state, std::int64_t k) {
            const std::vector<char>& buffer = state.buffer;
            std::size_t lines = 0;
            if (readPiece(state, k)) {
                const bool open = !buffer.empty() && buffer.back() != '\n';
                lineFeeds[static_cast<std::size_t>(k)] = countLineFeedsIn(buffer.data(), buffer.size());
                lines = lineFeeds[static_cast<std::size_t>(k)] + (open ? 1 : 0);
            }
            place[static_cast<std::size_t>(k) + 1] = lines;
            giveBackLarge(state);
        });
        closeFiles();
        for (std::size_t k = 0; k < pieces.size(); ++k)
            place[k + 1] += place[k];
        if (reserveForLines) {
            // Room for a point per line of every file, as a count file gives
            // it: the line feeds and one more line per file.
            std::size_t lines = place[0] + files.size();
            for (const std::size_t feeds : lineFeeds)
                lines += feeds;
            for (const NodeFile& nf : files)
                lines += nf.headerLineFeed ? 1 : 0;
            if (points.capacity() < lines && (weighingFails(lines) || reserveFailed(lines, std::to_string(lines))))
                return 2;
        }
        if (points.capacity() < place.back())
            points.reserve(place.back());
        points.resize(place.back());
        parallel::forEachWithStates(count, 1, states, [&](ThreadState& state, std::int64_t k) {
            const std::vector<char>& buffer = state.buffer;
            PieceResult& result = results[static_cast<std::size_t>(k)];
            if (reads[static_cast<std::size_t>(k)].failed() || !readPiece(state, k)) {
                result = PieceResult();
                result.fault = PieceResult::Fault::Unreadable;
            } else {
                parsePiece(buffer.data(), buffer.data() + buffer.size(),
                           files[pieces[static_cast<std::size_t>(k)].file], offset, zShift,
                           points.data() + place[static_cast<std::size_t>(k)],
                           place[static_cast<std::size_t>(k) + 1] - place[static_cast<std::size_t>(k)], result);
            }
            giveBackLarge(state);
        });
        closeFiles();
    } catch (const std::bad_alloc&) {
        // No memory left for the list or for a piece: the caller names the
        // files it reads.
        closeFiles();
        points.resize(place[0]);
        throw;
    } catch (const std::exception& e) {
        closeFiles();
        points.resize(place[0]);
        const std::string message = memoryMessage(points.size(), e.what());
        std::cout << message;
        return reportError(message, 1);
    }

    // The pieces in order, as reading the lines one after the other: the
    // messages of every file, its points (closing the gaps that empty lines
    // leave), its first fault.
    std::size_t size = place[0];
    int failed = 0;
    int lineNumber = 1;  // line of the file before the next piece
    int largestWeight = 0;
    for (std::size_t k = 0; k < pieces.size() && failed == 0; ++k) {
        const Piece& piece = pieces[k];
        const NodeFile& nf = files[piece.file];
        const PieceResult& r = results[k];
        if (k == nf.firstPiece) {
            fileName = nf.path;
            currentLine = nf.header;
            lineNumber = 1;
            largestWeight = 0;
            std::cout << std::endl << "--> start reading node_file" << std::endl;
            if (nf.error != 0) {
                failed = reportError(unreadableNodeFileText(nf.path, nf.error, nf.opened), 1);
                break;
            }
            if (!nf.headerValid) {
                failed = reportError(headerFailureText(nf.path, nf.headerError), 1);
                break;
            }
        }
        if (place[k] != size)
            std::memmove(points.data() + size, points.data() + place[k], r.count * sizeof(OriginalPoint));
        size += r.count;
        largestWeight = std::max(largestWeight, r.largestWeight);
        const int faultLine = lineNumber + static_cast<int>(r.lines) + 1;
        lineNumber += static_cast<int>(r.lines);
        if (r.fault == PieceResult::Fault::Malformed) {
            currentLine = lineParser.replaceChar(r.faultyLine, nf.separator, ' ');
            if (r.faultyLineBytes > kShownLineBytes)
                currentLine = shortenedLine(currentLine, kShownLineBytes, true) + " (a line of " +
                              std::to_string(r.faultyLineBytes) + " bytes)";
            std::cout << currentLine << std::endl;
            failed = reportErrorWithNumber("ERROR: error in line ", faultLine, "of node file (wrong separator ?)", 1);
        } else if (r.fault == PieceResult::Fault::Range) {
            const std::string where = "line " + std::to_string(faultLine) + " of node file " + fileName;
            failed = reportError(coordinatesInRange(r.position) ? elevationRangeMessage(where, "z + zshift", r.z)
                                                                : coordinateRangeMessage(where, r.position),
                                 1);
        } else if (r.fault == PieceResult::Fault::Unreadable && !reads[k].shortened) {
            failed = reportError(unreadableNodeFileText(nf.path, reads[k].error, reads[k].opened), 1);
        } else if (r.fault == PieceResult::Fault::Changed || r.fault == PieceResult::Fault::Unreadable) {
            failed = reportError("ERROR: node file " + fileName + " changed while it was read", 1);
        } else if (nf.format == 2 && largestWeight == 0 &&
                   (piece.file + 1 == files.size() ? k + 1 == pieces.size() : k + 1 == files[piece.file + 1].firstPiece)) {
            failed = reportError("ERROR: all points of node file have weight (smaller than) 0", 1);
        }
    }
    points.resize(size);
    return failed;
}

int NodeFileReader::readNodeFile(Point2D offset, double zShift)
{
    return readFiles({fileName}, offset, zShift, false) == 0 ? 0 : 1;
}

int NodeFileReader::readSingleNodeFile(std::string path, Point2D offset, double zShift)
{
    fileName = path;
    std::cout << "pre-read node file" << std::endl;
    return readingInput(path, [&] { return readFiles({fileName}, offset, zShift, true) == 0 ? 0 : 1; });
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
    // Ranges of points counted, then filled, on all threads; the kept points
    // stay in their order.
    constexpr std::int64_t kRange = 1 << 16;
    const std::int64_t n = static_cast<std::int64_t>(points.size());
    const std::int64_t ranges = (n + kRange - 1) / kRange;
    const auto kept = [](const OriginalPoint& p) { return p.excluded == 0 && p.outside == 0; };
    std::vector<std::size_t> at(static_cast<std::size_t>(ranges) + 1, 0);
    parallel::forEach(ranges, 1, [&](std::int64_t r) {
        at[static_cast<std::size_t>(r) + 1] = static_cast<std::size_t>(
            std::count_if(points.begin() + r * kRange, points.begin() + std::min(n, (r + 1) * kRange), kept));
    });
    at[0] = list.points.size();
    for (std::size_t r = 0; r < static_cast<std::size_t>(ranges); ++r)
        at[r + 1] += at[r];
    const std::size_t total = at.back();
    if (list.points.capacity() < total)
        list.points.reserve(total);
    list.count = static_cast<std::int32_t>(total - at[0]);
    list.points.resize(total);
    parallel::forEach(ranges, 1, [&](std::int64_t r) {
        MeshNode* to = list.points.data() + at[static_cast<std::size_t>(r)];
        for (std::int64_t k = r * kRange, end = std::min(n, (r + 1) * kRange); k < end; ++k) {
            const OriginalPoint& p = points[static_cast<std::size_t>(k)];
            if (!kept(p))
                continue;
            MeshNode node;
            node.location = p.position + offset;
            node.z = p.z;
            node.removed = 0;
            node.weight = p.weight;
            *to++ = node;
        }
    });
    return 0;
}
