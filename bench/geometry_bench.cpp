// Timings of the geometric queries that run millions of times in a model
// build: ring containment, point classification, distance to a ring, segment
// intersection and the neighbourhood queries of the node bin grid; and the
// merging of close nodes that begins the planar repair of a mesher's input.

#include "Common/ConstraintRepair.h"
#include "Common/LineSegment.h"
#include "Common/Polygon.h"
#include "brindle/geometry/NodeBinGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// A closed, wavy ring of count vertices around the origin.
Polygon wavyRing(int count, std::vector<PolygonNode>& nodes)
{
    // The ring's indices count from 0, so nodes must hold only this ring's vertices.
    nodes.clear();
    Polygon poly;
    poly.type = PolygonBoundary;
    for (int k = 0; k < count; ++k) {
        const double angle = 2.0 * M_PI * k / count;
        // The radius swings 40 either side of 1000 with 37 waves per turn, so the ring is not
        // convex and points near it fall both inside and outside.
        const double radius = 1000.0 + 40.0 * std::sin(37.0 * angle);
        appendPolygonNode(Point2D(radius * std::cos(angle), radius * std::sin(angle)), nodes);
        // One segment class is kept per ring vertex.
        poly.ring.push_back(k);
        poly.segmentClasses.push_back(0);
    }
    // The ring is closed before its bounding box and segments are derived from nodes.
    poly.closeRing();
    poly.computeBoundingBox(nodes);
    poly.buildSegments(nodes);
    return poly;
}

std::vector<Point2D> queryPoints(int count)
{
    std::vector<Point2D> points;
    for (int k = 0; k < count; ++k)
        points.emplace_back(-1100.0 + (k * 7919 % 2200), -1100.0 + (k * 104729 % 2200) + 0.37);
    return points;
}

void BM_ContainsRing(benchmark::State& state)
{
    std::vector<PolygonNode> nodes;
    const Polygon poly = wavyRing(static_cast<int>(state.range(0)), nodes);
    const std::vector<Point2D> points = queryPoints(1024);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(poly.contains(points[k], nodes));
        // Masking with 1023 cycles through the 1024 query points without a modulo.
        k = (k + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
// A large and a small ring show how the cost grows with the vertex count.
BENCHMARK(BM_ContainsRing)->Arg(10000)->Arg(100);

void BM_ClassifyPoint(benchmark::State& state)
{
    std::vector<PolygonNode> nodes;
    const Polygon poly = wavyRing(static_cast<int>(state.range(0)), nodes);
    const std::vector<Point2D> points = queryPoints(1024);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(poly.classifyPoint(points[k], nodes));
        k = (k + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyPoint)->Arg(10000)->Arg(20);

void BM_DistanceToRing(benchmark::State& state)
{
    std::vector<PolygonNode> nodes;
    Polygon poly = wavyRing(static_cast<int>(state.range(0)), nodes);
    const std::vector<Point2D> points = queryPoints(1024);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(poly.distanceToRing(points[k], nodes));
        k = (k + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DistanceToRing)->Arg(10000)->Arg(100);

void BM_SegmentIntersect(benchmark::State& state)
{
    // The segments are chords of a circle of radius 10 at varied angles, so neighbouring pairs
    // often cross near the origin.
    std::vector<LineSegment> segments(1024);
    for (int k = 0; k < 1024; ++k) {
        const double a = k * 0.37;
        segments[static_cast<std::size_t>(k)].set(Point2D(std::cos(a) * 10, std::sin(a) * 10),
                                                   Point2D(-std::cos(a * 1.3) * 10, std::sin(a * 0.7) * 10));
    }
    std::size_t k = 0;
    Point2D p(0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(segments[k].intersect(segments[(k + 1) & 1023], p));
        // p is fenced as well, so the written intersection point is not optimised away.
        benchmark::DoNotOptimize(p);
        k = (k + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentIntersect);

void BM_SegmentIntersectOrTouch(benchmark::State& state)
{
    std::vector<LineSegment> segments(1024);
    for (int k = 0; k < 1024; ++k) {
        // There is a 32 × 32 grid of short segments on a 1.5 pitch. Each is paired with the one 33
        // further on, one row up and one column over, so the pairs lie more than the 0.01
        // tolerance apart and the call mostly takes its non-touching path.
        const double x = (k % 32) * 1.5;
        const double y = (k / 32) * 1.5;
        segments[static_cast<std::size_t>(k)].set(Point2D(x, y), Point2D(x + 1.0, y + 0.2));
    }
    std::size_t k = 0;
    Point2D p(0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(segments[k].intersectOrTouch(segments[(k + 33) & 1023], p, 0.01));
        k = (k + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentIntersectOrTouch);

void BM_NodeBinGridRingCells(benchmark::State& state)
{
    NodeBinGrid grid;
    // 200 × 200 cells of 5.0 make 40000 cells over a 1000 × 1000 square, which matches the modulo
    // below.
    grid.init(200, 200, 5.0, Point2D(0, 0));
    const int radius = static_cast<int>(state.range(0));
    int cell = 0;
    std::size_t listed = 0;
    for (auto _ : state) {
        // ringCells returns a new vector each call, so its allocation is timed. ringCellsInto
        // below reuses one buffer.
        const std::vector<int> cells = grid.ringCells(cell, radius, 0);
        listed += cells.size();
        benchmark::DoNotOptimize(cells.data());
        // 7919 shares no factor with 40000, so the walk visits every cell before it repeats one.
        cell = (cell + 7919) % 40000;
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(listed);
}
BENCHMARK(BM_NodeBinGridRingCells)->Arg(1)->Arg(3);

void BM_NodeBinGridRingCellsInto(benchmark::State& state)
{
    NodeBinGrid grid;
    grid.init(200, 200, 5.0, Point2D(0, 0));
    const int radius = static_cast<int>(state.range(0));
    std::vector<int> cells;
    int cell = 0;
    for (auto _ : state) {
        grid.ringCellsInto(cell, radius, cells);
        benchmark::DoNotOptimize(cells.data());
        cell = (cell + 7919) % 40000;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodeBinGridRingCellsInto)->Arg(1)->Arg(3);

// A neighbourhood gather as the elevation pass does it: points of the rings
// 1 .. 2 around a cell.
void BM_NodeBinGridNeighbourhoodPoints(benchmark::State& state)
{
    NodeBinGrid grid;
    grid.init(200, 200, 5.0, Point2D(0, 0));
    for (int k = 0; k < 400000; ++k)
        grid.addPoint(Point2D((k * 7919LL % 100000) / 100.0, (k * 104729LL % 100000) / 100.0), 1, k);
    std::vector<int> cells;
    int cell = 0;
    for (auto _ : state) {
        // The centre cell plus rings 1 and 2 make a 5 × 5 block. Only the point counts are summed.
        std::size_t sum = grid.cells[static_cast<std::size_t>(cell)].pointList.size();
        for (int r = 1; r <= 2; ++r) {
            grid.ringCellsInto(cell, r, cells);
            for (const int c : cells)
                sum += grid.cells[static_cast<std::size_t>(c)].pointList.size();
        }
        benchmark::DoNotOptimize(sum);
        cell = (cell + 7919) % 40000;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodeBinGridNeighbourhoodPoints);

// Nodes on one north-south line, 5 cm apart (a long straight boundary or
// street at a fine interpolation spacing), with the repair's tolerance for
// that extent.
std::vector<Point2D> verticalLine(int count)
{
    std::vector<Point2D> points;
    for (int k = 0; k < count; ++k)
        points.emplace_back(3512.25, 1000.0 + 0.05 * k);
    return points;
}

// The merge as a sorted scan on x: the points sorted by x, each compared
// with the ones before it while their x lies within the tolerance. Nothing
// cuts on y, so points of one north-south line are all compared in pairs.
// Kept here to be timed beside the repair's own merge.
std::vector<int> mergeBySortedScan(const std::vector<Point2D>& points, double tolerance)
{
    std::vector<int> parent(points.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&parent](int i) {
        while (parent[static_cast<std::size_t>(i)] != i)
            i = parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        return i;
    };
    std::vector<int> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&points](int a, int b) {
        const Point2D& p = points[static_cast<std::size_t>(a)];
        const Point2D& q = points[static_cast<std::size_t>(b)];
        // Ties on x and y fall back to the index, so the order is fixed.
        return p.x != q.x ? p.x < q.x : (p.y != q.y ? p.y < q.y : a < b);
    });
    const double tol2 = tolerance * tolerance;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Point2D& p = points[static_cast<std::size_t>(order[k])];
        // j counts down from k - 1 to 0, and the post-decrement test stops before the unsigned
        // value wraps.
        for (std::size_t j = k; j-- > 0;) {
            const Point2D& q = points[static_cast<std::size_t>(order[j])];
            // On a north-south line every x is equal, so this never breaks and the scan is
            // quadratic. For 100000 points that is about 5e9 pair tests.
            if (p.x - q.x > tolerance)
                break;
            const double dx = p.x - q.x, dy = p.y - q.y;
            if (dx * dx + dy * dy <= tol2) {
                const int a = root(order[k]), b = root(order[j]);
                // The larger root is linked under the smaller, so each group ends with its
                // smallest index as representative.
                parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
            }
        }
    }
    // The final pass flattens every entry to its root, so the result maps each point straight to
    // its representative.
    for (std::size_t i = 0; i < points.size(); ++i)
        parent[i] = root(static_cast<int>(i));
    return parent;
}

void BM_MergeClosePointsVerticalLine(benchmark::State& state)
{
    const std::vector<Point2D> points = verticalLine(static_cast<int>(state.range(0)));
    // The extent passed is the line's length, 0.05 × count, for example 500 m for 10000 points.
    const double tolerance = repairTolerance(0.05 * static_cast<double>(points.size()));
    for (auto _ : state) {
        const std::vector<int> representative = mergeClosePoints(points, tolerance);
        benchmark::DoNotOptimize(representative.data());
    }
    // The items count points, so the rate is per point merged, not per call.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeClosePointsVerticalLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MergeBySortedScanVerticalLine(benchmark::State& state)
{
    const std::vector<Point2D> points = verticalLine(static_cast<int>(state.range(0)));
    const double tolerance = repairTolerance(0.05 * static_cast<double>(points.size()));
    for (auto _ : state) {
        const std::vector<int> representative = mergeBySortedScan(points, tolerance);
        benchmark::DoNotOptimize(representative.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeBySortedScanVerticalLine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole repair of that line as a chain of segments.
void BM_RepairConstraintsVerticalLine(benchmark::State& state)
{
    const std::vector<Point2D> points = verticalLine(static_cast<int>(state.range(0)));
    std::vector<RepairSegment> segments;
    // The count - 1 segments join consecutive points into one chain, all of class 100.
    for (int k = 0; k + 1 < static_cast<int>(points.size()); ++k)
        segments.push_back({k, k + 1, 100});
    const double tolerance = repairTolerance(0.05 * static_cast<double>(points.size()));
    for (auto _ : state) {
        const ConstraintRepair repair = repairConstraints(points, segments, tolerance);
        benchmark::DoNotOptimize(repair.segments.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RepairConstraintsVerticalLine)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
