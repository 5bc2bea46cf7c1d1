// Reading x and y from a node-file data line.
#include "snipwell/Clipping.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace parse_point_test {

namespace {

// The rule written out with a string stream: x, then the separator within
// 100 characters (not searched for a blank separator), then y; the stream
// must not have reached the end of the line after either number, nor stand
// at an exponent mark (the stream itself fails on one without digits).
bool streamReference(const std::string& line, char separator, Point2D& point)
{
    std::istringstream in(line);
    const auto runsOn = [&in]() { return in.peek() == 'e' || in.peek() == 'E'; };
    double x = 0.0;
    in >> x;
    if (!in.good() || runsOn()) return false;
    if (separator != ' ') {
        bool found = false;
        char c = 0;
        for (int i = 0; i < 100 && in.get(c); ++i) {
            if (c == separator) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    double y = 0.0;
    in >> y;
    if (!in.good() || runsOn()) return false;
    point.set(x, y);
    return true;
}

} // namespace

TEST(ParsePointXY, Cases)
{
    struct Case {
        std::string line;
        char separator;
        bool ok;
        double x;
        double y;
    };
    const std::string longGap = "1" + std::string(99, ' ') + ";2;3";
    const std::string tooLong = "1" + std::string(100, ' ') + ";2;3";
    const Case cases[] = {
        {"1;2;3", ';', true, 1, 2},
        {"1;2", ';', false, 0, 0},            // nothing follows y
        {"1;2;", ';', true, 1, 2},
        {"1", ';', false, 0, 0},
        {"", ';', false, 0, 0},
        {"   ", ';', false, 0, 0},
        {"1 2 3", ';', false, 0, 0},          // no semicolon after x
        {"1 ;2 ;3", ';', true, 1, 2},
        {"1;;2;3", ';', false, 0, 0},         // y cannot start at a semicolon
        {"   -1.5e2    7.25   3", ' ', true, -150, 7.25},
        {"1,5;2;3", ';', true, 1, 2},         // ",5" is skipped on the way to the separator
        {"1,5,7", ',', true, 1, 5},
        {"1\t2\t3", '\t', true, 1, 2},
        {"+1.;.5;0", ';', true, 1, 0.5},
        {"1e;2;3", ';', false, 0, 0},          // exponent mark without digits
        {"5e;5;1", ';', false, 0, 0},          // x runs on past its number
        {"1;2e;3", ';', false, 0, 0},          // so does y
        {"5e7e;5;1", ';', false, 0, 0},
        {"1;2;3e", ';', true, 1, 2},           // z is not read
        {"1;2e5;3", ';', true, 1, 200000},
        {"5x;5;1", ';', true, 5, 5},           // other text is skipped on the way to the separator
        {"1e400;2;3", ';', false, 0, 0},       // beyond the range of double
        {"1e-400;2;3", ';', true, 0, 2},
        {"x;2;3", ';', false, 0, 0},
        {longGap, ';', true, 1, 2},
        {tooLong, ';', false, 0, 0},
    };
    for (const Case& c : cases) {
        Point2D p(-9, -9);
        bool ok = snipwell::parsePointXY(c.line, c.separator, p);
        EXPECT_EQ(ok, c.ok) << "line '" << c.line << "'";
        if (ok && c.ok) {
            EXPECT_EQ(p.x, c.x) << "line '" << c.line << "'";
            EXPECT_EQ(p.y, c.y) << "line '" << c.line << "'";
        }
    }
}

TEST(ParsePointXY, AgreesWithStreamExtractionOnRandomLines)
{
    const std::string alphabet = "0123456789+-.eE;, \t\rx";
    const char separators[] = {';', ',', ' ', '\t'};
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 14);
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string line;
        int n = length(rng);
        for (int k = 0; k < n; ++k) line += alphabet[pick(rng)];
        char sep = separators[i % 4];
        Point2D expected(0, 0);
        Point2D got(0, 0);
        bool want = streamReference(line, sep, expected);
        ASSERT_EQ(snipwell::parsePointXY(line, sep, got), want) << "line '" << line << "' separator '" << sep << "'";
        if (want) {
            ++accepted;
            ASSERT_EQ(got.x, expected.x) << "line '" << line << "'";
            ASSERT_EQ(got.y, expected.y) << "line '" << line << "'";
        }
    }
    EXPECT_GT(accepted, 1000);
}

} // namespace parse_point_test
