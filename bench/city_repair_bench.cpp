// The polygon repair passes of the preparation on a town that build_bench has
// written (its town folder, the one with control.xml), each pass timed on
// copies of the polygons as the build hands them to it:
//
//   city_repair_bench [--town <folder>] [--repetitions N]
//
// (by default the town in town-city/town beside this program, written there
// by build_bench).
//
// The build (TavuMod::InitSim, Triangle library, no exports) runs up to the
// last crossing pass and stops there. Every crossing and snapping pass runs N
// times on a copy of the polygons and nodes before the build's own run;
// printed per pass: the median and the fastest of the N runs in ms, the
// median processor time of all threads (with one thread, the work), and
// whether the first copy came out as the build's own run did.

#include "brindle/driver/GenerationJob.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/readers/PolygonFileReader.h"

#include "BenchBuild.h"
#include "BenchSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int repetitions = 5;
int crossingRuns = 0;

struct PassTimes {
    std::string name;
    std::vector<double> ms;
    std::vector<double> cpuMs;  // processor time of all threads
    bool same = true;
};
std::vector<PassTimes> passes;

bool samePolygons(const std::vector<Polygon>& a, const std::vector<PolygonNode>& na, const std::vector<Polygon>& b,
                  const std::vector<PolygonNode>& nb)
{
    if (a.size() != b.size() || na.size() != nb.size())
        return false;
    for (std::size_t p = 0; p < a.size(); ++p)
        if (a[p].ring != b[p].ring || a[p].segmentClasses != b[p].segmentClasses)
            return false;
    for (std::size_t k = 0; k < na.size(); ++k)
        if (na[k].x != nb[k].x || na[k].y != nb[k].y || na[k].remove != nb[k].remove || na[k].equalp != nb[k].equalp)
            return false;
    return true;
}

double processorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

template <class Run>
void timed(const std::string& name, PolygonFileReader& reader, std::vector<PolygonNode>& nodes, const Run& run)
{
    PassTimes times;
    times.name = name;
    const std::vector<Polygon> polygons = reader.polygons;
    const std::vector<PolygonNode> given = nodes;
    std::vector<Polygon> firstPolygons;
    std::vector<PolygonNode> firstNodes;
    for (int r = 0; r < repetitions; ++r) {
        reader.polygons = polygons;
        nodes = given;
        const double cpuStart = processorMs();
        const auto start = std::chrono::steady_clock::now();
        run(reader, nodes);
        times.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        times.cpuMs.push_back(processorMs() - cpuStart);
        if (r == 0) {
            firstPolygons = reader.polygons;
            firstNodes = nodes;
        }
    }
    // The build's own run, compared with the first.
    reader.polygons = polygons;
    nodes = given;
    run(reader, nodes);
    times.same = samePolygons(firstPolygons, firstNodes, reader.polygons, nodes);
    passes.push_back(times);
}

void crossing(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
              double tolerance, BoundingBox box, Point2D offset, int debuglevel)
{
    ++crossingRuns;
    timed("crossing pass " + std::to_string(crossingRuns), reader, nodes,
          [&](PolygonFileReader& r, std::vector<PolygonNode>& n) {
              resolveSegmentIntersections(r, n, spacing, tolerance, box, offset, debuglevel);
          });
    if (crossingRuns == 3)
        throw std::runtime_error("the repair passes are done");
}

int snappingRuns = 0;

void snapping(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
              double tolerance, BoundingBox box, int debuglevel)
{
    ++snappingRuns;
    timed("snapping pass " + std::to_string(snappingRuns), reader, nodes,
          [&](PolygonFileReader& r, std::vector<PolygonNode>& n) {
              resolveNodesOnSegments(r, n, spacing, tolerance, box, debuglevel);
          });
}

int usage(const char* message)
{
    std::fprintf(stderr, "city_repair_bench: %s\nUsage: city_repair_bench [--town <folder>] [--repetitions N]\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path town;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--town" && k + 1 < argc)
            town = argv[++k];
        else if (arg == "--repetitions" && k + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++k]));
        else
            return usage(("unknown argument " + arg).c_str());
    }
    // By default the town build_bench keeps beside these programs.
    if (town.empty())
        town = fs::path(BUILD_BENCH_CACHE_DIR) / "town-city" / "town";
    if (!fs::is_regular_file(town / "control.xml"))
        return usage(("no town in " + town.string() + ": run build_bench first, or give --town").c_str());
    try {
        fs::current_path(town);
        pugi::xml_document control;
        if (!control.load_file("control.xml"))
            return usage("the town has no readable control.xml");
        GenerationJob job;
        job.setModelOutputName("repair");
        if (job.readControlFile(control.child("MERONDAL").child("modules").child("TavuModModule")) != 0)
            return usage("the control values of the town are not accepted");
        fs::remove_all("repair.model");
        fs::create_directory("repair.model");
        {
            TavuMod mod(job.debuglevel, job.xshift, job.yshift, job.zshift);
            mod.repairPasses.resolveSegmentIntersections = crossing;
            mod.repairPasses.resolveNodesOnSegments = snapping;
            benchsupport::Silence quiet;
            benchsupport::initSimWithJob(mod, job, 1, "repair");
        }
        fs::remove_all("repair.model");
    } catch (const std::exception& e) {
        if (passes.size() != 5) {
            std::fprintf(stderr, "city_repair_bench: %s\n", e.what());
            return 1;
        }
    }
    fs::remove_all("repair.model");
    std::printf("%-16s %10s %10s %14s  %s (%d runs each)\n", "pass", "median ms", "best ms", "median cpu ms",
                "copies as the build", repetitions);
    double total = 0.0;
    double totalCpu = 0.0;
    for (PassTimes& p : passes) {
        std::sort(p.ms.begin(), p.ms.end());
        std::sort(p.cpuMs.begin(), p.cpuMs.end());
        const double median = p.ms[p.ms.size() / 2];
        const double cpu = p.cpuMs[p.cpuMs.size() / 2];
        total += median;
        totalCpu += cpu;
        std::printf("%-16s %10.1f %10.1f %14.1f  %s\n", p.name.c_str(), median, p.ms.front(), cpu,
                    p.same ? "yes" : "NO");
    }
    std::printf("%-16s %10.1f %10s %14.1f\n", "all five", total, "", totalCpu);
    return passes.size() == 5 ? 0 : 1;
}
