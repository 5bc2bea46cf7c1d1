#pragma once
// Fast text output for the large model files: numbers are formatted without
// streams into a line buffer that goes to the file in large blocks.
//
// The formats give the same bytes as the printf conversions named beside
// them: "%*.*f" (appendFixed), "%*.*g" (appendGeneral), "%*lld" / "%*llu"
// (appendInt / appendUnsigned). Widths pad on the left with blanks and never
// cut a longer value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// Writes v as printf("%.*f", decimals, v) would, without a terminating zero;
// returns the number of characters. out must hold at least fixedTextCapacity
// bytes.
constexpr std::size_t fixedTextCapacity = 352;
std::size_t formatFixed(char* out, double v, int decimals);
// The number that formatFixed writes for v, times 10^decimals: "-12.34500"
// (decimals 5) gives -1234500, "-0.00000" gives 0. false, leaving units as
// it was, for a v that is not finite, of 2^53 or more in magnitude, or
// whose units do not fit, and for decimals outside 0 to 9.
bool fixedUnits(double v, int decimals, std::int64_t& units);
// As printf("%.*g", precision, v); out must hold at least 64 bytes.
std::size_t formatGeneral(char* out, double v, int precision);
// Decimal digits of v; out must hold 20 bytes.
std::size_t formatUnsigned(char* out, std::uint64_t v);

namespace textoutput {

extern const char digitPairs[201];

inline std::size_t digitCount(std::uint64_t v)
{
    std::size_t n = 1;
    while (v >= 10000) {
        v /= 10000;
        n += 4;
    }
    if (v >= 1000) return n + 3;
    if (v >= 100) return n + 2;
    if (v >= 10) return n + 1;
    return n;
}

// Writes exactly n digits of v (zero-padded on the left) ending at end.
inline void writeDigitsBackward(char* end, std::uint64_t v, std::size_t n)
{
    char* p = end;
    while (n >= 2) {
        const unsigned r = static_cast<unsigned>(v % 100);
        v /= 100;
        p -= 2;
        std::memcpy(p, digitPairs + 2 * r, 2);
        n -= 2;
    }
    if (n == 1) {
        *--p = static_cast<char>('0' + v % 10);
    }
}

} // namespace textoutput

// A growable text buffer with number appenders.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void append(const char* text, std::size_t n)
    {
        char* p = room(n);
        std::memcpy(p, text, n);
        size_ += n;
    }
    void append(const std::string& text) { append(text.data(), text.size()); }
    void append(const char* text) { append(text, std::strlen(text)); }
    void appendChar(char c)
    {
        *room(1) = c;
        ++size_;
    }
    void appendBlanks(std::size_t n)
    {
        std::memset(room(n), ' ', n);
        size_ += n;
    }
    void appendFixed(double v, int decimals, int width = 0)
    {
        char* p = room(fixedTextCapacity + static_cast<std::size_t>(width > 0 ? width : 0));
        size_ += padInPlace(p, formatFixed(p, v, decimals), width);
    }
    void appendGeneral(double v, int precision, int width = 0)
    {
        char* p = room(64 + static_cast<std::size_t>(width > 0 ? width : 0));
        size_ += padInPlace(p, formatGeneral(p, v, precision), width);
    }
    void appendInt(long long v, int width = 0)
    {
        const bool negative = v < 0;
        const unsigned long long magnitude =
            negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        appendDigits(magnitude, negative, width);
    }
    void appendUnsigned(unsigned long long v, int width = 0) { appendDigits(v, false, width); }

    std::string text() const { return std::string(data_.get(), size_); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    // Room for n bytes in all, no more: a buffer of a known size takes just
    // that (what it takes counts under a limit of the address space).
    void reserve(std::size_t n)
    {
        if (n > capacity_) reallocate(n);
    }

private:
    void appendDigits(unsigned long long magnitude, bool negative, int width)
    {
        const std::size_t digits = textoutput::digitCount(magnitude);
        const std::size_t n = digits + (negative ? 1 : 0);
        const std::size_t pad = width > 0 && n < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - n : 0;
        char* p = room(n + pad);
        std::memset(p, ' ', pad);
        p += pad;
        if (negative) *p++ = '-';
        textoutput::writeDigitsBackward(p + digits, magnitude, digits);
        size_ += n + pad;
    }
    // A pointer to at least n free bytes at the end.
    char* room(std::size_t n)
    {
        if (size_ + n > capacity_) grow(size_ + n);
        return data_.get() + size_;
    }
    void grow(std::size_t needed);
    void reallocate(std::size_t capacity);
    // Moves the n characters at p right so that they fill width; returns the new length.
    static std::size_t padInPlace(char* p, std::size_t n, int width)
    {
        if (width <= 0 || n >= static_cast<std::size_t>(width)) return n;
        const std::size_t pad = static_cast<std::size_t>(width) - n;
        std::memmove(p + pad, p, n);
        std::memset(p, ' ', pad);
        return static_cast<std::size_t>(width);
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A text file written through a TextBuffer. The file is created (or emptied)
// by open, through Common/OutputFiles.h (a file of the model being built is
// reached through the descriptor of its folder); the buffer goes to it
// whenever it holds more than a block and at close. Lines end in "\n" as the
// caller writes them.
class TextOutputFile {
public:
    TextOutputFile() = default;
    explicit TextOutputFile(const std::string& path) { open(path); }
    ~TextOutputFile();
    TextOutputFile(const TextOutputFile&) = delete;
    TextOutputFile& operator=(const TextOutputFile&) = delete;

    // false when the file cannot be created.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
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
    // Appends text formatted elsewhere (whole lines) after what the file's
    // own buffer holds.
    void write(const TextBuffer& text);

    // Writes what is left and closes the file. true when the file was open and
    // every byte reached it.
    bool close();

    // A run keeps several files open at once: each buffer takes a block and
    // a page, whether or not the file fills it.
    static constexpr std::size_t blockSize = 1u << 18;

private:
    // Writes n bytes at data to the file; false, with failed_ set, where not
    // all of them reach it.
    bool writeAll(const char* data, std::size_t n);

    int fd_ = -1;
    std::string path_;
    TextBuffer buffer_;
    bool failed_ = false;
};
