/*
 * Small standalone helpers with no shared state, called one at a time by the rest of the program.
 * The vector overloads of the statistics take their argument by value and pass its data and size
 * to the array versions, which do the work through extremeOf and stridedSum. A stride is expected
 * to be at least 1. The progress writers all funnel into writeProgress, and the stream scan reads
 * its input to the first match or to the end.
 */
#include "Common/IndexHelpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

// Expects i in 0..n-1; only the two ends wrap, e.g. for n = 4, i = 3 with 'p' gives 0 and i = 0
// with any other character gives 3.
int cyclicIndex(int i, int n, char direction)
{
    if (direction == 'p') {
        return i == n - 1 ? 0 : i + 1;
    }
    return i == 0 ? n - 1 : i - 1;
}

int nextIndexModulo(int i, int n)
{
    return (i + 1) % n;
}

int nextCornerIndex(int i)
{
    return i + 1 == 3 ? 0 : i + 1;
}

// Returns afterNext as well, e.g. i = 2 gives next = 0 and afterNext = 1.
int otherCornerIndices(int i, int& next, int& afterNext)
{
    next = nextCornerIndex(i);
    afterNext = nextCornerIndex(next);
    return afterNext;
}

// For a non-negative index the row equals index / columns, e.g. columns = 4, index = 9 gives
// column 1, row 2.
void indexToColumnRow(int columns, int index, int& column, int& row)
{
    column = index % columns;
    row = (index - column) / columns;
}

// sameDirection is written only when true is returned; on false it keeps whatever the caller had.
bool sameEdge(int a, int b, int c, int d, bool& sameDirection)
{
    if (a == c && b == d) {
        sameDirection = true;
        return true;
    }
    if (a == d && b == c) {
        sameDirection = false;
        return true;
    }
    return false;
}

bool edgeHasVertex(int a, int b, int v)
{
    return a == v || b == v;
}

// Any mode other than 'm' or 'M' leaves the pair as it is.
void orderPair(int& a, int& b, char mode)
{
    if ((mode == 'm' && a > b) || (mode == 'M' && a < b)) {
        std::swap(a, b);
    }
}

void orderAscending(int& a, int& b)
{
    if (a > b) {
        std::swap(a, b);
    }
}

int minOfThree(int a, int b, int c) { return std::min(a, std::min(b, c)); }
int maxOfThree(int a, int b, int c) { return std::max(a, std::max(b, c)); }
double minOfThree(double a, double b, double c) { return std::min(a, std::min(b, c)); }
double maxOfThree(double a, double b, double c) { return std::max(a, std::max(b, c)); }

bool fuzzyEqual(double a, double b, double eps)
{
    // A comparison with a NaN is false, so a NaN on either side never counts as equal.
    return std::fabs(a - b) <= eps;
}

// Mode 0 overwrites every element, a positive mode only the positive ones, a negative mode only
// the negative ones, so zeros change only under mode 0: {-2, 0, 3} with value 7 and mode 1 becomes
// {-2, 0, 7}.
void fillIntVector(std::vector<int>& values, int value, short mode)
{
    for (int& element : values) {
        if (mode == 0 || (mode > 0 && element > 0) || (mode < 0 && element < 0)) {
            element = value;
        }
    }
}

// The target's old contents are dropped; the source ends empty but keeps its capacity.
void moveVectorContents(std::vector<int>& source, std::vector<int>& target)
{
    target.clear();
    if (target.capacity() < source.size()) {
        target.reserve(source.size());
    }
    target.insert(target.end(), source.begin(), source.end());
    source.clear();
}

void appendVectorContents(std::vector<int>& source, std::vector<int>& target)
{
    target.insert(target.end(), source.begin(), source.end());
    // Swapping with an empty temporary releases the source's storage, which clear alone would
    // keep.
    std::vector<int>().swap(source);
}

// Sorting puts equal values side by side, so comparing with the last one kept drops the repeats:
// {3, 1, 3} becomes {1, 3}.
void sortUnique(std::vector<int>& values)
{
    std::sort(values.begin(), values.end());
    std::vector<int> unique;
    unique.reserve(values.size());
    for (int value : values) {
        if (unique.empty() || unique.back() != value) {
            unique.push_back(value);
        }
    }
    values = unique;
}

bool containsValue(int value, std::vector<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Works on a copy; as the copy ascends, the first element above value ends the search.
bool containsValueSorted(int value, std::vector<int> values)
{
    sortUnique(values);
    for (int element : values) {
        if (element > value) {
            return false;
        }
        if (element == value) {
            return true;
        }
    }
    return false;
}

// Both vectors are copies, so the caller's order is kept; for each x the scan of b stops at the
// first y above x.
bool haveCommonElement(std::vector<int> a, std::vector<int> b)
{
    sortUnique(a);
    sortUnique(b);
    for (int x : a) {
        for (int y : b) {
            if (y == x) {
                return true;
            }
            if (y > x) {
                break;
            }
        }
    }
    return false;
}

namespace {

// The strict comparison keeps the first position among ties: {2, 5, 5} gives 5 at index 1. When
// values[0] is NaN every comparison is false, so NaN is returned.
template <bool Greater>
double extremeOf(const double* values, int count, int* index)
{
    if (count <= 0) {
        return 0.0;
    }
    double best = values[0];
    int bestIndex = 0;
    for (int i = 1; i < count; ++i) {
        if (Greater ? values[i] > best : values[i] < best) {
            best = values[i];
            bestIndex = i;
        }
    }
    if (index != nullptr) {
        *index = bestIndex;
    }
    return best;
}

// Narrows the size to int for the array versions.
int sizeOf(const std::vector<double>& values)
{
    return static_cast<int>(values.size());
}

// Sum and number of the elements at 0, stride, 2 * stride, ... below count.
void stridedSum(const double* values, int count, int stride, double& sum, int& number)
{
    sum = 0.0;
    number = 0;
    for (int i = 0; i < count; i += stride) {
        sum += values[i];
        ++number;
    }
}

} // namespace

double maxValue(std::vector<double> values)
{
    return extremeOf<true>(values.data(), sizeOf(values), nullptr);
}

double maxValueAndIndex(std::vector<double> values, int& index)
{
    return extremeOf<true>(values.data(), sizeOf(values), &index);
}

double maxOfArray(const double* values, int count)
{
    return extremeOf<true>(values, count, nullptr);
}

double maxOfArrayAndIndex(const double* values, int count, int& index)
{
    return extremeOf<true>(values, count, &index);
}

double minValue(std::vector<double> values)
{
    return extremeOf<false>(values.data(), sizeOf(values), nullptr);
}

double minValueAndIndex(std::vector<double> values, int& index)
{
    return extremeOf<false>(values.data(), sizeOf(values), &index);
}

double minOfArray(const double* values, int count)
{
    return extremeOf<false>(values, count, nullptr);
}

double minOfArrayAndIndex(const double* values, int count, int& index)
{
    return extremeOf<false>(values, count, &index);
}

double sumOfValues(std::vector<double> values)
{
    return sumOfArray(values.data(), sizeOf(values));
}

double sumOfArray(const double* values, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += values[i];
    }
    return sum;
}

double meanValue(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    return sumOfValues(values) / static_cast<double>(values.size());
}

double stridedMean(std::vector<double> values, int stride)
{
    return stridedMeanOfArray(values.data(), sizeOf(values), stride);
}

// count > 0 makes number at least 1, since position 0 is always taken: count 5, stride 2 takes 0,
// 2, 4, so number is 3.
double stridedMeanOfArray(const double* values, int count, int stride)
{
    if (count <= 0) {
        return 0.0;
    }
    double sum = 0.0;
    int number = 0;
    stridedSum(values, count, stride, sum, number);
    return sum / number;
}

double stridedMeanBelowTenfoldMean(std::vector<double> values, int stride)
{
    return stridedMeanBelowTenfoldMeanOfArray(values.data(), sizeOf(values), stride);
}

// Leaves out elements at or above ten times the strided mean: nineteen 1s and one 200 give a mean
// of 10.95 and a limit of 109.5, so 200 is dropped and the result is 1.
double stridedMeanBelowTenfoldMeanOfArray(const double* values, int count, int stride)
{
    if (count <= 0) {
        return 0.0;
    }
    double sum = 0.0;
    int number = 0;
    stridedSum(values, count, stride, sum, number);
    const double mean = sum / number;
    const double limit = mean * 10.0;
    double belowSum = 0.0;
    int below = 0;
    for (int i = 0; i < count; i += stride) {
        if (values[i] < limit) {
            belowSum += values[i];
            ++below;
        }
    }
    // With a mean of zero or below no element need lie under the limit; the
    // plain mean is the answer then rather than 0 / 0.
    if (below == 0) {
        return mean;
    }
    return belowSum / below;
}

double stridedVariance(std::vector<double> values, int stride, double mean)
{
    return stridedVarianceOfArray(values.data(), sizeOf(values), stride, mean);
}

// Divides by the number of strided elements, not that number less one, around the mean the caller
// passes.
double stridedVarianceOfArray(const double* values, int count, int stride, double mean)
{
    if (count <= 0) {
        return 0.0;
    }
    double sum = 0.0;
    int number = 0;
    for (int i = 0; i < count; i += stride) {
        const double d = values[i] - mean;
        sum += d * d;
        ++number;
    }
    return sum / number;
}

// The strict comparison leaves out a value exactly tolerance away, and a NaN is never counted.
int countWithinTolerance(std::vector<double> values, double reference, double tolerance)
{
    int count = 0;
    for (double value : values) {
        if (std::fabs(value - reference) < tolerance) {
            ++count;
        }
    }
    return count;
}

// Later lines still read a and b after c[0] is written, so c must not be either of them.
void multiplyMatrix2x2(const double* a, const double* b, double* c)
{
    c[0] = a[0] * b[0] + a[1] * b[2];
    c[1] = a[0] * b[1] + a[1] * b[3];
    c[2] = a[2] * b[0] + a[3] * b[2];
    c[3] = a[2] * b[1] + a[3] * b[3];
}

namespace {

// Step 0 never counts; with k = 10, i = 10 and 20 print while 0 and 5 do not. A positive n adds "
// of n", n = 0 prints on every call, and a negative n prints at steps without a total.
void writeProgress(const std::string& label, int i, int n, int k, const std::string* text)
{
    // An interval below 1 reports every step instead of dividing by zero.
    const int interval = k < 1 ? 1 : k;
    const bool isStep = i % interval == 0 && i != 0;
    if (n > 0) {
        if (!isStep) {
            return;
        }
        std::cout << label << i << " of " << n;
    } else if (n == 0) {
        std::cout << label << i;
    } else {
        if (!isStep) {
            return;
        }
        std::cout << label << i;
    }
    if (text != nullptr) {
        std::cout << "   " << *text;
    }
    std::cout << std::endl;
}

} // namespace

void printProgress(std::string label, int i, int n, int k)
{
    writeProgress(label, i, n, k, nullptr);
}

void printProgressWithText(std::string label, int i, int n, int k, std::string text)
{
    writeProgress(label, i, n, k, &text);
}

char toLowerChar(char c)
{
    // The cast keeps a negative char from reaching std::tolower, for which such values other than
    // EOF are undefined.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Substrings count, so a word such as "info" also gives true; the stream is consumed up to the
// matching line or to its end.
bool streamHasInfOrNan(std::istream& in)
{
    std::string line;
    while (std::getline(in, line)) {
        for (char& c : line) {
            c = toLowerChar(c);
        }
        if (line.find("inf") != std::string::npos || line.find("nan") != std::string::npos) {
            return true;
        }
    }
    return false;
}
