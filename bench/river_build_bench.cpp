// The river build on digitised lines of 10^5 to 10^6 vertices: one reach
// whose midline and two bank lines each have that many vertices, 0.5 m
// apart, on a gentle meander; a measured section every 500 m (60 m wide,
// cut by the banks 40 m apart) and a bank node every 5 m, so that the
// sections, cells and bank nodes grow with the lines.
//
//   river_build_bench [sizes...]     (default 100000 200000 400000 1000000)
//
// For each size: the whole build (reading the four files, placing and
// fitting the sections, checking the cells, writing the river model files)
// and, side by side in the same run, the searches behind it on one bank (the
// bank node at 200 cell interfaces, the station of that node and the on-line
// test of it) through the line's segment boxes and through the plain walk
// over all segments. The builder's log goes nowhere while timing.

#include "tests/brindle/river/FlowTestSupport.h"
#include "tests/brindle/river/RiverTestSupport.h"

#include "BenchSupport.h"
#include "Common/LineSegment.h"
#include "brindle/river/RiverModelBuilder.h"
#include "brindle/river/SegmentBoxes.h"
#include "brindle/river/Sheerline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchsupport::Clock;

constexpr double kSpacing = 0.5;      // between line vertices
constexpr double kHalfWidth = 20.0;   // midline to bank
constexpr double kSectionEvery = 500.0;

Point2D midlineAt(double x)
{
    return Point2D(x, 30.0 * std::sin(x / 400.0));
}

// Left of the upstream direction (+x) at x, unit length.
Point2D normalAt(double x)
{
    const double slope = 30.0 / 400.0 * std::cos(x / 400.0);
    const double length = std::sqrt(1.0 + slope * slope);
    return Point2D(-slope / length, 1.0 / length);
}

void writeLine(const fs::path& file, const std::vector<Point2D>& points, const std::string& head)
{
    std::ofstream out(file);
    out << std::setprecision(12) << head;
    for (const Point2D& p : points)
        out << p.x << " " << p.y << "\n";
}

// The reach's files in dir; the midline as read back by the build.
Midline writeReach(const fs::path& dir, int vertices)
{
    std::vector<Point2D> mid, left, right;
    for (int i = -20; i < vertices + 20; ++i) {
        const double x = i * kSpacing;
        const Point2D m = midlineAt(x);
        const Point2D n = normalAt(x);
        // Looking downstream the left bank lies right of the upstream direction.
        left.push_back(m.plusScaled(-kHalfWidth, n));
        right.push_back(m.plusScaled(kHalfWidth, n));
        if (i >= 0 && i < vertices)
            mid.push_back(m);
    }
    writeLine(dir / "m0.txt", mid, "0\n");
    writeLine(dir / "l0.txt", left, "");
    writeLine(dir / "r0.txt", right, "");
    Midline midline;
    {
        flowtest::CoutSilence quiet;
        midline.readDataFromFile((dir / "m0.txt").string());
    }
    std::ofstream sections(dir / "c0.txt");
    sections << std::setprecision(12);
    flowtest::CoutSilence quiet;
    int number = 0;
    for (double s = kSectionEvery / 2; s < midline.startstation - kSectionEvery / 2; s += kSectionEvery) {
        const StationNode p = midline.getPointAtStation(s);
        sections << "S" << number++ << ";" << s / 1000.0 << ";5;;;\n"
                 << "0 1 -30 5 0 0 0.03\n1 1 -10 0 0 0 0.03\n2 1 0 -1 " << p.x << " " << p.y << " 0.03\n"
                 << "3 1 10 0 0 0 0.03\n4 1 30 5 0 0\n";
    }
    std::ofstream(dir / "r.edges") << "1\n0 m0.txt l0.txt r0.txt c0.txt\n";
    return midline;
}

struct Lookups {
    double boxed = 0.0;   // seconds through the segment boxes
    double walked = 0.0;  // seconds through the plain walk
    bool same = true;
};

Lookups timeLookups(const fs::path& dir, const Midline& midline)
{
    Sheerline bank;
    flowtest::CoutSilence quiet;
    bank.readDataFromFile((dir / "l0.txt").string());
    bank.segmentBoxes();
    constexpr int kInterfaces = 200;
    std::vector<Point2D> from, to;
    for (int i = 0; i < kInterfaces; ++i) {
        const double s = midline.endstation + (midline.startstation - midline.endstation) * (i + 0.5) / kInterfaces;
        const StationNode p = midline.getPointAtStation(s);
        const double alpha = midline.getAngleAtStation(s);
        from.push_back(p);
        to.push_back(Point2D(p.x - std::sin(alpha), p.y + std::cos(alpha)));
    }
    Lookups result;
    std::vector<double> boxedStations, walkedStations;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kInterfaces; ++i) {
        const Point2D a = from[static_cast<std::size_t>(i)], b = to[static_cast<std::size_t>(i)];
        Point2D node;
        const int k = bank.segmentBoxes().firstSegment(
            [&](const SegmentBoxes::Box& box) { return SegmentBoxes::reachesLine(box, a, b - a); },
            [&](int j) {
                bool onBoth = false, onFirst = false;
                return intersectLines(bank.points[static_cast<std::size_t>(j)],
                                      bank.points[static_cast<std::size_t>(j) + 1], a, b, node, onBoth, onFirst) &&
                       onFirst;
            });
        result.same = result.same && k >= 0 && bank.isPointOnLine(node);
        boxedStations.push_back(bank.getStationOfPoint(node));
    }
    result.boxed = benchsupport::secondsSince(start);
    start = Clock::now();
    for (int i = 0; i < kInterfaces; ++i) {
        const Point2D a = from[static_cast<std::size_t>(i)], b = to[static_cast<std::size_t>(i)];
        const rivertest::PlainWalk walk{bank};
        const int k = walk.firstCrossing(a, b);
        Point2D node;
        bool onBoth = false, onFirst = false;
        intersectLines(bank.points[static_cast<std::size_t>(k)], bank.points[static_cast<std::size_t>(k) + 1], a, b,
                       node, onBoth, onFirst);
        double distance = 0.0;
        Point2D nearest(0.0, 0.0);
        const std::size_t segment = static_cast<std::size_t>(walk.nearest(node, distance, nearest));
        walkedStations.push_back(bank.points[segment].station + (nearest - bank.points[segment]).length());
        result.same = result.same && walk.onLine(node) >= 0;
    }
    result.walked = benchsupport::secondsSince(start);
    result.same = result.same && boxedStations == walkedStations;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 200000, 400000, 1000000};
    const fs::path dir = fs::temp_directory_path() / "river_build_bench";
    const fs::path home = fs::current_path();
    std::printf("river build on lines of n vertices (0.5 m apart), a section every 500 m, a bank node every 5 m\n");
    std::printf("%9s %9s %11s %13s | %22s %22s %8s\n", "vertices", "sections", "build s", "build us/vert",
                "200 lookups: boxes s", "plain walk s", "walk/box");
    for (const int n : sizes) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const Midline midline = writeReach(dir, n);
        const int sections = static_cast<int>((midline.startstation - midline.endstation) / kSectionEvery);
        fs::current_path(dir);
        int status = 0;
        const Clock::time_point start = Clock::now();
        {
            flowtest::CoutSilence quiet;
            RiverModelBuilder builder;
            status = builder.initRiverModel("r", "m", 1e9, 5.0);
        }
        const double build = benchsupport::secondsSince(start);
        const Lookups lookups = timeLookups(dir, midline);
        fs::current_path(home);
        std::printf("%9d %9d %11.3f %13.2f | %22.4f %22.4f %8.0f%s%s\n", n, sections, build, build / n * 1e6,
                    lookups.boxed, lookups.walked, lookups.walked / lookups.boxed, status == 0 ? "" : "  BUILD FAILED",
                    lookups.same ? "" : "  LOOKUPS DIFFER");
    }
    fs::remove_all(dir);
    return 0;
}
