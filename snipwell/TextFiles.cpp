/*
 * Reads and writes text files line by line through buffers of kBufferSize bytes, and counts the
 * lines of a file. LineReader fills its buffer with fread, hands out the bytes up to each line
 * feed, and joins the pieces of a line that spans refills; it keeps the errno of a failed open or
 * read. LineWriter gives stdio a full buffer, stops writing after the first failed write, and
 * reports any failure, including one at flush, from close. countFileLines scans whole buffers for
 * line feeds without building lines.
 */
#include "snipwell/TextFiles.h"

#include "Common/NodeFileFormat.h"

#include <cerrno>
#include <cstring>

namespace snipwell {
namespace {

// 1 << 20 is 1,048,576 bytes. It sizes the reader's buffer, the writer's stdio buffer and the
// counter's scratch buffer.
constexpr std::size_t kBufferSize = 1 << 20;

} // namespace

LineReader::LineReader(const std::string& path)
    : file_(std::fopen(path.c_str(), "rb")), buffer_(kBufferSize)
{
    if (file_ == nullptr) error_ = errno;
}

LineReader::~LineReader()
{
    if (file_ != nullptr) std::fclose(file_);
}

bool LineReader::refill()
{
    if (file_ == nullptr || atEnd_) return false;
    // errno is cleared first, so a read error that sets no errno is reported as EIO rather than as
    // a stale value.
    errno = 0;
    len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    pos_ = 0;
    if (len_ == 0) {
        if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
        // atEnd_ stops later calls from reading again after end of input or an error.
        atEnd_ = true;
        return false;
    }
    return true;
}

bool LineReader::next(std::string& line)
{
    line.clear();
    bool gotAny = false;
    for (;;) {
        // The loop keeps reading across refills, so a line longer than the buffer is built from
        // several pieces.
        if (pos_ == len_ && !refill()) break;
        // gotAny is set only after bytes were read. A file ending in "\n" therefore gives false on
        // the call after its last line.
        gotAny = true;
        const char* start = buffer_.data() + pos_;
        const void* nl = std::memchr(start, '\n', len_ - pos_);
        if (nl != nullptr) {
            std::size_t n = static_cast<const char*>(nl) - start;
            line.append(start, n);
            pos_ += n + 1;
            stripTrailingCR(line);
            return true;
        }
        line.append(start, len_ - pos_);
        pos_ = len_;
    }
    stripTrailingCR(line);
    // A last line without a line feed is a line; the end of the input is not.
    return gotAny;
}

LineWriter::LineWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
{
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

LineWriter::~LineWriter()
{
    close();
}

void LineWriter::writeLine(const std::string& text)
{
    if (file_ == nullptr || failed_) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fputc('\n', file_) == EOF)
        failed_ = true;
}

bool LineWriter::close()
{
    if (file_ == nullptr) return false;
    // fclose flushes the stdio buffer, so a failed write may only show up here. Setting file_ to
    // null makes the destructor's second close do nothing.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

long long countFileLines(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::vector<char> buffer(kBufferSize);
    long long lines = 0;
    // Starting from '\n' makes an empty file count 0. For "a\nb" there is one line feed, and last
    // is 'b', so the count is 2.
    char last = '\n';
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        const char* p = buffer.data();
        const char* end = p + n;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
            ++lines;
            ++p;
        }
        last = buffer[n - 1];
    }
    std::fclose(f);
    if (last != '\n') ++lines;
    return lines;
}

} // namespace snipwell
