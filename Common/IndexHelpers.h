#pragma once
// Small shared helpers: cyclic index arithmetic, edge identity on vertex
// numbers, ordering and tolerance tests, int-vector utilities, statistics over
// doubles, a 2 x 2 matrix product, console progress lines and a scan of a text
// stream for non-finite numbers.

#include <iosfwd>
#include <string>
#include <vector>

// Index arithmetic
int cyclicIndex(int i, int n, char direction);          // 'p': next, wrapping to 0; else previous
int nextIndexModulo(int i, int n);                      // (i + 1) % n
int nextCornerIndex(int i);                             // next corner of a triangle
int otherCornerIndices(int i, int& next, int& afterNext);
void indexToColumnRow(int columns, int index, int& column, int& row);

// Edges given by their two vertex numbers
bool sameEdge(int a, int b, int c, int d, bool& sameDirection);
bool edgeHasVertex(int a, int b, int v);

// Ordering and tolerance tests
void orderPair(int& a, int& b, char mode);              // 'm' ascending, 'M' descending
void orderAscending(int& a, int& b);
int minOfThree(int a, int b, int c);
int maxOfThree(int a, int b, int c);
double minOfThree(double a, double b, double c);
double maxOfThree(double a, double b, double c);
bool fuzzyEqual(double a, double b, double eps);        // |a - b| <= eps

// Vectors of ints
void fillIntVector(std::vector<int>& values, int value, short mode);
void moveVectorContents(std::vector<int>& source, std::vector<int>& target);
void appendVectorContents(std::vector<int>& source, std::vector<int>& target);
void sortUnique(std::vector<int>& values);
bool containsValue(int value, std::vector<int> values);
bool containsValueSorted(int value, std::vector<int> values);
bool haveCommonElement(std::vector<int> a, std::vector<int> b);

// Statistics over doubles. Empty inputs give 0.0 and leave an index output as it was.
// The strided elements are those at positions 0, s, 2s, ... below the count.
double maxValue(std::vector<double> values);
double maxValueAndIndex(std::vector<double> values, int& index);
double maxOfArray(const double* values, int count);
double maxOfArrayAndIndex(const double* values, int count, int& index);
double minValue(std::vector<double> values);
double minValueAndIndex(std::vector<double> values, int& index);
double minOfArray(const double* values, int count);
double minOfArrayAndIndex(const double* values, int count, int& index);
double sumOfValues(std::vector<double> values);
double sumOfArray(const double* values, int count);
double meanValue(std::vector<double> values);
double stridedMean(std::vector<double> values, int stride);
double stridedMeanOfArray(const double* values, int count, int stride);
double stridedMeanBelowTenfoldMean(std::vector<double> values, int stride);
double stridedMeanBelowTenfoldMeanOfArray(const double* values, int count, int stride);
double stridedVariance(std::vector<double> values, int stride, double mean);
double stridedVarianceOfArray(const double* values, int count, int stride, double mean);
int countWithinTolerance(std::vector<double> values, double reference, double tolerance);

// c = a x b for row-major 2 x 2 matrices; c is a separate array.
void multiplyMatrix2x2(const double* a, const double* b, double* c);

// Progress lines on standard output at every k-th step i.
void printProgress(std::string label, int i, int n, int k);
void printProgressWithText(std::string label, int i, int n, int k, std::string text);

char toLowerChar(char c);

// Whether some line of the stream, in lower case, holds "inf" or "nan".
bool streamHasInfOrNan(std::istream& in);
