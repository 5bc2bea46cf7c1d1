#pragma once
// Buffered line input and output for the node-file copies.
//
// Lines end at a line feed; one carriage return directly before it (or at the
// end of a last line without a line feed) is part of the line break, not of
// the line. Written lines end with "\n".

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace snipwell {

class LineReader {
public:
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // The errno of a failed open or read; 0.
    int error() const { return error_; }
    // The next line, without its line break. At the end of the input (or on a
    // read error, see error()) the line is empty and the result false.
    bool next(std::string& line);

private:
    bool refill();

    std::FILE* file_ = nullptr;
    int error_ = 0;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool atEnd_ = false;
};

class LineWriter {
public:
    // Creates or truncates the file.
    explicit LineWriter(const std::string& path);
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Writes the text and a line feed.
    void writeLine(const std::string& text);
    // Flushes and closes the file; false when anything could not be written.
    bool close();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Number of lines of the file: every line feed ends one, and a last line
// without a line feed counts as well. 0 for a file that cannot be read.
long long countFileLines(const std::string& path);

} // namespace snipwell
