// Snipwell on a large delivery: 10 million points in 10 node files, clipped to
// a boundary of 10,000 vertices. Measures the whole run (directory scan, line
// counts, copies, count file) with the real inside test and with an inside
// test that always says yes, which leaves only the cost of reading, parsing
// and writing. The single-point benchmarks compare the indexed test with the
// polygon's full ring walk.
//
// The data are generated into a temporary folder and removed at the end; set
// SNIPWELL_BENCH_DATA to a folder to generate them there and keep them (for
// timing the snipwell program itself on the same input).

#include "platform/tidewell/Tidewell.h"
#include "snipwell/ClippingRun.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

constexpr int kFiles = 10;
constexpr int kPointsPerFile = 1000000;
constexpr int kBoundaryVertices = 10000;

class Silence : public tidewell::Sink {
public:
    void deliver(const tidewell::Note&) override {}
};

// A ring of 10,000 vertices around (500, 500): a wavy outline with finer
// bends and a little noise, like a digitised model boundary.
std::vector<Point2D> boundaryRing()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    std::vector<Point2D> ring;
    for (int i = 0; i < kBoundaryVertices; ++i) {
        double angle = 2.0 * M_PI * i / kBoundaryVertices;
        double radius = 380.0 + 30.0 * std::sin(5.0 * angle) + 8.0 * std::sin(37.0 * angle + 1.0) + noise(rng);
        ring.emplace_back(500.0 + radius * std::cos(angle), 500.0 + radius * std::sin(angle));
    }
    return ring;
}

struct Delivery {
    fs::path root;
    bool keep = false;

    Delivery()
    {
        const char* kept = std::getenv("SNIPWELL_BENCH_DATA");
        keep = kept != nullptr && *kept != '\0';
        root = keep ? fs::path(kept) : fs::temp_directory_path() / fs::unique_path("snipwell-bench-%%%%-%%%%");
        fs::create_directories(root / "data");
        if (fs::exists(root / "data" / "points09.xyz")) return;

        std::FILE* b = std::fopen((root / "boundary.xml").string().c_str(), "wb");
        std::fprintf(b, "<MERONDAL><TavuDGM><group type=\"boundaries\"><polygon id=\"1\">\n");
        for (const Point2D& p : boundaryRing()) std::fprintf(b, "<point x=\"%.3f\" y=\"%.3f\"/>\n", p.x, p.y);
        std::fprintf(b, "</polygon></group></TavuDGM></MERONDAL>\n");
        std::fclose(b);

        // Points over the boundary's box, so that every test reaches the ring.
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> coord(50.0, 950.0);
        std::uniform_real_distribution<double> height(100.0, 200.0);
        for (int f = 0; f < kFiles; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "points%02d.xyz", f);
            std::FILE* out = std::fopen((root / "data" / name).string().c_str(), "wb");
            std::fputs("x;y;z\n", out);
            for (int i = 0; i < kPointsPerFile; ++i)
                std::fprintf(out, "%.3f;%.3f;%.2f\n", coord(rng), coord(rng), height(rng));
            std::fclose(out);
        }
    }

    ~Delivery()
    {
        if (!keep) fs::remove_all(root);
    }
};

Delivery& delivery()
{
    static Delivery d;
    return d;
}

bool alwaysInside(snipwell::BoundarySet&, const Point2D&)
{
    return true;
}

void runWith(benchmark::State& state, snipwell::InsideTest inside)
{
    Delivery& d = delivery();
    Silence silence;
    tidewell::installSink(&silence);
    const fs::path out = d.root / "clipped";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        snipwell::BoundarySet set;
        int result = snipwell::processInputDirectoryWith(set, d.root.string(), "data", "clipped",
                                                         (d.root / "boundary.xml").string(), inside);
        if (result != 0) state.SkipWithError("clipping failed");
    }
    std::FILE* count = std::fopen((out / "total_node_count.txt").string().c_str(), "rb");
    long long written = 0;
    if (count != nullptr) {
        if (std::fscanf(count, "%lld", &written) != 1) written = -1;
        std::fclose(count);
    }
    state.counters["points_written"] = static_cast<double>(written);
    state.counters["points_per_second"] =
        benchmark::Counter(static_cast<double>(kFiles) * kPointsPerFile, benchmark::Counter::kIsIterationInvariantRate);
    fs::remove_all(out);
    tidewell::installSink(nullptr);
}

void BM_ClipDelivery(benchmark::State& state)
{
    runWith(state, &snipwell::pointInBoundaries);
}

void BM_ClipDeliveryAlwaysInside(benchmark::State& state)
{
    runWith(state, &alwaysInside);
}

struct PointTestSetup {
    snipwell::BoundarySet set;
    std::vector<Point2D> probes;

    PointTestSetup()
    {
        Polygon polygon;
        for (const Point2D& p : boundaryRing()) {
            appendPolygonNode(p, set.points);
            polygon.ring.push_back(lastPolygonNodeIndex(set.points));
        }
        polygon.computeBoundingBox(set.points);
        set.polygons.push_back(polygon);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> coord(50.0, 950.0);
        for (int i = 0; i < 4096; ++i) probes.emplace_back(coord(rng), coord(rng));
    }
};

void BM_PointTestIndexed(benchmark::State& state)
{
    PointTestSetup s;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snipwell::pointInBoundaries(s.set, s.probes[i++ & 4095]));
    }
}

void BM_PointTestRingWalk(benchmark::State& state)
{
    PointTestSetup s;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.set.polygons[0].contains(s.probes[i++ & 4095], s.set.points));
    }
}

} // namespace

BENCHMARK(BM_ClipDelivery)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ClipDeliveryAlwaysInside)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PointTestIndexed);
BENCHMARK(BM_PointTestRingWalk);

BENCHMARK_MAIN();
