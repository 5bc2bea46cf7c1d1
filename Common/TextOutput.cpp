/*
 * Formats numbers into caller-provided arrays with the bytes printf would give, using exact
 * integer arithmetic for fixed notation where possible and the standard conversions otherwise.
 * TextBuffer grows by doubling from 256 bytes. TextOutputFile gathers text and passes it to its
 * descriptor in blocks with POSIX write. After a write or close fails, failed_ stays set until the
 * next open, and later text is discarded.
 */
#include "Common/TextOutput.h"

#include "Common/OutputFiles.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

const char textoutput::digitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

namespace {

const std::uint64_t powersOfTen[] = {1ull,      10ull,      100ull,      1000ull,      10000ull,
                                     100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull};

} // namespace

using textoutput::digitCount;
using textoutput::writeDigitsBackward;

std::size_t formatUnsigned(char* out, std::uint64_t v)
{
    const std::size_t n = digitCount(v);
    writeDigitsBackward(out + n, v, n);
    return n;
}

namespace {

// Whether roundFixed takes the value: the integer part is exact below 2^53.
bool roundsExactly(double a, int decimals)
{
    // A NaN fails the comparison and an infinity exceeds the bound, so both take the fallback
    // paths.
    return decimals >= 0 && decimals <= 9 && a < 9007199254740992.0;
}

// Exact decimal rounding of a (>= 0, roundsExactly) to decimals places,
// ties to even, as printf does: the whole part and the decimal digits. The
// fraction m * 2^-s (m < 2^53) times 10^decimals is exact in 128 bits.
void roundFixed(double a, int decimals, std::uint64_t& whole, std::uint64_t& digits)
{
    whole = static_cast<std::uint64_t>(a);
    const double fraction = a - static_cast<double>(whole);
    const std::uint64_t scale = powersOfTen[decimals];
    digits = 0;
    if (fraction != 0.0) {
        // fraction = m * 2^-shift from its bits; shift > 52 as fraction < 1.
        std::uint64_t bits;
        std::memcpy(&bits, &fraction, sizeof bits);
        const int biased = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t m = biased == 0 ? (bits & 0xFFFFFFFFFFFFFull) : ((bits & 0xFFFFFFFFFFFFFull) | (1ull << 52));
        // A normal double is (2^52 + mantissa) * 2^(exponent - 1075); a subnormal uses the
        // mantissa alone with a fixed shift of 1074.
        const int shift = biased == 0 ? 1074 : 1075 - biased;
        // For a shift of 128 or more, m * scale is below 2^83, so the scaled fraction is under
        // 2^-45 and digits stays 0.
        if (shift < 128) {
            const unsigned __int128 product = static_cast<unsigned __int128>(m) * scale;
            digits = static_cast<std::uint64_t>(product >> shift);
            const unsigned __int128 rest = product - (static_cast<unsigned __int128>(digits) << shift);
            const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
            // With no decimals, the last printed digit belongs to whole. For 2.5, rest equals half
            // and whole is even, so it stays 2; 3.5 becomes 4 through the carry below.
            const bool odd = decimals == 0 ? (whole & 1u) != 0 : (digits & 1u) != 0;
            if (rest > half || (rest == half && odd)) {
                ++digits;
            }
        }
        // A carry, such as 0.999 with 2 decimals rounding to 100, becomes one more whole and
        // digits 0.
        if (digits >= scale) {
            digits -= scale;
            ++whole;
        }
    }
}

} // namespace

bool fixedUnits(double v, int decimals, std::int64_t& units)
{
    const double a = std::fabs(v);
    if (!roundsExactly(a, decimals)) {
        return false;
    }
    std::uint64_t whole, digits;
    roundFixed(a, decimals, whole, digits);
    const std::uint64_t scale = powersOfTen[decimals];
    // Checks whole * scale + digits <= INT64_MAX without overflowing; 2^52 with 9 decimals is
    // about 4.5e24 and fails.
    if (whole > (static_cast<std::uint64_t>(INT64_MAX) - digits) / scale) {
        return false;
    }
    const std::int64_t magnitude = static_cast<std::int64_t>(whole * scale + digits);
    units = std::signbit(v) ? -magnitude : magnitude;
    return true;
}

std::size_t formatFixed(char* out, double v, int decimals)
{
    const double a = std::fabs(v);
    if (roundsExactly(a, decimals)) {
        std::uint64_t whole, digits;
        roundFixed(a, decimals, whole, digits);
        char* p = out;
        // The sign comes from the sign bit, so -0.001 with 2 decimals prints -0.00, as printf
        // does.
        if (std::signbit(v)) {
            *p++ = '-';
        }
        const std::size_t wholeDigits = digitCount(whole);
        writeDigitsBackward(p + wholeDigits, whole, wholeDigits);
        p += wholeDigits;
        if (decimals > 0) {
            *p++ = '.';
            writeDigitsBackward(p + decimals, digits, static_cast<std::size_t>(decimals));
            p += decimals;
        }
        return static_cast<std::size_t>(p - out);
    }
    // Large values, infinities and not-a-number: the standard conversion,
    // which also matches printf in the C locale.
    const std::to_chars_result r = std::to_chars(out, out + fixedTextCapacity, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) {
        return static_cast<std::size_t>(r.ptr - out);
    }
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

void TextBuffer::grow(std::size_t needed)
{
    // From a capacity of 0 and a need of 300, this starts at 256 and doubles once to 512.
    std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity < needed) {
        capacity *= 2;
    }
    reallocate(capacity);
}

void TextBuffer::reallocate(std::size_t capacity)
{
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ > 0) {
        std::memcpy(bigger.get(), data_.get(), size_);
    }
    data_ = std::move(bigger);
    capacity_ = capacity;
}

TextOutputFile::~TextOutputFile()
{
    if (fd_ >= 0) {
        close();
    }
}

bool TextOutputFile::open(const std::string& path)
{
    // Reopening flushes and closes the previous file first; clearing the buffer drops text
    // appended while no file was open.
    if (fd_ >= 0) {
        close();
    }
    path_ = path;
    buffer_.clear();
    failed_ = false;
    fd_ = outputfiles::openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    // A block plus extra room, since flushIfFull writes only once the buffer has reached
    // blockSize, so the append that crosses it lands past the block.
    buffer_.reserve(blockSize + 4096);
    return true;
}

bool TextOutputFile::writeAll(const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t written = ::write(fd_, data, n);
        // A write interrupted by a signal is retried; a return of 0 counts as failure, which also
        // ends the loop.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            failed_ = true;
            return false;
        }
        data += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

void TextOutputFile::flush()
{
    if (buffer_.size() == 0) {
        return;
    }
    if (fd_ >= 0 && !failed_) {
        writeAll(buffer_.data(), buffer_.size());
    }
    // The buffer empties even when nothing was written, so text after a failure is dropped instead
    // of accumulating.
    buffer_.clear();
}

void TextOutputFile::write(const TextBuffer& text)
{
    if (buffer_.size() + text.size() <= blockSize) {
        buffer_.append(text.data(), text.size());
        return;
    }
    // Text that would overflow the block goes out after the buffered bytes, keeping file order,
    // and is written straight from the caller's buffer.
    flush();
    if (fd_ >= 0 && !failed_ && text.size() > 0) {
        writeAll(text.data(), text.size());
    }
}

bool TextOutputFile::close()
{
    if (fd_ < 0) {
        buffer_.clear();
        return false;
    }
    flush();
    // A close failure counts like a write failure; fd_ becomes -1 either way, so the descriptor is
    // never closed twice.
    if (::close(fd_) != 0) {
        failed_ = true;
    }
    fd_ = -1;
    return !failed_;
}
