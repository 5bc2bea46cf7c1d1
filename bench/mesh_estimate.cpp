// mesh_estimate: the memory check's estimate of the mesh against the meshes
// brindle builds, on a town.
//
//   mesh_estimate <brindle> <town folder> <triangulator> <maxtrianglesize>...
//   mesh_estimate - <town folder> <triangulator> <maxtrianglesize>...   (the estimates alone)
//   mesh_estimate --strips 2,4,8 - <town folder> <triangulator> <maxtrianglesize>...
//
// With --strips the input mesh is made also in each of those many strips,
// and its count at each size printed over the whole's, with what the making
// took.
//
// Prepares the town's model in this process (with its control file's
// settings), makes the input mesh from it as the memory check does and
// times that and what it takes of the resident set and the address space;
// then builds the town at each maxtrianglesize with the
// brindle program given (one thread, in a copy of the folder), and prints
// per size the estimate before meshing, the first mesh's and the finished
// mesh's triangles, and the finished mesh over the estimate before meshing
// and over the estimate after the first triangulation (the more of the
// estimate and the first mesh's count).

#include "brindle/driver/GenerationJob.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/memorycheck/InputMesh.h"
#include "brindle/mesh/TargetAreas.h"
#include "brindle/preparation/AreaGrid.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first and the finished mesh's triangles of a build of the town at
// maxArea with triangulator, by the program given, in a copy of the folder.
bool meshCounts(const std::string& brindle, const fs::path& town, int triangulator, const std::string& maxArea,
                double& first, double& finished)
{
    const fs::path copy = fs::temp_directory_path() / ("mesh_estimate_" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::copy(town, copy, fs::copy_options::recursive);
    std::string control = readFile(copy / "control.xml");
    control = std::regex_replace(control, std::regex("<triangulator>[^<]*<"),
                                 "<triangulator>" + std::to_string(triangulator) + "<");
    control = std::regex_replace(control, std::regex("<maxtrianglesize>[^<]*<"), "<maxtrianglesize>" + maxArea + "<");
    for (const char* exportKey : {"geodatabase_export", "shapefile_export"})
        control = std::regex_replace(control, std::regex(std::string("<") + exportKey + ">[^<]*<"),
                                     std::string("<") + exportKey + ">0<");
    std::ofstream(copy / "control.xml") << control;
    const std::string command = "cd '" + copy.string() + "' && OMP_NUM_THREADS=1 '" + brindle +
                                "' control.xml m > log.txt 2> err.txt";
    const bool built = std::system(command.c_str()) == 0;
    if (built) {
        const std::string log = readFile(copy / "log.txt");
        std::smatch found;
        const std::regex firstCount(triangulator == 1 ? "Mesh triangles: +([0-9]+)" : "Triangles +: ([0-9]+)");
        first = std::regex_search(log, found, firstCount) ? std::stod(found[1]) : 0.0;
        std::istringstream mesh(readFile(copy / "m.model" / "TRIMOD2.dat"));
        mesh >> finished;
    }
    fs::remove_all(copy);
    return built;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<unsigned> stripCounts;
    if (argc > 2 && std::string(argv[1]) == "--strips") {
        std::stringstream list(argv[2]);
        std::string item;
        while (std::getline(list, item, ','))
            stripCounts.push_back(static_cast<unsigned>(std::atoi(item.c_str())));
        argv += 2;
        argc -= 2;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: mesh_estimate <brindle> <town folder> <triangulator> <maxtrianglesize>...\n");
        return 2;
    }
    // One arena of the memory allocator, as brindle has under a limit of the
    // address space: the address space then grows as the data do.
    mallopt(M_ARENA_MAX, 1);
    const std::string brindle = std::string(argv[1]) == "-" ? std::string() : fs::absolute(argv[1]).string();
    const fs::path town = fs::absolute(argv[2]);
    const int triangulator = std::atoi(argv[3]);
    const fs::path previous = fs::current_path();
    fs::current_path(town);
    pugi::xml_document doc;
    GenerationJob job;
    job.setModelOutputName("out");
    job.setDefaults();
    if (!doc.load_file("control.xml") ||
        job.readControlFile(doc.child("MERONDAL").child("modules").child("TavuModModule")) != 0) {
        std::fprintf(stderr, "mesh_estimate: cannot read %s/control.xml\n", town.c_str());
        return 1;
    }
    TavuMod mod(0, job.xshift, job.yshift, job.zshift);
    mod.modelName = job.modelname;
    mod.elevationDataDirectory = job.elevation_data_directory;
    mod.houseConnectionMode = job.modus_houseconnections;
    SpacingParameters spacing;
    setDefaultSpacings(spacing, job.resolution);
    spacing.superbinSpacing = job.spacing.superbinSpacing;
    spacing.criticalNodeShiftDistance = job.spacing.criticalNodeShiftDistance;
    spacing.generalizationDistance = job.spacing.generalizationDistance;
    spacing.generalizationDistanceEdges = job.spacing.generalizationDistanceEdges;
    spacing.interpolationSpacing = job.spacing.interpolationSpacing;
    AreaGrid grid;
    std::streambuf* console = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());
    const int prepared = mod.prepareModel(spacing, job.zshift, triangulator == 1, grid);
    std::cout.rdbuf(console);
    fs::current_path(previous);
    if (prepared != 0) {
        std::fprintf(stderr, "mesh_estimate: the preparation failed\n");
        return 1;
    }
    std::size_t nodes = 0;
    for (const PolygonNode& node : mod.polygonNodes)
        nodes += node.remove == 0 ? 1 : 0;
    // The address space and the resident set it takes beyond what the
    // process holds, read while it is made.
    const auto status = [](const char* key) {
        std::ifstream in("/proc/self/status");
        std::string line;
        long kib = 0;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0)
                kib = std::stol(line.substr(std::string(key).size()));
        return kib;
    };
    // The threads are there before, as in a run.
#pragma omp parallel
    {
    }
    struct Made {
        std::optional<InputMesh> mesh;
        double ms, mapped, resident;
    };
    const auto make = [&](unsigned strips) {
        const long mappedBefore = status("VmSize:"), residentBefore = status("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";
        std::atomic<bool> making{true};
        std::atomic<long> mappedMost{mappedBefore};
        std::thread watch([&] {
            while (making) {
                mappedMost = std::max<long>(mappedMost, status("VmSize:"));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        Made made;
        made.mesh = makeInputMesh(
            mod.polygonReader, mod.polygonNodes, triangulator, [&grid](Point2D p) { return rasterValueAt(grid, p); },
            mod.resolutionPolygons, strips);
        made.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        making = false;
        watch.join();
        made.mapped = 1024.0 * static_cast<double>(mappedMost - mappedBefore);
        made.resident = 1024.0 * static_cast<double>(status("VmHWM:") - residentBefore);
        return made;
    };
    // The strips first: the first making's memory is what a fresh process
    // takes, the later ones' reuse what the allocator keeps.
    std::vector<Made> strips;
    for (const unsigned count : stripCounts) {
        strips.push_back(make(count));
        if (!strips.back().mesh) {
            std::fprintf(stderr, "mesh_estimate: no input mesh in %u strips\n", count);
            return 1;
        }
    }
    const Made whole = make(1);
    const std::optional<InputMesh>& mesh = whole.mesh;
    if (!mesh) {
        std::fprintf(stderr, "mesh_estimate: no input mesh\n");
        return 1;
    }
    std::printf("%s, triangulator %d: %zu nodes, input mesh of %zu triangles in %.0f ms; it took %.0f bytes per "
                "node of the resident set and %.0f of address space (%.0f weighed for it)\n",
                town.filename().c_str(), triangulator, nodes, mesh->triangles().size(), whole.ms,
                whole.resident / nodes, whole.mapped / nodes, InputMesh::bytesFor(nodes) / static_cast<double>(nodes));
    if (!stripCounts.empty()) {
        const auto areaOf = [](const InputMesh& input) {
            double area = 0.0;
            for (const InputMesh::Triangle& t : input.triangles())
                area += t.area;
            return area;
        };
        for (std::size_t k = 0; k < strips.size(); ++k) {
            const Made& m = strips[k];
            std::printf("%u strips: %zu triangles in %.0f ms; %.0f bytes per node of the resident set, %.0f of "
                        "address space (%.0f weighed for it); area over the whole's %.5f\n",
                        stripCounts[k], m.mesh->triangles().size(), m.ms, m.resident / nodes, m.mapped / nodes,
                        InputMesh::stripBytesFor(nodes, stripCounts[k]) / static_cast<double>(nodes),
                        areaOf(*m.mesh) / areaOf(*mesh));
        }
        std::printf("%10s %10s", "size", "whole");
        for (const unsigned count : stripCounts)
            std::printf(" %8u", count);
        std::printf("   (strips / whole)\n");
        for (int k = 4; k < argc; ++k) {
            const double area = std::atof(argv[k]);
            const double count = mesh->trianglesAt(area, triangulator);
            std::printf("%10s %10.0f", argv[k], count);
            for (const Made& m : strips)
                std::printf(" %8.4f", m.mesh->trianglesAt(area, triangulator) / count);
            std::printf("\n");
        }
        return 0;
    }
    std::printf("%10s %10s %10s %10s %14s %14s\n", "size", "estimate", "first", "finished", "over estimate",
                "after first");
    for (int k = 4; k < argc; ++k) {
        const double estimate = mesh->trianglesAt(std::atof(argv[k]), triangulator);
        double first = 0.0, finished = 0.0;
        if (brindle.empty()) {
            std::printf("%10s %10.0f\n", argv[k], estimate);
            continue;
        }
        if (!meshCounts(brindle, town, triangulator, argv[k], first, finished)) {
            std::printf("%10s %10.0f  (the build failed)\n", argv[k], estimate);
            continue;
        }
        std::printf("%10s %10.0f %10.0f %10.0f %14.3f %14.3f\n", argv[k], estimate, first, finished,
                    finished / estimate, finished / std::max(estimate, first));
    }
    return 0;
}
