// Snipwell on a large delivery: 10 million points in 10 node files, clipped to
// a boundary of 10,000 vertices. Measures the whole run (directory scan, line
// counts, copies, count file) with the real inside test and with an inside
// test that always says yes, which leaves only the cost of reading, parsing
// and writing. The single-point benchmarks compare the indexed test with the
// polygon's full ring walk.
//
// Three boundaries: a smooth wavy outline, a spiky one whose radius jumps by
// up to 8 m from vertex to vertex (many edges share every horizontal), and a
// comb whose 2,500 long teeth span the whole height of the box.
//
// The data are generated into a temporary folder and removed at the end; set
// SNIPWELL_BENCH_DATA to a folder to generate them there and keep them (for
// timing the snipwell program itself on the same input).

#include "platform/tidewell/Tidewell.h"
#include "snipwell/ClippingRun.h"

#include "BenchSupport.h"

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


enum Shape { Smooth = 0, Spiky = 1, Comb = 2 };

// A ring of 10,000 vertices around (500, 500). Smooth: a wavy outline with
// finer bends and a little noise, like a digitised model boundary. Spiky: the
// same wave with the radius jumping at random by up to 8 m per vertex. Comb:
// 2,499 teeth from y = 50 up to y = 950, each with a notch down to a random
// depth, on a base strip below y = 50.
std::vector<Point2D> boundaryRing(Shape shape = Smooth)
{
    std::mt19937 rng(1);
    std::vector<Point2D> ring;
    if (shape == Comb) {
        std::uniform_real_distribution<double> depth(100.0, 800.0);
        const int teeth = (kBoundaryVertices - 4) / 4;
        const double pitch = 900.0 / teeth;
        for (int t = 0; t < teeth; ++t) {
            double x = 50.0 + t * pitch;
            ring.emplace_back(x, 50.0);
            ring.emplace_back(x + 0.25 * pitch, 950.0);
            ring.emplace_back(x + 0.5 * pitch, 50.0 + depth(rng));
            ring.emplace_back(x + 0.75 * pitch, 950.0);
        }
        ring.emplace_back(950.0, 50.0);
        ring.emplace_back(950.0, 40.0);
        ring.emplace_back(500.0, 40.0);
        ring.emplace_back(50.0, 40.0);
        return ring;
    }
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    std::uniform_real_distribution<double> spike(-8.0, 8.0);
    for (int i = 0; i < kBoundaryVertices; ++i) {
        double angle = 2.0 * M_PI * i / kBoundaryVertices;
        double radius = 380.0 + 30.0 * std::sin(5.0 * angle);
        radius += (shape == Spiky) ? spike(rng) : 8.0 * std::sin(37.0 * angle + 1.0) + noise(rng);
        ring.emplace_back(500.0 + radius * std::cos(angle), 500.0 + radius * std::sin(angle));
    }
    return ring;
}

const char* boundaryFileName(Shape shape)
{
    static const char* const names[] = {"boundary.xml", "boundary-spiky.xml", "boundary-comb.xml"};
    return names[shape];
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
        for (Shape shape : {Smooth, Spiky, Comb}) {
            if (fs::exists(root / boundaryFileName(shape))) continue;
            std::FILE* b = std::fopen((root / boundaryFileName(shape)).string().c_str(), "wb");
            std::fprintf(b, "<MERONDAL><TavuDGM><group type=\"boundaries\"><polygon id=\"1\">\n");
            for (const Point2D& p : boundaryRing(shape))
                std::fprintf(b, "<point x=\"%.3f\" y=\"%.3f\"/>\n", p.x, p.y);
            std::fprintf(b, "</polygon></group></TavuDGM></MERONDAL>\n");
            std::fclose(b);
        }
        if (fs::exists(root / "data" / "points09.xyz")) return;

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

void runWith(benchmark::State& state, snipwell::InsideTest inside, Shape shape = Smooth)
{
    Delivery& d = delivery();
    benchsupport::NoHost noHost;
    tidewell::installSink(&noHost);
    const fs::path out = d.root / "clipped";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        snipwell::BoundarySet set;
        int result = snipwell::processInputDirectoryWith(set, d.root.string(), "data", "clipped",
                                                         (d.root / boundaryFileName(shape)).string(), inside);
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
    runWith(state, &snipwell::pointInBoundaries, Smooth);
}

void BM_ClipDeliverySpiky(benchmark::State& state)
{
    runWith(state, &snipwell::pointInBoundaries, Spiky);
}

void BM_ClipDeliveryComb(benchmark::State& state)
{
    runWith(state, &snipwell::pointInBoundaries, Comb);
}

void BM_ClipDeliveryAlwaysInside(benchmark::State& state)
{
    runWith(state, &alwaysInside);
}

constexpr std::size_t kProbes = std::size_t(1) << 20;

struct PointTestSetup {
    snipwell::BoundarySet set;
    std::vector<Point2D> probes;

    explicit PointTestSetup(Shape shape)
    {
        Polygon polygon;
        for (const Point2D& p : boundaryRing(shape)) {
            appendPolygonNode(p, set.points);
            polygon.ring.push_back(lastPolygonNodeIndex(set.points));
        }
        polygon.computeBoundingBox(set.points);
        set.polygons.push_back(polygon);
        // Enough points that the index is read from memory as in a real run,
        // not from a cache kept warm by a few repeated points.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> coord(50.0, 950.0);
        for (std::size_t i = 0; i < kProbes; ++i) probes.emplace_back(coord(rng), coord(rng));
    }
};

// The shape is the benchmark argument.
void BM_PointTestIndexed(benchmark::State& state)
{
    PointTestSetup s(static_cast<Shape>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snipwell::pointInBoundaries(s.set, s.probes[i++ & (kProbes - 1)]));
    }
}

void BM_PointTestRingWalk(benchmark::State& state)
{
    PointTestSetup s(static_cast<Shape>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.set.polygons[0].contains(s.probes[i++ & (kProbes - 1)], s.set.points));
    }
}

} // namespace

BENCHMARK(BM_ClipDelivery)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ClipDeliverySpiky)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ClipDeliveryComb)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_ClipDeliveryAlwaysInside)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PointTestIndexed)->Arg(Smooth)->Arg(Spiky)->Arg(Comb);
BENCHMARK(BM_PointTestRingWalk)->Arg(Smooth)->Arg(Spiky)->Arg(Comb);

BENCHMARK_MAIN();
