#include "brindle/driver/MemoryCheck.h"

#include "Common/Reporting.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The triangles of a finished mesh: sqrt((perBound * bound)^2 + (perNode *
// nodes)^2). Where the target areas are small, the area bound makes the
// triangles (a mesh under an area bound holds 1.3 to 1.5 triangles per
// bound); where they are large, the polygons' nodes do (their segments are
// split at the interpolation spacing and the triangles grow away from them);
// in between the two add up in squares. Fitted on the builds below, to within
// 13 % for the CM2 triangulator and 6 % for the Triangle library.
struct MeshShape {
    double perBound;
    double perNode;
};
constexpr MeshShape kShape[2] = {{1.5, 1.8}, {1.33, 4.7}};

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

// Beyond the figures: 10 % of the estimated growth, for what the builds did
// not show (other machines, other inputs). With it every build measured
// needs at least 1.007 and at most 1.243 times its peak: none of them is
// refused under a limit of 1.25 times its peak.
constexpr double kMargin = 0.10;

// The share of the room that the smallest maxtrianglesize that fits leaves free.
constexpr double kCushion = 0.03;

// How far the triangles of a build at another maxtrianglesize may lie above
// their estimate, while it is one: before meshing the estimate from the
// domain is within 13 % (CM2 triangulator) and 6 % (Triangle library) of
// the meshes measured; after the first pass, from its target areas, it is
// closer. A size named as the smallest that fits must fit at the steps after
// too, whose checks know the mesh better.
constexpr double kSpreadBeforeMeshing[2] = {1.08, 1.15};
constexpr double kSpreadAfterFirstPass = 1.05;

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

// The limit and what holds it, for the message.
std::string limitText(const MemoryRoom& room)
{
    const std::string limit = memorySizeText(static_cast<double>(room.limit), SizeRounding::Nearest);
    const std::string held = memorySizeText(static_cast<double>(room.held), SizeRounding::Nearest);
    switch (room.kind) {
    case MemoryRoom::Kind::AddressSpace:
        return "the address-space limit (ulimit -v) of " + limit + ", less the " + held +
               " of address space the run has mapped";
    case MemoryRoom::Kind::Cgroup:
        return "the memory limit of " + limit + " that " + room.file + " sets, less the " + held +
               " the run holds" +
               (room.others >= 1024 * 1024 ? " and the " + memorySizeText(static_cast<double>(room.others), SizeRounding::Nearest) +
                                      " other processes under that limit hold"
                                : std::string());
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

MemoryCheck::MemoryCheck(RoomReader reader) : reader_(std::move(reader)) {}

void MemoryCheck::start(const BuildSize& size)
{
    size_ = size;
    started_ = size.maxArea > 0.0;
    meshKnown_ = false;
    firstTriangles_ = 0.0;
    startHeld_ = 0.0;
    triangles_ = trianglesAt(1.0);
}

void MemoryCheck::firstMeshMade(double boundTriangles, double firstTriangles)
{
    size_.boundTriangles = boundTriangles;
    firstTriangles_ = firstTriangles;
    triangles_ = trianglesAt(1.0);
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

double MemoryCheck::trianglesAt(double stretch) const
{
    const MeshShape& shape = kShape[size_.triangulator == 1 ? 0 : 1];
    const double bound = shape.perBound * size_.boundTriangles;
    const double nodes = shape.perNode * size_.constraintNodes;
    const double model = std::hypot(bound / stretch, nodes);
    if (meshKnown_) {
        // The finished mesh's count, with the model's shares of area and
        // nodes (all of the area bound without a model).
        const double atSize = std::hypot(bound, nodes);
        return atSize > 0.0 ? triangles_ * model / atSize : triangles_ / stretch;
    }
    return stretch == 1.0 ? std::max(model, firstTriangles_) : model;
}

double MemoryCheck::spread() const
{
    return meshKnown_ ? 1.0
                      : (firstTriangles_ > 0.0 ? kSpreadAfterFirstPass
                                               : kSpreadBeforeMeshing[size_.triangulator == 1 ? 0 : 1]);
}

double MemoryCheck::needAt(MemoryStep step, double stretch, double spread) const
{
    const StepNeed& need = kNeed[size_.triangulator == 1 ? 0 : 1][static_cast<int>(step)];
    const double triangles = spread * trianglesAt(stretch);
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
    return (1.0 + kMargin) * bytes;
}

double MemoryCheck::need(MemoryStep step) const
{
    return started_ ? needAt(step, 1.0) : 0.0;
}

double MemoryCheck::smallestFittingArea(MemoryStep step, double room, double meshHeld) const
{
    // A build at maxArea * stretch holds meshHeld in proportion to its
    // triangles when it reaches step, and needs needAt beyond that. It is
    // to fit with a cushion of kCushion of the room: what a run holds varies
    // a little from run to run, and a build just at the limit would be
    // refused again.
    const double triangles = trianglesAt(1.0);
    const auto fits = [&](double stretch) {
        const double held = triangles > 0.0 ? meshHeld * trianglesAt(stretch) / triangles : 0.0;
        return held + needAt(step, stretch, spread()) <= (1.0 - kCushion) * (room + meshHeld);
    };
    const double largest = kLargestArea / size_.maxArea;
    if (!(largest >= 1.0) || !fits(largest))
        return 0.0;
    if (fits(1.0))
        return size_.maxArea;
    double low = 1.0, high = largest;
    for (int k = 0; k < 100 && high / low > 1.0 + 1e-9; ++k) {
        const double middle = std::sqrt(low * high);
        (fits(middle) ? high : low) = middle;
    }
    return std::min(roundUpTwoDigits(size_.maxArea * high), kLargestArea);
}

int MemoryCheck::check(MemoryStep step)
{
    if (!started_)
        return 0;
    const MemoryRoom room = reader_();
    if (step == MemoryStep::FirstTriangulation)
        startHeld_ = static_cast<double>(room.held);
    const double needed = need(step);
    const double available = static_cast<double>(room.room());
    if (needed <= available)
        return 0;

    const double meshHeld = std::max(0.0, static_cast<double>(room.held) - startHeld_);
    const double smallest = smallestFittingArea(step, available, meshHeld);
    std::ostringstream text;
    const auto count = [](double value) {
        std::ostringstream number;
        number << std::fixed << std::setprecision(0) << value;
        return number.str();
    };
    const auto area = [](double value) {
        std::ostringstream number;
        number << value;
        return number.str();
    };
    if (!meshKnown_)
        text << "maxtrianglesize " << area(size_.maxArea) << " asks for about " << count(triangles_)
             << " triangles on the model domain of " << squareMetres(size_.domainArea) << ", which need about ";
    else
        text << "the mesh of " << count(triangles_) << " triangles for maxtrianglesize " << area(size_.maxArea)
             << " on the model domain of " << squareMetres(size_.domainArea) << " needs about ";
    text << memorySizeText(needed, SizeRounding::Up) << " of memory from " << stepText(step) << " on, but "
         << (available >= 0.01 * 1024.0 * 1024.0 ? "only " + memorySizeText(available, SizeRounding::Down) + " are available"
                                                  : std::string("nothing is available"))
         << " (" << limitText(room) << "); ";
    if (smallest > 0.0)
        text << "choose a larger maxtrianglesize (at least " << area(smallest) << " here)";
    else
        text << "no maxtrianglesize up to " << area(kLargestArea)
             << " makes the build fit: give it more memory or fewer elevation points";
    return reportError(text.str(), 1);
}
