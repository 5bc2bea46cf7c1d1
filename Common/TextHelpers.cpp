/*
 * Converts strings between bytes and 16-bit wide units, orders three ints, finds the edge two
 * index triangles share, and scales the program's random value. Record lists go to a stream as
 * whitespace-separated text and come back through readRecordList, which appends to the list.
 * Reading stops at the first extraction that fails.
 */
#include "Common/TextHelpers.h"

#include "Common/Random.h"

#include <algorithm>
#include <iostream>

std::wstring widenString(const std::string& text)
{
    std::wstring result;
    result.reserve(text.size());
    for (const char c : text) {
        // Sign extension through signed char turns a byte such as 0xE9 into -23, so the unit is
        // 0xFFE9; narrowString masks it back to 0xE9.
        const std::int16_t unit = static_cast<std::int16_t>(static_cast<signed char>(c));
        result.push_back(static_cast<wchar_t>(static_cast<std::uint16_t>(unit)));
    }
    return result;
}

std::string narrowString(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (const wchar_t unit : text)
        result.push_back(static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(unit) & 0xFFU)));
    return result;
}

void sortThree(int a, int b, int c, int& low, int& middle, int& high)
{
    // With a=5, b=2, c=3: lo 2, hi 5, m = min(5,3) = 3, so low 2, middle 3, high 5.
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    const int m = std::min(hi, c);
    low = std::min(m, lo);
    middle = std::max(m, lo);
    high = std::max(hi, c);
}

int sharedVertices(int a0, int a1, int a2, int b0, int b1, int b2, int& first, int& second)
{
    first = -1;
    second = -1;
    // Nine slots hold every matching pair, since repeated indices can match more than twice:
    // (1,1,2) against (1,5,6) makes two matches and returns 1 with both outputs 1.
    int shared[9];
    int count = 0;
    for (const int a : {a0, a1, a2}) {
        for (const int b : {b0, b1, b2}) {
            if (a == b)
                shared[count++] = a;
        }
    }
    if (count != 2)
        return 0;
    first = shared[0];
    second = shared[1];
    return 1;
}

double randomUpTo(double scale)
{
    return scale * (nextRandom() / 32767.0);
}

int writeRecordList(const RecordList& list, std::ostream& out)
{
    out << list.records.size() << std::endl;
    for (const PointListRecord& record : list.records) {
        std::cout << record.value << "__";
        out << record.name << "   " << record.value << "   " << record.firstPoints.size() << " ";
        for (const Point2D& p : record.firstPoints)
            out << p << " ";
        out << std::endl;
        out << record.secondPoints.size() << " ";
        for (const Point2D& p : record.secondPoints)
            out << p << " ";
        out << std::endl;
    }
    return 0;
}

namespace {

bool readPoints(std::vector<Point2D>& points, std::istream& in)
{
    std::int32_t count = 0;
    if (!(in >> count))
        return false;
    // A count of zero or less appends nothing and succeeds; a failure part way keeps the points
    // read before it.
    for (std::int32_t k = 0; k < count; ++k) {
        double x = 0.0;
        double y = 0.0;
        if (!(in >> x >> y))
            return false;
        points.emplace_back(x, y);
    }
    return true;
}

} // namespace

bool readRecord(PointListRecord& record, std::istream& in)
{
    if (!(in >> record.name >> record.value))
        return false;
    if (!readPoints(record.firstPoints, in))
        return false;
    return readPoints(record.secondPoints, in);
}

int readRecordList(RecordList& list, std::istream& in)
{
    if (in.fail() || in.bad())
        return -1;
    if (!(in >> list.count))
        return -1;
    // The scratch record is reused: readRecord overwrites name and value but appends points, so
    // both lists are cleared after each copy, or the next record would carry them.
    PointListRecord scratch;
    for (std::int32_t k = 0; k < list.count; ++k) {
        if (!readRecord(scratch, in))
            return -1;
        list.records.push_back(scratch);
        scratch.firstPoints.clear();
        scratch.secondPoints.clear();
    }
    return 0;
}
