#include "brindle/memorycheck/MemoryEstimate.h"

#include "Common/Polygon.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The top of the estimate's spread: the finished mesh over the estimate
// before meshing (trianglesAt) lies within 0.90 and 1.04 on every mesh
// measured of the towns the estimate was developed on and within 0.70 and
// 1.02 on those held out (see InputMesh.h and the README), with either
// triangulator; a size is named only where its build fits with this many
// more.
constexpr double kSpreadTop = 1.1;

// Where the input mesh is not made, the most triangles each polygon node
// makes: more than twice the most measured (15 per node, a ring town with
// the CM2 triangulator at 1000, its resolution areas' bound included).
constexpr double kMostPerNode = 32.0;

// What the steps from one step to the end of the build take beyond what the
// process holds when it starts: per triangle of the finished mesh, per
// elevation point, per cell of the bin grid, fixed, and per polygon node
// handed to the mesher.
struct StepNeed {
    double perTriangle;
    double perPoint;
    double perCell;
    double fixedMiB;
    double perNode;
};

// Per triangulator (Triangle library, CM2 triangulator) and step (in the
// order of MemoryStep). Measured
// with brindle on 8 threads (and on 1) with and without the geodatabase
// export: the example town at maxtrianglesize 20, 2, 0.7 and 0.3 (7,000 to
// 330,000 triangles, 54,000 points), the 1 km² town of towngen at 50, 10, 4
// and 2 (90,000 to 950,000 triangles, 1.15 million points), the city of the
// benchmarks at 50 and 10 (0.76 to 2.1 million triangles, 9.9 million
// points), the example town with 15 times its points (0.8 million) at 50,
// 20, 2 and 0.7, a plain square of 200 m with a house and 40,000 points
// at 5 to 0.3 (20,000 to 330,000 triangles), the crowded towns of many
// houses and of rows (78,000 and 100,000 polygon nodes, 130,000 to 360,000
// triangles, 500,000 points), the 1 km² town with row houses, the town
// along one road and the town of real layout: the resident set at the start
// of every step and its peak after it. The figures are the smallest that
// cover the growth of every one of those builds (each at or above its
// measured peak) with the count of its finished mesh; with the margin the
// build that they cover most loosely comes to 1.25 times its peak. Before
// the mesh is finished (the first and the second triangulation) the mesher's
// input takes its part: the crowded towns, whose nodes are many for their
// triangles, grow more per triangle there than the towns of few nodes. (The
// figures there were 540 and 660 bytes per triangle before, without the
// nodes: with the estimate of the mesh then, which lay below the plain
// square's, they came to 1.30 times its peak with its count.)
constexpr StepNeed kNeed[2][6] = {
    {{510, 24, 170, 7.0, 200}, {220, 20, 160, 9.4, 0}, {140, 32, 140, 5.0, 0},
     {100, 20, 60, 5.5, 0}, {60, 0, 0, 6.4, 0}, {20, 4, 0, 0.25, 0}},
    {{570, 16, 60, 9.0, 600}, {340, 16, 100, 11.2, 300}, {100, 36, 200, 10.7, 0},
     {80, 16, 120, 10.6, 0}, {30, 0, 0, 9.4, 0}, {20, 4, 0, 0.25, 0}},
};

// The geodatabase export, per triangle, before every step up to it.
constexpr double kGeodatabasePerTriangle = 40.0;

// Where the model folder lies on a memory file system, its files take memory
// as they are written, per triangle (measured on the example town: 162
// bytes of model files, 540 of shapefiles and 450 of geodatabases per
// triangle, with some to spare): the model files in the need of every step
// up to theirs, the exports' in that of every step up to the exports.
constexpr double kModelFilesPerTriangle = 180.0;
constexpr double kShapefilesPerTriangle = 600.0;
constexpr double kGeodatabaseFilesPerTriangle = 520.0;

// Under a limit of the address space the display decimation and the model
// files map more than they make resident: the writers' buffers of every
// thread (four chunks of 2,048 lines per output each) and the capacity that
// vectors and buffers reserve beyond what they fill. Measured with ulimit
// -v, the least limit under which the build still builds less what it had
// mapped at the check before that step, on 1, 2 and 8 threads: a town of
// another generator (small-21, 22,000 to 91,000 triangles, either
// triangulator) needed 0.8 to 8.3 MiB beyond the figures above on one
// thread and 5.1 to 10.1 on 8, the example town with the geodatabase export
// (48,000 and 143,000 triangles) 8.4 to 27 on 1, 2 and 8, wide-23 (151,000
// triangles) 19 and 22 on 1 and 8. Fixed, per thread beyond the first and
// with the geodatabase export before every step up to the model files (the
// figures of the steps before cover their growth up to them), and per
// triangle before the model files; with the margin they cover each of those.
struct AddressSpaceNeed {
    double fixedMiB;
    double perThreadMiB;
    double geodatabaseMiB;
    double perTriangle;
};
constexpr AddressSpaceNeed kAddressSpaceUpToModelFiles = {3.0, 0.4, 8.0, 100.0};

// What each thread beyond the first holds more of the resident set at the
// peak of the build (its arena of the memory allocator and what that keeps),
// in the need from the first triangulation on, which covers the whole build:
// the crowded towns of the shared fixtures peak 12.4 and 17.5 MiB higher on
// eight threads than on one. Without it a campus held out of the estimate,
// under a cgroup limit of 0.9 times its peak on eight threads, passed the
// check before meshing by 0.4 MiB and was ended by the kernel.
constexpr double kHeldPerThreadMiB = 2.5;

// The model preparation, from the points and polygons read to the hand-over
// to the mesher, where the points are held twice (as read and as the mesh
// takes them) beside the bin grids of the points, and the polygons' nodes
// grow as their segments are split at the interpolation spacing: per
// elevation point, per polygon node as split, and fixed. Measured on brindle
// (2 threads, either triangulator), the growth of the resident set from the
// polygons read to its peak before meshing: the example town and towngen's
// small town of seed 4 (60,000 points, 2,300 nodes), its 1 km² town and the
// same with row houses (1.0 and 1.2 million points, 45,000 and 55,000
// nodes), its town along one road (590,000 points, 20,000 nodes), the town
// of real layout, the crowded towns of many houses and of rows (500,000
// points, 78,000 and 100,000 nodes), and three towns held out of the
// estimate (small-21, wide-23, ring-81). The figures cover every one of
// them; with the margin they ask for 1.17 to 1.8 times the growth (the
// most where the points are few). Per node as read they were 3,000 bytes
// before: the nodes of the towns measured then were split six times over,
// the crowded towns' hardly, which it overstated fivefold.
struct PreparationNeed {
    double perPoint;
    double perNode;
    double fixedMiB;
};
constexpr PreparationNeed kPreparation = {64.0, 280.0, 1.0};

// The bytes the figures give for that many points and nodes, without the margin.
double bytesOf(const PreparationNeed& figures, double points, double nodes)
{
    return figures.perPoint * points + figures.perNode * nodes + figures.fixedMiB * 1024.0 * 1024.0;
}

// Beyond the figures: 10 % of the estimated growth, for what the builds did
// not show (other machines, other inputs). With it every build measured
// needs at least 1.007 and at most 1.243 times its peak: none of them is
// refused under a limit of 1.25 times its peak.
constexpr double kMargin = 0.10;

} // namespace

void MemoryEstimate::start(const BuildSize& size)
{
    size_ = size;
    meshKnown_ = false;
    firstTriangles_ = 0.0;
    firstBound_ = 0.0;
    triangles_ = size.maxArea > 0.0 ? trianglesAt(size_.maxArea) : 0.0;
}

void MemoryEstimate::inputMeshFound(std::shared_ptr<const InputMesh> mesh)
{
    size_.inputMesh = std::move(mesh);
    if (!meshKnown_ && size_.maxArea > 0.0)
        triangles_ = trianglesAt(size_.maxArea);
}

void MemoryEstimate::firstMeshMade(double boundTriangles, double firstTriangles)
{
    firstBound_ = boundTriangles;
    firstTriangles_ = firstTriangles;
    triangles_ = trianglesAt(size_.maxArea);
}

void MemoryEstimate::meshFinished(double triangles)
{
    meshKnown_ = true;
    triangles_ = triangles;
}

double MemoryEstimate::boundAt(double area) const
{
    // The raster's mean of 1 / value, from its bound at maxtrianglesize.
    const double domain = size_.domainArea;
    const auto ofRaster = [&](double at) {
        if (!(domain > 0.0))
            return size_.boundTriangles * size_.maxArea / at;
        const double perArea = size_.boundTriangles * size_.maxArea / domain;
        double zoned = 0.0, bound = 0.0;
        for (const BuildSize::Zone& zone : size_.zones) {
            if (zone.area > 0.0 && zone.targetArea > 0.0) {
                zoned += zone.area;
                bound += zone.area * perArea / std::min(at, zone.targetArea);
            }
        }
        return bound + std::max(domain - zoned, 0.0) * perArea / at;
    };
    const double bound = ofRaster(area);
    if (!(firstBound_ > 0.0))
        return bound;
    // After the first pass, as its target areas bound the domain.
    const double atSize = ofRaster(size_.maxArea);
    return atSize > 0.0 ? bound * firstBound_ / atSize : firstBound_ * size_.maxArea / area;
}

double MemoryEstimate::modelAt(double area, bool upper) const
{
    if (size_.inputMesh)
        return (upper ? kSpreadTop : 1.0) * size_.inputMesh->trianglesAt(area, size_.triangulator);
    return InputMesh::trianglesPerTarget(size_.triangulator) * boundAt(area) + kMostPerNode * size_.constraintNodes;
}

double MemoryEstimate::trianglesAt(double area, bool upper) const
{
    if (meshKnown_) {
        // The finished mesh's count, and at another size that count in the
        // proportion of the estimate there: the count stands for itself,
        // the spread only for the change of size.
        const double atSize = modelAt(size_.maxArea, upper);
        return atSize > 0.0 ? triangles_ * modelAt(area, upper) / atSize : triangles_ * size_.maxArea / area;
    }
    const double model = modelAt(area, upper);
    // The finished mesh holds at least the first mesh's triangles.
    return area == size_.maxArea ? std::max(model, firstTriangles_) : model;
}

double MemoryEstimate::needAt(MemoryStep step, double area, bool upper, bool filesHoldRoom, bool addressSpace,
                              bool margin) const
{
    const StepNeed& need = kNeed[size_.triangulator == 1 ? 0 : 1][static_cast<int>(step)];
    const double triangles = trianglesAt(area, upper);
    // The bin grid's cells are as wide as the mean triangle's hypotenuse, at
    // least half the smoothing length.
    double cells = 0.0;
    if (triangles > 0.0 && size_.boxArea > 0.0) {
        const double width = std::max(0.25 * size_.smoothingLength * size_.smoothingLength,
                                      2.0 * size_.domainArea / triangles);
        cells = width > 0.0 ? size_.boxArea / width : 0.0;
    }
    double bytes = need.perTriangle * triangles + need.perPoint * size_.points + need.perCell * cells +
                   need.fixedMiB * 1024.0 * 1024.0 + need.perNode * size_.constraintNodes;
    if (size_.geodatabase)
        bytes += kGeodatabasePerTriangle * triangles;
    if (!addressSpace && step == MemoryStep::FirstTriangulation)
        bytes += kHeldPerThreadMiB * std::max(size_.threads - 1, 0) * 1024.0 * 1024.0;
    if (addressSpace && step <= MemoryStep::ModelFiles) {
        const AddressSpaceNeed& mapped = kAddressSpaceUpToModelFiles;
        bytes += (mapped.fixedMiB + mapped.perThreadMiB * std::max(size_.threads - 1, 0) +
                  (size_.geodatabase ? mapped.geodatabaseMiB : 0.0)) *
                 1024.0 * 1024.0;
        if (step == MemoryStep::ModelFiles)
            bytes += mapped.perTriangle * triangles;
    }
    if (size_.memoryFiles && filesHoldRoom) {
        if (step <= MemoryStep::ModelFiles)
            bytes += kModelFilesPerTriangle * triangles;
        bytes += ((size_.shapefiles ? kShapefilesPerTriangle : 0.0) +
                  (size_.geodatabase ? kGeodatabaseFilesPerTriangle : 0.0)) *
                 triangles;
    }
    return (margin ? 1.0 + kMargin : 1.0) * bytes;
}

double MemoryEstimate::leastNeed() const
{
    // A triangulation of n points has at least n - 2 triangles, and the net
    // holds every triangle of the finished mesh.
    return std::max(size_.constraintNodes - 2.0, 0.0) * static_cast<double>(sizeof(MeshTriangle));
}

double MemoryEstimate::threadsAddressSpace(MemoryStep step) const
{
    if (step > MemoryStep::ModelFiles || size_.threads <= 1)
        return 0.0;
    return (1.0 + kMargin) * kAddressSpaceUpToModelFiles.perThreadMiB * (size_.threads - 1) * 1024.0 * 1024.0;
}

std::vector<BuildSize::Zone> resolutionZones(const std::vector<Polygon>& polygons)
{
    const auto ringArea = [](const std::vector<Point2D>& points) {
        double twice = 0.0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Point2D& a = points[k];
            const Point2D& b = points[(k + 1) % points.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        return std::abs(twice) / 2.0;
    };
    std::vector<BuildSize::Zone> zones;
    for (const Polygon& polygon : polygons) {
        if (polygon.type != 9 || !(polygon.triangleTargetArea > 0.0))
            continue;
        double area = ringArea(polygon.points);
        for (const Polygon& inner : polygon.innerRings)
            area -= ringArea(inner.points);
        if (area > 0.0)
            zones.push_back({area, polygon.triangleTargetArea});
    }
    return zones;
}

double boundTrianglesOfRaster(const AreaGrid& grid, double domainArea, double maxArea)
{
    double inverse = 0.0;
    std::size_t cells = 0;
    for (const double value : grid.values) {
        if (value > 0.0 && std::isfinite(value)) {
            inverse += 1.0 / value;
            ++cells;
        }
    }
    const double mean = cells > 0 ? inverse / static_cast<double>(cells) : 1.0;
    return domainArea * mean / maxArea;
}

double boundTrianglesOfMesh(const TriangleNet& net)
{
    // A triangle's area is finite unless the triangle is broken: the sum is
    // taken without asking, and asking where it shows one that is not.
    double bound = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        if (t.desiredArea > 0.0f)
            bound += static_cast<double>(t.area) / static_cast<double>(t.desiredArea);
    }
    if (std::isfinite(bound))
        return bound;
    bound = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        if (t.desiredArea > 0.0f && std::isfinite(t.area))
            bound += static_cast<double>(t.area) / static_cast<double>(t.desiredArea);
    }
    return bound;
}

double preparationNeed(double points, double nodes, bool margin)
{
    return (margin ? 1.0 + kMargin : 1.0) * bytesOf(kPreparation, points, nodes);
}

namespace {

// The reading of the node files holds a record per point (NodeFileReader's
// OriginalPoint, 40 bytes) in a list sized once, and per thread a buffer of
// the piece it reads (1 MiB) and the scan beyond it.
constexpr double kReadingPerPoint = 40.0;
constexpr double kReadingPerThreadMiB = 2.0;

// What the process holds more at the first triangulation than once the
// points and the polygons are read: the points as the mesh takes them in
// place of the points as read, the area raster, and the polygons' nodes
// split at the interpolation spacing. Measured on the builds of
// kPreparation (2 threads, either triangulator): from 1.3 MiB (the example
// town) to 35.8 MiB (towngen's 1 km² town, 1.18 million points and 45,000
// nodes) and 32.9 MiB (the crowded town of rows, 500,000 points and 100,000
// nodes); the figures cover each of them.
constexpr PreparationNeed kPrepared = {20.0, 330.0, 2.0};

} // namespace

double readingNeed(double points, int threads)
{
    return (1.0 + kMargin) *
           (kReadingPerPoint * points + kReadingPerThreadMiB * std::max(threads, 1) * 1024.0 * 1024.0);
}

double readingHeld(double points, int threads)
{
    return readingNeed(points, threads) / (1.0 + kMargin);
}

namespace {

// What the process holds more at the start of each step than at the start
// of the first triangulation: the first mesh and its target areas, the
// mesher's input and what is left of its making (the input mesh too, where
// it was made), the topology and bin grids of the processing of the mesh,
// the elevations, per triangle of the finished mesh, per elevation point,
// per polygon node handed to the mesher and fixed; per triangulator (the
// Triangle library, the CM2 triangulator) and step (the first
// triangulation, the second, the processing of the mesh, the Z values, the
// model files, the exports). Measured with brindle on 1 and 8 threads,
// without a limit (the resident set and its anonymous part) and under
// ulimit -v of 1.5 times the peak (the address space), with and without
// the input mesh made at the first check: the example town at 20, 2, 0.7
// and 0.3, the same with ten times its points at 50 and 2, a plain square of
// 200 by 180 m with a house and a circle at 5 to 0.3, towngen's small town
// of seed 2 and its small town of row houses, its 1 km² towns of seed 1 and
// of row houses (seed 3), its town along one road, the town of real layout
// and the crowded towns of many houses (at 10, 40 and 1000) and of rows (at
// 40 and 1000): 7,000 to 480,000 triangles, 31,000 to 1.15 million points,
// 214 to 100,000 nodes. The figures are the smallest that cover every one
// of them, the resident set and the address space alike (each lies within
// 1.0 and 1.4 times what they held where that is more than 15 MiB, but for
// the second triangulation's, up to 2.1: the first mesh is 0.46 to 0.8 of
// the finished one); restNeed weighs them with the margin. A node handed to
// the mesher holds some 400 to 800 bytes beside the triangles: the crowded
// towns, whose nodes are many for their triangles, hold 700 to 800 bytes
// per triangle where the towns of few nodes hold 500 to 650 (the figures
// were 380 to 770 bytes per triangle before, without the nodes: a fine mesh
// of few nodes was weighed at 1.5 times what it held, and the crowded town
// of many houses at 1000 on one thread held 100 MiB of address space at the
// second triangulation where they said 76). The exports, not measured
// again, keep the figures before with the margin (970 bytes per triangle and
// 16 per point).
struct HeldGrowth {
    double perTriangle;
    double perPoint;
    double perNode;
    double fixedMiB;
};
constexpr HeldGrowth kHeldGrowth[2][6] = {
    {{0, 0, 0, 0}, {360, 0, 440, 3}, {490, 16, 400, 4}, {520, 4, 620, 4}, {580, 32, 270, 3}, {880, 15, 0, 0}},
    {{0, 0, 0, 0}, {280, 0, 630, 3}, {600, 16, 460, 4}, {630, 12, 440, 4}, {640, 24, 740, 4}, {880, 15, 0, 0}},
};

} // namespace

double MemoryEstimate::heldAt(MemoryStep step, double area, bool upper) const
{
    const HeldGrowth& growth = kHeldGrowth[size_.triangulator == 1 ? 0 : 1][static_cast<int>(step)];
    return (1.0 + kMargin) * (growth.perTriangle * trianglesAt(area, upper) + growth.perPoint * size_.points +
                              growth.perNode * size_.constraintNodes + growth.fixedMiB * 1024.0 * 1024.0);
}

double MemoryEstimate::stepNeed(MemoryStep step, double area, bool upper, bool filesHoldRoom, bool addressSpace,
                                double held) const
{
    const double own = needAt(step, area, upper, filesHoldRoom, addressSpace);
    // Within the figures: no more than they allow a mesh at the top of the
    // estimate's spread.
    if (step == MemoryStep::FirstTriangulation || held < 0.0 || held > heldAt(step, area, true))
        return own;
    const double whole = needAt(MemoryStep::FirstTriangulation, area, upper, filesHoldRoom, addressSpace);
    return std::min(own, std::max(whole - held, 0.0));
}

double MemoryEstimate::restNeed(MemoryStep step, double area, bool upper, bool filesHoldRoom,
                                bool addressSpace, double held) const
{
    // The figures cover what each step holds; a run that holds less now
    // than they say may still come to hold all they say later.
    const double estimated = heldAt(step, area, upper);
    const double now = held >= 0.0 ? std::min(estimated, held) : estimated;
    double rest = stepNeed(step, area, upper, filesHoldRoom, addressSpace, held >= 0.0 ? held : now);
    // Where the process holds no more than the figures say, a later check
    // that finds it so weighs no more than the build from the first
    // triangulation on less what the process holds now.
    const bool withinFigures = held < 0.0 || held <= heldAt(step, area, true);
    const double whole =
        std::max(needAt(MemoryStep::FirstTriangulation, area, upper, filesHoldRoom, addressSpace) -
                     (held >= 0.0 ? held : now),
                 0.0);
    const MemoryStep last = size_.geodatabase || size_.shapefiles ? MemoryStep::Exports : MemoryStep::ModelFiles;
    for (int k = static_cast<int>(step) + 1; k <= static_cast<int>(last); ++k) {
        const MemoryStep later = static_cast<MemoryStep>(k);
        const double weighed = std::max(heldAt(later, area, upper) - now, 0.0) +
                               needAt(later, area, upper, filesHoldRoom, addressSpace);
        rest = std::max(rest, withinFigures ? std::min(weighed, whole) : weighed);
    }
    return rest;
}

double preparationGrowth(double points, double nodes)
{
    return (1.0 + kMargin) * bytesOf(kPrepared, points, nodes);
}
