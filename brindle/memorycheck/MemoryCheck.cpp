#include "brindle/memorycheck/MemoryCheck.h"

#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"

#include <linux/magic.h>
#include <omp.h>
#include <pthread.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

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

// value rounded down to two significant digits.
double roundDownTwoDigits(double value)
{
    const double unit = std::pow(10.0, std::floor(std::log10(value)) - 1.0);
    return std::floor(value / unit * (1.0 + 1e-12)) * unit;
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

// The most points, up to points, for which need(points) stays within bytes;
// need grows with the points.
double pointsThatFit(const std::function<double(double)>& need, double bytes, double points)
{
    if (!(need(0.0) <= bytes))
        return 0.0;
    if (need(points) <= bytes)
        return points;
    double low = 0.0, high = points;
    for (int k = 0; k < 64 && high - low > 0.5; ++k) {
        const double middle = 0.5 * (low + high);
        (need(middle) <= bytes ? low : high) = middle;
    }
    return low;
}

// What the rest of the run takes beyond what the process holds now, for
// that many points, from the reading of the node files on (reading) or from
// the preparation on, with the build ahead where it is known: the most of
// its phases, the build's at the top of the estimate's spread.
double restBeforeMeshing(double points, double nodes, bool reading, const std::optional<BuildSize>& ahead,
                         bool addressSpace)
{
    // The polygons' nodes as the preparation splits them, where ahead tells them.
    const double polygonNodes = ahead ? ahead->constraintNodes : nodes;
    const double read = reading ? readingHeld(points, parallel::threadCount()) : 0.0;
    double rest = std::max(reading ? readingNeed(points, parallel::threadCount()) : 0.0,
                           read + preparationNeed(points, polygonNodes));
    if (ahead) {
        MemoryEstimate build;
        BuildSize size = *ahead;
        size.points = points;
        build.start(size);
        rest = std::max(rest, read + preparationGrowth(points, polygonNodes) +
                                  build.restNeed(MemoryStep::FirstTriangulation, size.maxArea, true, !addressSpace,
                                                 addressSpace));
    }
    return rest;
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
    return stacks;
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
        std::string text = "the memory limit of " + limit + " that " + room.file +
                           (room.key.empty() ? " sets" : " states as " + room.key) + ", less the ";
        for (std::size_t k = 0; k < holders.size(); ++k)
            text += (k == 0 ? "" : k + 1 == holders.size() ? " and the " : ", the ") + holders[k];
        return text;
    }
    case MemoryRoom::Kind::Physical:
        break;
    }
    return "the physical memory of " + limit + ", less the " + held + " the run holds";
}

// What is available, and the limit and what holds it, for the message: "only
// 12 MiB are available (the memory limit of ...)".
std::string availableText(double available, const MemoryRoom& room)
{
    return (available >= 0.01 * 1024.0 * 1024.0
                ? "only " + memorySizeText(available, SizeRounding::Down) + " are available"
                : std::string("nothing is available")) +
           " (" + limitText(room) + ")";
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

MemoryCheck::MemoryCheck() : MemoryCheck([] { return memoryRoom(); }) {}

MemoryCheck::MemoryCheck(RoomReader reader, ThreadSpaceReader threadSpace)
    : reader_(std::move(reader)), threadSpace_(std::move(threadSpace))
{
}

int MemoryCheck::checkReading(double points, const AheadReader& ahead)
{
    const MemoryRoom room = reader_();
    const double needed = readingNeed(points, parallel::threadCount());
    if (needed <= static_cast<double>(room.room()))
        return 0;
    return refuseBeforeMeshing("the reading of " + countText(points) + " elevation points", needed, room, points, 0.0,
                               true, ahead);
}

int MemoryCheck::checkPreparation(double points, double nodes, const AheadReader& ahead)
{
    const MemoryRoom room = reader_();
    const double needed = preparationNeed(points, nodes);
    if (logFigures_)
        std::cout << "Memory check before the model preparation of " << countText(points) << " elevation points and "
                  << countText(nodes) << " polygon nodes: needs about " << memorySizeText(needed, SizeRounding::Up)
                  << std::endl;
    if (needed <= static_cast<double>(room.room()))
        return 0;
    return refuseBeforeMeshing("the model preparation of " + countText(points) + " elevation points and " +
                                   countText(nodes) + " polygon nodes",
                               needed, room, points, nodes, false, ahead);
}

int MemoryCheck::refuseBeforeMeshing(const std::string& what, double needed, const MemoryRoom& room, double points,
                                     double nodes, bool reading, const AheadReader& ahead)
{
    const double available = static_cast<double>(room.room());
    const bool addressSpace = room.kind == MemoryRoom::Kind::AddressSpace;
    const std::optional<BuildSize> build = ahead ? ahead(available, addressSpace) : std::nullopt;
    // What the rest of the run needs beyond the room, with the cushion that
    // a size named keeps; and how many points the room holds so. The rest
    // grows with the points in a straight line in each of its phases: the
    // points that fit are the fewest that one of them allows.
    const auto rest = [&](double p) { return restBeforeMeshing(p, nodes, reading, build, addressSpace); };
    const double more = rest(points) / (1.0 - kCushion) - available;
    const double within = (1.0 - kCushion) * available;
    const double fewer = pointsThatFit(rest, within, points);
    std::ostringstream text;
    text << what << " needs about " << memorySizeText(needed, SizeRounding::Up) << " of memory, but "
         << availableText(available, room) << "; give the run " << memorySizeText(more, SizeRounding::Up)
         << " more memory, or fewer elevation points";
    if (fewer >= 1.0)
        text << " (about " << countText(roundDownTwoDigits(fewer)) << " would fit)";
    return reportError(text.str(), 1);
}

void MemoryCheck::start(const BuildSize& size, InputMeshReader inputMesh)
{
    started_ = size.maxArea > 0.0;
    startHeld_ = 0.0;
    startKind_ = MemoryRoom::Kind::Physical;
    inputMesh_ = std::move(inputMesh);
    estimate_.start(size);
}

void MemoryCheck::nodesChange()
{
    inputMesh_ = nullptr;
}

void MemoryCheck::firstMeshMade(double boundTriangles, double firstTriangles)
{
    estimate_.firstMeshMade(boundTriangles, firstTriangles);
}

void MemoryCheck::meshFinished(double triangles)
{
    estimate_.meshFinished(triangles);
}

double MemoryCheck::triangles() const
{
    return estimate_.triangles();
}

double MemoryCheck::trianglesAt(double area, bool upper) const
{
    return estimate_.trianglesAt(area, upper);
}

double MemoryCheck::needAt(MemoryStep step, double area, bool upper) const
{
    return estimate_.needAt(step, area, upper, !addressSpace_, addressSpace_);
}

double MemoryCheck::need(MemoryStep step) const
{
    return started_ ? needAt(step, estimate_.size().maxArea) : 0.0;
}

double MemoryCheck::sizeNeed(MemoryStep step, double area, bool upper, double meshHeld) const
{
    // A build at area holds meshHeld in proportion to its triangles when it
    // reaches step, and needs beyond that what the checks of this step and
    // of every step after it weigh (restNeed). It is to fit with a cushion
    // of kCushion of the room: what a run holds varies a little from run to
    // run, and a build just at the limit would be refused again.
    const double triangles = estimate_.trianglesAt(estimate_.size().maxArea);
    const double held = meshHeld < 0.0      ? -1.0
                        : triangles > 0.0 ? meshHeld * estimate_.trianglesAt(area, upper) / triangles
                                          : 0.0;
    return (std::max(held, 0.0) + estimate_.restNeed(step, area, upper, !addressSpace_, addressSpace_, held)) /
               (1.0 - kCushion) -
           std::max(meshHeld, 0.0);
}

bool MemoryCheck::fitsAt(MemoryStep step, double area, bool upper, double room, double meshHeld) const
{
    return sizeNeed(step, area, upper, meshHeld) <= room;
}

double MemoryCheck::smallestFittingArea(MemoryStep step, double room, double meshHeld) const
{
    const double maxArea = estimate_.size().maxArea;
    if (!(maxArea <= kLargestArea))
        return 0.0;
    // Where no size fits at the top of the spread, the largest one does
    // where the estimate itself puts its need within the room.
    if (!fitsAt(step, kLargestArea, true, room, meshHeld))
        return fitsAt(step, kLargestArea, false, room, meshHeld) ? kLargestArea : 0.0;
    if (fitsAt(step, maxArea, true, room, meshHeld))
        return maxArea;
    // The need falls as the size grows: the smallest that fits, in halving
    // steps on a scale of ratios.
    double low = maxArea, high = kLargestArea;
    for (int k = 0; k < 100 && high / low > 1.0 + 1e-9; ++k) {
        const double middle = std::sqrt(low * high);
        (fitsAt(step, middle, true, room, meshHeld) ? high : low) = middle;
    }
    return std::min(roundUpTwoDigits(high), kLargestArea);
}

double MemoryCheck::moreMemory(MemoryStep step, double room, double meshHeld) const
{
    // The need at the top of the spread with the cushion: the run's mesh so
    // far is held again by a run at the same size.
    return std::max(estimate_.restNeed(step, estimate_.size().maxArea, true, !addressSpace_, addressSpace_,
                                       meshHeld) /
                            (1.0 - kCushion) -
                        room,
                    0.0);
}

bool MemoryCheck::noSizeCanFit(double room, double meshHeld) const
{
    // Nothing left at all fits no build either.
    const double held = std::max(meshHeld, 0.0);
    return estimate_.leastNeed() > room + held || !(room + held > 0.0);
}

void MemoryCheck::findInputMesh(double available)
{
    if (!inputMesh_)
        return;
    const InputMeshReader make = std::move(inputMesh_);
    inputMesh_ = nullptr;
    // Made for the log already, or where it may be made.
    if (loggedInputMesh_) {
        if (*loggedInputMesh_)
            estimate_.inputMeshFound(*loggedInputMesh_);
        return;
    }
    if (!InputMesh::mayBeMade(static_cast<std::size_t>(estimate_.size().constraintNodes), available, addressSpace_))
        return;
    if (std::shared_ptr<const InputMesh> mesh = make(available, addressSpace_))
        estimate_.inputMeshFound(std::move(mesh));
}

int MemoryCheck::check(MemoryStep step)
{
    if (!started_)
        return 0;
    const MemoryRoom room = reader_();
    // Files take no address space; buffers take more of it than they fill.
    addressSpace_ = room.kind == MemoryRoom::Kind::AddressSpace;
    if (step == MemoryStep::FirstTriangulation) {
        startHeld_ = static_cast<double>(room.held);
        startKind_ = room.kind;
    }
    // What the run holds for the mesh made so far, where the same limit
    // holds it as before meshing (a limit of another kind holds other
    // pages: not known).
    const double meshHeld =
        room.kind == startKind_ ? std::max(0.0, static_cast<double>(room.held) - startHeld_) : -1.0;
    const double available = static_cast<double>(room.room());
    if (logFigures_ && !estimate_.meshKnown())
        logTriangles(step, available);
    // The nodes at the most they can make fit, or the input mesh is made:
    // where the room is ample, the check does not take the time to make it.
    if (weighed(step, false, meshHeld) > available)
        findInputMesh(available);
    const double needed = weighed(step, false, meshHeld);
    if (needed <= available)
        return 0;

    const BuildSize& size = estimate_.size();
    std::ostringstream text;
    if (!estimate_.meshKnown())
        text << "maxtrianglesize " << areaText(size.maxArea) << " asks for about " << countText(triangles())
             << " triangles on the model domain of " << squareMetres(size.domainArea) << ", which need about ";
    else
        text << "the mesh of " << countText(triangles()) << " triangles for maxtrianglesize "
             << areaText(size.maxArea) << " on the model domain of " << squareMetres(size.domainArea)
             << " needs about ";
    text << needText(step, needed, meshHeld) << ", but " << availableText(available, room) << "; " << advice(step, room, available, meshHeld);
    return reportError(text.str(), 1);
}

void MemoryCheck::logTriangles(MemoryStep step, double available)
{
    // The estimate as a check that refuses has it: with the input mesh
    // made where it may be, on a copy, so that this check and the ones after
    // it weigh what they would weigh without the log.
    MemoryEstimate estimate = estimate_;
    if (inputMesh_ && !estimate.inputMeshKnown()) {
        if (!loggedInputMesh_ &&
            InputMesh::mayBeMade(static_cast<std::size_t>(estimate.size().constraintNodes), available, addressSpace_))
            loggedInputMesh_ = inputMesh_(available, addressSpace_);
        if (loggedInputMesh_ && *loggedInputMesh_)
            estimate.inputMeshFound(*loggedInputMesh_);
    }
    std::cout << "Memory check before " << stepText(step) << ": about " << countText(estimate.triangles())
              << " triangles, up to " << countText(estimate.trianglesAt(estimate.size().maxArea, true))
              << " at the top of the estimate's spread" << std::endl;
}

double MemoryCheck::weighed(MemoryStep step, bool upper, double meshHeld) const
{
    return estimate_.stepNeed(step, estimate_.size().maxArea, upper, !addressSpace_, addressSpace_, meshHeld);
}

std::string MemoryCheck::needText(MemoryStep step, double needed, double meshHeld) const
{
    std::string text = memorySizeText(needed, SizeRounding::Up) + " of memory from " + stepText(step) + " on";
    const std::string upper = memorySizeText(weighed(step, true, meshHeld), SizeRounding::Up);
    if (upper != memorySizeText(needed, SizeRounding::Up))
        text += ", up to " + upper + " at the top of the estimate's spread";
    return text;
}

std::string MemoryCheck::advice(MemoryStep step, const MemoryRoom& room, double available, double meshHeld) const
{
    const BuildSize& size = estimate_.size();
    const double smallest = smallestFittingArea(step, available, meshHeld);
    const std::string largest = areaText(kLargestArea);
    const std::string more =
        "give the run " + memorySizeText(moreMemory(step, available, meshHeld), SizeRounding::Up) +
        " more memory for this size";
    // Under a limit of the address space every thread maps a stack, and an
    // arena of the memory allocator where it has one of its own: on one
    // thread the run maps less. What fits there is told as on the threads
    // that ran: the run's own size or a size that fits.
    std::string threads;
    double oneThread = 0.0;
    if (room.kind == MemoryRoom::Kind::AddressSpace && size.threads > 1) {
        // One thread maps less, and needs less: no buffers of the others.
        const double fewer = threadSpace_();
        const double oneRoom = available + fewer + estimate_.threadsAddressSpace(step);
        const bool ownFits = fitsAt(step, size.maxArea, true, oneRoom, meshHeld);
        oneThread = ownFits ? size.maxArea : smallestFittingArea(step, oneRoom, meshHeld);
        threads = std::to_string(size.threads) + " threads ran, and one (OMP_NUM_THREADS=1) maps about " +
                  memorySizeText(fewer, SizeRounding::Down) + " less";
        if (ownFits)
            threads += ": on one the build fits at this size";
        else if (oneThread > 0.0 && (smallest == 0.0 || oneThread < smallest))
            threads += ": on one maxtrianglesize " + areaText(oneThread) + " fits";
    }
    const std::string fewerThreads = threads.empty() ? std::string() : ", or fewer threads: " + threads;
    if (smallest > 0.0)
        return "choose a larger maxtrianglesize (at least " + areaText(smallest) + " here), or " + more + fewerThreads;
    if (oneThread > 0.0)
        return "on " + std::to_string(size.threads) + " threads no maxtrianglesize up to " + largest +
               " fits at the top of the estimate's spread, on fewer it does: " + threads + "; or " + more;
    const std::string threadsNote = threads.empty() ? std::string() : " (" + threads + ")";
    if (noSizeCanFit(available, meshHeld))
        return "no maxtrianglesize up to " + largest + " makes the build fit: " + more +
               ", or fewer elevation points" + threadsNote;
    // Not certain: the figures at the largest size, as the fit weighs them
    // against what is available (both above it: else that size is named).
    return "no maxtrianglesize up to " + largest + " fits at the top of the estimate's spread (at " + largest +
           " the estimate puts the need, with " + std::to_string(std::lround(100.0 * kCushion)) +
           " % of the room to spare, at about " +
           memorySizeText(sizeNeed(step, kLargestArea, false, meshHeld), SizeRounding::Up) + ", up to " +
           memorySizeText(sizeNeed(step, kLargestArea, true, meshHeld), SizeRounding::Up) + "): " + more +
           ", or fewer elevation points" + threadsNote;
}
