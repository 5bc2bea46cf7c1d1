// Timings of the cm2 mesher layer on a synthetic town of about a million
// triangles, side by side with the Triangle library called directly.
//
//  - Cm2TwoPasses: the layer's first pass (one target edge length), the size
//    map (sizes from desired areas, metrics_gen_iso, bound_metric_gradations)
//    and the second pass over the first mesh as background.
//  - TriangleTwoPasses: the library alone, as a plain caller would use it:
//    first pass with an area bound and hole points, second pass refining the
//    first mesh ('r') with one area bound per triangle from the desired area
//    at its centroid. It follows the desired areas only as closely as one
//    round allows; no domain, conflict or gradation work.
//  - TriangleRounds: the other way to make the library follow the layer's
//    size map: rounds of 'r' with per-triangle area bounds from the size at
//    each centroid, until no triangle is above its bound (what the layer
//    does in one call with the suitability test 'u').

#include "platform/cm2/MeshTools.h"
#include "platform/cm2/TriaMesh.h"
#include "platform/cm2/detail/SizeField.h"
#include "platform/triangle/TriangleCall.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kSizeOfArea = 2.309401076758503; // edge length^2 of the equilateral triangle of unit area
constexpr double kMaxArea = 50.0;
// Spacing of the input nodes along every line (close to the desired sizes).
constexpr double kStep = 1.25;

double milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Desired triangle area at a point: between 0.35 and 1.35 m2, in waves.
double desiredArea(double x, double y)
{
    return 0.35 + 1.0 * (0.5 + 0.5 * std::sin(x / 60.0) * std::sin(y / 45.0));
}

// A rectangular town: the boundary, blocks of four houses (clockwise rings),
// and street lines between the blocks given in both directions.
struct Town {
    std::vector<double> xy;
    std::vector<unsigned> edges; // node pairs
    std::vector<double> holes;   // one point inside every house

    unsigned node(double x, double y)
    {
        xy.push_back(x);
        xy.push_back(y);
        return static_cast<unsigned>(xy.size() / 2 - 1);
    }
    void edge(unsigned a, unsigned b)
    {
        edges.push_back(a);
        edges.push_back(b);
    }
    // Nodes every step along a-b, without b.
    void line(double ax, double ay, double bx, double by, double step, std::vector<unsigned>& out)
    {
        const int parts = std::max(1, static_cast<int>(std::ceil(std::hypot(bx - ax, by - ay) / step)));
        for (int i = 0; i < parts; ++i) {
            const double t = static_cast<double>(i) / parts;
            out.push_back(node(ax + t * (bx - ax), ay + t * (by - ay)));
        }
    }
    void ring(const std::vector<unsigned>& ids)
    {
        for (std::size_t k = 0; k < ids.size(); ++k) {
            edge(ids[k], ids[(k + 1) % ids.size()]);
        }
    }

    Town(int blocksX, int blocksY)
    {
        const double block = 40.0, street = 12.0, pitch = block + street;
        const double width = blocksX * pitch + street, height = blocksY * pitch + street;
        std::vector<unsigned> boundary;
        line(0, 0, width, 0, kStep, boundary);
        line(width, 0, width, height, kStep, boundary);
        line(width, height, 0, height, kStep, boundary);
        line(0, height, 0, 0, kStep, boundary);
        ring(boundary);
        for (int i = 0; i < blocksX; ++i) {
            for (int j = 0; j < blocksY; ++j) {
                const double x0 = street + i * pitch, y0 = street + j * pitch;
                for (int h = 0; h < 4; ++h) {
                    const double hx = x0 + 3.0 + (h % 2) * 20.0, hy = y0 + 3.0 + (h / 2) * 20.0;
                    std::vector<unsigned> house;
                    line(hx, hy, hx, hy + 14, kStep, house); // clockwise: up, right, down, left
                    line(hx, hy + 14, hx + 14, hy + 14, kStep, house);
                    line(hx + 14, hy + 14, hx + 14, hy, kStep, house);
                    line(hx + 14, hy, hx, hy, kStep, house);
                    ring(house);
                    holes.push_back(hx + 7.0);
                    holes.push_back(hy + 7.0);
                }
            }
        }
        // Street lines in the middle of the streets between blocks, both ways.
        for (int i = 1; i < blocksX; ++i) {
            std::vector<unsigned> ids;
            const double x = i * pitch + street / 2.0;
            line(x, street, x, height - street, kStep, ids);
            ids.push_back(node(x, height - street));
            for (std::size_t k = 0; k + 1 < ids.size(); ++k) {
                edge(ids[k], ids[k + 1]);
                edge(ids[k + 1], ids[k]);
            }
        }
    }

    cm2::triamesh::mesher::data_type data() const
    {
        cm2::triamesh::mesher::data_type d;
        d.pos.resize(2, xy.size() / 2);
        for (std::size_t k = 0; k < xy.size(); ++k) {
            d.pos.data()[k] = xy[k];
        }
        for (std::size_t k = 0; k < edges.size(); k += 2) {
            d.connectB.push_back({edges[k], edges[k + 1]});
        }
        return d;
    }
};

const Town& town()
{
    static const Town t(22, 15);
    return t;
}

cm2::triamesh::mesher layer()
{
    cm2::triamesh::mesher m;
    m.settings.target_h = std::sqrt(kSizeOfArea * kMaxArea);
    m.settings.strict_constraints = false;
    m.settings.compute_neighbours = true;
    return m;
}

// The size map of the second pass, as the system builds it from the desired
// areas of the first mesh's nodes.
cm2::DoubleVec sizeMap(const cm2::triamesh::mesher::data_type& first)
{
    cm2::DoubleVec sizes(first.pos.cols(), -1.0);
    const unsigned k0 = cm2::meshtools::max_ID(first.connectB);
    auto fromArea = [&](std::size_t i) { return std::sqrt(kSizeOfArea * desiredArea(first.pos(0, i), first.pos(1, i))); };
    for (std::size_t i = k0; i < first.pos.cols(); ++i) {
        sizes[i] = fromArea(i);
    }
    cm2::meshtools::metrics_gen_iso(first.pos, first.connectB, cm2::CM2_EDGE2, sizes, 1.0);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] < 0.0) {
            sizes[i] = fromArea(i);
        }
    }
    cm2::meshtools::bound_metric_gradations(first.pos, first.connectM, cm2::CM2_FACET3, first.connectB, true, 0, 0.5,
                                            sizes);
    return sizes;
}

void BM_Cm2TwoPasses(benchmark::State& state)
{
    const Town& t = town();
    std::size_t triangles = 0, first = 0;
    double pass1 = 0.0, map = 0.0, pass2 = 0.0;
    for (auto _ : state) {
        cm2::triamesh::mesher::data_type data = t.data();
        const cm2::triamesh::mesher m = layer();
        auto start = std::chrono::steady_clock::now();
        if (m.run(data) != cm2::CM2_NO_ERROR) {
            state.SkipWithError(data.message.c_str());
            return;
        }
        pass1 += milliseconds(start);
        first = data.connectM.cols();
        start = std::chrono::steady_clock::now();
        data.metrics = sizeMap(data);
        data.background_mesh = data.connectM;
        map += milliseconds(start);
        start = std::chrono::steady_clock::now();
        if (m.run(data) != cm2::CM2_NO_ERROR) {
            state.SkipWithError(data.message.c_str());
            return;
        }
        pass2 += milliseconds(start);
        triangles = data.connectM.cols();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first"] = static_cast<double>(first);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["pass1_ms"] = pass1 / n;
    state.counters["sizes_ms"] = map / n;
    state.counters["pass2_ms"] = pass2 / n;
}
BENCHMARK(BM_Cm2TwoPasses)->Unit(benchmark::kMillisecond)->Iterations(3);

// First pass of the library alone: constrained, quality, area bound, holes.
bool rawFirstPass(const Town& t, triangulateio& in, triangulateio& out, std::vector<double>& xy,
                  std::vector<int>& segments, std::vector<double>& holes, std::string& error)
{
    trianglecall::clearRecord(in);
    trianglecall::clearRecord(out);
    xy = t.xy;
    segments.assign(t.edges.begin(), t.edges.end());
    holes = t.holes;
    in.pointlist = xy.data();
    in.numberofpoints = static_cast<int>(xy.size() / 2);
    in.segmentlist = segments.data();
    in.numberofsegments = static_cast<int>(segments.size() / 2);
    in.holelist = holes.data();
    in.numberofholes = static_cast<int>(holes.size() / 2);
    char switches[64];
    std::snprintf(switches, sizeof switches, "pzQYYq20a%f", kMaxArea);
    return trianglecall::runTriangulate(switches, &in, &out, nullptr, error);
}

void BM_TriangleTwoPasses(benchmark::State& state)
{
    const Town& t = town();
    std::size_t triangles = 0, first = 0;
    double pass1 = 0.0, pass2 = 0.0;
    for (auto _ : state) {
        triangulateio in, out, refined;
        std::vector<double> xy, holes;
        std::vector<int> segments;
        std::string error;
        auto start = std::chrono::steady_clock::now();
        if (!rawFirstPass(t, in, out, xy, segments, holes, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        pass1 += milliseconds(start);
        start = std::chrono::steady_clock::now();
        first = static_cast<std::size_t>(out.numberoftriangles);
        std::vector<double> areas(first);
        for (std::size_t s = 0; s < first; ++s) {
            double cx = 0, cy = 0;
            for (int k = 0; k < 3; ++k) {
                cx += out.pointlist[2 * out.trianglelist[3 * s + k]] / 3.0;
                cy += out.pointlist[2 * out.trianglelist[3 * s + k] + 1] / 3.0;
            }
            areas[s] = desiredArea(cx, cy);
        }
        out.trianglearealist = areas.data();
        trianglecall::clearRecord(refined);
        if (!trianglecall::runTriangulate("rpzQYYq20an", &out, &refined, nullptr, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        pass2 += milliseconds(start);
        out.trianglearealist = nullptr;
        triangles = static_cast<std::size_t>(refined.numberoftriangles);
        trianglecall::freeOutput(refined, &out);
        trianglecall::freeOutput(out, &in);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first"] = static_cast<double>(first);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["pass1_ms"] = pass1 / n;
    state.counters["pass2_ms"] = pass2 / n;
}
BENCHMARK(BM_TriangleTwoPasses)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TriangleRounds(benchmark::State& state)
{
    const Town& t = town();
    // The layer's first mesh and size map, so that both ways follow one map.
    cm2::triamesh::mesher::data_type first = t.data();
    layer().run(first);
    const cm2::DoubleVec sizes = sizeMap(first);
    cm2::detail::SizeField field;
    field.init(std::sqrt(kSizeOfArea * kMaxArea), first.pos, first.connectM, sizes);

    std::size_t triangles = 0, rounds = 0;
    for (auto _ : state) {
        triangulateio in, out;
        std::vector<double> xy, holes;
        std::vector<int> segments;
        std::string error;
        if (!rawFirstPass(t, in, out, xy, segments, holes, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        rounds = 0;
        for (;;) {
            const std::size_t count = static_cast<std::size_t>(out.numberoftriangles);
            std::vector<double> areas(count);
            std::size_t above = 0;
            for (std::size_t s = 0; s < count; ++s) {
                const double* a = out.pointlist + 2 * out.trianglelist[3 * s];
                const double* b = out.pointlist + 2 * out.trianglelist[3 * s + 1];
                const double* c = out.pointlist + 2 * out.trianglelist[3 * s + 2];
                const double h = field.at((a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0);
                areas[s] = 0.43301270189221932 * h * h;
                const double area = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
                above += area > areas[s] * (1.0 + 1e-9);
            }
            // Triangles next to hard edges may stay above their bound.
            if (above <= count / 1000 || rounds == 8) {
                break;
            }
            ++rounds;
            triangulateio next;
            trianglecall::clearRecord(next);
            out.trianglearealist = areas.data();
            const bool ok = trianglecall::runTriangulate("rpzQYYq20an", &out, &next, nullptr, error);
            out.trianglearealist = nullptr;
            trianglecall::freeOutput(out, rounds == 1 ? &in : nullptr);
            if (!ok) {
                state.SkipWithError(error.c_str());
                return;
            }
            out = next;
        }
        triangles = static_cast<std::size_t>(out.numberoftriangles);
        trianglecall::freeOutput(out, rounds == 0 ? &in : nullptr);
    }
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_TriangleRounds)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace


namespace {

// Size lookups over the first mesh of the town, at the centroids of its
// triangles split in four (as a refinement asks them), in that order.
void BM_SizeLookups(benchmark::State& state)
{
    const Town& t = town();
    cm2::triamesh::mesher::data_type first = t.data();
    layer().run(first);
    const cm2::DoubleVec sizes = sizeMap(first);
    cm2::detail::SizeField field;
    field.init(0.0, first.pos, first.connectM, sizes);
    std::vector<double> points;
    for (std::size_t s = 0; s < first.connectM.cols(); ++s) {
        const double* a = first.pos.col(first.connectM(0, s));
        const double* b = first.pos.col(first.connectM(1, s));
        const double* c = first.pos.col(first.connectM(2, s));
        for (double wa : {0.6, 0.2}) {
            for (double wb : {0.2, 0.3}) {
                const double wc = 1.0 - wa - wb;
                points.push_back(wa * a[0] + wb * b[0] + wc * c[0]);
                points.push_back(wa * a[1] + wb * b[1] + wc * c[1]);
            }
        }
    }
    if (state.range(0) == 1) { // scattered order
        for (std::size_t i = 0; i < points.size() / 2; ++i) {
            const std::size_t j = (i * 2654435761u) % (points.size() / 2);
            std::swap(points[2 * i], points[2 * j]);
            std::swap(points[2 * i + 1], points[2 * j + 1]);
        }
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < points.size(); i += 2) {
            sum += field.at(points[i], points[i + 1]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size() / 2));
}
BENCHMARK(BM_SizeLookups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
