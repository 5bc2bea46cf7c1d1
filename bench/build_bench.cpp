// The whole surface build on a city-size town, step by step, with each of
// the two triangulators, side by side with the Triangle library alone meshing
// the same prepared input.
//
//   build_bench [--repetitions N] [--town <folder>] [--fresh]
//
// The town is the one towngen writes with --size city (3 x 3 km, 9,000
// houses, 10 million elevation points). It is written once into the cache
// folder (by default town-city beside this program, or the folder given with
// --town) and used again while the generator still gives the same town;
// --fresh writes it anew.
//
// Every repetition runs, in this process and in this order:
//  - the build with the Triangle library: TavuMod::InitSim with the town's
//    control values, triangulator 1, no exports, debug level 0 (as a run of
//    brindle on the town's control file with those two values changed), to
//    the written model. A recorder takes the time of every step of the build
//    and the resident memory at its end;
//  - Triangle alone: the library, called directly, meshing the input that the
//    build handed to it (taken from the builder after the preparation with
//    the triangulator's own input routine), both passes with the build's
//    switch strings and, for the second pass, the first result as the
//    triangulator edits it (regions cut off from their hole point taken out,
//    untimed) with the build's target areas;
//  - the same build with the CM2 triangulator (triangulator 2).
// The figures are medians over the repetitions; the ratios are also given
// for each repetition. The peak memory is the growth of the peak resident
// set (VmHWM, reset before each run) over the resident set at the start of
// the run. Standard output of the builds and of the library goes to
// /dev/null while they run; the host messages are kept. Every run also
// prints a fingerprint of its results (points and polygons handed over,
// target areas, mesh, terrain, model files) so that runs and versions can be
// compared.

#include "brindle/driver/BuildStageRecorder.h"
#include "brindle/driver/GenerationJob.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/mesh/triangulators/CoveredRegions.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "platform/tidewell/Tidewell.h"
#include "platform/triangle/TriangleCall.h"

#include "BenchBuild.h"
#include "BenchSupport.h"
#include "TownModel.h"
#include "TownWriter.h"

#include <malloc.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using benchsupport::Clock;
using benchsupport::initSimWithJob;
using benchsupport::median;
using benchsupport::ProgramStart;
using benchsupport::secondsBetween;
using benchsupport::Silence;

// Resident set and its peak, in bytes, from /proc/self/status.
struct Resident {
    std::int64_t now = 0;
    std::int64_t peak = 0;
};

Resident readResident()
{
    Resident r;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        long long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kb) == 1)
            r.now = kb * 1024;
        else if (std::sscanf(line.c_str(), "VmHWM: %lld kB", &kb) == 1)
            r.peak = kb * 1024;
    }
    return r;
}

// Returns the freed memory to the system and starts a new peak: the peak
// resident set then grows from what the process holds now.
Resident startMemoryPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return readResident();
}

// ---------------------------------------------------------------------------
// The town

// FNV-1a over the numbers that make the town, and a sample of its elevation
// grid: a generator that gives another town gives another fingerprint.
class Fingerprint {
public:
    void add(std::uint64_t v)
    {
        for (int k = 0; k < 8; ++k) {
            hash_ ^= (v >> (8 * k)) & 0xFFu;
            hash_ *= 1099511628211ULL;
        }
    }
    void add(double v)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        add(bits);
    }
    void add(const towngen::Ring& ring)
    {
        add(static_cast<std::uint64_t>(ring.size()));
        for (const towngen::Pt& p : ring) {
            add(p.x);
            add(p.y);
        }
    }
    std::string text() const
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%016" PRIx64, hash_);
        return buffer;
    }

private:
    std::uint64_t hash_ = 1469598103934665603ULL;
};

std::string townFingerprint(const towngen::Town& town)
{
    Fingerprint f;
    f.add(town.seed);
    const towngen::SizePlan& plan = town.plan;
    for (const int v : {plan.blocksX, plan.blocksY, plan.lotCols, plan.parksPerBlock, plan.tilesX, plan.tilesY,
                        plan.sectionEvery, plan.resolutionEvery, plan.terraceEvery, plan.duplicateCurbEvery})
        f.add(static_cast<std::uint64_t>(v));
    for (const double v : {plan.pitch, plan.margin, plan.pointSpacing, plan.maxTriangleSize, plan.annexChance,
                           plan.streetHouseChance, plan.wallChance, plan.hollowChance, plan.sharedCrossingChance})
        f.add(v);
    f.add(town.boundary);
    for (const towngen::House& h : town.houses) {
        f.add(h.ring);
        f.add(h.courtyard);
    }
    for (const towngen::Ring& w : town.walls)
        f.add(w);
    for (const std::vector<towngen::Line>* lines : {&town.streets, &town.controlSections})
        for (const towngen::Line& l : *lines)
            f.add(l.points);
    for (const std::vector<towngen::Area>* areas :
         {&town.groundTypes, &town.fills, &town.kalvorAreas, &town.resolutionAreas})
        for (const towngen::Area& a : *areas)
            f.add(a.ring);
    for (const towngen::ElevationPoint& p : town.featurePoints) {
        f.add(p.x);
        f.add(p.y);
        f.add(p.z);
    }
    int columns = 0;
    int rows = 0;
    towngen::gridSize(town, columns, rows);
    f.add(static_cast<std::uint64_t>(columns));
    f.add(static_cast<std::uint64_t>(rows));
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(columns) * rows; k += 997) {
        towngen::ElevationPoint p;
        if (towngen::gridPoint(town, static_cast<int>(k % columns), static_cast<int>(k / columns), p)) {
            f.add(p.x);
            f.add(p.y);
            f.add(p.z);
        }
    }
    return f.text();
}

// The town folder below cache, written unless the cache already holds the
// same town. Returns the folder of its control file.
fs::path provideTown(const fs::path& cache, bool fresh)
{
    const fs::path folder = cache / "town";
    const fs::path stamp = cache / "town.fingerprint";
    const auto started = Clock::now();
    const towngen::Town town = towngen::buildTown("city", 1, "town");
    const std::string fingerprint = townFingerprint(town);

    std::string stored;
    if (std::ifstream in{stamp})
        std::getline(in, stored);
    if (!fresh && stored == fingerprint && fs::exists(folder / "control.xml")) {
        std::printf("town: %s (cached, fingerprint %s)\n", folder.c_str(), fingerprint.c_str());
        return folder;
    }
    fs::create_directories(cache);
    fs::remove(stamp);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const towngen::WriteSummary written = towngen::writeTown(town, folder.string());
    std::ofstream(stamp) << fingerprint << "\n";
    std::printf("town: %s written, %" PRIu64 " elevation points, %.0f MB in %.1f s\n", folder.c_str(),
                written.elevationPoints, static_cast<double>(written.bytes) / 1e6,
                secondsBetween(started, Clock::now()));
    return folder;
}

// ---------------------------------------------------------------------------
// The build

struct Step {
    std::string name;
    double seconds = 0.0;
    std::int64_t resident = 0;  // resident set at its end
};

// What Triangle alone needs: the first pass's input as the build hands it to
// the library, the outlines of the holes with which the build edits the first
// result, and the target areas of the second pass.
struct TriangleInput {
    std::vector<double> points;  // model coordinates
    std::vector<int> segments;
    std::vector<int> markers;
    std::vector<double> holes;
    std::unique_ptr<HoleCover> cover;
    std::vector<double> areas;
    double maxTriangleSize = 0.0;
    bool complete = false;
};

class StepTimer : public BuildStageRecorder {
public:
    explicit StepTimer(TriangleInput* capture, double maxTriangleSize)
        : capture_(capture), maxTriangleSize_(maxTriangleSize)
    {
    }

    void start() { last_ = Clock::now(); }

    void stageEnded(const char* stage, TavuMod& model) override
    {
        const Clock::time_point end = Clock::now();
        const std::string name = stage;
        steps.push_back(Step{name, secondsBetween(last_, end), readResident().now});
        if (name == "hand-over") {
            elevationPoints = model.origPoints.getCount();
            for (const MeshNode& n : model.origPoints.points) {
                result.add(n.location.x);
                result.add(n.location.y);
                result.add(n.z);
                result.add(static_cast<std::uint64_t>(n.weight));
            }
        }
        if (name == "releasing preparation data") {
            for (const PolygonNode& n : model.polygonNodes) {
                result.add(n.x);
                result.add(n.y);
                result.add(static_cast<std::uint64_t>(n.remove));
            }
            for (const Polygon& polygon : model.polygonReader.polygons) {
                result.add(static_cast<std::uint64_t>(polygon.ring.size()));
                for (const std::int32_t k : polygon.ring)
                    result.add(static_cast<std::uint64_t>(k));
                for (const std::int32_t c : polygon.segmentClasses)
                    result.add(static_cast<std::uint64_t>(c));
                result.add(polygon.innerPoint.x);
                result.add(polygon.innerPoint.y);
            }
        }
        if (name == "pass 1")
            firstPassTriangles = model.triangleNet.triangleCount;
        if (name == "target areas")
            for (const MeshTriangle& t : model.triangleNet.triangleList)
                result.add(static_cast<double>(t.desiredArea));
        if (name == "street boundaries and puddles") {
            for (const MeshTriangle& t : model.triangleNet.triangleList) {
                result.add(t.z);
                result.add(static_cast<std::uint64_t>(t.classCode));
                result.add(t.waterDepth);
            }
            for (const MeshNode& n : model.triangleNet.nodeList)
                result.add(n.z);
        }
        if (name == "pass 2") {
            triangles = model.triangleNet.triangleCount;
            for (const MeshNode& n : model.triangleNet.nodeList) {
                result.add(n.location.x);
                result.add(n.location.y);
            }
            for (const MeshTriangle& t : model.triangleNet.triangleList)
                for (int k = 0; k < 3; ++k)
                    result.add(static_cast<std::uint64_t>(t.vertices[k]));
        }
        if (capture_ != nullptr && name == "releasing preparation data")
            captureInput(model);
        if (capture_ != nullptr && name == "target areas") {
            capture_->areas.clear();
            for (const MeshTriangle& t : model.triangleNet.triangleList)
                capture_->areas.push_back(static_cast<double>(t.desiredArea));
            capture_->complete = !capture_->points.empty();
        }
        // The time spent here belongs to no step.
        last_ = Clock::now();
    }

    std::vector<Step> steps;
    int elevationPoints = 0;
    int firstPassTriangles = 0;
    int triangles = 0;
    // The elevation points and the polygons handed over, the target areas and
    // the refined mesh.
    Fingerprint result;
    Clock::time_point lastMark() const { return last_; }

private:
    // The triangulator's own routine fills the record and the hole outlines
    // are taken, as the first pass is about to.
    void captureInput(TavuMod& model)
    {
        TriangleTriangulator triangulator(0, false);
        triangulateio in;
        trianglecall::clearRecord(in);
        int status = 0;
        {
            Silence quiet;
            status = triangulator.fillTriangleInput(model.polygonReader, model.polygonNodes, in);
        }
        if (status == 0 && in.numberofpoints > 0) {
            capture_->points.assign(in.pointlist, in.pointlist + 2 * in.numberofpoints);
            capture_->segments.assign(in.segmentlist, in.segmentlist + 2 * in.numberofsegments);
            capture_->markers.assign(in.segmentmarkerlist, in.segmentmarkerlist + in.numberofsegments);
            capture_->holes.assign(in.holelist, in.holelist + 2 * in.numberofholes);
            capture_->cover = std::make_unique<HoleCover>(model.polygonReader, model.polygonNodes);
            capture_->maxTriangleSize = maxTriangleSize_;
        }
        TriangleTriangulator::freeTriangulateio(in, nullptr);
    }

    TriangleInput* capture_;
    double maxTriangleSize_;
    Clock::time_point last_;
};

struct BuildRun {
    int triangulator = 1;
    int status = 1;
    std::vector<Step> steps;
    double seconds = 0.0;       // the whole build, without the recorder's own time
    double tail = 0.0;          // from the last step to the end of InitSim
    std::int64_t peakGrowth = 0;
    std::int64_t peak = 0;
    int elevationPoints = 0;
    int firstPassTriangles = 0;
    int triangles = 0;
    std::vector<std::string> faults;
    std::string fingerprint;       // results in memory
    std::string filesFingerprint;  // the files of the model directory
};

// Every file below the folder, by name, and its bytes.
std::string folderFingerprint(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    Fingerprint f;
    std::vector<char> buffer(1 << 20);
    for (const fs::path& file : files) {
        const std::string name = fs::relative(file, folder).generic_string();
        for (const char c : name)
            f.add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
        std::ifstream in(file, std::ios::binary);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const std::streamsize got = in.gcount();
            for (std::streamsize k = 0; k < got; ++k)
                f.add(static_cast<std::uint64_t>(static_cast<unsigned char>(buffer[static_cast<std::size_t>(k)])));
        }
    }
    return f.text();
}

BuildRun runBuild(const GenerationJob& job, int triangulator, TriangleInput* capture)
{
    const std::string modelOutput = "bench";
    fs::remove_all(modelOutput + ".model");
    fs::create_directory(modelOutput + ".model");

    BuildRun run;
    run.triangulator = triangulator;
    StepTimer timer(capture, job.maxtrianglesize);
    const Resident before = startMemoryPeak();
    {
        TavuMod mod(job.debuglevel, job.xshift, job.yshift, job.zshift);
        mod.stageRecorder = &timer;
        tidewell::Recorder notes;
        {
            ProgramStart programStart;
            Silence quiet;
            timer.start();
            run.status = initSimWithJob(mod, job, triangulator, modelOutput);
            run.tail = secondsBetween(timer.lastMark(), Clock::now());
        }
        for (const tidewell::Note& n : notes.notes())
            if (n.type == "fault")
                run.faults.push_back(n.text);
    }
    const Resident after = readResident();
    run.peak = after.peak;
    run.peakGrowth = after.peak - before.now;
    run.steps = timer.steps;
    run.seconds = run.tail;
    for (const Step& step : run.steps)
        run.seconds += step.seconds;
    run.elevationPoints = timer.elevationPoints;
    run.firstPassTriangles = timer.firstPassTriangles;
    run.triangles = timer.triangles;
    run.fingerprint = timer.result.text();
    run.filesFingerprint = folderFingerprint(modelOutput + ".model");
    return run;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The build is counted when it ran through the refinement and either ended
// well or stopped at a stage that this version does not have.
bool buildReachedTheEnd(const BuildRun& run, std::string& how)
{
    const bool refined = std::any_of(run.steps.begin(), run.steps.end(), [](const Step& s) { return s.name == "pass 2"; });
    if (run.status == 0) {
        how = "built the model";
        return refined;
    }
    const std::string notAvailable = "is not available in this version";
    if (refined && !run.faults.empty() && endsWith(run.faults.back(), notAvailable)) {
        how = "stopped at a stage that this version does not have: \"" + run.faults.back() + "\"";
        return true;
    }
    how = "failed";
    for (const std::string& f : run.faults)
        how += "\n  " + f;
    return false;
}

// ---------------------------------------------------------------------------
// Triangle alone

struct AloneRun {
    double first = 0.0;
    double second = 0.0;
    int firstTriangles = 0;
    int triangles = 0;
    std::int64_t peakGrowth = 0;
    bool ok = false;
    std::string error;
};

template <class T>
T* libraryCopy(const std::vector<T>& values)
{
    if (values.empty())
        return nullptr;
    T* block = static_cast<T*>(std::malloc(values.size() * sizeof(T)));
    if (block == nullptr)
        throw std::bad_alloc();
    std::copy(values.begin(), values.end(), block);
    return block;
}

// The library's two runs on what the build hands to it. Between them, and
// untimed, the first result gets what the triangulator does to it: the
// coordinates back, the regions cut off from their hole point taken out, the
// build's target areas, and the shift of the second run.
AloneRun runTriangleAlone(const TriangleInput& input)
{
    AloneRun run;
    const Resident before = startMemoryPeak();
    triangulateio in;
    triangulateio first;
    triangulateio second;
    trianglecall::clearRecord(in);
    trianglecall::clearRecord(first);
    trianglecall::clearRecord(second);
    in.numberofpoints = static_cast<int>(input.points.size() / 2);
    in.pointlist = libraryCopy(input.points);
    in.numberofsegments = static_cast<int>(input.markers.size());
    in.segmentlist = libraryCopy(input.segments);
    in.segmentmarkerlist = libraryCopy(input.markers);
    in.numberofholes = static_cast<int>(input.holes.size() / 2);
    in.holelist = libraryCopy(input.holes);
    const Point2D firstShift = TriangleTriangulator::shiftToFirstPoint(in);

    // The switch strings of the build's two passes.
    const std::string firstSwitches = TriangleTriangulator::librarySwitches(1, input.maxTriangleSize);
    const std::string secondSwitches = TriangleTriangulator::librarySwitches(2, input.maxTriangleSize);
    {
        Silence quiet;
        const auto t0 = Clock::now();
        run.ok = trianglecall::runTriangulate(firstSwitches, &in, &first, nullptr, run.error);
        run.first = secondsBetween(t0, Clock::now());
        if (run.ok) {
            TriangleTriangulator::shiftBack(first, firstShift);
            removeCoveredRegions(first, *input.cover);
        }
        run.firstTriangles = first.numberoftriangles;
        if (run.ok && static_cast<std::size_t>(first.numberoftriangles) == input.areas.size()) {
            first.trianglearealist = libraryCopy(input.areas);
            TriangleTriangulator::shiftToFirstPoint(first);
            const auto t1 = Clock::now();
            run.ok = trianglecall::runTriangulate(secondSwitches, &first, &second, nullptr, run.error);
            run.second = secondsBetween(t1, Clock::now());
            run.triangles = second.numberoftriangles;
        } else if (run.ok) {
            run.ok = false;
            run.error = "the first pass gave " + std::to_string(first.numberoftriangles) + " triangles, the build " +
                        std::to_string(input.areas.size());
        }
    }
    run.peakGrowth = readResident().peak - before.now;
    // The hole list of the first output is the input's.
    TriangleTriangulator::freeTriangulateio(second, &first);
    TriangleTriangulator::freeTriangulateio(first, &in);
    TriangleTriangulator::freeTriangulateio(in, nullptr);
    return run;
}

// ---------------------------------------------------------------------------
// Report

bool isRepairPass(const std::string& name)
{
    return name.rfind("crossing pass", 0) == 0 || name.rfind("snapping pass", 0) == 0;
}

// Medians over the runs of one path.
class PathFigures {
public:
    explicit PathFigures(const std::vector<BuildRun>& runs) : runs_(runs)
    {
        for (const BuildRun& b : runs)
            for (const Step& s : b.steps)
                times_[s.name].push_back(s.seconds);
    }
    bool empty() const { return runs_.empty(); }
    const BuildRun& first() const { return runs_.front(); }
    double step(const std::string& name) const
    {
        const auto found = times_.find(name);
        return found == times_.end() ? -1.0 : median(found->second);
    }
    template <class Value>
    double of(Value value) const
    {
        std::vector<double> values;
        for (const BuildRun& b : runs_)
            values.push_back(value(b));
        return median(values);
    }
    template <class Select>
    double sumOf(Select select) const
    {
        return of([&](const BuildRun& b) {
            double sum = 0.0;
            for (const Step& s : b.steps)
                if (select(s.name))
                    sum += s.seconds;
            return sum;
        });
    }
    double whole() const { return of([](const BuildRun& b) { return b.seconds; }); }

private:
    const std::vector<BuildRun>& runs_;
    std::map<std::string, std::vector<double>> times_;
};

bool isReadingStep(const std::string& n)
{
    return n == "class table" || n == "reading node files" || n == "reading polygons";
}

// The steps from the end of the reading to the first pass.
bool isPreparationStep(const std::string& n, const std::vector<std::string>& names)
{
    const auto from = std::find(names.begin(), names.end(), "reading polygons");
    const auto to = std::find(names.begin(), names.end(), "pass 1");
    const auto at = std::find(names.begin(), names.end(), n);
    return from != names.end() && at > from && at < to;
}

// The steps after the second pass up to the model files.
bool isProcessingStep(const std::string& n, const std::vector<std::string>& names)
{
    const auto from = std::find(names.begin(), names.end(), "pass 2");
    const auto at = std::find(names.begin(), names.end(), n);
    return from != names.end() && at > from && at != names.end() && n != "clean-up";
}

void printReport(const std::vector<BuildRun>& triangleRuns, const std::vector<BuildRun>& cm2Runs,
                 const std::vector<AloneRun>& alone, std::int64_t inputPoints)
{
    const PathFigures tri(triangleRuns);
    const PathFigures cm2(cm2Runs);
    std::vector<std::string> names;
    for (const Step& s : tri.first().steps)
        names.push_back(s.name);
    const double wholeTri = tri.whole();
    const double wholeCm2 = cm2.empty() ? 0.0 : cm2.whole();

    std::printf("\nsteps of the build (median ms of %zu runs; share of the build; resident set at the end of the "
                "step in the first run)\n",
                triangleRuns.size());
    std::printf("  %-38s %21s %21s %10s\n", "step", "Triangle path", "CM2 path", "resident");
    for (std::size_t k = 0; k < names.size(); ++k) {
        const double t = tri.step(names[k]);
        std::printf("  %-38s %12.1f %7.1f%%", names[k].c_str(), 1e3 * t, 100.0 * t / wholeTri);
        const double c = cm2.empty() ? -1.0 : cm2.step(names[k]);
        if (c >= 0.0)
            std::printf(" %12.1f %7.1f%%", 1e3 * c, 100.0 * c / wholeCm2);
        else
            std::printf(" %21s", "");
        std::printf(" %7.0f MB\n", static_cast<double>(tri.first().steps[k].resident) / 1e6);
    }
    const double tailTri = tri.of([](const BuildRun& b) { return b.tail; });
    std::printf("  %-38s %12.1f %7.1f%%", "(end of InitSim)", 1e3 * tailTri, 100.0 * tailTri / wholeTri);
    if (!cm2.empty()) {
        const double tailCm2 = cm2.of([](const BuildRun& b) { return b.tail; });
        std::printf(" %12.1f %7.1f%%", 1e3 * tailCm2, 100.0 * tailCm2 / wholeCm2);
    }
    std::printf("\n");

    std::vector<double> alone1;
    std::vector<double> alone2;
    std::vector<double> aloneBoth;
    std::vector<double> ratios;
    std::vector<double> cm2Ratios;
    for (std::size_t r = 0; r < alone.size(); ++r) {
        const double both = alone[r].first + alone[r].second;
        alone1.push_back(alone[r].first);
        alone2.push_back(alone[r].second);
        aloneBoth.push_back(both);
        ratios.push_back(triangleRuns[r].seconds / both);
        if (r < cm2Runs.size())
            cm2Ratios.push_back(cm2Runs[r].seconds / triangleRuns[r].seconds);
    }
    const double aloneMedian = median(aloneBoth);

    auto line = [&](const char* what, auto select) {
        std::printf("  %-58s %12.1f", what, 1e3 * tri.sumOf(select));
        if (!cm2.empty())
            std::printf(" %12.1f", 1e3 * cm2.sumOf(select));
        std::printf("\n");
    };
    std::printf("\nsummary (median ms)%52s %12s\n", "Triangle path", cm2.empty() ? "" : "CM2 path");
    line("reading (class table, node files, polygons)", isReadingStep);
    line("preparation passes after the reading",
         [&](const std::string& n) { return isPreparationStep(n, names); });
    line("  of them the five repair passes", isRepairPass);
    line("pass 1 (with the input and the copy into the net)",
         [](const std::string& n) { return n == "pass 1"; });
    line("target areas", [](const std::string& n) { return n == "target areas"; });
    line("pass 2 (with the areas and the copy into the net)",
         [](const std::string& n) { return n == "pass 2"; });
    line("mesh processing, exchange nodes and model files",
         [&](const std::string& n) { return isProcessingStep(n, names); });
    line("  of them the attribute pass", [](const std::string& n) { return n.rfind("attributes:", 0) == 0; });
    line("  of them the model files", [](const std::string& n) { return n == "model files"; });
    std::printf("  %-58s %12.1f", "whole build", 1e3 * wholeTri);
    if (!cm2.empty())
        std::printf(" %12.1f", 1e3 * wholeCm2);
    std::printf("\n  %-58s %12.1f  (pass 1 %.1f, pass 2 %.1f)\n", "Triangle alone, both passes",
                1e3 * aloneMedian, 1e3 * median(alone1), 1e3 * median(alone2));
    auto printRatios = [](const char* what, const std::vector<double>& values) {
        std::printf("  ratio %s: %.2f (median; runs:", what, median(values));
        for (const double r : values)
            std::printf(" %.2f", r);
        std::printf(")\n");
    };
    printRatios("whole build (Triangle path) / Triangle alone", ratios);
    if (!cm2Ratios.empty())
        printRatios("whole build, CM2 path / Triangle path", cm2Ratios);

    std::printf("\ntriangles: Triangle path %d after pass 1, %d after pass 2 (Triangle alone %d and %d)",
                tri.first().firstPassTriangles, tri.first().triangles, alone.front().firstTriangles,
                alone.front().triangles);
    if (!cm2.empty())
        std::printf("; CM2 path %d and %d", cm2.first().firstPassTriangles, cm2.first().triangles);
    std::printf("\n");
    const double triangles = tri.first().triangles;
    const double passes = tri.step("pass 1") + tri.step("pass 2");
    std::printf("triangles per second: whole build %.0f, both passes of the build %.0f, Triangle alone %.0f",
                triangles / wholeTri, triangles / passes, triangles / aloneMedian);
    if (!cm2.empty())
        std::printf("; CM2 path whole build %.0f, both passes %.0f", cm2.first().triangles / wholeCm2,
                    cm2.first().triangles / (cm2.step("pass 1") + cm2.step("pass 2")));
    std::printf("\n");

    auto memory = [&](const char* what, const PathFigures& path) {
        const double peak = path.of([](const BuildRun& b) { return static_cast<double>(b.peakGrowth); });
        std::printf("\npeak memory of the build, %s: %.0f MB (VmHWM %.0f MB in the first run)\n", what, peak / 1e6,
                    static_cast<double>(path.first().peak) / 1e6);
        std::printf("  per elevation point: %.1f bytes (%" PRId64 " points read, %d inside the boundary)\n",
                    peak / static_cast<double>(inputPoints), inputPoints, path.first().elevationPoints);
        std::printf("  per triangle: %.0f bytes (%d triangles)\n", peak / path.first().triangles,
                    path.first().triangles);
    };
    memory("Triangle path", tri);
    if (!cm2.empty())
        memory("CM2 path", cm2);
    std::vector<double> alonePeaks;
    for (const AloneRun& a : alone)
        alonePeaks.push_back(static_cast<double>(a.peakGrowth));
    std::printf("peak memory of Triangle alone: %.0f MB, %.0f bytes per triangle\n", median(alonePeaks) / 1e6,
                median(alonePeaks) / triangles);
}

std::int64_t countedPoints(const fs::path& town)
{
    std::ifstream in(town / "dgm/total_node_count.txt");
    long long n = 0;
    in >> n;
    return n;
}

int usage(const char* why)
{
    std::fprintf(stderr, "build_bench: %s\nUsage: build_bench [--repetitions N] [--town <folder>] [--fresh]\n", why);
    return 1;
}

// Runs the build and says how it ended; false when it failed.
bool runAndCheck(const GenerationJob& job, int triangulator, TriangleInput* capture, std::vector<BuildRun>& runs)
{
    runs.push_back(runBuild(job, triangulator, capture));
    const BuildRun& run = runs.back();
    std::string how;
    const bool ok = buildReachedTheEnd(run, how);
    if (!ok || runs.size() == 1) {
        std::printf("triangulator %d: the build %s\n", triangulator, how.c_str());
        if (ok)
            std::printf("  fingerprints of the results: %s, of the model files: %s\n", run.fingerprint.c_str(),
                        run.filesFingerprint.c_str());
    } else if (run.fingerprint != runs.front().fingerprint || run.filesFingerprint != runs.front().filesFingerprint) {
        std::printf("WARNING: triangulator %d gave other results in run %zu (fingerprints %s, %s)\n", triangulator,
                    runs.size(), run.fingerprint.c_str(), run.filesFingerprint.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 3;
    fs::path cache = fs::path(BUILD_BENCH_CACHE_DIR) / "town-city";
    bool fresh = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--fresh") {
            fresh = true;
        } else if (arg == "--repetitions" && k + 1 < argc) {
            repetitions = std::atoi(argv[++k]);
            if (repetitions < 1)
                return usage("the number of repetitions must be a positive integer");
        } else if (arg == "--town" && k + 1 < argc) {
            cache = argv[++k];
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }

    try {
        const fs::path town = fs::absolute(provideTown(cache, fresh));
        const std::int64_t inputPoints = countedPoints(town);
        fs::current_path(town);

        pugi::xml_document control;
        if (!control.load_file("control.xml"))
            return usage("the town has no readable control.xml");
        GenerationJob job;
        job.setModelOutputName("bench");
        if (job.readControlFile(control.child("MERONDAL").child("modules").child("TavuModModule")) != 0)
            return usage("the control values of the town are not accepted");
        std::printf("control values: resolution %g, maxtrianglesize %g, interpolation spacing %g, superbin %g, "
                    "debug level %d; triangulator 1 and 2 (the town's: %d), no exports\n",
                    job.resolution, job.maxtrianglesize, job.spacing.interpolationSpacing,
                    job.spacing.superbinSpacing, job.debuglevel, job.triangulator);

        TriangleInput input;
        std::vector<BuildRun> triangleRuns;
        std::vector<BuildRun> cm2Runs;
        std::vector<AloneRun> alone;
        for (int r = 0; r < repetitions; ++r) {
            if (!runAndCheck(job, 1, r == 0 ? &input : nullptr, triangleRuns))
                return 1;
            if (!input.complete)
                return usage("the input of the triangulation could not be taken from the build");
            alone.push_back(runTriangleAlone(input));
            if (!alone.back().ok) {
                std::printf("Triangle alone failed: %s\n", alone.back().error.c_str());
                return 1;
            }
            if (!runAndCheck(job, 2, nullptr, cm2Runs))
                return 1;
            std::printf("run %d: whole build %.2f s (CM2 path %.2f s), Triangle alone %.2f s\n", r + 1,
                        triangleRuns.back().seconds, cm2Runs.back().seconds,
                        alone.back().first + alone.back().second);
            std::fflush(stdout);
        }
        if (alone.front().firstTriangles != triangleRuns.front().firstPassTriangles ||
            alone.front().triangles != triangleRuns.front().triangles)
            std::printf("WARNING: Triangle alone did not give the build's triangle counts\n");
        printReport(triangleRuns, cm2Runs, alone, inputPoints);
        fs::remove_all("bench.model");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "build_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
