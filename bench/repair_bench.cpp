// Polygon repair passes on a town-size input, beside the Triangle library's
// meshing of the same model.
//
// The town: a 3 x 3 km boundary, about 9,000 rotated houses on a jittered
// lattice, 1,000 thin walls between them, 80 long wavy streets (40 each way,
// 3 km each, 50 m segments) and 10 straight slanted streets of one 3 km
// segment each, laid over them without shared vertices, so that every street
// crosses dozens of houses and most other streets. Resolution 1 m (the aid
// grids have 3 010 x 3 010 cells), generalization distance of edges 0.3 m,
// interpolation spacing 4 m, largest triangle 50 m^2.
//
// Stages, in the order of a model build, each timed on its own:
//   crossing 1 (0.3), snapping 1 (0.3), crossing 2 (0.3),
//   [output spacing: every segment cut into pieces of at most 4 m; a simple
//    stand-in for the model's own pass, timed but not part of the repair sum],
//   snapping 2 (0.15), crossing 3 (0),
// then Triangle's first pass ("pAneYYQa50.000000", houses and walls as holes)
// on the repaired rings, as the mesher receives them. Besides, the segment
// grid's cell selection on the input of crossing 1 by the cell walk and by a
// scan of every cell of each segment's box, and the points Triangle adds to a
// plain constrained triangulation of the rings before and after the passes
// (0 after: no crossing was left for it). Times are processor time.
//
// Run: cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BENCH=ON -DBRINDLE_TESTS=OFF
//      cmake --build build-bench --target repair_bench && ./build-bench/bench/repair_bench [runs]

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/PolygonRepair.h"
#include "brindle/readers/PolygonFileReader.h"
#include "platform/triangle/TriangleCall.h"
#include "tests/brindle/preparation/CrossingCheck.h"
#include "tests/brindle/preparation/SegmentCutting.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Processor time of this process: the machine may be shared, and every stage
// runs on one thread.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
};

double secondsSince(Clock::time_point start)
{
    return Clock::now() - start;
}

struct Town {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    std::vector<Point2D> holes;
    BoundingBox box;
};

void addPolygon(Town& town, int type, const std::vector<Point2D>& points)
{
    Polygon polygon;
    polygon.type = type;
    polygon.listIndex = static_cast<int>(town.reader.polygons.size());
    polygon.id = polygon.listIndex + 1;
    polygon.active = true;
    polygon.valid = true;
    for (const Point2D& p : points) {
        appendPolygonNode(p, town.nodes);
        polygon.ring.push_back(lastPolygonNodeIndex(town.nodes));
        polygon.segmentClasses.push_back(type);
    }
    if (polygon.isClosedType()) {
        polygon.ring.push_back(polygon.ring.front());
        polygon.segmentClasses.push_back(-1);
    }
    town.reader.polygons.push_back(polygon);
}

void buildTown(Town& town)
{
    const double side = 3000.0;
    std::mt19937 random(7);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (random() / 4294967296.0); };
    addPolygon(town, PolygonBoundary, {{0, 0}, {side, 0}, {side, side}, {0, side}});

    const int lattice = 95;
    const double pitch = side / lattice;
    for (int row = 0; row < lattice; ++row) {
        for (int column = 0; column < lattice; ++column) {
            const Point2D c((column + 0.5) * pitch + uniform(-4, 4), (row + 0.5) * pitch + uniform(-4, 4));
            const double a = uniform(0, M_PI);
            const Point2D u(std::cos(a), std::sin(a));
            const Point2D v(-u.y, u.x);
            const double hx = uniform(4, 8);
            const double hy = uniform(3, 6);
            addPolygon(town, PolygonHouse,
                       {c + u * hx + v * hy, c - u * hx + v * hy, c - u * hx - v * hy, c + u * hx - v * hy});
            town.holes.push_back(c);
            // A thin wall beside every ninth house.
            if ((row * lattice + column) % 9 == 0) {
                const Point2D w = c + v * (hy + 3.0);
                addPolygon(town, PolygonWall,
                           {w + u * 6.0 + v * 0.15, w - u * 6.0 + v * 0.15, w - u * 6.0 - v * 0.15,
                            w + u * 6.0 - v * 0.15});
                town.holes.push_back(w);
            }
        }
    }
    for (int k = 0; k < 80; ++k) {
        const double across = uniform(20, side - 20);
        std::vector<Point2D> line;
        for (int s = 0; s <= 60; ++s) {
            const double along = 10 + (side - 20) * s / 60.0;
            const double wiggle = across + 25.0 * std::sin(s * 0.7 + k) + uniform(-2, 2);
            line.push_back(k % 2 == 0 ? Point2D(along, wiggle) : Point2D(wiggle, along));
        }
        addPolygon(town, PolygonStreet, line);
    }
    // Ten long straight streets digitised with their two ends only, across
    // the town at slants.
    for (int k = 0; k < 10; ++k)
        addPolygon(town, PolygonStreet,
                   {Point2D(10, uniform(20, side - 20)), Point2D(side - 10, uniform(20, side - 20))});
    town.box.min = Point2D(0, 0);
    town.box.max = Point2D(side, side);
    town.box.inflate(1.1);
    calculateSegments(town.reader, town.nodes);
    calculateXyBoxes(town.reader, town.nodes);
}

// Every segment cut into equal pieces of at most `spacing`.
void cutSegments(Town& town, double spacing)
{
    repairtest::cutSegments(town.reader, town.nodes, spacing);
    calculateSegments(town.reader, town.nodes);
}

std::size_t countSegments(const Town& town)
{
    std::size_t n = 0;
    for (const Polygon& p : town.reader.polygons)
        n += p.segments.size();
    return n;
}

// The cells the grid rule selects for a segment, found by examining every
// cell of its box.
void boxScanCells(const AidGrid& grid, const LineSegment& s, std::vector<int>& cells)
{
    const double cs = grid.cellSize();
    const Point2D lo(std::min(s.start.x, s.end.x), std::min(s.start.y, s.end.y));
    const Point2D hi(std::max(s.start.x, s.end.x), std::max(s.start.y, s.end.y));
    int i0, j0, i1, j1;
    grid.clampedCellOf(lo, i0, j0);
    grid.clampedCellOf(hi, i1, j1);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j)
            if (grid.isInside(i, j) && s.containsPoint(grid.cellCentre(i, j), cs))
                cells.push_back(grid.cellIndex(i, j));
}

// Seconds to find the cells of every segment of the town, and their number.
template <typename Cells>
double timeCellSelection(const Town& town, const AidGrid& grid, Cells cellsOf, std::size_t& count)
{
    std::vector<int> cells;
    count = 0;
    const Clock::time_point start = Clock::now();
    for (const Polygon& p : town.reader.polygons) {
        for (const LineSegment& s : p.segments) {
            cells.clear();
            cellsOf(grid, s, cells);
            count += cells.size();
        }
    }
    return secondsSince(start);
}

// Triangle on the active rings as the mesher receives them: the first pass
// (houses and walls as holes, largest triangle 50 m^2), then the refinement
// with quality 20 degrees and a target area of 50 m^2 for every triangle.
// Seconds of each pass; the points given and received by the first pass.
struct MeshTimes {
    double first = 0.0;
    double second = 0.0;
    int given = 0;
    int received = 0;
    std::size_t triangles = 0;
    std::size_t refinedTriangles = 0;
};

MeshTimes meshWithTriangle(const Town& town)
{
    MeshTimes times;
    std::map<int, int> numbers;
    std::vector<double> points;
    std::vector<int> segments;
    std::vector<int> markers;
    for (const Polygon& p : town.reader.polygons) {
        if (!p.active)
            continue;
        for (std::size_t k = 0; k + 1 < p.ring.size(); ++k) {
            int ends[2] = {p.ring[k], p.ring[k + 1]};
            if (ends[0] == ends[1])
                continue;
            for (int& e : ends) {
                const auto found = numbers.find(e);
                if (found != numbers.end()) {
                    e = found->second;
                    continue;
                }
                const int n = static_cast<int>(numbers.size());
                numbers.emplace(e, n);
                points.push_back(town.nodes[static_cast<std::size_t>(e)].x);
                points.push_back(town.nodes[static_cast<std::size_t>(e)].y);
                e = n;
            }
            segments.push_back(ends[0]);
            segments.push_back(ends[1]);
            markers.push_back(p.listIndex * 100 + 1);
        }
    }
    std::vector<double> holes;
    for (const Point2D& h : town.holes) {
        holes.push_back(h.x);
        holes.push_back(h.y);
    }
    triangulateio in, out, in2, out2;
    trianglecall::clearRecord(in);
    trianglecall::clearRecord(out);
    trianglecall::clearRecord(out2);
    in.pointlist = points.data();
    in.numberofpoints = static_cast<int>(points.size() / 2);
    in.segmentlist = segments.data();
    in.segmentmarkerlist = markers.data();
    in.numberofsegments = static_cast<int>(markers.size());
    in.holelist = holes.data();
    in.numberofholes = static_cast<int>(town.holes.size());
    std::string error;
    Clock::time_point start = Clock::now();
    if (!trianglecall::runTriangulate("pzAneYYQa50.000000", &in, &out, nullptr, error))
        std::cerr << "Triangle failed: " << error << '\n';
    times.first = secondsSince(start);
    times.given = in.numberofpoints;
    times.received = out.numberofpoints;
    times.triangles = static_cast<std::size_t>(out.numberoftriangles);

    in2 = out;
    in2.holelist = nullptr;
    in2.numberofholes = 0;
    std::vector<double> areas(static_cast<std::size_t>(out.numberoftriangles), 50.0);
    in2.trianglearealist = areas.data();
    start = Clock::now();
    if (!trianglecall::runTriangulate("pzParq20neYYQ", &in2, &out2, nullptr, error))
        std::cerr << "Triangle refinement failed: " << error << '\n';
    times.second = secondsSince(start);
    times.refinedTriangles = static_cast<std::size_t>(out2.numberoftriangles);
    trianglecall::freeOutput(out2, &in2);
    trianglecall::freeOutput(out, &in);
    return times;
}

// Points Triangle adds when it triangulates the active rings' nodes and
// segments without any other switch than the constraints: some when two
// segments still cross.
int pointsAddedByTriangle(const Town& town)
{
    const crossingcheck::PointCounts counts = crossingcheck::trianglePointCounts(town.reader, town.nodes);
    if (!counts.ran)
        std::cerr << "Triangle failed: " << counts.error << '\n';
    return counts.result - counts.given;
}

struct Run {
    std::vector<double> stage; // seconds per stage
    double fillWalk = 0.0;
    double fillScan = 0.0;
    std::size_t selectedCells = 0;
    MeshTimes mesh;
    int addedBefore = 0;
    int addedAfter = 0;
    std::size_t polygons = 0;
    std::size_t segmentsBefore = 0;
    std::size_t segmentsAfter = 0;
    std::string inserted;
};

const char* const kStages[] = {"crossing 1 (0.3)", "snapping 1 (0.3)", "crossing 2 (0.3)",
                               "[output spacing 4 m]", "snapping 2 (0.15)", "crossing 3 (0)"};

Run runOnce(bool passesOnly)
{
    Run run;
    Town town;
    buildTown(town);
    run.polygons = town.reader.polygons.size();
    if (!passesOnly)
        run.addedBefore = pointsAddedByTriangle(town);
    run.segmentsBefore = countSegments(town);
    SpacingParameters spacing{};
    setDefaultSpacings(spacing, 1.0);
    const double t = spacing.generalizationDistanceEdges;

    std::ostringstream log;
    std::streambuf* saved = std::cout.rdbuf(log.rdbuf());
    auto timed = [&](auto step) {
        const Clock::time_point start = Clock::now();
        step();
        run.stage.push_back(secondsSince(start));
    };
    timed([&] { resolveSegmentIntersections(town.reader, town.nodes, spacing, t, town.box, Point2D(0, 0), 0); });
    timed([&] { resolveNodesOnSegments(town.reader, town.nodes, spacing, t, town.box, 0); });
    timed([&] { resolveSegmentIntersections(town.reader, town.nodes, spacing, t, town.box, Point2D(0, 0), 0); });
    timed([&] { cutSegments(town, spacing.interpolationSpacing); });
    timed([&] { resolveNodesOnSegments(town.reader, town.nodes, spacing, 0.5 * t, town.box, 0); });
    timed([&] { resolveSegmentIntersections(town.reader, town.nodes, spacing, 0.0, town.box, Point2D(0, 0), 0); });
    std::cout.rdbuf(saved);
    run.inserted = log.str();
    run.segmentsAfter = countSegments(town);
    if (passesOnly)
        return run;
    run.addedAfter = pointsAddedByTriangle(town);
    run.mesh = meshWithTriangle(town);

    // The cell selection of the segment grid on the input of crossing 1.
    Town fresh;
    buildTown(fresh);
    AidGrid grid;
    grid.initGeometry(fresh.box, spacing.resolution);
    std::size_t walked = 0;
    std::size_t scanned = 0;
    run.fillWalk = timeCellSelection(fresh, grid, segmentGridCells, walked);
    run.fillScan = timeCellSelection(fresh, grid, boxScanCells, scanned);
    if (walked != scanned)
        std::cerr << "the two cell selections differ\n";
    run.selectedCells = walked;

    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // "passes" as second argument: the repair passes alone (for profiling).
    const bool passesOnly = argc > 2 && std::string(argv[2]) == "passes";
    std::vector<Run> all;
    for (int r = 0; r < runs; ++r)
        all.push_back(runOnce(passesOnly));

    const Run& first = all.front();
    std::printf("town: %zu polygons, %zu segments before the passes, %zu after (output spacing included)\n",
                first.polygons, first.segmentsBefore, first.segmentsAfter);
    std::printf("insertion lines of the passes:\n%s", first.inserted.c_str());
    std::printf("median of %d runs, milliseconds of processor time:\n", runs);
    double repair = 0.0;
    for (std::size_t s = 0; s < first.stage.size(); ++s) {
        std::vector<double> v;
        for (const Run& r : all)
            v.push_back(r.stage[s]);
        const double m = median(v);
        if (s != 3)
            repair += m;
        std::printf("  %-28s %10.1f\n", kStages[s], 1000.0 * m);
    }
    std::vector<double> first1, second, walk, scan;
    for (const Run& r : all) {
        first1.push_back(r.mesh.first);
        second.push_back(r.mesh.second);
        walk.push_back(r.fillWalk);
        scan.push_back(r.fillScan);
    }
    std::printf("  %-28s %10.1f\n", "five repair passes", 1000.0 * repair);
    if (passesOnly)
        return 0;
    std::printf("  %-28s %10.1f   (%d points in, %zu triangles)\n", "Triangle pass 1", 1000.0 * median(first1),
                first.mesh.given, first.mesh.triangles);
    std::printf("  %-28s %10.1f   (%zu triangles)\n", "Triangle pass 2 (q20)", 1000.0 * median(second),
                first.mesh.refinedTriangles);
    std::printf("repair / Triangle pass 1: %.2f; repair / both Triangle passes: %.2f\n", repair / median(first1),
                repair / (median(first1) + median(second)));
    std::printf("cell selection of the segment grid on the input of crossing 1 (%zu cells): walk %.1f ms, "
                "whole-box scan %.1f ms (%.1fx)\n",
                first.selectedCells, 1000.0 * median(walk), 1000.0 * median(scan), median(scan) / median(walk));
    std::printf("points Triangle adds to the constrained triangulation of the rings: %d before the passes, %d after\n",
                first.addedBefore, first.addedAfter);
    return 0;
}
