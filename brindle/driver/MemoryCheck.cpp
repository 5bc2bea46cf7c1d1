#include "brindle/driver/MemoryCheck.h"

#include "Common/Polygon.h"
#include "Common/Reporting.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"

#include <linux/magic.h>
#include <malloc.h>
#include <omp.h>
#include <pthread.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The triangles of a finished mesh of maxtrianglesize s: sqrt((perBound *
// bound(s))^2 + nodes^2). bound(s) is the domain over its target areas: the
// raster's values times s, and in a resolution area its own target area (at
// most s), which does not follow s. Where the target areas are small, they
// make the triangles (a mesh under an area bound holds 1.3 to 1.5 triangles
// per bound); where they are large, the polygons' nodes do, whatever s: their
// segments are split at the interpolation spacing, the triangles grow away
// from them, and the mesh stops falling with s (the example town keeps 12,700
// triangles from maxtrianglesize 50 to 1000). In between the two add up in
// squares. Before meshing, nodes is perNode per polygon node. After the first
// pass, where more than half of its triangles lie beyond those its target
// areas account for (firstPerBound per bound triangle), nodes is
// perFirstNode per such triangle, which follows the narrow gaps and short
// segments of the polygons better (held within the nodes' spread before
// meshing); where fewer do, the first mesh tells little of the nodes and
// their estimate before meshing stays.
//
// Fitted on the example town (at resolution 1 and 5), the small town of
// towngen's seed 2 and its 1 km² town, at maxtrianglesize 0.3 to 1000 (2,900
// to 880,000 triangles). Measured, the finished mesh over the estimate, on
// 75 meshes of those and of inputs the figures were not fitted on (the small
// town of seed 3, the example town with doubled streets and with ten times
// its points, the 1 km² town at resolution 5, the town of real layout of the
// shared fixtures); the test MemoryEstimate.CoversTheMeshesBrindleBuilt holds
// 41 of them:
//
//   triangulator      before meshing          after the first pass
//                     fitted on   all         fitted on   all
//   Triangle library  0.85-1.28   0.85-1.64   0.79-1.12   0.79-1.48
//   CM2 triangulator  0.68-1.12   0.68-1.61   0.69-1.15   0.69-1.15
//
// The estimate is least sure where the nodes make the triangles: the town of
// real layout, whose walls and short segments ask for 1.6 times the
// triangles per node of the towns of towngen, gives the tops. Where the
// target areas make them it lies within 0.97 to 1.09 of the mesh (the CM2
// triangulator at resolution 5 meshes a fine size with 0.68 of it).
struct MeshShape {
    double perBound;
    double perNode;
    double perFirstNode;
};
constexpr MeshShape kShape[2] = {{1.5, 2.1, 1.6}, {1.33, 5.0, 2.45}};
constexpr double kFirstPerBound = 1.1;

// The top of that spread, with room to spare, for the bound's and the nodes'
// part apart: a size is named only where its build fits with them. With
// them the estimate at every size covers every mesh measured, before meshing
// (at most 0.96 of it) and after the first pass (0.95; at larger sizes from
// the first mesh at a smaller one, 0.97).
struct Spread {
    double bound;
    double nodes;
};
constexpr Spread kSpreadBeforeMeshing = {1.25, 1.9};
constexpr Spread kSpreadAfterFirstPass[2] = {{1.3, 1.6}, {1.3, 1.35}};

// What the steps from one step to the end of the build take beyond what the
// process holds when it starts: per triangle of the finished mesh, per
// elevation point, per cell of the bin grid, and fixed.
struct StepNeed {
    double perTriangle;
    double perPoint;
    double perCell;
    double fixedMiB;
};

// Per triangulator (Triangle library, CM2 triangulator) and step (in the
// order of MemoryStep). Measured
// with brindle on 8 threads (and on 1) with and without the geodatabase
// export: the example town at maxtrianglesize 20, 2, 0.7 and 0.3 (7,000 to
// 330,000 triangles, 54,000 points), the 1 km² town of towngen at 50, 10, 4
// and 2 (90,000 to 950,000 triangles, 1.15 million points), the city of the
// benchmarks at 50 and 10 (0.76 to 2.1 million triangles, 9.9 million
// points), the example town with 15 times its points (0.8 million) at 50,
// 20, 2 and 0.7, and a plain square of 200 m with a house and 40,000 points
// at 5 to 0.3 (20,000 to 330,000 triangles): the resident set at the start
// of every step and its peak after it. The figures are the smallest that
// cover the growth of every one of those builds (each at or above its
// measured peak); the build that they cover most loosely comes to 1.21 times
// its peak before the margin.
constexpr StepNeed kNeed[2][6] = {
    {{540, 28, 340, 7.0}, {230, 12, 460, 9.4}, {140, 32, 140, 5.0},
     {100, 20, 60, 5.5}, {60, 0, 0, 6.4}, {20, 4, 0, 0.25}},
    {{660, 20, 120, 9.0}, {370, 16, 200, 11.2}, {100, 36, 200, 10.7},
     {80, 16, 120, 10.6}, {30, 0, 0, 9.4}, {20, 4, 0, 0.25}},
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

// Beyond the figures: 10 % of the estimated growth, for what the builds did
// not show (other machines, other inputs). With it every build measured
// needs at least 1.007 and at most 1.243 times its peak: none of them is
// refused under a limit of 1.25 times its peak.
constexpr double kMargin = 0.10;

// The share of the room that the smallest maxtrianglesize that fits leaves free.
constexpr double kCushion = 0.03;

// The largest maxtrianglesize a control file may set.
constexpr double kLargestArea = 1000.0;

const char* stepText(MemoryStep step)
{
    switch (step) {
    case MemoryStep::FirstTriangulation:
        return "the first triangulation";
    case MemoryStep::SecondTriangulation:
        return "the second triangulation";
    case MemoryStep::MeshProcessing:
        return "the processing of the triangle mesh";
    case MemoryStep::Elevations:
        return "the calculation of the Z values";
    case MemoryStep::ModelFiles:
        return "the display decimation and the model files";
    case MemoryStep::Exports:
        return "the export of the mesh";
    }
    return "the build";
}

// value rounded up to two significant digits.
double roundUpTwoDigits(double value)
{
    const double unit = std::pow(10.0, std::floor(std::log10(value)) - 1.0);
    return std::ceil(value / unit * (1.0 - 1e-12)) * unit;
}

std::string squareMetres(double area)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(area < 100.0 ? 2 : 0) << area << " m²";
    return text.str();
}

std::string countText(double value)
{
    std::ostringstream number;
    number << std::fixed << std::setprecision(0) << value;
    return number.str();
}

std::string areaText(double value)
{
    std::ostringstream number;
    number << value;
    return number.str();
}

// The address space of the allocator's arenas beyond the first that holds no
// data yet: each arena reserves 64 MiB (its heap) when it is made and uses
// it as it grows. From malloc_info: every <heap> from the second on with
// its "total" address space in use and its "subheaps".
double spareArenaSpace()
{
#ifdef __GLIBC__
    char* buffer = nullptr;
    std::size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    if (stream == nullptr)
        return 0.0;
    const int status = malloc_info(0, stream);
    std::fclose(stream);
    const std::string xml = status == 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
    std::free(buffer);
    constexpr double kHeapBytes = 64.0 * 1024.0 * 1024.0;
    const auto sizeOf = [&](std::size_t from, std::size_t to, const std::string& type) {
        const std::string key = "<aspace type=\"" + type + "\" size=\"";
        const std::size_t at = xml.find(key, from);
        return at < to ? std::strtod(xml.c_str() + at + key.size(), nullptr) : -1.0;
    };
    double spare = 0.0;
    std::size_t heap = xml.find("<heap nr=\"0\"");
    while (heap != std::string::npos) {
        const std::size_t next = xml.find("<heap nr=", heap + 1);
        const std::size_t end = next == std::string::npos ? xml.size() : next;
        if (xml.compare(heap, 12, "<heap nr=\"0\"") != 0) {
            const double total = sizeOf(heap, end, "total");
            const double heaps = std::max(sizeOf(heap, end, "subheaps"), 1.0);
            if (total >= 0.0)
                spare += std::max(heaps * kHeapBytes - total, 0.0);
        }
        heap = next;
    }
    return spare;
#else
    return 0.0;
#endif
}

} // namespace

double threadAddressSpace()
{
    double stacks = 0.0;
#pragma omp parallel reduction(+ : stacks)
    {
        pthread_attr_t attributes;
        if (omp_get_thread_num() != 0 && pthread_getattr_np(pthread_self(), &attributes) == 0) {
            std::size_t bytes = 0;
            if (pthread_attr_getstacksize(&attributes, &bytes) == 0)
                stacks += static_cast<double>(bytes);
            pthread_attr_destroy(&attributes);
        }
    }
    return stacks + spareArenaSpace();
}

namespace {

// The limit and what holds it, for the message.
std::string limitText(const MemoryRoom& room)
{
    const std::string limit = memorySizeText(static_cast<double>(room.limit), SizeRounding::Nearest);
    const std::string held = memorySizeText(static_cast<double>(room.held), SizeRounding::Nearest);
    switch (room.kind) {
    case MemoryRoom::Kind::AddressSpace:
        return "the address-space limit (ulimit -v) of " + limit + ", less the " + held +
               " of address space the run has mapped";
    case MemoryRoom::Kind::Cgroup: {
        // What holds the limit: the run, and where they hold a MiB or more,
        // the other processes and the shared memory and tmpfs files.
        std::vector<std::string> holders = {held + " the run holds"};
        const auto mebibyteOrMore = [](std::uint64_t bytes) { return bytes >= 1024 * 1024; };
        if (mebibyteOrMore(room.others))
            holders.push_back(memorySizeText(static_cast<double>(room.others), SizeRounding::Nearest) +
                              " other processes under that limit hold");
        if (mebibyteOrMore(room.shared))
            holders.push_back(memorySizeText(static_cast<double>(room.shared), SizeRounding::Nearest) +
                              " of shared memory and tmpfs files charged to it");
        std::string text = "the memory limit of " + limit + " that " + room.file + " sets, less the ";
        for (std::size_t k = 0; k < holders.size(); ++k)
            text += (k == 0 ? "" : k + 1 == holders.size() ? " and the " : ", the ") + holders[k];
        return text;
    }
    case MemoryRoom::Kind::Physical:
        break;
    }
    return "the physical memory of " + limit + ", less the " + held + " the run holds";
}

} // namespace

std::string memorySizeText(double bytes, SizeRounding rounding)
{
    const double mebibytes = std::max(bytes, 0.0) / (1024.0 * 1024.0);
    const bool gibibytes = mebibytes >= 1023.5;
    const double value = gibibytes ? mebibytes / 1024.0 : mebibytes;
    // Three significant digits, whole units from 100 on.
    const int decimals = value >= 100.0 ? 0 : value >= 10.0 ? 1 : 2;
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    const double rounded = (rounding == SizeRounding::Up     ? std::ceil(scaled * (1.0 - 1e-12))
                            : rounding == SizeRounding::Down ? std::floor(scaled * (1.0 + 1e-12))
                                                             : std::round(scaled)) /
                           scale;
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << rounded << (gibibytes ? " GiB" : " MiB");
    return text.str();
}

bool isMemoryFileSystem(const std::string& folder)
{
    struct statfs system {};
    if (statfs(folder.c_str(), &system) != 0)
        return false;
    return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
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
    double bound = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        if (t.desiredArea > 0.0f && std::isfinite(t.area))
            bound += static_cast<double>(t.area) / static_cast<double>(t.desiredArea);
    }
    return bound;
}

MemoryCheck::MemoryCheck() : MemoryCheck([] { return memoryRoom(); }) {}

MemoryCheck::MemoryCheck(RoomReader reader, ThreadSpaceReader threadSpace)
    : reader_(std::move(reader)), threadSpace_(std::move(threadSpace))
{
}

void MemoryCheck::start(const BuildSize& size)
{
    size_ = size;
    started_ = size.maxArea > 0.0;
    meshKnown_ = false;
    firstTriangles_ = 0.0;
    firstBound_ = 0.0;
    startHeld_ = 0.0;
    triangles_ = started_ ? trianglesAt(size_.maxArea) : 0.0;
}

void MemoryCheck::firstMeshMade(double boundTriangles, double firstTriangles)
{
    firstBound_ = boundTriangles;
    firstTriangles_ = firstTriangles;
    triangles_ = trianglesAt(size_.maxArea);
}

void MemoryCheck::meshFinished(double triangles)
{
    meshKnown_ = true;
    triangles_ = triangles;
}

double MemoryCheck::triangles() const
{
    return triangles_;
}

double MemoryCheck::boundAt(double area) const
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

double MemoryCheck::firstMeshBeyondBound() const
{
    const double bounded = kFirstPerBound * firstBound_;
    return firstTriangles_ > bounded ? std::sqrt(firstTriangles_ * firstTriangles_ - bounded * bounded) : 0.0;
}

bool MemoryCheck::firstMeshShowsNodes() const
{
    // Where the target areas account for most of the first mesh, it tells
    // little of what the nodes make at larger sizes.
    return firstTriangles_ > 0.0 && firstMeshBeyondBound() >= 0.5 * firstTriangles_;
}

double MemoryCheck::nodeTriangles() const
{
    const MeshShape& shape = kShape[size_.triangulator == 1 ? 0 : 1];
    const double beforeMeshing = shape.perNode * size_.constraintNodes;
    if (!firstMeshShowsNodes())
        return beforeMeshing;
    return std::clamp(shape.perFirstNode * firstMeshBeyondBound(), beforeMeshing / kSpreadBeforeMeshing.nodes,
                      beforeMeshing * kSpreadBeforeMeshing.nodes);
}

double MemoryCheck::modelAt(double area, bool upper) const
{
    const int kind = size_.triangulator == 1 ? 0 : 1;
    Spread spread = {1.0, 1.0};
    if (upper) {
        spread.bound = (firstTriangles_ > 0.0 ? kSpreadAfterFirstPass[kind] : kSpreadBeforeMeshing).bound;
        spread.nodes = (firstMeshShowsNodes() ? kSpreadAfterFirstPass[kind] : kSpreadBeforeMeshing).nodes;
    }
    return std::hypot(spread.bound * kShape[kind].perBound * boundAt(area), spread.nodes * nodeTriangles());
}

double MemoryCheck::trianglesAt(double area, bool upper) const
{
    const double model = modelAt(area, upper);
    if (meshKnown_) {
        // The finished mesh's count, in the proportion of the estimate.
        const double atSize = modelAt(size_.maxArea, false);
        return atSize > 0.0 ? triangles_ * model / atSize : triangles_ * size_.maxArea / area;
    }
    // The finished mesh holds at least the first mesh's triangles.
    return area == size_.maxArea ? std::max(model, firstTriangles_) : model;
}

double MemoryCheck::needAt(MemoryStep step, double area, bool upper) const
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
                   need.fixedMiB * 1024.0 * 1024.0;
    if (size_.geodatabase)
        bytes += kGeodatabasePerTriangle * triangles;
    if (size_.memoryFiles && filesHoldRoom_) {
        if (step <= MemoryStep::ModelFiles)
            bytes += kModelFilesPerTriangle * triangles;
        bytes += ((size_.shapefiles ? kShapefilesPerTriangle : 0.0) +
                  (size_.geodatabase ? kGeodatabaseFilesPerTriangle : 0.0)) *
                 triangles;
    }
    return (1.0 + kMargin) * bytes;
}

double MemoryCheck::need(MemoryStep step) const
{
    return started_ ? needAt(step, size_.maxArea) : 0.0;
}

bool MemoryCheck::fitsAt(MemoryStep step, double area, bool upper, double room, double meshHeld) const
{
    // A build at area holds meshHeld in proportion to its triangles when it
    // reaches step, and needs needAt beyond that. It is to fit with a cushion
    // of kCushion of the room: what a run holds varies a little from run to
    // run, and a build just at the limit would be refused again.
    const double triangles = trianglesAt(size_.maxArea);
    const double held = triangles > 0.0 ? meshHeld * trianglesAt(area, upper) / triangles : 0.0;
    return held + needAt(step, area, upper) <= (1.0 - kCushion) * (room + meshHeld);
}

double MemoryCheck::smallestFittingArea(MemoryStep step, double room, double meshHeld) const
{
    if (!(size_.maxArea <= kLargestArea) || !fitsAt(step, kLargestArea, true, room, meshHeld))
        return 0.0;
    if (fitsAt(step, size_.maxArea, true, room, meshHeld))
        return size_.maxArea;
    // The need falls as the size grows: the smallest that fits, in halving
    // steps on a scale of ratios.
    double low = size_.maxArea, high = kLargestArea;
    for (int k = 0; k < 100 && high / low > 1.0 + 1e-9; ++k) {
        const double middle = std::sqrt(low * high);
        (fitsAt(step, middle, true, room, meshHeld) ? high : low) = middle;
    }
    return std::min(roundUpTwoDigits(high), kLargestArea);
}

bool MemoryCheck::largestMayFit(MemoryStep step, double room, double meshHeld) const
{
    // The estimate itself, without its margin and the cushion: what the
    // build at the largest size needs as far as anything measured tells.
    if (!(size_.maxArea <= kLargestArea))
        return false;
    const double triangles = trianglesAt(size_.maxArea);
    const double held = triangles > 0.0 ? meshHeld * trianglesAt(kLargestArea) / triangles : 0.0;
    return held + needAt(step, kLargestArea) / (1.0 + kMargin) <= room + meshHeld;
}

int MemoryCheck::check(MemoryStep step)
{
    if (!started_)
        return 0;
    const MemoryRoom room = reader_();
    // Files take no address space.
    filesHoldRoom_ = room.kind != MemoryRoom::Kind::AddressSpace;
    if (step == MemoryStep::FirstTriangulation)
        startHeld_ = static_cast<double>(room.held);
    const double needed = need(step);
    const double available = static_cast<double>(room.room());
    if (needed <= available)
        return 0;

    const double meshHeld = std::max(0.0, static_cast<double>(room.held) - startHeld_);
    std::ostringstream text;
    if (!meshKnown_)
        text << "maxtrianglesize " << areaText(size_.maxArea) << " asks for about " << countText(triangles_)
             << " triangles on the model domain of " << squareMetres(size_.domainArea) << ", which need about ";
    else
        text << "the mesh of " << countText(triangles_) << " triangles for maxtrianglesize "
             << areaText(size_.maxArea) << " on the model domain of " << squareMetres(size_.domainArea)
             << " needs about ";
    text << memorySizeText(needed, SizeRounding::Up) << " of memory from " << stepText(step) << " on, but "
         << (available >= 0.01 * 1024.0 * 1024.0 ? "only " + memorySizeText(available, SizeRounding::Down) + " are available"
                                                  : std::string("nothing is available"))
         << " (" << limitText(room) << "); " << advice(step, room, available, meshHeld);
    return reportError(text.str(), 1);
}

std::string MemoryCheck::advice(MemoryStep step, const MemoryRoom& room, double available, double meshHeld) const
{
    const double smallest = smallestFittingArea(step, available, meshHeld);
    const std::string largest = areaText(kLargestArea);
    // Under a limit of the address space every thread maps a stack, and an
    // arena of the memory allocator where it has one of its own: on one
    // thread the run maps less.
    std::string threads;
    double oneThread = 0.0;
    if (room.kind == MemoryRoom::Kind::AddressSpace && size_.threads > 1) {
        const double fewer = threadSpace_();
        const bool ownFits = fitsAt(step, size_.maxArea, true, available + fewer, meshHeld);
        oneThread = ownFits ? size_.maxArea : smallestFittingArea(step, available + fewer, meshHeld);
        threads = std::to_string(size_.threads) + " threads ran, and one (OMP_NUM_THREADS=1) maps about " +
                  memorySizeText(fewer, SizeRounding::Down) + " less";
        if (ownFits)
            threads += ": on one the build fits at this size";
        else if (oneThread > 0.0 && (smallest == 0.0 || oneThread < smallest))
            threads += ": on one maxtrianglesize " + areaText(oneThread) + " fits";
        else if (oneThread == 0.0)
            threads += ": on one no maxtrianglesize up to " + largest + " fits either";
    }
    const std::string fewerThreads = threads.empty() ? std::string() : ", or fewer threads: " + threads;
    if (smallest > 0.0)
        return "choose a larger maxtrianglesize (at least " + areaText(smallest) + " here)" + fewerThreads;
    if (largestMayFit(step, available, meshHeld))
        return "maxtrianglesize " + largest + " may fit, but the estimate cannot promise it" +
               (threads.empty() ? ": give it more memory or fewer elevation points" : fewerThreads);
    if (oneThread > 0.0)
        return "on " + std::to_string(size_.threads) + " threads no maxtrianglesize up to " + largest +
               " fits, on fewer it does: " + threads;
    return "no maxtrianglesize up to " + largest + " makes the build fit: give it more memory or fewer elevation "
           "points" + (threads.empty() ? std::string() : " (" + threads + ")");
}
