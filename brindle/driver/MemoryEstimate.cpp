#include "brindle/driver/MemoryEstimate.h"

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The triangles of a finished mesh of maxtrianglesize s: sqrt((perBound *
// bound(s))^2 + nodes^2). bound(s) is the domain over its target areas: the
// raster's values times s, and in a resolution area its own target area (at
// most s), which does not follow s. Where the target areas are small, they
// make the triangles (a mesh under an area bound holds 1.3 to 1.5 triangles
// per bound); where they are large, the polygons' nodes do, whatever s: the
// triangles grow away from them, and the mesh stops falling with s (the
// example town keeps 12,700 triangles from maxtrianglesize 50 to 1000). In
// between the two add up in squares.
//
// Before meshing, nodes is perNode per polygon node and perCrowded per unit
// of nodeCrowding: a node whose nearest node lies at a fraction of the
// interpolation spacing (a short segment, a densely drawn curve, a wall or a
// fill beside another line) makes the mesh grade down to that distance, the
// more triangles the smaller the fraction. After the first pass, where more
// than half of its triangles lie beyond those its target areas account for
// (firstPerBound per bound triangle), nodes is perFirstNode per such
// triangle (held within the nodes' spread before meshing); where fewer do,
// the first mesh tells little of the nodes and their estimate before meshing
// stays.
//
// Fitted on towns of towngen and the layout town of the end-to-end tests:
// the example town (at resolution 1 and 5), the small towns of seeds 2 and
// 3, the 1 km² town (at resolution 1 and 5) and the layout town, both
// triangulators at maxtrianglesize 1 to 1000 (60 meshes, 2,900 to 250,000
// triangles). Held out of the fit: three towns of another generator (0.08
// to 0.22 km², interpolation spacing 2 and 4 m, walls, fills, curves drawn
// in short segments), both triangulators at 0.5 to 1000 (42 meshes, 17,000
// to 890,000 triangles). The finished mesh over the estimate:
//
//   triangulator      before meshing          after the first pass
//                     fitted on   held out    fitted on   held out
//   Triangle library  0.82-1.18   0.99-1.46   0.68-1.26   1.03-1.58
//   CM2 triangulator  0.68-1.20   1.10-1.63   0.69-1.17   0.95-1.33
//
// (by the polygon nodes alone, before meshing: 0.83-1.64 and 0.68-1.61 on
// the towns fitted on, 0.99-1.80 and 1.11-1.90 on those held out). The
// example town with doubled streets and with ten times its points, not
// fitted on, lie within 0.68 to 1.22. Where the target areas make the
// triangles the estimate lies within 0.97 to 1.12 of the mesh (the CM2
// triangulator at resolution 5 meshes a fine size with 0.68 of it); the
// nodes' part spreads more, the towns held out having more triangles per
// node than their crowding tells.
struct MeshShape {
    double perBound;
    double perNode;
    double perCrowded;
    double perFirstNode;
};
constexpr MeshShape kShape[2] = {{1.5, 1.4, 1.25, 1.9}, {1.33, 3.6, 2.25, 2.45}};
constexpr double kFirstPerBound = 1.1;

// The most a node's crowding adds: log2(64).
constexpr double kMostCrowding = 6.0;

// The top of that spread, with room to spare, for the bound's and the nodes'
// part apart: a size is named only where its build fits with them. With
// them the estimate covers every mesh measured, fitted on and held out:
// before meshing at most 0.94 of it, after the first pass 0.96 (at larger
// sizes from the first mesh at a smaller one, 0.94).
struct Spread {
    double bound;
    double nodes;
};
constexpr Spread kSpreadBeforeMeshing = {1.25, 1.9};
constexpr Spread kSpreadAfterFirstPass[2] = {{1.3, 1.9}, {1.3, 1.35}};

// What the steps from one step to the end of the build take beyond what the
// process holds when it starts: per triangle of the finished mesh, per
// elevation point, per cell of the bin grid, and fixed.
struct StepNeed {
    double perTriangle;
    double perPoint;
    double perCell;
    double fixedMiB;
};

// Per triangulator (Triangle library, CM2 triangulator) and step (in the
// order of MemoryStep). Measured
// with brindle on 8 threads (and on 1) with and without the geodatabase
// export: the example town at maxtrianglesize 20, 2, 0.7 and 0.3 (7,000 to
// 330,000 triangles, 54,000 points), the 1 km² town of towngen at 50, 10, 4
// and 2 (90,000 to 950,000 triangles, 1.15 million points), the city of the
// benchmarks at 50 and 10 (0.76 to 2.1 million triangles, 9.9 million
// points), the example town with 15 times its points (0.8 million) at 50,
// 20, 2 and 0.7, and a plain square of 200 m with a house and 40,000 points
// at 5 to 0.3 (20,000 to 330,000 triangles): the resident set at the start
// of every step and its peak after it. The figures are the smallest that
// cover the growth of every one of those builds (each at or above its
// measured peak); the build that they cover most loosely comes to 1.21 times
// its peak before the margin.
constexpr StepNeed kNeed[2][6] = {
    {{540, 28, 340, 7.0}, {230, 12, 460, 9.4}, {140, 32, 140, 5.0},
     {100, 20, 60, 5.5}, {60, 0, 0, 6.4}, {20, 4, 0, 0.25}},
    {{660, 20, 120, 9.0}, {370, 16, 200, 11.2}, {100, 36, 200, 10.7},
     {80, 16, 120, 10.6}, {30, 0, 0, 9.4}, {20, 4, 0, 0.25}},
};

// The geodatabase export, per triangle, before every step up to it.
constexpr double kGeodatabasePerTriangle = 40.0;

// Where the model folder lies on a memory file system, its files take memory
// as they are written, per triangle (measured on the example town: 162
// bytes of model files, 540 of shapefiles and 450 of geodatabases per
// triangle, with some to spare): the model files in the need of every step
// up to theirs, the exports' in that of every step up to the exports.
constexpr double kModelFilesPerTriangle = 180.0;
constexpr double kShapefilesPerTriangle = 600.0;
constexpr double kGeodatabaseFilesPerTriangle = 520.0;

// Under a limit of the address space the display decimation and the model
// files map more than they make resident: the writers' buffers of every
// thread (four chunks of 2,048 lines per output each) and the capacity that
// vectors and buffers reserve beyond what they fill. Measured with ulimit
// -v, the least limit under which the build still builds less what it had
// mapped at the check before that step, on 1, 2 and 8 threads: a town of
// another generator (small-21, 22,000 to 91,000 triangles, either
// triangulator) needed 0.8 to 8.3 MiB beyond the figures above on one
// thread and 5.1 to 10.1 on 8, the example town with the geodatabase export
// (48,000 and 143,000 triangles) 8.4 to 27 on 1, 2 and 8, wide-23 (151,000
// triangles) 19 and 22 on 1 and 8. Fixed, per thread beyond the first and
// with the geodatabase export before every step up to the model files (the
// figures of the steps before cover their growth up to them), and per
// triangle before the model files; with the margin they cover each of those.
struct AddressSpaceNeed {
    double fixedMiB;
    double perThreadMiB;
    double geodatabaseMiB;
    double perTriangle;
};
constexpr AddressSpaceNeed kAddressSpaceUpToModelFiles = {3.0, 0.4, 8.0, 100.0};

// The model preparation, from the points and polygons read to the hand-over
// to the mesher, where the points are held twice (as read and as the mesh
// takes them) beside the bin grids of the points, and the polygons' nodes
// grow as their segments are split at the interpolation spacing: per
// elevation point, per polygon node as read, and fixed. Measured on brindle
// (8 threads), the growth of the resident set from the polygons read to its
// peak before meshing: the example town and the same with ten times its
// points, the 1 km² town and the city of the benchmarks (60,000 to 10
// million points), and, held out, the three towns of another generator,
// small-21 with eight times its points, the two ring towns and ring-81 with
// four times its points (50,000 to 1.2 million points). The figures cover
// every one of them without the margin; with it they ask for 1.27 to 1.51
// times the growth of the first and 1.16 to 1.70 times that of the others.
struct PreparationNeed {
    double perPoint;
    double perNode;
    double fixedMiB;
};
constexpr PreparationNeed kPreparation = {60.0, 3000.0, 1.0};

// Beyond the figures: 10 % of the estimated growth, for what the builds did
// not show (other machines, other inputs). With it every build measured
// needs at least 1.007 and at most 1.243 times its peak: none of them is
// refused under a limit of 1.25 times its peak.
constexpr double kMargin = 0.10;

} // namespace

void MemoryEstimate::start(const BuildSize& size, bool crowdingKnown)
{
    size_ = size;
    crowdingKnown_ = crowdingKnown;
    meshKnown_ = false;
    firstTriangles_ = 0.0;
    firstBound_ = 0.0;
    triangles_ = size.maxArea > 0.0 ? trianglesAt(size_.maxArea) : 0.0;
}

void MemoryEstimate::crowdingFound(double crowdedNodes)
{
    size_.crowdedNodes = crowdedNodes;
    crowdingKnown_ = true;
    if (!meshKnown_ && size_.maxArea > 0.0)
        triangles_ = trianglesAt(size_.maxArea);
}

void MemoryEstimate::firstMeshMade(double boundTriangles, double firstTriangles)
{
    firstBound_ = boundTriangles;
    firstTriangles_ = firstTriangles;
    triangles_ = trianglesAt(size_.maxArea);
}

void MemoryEstimate::meshFinished(double triangles)
{
    meshKnown_ = true;
    triangles_ = triangles;
}

double MemoryEstimate::boundAt(double area) const
{
    // The raster's mean of 1 / value, from its bound at maxtrianglesize.
    const double domain = size_.domainArea;
    const auto ofRaster = [&](double at) {
        if (!(domain > 0.0))
            return size_.boundTriangles * size_.maxArea / at;
        const double perArea = size_.boundTriangles * size_.maxArea / domain;
        double zoned = 0.0, bound = 0.0;
        for (const BuildSize::Zone& zone : size_.zones) {
            if (zone.area > 0.0 && zone.targetArea > 0.0) {
                zoned += zone.area;
                bound += zone.area * perArea / std::min(at, zone.targetArea);
            }
        }
        return bound + std::max(domain - zoned, 0.0) * perArea / at;
    };
    const double bound = ofRaster(area);
    if (!(firstBound_ > 0.0))
        return bound;
    // After the first pass, as its target areas bound the domain.
    const double atSize = ofRaster(size_.maxArea);
    return atSize > 0.0 ? bound * firstBound_ / atSize : firstBound_ * size_.maxArea / area;
}

double MemoryEstimate::firstMeshBeyondBound() const
{
    const double bounded = kFirstPerBound * firstBound_;
    return firstTriangles_ > bounded ? std::sqrt(firstTriangles_ * firstTriangles_ - bounded * bounded) : 0.0;
}

bool MemoryEstimate::firstMeshShowsNodes() const
{
    // Where the target areas account for most of the first mesh, it tells
    // little of what the nodes make at larger sizes.
    return firstTriangles_ > 0.0 && firstMeshBeyondBound() >= 0.5 * firstTriangles_;
}

double MemoryEstimate::nodeTriangles() const
{
    // Where the crowding is not known, as much as it can be (kMostCrowding
    // per node), and within the nodes' spread after the first pass as little
    // as it can be (none) too.
    const MeshShape& shape = kShape[size_.triangulator == 1 ? 0 : 1];
    const double most = crowdingKnown_ ? size_.crowdedNodes : kMostCrowding * size_.constraintNodes;
    const double least = crowdingKnown_ ? size_.crowdedNodes : 0.0;
    const double beforeMeshing = shape.perNode * size_.constraintNodes + shape.perCrowded * most;
    if (!firstMeshShowsNodes())
        return beforeMeshing;
    const double lowest = shape.perNode * size_.constraintNodes + shape.perCrowded * least;
    return std::clamp(shape.perFirstNode * firstMeshBeyondBound(), lowest / kSpreadBeforeMeshing.nodes,
                      beforeMeshing * kSpreadBeforeMeshing.nodes);
}

double MemoryEstimate::modelAt(double area, bool upper) const
{
    const int kind = size_.triangulator == 1 ? 0 : 1;
    Spread spread = {1.0, 1.0};
    if (upper) {
        spread.bound = (firstTriangles_ > 0.0 ? kSpreadAfterFirstPass[kind] : kSpreadBeforeMeshing).bound;
        spread.nodes = (firstMeshShowsNodes() ? kSpreadAfterFirstPass[kind] : kSpreadBeforeMeshing).nodes;
    }
    return std::hypot(spread.bound * kShape[kind].perBound * boundAt(area), spread.nodes * nodeTriangles());
}

double MemoryEstimate::trianglesAt(double area, bool upper) const
{
    if (meshKnown_) {
        // The finished mesh's count, and at another size that count in the
        // proportion of the estimate there: the count stands for itself,
        // the spread only for the change of size.
        const double atSize = modelAt(size_.maxArea, upper);
        return atSize > 0.0 ? triangles_ * modelAt(area, upper) / atSize : triangles_ * size_.maxArea / area;
    }
    const double model = modelAt(area, upper);
    // The finished mesh holds at least the first mesh's triangles.
    return area == size_.maxArea ? std::max(model, firstTriangles_) : model;
}

double MemoryEstimate::needAt(MemoryStep step, double area, bool upper, bool filesHoldRoom, bool addressSpace,
                              bool margin) const
{
    const StepNeed& need = kNeed[size_.triangulator == 1 ? 0 : 1][static_cast<int>(step)];
    const double triangles = trianglesAt(area, upper);
    // The bin grid's cells are as wide as the mean triangle's hypotenuse, at
    // least half the smoothing length.
    double cells = 0.0;
    if (triangles > 0.0 && size_.boxArea > 0.0) {
        const double width = std::max(0.25 * size_.smoothingLength * size_.smoothingLength,
                                      2.0 * size_.domainArea / triangles);
        cells = width > 0.0 ? size_.boxArea / width : 0.0;
    }
    double bytes = need.perTriangle * triangles + need.perPoint * size_.points + need.perCell * cells +
                   need.fixedMiB * 1024.0 * 1024.0;
    if (size_.geodatabase)
        bytes += kGeodatabasePerTriangle * triangles;
    if (addressSpace && step <= MemoryStep::ModelFiles) {
        const AddressSpaceNeed& mapped = kAddressSpaceUpToModelFiles;
        bytes += (mapped.fixedMiB + mapped.perThreadMiB * std::max(size_.threads - 1, 0) +
                  (size_.geodatabase ? mapped.geodatabaseMiB : 0.0)) *
                 1024.0 * 1024.0;
        if (step == MemoryStep::ModelFiles)
            bytes += mapped.perTriangle * triangles;
    }
    if (size_.memoryFiles && filesHoldRoom) {
        if (step <= MemoryStep::ModelFiles)
            bytes += kModelFilesPerTriangle * triangles;
        bytes += ((size_.shapefiles ? kShapefilesPerTriangle : 0.0) +
                  (size_.geodatabase ? kGeodatabaseFilesPerTriangle : 0.0)) *
                 triangles;
    }
    return (margin ? 1.0 + kMargin : 1.0) * bytes;
}

double MemoryEstimate::leastNeed() const
{
    // A triangulation of n points has at least n - 2 triangles, and the net
    // holds every triangle of the finished mesh.
    return std::max(size_.constraintNodes - 2.0, 0.0) * static_cast<double>(sizeof(MeshTriangle));
}

double MemoryEstimate::threadsAddressSpace(MemoryStep step) const
{
    if (step > MemoryStep::ModelFiles || size_.threads <= 1)
        return 0.0;
    return (1.0 + kMargin) * kAddressSpaceUpToModelFiles.perThreadMiB * (size_.threads - 1) * 1024.0 * 1024.0;
}

namespace {

// The grid of nodeCrowding: cells at least as wide as the spacing, and no
// more of them than twice the nodes and a few: the nodes within the spacing
// of a node lie in the 3 x 3 cells around its own.
struct CrowdingGrid {
    double minX = 0.0, minY = 0.0, width = 0.0;
    std::uint32_t columns = 0, rows = 0;

    std::uint32_t cellOf(double x, double y) const
    {
        // value - low is not negative: the cast rounds down.
        const auto at = [&](double value, double low, std::uint32_t count) {
            const double k = std::min((value - low) / width, static_cast<double>(count - 1));
            return k > 0.0 ? static_cast<std::uint32_t>(k) : 0u;
        };
        return at(y, minY, rows) * columns + at(x, minX, columns);
    }
};

bool inUse(const PolygonNode& n)
{
    return n.remove == 0 && std::isfinite(n.x) && std::isfinite(n.y);
}

std::optional<CrowdingGrid> crowdingGrid(const std::vector<PolygonNode>& nodes, double s, std::size_t& used)
{
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    used = 0;
    for (const PolygonNode& n : nodes) {
        if (!inUse(n))
            continue;
        ++used;
        minX = std::min(minX, n.x);
        maxX = std::max(maxX, n.x);
        minY = std::min(minY, n.y);
        maxY = std::max(maxY, n.y);
    }
    if (used < 2 || used > 0xfffffffeu || !std::isfinite(maxX - minX) || !std::isfinite(maxY - minY))
        return std::nullopt;
    const double n = static_cast<double>(used);
    const double cellsAllowed = 2.0 * n + 16.0;
    double width = s;
    const auto cells = [&](double w) { return (std::floor((maxX - minX) / w) + 1.0) * (std::floor((maxY - minY) / w) + 1.0); };
    while (!(cells(width) <= cellsAllowed))
        width *= 1.5;
    CrowdingGrid grid;
    grid.minX = minX;
    grid.minY = minY;
    grid.width = width;
    grid.columns = static_cast<std::uint32_t>(std::floor((maxX - minX) / width) + 1.0);
    grid.rows = static_cast<std::uint32_t>(std::floor((maxY - minY) / width) + 1.0);
    return grid;
}

} // namespace

double nodeCrowdingBytes(std::size_t nodes)
{
    // The cells' ends (at most twice the nodes and 17), and per node its
    // place in the order and two distances.
    return 4.0 * (2.0 * static_cast<double>(nodes) + 17.0) + 12.0 * static_cast<double>(nodes);
}

double nodeCrowding(const std::vector<PolygonNode>& nodes, double interpolationSpacing)
{
    // For every node in use: e, the distance to its nearest other node, and
    // D, to the nearest node that shares no polygon with it, both within
    // the spacing s. It adds log2(min(D, s) / e): nothing where its nearest
    // node lies a spacing away or where another polygon's node lies as
    // close, one per halving below that, at most 6.
    //
    // The nodes are sorted into the cells of a grid by counting (CrowdingGrid),
    // each cell's in the order of the list; the nodes within the spacing of
    // a node lie in the 3 x 3 cells around its own, and every pair of them
    // is weighed once. Of a cell that holds more than 2K + 1 nodes a node
    // meets the K on either side of it in the list, which follows the
    // polygons' rings (its neighbours on its own ring), and of such a cell
    // beside its own the 2K + 1 nearest to it in the list. So the work per
    // node is bounded however the nodes crowd; where no cell holds more,
    // every node within the spacing is seen.
    const double s = interpolationSpacing;
    if (!(s > 0.0) || !std::isfinite(s))
        return 0.0;
    std::size_t used = 0;
    const std::optional<CrowdingGrid> found = crowdingGrid(nodes, s, used);
    if (!found)
        return 0.0;
    const CrowdingGrid& grid = *found;
    const std::size_t cellCount = static_cast<std::size_t>(grid.columns) * grid.rows;
    // Counted into the cell after each, summed, then placed: the cell c
    // holds order[end[c - 1] .. end[c]).
    std::vector<std::uint32_t> end(cellCount + 1, 0);
    std::vector<std::uint32_t> order(used);
    for (const PolygonNode& n : nodes)
        if (inUse(n))
            ++end[grid.cellOf(n.x, n.y) + 1];
    for (std::size_t c = 1; c <= cellCount; ++c)
        end[c] += end[c - 1];
    for (std::size_t k = 0; k < nodes.size(); ++k)
        if (inUse(nodes[k]))
            order[end[grid.cellOf(nodes[k].x, nodes[k].y)]++] = static_cast<std::uint32_t>(k);
    // end[c] now ends cell c; cell 0 starts at 0.
    const auto cellBegin = [&](std::size_t c) { return c == 0 ? 0u : end[c - 1]; };

    const auto sharePolygon = [](const PolygonNode& a, const PolygonNode& b) {
        // Most near pairs are neighbours on one ring: their first polygon.
        if (!a.polygonIndices.empty() && !b.polygonIndices.empty() && a.polygonIndices[0] == b.polygonIndices[0])
            return true;
        for (const int p : a.polygonIndices)
            if (std::find(b.polygonIndices.begin(), b.polygonIndices.end(), p) != b.polygonIndices.end())
                return true;
        return false;
    };
    constexpr std::uint32_t kWindow = 32;
    // Per node in the order of the cells, squared: the distance to its
    // nearest node and to the nearest that shares no polygon with it. Each
    // pair of nodes is weighed once, from the cell first in the grid's
    // order (the pairs within a cell from the node first in it), and tells
    // both.
    std::vector<float> nearest(used, static_cast<float>(s * s)), otherPolygon(used, static_cast<float>(s * s));
    for (std::uint32_t row = 0; row < grid.rows; ++row) {
        for (std::uint32_t column = 0; column < grid.columns; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row) * grid.columns + column;
            const std::uint32_t first = cellBegin(cell), last = end[cell];
            if (first == last)
                continue;
            // The cells after this one among the 3 x 3 around it: to the
            // right, and the three of the next row.
            std::uint32_t runs[4][2];
            int runCount = 0;
            const auto take = [&](std::size_t c) {
                if (cellBegin(c) < end[c]) {
                    runs[runCount][0] = cellBegin(c);
                    runs[runCount][1] = end[c];
                    ++runCount;
                }
            };
            if (column + 1 < grid.columns)
                take(cell + 1);
            if (row + 1 < grid.rows) {
                const std::size_t below = cell + grid.columns;
                for (std::size_t c = column == 0 ? below : below - 1;
                     c <= (column + 1 < grid.columns ? below + 1 : below); ++c)
                    take(c);
            }
            for (std::uint32_t at = first; at < last; ++at) {
                const PolygonNode& a = nodes[order[at]];
                const auto weigh = [&](std::uint32_t from, std::uint32_t to) {
                    for (std::uint32_t it = from; it < to; ++it) {
                        const PolygonNode& b = nodes[order[it]];
                        const float d = static_cast<float>((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
                        // A node no closer than the other polygon's nearest
                        // changes neither distance.
                        const bool forA = d < otherPolygon[at], forB = d < otherPolygon[it];
                        if (!(d > 0.0f) || !(forA || forB))
                            continue;
                        const bool other = !sharePolygon(a, b);
                        if (forA) {
                            nearest[at] = std::min(nearest[at], d);
                            if (other)
                                otherPolygon[at] = d;
                        }
                        if (forB) {
                            nearest[it] = std::min(nearest[it], d);
                            if (other)
                                otherPolygon[it] = d;
                        }
                    }
                };
                // The nodes after this one in its cell, and in the cells
                // after it; of a crowded cell the stretch nearest to it in
                // the list.
                weigh(at + 1, std::min(last, last - first > 2 * kWindow + 1 ? at + kWindow + 1 : last));
                for (int k = 0; k < runCount; ++k) {
                    std::uint32_t from = runs[k][0], to = runs[k][1];
                    if (to - from > 2 * kWindow + 1) {
                        const std::uint32_t middle = static_cast<std::uint32_t>(
                            std::lower_bound(order.begin() + from, order.begin() + to, order[at]) - order.begin());
                        from = std::max(from, middle > kWindow ? middle - kWindow : 0u);
                        to = std::min(to, middle + kWindow + 1);
                    }
                    weigh(from, to);
                }
            }
        }
    }
    // The ratios, each at most 64², multiplied up 64 at a time (at most
    // 2^768) before their logarithm is taken.
    const double smallest = s / 64.0;
    double crowding = 0.0, ratios = 1.0;
    int counted = 0;
    for (std::size_t at = 0; at < used; ++at) {
        const double e = std::max(static_cast<double>(nearest[at]), smallest * smallest);
        const double other = otherPolygon[at];
        if (e < other) {
            ratios *= other / e;
            if (++counted == 64) {
                crowding += 0.5 * std::log2(ratios);
                ratios = 1.0;
                counted = 0;
            }
        }
    }
    return crowding + 0.5 * std::log2(ratios);
}

std::vector<BuildSize::Zone> resolutionZones(const std::vector<Polygon>& polygons)
{
    const auto ringArea = [](const std::vector<Point2D>& points) {
        double twice = 0.0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Point2D& a = points[k];
            const Point2D& b = points[(k + 1) % points.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        return std::abs(twice) / 2.0;
    };
    std::vector<BuildSize::Zone> zones;
    for (const Polygon& polygon : polygons) {
        if (polygon.type != 9 || !(polygon.triangleTargetArea > 0.0))
            continue;
        double area = ringArea(polygon.points);
        for (const Polygon& inner : polygon.innerRings)
            area -= ringArea(inner.points);
        if (area > 0.0)
            zones.push_back({area, polygon.triangleTargetArea});
    }
    return zones;
}

double boundTrianglesOfRaster(const AreaGrid& grid, double domainArea, double maxArea)
{
    double inverse = 0.0;
    std::size_t cells = 0;
    for (const double value : grid.values) {
        if (value > 0.0 && std::isfinite(value)) {
            inverse += 1.0 / value;
            ++cells;
        }
    }
    const double mean = cells > 0 ? inverse / static_cast<double>(cells) : 1.0;
    return domainArea * mean / maxArea;
}

double boundTrianglesOfMesh(const TriangleNet& net)
{
    double bound = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        if (t.desiredArea > 0.0f && std::isfinite(t.area))
            bound += static_cast<double>(t.area) / static_cast<double>(t.desiredArea);
    }
    return bound;
}

double preparationNeed(double points, double nodes, bool margin)
{
    return (margin ? 1.0 + kMargin : 1.0) *
           (kPreparation.perPoint * points + kPreparation.perNode * nodes + kPreparation.fixedMiB * 1024.0 * 1024.0);
}

namespace {

// The reading of the node files holds a record per point (NodeFileReader's
// OriginalPoint, 40 bytes) in a list sized once, and per thread a buffer of
// the piece it reads (1 MiB) and the scan beyond it.
constexpr double kReadingPerPoint = 40.0;
constexpr double kReadingPerThreadMiB = 2.0;

// What the process holds more at the first triangulation than once the
// points and the polygons are read: the points as the mesh takes them in
// place of the points as read, the area raster, and the polygons' nodes
// split at the interpolation spacing. Measured (8 threads): the example town
// 1.9 MiB (60,000 points, 356 nodes as read), the same with 1,056,000 points
// 4.3, the 1 km² town of towngen 21.1 (1.18 million points, 9,374 nodes),
// ring-81 10.9 (300,000, 3,489), ring-82 5.0 (250,000, 2,869), wide-23 8.1
// (300,000, 1,166); the figures cover each of them.
constexpr double kPreparedPerPoint = 16.0;
constexpr double kPreparedPerNode = 2000.0;
constexpr double kPreparedFixedMiB = 2.0;

} // namespace

double readingNeed(double points, int threads)
{
    return (1.0 + kMargin) *
           (kReadingPerPoint * points + kReadingPerThreadMiB * std::max(threads, 1) * 1024.0 * 1024.0);
}

double readingHeld(double points, int threads)
{
    return readingNeed(points, threads) / (1.0 + kMargin);
}

namespace {

// What the process holds more at the start of each step than at the start
// of the first triangulation, per triangle of the finished mesh and per
// elevation point (the mesh, its topology and bin grids as the steps keep
// them): the first triangulation, the second, the processing of the mesh,
// the Z values, the model files, the exports. Measured (8 threads, both
// triangulators): the example town at 0.7 (133,000 triangles), the same
// with 1,056,000 points at 1000 (12,600), the 1 km² town at 10 (240,000),
// ring-81 and ring-82 at 10, wide-23 at 2 (82,000 to 266,000); the figures
// cover each of them.
struct HeldGrowth {
    double perTriangle;
    double perPoint;
};
constexpr HeldGrowth kHeldGrowth[6] = {{0, 0}, {320, 4.5}, {640, 9}, {770, 11}, {760, 16}, {760, 16}};

} // namespace

double MemoryEstimate::restNeed(MemoryStep step, double area, bool upper, bool filesHoldRoom,
                                bool addressSpace) const
{
    const double triangles = trianglesAt(area, upper);
    const auto held = [&](MemoryStep at) {
        const HeldGrowth& growth = kHeldGrowth[static_cast<int>(at)];
        return growth.perTriangle * triangles + growth.perPoint * size_.points;
    };
    const MemoryStep last = size_.geodatabase || size_.shapefiles ? MemoryStep::Exports : MemoryStep::ModelFiles;
    double rest = needAt(step, area, upper, filesHoldRoom, addressSpace);
    for (int k = static_cast<int>(step) + 1; k <= static_cast<int>(last); ++k) {
        const MemoryStep later = static_cast<MemoryStep>(k);
        rest = std::max(rest, std::max(held(later) - held(step), 0.0) +
                                  needAt(later, area, upper, filesHoldRoom, addressSpace));
    }
    return rest;
}

double preparationGrowth(double points, double nodes)
{
    return (1.0 + kMargin) *
           (kPreparedPerPoint * points + kPreparedPerNode * nodes + kPreparedFixedMiB * 1024.0 * 1024.0);
}
