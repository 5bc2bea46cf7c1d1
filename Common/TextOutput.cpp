#include "Common/TextOutput.h"

#include <charconv>
#include <cstdio>

std::size_t formatFixed(char* out, double v, int decimals)
{
    // std::to_chars with a precision converts exactly as printf in the C
    // locale does, at a fraction of its cost.
    const std::to_chars_result r = std::to_chars(out, out + fixedTextCapacity, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) {
        return static_cast<std::size_t>(r.ptr - out);
    }
    // Not reached for the precisions used here; printf as the fallback.
    const int n = std::snprintf(out, fixedTextCapacity, "%.*f", decimals, v);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t formatGeneral(char* out, double v, int precision)
{
    const std::to_chars_result r = std::to_chars(out, out + 64, v, std::chars_format::general, precision);
    if (r.ec == std::errc()) {
        return static_cast<std::size_t>(r.ptr - out);
    }
    const int n = std::snprintf(out, 64, "%.*g", precision, v);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void TextBuffer::appendPadded(const char* digits, std::size_t n, int width)
{
    if (width > 0 && n < static_cast<std::size_t>(width)) {
        data_.append(static_cast<std::size_t>(width) - n, ' ');
    }
    data_.append(digits, n);
}

void TextBuffer::appendFixed(double v, int decimals, int width)
{
    char text[fixedTextCapacity];
    appendPadded(text, formatFixed(text, v, decimals), width);
}

void TextBuffer::appendGeneral(double v, int precision, int width)
{
    char text[64];
    appendPadded(text, formatGeneral(text, v, precision), width);
}

void TextBuffer::appendInt(long long v, int width)
{
    char text[24];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    appendPadded(text, static_cast<std::size_t>(r.ptr - text), width);
}

void TextBuffer::appendUnsigned(unsigned long long v, int width)
{
    char text[24];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    appendPadded(text, static_cast<std::size_t>(r.ptr - text), width);
}

TextOutputFile::~TextOutputFile()
{
    if (stream_.is_open()) {
        close();
    }
}

bool TextOutputFile::open(const std::string& path)
{
    if (stream_.is_open()) {
        close();
    }
    path_ = path;
    buffer_.clear();
    failed_ = false;
    // Binary, so that the "\n" of the caller reaches the file unchanged.
    stream_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream_.is_open()) {
        failed_ = true;
        return false;
    }
    buffer_.reserve(blockSize + 4096);
    return true;
}

void TextOutputFile::flush()
{
    if (buffer_.size() == 0) {
        return;
    }
    if (stream_.is_open() && !failed_) {
        stream_.write(buffer_.text().data(), static_cast<std::streamsize>(buffer_.size()));
        if (!stream_) {
            failed_ = true;
        }
    }
    buffer_.clear();
}

bool TextOutputFile::close()
{
    if (!stream_.is_open()) {
        buffer_.clear();
        return false;
    }
    flush();
    stream_.close();
    if (!stream_) {
        failed_ = true;
    }
    return !failed_;
}
