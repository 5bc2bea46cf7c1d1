/*
 * Checks the helpers of IndexHelpers.h against hand-worked cases: index wrapping, edge and pair
 * comparisons, int vector utilities, extrema and sums, strided statistics, a 2x2 product, progress
 * lines and text scanning. Output meant for std::cout is caught by CoutCapture and compared as
 * text.
 */
#include "Common/IndexHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

namespace index_helpers_test {

namespace {

// Sends std::cout into out_ for the capture's lifetime and restores the earlier buffer on
// destruction. out_ is declared before previous_, so it is built before the initializer takes its
// rdbuf(). The destructor body runs before out_ is destroyed, so cout never points at a dead
// buffer.
class CoutCapture {
public:
    CoutCapture() : previous_(std::cout.rdbuf(out_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::streambuf* previous_;
};

} // namespace

TEST(IndexHelpers, IndexArithmetic)
{
    // 'p' steps forward and wraps, so 2 of 3 gives 0. 'm' steps back and wraps, so 0 of 3 gives 2.
    EXPECT_EQ(cyclicIndex(2, 3, 'p'), 0);
    EXPECT_EQ(cyclicIndex(0, 3, 'p'), 1);
    EXPECT_EQ(cyclicIndex(4, 5, 'p'), 0);
    EXPECT_EQ(cyclicIndex(0, 3, 'm'), 2);
    EXPECT_EQ(cyclicIndex(2, 3, 'x'), 1);
    EXPECT_EQ(nextIndexModulo(4, 5), 0);
    EXPECT_EQ(nextIndexModulo(1, 5), 2);
    EXPECT_EQ(nextCornerIndex(2), 0);
    EXPECT_EQ(nextCornerIndex(0), 1);
    int next = -1;
    int afterNext = -1;
    // From corner 1 the cyclic order gives next 2 and afterNext 0, and the return value equals
    // afterNext here.
    EXPECT_EQ(otherCornerIndices(1, next, afterNext), 0);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(afterNext, 0);
    int column = -1;
    int row = -1;
    // With 4 columns, index 11 = 2 * 4 + 3, giving column 3 and row 2.
    indexToColumnRow(4, 11, column, row);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 2);
}

TEST(IndexHelpers, EdgesAndOrdering)
{
    // sameEdge is true for the same two vertices in either order. The flag says whether the
    // directions agree, and it is left untouched when the edges differ.
    bool same = false;
    EXPECT_TRUE(sameEdge(4, 7, 4, 7, same));
    EXPECT_TRUE(same);
    EXPECT_TRUE(sameEdge(4, 7, 7, 4, same));
    EXPECT_FALSE(same);
    same = true;
    EXPECT_FALSE(sameEdge(4, 7, 4, 8, same));
    EXPECT_TRUE(same);   // untouched
    EXPECT_TRUE(edgeHasVertex(4, 7, 7));
    EXPECT_FALSE(edgeHasVertex(4, 7, 5));

    struct Case {
        int a, b;
        char mode;
        int ra, rb;
    };
    // 'm' puts the smaller value first and 'M' the larger. Any other mode leaves the pair as
    // given.
    const Case cases[] = {
        {5, 3, 'm', 3, 5}, {3, 5, 'm', 3, 5}, {3, 5, 'M', 5, 3}, {5, 3, 'M', 5, 3}, {5, 3, 'x', 5, 3},
    };
    for (const Case& c : cases) {
        int a = c.a;
        int b = c.b;
        orderPair(a, b, c.mode);
        EXPECT_EQ(a, c.ra) << c.mode;
        EXPECT_EQ(b, c.rb) << c.mode;
    }
    int a = 9;
    int b = 2;
    orderAscending(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 9);

    EXPECT_EQ(minOfThree(3, -1, 2), -1);
    EXPECT_EQ(maxOfThree(3, -1, 7), 7);
    EXPECT_EQ(minOfThree(0.5, 0.25, 1.0), 0.25);
    EXPECT_EQ(maxOfThree(0.5, 2.25, 1.0), 2.25);
    EXPECT_TRUE(fuzzyEqual(1.0, 1.5, 0.5));
    EXPECT_FALSE(fuzzyEqual(1.0, 1.5, 0.25));
    // Every comparison with NaN is false, so no tolerance, not even infinity, makes it equal.
    EXPECT_FALSE(fuzzyEqual(NAN, NAN, 1.0));
    EXPECT_FALSE(fuzzyEqual(1.0, NAN, INFINITY));
}

TEST(IndexHelpers, IntVectorUtilities)
{
    struct FillCase {
        short mode;
        std::vector<int> expected;
    };
    // Mode 0 overwrites every element. Modes 1 and -1 change only the first and the second element
    // respectively.
    const FillCase fills[] = {
        {0, {9, 9, 9}}, {1, {9, -2, 0}}, {-1, {5, 9, 0}},
    };
    for (const FillCase& c : fills) {
        std::vector<int> values = {5, -2, 0};
        fillIntVector(values, 9, c.mode);
        EXPECT_EQ(values, c.expected) << c.mode;
    }

    std::vector<int> source = {1, 2};
    std::vector<int> target = {9};
    // Moving replaces the target's contents, while appending below keeps 9 in front. After
    // appending, the source must also have given up its capacity.
    moveVectorContents(source, target);
    EXPECT_EQ(target, (std::vector<int>{1, 2}));
    EXPECT_TRUE(source.empty());

    source = {1, 2};
    target = {9};
    appendVectorContents(source, target);
    EXPECT_EQ(target, (std::vector<int>{9, 1, 2}));
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.capacity(), 0u);

    std::vector<int> values = {3, 1, 3, 2};
    sortUnique(values);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    std::vector<int> none;
    sortUnique(none);
    EXPECT_TRUE(none.empty());

    const std::vector<int> unsorted = {8, 3, 5, 3};
    EXPECT_TRUE(containsValue(5, unsorted));
    EXPECT_FALSE(containsValue(4, unsorted));
    EXPECT_TRUE(containsValueSorted(8, unsorted));
    EXPECT_FALSE(containsValueSorted(4, unsorted));
    EXPECT_FALSE(containsValueSorted(9, unsorted));
    EXPECT_EQ(unsorted, (std::vector<int>{8, 3, 5, 3}));   // taken by copy

    EXPECT_TRUE(haveCommonElement({7, 1, 4}, {5, 4, 9}));
    EXPECT_FALSE(haveCommonElement({7, 1, 3}, {5, 4, 9, 2}));
    EXPECT_FALSE(haveCommonElement({}, {1}));
}

TEST(IndexHelpers, ExtremaAndSums)
{
    int index = -7;
    // Ties keep the first index: both 5.0 and 1.0 repeat, yet index 1 is reported.
    EXPECT_EQ(maxValueAndIndex({2.0, 5.0, 5.0}, index), 5.0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(minValueAndIndex({4.0, 1.0, 1.0}, index), 1.0);
    EXPECT_EQ(index, 1);
    index = -7;
    // An empty list yields 0.0 and leaves index at the -7 set above.
    EXPECT_EQ(maxValueAndIndex({}, index), 0.0);
    EXPECT_EQ(minValueAndIndex({}, index), 0.0);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(maxValue({-3.0, -1.0, -2.0}), -1.0);
    EXPECT_EQ(minValue({-3.0, -1.0, -4.0}), -4.0);
    EXPECT_EQ(maxValue({}), 0.0);

    const double array[] = {3.0, -1.0, 7.0, 7.0, -1.0};
    EXPECT_EQ(maxOfArray(array, 5), 7.0);
    EXPECT_EQ(minOfArray(array, 5), -1.0);
    // For the array 3, -1, 7, 7, -1 the first occurrences win: the maximum is at index 2 and the
    // minimum at index 1.
    EXPECT_EQ(maxOfArrayAndIndex(array, 5, index), 7.0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(minOfArrayAndIndex(array, 5, index), -1.0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(maxOfArray(array, 0), 0.0);
    EXPECT_EQ(sumOfArray(array, 5), 15.0);
    // A negative count sums nothing and gives 0.0.
    EXPECT_EQ(sumOfArray(array, -1), 0.0);
    EXPECT_EQ(sumOfValues({1.5, 2.5}), 4.0);
    EXPECT_EQ(meanValue({1.0, 2.0, 6.0}), 3.0);
    EXPECT_EQ(meanValue({}), 0.0);
    EXPECT_EQ(countWithinTolerance({1.0, 1.5, 2.0}, 1.0, 0.5), 1);
    EXPECT_EQ(countWithinTolerance({}, 1.0, 0.5), 0);
}

TEST(IndexHelpers, StridedStatistics)
{
    const std::vector<double> five = {1, 2, 3, 4, 5};
    // Stride 2 visits 1, 3 and 5, whose mean is 3.
    EXPECT_EQ(stridedMean(five, 2), 3.0);
    EXPECT_EQ(stridedMean(five, 1), 3.0);
    EXPECT_EQ(stridedMean(five, 4), 3.0);   // elements 1 and 5
    EXPECT_EQ(stridedMean({}, 2), 0.0);
    EXPECT_EQ(stridedMeanOfArray(five.data(), 4, 3), 2.5);   // elements 1 and 4
    // Stride 2 sees 1, 3 and 5. Their squared distances from 3 are 4, 0 and 4, so the sum is 8,
    // divided by the count of 3. For stride 1 over five values the sum is 4 + 1 + 0 + 1 + 4 = 10,
    // and 10 / 5 = 2.
    EXPECT_EQ(stridedVariance(five, 2, 3.0), 8.0 / 3.0);
    EXPECT_EQ(stridedVarianceOfArray(five.data(), 5, 1, 3.0), 2.0);
    EXPECT_EQ(stridedVariance({}, 1, 3.0), 0.0);

    // The mean is 103 / 4 = 25.75 and the limit 257.5, so all four values stay and the result is
    // unchanged.
    EXPECT_DOUBLE_EQ(stridedMeanBelowTenfoldMean({1, 1, 1, 100}, 1), 25.75);
    std::vector<double> outlier(19, 1.0);
    outlier.push_back(100.0);
    // Nineteen ones and 100 have a mean of 5.95 and a limit of 59.5. That drops 100 and leaves the
    // ones, whose mean is 1.0.
    EXPECT_DOUBLE_EQ(stridedMeanBelowTenfoldMean(outlier, 1), 1.0);
    EXPECT_DOUBLE_EQ(stridedMeanBelowTenfoldMeanOfArray(outlier.data(), 20, 1), 1.0);
    EXPECT_EQ(stridedMeanBelowTenfoldMean({}, 1), 0.0);
    // Stride 2 sees 1, 1 and 1000 of these values: mean 334, limit 3340, all count.
    EXPECT_DOUBLE_EQ(stridedMeanBelowTenfoldMean({1, 500, 1, 500, 1000}, 2), 334.0);
}

TEST(IndexHelpers, StridedMeanBelowTenfoldMeanWithoutAnyElementBelowTheLimit)
{
    // Zero or negative means leave no element under ten times the mean; the
    // plain strided mean comes back instead of not-a-number.
    const std::vector<double> zeros = {0.0, 0.0, 0.0};
    EXPECT_EQ(stridedMeanBelowTenfoldMean(zeros, 1), 0.0);
    const double negative[] = {-1.0, -2.0, -3.0};
    // The mean is -2 and the limit -20, and every element lies above it.
    const double result = stridedMeanBelowTenfoldMeanOfArray(negative, 3, 1);
    EXPECT_FALSE(std::isnan(result));
    EXPECT_EQ(result, -2.0);
}

TEST(IndexHelpers, MatrixProduct)
{
    const double a[4] = {1, 2, 3, 4};
    const double b[4] = {5, 6, 7, 8};
    double c[4] = {0, 0, 0, 0};
    // Row-major product: c[0] = 1*5 + 2*7 = 19, c[1] = 1*6 + 2*8 = 22, c[2] = 3*5 + 4*7 = 43, c[3]
    // = 3*6 + 4*8 = 50.
    multiplyMatrix2x2(a, b, c);
    EXPECT_EQ(c[0], 19.0);
    EXPECT_EQ(c[1], 22.0);
    EXPECT_EQ(c[2], 43.0);
    EXPECT_EQ(c[3], 50.0);
}

TEST(IndexHelpers, ProgressLines)
{
    struct Case {
        int i, n, k;
        const char* plain;
        const char* withText;
    };
    // A positive total writes only nonzero steps at multiples of the interval, followed by "of n".
    // A total of -1 keeps that filter but drops the total from the line. The text variant appends
    // three spaces and the text.
    const Case cases[] = {
        {10, 100, 5, "step 10 of 100\n", "step 10 of 100   t\n"},
        {11, 100, 5, "", ""},
        {0, 100, 5, "", ""},
        {3, 0, 5, "step 3\n", "step 3   t\n"},     // n 0: every call writes
        {0, 0, 5, "step 0\n", "step 0   t\n"},
        {10, -1, 5, "step 10\n", "step 10   t\n"},
        {3, -1, 5, "", ""},
        {3, 100, 0, "step 3 of 100\n", "step 3 of 100   t\n"},   // interval 0 reports every step
        {0, 100, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << " " << c.n << " " << c.k);
        {
            // Each capture lives in its own block, so cout is restored before the next capture
            // starts.
            CoutCapture capture;
            printProgress("step ", c.i, c.n, c.k);
            EXPECT_EQ(capture.text(), c.plain);
        }
        {
            CoutCapture capture;
            printProgressWithText("step ", c.i, c.n, c.k, "t");
            EXPECT_EQ(capture.text(), c.withText);
        }
    }
}

TEST(IndexHelpers, TextHelpers)
{
    EXPECT_EQ(toLowerChar('A'), 'a');
    EXPECT_EQ(toLowerChar('z'), 'z');
    EXPECT_EQ(toLowerChar('7'), '7');
    // A byte outside ASCII letters comes back unchanged.
    EXPECT_EQ(toLowerChar(static_cast<char>(0xC4)), static_cast<char>(0xC4));

    struct Case {
        const char* text;
        bool found;
    };
    // inf and nan are matched without regard to case, with a sign, and also on a last line without
    // a newline.
    const Case cases[] = {
        {"1.0 2.0 3.0\n4.5 NaN 6\n", true},
        {"1 2\n-INF 3\n", true},
        {"1.0 2.0\n3.0 4.0\n", false},
        {"", false},
        {"1 2\nlast line without end nan", true},
        {"in\nf\n", false},   // split over two lines does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        EXPECT_EQ(streamHasInfOrNan(in), c.found);
    }
}

} // namespace index_helpers_test
