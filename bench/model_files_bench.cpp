// Model output speed on a city-size mesh.
//
// Builds a synthetic triangle net of 1.5 million triangles (a grid of
// 1000 x 750 cells of 1 m, each split in two, at survey coordinates), with
// constrained segments, kalvor areas and control sections, and measures in
// one run, side by side:
//   - writeModelFiles, debug level 0: X.dat, Ztriang.dat, TRIMOD1.dat,
//     TRIMOD2.dat, decim.dat, TRIBOUNDARY.dat, kalvor.dat,
//     control_sections.dat and mesh.ply;
//   - writeModelFiles, debug level 1 (adds Topocontrast.xyz);
//   - printf reference: X.dat, Ztriang.dat, TRIMOD1.dat and mesh.ply written
//     line by line with fprintf in the files' printf formats; its bytes are
//     compared with the writer's (the run fails when they differ);
//   - reading 10 million elevation points (NodeFileReader, cold), the step
//     the model output is measured against;
//   - assignBoundaryPolygons with a boundary ring of 2000 vertices;
//   - the exchange-node location of 20000 inlets.
// Each case runs three times; best and median seconds are printed, and the
// ratios of the model output to the printf reference and to the reading.
//
// Run ("files" as the argument runs only the model output cases):
//      cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BENCH=ON -DBRINDLE_TESTS=OFF
//      cmake --build build-bench --target model_files_bench && ./build-bench/bench/model_files_bench

#include "brindle/driver/TavuMod.h"
#include "brindle/readers/NodeFileReader.h"
#include "platform/tidewell/Tidewell.h"
#include "tests/support/MeshFixture.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCols = 1000;
constexpr int kRows = 750;
constexpr int kRuns = 3;
const Point2D kOrigin(512000.0, 6789000.0);

struct Timing {
    std::string name;
    std::vector<double> runs;
    double best() const { return *std::min_element(runs.begin(), runs.end()); }
    double median() const { return benchsupport::median(runs); }
};

Timing measure(const std::string& name, int runs, const std::function<void()>& step)
{
    Timing t{name, {}};
    for (int i = 0; i < runs; ++i) {
        const auto start = benchsupport::Clock::now();
        step();
        t.runs.push_back(benchsupport::secondsSince(start));
    }
    return t;
}

unsigned state = 12345u;
double noise()
{
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xFFFFu) / 65536.0;
}

// The net as the mesh processing leaves it before the output: model
// coordinates, neighbours, classes, segments, kalvor areas and control sections.
void buildNet(TriangleNet& net)
{
    const int w = kCols + 1;
    net.nodeList.resize(static_cast<std::size_t>(w) * (kRows + 1));
    for (int j = 0; j <= kRows; ++j) {
        for (int i = 0; i <= kCols; ++i) {
            MeshNode& n = net.nodeList[static_cast<std::size_t>(i + j * w)];
            n.location = Point2D(kOrigin.x + i + 0.01 * noise(), kOrigin.y + j + 0.01 * noise());
            n.z = 30.0 + 5.0 * noise();
        }
    }
    net.nodeCount = static_cast<std::int32_t>(net.nodeList.size());
    net.triangleList.resize(static_cast<std::size_t>(2) * kCols * kRows);
    net.triangleCount = static_cast<std::int32_t>(net.triangleList.size());
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kCols; ++i) {
            const int cell = i + j * kCols;
            const int p = i + j * w;
            MeshTriangle& lower = net.triangleList[static_cast<std::size_t>(2 * cell)];
            MeshTriangle& upper = net.triangleList[static_cast<std::size_t>(2 * cell + 1)];
            lower.vertices[0] = p;
            lower.vertices[1] = p + 1;
            lower.vertices[2] = p + 1 + w;
            upper.vertices[0] = p;
            upper.vertices[1] = p + 1 + w;
            upper.vertices[2] = p + w;
            // lower: edge 0 right side, edge 1 diagonal, edge 2 bottom;
            // upper: edge 0 top, edge 1 left side, edge 2 diagonal.
            lower.neighbours[0] = i + 1 < kCols ? 2 * (cell + 1) + 1 : -1;
            lower.neighbourEdges[0] = static_cast<std::int16_t>(lower.neighbours[0] >= 0 ? 1 : -1);
            lower.neighbours[1] = 2 * cell + 1;
            lower.neighbourEdges[1] = 2;
            lower.neighbours[2] = j > 0 ? 2 * (cell - kCols) + 1 : -1;
            lower.neighbourEdges[2] = static_cast<std::int16_t>(lower.neighbours[2] >= 0 ? 0 : -1);
            upper.neighbours[0] = j + 1 < kRows ? 2 * (cell + kCols) : -1;
            upper.neighbourEdges[0] = static_cast<std::int16_t>(upper.neighbours[0] >= 0 ? 2 : -1);
            upper.neighbours[1] = i > 0 ? 2 * (cell - 1) : -1;
            upper.neighbourEdges[1] = static_cast<std::int16_t>(upper.neighbours[1] >= 0 ? 0 : -1);
            upper.neighbours[2] = 2 * cell;
            upper.neighbourEdges[2] = 1;
            for (MeshTriangle* t : {&lower, &upper}) {
                t->z = 30.0 + 5.0 * noise();
                t->classCode = static_cast<std::int16_t>(100 * (cell % 5) + cell % 7);
                t->area = 0.5f;
                t->centroidPoint = centroid(net.nodeList[static_cast<std::size_t>(t->vertices[0])].location,
                                            net.nodeList[static_cast<std::size_t>(t->vertices[1])].location,
                                            net.nodeList[static_cast<std::size_t>(t->vertices[2])].location);
                t->boxMin = t->centroidPoint - Point2D(1, 1);
                t->boxMax = t->centroidPoint + Point2D(1, 1);
                t->mergeTarget = -1;
            }
            // Every tenth row line is a street edge.
            if (j % 10 == 0 && j > 0) {
                lower.edgePolygon[2] = 100 + j;
                lower.edgeClass[2] = 9;
                LineSegment s;
                s.setWithNodes(p, p + 1, Point2D(i, j), Point2D(i + 1, j));
                s.segmentCode = (100 + j) * 100 + 9;
                net.segmentList.push_back(s);
            }
        }
    }
    for (int k = 0; k < 100; ++k) {
        std::vector<std::int32_t>& list = net.kalvorAreaTriangles["kalvor" + std::to_string(k)];
        for (int t = 0; t < 100; ++t) list.push_back(k * 10000 + t);
    }
    for (int k = 0; k < 50; ++k) {
        for (int e = 0; e < 20; ++e) {
            MeshTriangle& t = net.triangleList[static_cast<std::size_t>(k * 20000 + e)];
            t.edgeName[2] = "section" + std::to_string(k);
            t.edgeSide[2] = e % 2 == 0 ? 1 : -1;
        }
    }
}

// The printf forms of the four largest files, for speed and identity.
void writeWithPrintf(const TriangleNet& net, const std::string& dir)
{
    FILE* x = std::fopen((dir + "/X.dat").c_str(), "w");
    std::fprintf(x, "%d %d %d\n", net.nodeCount, net.nodeCount, net.nodeCount);
    for (const MeshNode& n : net.nodeList)
        std::fprintf(x, "%11.5f %11.5f       %7.5f\n", n.location.x, n.location.y, n.z);
    std::fclose(x);
    FILE* z = std::fopen((dir + "/Ztriang.dat").c_str(), "w");
    for (const MeshTriangle& t : net.triangleList)
        std::fprintf(z, "%7.3f %3d %4d %4d %4d %3d  %3d\n", t.z, t.classCode, t.edgeClass[0], t.edgeClass[1],
                     t.edgeClass[2], t.exchangeCount, t.puddleNumber);
    std::fclose(z);
    FILE* m = std::fopen((dir + "/TRIMOD1.dat").c_str(), "w");
    for (const MeshTriangle& t : net.triangleList)
        std::fprintf(m, "%d %d %d   %d %d %d    %d %d %d    \n", t.neighbours[0], t.neighbours[1], t.neighbours[2],
                     t.neighbourEdges[0], t.neighbourEdges[1], t.neighbourEdges[2], t.edgePolygon[0],
                     t.edgePolygon[1], t.edgePolygon[2]);
    std::fclose(m);
    std::vector<int> colour(net.nodeList.size(), -1);
    for (const LineSegment& s : net.segmentList) colour[s.nodeA] = colour[s.nodeB] = s.segmentCode % 100;
    FILE* ply = std::fopen((dir + "/mesh.ply").c_str(), "w");
    std::fprintf(ply,
                 "ply\nformat ascii 1.0\nelement vertex %d\nproperty float32 x\nproperty float32 y\n"
                 "property float32 z\nproperty uint8 red\nproperty uint8 green\nproperty uint8 blue\n"
                 "element face %d\nproperty uint8 intensity\nproperty list uint8 int32 vertex_indices\nend_header\n",
                 net.nodeCount, net.triangleCount);
    for (std::size_t i = 0; i < net.nodeList.size(); ++i) {
        const MeshNode& n = net.nodeList[i];
        std::fprintf(ply, "%8.4f %8.4f %8.4f %u %u %u \n", static_cast<float>(n.location.x),
                     static_cast<float>(n.location.y), static_cast<float>(n.z), colour[i] == 9 ? 255u : 0u,
                     colour[i] == 10 ? 255u : 0u, colour[i] == 11 ? 255u : 0u);
    }
    for (const MeshTriangle& t : net.triangleList)
        std::fprintf(ply, "%u %u %d %d %d \n", 128u, 3u, t.vertices[0], t.vertices[1], t.vertices[2]);
    std::fclose(ply);
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// 10 million elevation points in four node files.
void writeNodeFiles(const fs::path& dir)
{
    fs::create_directories(dir);
    char line[96];
    for (int f = 0; f < 4; ++f) {
        std::ofstream out(dir / ("tile_" + std::to_string(f) + ".xyz"), std::ios::binary);
        std::string chunk = "x;y;z\n";
        for (long i = 0; i < 2500000; ++i) {
            const int n = std::snprintf(line, sizeof line, "%.3f;%.3f;%.3f\n", 512000.0 + (i % 5000) * 0.5 + noise(),
                                        6789000.0 + (i / 5000) * 0.5 + noise(), 30.0 + noise());
            chunk.append(line, static_cast<std::size_t>(n));
            if (chunk.size() > (1u << 20)) {
                out << chunk;
                chunk.clear();
            }
        }
        out << chunk;
    }
    std::ofstream(dir / "total_node_count.txt") << 10000000 << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // "files": only the model output cases (for profiling).
    const bool filesOnly = argc > 1 && std::string(argv[1]) == "files";
    // Notes to the host are not the subject here.
    benchsupport::NoHost sink;
    tidewell::installSink(&sink);
    const fs::path root = fs::temp_directory_path() / "brindle_model_files_bench";
    fs::remove_all(root);
    fs::create_directories(root / "fast.model");
    fs::create_directories(root / "printf.model");
    const std::string fast = (root / "fast.model").string();
    const std::string reference = (root / "printf.model").string();

    TavuMod mod(0);
    TriangleNet& net = mod.getTriangleNet();
    buildNet(net);
    std::printf("mesh: %d triangles, %d nodes, %zu segments\n", net.triangleCount, net.nodeCount,
                net.segmentList.size());

    std::vector<Timing> table;
    int status = 0;
    table.push_back(measure("writeModelFiles (debug 0, all files)", kRuns,
                            [&] { status |= mod.writeModelFiles(fast, 0); }));
    table.push_back(measure("writeModelFiles (debug 1, + Topocontrast.xyz)", kRuns,
                            [&] { status |= mod.writeModelFiles(fast, 1); }));
    table.push_back(measure("model files X, Ztriang, TRIMOD1, mesh.ply by fprintf", kRuns,
                            [&] { writeWithPrintf(net, reference); }));
    if (status != 0) {
        std::printf("writeModelFiles failed\n");
        return 1;
    }
    for (const char* name : {"/X.dat", "/Ztriang.dat", "/TRIMOD1.dat", "/mesh.ply"}) {
        if (readWhole(fast + name) != readWhole(reference + name)) {
            std::printf("%s differs from its printf form\n", name);
            return 1;
        }
    }
    std::printf("X.dat, Ztriang.dat, TRIMOD1.dat and mesh.ply are byte-identical to their printf form\n");

    if (filesOnly) {
        for (const Timing& t : table) std::printf("%-56s %10.3f %10.3f\n", t.name.c_str(), t.best(), t.median());
        fs::remove_all(root);
        return 0;
    }

    // The reference step: reading 10 million elevation points.
    writeNodeFiles(root / "nodes");
    table.push_back(measure("reading 10 M elevation points (NodeFileReader)", kRuns, [&] {
        NodeFileReader reader;
        std::streambuf* saved = std::cout.rdbuf(nullptr);
        reader.readNodeFilesFromDirectory((root / "nodes").string(), Point2D(0, 0), 0.0);
        std::cout.rdbuf(saved);
        std::cout.clear();
    }));

    // Boundary polygons: one ring of 2000 vertices around most of the mesh.
    {
        std::vector<PolygonNode>& nodes = mod.getPolygonNodes();
        Polygon ring;
        ring.type = 0;
        const Point2D centre = kOrigin + Point2D(kCols / 2.0, kRows / 2.0);
        for (int k = 0; k < 2000; ++k) {
            const double a = 2.0 * M_PI * k / 2000.0;
            const double r = 0.45 * kRows * (1.0 + 0.05 * std::sin(17.0 * a));
            appendPolygonNode(centre + Point2D(r * std::cos(a) * kCols / kRows, r * std::sin(a)), nodes);
            ring.ring.push_back(k);
        }
        ring.ring.push_back(0);
        ring.computeBoundingBox(nodes);
        mod.getPolygonReader().polygons.push_back(ring);
        mod.getPolygonReader().numBpolygons = {0};
        table.push_back(measure("assignBoundaryPolygons (ring of 2000 vertices)", 1,
                                [&] { mod.assignBoundaryPolygons(mod.getPolygonReader(), net); }));
    }

    // Exchange nodes: 20000 inlets of 25 m2 in the mesh frame.
    {
        net.translate(kOrigin.negated());
        for (MeshTriangle& t : net.triangleList) {
            t.boxMin = t.centroidPoint;
            t.boxMax = t.centroidPoint;
        }
        for (MeshTriangle& t : net.triangleList) {
            for (int k = 0; k < 3; ++k) {
                const Point2D p = net.nodeList[static_cast<std::size_t>(t.vertices[k])].location;
                t.boxMin.minWith(p);
                t.boxMax.maxWith(p);
            }
        }
        // The cell size of the build: max(0.5 * smoothing length, sqrt(2 * average area)),
        // with the default smoothing length of 4 m.
        NodeBinGrid grid;
        const double r = 2.0;
        meshfixture::buildGrid(grid, net, Point2D(0, 0), r, Point2D(kCols, kRows));
        std::vector<ExchangeNode> inlets(20000);
        for (std::size_t k = 0; k < inlets.size(); ++k) {
            inlets[k].name = "I" + std::to_string(k);
            inlets[k].position = Point2D(1 + (kCols - 2) * noise(), 1 + (kRows - 2) * noise());
            inlets[k].surfaceArea = 25.0f;
            inlets[k].manholeName = "M";
        }
        Point2D origin(0, 0);
        table.push_back(measure("localizeExchangeNodes (20000 inlets of 25 m2)", 1, [&] {
            std::ofstream out(root / "SURF-SEWER_NODES.dat", std::ios::binary);
            mod.localizeExchangeNodes(inlets, grid, origin, r, out, 2, "TavuSurf");
        }));
    }

    std::printf("\n%-56s %10s %10s\n", "step", "best s", "median s");
    for (const Timing& t : table) std::printf("%-56s %10.3f %10.3f\n", t.name.c_str(), t.best(), t.median());
    std::printf("\nwriteModelFiles (debug 0) / fprintf reference of its four largest files: %.2f\n",
                table[0].best() / table[2].best());
    std::printf("writeModelFiles (debug 0) / reading 10 M elevation points: %.2f\n", table[0].best() / table[3].best());
    fs::remove_all(root);
    tidewell::installSink(nullptr);
    return 0;
}
