// The cross-section record: the section block reader, the field splitter, the
// print, copies, and the ring buffer of recent results.
#include "brindle/river/CrossSection.h"
#include "brindle/river/RiverSupport.h"

#include "RiverTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace cross_section_record_test {

namespace {

using rivertest::CoutCapture;

// Two node records: the first has seven tokens and the second six, with no Manning value after it.
// The tests below expect nodes (-5, 10) and (0, 8), the single Manning value 0.035, and the
// nullpoint (101, 201) from the second record's fifth and sixth tokens.
const std::string kRecords = "0 1 -5.0 10.0 100.0 200.0 0.035\n1 1 0.0 8.0 101.0 201.0\n";

// name becomes the generated test name through the lambda at the end of the instantiation; text is
// the whole input, header line included.
struct LayoutCase {
    const char* name;
    std::string text;
};

class SectionBlock : public ::testing::TestWithParam<LayoutCase> {};

// The header "12;3.5;2;;;" gives section "12", station 3.5 read as 3500, and a count of 2 records.
// The last header fields are empty, so no midline values are in the text.
TEST_P(SectionBlock, ReadsHeaderNodesManningAndNullpoint)
{
    std::istringstream in(GetParam().text);
    CoutCapture out;
    CrossSection s;
    // These values act as sentinels: with the second argument false, the reader must leave
    // midlinePoint and dx untouched, as the asserts near the end check.
    s.midlinePoint = Point2D(-1, -2);
    s.dx = -3;
    // A return of 0 means a block was read; 1 is returned at the end of the input or for an empty
    // block.
    ASSERT_EQ(s.readDataFromFileStream(in, false, "c.txt"), 0);
    EXPECT_EQ(s.section_number, "12");
    // The station field is scaled by 1000: 3.5 gives 3500, and 1.2345 gives 1234.5 in the next
    // test.
    EXPECT_DOUBLE_EQ(s.station, 3500.0);
    ASSERT_EQ(s.yz_nodes.size(), 2u);
    EXPECT_DOUBLE_EQ(s.yz_nodes[0].x, -5.0);
    EXPECT_DOUBLE_EQ(s.yz_nodes[0].y, 10.0);
    EXPECT_DOUBLE_EQ(s.yz_nodes[1].x, 0.0);
    EXPECT_DOUBLE_EQ(s.yz_nodes[1].y, 8.0);
    EXPECT_EQ(s.ManningValues, std::vector<double>{0.035});
    EXPECT_DOUBLE_EQ(s.nullpoint.x, 101.0);
    EXPECT_DOUBLE_EQ(s.nullpoint.y, 201.0);
    EXPECT_TRUE(s.isOriginal);
    EXPECT_DOUBLE_EQ(s.midlinePoint.x, -1.0);
    EXPECT_DOUBLE_EQ(s.dx, -3.0);
    EXPECT_TRUE(out.hasLine("2lines to read"));
    // Two outputs are printed with no newline between them, so the expected line joins them
    // exactly.
    EXPECT_TRUE(out.hasLine("nullpoint.x[0] = 101Number of points read: 2"));
    EXPECT_TRUE(out.hasLine("[CrossSection::readDataFromFileStream] Ready reading cross section no. 12"));
}

// The four layouts carry the same tokens, so the reader must split on any whitespace and ignore
// line breaks. The last case adds CRLF endings, a header without trailing empty fields and -0.0,
// which EXPECT_DOUBLE_EQ accepts as 0.0.
INSTANTIATE_TEST_SUITE_P(
    CrossSection, SectionBlock,
    ::testing::Values(LayoutCase{"OneRecordPerLine", "12;3.5;2;;;\n" + kRecords},
                      LayoutCase{"AllTokensOnOneLine", "12;3.5;2;;;\n0 1 -5.0 10.0 100.0 200.0 0.035 1 1 0.0 8.0 101.0 201.0"},
                      LayoutCase{"EveryTokenOnItsLine",
                                 "12;3.5;2;;;\n0\n1\n-5.0\n10.0\n100.0\n200.0\n0.035\n1\n1\n0.0\n8.0\n101.0\n201.0\n"},
                      LayoutCase{"CarriageReturnsAndShortHeader", "12;3.5;2\r\n0 1 -5.0 10.0 100.0 200.0 0.035\r\n"
                                                                  "1 1 -0.0 8.0 101.0 201.0\r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// With true as the second argument, header fields four to six become midline x, midline y and dx.
TEST(CrossSection, HeaderMidlinePointAndDxWhenAsked)
{
    std::istringstream in("E3C12;1.2345;2;10.5;-20.25;250;\n" + kRecords);
    CoutCapture out;
    CrossSection s;
    ASSERT_EQ(s.readDataFromFileStream(in, true), 0);
    EXPECT_EQ(s.section_number, "E3C12");
    EXPECT_DOUBLE_EQ(s.station, 1234.5);
    EXPECT_DOUBLE_EQ(s.midlinePoint.x, 10.5);
    EXPECT_DOUBLE_EQ(s.midlinePoint.y, -20.25);
    EXPECT_DOUBLE_EQ(s.dx, 250.0);
    EXPECT_TRUE(out.hasLine("Midline point has been read: 10.5 -20.25"));
    EXPECT_TRUE(out.hasLine("[CrossSection::readDataFromFileStream] firstline = E3C12;1.2345;2;10.5;-20.25;250;"));
}

TEST(CrossSection, FileLoopReadsBlocksAndSkipsBlankLines)
{
    // The input holds block 1, an empty line, a line of spaces, block 2 and block 3, which
    // announces zero records.
    std::istringstream in("1;0.1;2;;;\n" + kRecords + "\n   \n" + "2;0.2;2;;;\n" + kRecords + "3;0.3;0;;;\n");
    CoutCapture out;
    std::vector<std::string> read;
    int calls = 0;
    // A fresh CrossSection is used on each pass, and the loop runs until the stream stops being
    // good. Only calls that return 0 record a section number.
    while (in.good()) {
        CrossSection s;
        ++calls;
        if (s.readDataFromFileStream(in, false, "f") == 0)
            read.push_back(s.section_number);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(out.countLine("no lines to read any more"), 2);  // the blank line and section 3
    // The rest of a block's last record line goes with the block; the empty
    // line and the end of the input are read as empty headers.
    EXPECT_EQ(out.countLine("[CrossSection::readDataFormFileStream] The given first line is empty, returning 1 "
                            "signalling the end of file"),
              2);
    // Behind the end, a further call reports the stream.
    CrossSection s;
    // The stream has already failed here, so the call returns 1 without reading a header.
    EXPECT_EQ(s.readDataFromFileStream(in, false), 1);
    EXPECT_TRUE(out.hasLine("[CrossSection::readDataFormFileStream] could not read from file stream"));
}

// message is compared with the whole what() text of the RiverError thrown.
struct BadBlockCase {
    const char* name;
    std::string text;
    std::string message;
};

class BadSectionBlock : public ::testing::TestWithParam<BadBlockCase> {};

TEST_P(BadSectionBlock, IsRejectedNamingFileAndSection)
{
    std::istringstream in(GetParam().text);
    CoutCapture out;
    CrossSection s;
    // The call must throw; if it returns normally, FAIL ends the test.
    try {
        s.readDataFromFileStream(in, false, "river/c.txt");
        FAIL() << "no error";
    } catch (const RiverError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// The line count must be a non-negative integer, so -2, "two", a missing field (quoted as empty)
// and 2.5 are all rejected. In MalformedNumber, "1O.0" contains a letter O, which breaks record 0.
// Announcing three records where two exist is reported against record 1.
INSTANTIATE_TEST_SUITE_P(
    CrossSection, BadSectionBlock,
    ::testing::Values(
        BadBlockCase{"NegativeLineCount", "7;1.0;-2;;;\n" + kRecords,
                     "Error, cross section 7 in file river/c.txt has an unreadable or negative number of lines: \"-2\""},
        BadBlockCase{"LineCountNotANumber", "7;1.0;two;;;\n" + kRecords,
                     "Error, cross section 7 in file river/c.txt has an unreadable or negative number of lines: \"two\""},
        BadBlockCase{"LineCountMissing", "7;1.0\n" + kRecords,
                     "Error, cross section 7 in file river/c.txt has an unreadable or negative number of lines: \"\""},
        BadBlockCase{"LineCountWithFraction", "7;1.0;2.5;;;\n" + kRecords,
                     "Error, cross section 7 in file river/c.txt has an unreadable or negative number of lines: \"2.5\""},
        BadBlockCase{"MalformedNumber", "7;1.0;2;;;\n0 1 -5.0 1O.0 100.0 200.0 0.035\n1 1 0.0 8.0 101.0 201.0\n",
                     "Error reading node record 0 of cross section 7 from file river/c.txt"},
        BadBlockCase{"FewerRecordsThanAnnounced", "7;1.0;3;;;\n" + kRecords,
                     "Error reading node record 1 of cross section 7 from file river/c.txt"}),
    [](const ::testing::TestParamInfo<BadBlockCase>& i) { return std::string(i.param.name); });

// Even with zero records the header is parsed, so section_number is set, but the call returns 1
// like the end of the input.
TEST(CrossSection, ZeroLinesReadsNothing)
{
    std::istringstream in("9;1.0;0;;;\n");
    CoutCapture out;
    CrossSection s;
    EXPECT_EQ(s.readDataFromFileStream(in, false), 1);
    EXPECT_EQ(s.section_number, "9");
    EXPECT_TRUE(s.yz_nodes.empty());
    EXPECT_TRUE(out.hasLine("no lines to read any more"));
}

TEST(CrossSection, SplitStringAtTheFirstSeparator)
{
    struct Split {
        std::string text, head, rest;
    };
    // Only the first separator splits. Text without one comes back whole with an empty rest, and
    // empty input gives two empty strings.
    for (const Split& c : std::vector<Split>{{"a;b;c", "a", "b;c"}, {"abc", "abc", ""}, {";x", "", "x"},
                                             {"a;", "a", ""}, {"", "", ""}}) {
        // rest starts non-empty, so each case shows that splitString overwrites it, even with "".
        std::string rest = "old";
        EXPECT_EQ(splitString(c.text, ';', rest), c.head) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(CrossSection, PrintListsTheRecord)
{
    // Three nodes get two Manning values, so the last node prints without one and keeps a trailing
    // space.
    CrossSection s = rivertest::makeSection({{-1, 3}, {0, 1}, {2, 4}}, {0.03, 0.04}, "A7", 1200.0);
    s.nullpoint = Point2D(5, 6);
    s.leftBankElevation = 3;
    s.rightBankElevation = 4;
    s.lambda = 0.5;
    s.y_shift = 0.25;
    CoutCapture out;
    // Setting the precision fixes the number format, so the exact string comparison does not
    // depend on earlier stream state.
    std::cout.precision(6);
    s.print();
    EXPECT_EQ(out.text(), "--------Cross Section A7 ------------\n"
                          "station: 1200\n"
                          "coordinates: (5 | 6 )\n"
                          "left bank elevation = 3\n"
                          "right bank elevation = 4\n"
                          "lambda = 0.5\n"
                          "y_shift = 0.25\n"
                          "nodes in cross section coordinates and Manning values:\n"
                          "y= -1 z= 3 Manning = 0.03\n"
                          "y= 0 z= 1 Manning = 0.04\n"
                          "y= 2 z= 4 \n"
                          "----------End of Cross Section --------------\n");
}

TEST(CrossSection, CopiesShareTheRingBuffersButNotTheMemo)
{
    CrossSection a;
    a.resultMemo[1.0] = 2.0;
    // The copy refers to the same resultCache7 object as a, but resultMemo is copied on its own.
    CrossSection b(a);
    b.resultCache7->push(3.0, 4.0);
    b.resultMemo[5.0] = 6.0;
    double value = 0.0;
    // A push made through the copy b is found through the original a.
    EXPECT_TRUE(a.resultCache7->find(3.0, value));
    EXPECT_DOUBLE_EQ(value, 4.0);
    // b's memo entry does not reach a, which keeps its single entry.
    EXPECT_EQ(a.resultMemo.size(), 1u);
    EXPECT_EQ(a.resultCache7->getCapacity(), 7);
    EXPECT_EQ(a.resultCache17->getCapacity(), 17);
    // Each newly built CrossSection gets ring buffers of its own.
    EXPECT_NE(CrossSection().resultCache7, a.resultCache7);
}

TEST(PointRingBuffer, KeepsTheNewestEntries)
{
    // With a capacity of 7, eight pushes drop key 1, the oldest one.
    PointRingBuffer ring(7);
    for (int k = 1; k <= 8; ++k)
        ring.push(k, 10.0 * k);
    double value = -1.0;
    // When the key is missing, find returns false and leaves value as it was.
    EXPECT_FALSE(ring.find(1.0, value));
    EXPECT_DOUBLE_EQ(value, -1.0);
    EXPECT_TRUE(ring.find(2.0, value));
    EXPECT_DOUBLE_EQ(value, 20.0);
    EXPECT_EQ(ring.getCount(), 7);
    double key = 0.0;
    // get counts from the newest entry: index 0 is key 8, index 6 is key 2, and index 7 is out of
    // range. The negative index -3 is also expected to give the newest entry.
    EXPECT_TRUE(ring.get(0, key, value));
    EXPECT_DOUBLE_EQ(key, 8.0);
    EXPECT_TRUE(ring.get(-3, key, value));
    EXPECT_DOUBLE_EQ(key, 8.0);
    EXPECT_TRUE(ring.get(6, key, value));
    EXPECT_DOUBLE_EQ(key, 2.0);
    EXPECT_FALSE(ring.get(7, key, value));
    EXPECT_EQ(ring.indexOf(8.0), 0);
    EXPECT_EQ(ring.indexOf(2.0), 6);
    // indexOf uses the same newest-first order and returns the capacity, 7, for a key it cannot
    // find.
    EXPECT_EQ(ring.indexOf(1.0), 7);

    ring.push(5.0, 99.0);  // a key pushed twice: the newer value counts
    EXPECT_TRUE(ring.find(5.0, value));
    EXPECT_DOUBLE_EQ(value, 99.0);
    EXPECT_EQ(ring.indexOf(5.0), 0);
    // A NaN key is never reported as found.
    EXPECT_FALSE(ring.find(std::nan(""), value));

    ring.clear();
    EXPECT_EQ(ring.getCount(), 0);
    EXPECT_FALSE(ring.find(5.0, value));
    // After clear, a missing key still maps to the capacity, not to the count.
    EXPECT_EQ(ring.indexOf(5.0), 7);
    ring.push(1.0, 2.0);
    EXPECT_TRUE(ring.get(0, key, value));
    EXPECT_DOUBLE_EQ(value, 2.0);
}

TEST(PointRingBuffer, PositionsStepCyclically)
{
    const PointRingBuffer ring(3);
    // With capacity 3, positions wrap: next of 2 is 0 and previous of 0 is 2.
    EXPECT_EQ(ring.nextPosition(2), 0);
    EXPECT_EQ(ring.nextPosition(0), 1);
    EXPECT_EQ(ring.previousPosition(0), 2);
    std::int32_t p = 2;
    // stepForward returns the position from before the step, here 2, and moves p to 0. stepBack is
    // expected to return 2, which is the position after its step.
    EXPECT_EQ(ring.stepForward(p), 2);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(ring.stepBack(p), 2);
    EXPECT_EQ(p, 2);
}

} // namespace

} // namespace cross_section_record_test
