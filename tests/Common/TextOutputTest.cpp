// Number formatting of the large model files against the C library's printf,
// and the block-wise text file.
#include "Common/TextOutput.h"

#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace text_output_test {

namespace {

std::string printfText(const char* format, int width, int precision, double v)
{
    char text[512];
    std::snprintf(text, sizeof text, format, width, precision, v);
    return text;
}

std::string fixedText(double v, int decimals, int width)
{
    TextBuffer b;
    b.appendFixed(v, decimals, width);
    return b.text();
}

std::string generalText(double v, int precision, int width)
{
    TextBuffer b;
    b.appendGeneral(v, precision, width);
    return b.text();
}

// Values of every kind: random bit patterns (subnormals, huge, tiny, both
// signs), coordinates and elevations as the model holds them, and halves at
// the rounding position that printf rounds to even.
std::vector<double> sampleValues()
{
    std::mt19937_64 random(20240611);
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.125, 0.0625, 35.125, 512.25, 1033.5, -411.0,
                                  9999.99, 1e-5, -1e-5, 4.9999999999e-4, 5e-4, 1e15, 1e16, 1e22, 1e300,
                                  std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 15000; ++i) {
        std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    std::uniform_real_distribution<double> coordinate(-1e7, 1e7);
    std::uniform_real_distribution<double> elevation(-500.0, 5000.0);
    for (int i = 0; i < 30000; ++i) {
        values.push_back(coordinate(random));
        values.push_back(elevation(random));
        values.push_back(static_cast<float>(elevation(random)));
    }
    // Exact binary halves: k / 2^n at many positions.
    for (int n = 1; n <= 12; ++n) {
        for (int k = -300; k <= 300; ++k) {
            values.push_back(std::ldexp(static_cast<double>(k), -n));
            values.push_back(1000.0 + std::ldexp(static_cast<double>(k), -n));
        }
    }
    // Powers of ten and their neighbours, where %g switches notation.
    for (int e = -12; e <= 22; ++e) {
        const double p = std::pow(10.0, e);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, 1e308));
        values.push_back(-p * 9.9999999995);
        values.push_back(p * 0.99999995);
    }
    return values;
}

TEST(TextOutput, FixedMatchesPrintfForEveryDecimalsAndWidthUsed)
{
    const std::vector<double> values = sampleValues();
    const int decimals[] = {0, 3, 4, 5, 6};
    const int widths[] = {0, 7, 8, 11};
    std::size_t compared = 0;
    for (const double v : values) {
        for (const int d : decimals) {
            for (const int w : widths) {
                const std::string expected = printfText("%*.*f", w, d, v);
                ASSERT_EQ(fixedText(v, d, w), expected) << "value bits of " << printfText("%*.*g", 0, 17, v);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 500000u);
}

TEST(TextOutput, FixedUnitsAreTheNumberPrintfWritesWithoutItsPoint)
{
    // The oracle: printf's text read as an integer of its last decimal.
    const auto printedUnits = [](double v, int decimals, std::int64_t& units) {
        std::string text = printfText("%*.*f", 0, decimals, v);
        text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0')
            return false;
        units = value;
        return true;
    };
    std::size_t compared = 0, refused = 0;
    for (const double v : sampleValues()) {
        for (const int d : {0, 3, 5, 9}) {
            std::int64_t units = 42;
            const bool taken = fixedUnits(v, d, units);
            std::int64_t expected = 0;
            const bool representable = std::isfinite(v) && std::fabs(v) < 9007199254740992.0 &&
                                       printedUnits(v, d, expected);
            ASSERT_EQ(taken, representable) << printfText("%*.*g", 0, 17, v) << " decimals " << d;
            if (taken) {
                ASSERT_EQ(units, expected) << printfText("%*.*g", 0, 17, v) << " decimals " << d;
                ++compared;
            } else {
                ASSERT_EQ(units, 42) << "left as it was";
                ++refused;
            }
        }
    }
    EXPECT_GT(compared, 200000u);
    EXPECT_GT(refused, 10000u);
    std::int64_t units = 0;
    EXPECT_TRUE(fixedUnits(-0.0, 5, units));
    EXPECT_EQ(units, 0);
    EXPECT_TRUE(fixedUnits(2016.000055, 5, units)); // its binary value lies below the half
    EXPECT_EQ(units, 201600005);
    EXPECT_TRUE(fixedUnits(2016.000045, 5, units)); // and this one above it
    EXPECT_EQ(units, 201600005);
    EXPECT_TRUE(fixedUnits(-1e9, 5, units));
    EXPECT_EQ(units, -100000000000000);
    EXPECT_FALSE(fixedUnits(1.0, 10, units));
    EXPECT_FALSE(fixedUnits(1.0, -1, units));
}

TEST(TextOutput, GeneralMatchesPrintfForEveryPrecisionAndWidthUsed)
{
    const std::vector<double> values = sampleValues();
    const int precisions[] = {1, 6, 8, 10, 17};
    const int widths[] = {0, 11};
    for (const double v : values) {
        for (const int p : precisions) {
            for (const int w : widths) {
                ASSERT_EQ(generalText(v, p, w), printfText("%*.*g", w, p, v)) << printfText("%*.*g", 0, 17, v);
            }
        }
    }
}

TEST(TextOutput, IntegersMatchPrintf)
{
    struct Row {
        long long value;
        int width;
    };
    const Row rows[] = {{0, 0}, {-1, 4}, {3, 4}, {102, 3}, {12345, 3}, {-411, 3}, {2147483647, 0},
                        {-2147483647LL - 1, 12}, {9223372036854775807LL, 0}};
    for (const Row& r : rows) {
        TextBuffer b;
        b.appendInt(r.value, r.width);
        char text[64];
        std::snprintf(text, sizeof text, "%*lld", r.width, r.value);
        EXPECT_EQ(b.text(), text);
    }
    TextBuffer u;
    u.appendUnsigned(4294967295u, 12);
    EXPECT_EQ(u.text(), "  4294967295");
}

TEST(TextOutput, FileKeepsEveryBlockAndReportsWhatCannotBeWritten)
{
    e2e::TempDir dir;
    const std::string path = (dir / "big.txt").string();
    std::string expected;
    {
        TextOutputFile file(path);
        ASSERT_TRUE(file.isOpen());
        // Several blocks' worth of lines.
        for (int i = 0; i < 300000; ++i) {
            file.buffer().appendInt(i, 7);
            file.buffer().append(" line");
            file.endLine();
            char text[32];
            std::snprintf(text, sizeof text, "%7d line\n", i);
            expected += text;
        }
        EXPECT_TRUE(file.close());
        EXPECT_FALSE(file.close()) << "a closed file is no longer written";
    }
    ASSERT_GT(expected.size(), 2 * TextOutputFile::blockSize);
    EXPECT_EQ(e2e::readFile(path), expected);

    // A folder in the way and a missing parent folder: not created.
    dir.mkdir("taken");
    TextOutputFile blocked;
    EXPECT_FALSE(blocked.open((dir / "taken").string()));
    EXPECT_FALSE(blocked.close());
    TextOutputFile orphan;
    EXPECT_FALSE(orphan.open((dir / "no/such/folder.txt").string()));
    EXPECT_EQ(orphan.path(), (dir / "no/such/folder.txt").string());

    // A full device: the write fails and close says so.
    TextOutputFile full;
    if (full.open("/dev/full")) {
        for (int i = 0; i < 10000; ++i) {
            full.buffer().append("0123456789");
            full.endLine();
        }
        EXPECT_FALSE(full.close());
    }
}

} // namespace

} // namespace text_output_test

// A run writes several model files at once; each one's buffer takes a block
// and a page for good, not the next power of two above them (under a limit of
// the address space the untouched rest counted too: a small town under
// ulimit -v of its own peak ran out of memory writing its model files).
TEST(TextOutput, EveryOpenFileTakesABlockAndAPage)
{
    e2e::TempDir dir;
    std::vector<std::unique_ptr<TextOutputFile>> files;
    for (int k = 0; k < 8; ++k) {
        files.push_back(std::make_unique<TextOutputFile>((dir / ("file" + std::to_string(k))).string()));
        ASSERT_TRUE(files.back()->isOpen());
    }
    for (auto& file : files) {
        for (int i = 0; i < 100000; ++i) {
            file->buffer().appendInt(i, 9);
            file->endLine();
        }
        EXPECT_GE(file->buffer().capacity(), TextOutputFile::blockSize);
        EXPECT_LE(file->buffer().capacity(), TextOutputFile::blockSize + 4096);
        EXPECT_TRUE(file->close());
    }
    TextBuffer text;
    text.reserve(300000);
    EXPECT_EQ(text.capacity(), 300000u);
}
