#pragma once
// Small shared helpers: narrow/wide string conversion, ordering three
// integers, the shared edge of two triangles, a scaled random number, filling
// a vector, and the text form of a list of named records with two point lists.

#include "Common/Point2D.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Each byte, taken as a signed char, sign-extended to one 16-bit unit.
std::wstring widenString(const std::string& text);
// Each unit's low byte; undoes widenString.
std::string narrowString(const std::wstring& text);

void sortThree(int a, int b, int c, int& low, int& middle, int& high);

// 1 with the two shared vertices (in the first triangle's order) when the
// triangles share exactly two vertices; otherwise 0 and both outputs -1.
int sharedVertices(int a0, int a1, int a2, int b0, int b1, int b2, int& first, int& second);

// scale * r / 32767 with r the next value of the program's random generator.
double randomUpTo(double scale);

// Afterwards the vector holds exactly n copies of value; a negative n leaves
// it empty. The storage already allocated is kept.
template <typename T>
void fillVector(std::vector<T>& values, int n, typename std::vector<T>::value_type value)
{
    if (!values.empty())
        values.clear();
    if (n <= 0)
        return;
    const std::size_t count = static_cast<std::size_t>(n);
    if (count > values.capacity())
        values.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        values.push_back(value);
}

struct PointListRecord {
    std::string name;   // one token
    float value = 0.0f;
    std::vector<Point2D> firstPoints;
    std::vector<Point2D> secondPoints;
};

struct RecordList {
    std::int32_t count = 0;   // number of records announced by the last read
    std::vector<PointListRecord> records;

    // Destroys every record; count stays.
    void clear() { records.clear(); }
};

// Writes the list's text form; also writes every record's value and "__" to
// standard output. Always 0.
int writeRecordList(const RecordList& list, std::ostream& out);

// Appends the records of the text form to the list. 0 when every announced
// record was read; -1 when the stream is unusable on entry or an extraction
// fails (the records read completely before stay appended, the broken one is
// dropped).
int readRecordList(RecordList& list, std::istream& in);

// Reads one record: name and value overwritten, points appended. False when an
// extraction failed; the record then holds what was read up to that point.
bool readRecord(PointListRecord& record, std::istream& in);
