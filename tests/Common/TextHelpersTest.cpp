/*
 * Checks small helpers: widening bytes to a wide string and narrowing them back, ordering three
 * ints, finding the edge two triangles share, a bounded random draw, refilling a vector, and the
 * text form of a record list. The record tests write a list with writeRecordList into a string
 * stream and feed that text to readRecordList, so the writer's layout is also the reader's input
 * format. sampleList supplies the first record both tests start from.
 */
#include "Common/TextHelpers.h"
#include "Common/Random.h"

#include <gtest/gtest.h>

#include <sstream>

namespace text_helpers_test {

TEST(TextHelpers, WidenAndNarrow)
{
    // Five bytes, with the trailing NUL kept by the explicit lengths: two below 0x80 and two with
    // the high bit set.
    const std::string bytes = std::string("a\x7F", 2) + std::string(1, '\xE4') + std::string(1, '\x80') + std::string(1, '\0');
    const std::wstring wide = widenString(bytes);
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_EQ(static_cast<unsigned>(wide[0]), 0x61u);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0x7Fu);
    // A byte from 0x80 up widens to 0xFF00 plus the byte, so 0xE4 gives 0xFFE4 and 0x80 gives
    // 0xFF80, while 0x61 and 0x7F keep their value.
    EXPECT_EQ(static_cast<unsigned>(wide[2]), 0xFFE4u);
    EXPECT_EQ(static_cast<unsigned>(wide[3]), 0xFF80u);
    EXPECT_EQ(static_cast<unsigned>(wide[4]), 0u);
    // Narrowing drops the high part again and gives back the original five bytes, NUL included.
    EXPECT_EQ(narrowString(wide), bytes);
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // Round trip over every byte value from 0 to 255, not only the five above.
    EXPECT_EQ(narrowString(widenString(all)), all);
}

TEST(TextHelpers, SortThree)
{
    // Each row holds three inputs, then the expected low, middle and high; rows with equal values
    // check that duplicates are kept rather than merged.
    const int cases[][6] = {
        {3, 1, 2, 1, 2, 3}, {1, 2, 3, 1, 2, 3}, {3, 2, 1, 1, 2, 3}, {2, 3, 1, 1, 2, 3},
        {5, 5, 5, 5, 5, 5}, {-4, 7, -4, -4, -4, 7}, {0, -1, 1, -1, 0, 1},
    };
    for (const auto& c : cases) {
        int low = 0, middle = 0, high = 0;
        sortThree(c[0], c[1], c[2], low, middle, high);
        EXPECT_EQ(low, c[3]);
        EXPECT_EQ(middle, c[4]);
        EXPECT_EQ(high, c[5]);
    }
}

TEST(TextHelpers, SharedVertices)
{
    int first = 0, second = 0;
    // Two shared vertices: the result is 1, with first set to 2 and second set to 3.
    EXPECT_EQ(sharedVertices(1, 2, 3, 3, 2, 7, first, second), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    // No shared vertex: the result is 0 and both outputs are set to -1.
    EXPECT_EQ(sharedVertices(1, 2, 3, 4, 5, 6, first, second), 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    // Three or one shared vertices also give 0, so of these cases only a shared pair yields 1.
    EXPECT_EQ(sharedVertices(1, 2, 3, 3, 1, 2, first, second), 0); // identical triangles
    EXPECT_EQ(sharedVertices(1, 2, 3, 1, 9, 9, first, second), 0); // one vertex
}

TEST(TextHelpers, RandomUpToStaysInRange)
{
    // Restarting makes the first draw fixed: 41 out of 32767, scaled by the bound 2.0.
    restartRandom();
    EXPECT_DOUBLE_EQ(randomUpTo(2.0), 2.0 * 41 / 32767.0);
    for (int k = 0; k < 1000; ++k) {
        const double v = randomUpTo(5.0);
        // Both ends of [0, bound] are allowed.
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 5.0);
    }
    // Restarting again leaves the sequence at its start for any test that runs after this one.
    restartRandom();
}

TEST(TextHelpers, FillVector)
{
    std::vector<int> values(10, 7);
    // The whole content is replaced: ten sevens become three copies of -2.
    fillVector(values, 3, -2);
    EXPECT_EQ(values, (std::vector<int>{-2, -2, -2}));
    fillVector(values, 0, 1);
    EXPECT_TRUE(values.empty());
    std::vector<double> doubles = {1.0};
    fillVector(doubles, 2, 0.5);
    EXPECT_EQ(doubles, (std::vector<double>{0.5, 0.5}));
    // A negative count leaves the vector empty and does not throw.
    std::vector<short> shorts = {1, 2};
    // A negative count empties the vector like a zero count and raises no exception.
    EXPECT_NO_THROW(fillVector(shorts, -1, 3));
    EXPECT_TRUE(shorts.empty());
}

namespace {

// One record named a with value 1.5 and two points in firstPoints; secondPoints stays empty.
RecordList sampleList()
{
    RecordList list;
    PointListRecord record;
    record.name = "a";
    record.value = 1.5f;
    record.firstPoints = {Point2D(0, 0), Point2D(1, 2)};
    list.records.push_back(record);
    return list;
}

} // namespace

TEST(RecordListText, WriteForm)
{
    std::ostringstream out;
    testing::internal::CaptureStdout();
    // Returns 0 on success; writing also prints text to standard output, which is captured so the
    // test can pin it.
    EXPECT_EQ(writeRecordList(sampleList(), out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.5__");
    // The layout is a count line, then for each record its name, value, first-point count and each
    // point's x and y in right-aligned fixed-width fields, then a line with the second-point
    // count, here 0 with no points after it.
    EXPECT_EQ(out.str(),
              "1\n"
              "a   1.5   2 " "          0           0 " "          1           2 \n"
              "0 \n");
}

TEST(RecordListText, ReadBackAppends)
{
    std::ostringstream out;
    RecordList source = sampleList();
    PointListRecord second;
    second.name = "b";
    second.value = -2.0f;
    second.secondPoints = {Point2D(3.25, 4)};
    source.records.push_back(second);
    testing::internal::CaptureStdout();
    writeRecordList(source, out);
    testing::internal::GetCapturedStdout();

    RecordList target;
    // The target already holds a record, which shows that reading appends rather than replaces.
    target.records.push_back(PointListRecord());
    target.records[0].name = "kept";
    std::istringstream in(out.str());
    EXPECT_EQ(readRecordList(target, in), 0);
    // count is the number of records read (2), not the size of the vector (3).
    EXPECT_EQ(target.count, 2);
    ASSERT_EQ(target.records.size(), 3u);
    EXPECT_EQ(target.records[0].name, "kept");
    EXPECT_EQ(target.records[1].name, "a");
    EXPECT_EQ(target.records[1].value, 1.5f);
    ASSERT_EQ(target.records[1].firstPoints.size(), 2u);
    EXPECT_EQ(target.records[1].firstPoints[1].y, 2.0);
    EXPECT_TRUE(target.records[1].secondPoints.empty());
    EXPECT_EQ(target.records[2].name, "b");
    ASSERT_EQ(target.records[2].secondPoints.size(), 1u);
    EXPECT_EQ(target.records[2].secondPoints[0].x, 3.25);
    EXPECT_TRUE(target.records[2].firstPoints.empty());

    // clear empties the records but leaves count at 2.
    target.clear();
    EXPECT_TRUE(target.records.empty());
    EXPECT_EQ(target.count, 2);
}

TEST(RecordListText, ReadStopsAtBrokenInput)
{
    struct Case { const char* text; int result; std::size_t records; };
    // Failure gives -1, and records read before it stay. With "2\na 1 1 0 0 0", record a (value 1,
    // one point (0,0), no second points) is read, then the second record is missing, so the result
    // is -1 with 1 record kept. With "1\na 1 2 0 0 1", the second point lacks its y, so the
    // half-read record is not appended.
    const Case cases[] = {
        {"", -1, 0},                                    // no count
        {"2\na 1 1 0 0 0\n", -1, 1},                    // second record missing
        {"1\na 1 2 0 0 1\n", -1, 0},                    // point list cut short
        {"1\na x 0 0\n", -1, 0},                        // value not a number
        {"1\na 1 0 0\n", 0, 1},
    };
    for (const Case& c : cases) {
        RecordList list;
        std::istringstream in(c.text);
        EXPECT_EQ(readRecordList(list, in), c.result) << c.text;
        EXPECT_EQ(list.records.size(), c.records) << c.text;
    }
    RecordList list;
    std::istringstream bad("1\na 1 0 0\n");
    // A stream already in a failed state gives -1 and appends nothing.
    bad.setstate(std::ios::failbit);
    EXPECT_EQ(readRecordList(list, bad), -1);
    EXPECT_TRUE(list.records.empty());
}

} // namespace text_helpers_test
