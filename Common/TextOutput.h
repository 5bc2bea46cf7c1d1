#pragma once
// Fast text output for the large model files: numbers are formatted without
// streams into a line buffer that goes to the file in large blocks.
//
// The formats give the same bytes as the printf conversions named beside
// them: "%*.*f" (appendFixed), "%*.*g" (appendGeneral), "%*d" / "%*u"
// (appendInt / appendUnsigned). Widths pad on the left with blanks and never
// cut a longer value.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// Writes the digits of v into out as printf("%.*f", decimals, v) would, without
// a terminating zero; returns the number of characters. out must hold at least
// fixedTextCapacity bytes.
constexpr std::size_t fixedTextCapacity = 352;
std::size_t formatFixed(char* out, double v, int decimals);
// As printf("%.*g", precision, v); out must hold at least 64 bytes.
std::size_t formatGeneral(char* out, double v, int precision);

// A growable text buffer with number appenders.
class TextBuffer {
public:
    TextBuffer() = default;

    void append(const char* text, std::size_t n) { data_.append(text, n); }
    void append(const std::string& text) { data_.append(text); }
    void append(const char* text) { data_.append(text); }
    void appendChar(char c) { data_.push_back(c); }
    void appendBlanks(std::size_t n) { data_.append(n, ' '); }
    void appendFixed(double v, int decimals, int width = 0);
    void appendGeneral(double v, int precision, int width = 0);
    void appendInt(long long v, int width = 0);
    void appendUnsigned(unsigned long long v, int width = 0);

    const std::string& text() const { return data_; }
    std::size_t size() const { return data_.size(); }
    void clear() { data_.clear(); }
    void reserve(std::size_t n) { data_.reserve(n); }

private:
    void appendPadded(const char* digits, std::size_t n, int width);

    std::string data_;
};

// A text file written through a TextBuffer. The file is created (or emptied)
// by open; the buffer goes to it whenever it holds more than a block and at
// close. Lines end in "\n" as the caller writes them.
class TextOutputFile {
public:
    TextOutputFile() = default;
    explicit TextOutputFile(const std::string& path) { open(path); }
    ~TextOutputFile();
    TextOutputFile(const TextOutputFile&) = delete;
    TextOutputFile& operator=(const TextOutputFile&) = delete;

    // false when the file cannot be created.
    bool open(const std::string& path);
    bool isOpen() const { return stream_.is_open(); }
    const std::string& path() const { return path_; }

    // The buffer of the line being written; call endLine or flushIfFull after
    // appending so that large outputs go out in blocks.
    TextBuffer& buffer() { return buffer_; }
    void endLine()
    {
        buffer_.appendChar('\n');
        flushIfFull();
    }
    void flushIfFull()
    {
        if (buffer_.size() >= blockSize)
            flush();
    }
    void flush();

    // Writes what is left and closes the file. true when the file was open and
    // every byte reached it.
    bool close();

    static constexpr std::size_t blockSize = 1u << 20;

private:
    std::ofstream stream_;
    std::string path_;
    TextBuffer buffer_;
    bool failed_ = false;
};
