#pragma once
// Helpers of the river tests: standard output redirected or captured for the
// length of a scope, standard input trapped, sections built from (y, z)
// lists, and bank lines and midlines through given points.

#include "Common/LineSegment.h"
#include "brindle/river/CrossSection.h"
#include "brindle/river/Sheerline.h"

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace rivertest {

// Standard output goes to the target buffer until the object dies; the
// stream's number format is restored then as well.
class CoutRedirect {
public:
    explicit CoutRedirect(std::streambuf* target)
        : previous_(std::cout.rdbuf(target)), flags_(std::cout.flags()), precision_(std::cout.precision())
    {
    }
    ~CoutRedirect()
    {
        std::cout.rdbuf(previous_);
        std::cout.flags(flags_);
        std::cout.precision(precision_);
    }
    CoutRedirect(const CoutRedirect&) = delete;
    CoutRedirect& operator=(const CoutRedirect&) = delete;

private:
    std::streambuf* previous_;
    std::ios::fmtflags flags_;
    std::streamsize precision_;
};

// Standard output goes into a buffer until the object dies.
class CoutCapture {
public:
    std::string text() const { return buffer_.str(); }
    // Number of occurrences of the line (without its line end).
    int countLine(const std::string& line) const
    {
        std::istringstream in(buffer_.str());
        std::string l;
        int n = 0;
        while (std::getline(in, l))
            if (l == line)
                ++n;
        return n;
    }
    bool hasLine(const std::string& line) const { return countLine(line) > 0; }

private:
    std::ostringstream buffer_;
    CoutRedirect redirect_{buffer_.rdbuf()};
};

// Standard input replaced by a source that counts every attempt to read it;
// the river code must never try.
class StdinTrap : public std::streambuf {
public:
    StdinTrap() : previous_(std::cin.rdbuf(this)) {}
    ~StdinTrap() override
    {
        std::cin.rdbuf(previous_);
        std::cin.clear();
    }
    StdinTrap(const StdinTrap&) = delete;
    StdinTrap& operator=(const StdinTrap&) = delete;
    int reads() const { return reads_; }

protected:
    int_type underflow() override
    {
        ++reads_;
        return traits_type::eof();
    }
    int_type uflow() override
    {
        ++reads_;
        return traits_type::eof();
    }

private:
    std::streambuf* previous_;
    int reads_ = 0;
};

// A section from its (y, z) nodes and Manning values, marked as read from a file.
inline CrossSection makeSection(const std::vector<Point2D>& yz, const std::vector<double>& manning,
                                const std::string& number = "s", double station = 0.0)
{
    CrossSection s;
    s.yz_nodes = yz;
    s.ManningValues = manning;
    s.section_number = number;
    s.station = station;
    s.isOriginal = true;
    return s;
}

// A Sheerline or Midline through the points, the first at station
// endstation, its stations calculated (their console output dropped).
template <typename Line>
Line lineOf(const std::vector<Point2D>& pts, double endstation = 0.0)
{
    CoutCapture quiet;
    Line line;
    for (const Point2D& p : pts)
        line.points.push_back(StationNode(p.x, p.y));
    line.endstation = endstation;
    line.calcStations();
    return line;
}

// The searches of a station line as the plain walk over all its segments in
// node order: the oracle of the boxed searches.
struct PlainWalk {
    const Sheerline& line;

    double distance(Point2D p, std::size_t k, Point2D& nearest) const
    {
        Point2D foot = line.points[k];
        nearest = line.points[k];
        return pointSegmentDistanceWithProjection(p, line.points[k], line.points[k + 1], foot, nearest);
    }
    // The first segment of the smallest distance, the distance and the nearest point.
    int nearest(Point2D p, double& best, Point2D& point) const
    {
        int index = -1;
        for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
            Point2D q;
            const double d = distance(p, k, q);
            if (index < 0 || d < best) {
                index = static_cast<int>(k);
                best = d;
                point = q;
            }
        }
        return index;
    }
    // The first segment closer than 0.02, or -1.
    int onLine(Point2D p) const
    {
        for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
            Point2D q;
            distance(p, k, q);
            if ((p - q).squaredLength() < 0.0004)
                return static_cast<int>(k);
        }
        return -1;
    }
    // The first segment that the line through a and b meets, or -1.
    int firstCrossing(Point2D a, Point2D b) const
    {
        for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
            Point2D q;
            bool onBoth = false;
            bool onFirst = false;
            if (intersectLines(line.points[k], line.points[k + 1], a, b, q, onBoth, onFirst) && onFirst)
                return static_cast<int>(k);
        }
        return -1;
    }
    // The node before the first one beyond the station (-2: none).
    int previous(double station) const
    {
        for (std::size_t i = 0; i < line.points.size(); ++i)
            if (line.points[i].station > station)
                return static_cast<int>(i) - 1;
        return -2;
    }
};

} // namespace rivertest
