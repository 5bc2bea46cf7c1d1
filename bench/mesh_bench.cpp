// Timings of the two passes of a model build on a synthetic prepared input (a
// town of square houses with hole points and clockwise rings, streets between
// them, every ring carrying nodes at the output spacing), side by side:
//  - the Triangle-library triangulator (triangulator 1);
//  - the library alone running the same switches on the same input arrays;
//  - the CM2 triangulator on the cm2 mesher layer (triangulator 2), whose
//    second pass includes its size map.
//
//   mesh_bench [scale] [repetitions] [varied]
//
// scale 1 gives about one million triangles after the refinement (with a
// uniform target area; "varied" alternates it between two values). The
// meshers' console output and the triangulators' logs go to /dev/null while
// timing; the figures are written to standard output at the end.

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/CM2Triangulator.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "brindle/preparation/AreaGrid.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/readers/PolygonFileReader.h"
#include "platform/tidewell/Tidewell.h"

#include "BenchRings.h"
#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using benchsupport::Clock;
using benchsupport::NoHost;
using benchsupport::peakMegabytes;
using benchsupport::secondsBetween;
using benchsupport::Silence;

struct Town {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    double size = 0.0;
};

void addRing(Town& town, int type, const std::vector<Point2D>& corners, int cls, double spacing, bool line)
{
    const int id = static_cast<int>(town.reader.polygons.size()) + 1;
    town.reader.polygons.push_back(benchsupport::spacedRing(id, type, corners, cls, spacing, line, town.nodes));
}

// A square town of side 1000 * sqrt(scale) m: houses of 20 m on a 50 m
// pitch, each with its hole point, and a street line along every row.
void buildTown(Town& town, double scale)
{
    const double spacing = 2.0;
    const int blocks = std::max(1, static_cast<int>(std::lround(20.0 * std::sqrt(scale))));
    const double size = 50.0 * blocks;
    town.size = size;
    addRing(town, PolygonBoundary, {Point2D(0, 0), Point2D(size, 0), Point2D(size, size), Point2D(0, size)}, 0,
            spacing, false);
    for (int j = 0; j < blocks; ++j) {
        for (int i = 0; i < blocks; ++i) {
            const double x = 50.0 * i + 15.0;
            const double y = 50.0 * j + 15.0;
            addRing(town, PolygonHouse,
                    {Point2D(x, y), Point2D(x + 20, y), Point2D(x + 20, y + 20), Point2D(x, y + 20)}, 5, spacing,
                    false);
            Polygon& house = town.reader.polygons.back();
            house.innerPoint = Point2D(x + 10, y + 10);
            house.hasInnerPoint = true;
        }
        const double y = 50.0 * j + 5.0;
        addRing(town, PolygonStreet, {Point2D(5, y), Point2D(size - 5, y)}, 0, spacing, true);
    }
    calculateXyBoxes(town.reader, town.nodes);
    calculateSegments(town.reader, town.nodes);
    // Houses clockwise, as the preparation leaves them for the meshers.
    correctPolygonOrientation(town.reader, town.nodes);
}

struct Timing {
    double fill = 0.0;      // building the library's input
    double pass1 = 0.0;
    double areas = 0.0;
    double pass2 = 0.0;
    double topology = 0.0;  // neighbour order and renumbering after the passes
    int firstTriangles = 0;
    int triangles = 0;
};

const double maxArea = 25.0;
const double rasterValue = 0.052;
// With "varied" the raster's cells alternate between two values five times
// apart, like a town with resolution areas, instead of one value.
bool variedRaster = false;

double rasterValueOfCell(int i, int j)
{
    if (!variedRaster)
        return rasterValue;
    return (i + j) % 2 == 0 ? 0.02 : 0.1;
}

AreaGrid uniformRaster(double size)
{
    AreaGrid grid;
    grid.nx = 10;
    grid.ny = 10;
    grid.cellSize = size / 10.0;
    grid.min = Point2D(0, 0);
    grid.max = Point2D(size, size);
    grid.values.resize(100);
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 10; ++i)
            grid.values[static_cast<std::size_t>(10 * j + i)] = rasterValueOfCell(i, j);
    }
    return grid;
}

// The raster value at a point of the town (its cell, clamped).
double rasterValueAt(double x, double y, double size)
{
    const int i = std::min(9, std::max(0, static_cast<int>(x / (size / 10.0))));
    const int j = std::min(9, std::max(0, static_cast<int>(y / (size / 10.0))));
    return rasterValueOfCell(i, j);
}

// The model build's two passes through a triangulator of type T.
template <class T>
Timing runPasses(Town& town)
{
    Timing t;
    TriangleNet net;
    const AreaGrid grid = uniformRaster(town.size);
    Silence quiet;
    T triangulator(0, false);
    auto a = Clock::now();
    if (triangulator.buildMesh(town.reader, town.nodes, net, maxArea, "bench") != 0)
        std::abort();
    auto b = Clock::now();
    t.firstTriangles = net.triangleCount;
    if (net.assignGridValues(grid, town.reader, {}, {}, "", maxArea, false) != 0)
        std::abort();
    auto c = Clock::now();
    if (triangulator.refineMesh(net, maxArea, "bench") != 0)
        std::abort();
    auto d = Clock::now();
    net.computeNeighbourEdges();
    net.resortTriangles();
    auto e = Clock::now();
    t.pass1 = secondsBetween(a, b);
    t.areas = secondsBetween(b, c);
    t.pass2 = secondsBetween(c, d);
    t.topology = secondsBetween(d, e);
    t.triangles = net.triangleCount;
    return t;
}

// A timing that every run beats.
Timing unbeaten()
{
    Timing t;
    t.fill = t.pass1 = t.areas = t.pass2 = t.topology = 1e300;
    return t;
}

// The best time of each step so far, and the triangle counts of the last run.
void keepBest(Timing& best, const Timing& run)
{
    best.fill = std::min(best.fill, run.fill);
    best.pass1 = std::min(best.pass1, run.pass1);
    best.areas = std::min(best.areas, run.areas);
    best.pass2 = std::min(best.pass2, run.pass2);
    best.topology = std::min(best.topology, run.topology);
    best.firstTriangles = run.firstTriangles;
    best.triangles = run.triangles;
}

// The library alone: the same input arrays and switches, the same area bound
// for every triangle of the refinement.
Timing runLibrary(Town& town)
{
    Timing t;
    triangulateio in;
    triangulateio first;
    triangulateio second;
    TriangleTriangulator::initTriangulateio(in);
    TriangleTriangulator::initTriangulateio(first);
    TriangleTriangulator::initTriangulateio(second);
    TriangleTriangulator builder(0, false);
    {
        Silence quiet;
        auto a = Clock::now();
        if (builder.fillTriangleInput(town.reader, town.nodes, in) != 0)
            std::abort();
        t.fill = secondsBetween(a, Clock::now());
    }
    std::string error;
    const std::string pass1 = TriangleTriangulator::librarySwitches(1, maxArea);
    const std::string pass2 = TriangleTriangulator::librarySwitches(2, maxArea);
    {
        Silence quiet;
        auto a = Clock::now();
        if (!trianglecall::runTriangulate(pass1, &in, &first, nullptr, error))
            std::abort();
        auto b = Clock::now();
        first.trianglearealist = static_cast<double*>(std::malloc(sizeof(double) * first.numberoftriangles));
        // The raster value at the centroid; the net keeps desired areas in
        // single precision.
        for (int k = 0; k < first.numberoftriangles; ++k) {
            double x = 0.0;
            double y = 0.0;
            for (int c = 0; c < 3; ++c) {
                x += first.pointlist[2 * (first.trianglelist[3 * k + c] - 1)] / 3.0;
                y += first.pointlist[2 * (first.trianglelist[3 * k + c] - 1) + 1] / 3.0;
            }
            first.trianglearealist[k] =
                static_cast<double>(static_cast<float>(maxArea * rasterValueAt(x, y, town.size)));
        }
        auto c = Clock::now();
        if (!trianglecall::runTriangulate(pass2, &first, &second, nullptr, error))
            std::abort();
        auto d = Clock::now();
        t.pass1 = secondsBetween(a, b);
        t.areas = secondsBetween(b, c);
        t.pass2 = secondsBetween(c, d);
    }
    t.firstTriangles = first.numberoftriangles;
    t.triangles = second.numberoftriangles;
    TriangleTriangulator::freeTriangulateio(in, &first);
    TriangleTriangulator::freeTriangulateio(first, &second);
    TriangleTriangulator::freeTriangulateio(second, nullptr);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    variedRaster = argc > 3 && std::string(argv[3]) == "varied";
    // Host notes (the CM2 triangulator's phases and progress) are dropped.
    NoHost noHost;
    tidewell::installSink(&noHost);
    Beacon::acquire(false);

    // Best of the repetitions, the two variants alternating so that both see
    // the same machine state.
    Timing ours = unbeaten();
    Timing alone = unbeaten();
    Timing cm2 = unbeaten();
    std::size_t inputNodes = 0;
    for (int r = 0; r < repetitions; ++r) {
        Town town;
        buildTown(town, scale);
        inputNodes = town.nodes.size();
        keepBest(alone, runLibrary(town));
        keepBest(ours, runPasses<TriangleTriangulator>(town));
        keepBest(cm2, runPasses<CM2Triangulator>(town));
    }

    const double oursBoth = ours.pass1 + ours.pass2;
    const double aloneBoth = alone.pass1 + alone.pass2;
    std::printf("input nodes                 %zu\n", inputNodes);
    std::printf("triangles after pass 1      %d (library alone %d)\n", ours.firstTriangles, alone.firstTriangles);
    std::printf("triangles after pass 2      %d (library alone %d)\n", ours.triangles, alone.triangles);
    std::printf("best of %d runs, seconds:\n", repetitions);
    std::printf("  triangulator pass 1       %.3f   (input fill alone %.3f)\n", ours.pass1, alone.fill);
    std::printf("  target areas              %.3f\n", ours.areas);
    std::printf("  triangulator pass 2       %.3f\n", ours.pass2);
    std::printf("  neighbours and renumbering %.3f\n", ours.topology);
    std::printf("  library alone pass 1      %.3f\n", alone.pass1);
    std::printf("  library alone pass 2      %.3f\n", alone.pass2);
    std::printf("both passes: triangulator %.3f s, library alone %.3f s, ratio %.2f\n", oursBoth, aloneBoth,
                oursBoth / aloneBoth);
    std::printf("triangles per second (triangulator, both passes) %.0f\n", ours.triangles / oursBoth);
    const double cm2Both = cm2.pass1 + cm2.pass2;
    std::printf("CM2 triangulator: triangles after pass 1 %d, after pass 2 %d\n", cm2.firstTriangles, cm2.triangles);
    std::printf("  CM2 pass 1                %.3f\n", cm2.pass1);
    std::printf("  CM2 target areas          %.3f\n", cm2.areas);
    std::printf("  CM2 pass 2 (with size map) %.3f\n", cm2.pass2);
    std::printf("  CM2 neighbours and renumbering %.3f\n", cm2.topology);
    std::printf("both passes: CM2 triangulator %.3f s, Triangle triangulator %.3f s, ratio %.2f\n", cm2Both, oursBoth,
                cm2Both / oursBoth);
    std::printf("peak resident memory %.0f MB\n", peakMegabytes());
    return 0;
}
