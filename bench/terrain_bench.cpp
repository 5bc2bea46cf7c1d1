// Timings of the mesh processing after the second triangulation pass (the
// attribute pass, and the whole sequence from the stretch check to the
// puddles) on a synthetic town, side by side with the Triangle library's
// second pass that refines the same model.
//
//   terrain_bench [scale] [points in millions] [repetitions]
//                 [smoothing_length] [smoothing_stretch] [delete_peaks_value] [sink_smooth_depth]
//
// The settings default to the control file's defaults (4, 1, 0, 0); the
// curb uncertainty is 0.3.
// scale 1 gives a town of 1 km x 1 km: houses of 20 m on a 50 m pitch with a
// street line along every row, a street-boundary outline around every street,
// a parcel (ground-type area) per block and one over the whole town, a few
// fills, and about 1.3 million triangles after the refinement. The elevation
// points lie on a regular grid over the town: gentle hills, centimetre noise
// and small hollows along the streets. The console output of the steps goes
// to /dev/null while timing; the figures are written at the end.

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/driver/BuildStageRecorder.h"
#include "brindle/driver/MeshProcessing.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "brindle/preparation/AreaGrid.h"
#include "brindle/preparation/PolygonCleaning.h"

#include "BenchRings.h"
#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using benchsupport::Clock;
using benchsupport::secondsBetween;
using benchsupport::Silence;
namespace fs = std::filesystem;

// The seconds of every step of the processing sequence, in the order the
// steps end.
class StageTimes : public BuildStageRecorder {
public:
    void start() { last_ = Clock::now(); }
    void stageEnded(const char* stage, TavuMod&) override
    {
        const Clock::time_point now = Clock::now();
        steps.emplace_back(stage, secondsBetween(last_, now));
        last_ = now;
    }
    std::vector<std::pair<std::string, double>> steps;

private:
    Clock::time_point last_;
};

const double kSpacing = 2.0;   // nodes along the input lines
const double kMaxArea = 25.0;
const double kRaster = 0.052;  // target area factor of the refinement

void addRing(TavuMod& mod, int type, const std::vector<Point2D>& corners, int cls, bool line)
{
    PolygonFileReader& reader = mod.polygonReader;
    const int id = static_cast<int>(reader.polygons.size()) + 1;
    const Polygon p = benchsupport::spacedRing(id, type, corners, cls, kSpacing, line, mod.polygonNodes);
    switch (type) {
    case PolygonStreet:
        reader.breaklinePolygonIndices.push_back(p.listIndex);
        mod.breaklineIds.push_back(p.id);
        break;
    case PolygonFill: reader.fillPolygonIndices.push_back(p.listIndex); break;
    case PolygonBoundary: reader.numBpolygons.push_back(p.listIndex); break;
    default: break;
    }
    reader.polygons.push_back(p);
}

void addArea(TavuMod& mod, int type, const std::vector<Point2D>& corners, int groundClass)
{
    Polygon p;
    p.type = type;
    p.groundClass = groundClass;
    p.points = corners;
    mod.areaPolygons.push_back(p);
}

double terrainAt(double x, double y, unsigned& seed)
{
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
    double z = 100.0 + 5.0 * std::sin(x / 150.0) * std::cos(y / 170.0) + noise;
    // Hollows of 5 cm along the street lines (y = 50 j + 5), every 30 m.
    const double dy = std::fmod(y, 50.0) - 5.0;
    const double dx = std::fmod(x, 30.0) - 15.0;
    const double r2 = dx * dx + dy * dy;
    if (r2 < 2.25)
        z -= 0.05 * (1.0 - r2 / 2.25);
    return z;
}

struct Town {
    double size = 0.0;
    int blocks = 0;
};

// The model as the model preparation and the triangulation would leave it.
Town buildTown(TavuMod& mod, double scale, double millionPoints, const fs::path& dir)
{
    Town town;
    town.blocks = std::max(1, static_cast<int>(std::lround(20.0 * std::sqrt(scale))));
    const double size = 50.0 * town.blocks;
    town.size = size;
    addRing(mod, PolygonBoundary, {Point2D(0, 0), Point2D(size, 0), Point2D(size, size), Point2D(0, size)}, 0, false);
    std::ofstream streets((dir / "strasse.boundary").string());
    streets << town.blocks << "\n";
    for (int j = 0; j < town.blocks; ++j) {
        for (int i = 0; i < town.blocks; ++i) {
            const double x = 50.0 * i + 15.0;
            const double y = 50.0 * j + 15.0;
            addRing(mod, PolygonHouse, {Point2D(x, y), Point2D(x + 20, y), Point2D(x + 20, y + 20), Point2D(x, y + 20)},
                    1, false);
            Polygon& house = mod.polygonReader.polygons.back();
            house.innerPoint = Point2D(x + 10, y + 10);
            house.hasInnerPoint = true;
            // The parcel of the block.
            addArea(mod, PolygonGroundType,
                    {Point2D(50.0 * i, 50.0 * j), Point2D(50.0 * i + 50, 50.0 * j), Point2D(50.0 * i + 50, 50.0 * j + 50),
                     Point2D(50.0 * i, 50.0 * j + 50)},
                    2 + (i + j) % 5);
        }
        const double y = 50.0 * j + 5.0;
        addRing(mod, PolygonStreet, {Point2D(5, y), Point2D(size - 5, y)}, 0, true);
        streets << "4\n" << 2.0 << " " << y - 4 << "\n" << size - 2 << " " << y - 4 << "\n" << size - 2 << " " << y + 4
                << "\n" << 2.0 << " " << y + 4 << "\n";
    }
    // One ground-type area over the whole town, before the parcels in the list.
    mod.areaPolygons.insert(mod.areaPolygons.begin(), Polygon());
    mod.areaPolygons.front().type = PolygonGroundType;
    mod.areaPolygons.front().groundClass = 1;
    mod.areaPolygons.front().points = {Point2D(0, 0), Point2D(size, 0), Point2D(size, size), Point2D(0, size)};
    // A few fills in the yards.
    for (int k = 0; k < town.blocks; ++k) {
        const double x = 50.0 * k + 38.0;
        const double y = 50.0 * ((k * 7) % town.blocks) + 38.0;
        addRing(mod, PolygonFill, {Point2D(x, y), Point2D(x + 8, y), Point2D(x + 8, y + 8), Point2D(x, y + 8)}, 2, false);
        mod.polygonReader.polygons.back().zPert = 0.3;
    }
    calculateXyBoxes(mod.polygonReader, mod.polygonNodes);
    calculateSegments(mod.polygonReader, mod.polygonNodes);

    // Elevation points on a regular grid over the town.
    const double step = size / std::sqrt(millionPoints * 1e6);
    const int n = static_cast<int>(size / step);
    mod.origPoints.points.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    unsigned seed = 12345u;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            MeshNode p;
            p.location = Point2D((i + 0.5) * step, (j + 0.5) * step);
            p.z = terrainAt(p.location.x, p.location.y, seed);
            p.weight = 1;
            mod.origPoints.points.push_back(p);
        }
    }
    mod.origPoints.count = static_cast<std::int32_t>(mod.origPoints.points.size());

    std::ofstream table((dir / "table.xml").string());
    table << "<?xml version=\"1.0\"?>\n<TavuSim_table>\n<groundclasses>";
    for (int g = 0; g < 10; ++g)
        table << "<class num=\"" << g << "\"/>";
    table << "</groundclasses>\n<segmentclasses><class num=\"0\" overflowh=\"0.2\"/><class num=\"1\" "
             "overflowh=\"0.5\"/><class num=\"2\" overflowh=\"0.1\"/></segmentclasses>\n</TavuSim_table>\n";
    table.close();
    if (mod.classTable.setTableFile((dir / "table.xml").string()) != 0 || mod.classTable.readTable() != 0)
        std::abort();
    return town;
}

// A fingerprint of everything the processing gives the mesh: elevations,
// classes, edge marks, points of the triangles, water, node elevations.
std::uint64_t fingerprint(const TriangleNet& net)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    auto bits = [](double d) {
        std::uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    for (const MeshTriangle& t : net.triangleList) {
        mix(bits(t.z));
        mix(static_cast<std::uint64_t>(t.classCode));
        mix(bits(t.waterDepth));
        mix(static_cast<std::uint64_t>(t.puddleNumber));
        for (int k = 0; k < 3; ++k)
            mix(static_cast<std::uint64_t>(t.edgePolygon[k]) * 131u + static_cast<std::uint64_t>(t.edgeClass[k]));
        for (std::int32_t q : t.origPoints)
            mix(static_cast<std::uint64_t>(q));
    }
    for (const MeshNode& n : net.nodeList)
        mix(bits(n.z));
    return h;
}

struct Run {
    std::vector<std::pair<std::string, double>> steps;  // of the sequence
    std::uint64_t fingerprint = 0;
    double pass2 = 0.0;
    double attributes = 0.0;  // the attribute pass alone (its steps of the sequence)
    double sequence = 0.0;    // stretch check to puddles
    int triangles = 0;
    std::size_t points = 0;
    int puddles = 0;
};

// The control-file defaults; the command line may change them.
double kSmoothingLength = 4.0;
double kStretch = 1.0;
const double kCurb = 0.3;
double kPeaks = 0.0;
double kSink = 0.0;

// Builds and meshes the model, timing the second pass; then the whole
// processing sequence, step by step.
Run runOnce(double scale, double millionPoints, const fs::path& dir)
{
    Run run;
    TavuMod mod(0);
    const Town town = buildTown(mod, scale, millionPoints, dir);
    AreaGrid grid;
    grid.nx = 10;
    grid.ny = 10;
    grid.cellSize = town.size / 10.0;
    grid.min = Point2D(0, 0);
    grid.max = Point2D(town.size, town.size);
    grid.values.assign(100, kRaster);
    {
        Silence quiet;
        TriangleTriangulator triangulator(0, false);
        if (triangulator.buildMesh(mod.polygonReader, mod.polygonNodes, mod.triangleNet, kMaxArea, "bench") != 0)
            std::abort();
        if (mod.triangleNet.assignGridValues(grid, mod.polygonReader, {}, {}, "", kMaxArea, false) != 0)
            std::abort();
        const auto a = Clock::now();
        if (triangulator.refineMesh(mod.triangleNet, kMaxArea, "bench") != 0)
            std::abort();
        run.pass2 = secondsBetween(a, Clock::now());
    }
    run.triangles = mod.triangleNet.triangleCount;
    run.points = mod.origPoints.points.size();

    MeshProcessingState state;
    const std::string modelDirectory = (dir / "bench.model").string();
    Silence quiet;
    StageTimes stages;
    mod.stageRecorder = &stages;
    const auto a = Clock::now();
    stages.start();
    if (mod.processMeshTerrain(state, 0, kSmoothingLength, kStretch, kCurb, modelDirectory, kPeaks, kSink,
                               mod.breaklineIds) != 0)
        std::abort();
    run.sequence = secondsBetween(a, Clock::now());
    mod.stageRecorder = nullptr;
    run.steps = stages.steps;
    for (const auto& step : run.steps)
        if (step.first.rfind("attributes:", 0) == 0)
            run.attributes += step.second;
    for (const MeshTriangle& t : mod.triangleNet.triangleList)
        run.puddles = std::max<int>(run.puddles, t.puddleNumber);
    run.fingerprint = fingerprint(mod.triangleNet);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const double millionPoints = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    if (argc > 4)
        kSmoothingLength = std::atof(argv[4]);
    if (argc > 5)
        kStretch = std::atof(argv[5]);
    if (argc > 6)
        kPeaks = std::atof(argv[6]);
    if (argc > 7)
        kSink = std::atof(argv[7]);

    const fs::path dir = fs::temp_directory_path() / ("terrain_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);  // the street-boundary file is read from the working directory

    // Best of the repetitions; every run meshes the model anew, so every run
    // also times a second pass.
    Run best;
    best.pass2 = best.attributes = best.sequence = 1e300;
    for (int r = 0; r < repetitions; ++r) {
        const Run whole = runOnce(scale, millionPoints, dir);
        best.pass2 = std::min(best.pass2, whole.pass2);
        best.sequence = std::min(best.sequence, whole.sequence);
        best.attributes = std::min(best.attributes, whole.attributes);
        if (best.steps.empty()) {
            best.steps = whole.steps;
        } else {
            for (std::size_t k = 0; k < best.steps.size() && k < whole.steps.size(); ++k)
                best.steps[k].second = std::min(best.steps[k].second, whole.steps[k].second);
        }
        best.triangles = whole.triangles;
        best.points = whole.points;
        best.puddles = whole.puddles;
        best.fingerprint = whole.fingerprint;
    }
    fs::current_path(previous);
    fs::remove_all(dir);

    std::printf("elevation points               %zu\n", best.points);
    std::printf("triangles after pass 2         %d\n", best.triangles);
    std::printf("puddles                        %d\n", best.puddles);
    std::printf("result fingerprint             %016llx\n", static_cast<unsigned long long>(best.fingerprint));
    std::printf("settings: smoothing_length %g, smoothing_stretch %g, delete_peaks_value %g, sink_smooth_depth %g\n",
                kSmoothingLength, kStretch, kPeaks, kSink);
    std::printf("best of %d runs, seconds:\n", repetitions);
    std::printf("  Triangle second pass         %.3f\n", best.pass2);
    std::printf("  attribute pass               %.3f\n", best.attributes);
    std::printf("  processing sequence          %.3f   (stretch check to puddles)\n", best.sequence);
    std::printf("processing / second pass: %.2f\n", best.sequence / best.pass2);
    std::printf("steps of the sequence (best of the runs), seconds:\n");
    for (const auto& step : best.steps)
        std::printf("  %-36s %.3f\n", step.first.c_str(), step.second);
    std::printf("peak resident memory %.0f MB\n", benchsupport::peakMegabytes());
    return 0;
}
