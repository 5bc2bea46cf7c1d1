#include "brindle/memorycheck/MemoryEstimate.h"

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes the figures give for that many points and nodes, without the margin.
double bytesOf(const PreparationNeed& figures, double points, double nodes)
{
    return figures.perPoint * points + figures.perNode * nodes + figures.fixedMiB * 1024.0 * 1024.0;
}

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

double MemoryEstimate::boundAt(double area, bool firstPass) const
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
    if (!firstPass || !(firstBound_ > 0.0))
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

double MemoryEstimate::nodeTriangles(bool firstPass) const
{
    // Where the crowding is not known, as much as it can be (kMostCrowding
    // per node), and within the nodes' spread after the first pass as little
    // as it can be (none) too.
    const MeshShape& shape = kShape[size_.triangulator == 1 ? 0 : 1];
    const double most = crowdingKnown_ ? size_.crowdedNodes : kMostCrowding * size_.constraintNodes;
    const double least = crowdingKnown_ ? size_.crowdedNodes : 0.0;
    const double beforeMeshing = shape.perNode * size_.constraintNodes + shape.perCrowded * most;
    if (!firstPass || !firstMeshShowsNodes())
        return beforeMeshing;
    const double lowest = shape.perNode * size_.constraintNodes + shape.perCrowded * least;
    return std::clamp(shape.perFirstNode * firstMeshBeyondBound(), lowest / kSpreadBeforeMeshing.nodes,
                      beforeMeshing * kSpreadBeforeMeshing.nodes);
}

double MemoryEstimate::modelAt(double area, bool upper) const
{
    const bool firstPass = firstTriangles_ > 0.0;
    const double model = shapeAt(area, upper, firstPass);
    if (!upper || !firstPass || shapeAt(size_.maxArea, true, false) < firstTriangles_)
        return model;
    // The top of the spread after the first pass and the one before meshing
    // each cover every mesh measured, and where the first mesh lies within
    // the one before meshing, the lower of the two covers it too. So what
    // the first mesh tells narrows the spread there and never widens it: a
    // size that fitted at a check before the first pass fits after it in
    // the same room. (A first mesh beyond it shows a town the figures do not
    // cover: its own spread stands.)
    return std::min(model, shapeAt(area, true, false));
}

double MemoryEstimate::shapeAt(double area, bool upper, bool firstPass) const
{
    const int kind = size_.triangulator == 1 ? 0 : 1;
    Spread spread = {1.0, 1.0};
    if (upper) {
        spread.bound = (firstPass ? kSpreadAfterFirstPass[kind] : kSpreadBeforeMeshing).bound;
        spread.nodes = (firstPass && firstMeshShowsNodes() ? kSpreadAfterFirstPass[kind] : kSpreadBeforeMeshing).nodes;
    }
    return std::hypot(spread.bound * kShape[kind].perBound * boundAt(area, firstPass),
                      spread.nodes * nodeTriangles(firstPass));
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

// nodeCrowding sorts the nodes in use by the cells of the spacing they lie
// in and weighs each pair in one cell or in neighbouring ones once; where a
// cell holds more than kCrowdedCell nodes, the nodes of that cell and of the
// cells around it are searched in a k-d tree of them instead.
constexpr std::size_t kCrowdedCell = 32;

// An array of values left as they are made (not set to zero); none at first.
template <typename T>
class Array {
public:
    Array() = default;
    explicit Array(std::size_t n) : values_(new T[n]) {}
    T& operator[](std::size_t k) { return values_[k]; }
    const T& operator[](std::size_t k) const { return values_[k]; }
    void swap(Array& other) { values_.swap(other.values_); }

private:
    std::unique_ptr<T[]> values_;
};

constexpr std::int32_t kNoPolygon = -1; // of no polygon: shares none with any node

// A node in use: its position, its first polygon (kNoPolygon where it has
// none, or where that is no index) and, where it is of more polygons than
// that one, 1 + its place in the node list (else 0).
struct CrowdingNode {
    double x, y;
    std::int32_t polygon;
    std::uint32_t several;
};

// Whether both coordinates of a node are finite: a difference of infinities
// or of anything with NaN is NaN.
bool finite(const PolygonNode& n)
{
    return (n.x - n.x) + (n.y - n.y) == 0.0;
}

// The polygons of the nodes in use, as CrowdingNode tells them.
struct NodePolygons {
    const std::vector<PolygonNode>& nodes;

    static CrowdingNode of(const PolygonNode& n, std::size_t place)
    {
        const std::vector<int>& of = n.polygonIndices;
        if (of.size() == 1 && of[0] >= 0)
            return {n.x, n.y, of[0], 0u};
        if (of.empty())
            return {n.x, n.y, kNoPolygon, 0u};
        return {n.x, n.y, std::max(of[0], kNoPolygon), static_cast<std::uint32_t>(place + 1)};
    }
    bool share(const CrowdingNode& a, const CrowdingNode& b) const
    {
        // Most near pairs are neighbours on one ring: their first polygon.
        if (a.polygon == b.polygon && a.polygon >= 0)
            return true;
        if (a.several == 0 && b.several == 0)
            return false;
        if (b.several == 0)
            return b.polygon >= 0 && has(a, b.polygon);
        for (const int p : nodes[b.several - 1].polygonIndices)
            if (has(a, p))
                return true;
        return false;
    }
    // Whether a is of polygon p.
    bool has(const CrowdingNode& a, std::int32_t p) const
    {
        if (a.several == 0)
            return a.polygon == p && p >= 0;
        const std::vector<int>& of = nodes[a.several - 1].polygonIndices;
        return std::find(of.begin(), of.end(), p) != of.end();
    }
};

// The squared distances of a node to its nearest other node and to the
// nearest that shares no polygon with it, as far as they are found: below
// the limit, and the nearest no farther than the other polygon's.
struct Nearest {
    double node, otherPolygon;
};

// A k-d tree of nodes. Its leaves are the 2^depth ranges [floor(j n /
// 2^depth), floor((j + 1) n / 2^depth)) of the nodes' places in the tree's
// order, each of kLeafNodes at most; a
// tree node k (0 the root, 2k + 1 and 2k + 2 its halves, split at the median
// along the longer side of its cell) holds the box around its nodes and a
// polygon that every one of them is of, if there is one.
class CrowdingTree {
public:
    static constexpr std::size_t kLeafNodes = 8;

    struct Box {
        double minX, minY, maxX, maxY;
        std::int32_t common; // a polygon of every node in it, else kNoPolygon
    };

    // The depth of the tree of n nodes: the least whose leaves hold
    // kLeafNodes at most.
    static int depthFor(std::size_t n)
    {
        int depth = 0;
        while ((n + (std::size_t{1} << depth) - 1) >> depth > kLeafNodes)
            ++depth;
        return depth;
    }
    // The most bytes a tree of n nodes takes.
    static double bytesFor(std::size_t n)
    {
        const std::size_t leaves = std::size_t{1} << depthFor(n);
        return static_cast<double>((sizeof(CrowdingNode) + sizeof(std::uint32_t)) * n + sizeof(Box) * (2 * leaves - 1));
    }

    CrowdingTree(std::vector<CrowdingNode> nodes, const NodePolygons& polygons)
        : nodes_(std::move(nodes)), polygons_(polygons), places_(nodes_.size()), depth_(depthFor(nodes_.size())),
          leaves_(std::size_t{1} << depth_), boxes_(2 * leaves_ - 1)
    {
        for (std::size_t k = 0; k < places_.size(); ++k)
            places_[k] = static_cast<std::uint32_t>(k);
        build();
    }

    // Each node's nearest nodes in the tree below limit, told to
    // found(k, nearest), k its place among the nodes given.
    template <typename Found>
    void forEachNearest(double limit, Found found) const
    {
        for (std::size_t leaf = 0; leaf < leaves_; ++leaf)
            for (std::size_t k = begin(depth_, leaf); k < begin(depth_, leaf + 1); ++k)
                found(places_[k], nearest(leaf, k, limit));
    }

private:
    std::size_t begin(int level, std::size_t j) const { return (j * places_.size()) >> level; }
    const CrowdingNode& node(std::size_t k) const { return nodes_[places_[k]]; }
    void build();
    Nearest nearest(std::size_t leaf, std::size_t at, double limit) const;

    std::vector<CrowdingNode> nodes_;
    const NodePolygons& polygons_;
    std::vector<std::uint32_t> places_;
    int depth_;
    std::size_t leaves_;
    std::vector<Box> boxes_;
};

void CrowdingTree::build()
{
    // Top down, each tree node's box first holds its cell: the root's the
    // box around all nodes, each half's the part of its parent's on its side
    // of the median along the longer side. Splitting at the median by
    // selection takes n per level.
    const auto around = [](Box& box, const CrowdingNode& n) {
        box.minX = std::min(box.minX, n.x);
        box.minY = std::min(box.minY, n.y);
        box.maxX = std::max(box.maxX, n.x);
        box.maxY = std::max(box.maxY, n.y);
    };
    const Box empty = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, kNoPolygon};
    boxes_[0] = empty;
    for (const std::uint32_t place : places_)
        around(boxes_[0], nodes_[place]);
    const auto byX = [this](std::uint32_t a, std::uint32_t b) { return nodes_[a].x < nodes_[b].x; };
    const auto byY = [this](std::uint32_t a, std::uint32_t b) { return nodes_[a].y < nodes_[b].y; };
    for (int level = 0; level < depth_; ++level) {
        const std::size_t first = (std::size_t{1} << level) - 1;
        for (std::size_t j = 0; j < (std::size_t{1} << level); ++j) {
            const Box cell = boxes_[first + j];
            const auto at = [&](std::size_t k) { return places_.begin() + static_cast<std::ptrdiff_t>(k); };
            const std::size_t from = begin(level, j), to = begin(level, j + 1), middle = begin(level + 1, 2 * j + 1);
            const bool alongX = cell.maxX - cell.minX >= cell.maxY - cell.minY;
            if (alongX)
                std::nth_element(at(from), at(middle), at(to), byX);
            else
                std::nth_element(at(from), at(middle), at(to), byY);
            const double split = middle == to ? (alongX ? cell.maxX : cell.maxY)
                                              : (alongX ? node(middle).x : node(middle).y);
            Box& low = boxes_[2 * (first + j) + 1];
            Box& high = boxes_[2 * (first + j) + 2];
            low = high = cell;
            (alongX ? low.maxX : low.maxY) = split;
            (alongX ? high.minX : high.minY) = split;
        }
    }
    // Bottom up, the boxes around the nodes and their common polygon.
    const std::size_t firstLeaf = leaves_ - 1;
    for (std::size_t j = 0; j < leaves_; ++j) {
        Box& box = boxes_[firstLeaf + j];
        box = empty;
        const std::size_t from = begin(depth_, j), to = begin(depth_, j + 1);
        for (std::size_t k = from; k < to; ++k)
            around(box, node(k));
        if (from == to)
            continue;
        // Of the first node's polygons the first that every node is of.
        const auto ofAll = [&](std::int32_t p) {
            for (std::size_t k = from + 1; k < to; ++k)
                if (!polygons_.has(node(k), p))
                    return false;
            return true;
        };
        const CrowdingNode& head = node(from);
        if (head.several == 0) {
            box.common = head.polygon >= 0 && ofAll(head.polygon) ? head.polygon : kNoPolygon;
        } else {
            for (const int p : polygons_.nodes[head.several - 1].polygonIndices) {
                if (p >= 0 && ofAll(p)) {
                    box.common = p;
                    break;
                }
            }
        }
    }
    for (std::size_t k = firstLeaf; k-- > 0;) {
        const Box& low = boxes_[2 * k + 1];
        const Box& high = boxes_[2 * k + 2];
        boxes_[k] = {std::min(low.minX, high.minX), std::min(low.minY, high.minY), std::max(low.maxX, high.maxX),
                     std::max(low.maxY, high.maxY), low.common == high.common ? low.common : kNoPolygon};
    }
}

Nearest CrowdingTree::nearest(std::size_t leaf, std::size_t at, double limit) const
{
    const CrowdingNode& a = node(at);
    Nearest found = {limit, limit};
    const auto weigh = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            const CrowdingNode& b = node(k);
            const double d = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
            // A node no closer than the other polygon's nearest changes
            // neither distance; one on top of this one counts for neither.
            if (!(d < found.otherPolygon) || !(d > 0.0))
                continue;
            found.node = std::min(found.node, d);
            if (!polygons_.share(a, b))
                found.otherPolygon = d;
        }
    };
    // The squared distance from a to the box of the tree node k: no more
    // than that to any node in it, as computed.
    const auto toBox = [&](std::size_t k) {
        const Box& box = boxes_[k];
        const double dx = std::max({box.minX - a.x, a.x - box.maxX, 0.0});
        const double dy = std::max({box.minY - a.y, a.y - box.maxY, 0.0});
        return dx * dx + dy * dy;
    };
    // Whether the tree node k may hold a node that changes a distance: one
    // closer than the other polygon's nearest, and, where all its nodes
    // share a polygon with a, closer than the nearest; not where all its
    // nodes lie on top of a.
    const auto mayChange = [&](std::size_t k) {
        const Box& box = boxes_[k];
        const double d = toBox(k);
        if (!(d < found.otherPolygon))
            return false;
        if (box.minX == a.x && box.maxX == a.x && box.minY == a.y && box.maxY == a.y)
            return false;
        return d < found.node || box.common < 0 || !polygons_.has(a, box.common);
    };
    const std::size_t firstLeaf = leaves_ - 1;
    // The subtree of k, depth first, the nearer half first.
    const auto search = [&](std::size_t k) {
        std::size_t stack[64];
        std::size_t top = 0;
        stack[top++] = k;
        while (top > 0) {
            const std::size_t next = stack[--top];
            if (!mayChange(next))
                continue;
            if (next >= firstLeaf) {
                weigh(begin(depth_, next - firstLeaf), begin(depth_, next - firstLeaf + 1));
            } else {
                const bool lowFirst = toBox(2 * next + 1) <= toBox(2 * next + 2);
                stack[top++] = lowFirst ? 2 * next + 2 : 2 * next + 1;
                stack[top++] = lowFirst ? 2 * next + 1 : 2 * next + 2;
            }
        }
    };
    // Its own leaf, then up the tree, each time the other half of the
    // parent, until the circle of the other polygon's nearest lies within
    // the box of the tree node reached: the nodes outside it lie beyond the
    // medians that bound its cell, no closer.
    weigh(begin(depth_, leaf), begin(depth_, leaf + 1));
    for (std::size_t k = firstLeaf + leaf; k > 0; k = (k - 1) / 2) {
        const Box& box = boxes_[k];
        const auto beyond = [&](double gap) { return gap * gap >= found.otherPolygon; };
        if (beyond(a.x - box.minX) && beyond(box.maxX - a.x) && beyond(a.y - box.minY) && beyond(box.maxY - a.y))
            break;
        search(k % 2 == 1 ? k + 1 : k - 1);
    }
    return found;
}

// The cells of nodeCrowding: a little wider than the spacing (wider only
// where the nodes lie more than 2^30 cells apart), so that however the
// products round, two nodes whose distance, as computed, is below the
// spacing lie in one cell or in neighbouring ones; numbered row by row over
// the box around the nodes: a node's cell is cy * columns + cx.
struct CrowdingCells {
    double minX = 0.0, minY = 0.0, perWidth = 0.0;
    std::uint64_t columns = 0, rows = 0;

    CrowdingCells(double s, double x0, double y0, double x1, double y1) : minX(x0), minY(y0)
    {
        double width = s * (1.0 + 0x1p-16);
        while (!((x1 - x0) / width < 0x1p30 && (y1 - y0) / width < 0x1p30))
            width *= 2.0;
        perWidth = 1.0 / width;
        columns = column(x1) + 1;
        rows = row(y1) + 1;
    }
    // Not negative and below 2^31: the conversions round down.
    std::uint64_t column(double x) const { return cell((x - minX) * perWidth); }
    std::uint64_t row(double y) const { return cell((y - minY) * perWidth); }
    static std::uint64_t cell(double at) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(at)); }
    std::uint64_t of(double x, double y) const { return row(y) * columns + column(x); }
    std::uint64_t count() const { return rows * columns; }
};

// The cells up to which nodeCrowding gives each cell a place of its own
// (the head of its list, or its count); beyond, the nodes are sorted by a
// byte of the cells' numbers at a time.
std::uint64_t countedCells(std::size_t n)
{
    return 4 * static_cast<std::uint64_t>(n) + 256;
}

// Whether a node is in use and where it lies is known.
bool inUse(const PolygonNode& n)
{
    return n.remove == 0 && finite(n);
}

// The ratios min(D, s) / e of the nodes, each at most 64², multiplied up 64
// at a time (at most 2^768) before their logarithm is taken, in the order
// the nodes are told.
class CrowdingSum {
public:
    explicit CrowdingSum(double s) : least_((s / 64.0) * (s / 64.0)) {}
    void operator()(double nearest, double otherPolygon)
    {
        if (!(nearest < otherPolygon))
            return;
        const double e = std::max(nearest, least_);
        if (e < otherPolygon) {
            ratios_ *= otherPolygon / e;
            if (++counted_ == 64) {
                crowding_ += 0.5 * std::log2(ratios_);
                ratios_ = 1.0;
                counted_ = 0;
            }
        }
    }
    double total() const { return crowding_ + 0.5 * std::log2(ratios_); }

private:
    double least_; // (s / 64)²
    double ratios_ = 1.0;
    int counted_ = 0;
    double crowding_ = 0.0;
};

// A node in use as crowdingByLists gathers them: where it lies, its
// distances found so far, the next node of its cell (its place in bytes
// from the first node), and its polygon: the one it is of (kNoPolygon:
// none), or where it is of several, -2 less its place in the list.
struct GridNode {
    double x, y;
    Nearest found;
    std::uint32_t next;
    std::int32_t polygon;
};

// The most nodes crowdingByLists takes: their places in bytes are below 2^32.
constexpr std::size_t kListedNodes = 0xffffffffu / sizeof(GridNode);

// The nodes' crowding where each cell can have a list of its nodes (the
// cells at most countedCells) and none holds more than kCrowdedCell: each
// cell's list runs through the used nodes (as gathered, in list order) in
// list order; every cell's list is gone through in the cells' order, each
// node against the rest of its cell, the cell to its right and the three
// cells below (every pair in one cell or in neighbouring ones once; across
// the edge of the rows, or where there are fewer than three columns, a
// cell more, or one twice: a pair weighed again changes nothing). Told to
// sum in the cells' order; false, with nothing told, where a cell crowds.
//
// A node closer than a spacing (the limit) and not on top of the other (a
// node there is no nearer node) is the nearest of both so far where it is
// nearer, and their nearest of another polygon where they share none.
// (Where it lies no closer than one's nearest of another polygon, it is no
// closer than that one's nearest either, which is never farther.)
bool crowdingByLists(const std::vector<PolygonNode>& list, std::size_t used,
                                       const CrowdingCells& cells, double limit, const NodePolygons& polygons,
                                       CrowdingSum& sum)
{
    constexpr std::uint32_t kEnd = 0xffffffffu;
    const std::uint64_t columns = cells.columns, count = cells.count();
    const std::size_t heads = static_cast<std::size_t>(count + columns + 2);
    Array<std::uint32_t> head(heads);
    std::fill(&head[0], &head[0] + heads, kEnd);
    Array<GridNode> gathered(used);
    char* const base = reinterpret_cast<char*>(&gathered[0]);
    const auto at = [base](std::uint32_t offset) -> GridNode& {
        return *reinterpret_cast<GridNode*>(base + offset);
    };
    {
        // From the last node to the first, so that each list runs in list
        // order; depth: the nodes from a node to the end of its list. The
        // cells as CrowdingCells::of finds them, two coordinates at a time.
        Array<std::uint8_t> depth(used);
#if defined(__SSE2__)
        const __m128d origin = _mm_set_pd(cells.minY, cells.minX), perWidth = _mm_set1_pd(cells.perWidth);
#endif
        for (std::size_t place = list.size(), k = used; place-- > 0;) {
            const PolygonNode& n = list[place];
            if (n.remove != 0)
                continue;
            --k;
            const std::vector<int>& of = n.polygonIndices;
            const std::int32_t polygon = of.size() == 1 && of[0] >= 0 ? of[0]
                                         : of.empty()                  ? kNoPolygon
                                                                       : -2 - static_cast<std::int32_t>(place);
#if defined(__SSE2__)
            const __m128i cell = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(_mm_set_pd(n.y, n.x), origin), perWidth));
            const std::uint64_t key =
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1))) * columns +
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(cell));
#else
            const std::uint64_t key = cells.of(n.x, n.y);
#endif
            const std::uint32_t after = head[key];
            gathered[k] = {n.x, n.y, {limit, limit}, after, polygon};
            depth[k] = static_cast<std::uint8_t>(after == kEnd ? 1 : depth[after / sizeof(GridNode)] + 1);
            if (depth[k] > kCrowdedCell)
                return false;
            head[key] = static_cast<std::uint32_t>(k * sizeof(GridNode));
        }
    }
    const auto node = [&](const GridNode& n) {
        if (n.polygon >= kNoPolygon)
            return CrowdingNode{n.x, n.y, n.polygon, 0u};
        const std::size_t place = static_cast<std::size_t>(-2 - std::int64_t{n.polygon});
        return NodePolygons::of(polygons.nodes[place], place);
    };
    // The sum in a copy of its own, which the loop keeps at hand.
    const std::uint32_t* const heads0 = &head[0];
    CrowdingSum local = sum;
    for (std::uint64_t c = 0; c < count; ++c) {
        if (heads0[c] == kEnd)
            continue;
        for (std::uint32_t i = heads0[c]; i != kEnd;) {
            const GridNode& ai = at(i);
            const double ax = ai.x, ay = ai.y;
            const std::int32_t ap = ai.polygon;
            const std::uint32_t rest = ai.next;
            double aNode = ai.found.node, aOther = ai.found.otherPolygon;
            // A list from j on; inlined into each of the five walks.
            const auto walk = [&](std::uint32_t j) __attribute__((always_inline)) {
                for (; j != kEnd; j = at(j).next) {
                    GridNode& b = at(j);
                    const double d = (b.x - ax) * (b.x - ax) + (b.y - ay) * (b.y - ay);
                    if (!(d < limit) || !(d > 0.0))
                        continue;
                    aNode = std::min(aNode, d);
                    b.found.node = std::min(b.found.node, d);
                    if (ap == b.polygon ? ap >= 0
                                        : std::min(ap, b.polygon) < kNoPolygon && polygons.share(node(at(i)), node(b)))
                        continue;
                    aOther = std::min(aOther, d);
                    b.found.otherPolygon = std::min(b.found.otherPolygon, d);
                }
            };
            walk(rest);
            walk(heads0[c + 1]);
            walk(heads0[c + columns - 1]);
            walk(heads0[c + columns]);
            walk(heads0[c + columns + 1]);
            if (aNode < aOther)
                local(aNode, aOther);
            i = rest;
        }
    }
    sum = local;
    return true;
}

// A node in use in the order of the cells, with its distances found so far.
struct CellNode {
    CrowdingNode node;
    Nearest found;
};

// The nodes in use sorted by their cells, stably (each cell's in list
// order), each one's cell, and one above every cell after the last.
struct CellOrder {
    Array<CellNode> nodes;
    Array<std::uint64_t> keys;
    std::size_t most = 0; // the most nodes in a cell
};

// Sorts the used nodes in use of the list, at places (in list order), by
// their cells: where each cell can have a count, by counting them; else by
// the least significant byte of the cells' numbers first, leaving out the
// bytes they all share.
CellOrder sortByCell(const std::vector<PolygonNode>& list, Array<std::uint32_t>& places, std::size_t used,
                     const CrowdingCells& cells, double limit)
{
    CellOrder order;
    Array<std::uint64_t> keys(used + 1);
    for (std::size_t k = 0; k < used; ++k) {
        const PolygonNode& n = list[places[k]];
        keys[k] = cells.of(n.x, n.y);
    }
    const auto cellNode = [&](std::uint32_t place) {
        return CellNode{NodePolygons::of(list[place], place), {limit, limit}};
    };
    if (cells.count() <= countedCells(used)) {
        order.nodes = Array<CellNode>(used);
        order.keys = Array<std::uint64_t>(used + 1);
        // Counted at each cell's number + 1; summed up, each cell's number
        // holds where its nodes begin.
        std::vector<std::uint32_t> starts(static_cast<std::size_t>(cells.count() + 1), 0u);
        for (std::size_t k = 0; k < used; ++k)
            ++starts[keys[k] + 1];
        std::uint32_t sum = 0;
        for (std::uint32_t& start : starts) {
            order.most = std::max<std::size_t>(order.most, start);
            sum = start += sum;
        }
        for (std::size_t k = 0; k < used; ++k) {
            const std::uint32_t to = starts[keys[k]]++;
            order.nodes[to] = cellNode(places[k]);
            order.keys[to] = keys[k];
        }
        order.keys[used] = ~std::uint64_t{0};
        return order;
    }
    {
        Array<std::uint64_t> keysTo(used + 1);
        Array<std::uint32_t> placesTo(used);
        std::uint32_t counts[256];
        std::uint64_t varying = 0;
        for (std::size_t k = 0; k < used; ++k)
            varying |= keys[k] ^ keys[0];
        for (int shift = 0; shift < 64; shift += 8) {
            if ((varying >> shift & 0xff) == 0)
                continue;
            std::fill(std::begin(counts), std::end(counts), 0u);
            for (std::size_t k = 0; k < used; ++k)
                ++counts[keys[k] >> shift & 0xff];
            std::uint32_t sum = 0;
            for (std::uint32_t& count : counts)
                sum += std::exchange(count, sum);
            for (std::size_t k = 0; k < used; ++k) {
                const std::uint32_t to = counts[keys[k] >> shift & 0xff]++;
                keysTo[to] = keys[k];
                placesTo[to] = places[k];
            }
            keys.swap(keysTo);
            places.swap(placesTo);
        }
    }
    order.nodes = Array<CellNode>(used);
    for (std::size_t k = 0; k < used; ++k)
        order.nodes[k] = cellNode(places[k]);
    order.keys.swap(keys);
    order.keys[used] = ~std::uint64_t{0};
    for (std::size_t k = 1, from = 0; k <= used; ++k) {
        if (order.keys[k] != order.keys[k - 1]) {
            order.most = std::max(order.most, k - from);
            from = k;
        }
    }
    return order;
}

// The nodes [first, end) of a cell in the cells' order, each against the
// nodes after it up to right (the rest of its cell and the cell to its
// right) and those of [lo, hi) (the cells below-left to below-right of it),
// as crowdingByLists weighs them; then each of them has met every node
// within the spacing.
void weighCell(CellNode* const nodes, std::size_t first, std::size_t end, std::size_t right, std::size_t lo,
               std::size_t hi, double limit, const NodePolygons& polygons, CrowdingSum& sum)
{
    for (std::size_t at = first; at < end; ++at) {
        const CrowdingNode a = nodes[at].node;
        double aNode = nodes[at].found.node, aOther = nodes[at].found.otherPolygon;
        CellNode* b = nodes + at + 1;
        CellNode* stop = nodes + right;
        for (int part = 0; part < 2; ++part, b = nodes + lo, stop = nodes + hi) {
            for (; b < stop; ++b) {
                const double d = (b->node.x - a.x) * (b->node.x - a.x) + (b->node.y - a.y) * (b->node.y - a.y);
                if (!(d < limit) || !(d > 0.0))
                    continue;
                aNode = std::min(aNode, d);
                b->found.node = std::min(b->found.node, d);
                if (!polygons.share(a, b->node)) {
                    aOther = std::min(aOther, d);
                    b->found.otherPolygon = std::min(b->found.otherPolygon, d);
                }
            }
        }
        if (aNode < aOther)
            sum(aNode, aOther);
    }
}

// The nodes' crowding by sorting the used nodes in use (at places in the
// list, in list order) by their cells, where the cells are too many for a
// list each or one of them crowds: its nodes and those of the cells around
// it are searched in a k-d tree. Out of line: nodeCrowding, with
// crowdingByLists in it, is compiled to tighter code without it.
[[gnu::noinline]] void crowdingBySorting(const std::vector<PolygonNode>& list, Array<std::uint32_t>& places,
                                         std::size_t used, const CrowdingCells& cells, double limit,
                                         const NodePolygons& polygons, CrowdingSum& sum)
{
    CellOrder order = sortByCell(list, places, used, cells, limit);
    places = Array<std::uint32_t>();
    CellNode* const sorted = &order.nodes[0];
    std::uint64_t* const keys = &order.keys[0];
    const std::uint64_t columns = cells.columns;

    // The crowded cells and the cells around them: their nodes go to the
    // tree, those of the crowded cells only there (they are taken out of
    // the rest), the others to the tree and to the rest.
    std::size_t kept = used;
    if (order.most > kCrowdedCell) {
        // Per node: 1 for the tree and the rest, 2 for the tree alone.
        std::vector<std::uint8_t> tree(used, 0);
        const auto cellAt = [&](std::uint64_t key) {
            std::uint64_t* const first = std::lower_bound(keys, keys + used, key);
            std::uint64_t* const last = std::upper_bound(first, keys + used, key);
            return std::make_pair(static_cast<std::size_t>(first - keys), static_cast<std::size_t>(last - keys));
        };
        for (std::size_t at = 0; at < used;) {
            const auto [from, to] = cellAt(keys[at]);
            if (to - from > kCrowdedCell) {
                const std::uint64_t column = keys[at] % columns, row = keys[at] / columns;
                const std::uint64_t right = std::min(column + 1, columns - 1);
                for (std::uint64_t y = row > 0 ? row - 1 : row; y <= row + 1 && y < cells.rows; ++y) {
                    for (std::uint64_t x = column > 0 ? column - 1 : column; x <= right; ++x) {
                        const auto [first, last] = cellAt(y * columns + x);
                        for (std::size_t k = first; k < last; ++k)
                            tree[k] = std::max<std::uint8_t>(tree[k], 1);
                    }
                }
                for (std::size_t k = from; k < to; ++k)
                    tree[k] = 2;
            }
            at = to;
        }
        // The tree's nodes and the place of each in the rest (used: none),
        // the rest closed up.
        const std::size_t count = used - static_cast<std::size_t>(std::count(tree.begin(), tree.end(), 0));
        std::vector<CrowdingNode> inTree;
        std::vector<std::uint32_t> keptAt;
        inTree.reserve(count);
        keptAt.reserve(count);
        kept = 0;
        for (std::size_t at = 0; at < used; ++at) {
            if (tree[at] > 0) {
                inTree.push_back(sorted[at].node);
                keptAt.push_back(static_cast<std::uint32_t>(tree[at] == 2 ? used : kept));
            }
            if (tree[at] < 2) {
                sorted[kept] = sorted[at];
                keys[kept] = keys[at];
                ++kept;
            }
        }
        keys[kept] = ~std::uint64_t{0};
        const CrowdingTree crowdedTree(std::move(inTree), polygons);
        crowdedTree.forEachNearest(limit, [&](std::size_t k, const Nearest& f) {
            if (keptAt[k] == used)
                sum(f.node, f.otherPolygon);
            else
                sorted[keptAt[k]].found = f;
        });
    }

    // The rest, cell by cell: the cells to the right and below each are
    // found as the cells' numbers are gone through. keys[kept] is above
    // every cell: it ends them all.
    std::size_t lo = 0, hi = 0;
    for (std::size_t first = 0, end = 0; first < kept; first = end) {
        const std::uint64_t key = keys[first];
        end = first + 1;
        while (keys[end] == key)
            ++end;
        std::size_t right = end;
        while (keys[right] == key + 1)
            ++right;
        while (keys[lo] < key + columns - 1)
            ++lo;
        hi = std::max(hi, lo);
        while (keys[hi] <= key + columns + 1)
            ++hi;
        weighCell(sorted, first, end, right, lo, hi, limit, polygons, sum);
    }
}

} // namespace

double nodeCrowdingBytes(std::size_t nodes)
{
    // At the most: with the lists, the nodes, the depth of each, and a head
    // per cell and per column more; else the places of the nodes in use and,
    // sorting by counting, each node's cell twice, a count per cell and
    // the nodes in the cells' order; by bytes, the cells and the places
    // twice, then once with the nodes. Then the nodes, their cells and a
    // tree of all of them, with a byte per node that marks them and the
    // place of each in the rest. And what the memory allocator rounds each
    // of them up to, a page at the most.
    const double n = static_cast<double>(nodes), key = sizeof(std::uint64_t), place = sizeof(std::uint32_t);
    const double cells = static_cast<double>(countedCells(nodes));
    const double lists = (sizeof(GridNode) + 1.0) * n + place * (2.0 * cells + 2.0);
    const double counting = (place + 2.0 * key + sizeof(CellNode)) * n + 2.0 * key + place * (cells + 1.0);
    const double bytes = 2.0 * (place + key) * n + 2.0 * key;
    const double placing = (place + key + sizeof(CellNode)) * n + key;
    const double weighing = (sizeof(CellNode) + key + 1.0 + place) * n + key + CrowdingTree::bytesFor(nodes);
    constexpr double kRounding = 8 * 4096;
    return std::max({lists, counting, bytes, placing, weighing}) + kRounding;
}

double nodeCrowding(const std::vector<PolygonNode>& nodes, double interpolationSpacing)
{
    // For every node in use: e, the distance to its nearest other node, and
    // D, to the nearest node that shares no polygon with it, both within
    // the spacing s. It adds log2(min(D, s) / e): nothing where its nearest
    // node lies a spacing away or where another polygon's node lies as
    // close, one per halving below that, at most 6.
    //
    // Both are found exactly. The nodes lie in cells of the spacing, row by
    // row; the nodes within the spacing of a node lie in the 3 x 3 cells
    // around its own, and every pair of them is weighed once, from the node
    // first in the cells' order (the rest of its cell and the cell to its
    // right, the three cells below), and tells both. Where the box around
    // the nodes holds few enough cells, each has a list of its nodes
    // (crowdingByLists); else (the cells' numbers of those that hold nodes
    // are kept: a node far away makes no cell wider), or where a cell holds
    // more than kCrowdedCell nodes, they are sorted by their cells
    // (crowdingBySorting), and the nodes of a crowded cell and those of the
    // cells around it are searched in a k-d tree (CrowdingTree), from each
    // node's leaf up, a part of the tree whose nodes all share a polygon
    // with the node only for its nearest node; so nodes crowded into one
    // cell, on one line or on one point take n log n.
    const double s = interpolationSpacing;
    if (!(s > 0.0) || !std::isfinite(s) || nodes.size() >= 0xffffffffu)
        return 0.0;
    // The nodes in use and the box around them; where one of them lies
    // where it is not known (not finite), the box again without it.
    std::size_t used = 0;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
#if defined(__SSE2__)
    __m128d low = _mm_set1_pd(HUGE_VAL), high = _mm_set1_pd(-HUGE_VAL), unknown = _mm_setzero_pd();
    for (const PolygonNode& n : nodes) {
        if (n.remove != 0)
            continue;
        ++used;
        const __m128d at = _mm_set_pd(n.y, n.x);
        unknown = _mm_add_pd(unknown, _mm_sub_pd(at, at));
        low = _mm_min_pd(low, at);
        high = _mm_max_pd(high, at);
    }
    const bool allKnown = _mm_movemask_pd(_mm_cmpeq_pd(unknown, _mm_setzero_pd())) == 3;
    minX = _mm_cvtsd_f64(low);
    minY = _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
    maxX = _mm_cvtsd_f64(high);
    maxY = _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
#else
    double unknown = 0.0;
    for (const PolygonNode& n : nodes) {
        if (n.remove != 0)
            continue;
        ++used;
        unknown += (n.x - n.x) + (n.y - n.y);
        minX = minX < n.x ? minX : n.x;
        maxX = maxX > n.x ? maxX : n.x;
        minY = minY < n.y ? minY : n.y;
        maxY = maxY > n.y ? maxY : n.y;
    }
    const bool allKnown = unknown == 0.0;
#endif
    if (!allKnown) {
        used = 0;
        minX = minY = HUGE_VAL;
        maxX = maxY = -HUGE_VAL;
        for (const PolygonNode& n : nodes) {
            if (!inUse(n))
                continue;
            ++used;
            minX = std::min(minX, n.x);
            maxX = std::max(maxX, n.x);
            minY = std::min(minY, n.y);
            maxY = std::max(maxY, n.y);
        }
    }
    if (used < 2)
        return 0.0;
    const CrowdingCells cells(s, minX, minY, maxX, maxY);
    const double limit = s * s;
    const NodePolygons polygons{nodes};
    CrowdingSum sum(s);
    if (allKnown && cells.count() <= countedCells(used) && used < kListedNodes &&
        crowdingByLists(nodes, used, cells, limit, polygons, sum))
        return sum.total();
    Array<std::uint32_t> places(used);
    for (std::size_t k = 0, at = 0, count = nodes.size(); k < count; ++k)
        if (inUse(nodes[k]))
            places[at++] = static_cast<std::uint32_t>(k);
    crowdingBySorting(nodes, places, used, cells, limit, polygons, sum);
    return sum.total();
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
    // A triangle's area is finite unless the triangle is broken: the sum is
    // taken without asking, and asking where it shows one that is not.
    double bound = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        if (t.desiredArea > 0.0f)
            bound += static_cast<double>(t.area) / static_cast<double>(t.desiredArea);
    }
    if (std::isfinite(bound))
        return bound;
    bound = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        if (t.desiredArea > 0.0f && std::isfinite(t.area))
            bound += static_cast<double>(t.area) / static_cast<double>(t.desiredArea);
    }
    return bound;
}

double preparationNeed(double points, double nodes, bool margin)
{
    return (margin ? 1.0 + kMargin : 1.0) * bytesOf(kPreparation, points, nodes);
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
constexpr PreparationNeed kPrepared = {16.0, 2000.0, 2.0};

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
// ring-81 and ring-82 at 10, wide-23 at 2 (82,000 to 266,000); and the
// address space mapped at the start of each step under ulimit -v, on 1, 2
// and 8 threads: those towns, the example town with the Triangle library
// and the geodatabase at 2, small-21 at 0.5, walls-22 at 500, the layout
// town at 50 and towngen's strip town at 5 (48,000 to 340,000 triangles).
// The figures cover each of them (the second triangulation of the strip
// town and the geodatabase export map the most).
struct HeldGrowth {
    double perTriangle;
    double perPoint;
};
constexpr HeldGrowth kHeldGrowth[6] = {{0, 0}, {380, 4.5}, {640, 9}, {770, 11}, {760, 16}, {970, 16}};

} // namespace

double MemoryEstimate::restNeed(MemoryStep step, double area, bool upper, bool filesHoldRoom,
                                bool addressSpace, double held) const
{
    const double triangles = trianglesAt(area, upper);
    const auto estimated = [&](MemoryStep at) {
        const HeldGrowth& growth = kHeldGrowth[static_cast<int>(at)];
        return growth.perTriangle * triangles + growth.perPoint * size_.points;
    };
    // The figures cover what each step holds; a run that holds less now
    // than they say may still come to hold all they say later.
    const double now = held >= 0.0 ? std::min(estimated(step), held) : estimated(step);
    const MemoryStep last = size_.geodatabase || size_.shapefiles ? MemoryStep::Exports : MemoryStep::ModelFiles;
    double rest = needAt(step, area, upper, filesHoldRoom, addressSpace);
    for (int k = static_cast<int>(step) + 1; k <= static_cast<int>(last); ++k) {
        const MemoryStep later = static_cast<MemoryStep>(k);
        rest = std::max(rest, std::max(estimated(later) - now, 0.0) +
                                  needAt(later, area, upper, filesHoldRoom, addressSpace));
    }
    return rest;
}

double preparationGrowth(double points, double nodes)
{
    return (1.0 + kMargin) * bytesOf(kPrepared, points, nodes);
}
