#include "brindle/memorycheck/InputMesh.h"

#include "Common/ConstraintRepair.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/mesh/TargetAreas.h"
#include "brindle/mesh/triangulators/CM2Triangulator.h"
#include "brindle/mesh/triangulators/CoveredRegions.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/readers/AreaPolygons.h"
#include "platform/cm2/MeshTools.h"
#include "platform/triangle/TriangleCall.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

namespace {

// Triangles per target area of the finished mesh where the target areas
// decide (Triangle library, CM2 triangulator): the mean triangle takes 0.65
// of its target area. Measured on a plain square of 200 x 180 m (the
// example town's terrain, a house of 4 x 4 m, and a circle of 20 m drawn in
// segments of 0.5, 1 and 2 m in it) at maxtrianglesize 0.5 to 10 (7,000 to
// 144,000 triangles): 1.52 to 1.56 and 1.53 to 1.57; with the CM2
// triangulator also where its size map decides (at 40 to 1000): 1.49 to
// 1.60.
constexpr double kTrianglesPerTarget[2] = {1.54, 1.55};

// The angle bound both meshers refine to (the Triangle library's second pass
// q20, the cm2 layer's min_angle), and the triangulations of the input mesh:
// the nodes with the segments (the convex hull kept, as the cm2 layer does),
// then its triangles in the model domain refined to the angle bound without
// a node on a segment.
constexpr double kAngleBound = 20.0;
const char* const kTriangulation = "pcQn";
const char* const kRefinement = "rpQYYq20";

// The size of a node of the input mesh that none of its own sets: more than
// any size, so that the grading sets it.
constexpr double kNoSize = 1e30;
// The grading of the size map in sweeps over the nodes: the sizes at the
// nodes of the input are the lengths of their segments, which the grading
// seldom lowers, and the nodes the refinement added take theirs from their
// neighbours in the first sweep. Two sweeps give the map the grading to the
// end gives on every town measured, in a third of its time (23 instead of 71
// ms on 133,000 triangles).
constexpr unsigned kGradingSweeps = 2;

// The lens of a segment of length L, where neither mesher puts a node (a
// node there would see the segment at more than 180 - 2 * kAngleBound
// degrees), on either side: a circular segment over it whose arc spans
// 4 * kAngleBound degrees, of area kLens * L².
double lensShare()
{
    const double arc = 4.0 * kAngleBound * M_PI / 180.0;
    const double half = std::sin(0.5 * arc);
    return (arc - std::sin(arc)) / (8.0 * half * half);
}
const double kLens = lensShare();

// What making the input mesh takes at its peak beyond the resident set of
// the process, per polygon node in use and fixed. Measured (bench/
// mesh_estimate): 330 to 410 bytes per node on the crowded towns (78,000 and
// 100,000 nodes), 500 to 530 on the example town and the town of real layout
// (2,300 and 8,300), 610 to 630 on ring-81 (20,000 nodes, whose refinement
// adds the most: 4.5 triangles per node). Its address space grows more, in
// the memory allocator's blocks: 430 to 480 bytes per node on the crowded
// towns, but 1,000 to 4,000 on the small ones (9 to 20 MiB).
constexpr double kInputMeshBytesPerNode = 700.0;
constexpr double kInputMeshFixedBytes = 4.0 * 1024.0 * 1024.0;

// The integral of 1 / h² over a triangle of area A on which h runs linearly
// between its corners' values: 2 A times the second divided difference of
// -ln at them (the constant value gives A / h²).
double inverseSquareIntegral(double area, double h0, double h1, double h2)
{
    double h[3] = {h0, h1, h2};
    std::sort(h, h + 3);
    // First divided difference of -ln at a <= b, with its series where they are close.
    const auto first = [](double a, double b) {
        const double t = (b - a) / a;
        if (t < 1e-4)
            return -(1.0 - t * (0.5 - t / 3.0)) / a;
        return -std::log1p(t) / (b - a);
    };
    const double spread = (h[2] - h[0]) / h[0];
    if (spread < 1e-4) {
        const double mean = (h[0] + h[1] + h[2]) / 3.0;
        return area / (mean * mean);
    }
    return 2.0 * area * (first(h[1], h[2]) - first(h[0], h[1])) / (h[2] - h[0]);
}

} // namespace

InputMesh::InputMesh(std::vector<Triangle> triangles) : triangles_(std::move(triangles)) {}

double InputMesh::trianglesPerTarget(int triangulator)
{
    return kTrianglesPerTarget[triangulator == 1 ? 0 : 1];
}

double InputMesh::trianglesAt(double maxArea, int triangulator) const
{
    for (const Counted& c : counted_)
        if (c.maxArea == maxArea && c.triangulator == triangulator)
            return c.count;
    const double count = countAt(maxArea, triangulator);
    if (counted_.size() == kRemembered)
        counted_.erase(counted_.begin());
    counted_.push_back({maxArea, triangulator, count});
    return count;
}

double InputMesh::countAt(double maxArea, int triangulator) const
{
    const bool cm2 = triangulator != 1;
    const double perTarget = kTrianglesPerTarget[cm2 ? 1 : 0];
    double total = 0.0;
    for (const Triangle& t : triangles_) {
        const double value = (t.zoneTarget > 0.0f ? static_cast<double>(t.zoneTarget) : maxArea) * t.raster;
        const double target = value > 0.0 && std::isfinite(value) ? std::min(maxArea, value) : maxArea;
        double count;
        double size = 0.0;
        if (!cm2) {
            count = perTarget * t.area / target;
        } else {
            size = edgeLengthOfArea(target);
            const double h0 = std::min<double>(t.sizes[0], size), h1 = std::min<double>(t.sizes[1], size),
                         h2 = std::min<double>(t.sizes[2], size);
            count = perTarget * kSquaredSizeOfUnitArea * inverseSquareIntegral(t.area, h0, h1, h2);
        }
        for (int k = 0; k < 3; ++k) {
            if (!(t.segmentSides[k] > 0.0f))
                continue;
            // Beside a segment the size is that of its ends where that is smaller.
            double lensTarget = target;
            if (cm2) {
                const double ends = std::min(size, 0.5 * (static_cast<double>(t.sizes[(k + 1) % 3]) +
                                                          static_cast<double>(t.sizes[(k + 2) % 3])));
                lensTarget = ends * ends / kSquaredSizeOfUnitArea;
            }
            const double inLens = perTarget * kLens * static_cast<double>(t.segmentSides[k]) / lensTarget;
            if (inLens > 1.0)
                count -= inLens - 1.0;
        }
        total += std::max(1.0, count);
    }
    return total;
}

double InputMesh::bytesFor(std::size_t nodes)
{
    return kInputMeshBytesPerNode * static_cast<double>(nodes) + kInputMeshFixedBytes;
}

bool InputMesh::mayBeMade(std::size_t nodes, double available, bool addressSpace)
{
    return addressSpace ? available > 0.0 : stripsFor(nodes, available) > 0;
}

namespace {

// The pieces of the mesher's input (its segments, each pair of points once),
// as lists of the other end at each point.
struct PiecesAtPoints {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> ends;

    PiecesAtPoints(std::size_t points, const std::vector<MeshEdgeCode>& segments) : start(points + 1, 0)
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        pairs.reserve(segments.size());
        for (const MeshEdgeCode& segment : segments) {
            const auto a = static_cast<std::uint32_t>(segment.first), b = static_cast<std::uint32_t>(segment.second);
            if (a != b)
                pairs.emplace_back(std::min(a, b), std::max(a, b));
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (const auto& [a, b] : pairs) {
            ++start[a + 1];
            ++start[b + 1];
        }
        for (std::size_t k = 0; k < points; ++k)
            start[k + 1] += start[k];
        ends.resize(start[points]);
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (const auto& [a, b] : pairs) {
            ends[next[a]++] = b;
            ends[next[b]++] = a;
        }
    }
    std::size_t count() const { return ends.size() / 2; }
    // Whether a and b are the ends of a piece (a point beyond the input has none).
    bool joined(std::size_t a, std::size_t b) const
    {
        if (a + 1 >= start.size())
            return false;
        for (std::uint32_t k = start[a]; k < start[a + 1]; ++k)
            if (ends[k] == b)
                return true;
        return false;
    }
};

// What the making of every part of the input mesh shares: the cover of the
// regions outside the model domain, the triangulator, the raster and the
// resolution areas.
struct PartShared {
    const HoleCover& cover;
    int triangulator;
    const RasterValue& raster;
    std::vector<Polygon> areas;
    std::vector<PolygonNode> areaNodes;

    PartShared(const HoleCover& cover_, int triangulator_, const RasterValue& raster_,
               const std::vector<Polygon>& resolutionPolygons)
        : cover(cover_), triangulator(triangulator_), raster(raster_), areas(resolutionPolygons)
    {
        prepareResolutionPolygons(areaNodes, areas, Point2D(0.0, 0.0));
    }
};

// A part of the mesher's input to mesh: its points, the input's pieces
// among them (their lengths make the CM2 size map, and a triangle's side on
// one is on a segment), the segments to triangulate (none: those pieces) and
// the span of x in which the centroids of the triangles it keeps lie. The
// whole input keeps every triangle; it fails where no triangle is left.
struct MeshPart {
    const std::vector<Point2D>& points;
    const PiecesAtPoints& at;
    const PiecesAtPoints* segments = nullptr;
    double coreLow = -HUGE_VAL;
    double coreHigh = HUGE_VAL;
    bool whole = true;
};

// Meshes the part as the whole is meshed and adds the summary of the
// triangles it keeps; false where it cannot be made.
bool addPart(const MeshPart& part, const PartShared& shared, std::vector<InputMesh::Triangle>& summary)
{
    const std::vector<Point2D>& input = part.points;
    const PiecesAtPoints& at = part.at;
    const PiecesAtPoints& segments = part.segments != nullptr ? *part.segments : at;
    const std::size_t pointCount = input.size();
    if (pointCount < 3)
        return !part.whole;
    // The library works near zero: every point relative to the first.
    const Point2D origin = input[0];
    std::string error;

    // The triangulation of the nodes with the pieces (numbered from 1), its
    // regions outside the model domain taken out (as the Triangle
    // triangulator takes them out), then refined.
    trianglecall::Call triangulation;
    triangulation.points.reserve(2 * pointCount);
    for (const Point2D& p : input) {
        triangulation.points.push_back(p.x - origin.x);
        triangulation.points.push_back(p.y - origin.y);
    }
    triangulation.segments.reserve(2 * segments.count());
    for (std::size_t a = 0; a + 1 < segments.start.size(); ++a) {
        for (std::uint32_t k = segments.start[a]; k < segments.start[a + 1]; ++k) {
            if (segments.ends[k] > a) {
                triangulation.segments.push_back(static_cast<int>(a) + 1);
                triangulation.segments.push_back(static_cast<int>(segments.ends[k]) + 1);
            }
        }
    }
    if (!triangulation.run(kTriangulation, error) ||
        static_cast<std::size_t>(triangulation.out.numberofpoints) != pointCount)
        return false;
    triangulation.segments = std::vector<int>();
    // The cover works in the nodes' coordinates; the refinement takes the
    // points as given, near zero.
    for (std::size_t i = 0; i < pointCount; ++i) {
        triangulation.out.pointlist[2 * i] += origin.x;
        triangulation.out.pointlist[2 * i + 1] += origin.y;
    }
    if (removeCoveredRegions(triangulation.out, shared.cover) < 0)
        return false;
    if (triangulation.out.numberoftriangles <= 0)
        return !part.whole;

    trianglecall::Call refinement;
    refinement.points = std::move(triangulation.points);
    const triangulateio& first = triangulation.out;
    refinement.triangles.assign(first.trianglelist, first.trianglelist + 3 * static_cast<std::size_t>(first.numberoftriangles));
    refinement.segments.assign(first.segmentlist, first.segmentlist + 2 * static_cast<std::size_t>(first.numberofsegments));
    trianglecall::freeOutput(triangulation.out, &triangulation.in);
    if (!refinement.run(kRefinement, error))
        return false;
    refinement.triangles = std::vector<int>();
    refinement.segments = std::vector<int>();
    const triangulateio& mesh = refinement.out;
    const std::size_t points = static_cast<std::size_t>(mesh.numberofpoints);
    const std::size_t triangles = static_cast<std::size_t>(mesh.numberoftriangles);
    const auto corner = [&mesh](std::size_t t, int k) {
        return static_cast<std::size_t>(mesh.trianglelist[3 * t + static_cast<std::size_t>(k)] - 1);
    };
    const auto point = [&mesh](std::size_t v) { return Point2D(mesh.pointlist[2 * v], mesh.pointlist[2 * v + 1]); };

    // With the CM2 triangulator its size map on it: at the nodes of the
    // input the mean length of their pieces, graded along its edges.
    cm2::DoubleVec sizes;
    if (shared.triangulator != 1) {
        cm2::DoubleMat pos(2, points);
        for (std::size_t i = 0; i < points; ++i) {
            pos(0, i) = mesh.pointlist[2 * i];
            pos(1, i) = mesh.pointlist[2 * i + 1];
        }
        cm2::UIntMat edges(2, at.count());
        std::size_t piece = 0;
        for (std::size_t a = 0; a + 1 < at.start.size(); ++a) {
            for (std::uint32_t k = at.start[a]; k < at.start[a + 1]; ++k) {
                if (at.ends[k] > a) {
                    edges(0, piece) = static_cast<unsigned>(a);
                    edges(1, piece++) = at.ends[k];
                }
            }
        }
        cm2::UIntMat connect(3, triangles);
        for (std::size_t t = 0; t < triangles; ++t)
            for (int k = 0; k < 3; ++k)
                connect(static_cast<std::size_t>(k), t) = static_cast<unsigned>(corner(t, k));
        sizes.resize(points, -1.0);
        if (cm2::meshtools::metrics_gen_iso(pos, edges, cm2::CM2_EDGE2, sizes, 1.0) != 0)
            return false;
        // A node without a piece has no size of its own: the grading sets it.
        for (double& size : sizes)
            if (!(size > 0.0) || !std::isfinite(size))
                size = kNoSize;
        if (cm2::meshtools::bound_metric_gradations(pos, connect, cm2::CM2_FACET3, cm2::UIntVec(), true,
                                                    kGradingSweeps, kSizeGradation, sizes) != 0)
            return false;
    }

    if (part.whole)
        summary.reserve(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t c[3] = {corner(t, 0), corner(t, 1), corner(t, 2)};
        const Point2D p[3] = {point(c[0]), point(c[1]), point(c[2])};
        const Point2D centroid((p[0].x + p[1].x + p[2].x) / 3.0 + origin.x, (p[0].y + p[1].y + p[2].y) / 3.0 + origin.y);
        if (!(centroid.x >= part.coreLow && centroid.x < part.coreHigh))
            continue;
        InputMesh::Triangle s;
        s.area = static_cast<float>(0.5 * std::fabs((p[1] - p[0]).cross(p[2] - p[0])));
        s.raster = static_cast<float>(shared.raster(centroid));
        s.zoneTarget = static_cast<float>(setTargetArea(shared.areas, shared.areaNodes, 0.0, centroid));
        for (int k = 0; k < 3; ++k) {
            s.sizes[k] = sizes.empty() ? static_cast<float>(kNoSize) : static_cast<float>(sizes[c[k]]);
            const std::size_t a = c[(k + 1) % 3], b = c[(k + 2) % 3];
            const Point2D side = p[(k + 2) % 3] - p[(k + 1) % 3];
            s.segmentSides[k] = at.joined(a, b) ? static_cast<float>(side.x * side.x + side.y * side.y) : 0.0f;
        }
        summary.push_back(s);
    }
    return true;
}

// The making in strips. The strips part the box in x at equal shares of the
// input's points; each is meshed in a window wider by a margin on either
// side, so that the triangles whose centroid lies in the strip are those the
// whole would have there: the triangulation and the refinement reach only
// as far as the nodes around leave the triangles. The margin: so many times
// the longest piece (the pieces are short, the nodes split at the
// interpolation spacing), and at least that share of the strip's width.
// Twice the margin (16 pieces, half the width) moves the counts no nearer
// the whole's (bench/mesh_estimate --strips).
constexpr double kMarginPieces = 8.0;
constexpr double kMarginShare = 0.25;

// A strip: the span of x of the centroids kept, and of its window (the
// points strictly within it; ±HUGE_VAL at the ends of the box).
struct Strip {
    double coreLow, coreHigh, low, high;
};

std::vector<Strip> stripsOf(const GatheredInput& input, unsigned count)
{
    std::vector<double> xs(input.points.size());
    for (std::size_t i = 0; i < input.points.size(); ++i)
        xs[i] = input.points[i].x;
    std::sort(xs.begin(), xs.end());
    double longest = 0.0;
    for (const RepairSegment& segment : input.segments)
        longest = std::max(longest, (input.points[static_cast<std::size_t>(segment.second)] -
                                     input.points[static_cast<std::size_t>(segment.first)])
                                        .length());
    // A bound of a window between two points of distinct x, so that no point
    // lies on it (none at all beyond the first or the last).
    const auto between = [&xs](double x) {
        const std::size_t i = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
        if (i == 0)
            return -HUGE_VAL;
        if (i == xs.size())
            return HUGE_VAL;
        return 0.5 * (xs[i - 1] + xs[i]);
    };
    std::vector<double> cuts(count + 1);
    cuts[0] = -HUGE_VAL;
    cuts[count] = HUGE_VAL;
    for (unsigned j = 1; j < count; ++j)
        cuts[j] = xs[xs.size() * j / count];
    std::vector<Strip> strips(count);
    for (unsigned j = 0; j < count; ++j) {
        const double width = std::min(cuts[j + 1], xs.back()) - std::max(cuts[j], xs.front());
        const double margin = std::max(kMarginPieces * longest, kMarginShare * width);
        strips[j] = {cuts[j], cuts[j + 1], j == 0 ? -HUGE_VAL : between(cuts[j] - margin),
                     j + 1 == count ? HUGE_VAL : between(cuts[j + 1] + margin)};
    }
    return strips;
}

// The part of the input within the window of strip, made a clean planar
// input there as the whole is: its nodes, the segments with both ends in
// it, and those that cross a bound cut at it. Each bound is closed by a
// segment along it over the box (through the points where segments cross
// it), so that a ring the window cuts still parts the domain from what lies
// outside it. False where it cannot be made.
bool addStrip(const GatheredInput& input, const Strip& strip, const PartShared& shared,
              std::vector<InputMesh::Triangle>& summary)
{
    const auto sideOf = [&strip](const Point2D& p) { return p.x < strip.low ? 0 : p.x > strip.high ? 1 : -1; };
    constexpr int kOutside = -1;
    std::vector<int> number(input.points.size(), kOutside);
    std::vector<Point2D> points;
    double yLow = HUGE_VAL, yHigh = -HUGE_VAL;
    for (std::size_t i = 0; i < input.points.size(); ++i) {
        const Point2D& p = input.points[i];
        yLow = std::min(yLow, p.y);
        yHigh = std::max(yHigh, p.y);
        if (sideOf(p) < 0) {
            number[i] = static_cast<int>(points.size());
            points.push_back(p);
        }
    }
    const double pad = 1.0 + 0.01 * (yHigh - yLow);

    // The segments within first (the input's own), then the cut ones, ending
    // at a point on the bound they cross.
    std::vector<RepairSegment> segments;
    for (const RepairSegment& segment : input.segments) {
        const int a = number[static_cast<std::size_t>(segment.first)];
        const int b = number[static_cast<std::size_t>(segment.second)];
        if (a != kOutside && b != kOutside)
            segments.push_back({a, b, 0});
    }
    const std::size_t own = segments.size();
    std::vector<std::pair<double, int>> onBound[2];
    const auto crossing = [&](const Point2D& from, const Point2D& to, int bound) {
        const double x = bound == 0 ? strip.low : strip.high;
        const double y = from.y + (x - from.x) / (to.x - from.x) * (to.y - from.y);
        onBound[bound].emplace_back(y, static_cast<int>(points.size()));
        points.emplace_back(x, y);
        return static_cast<int>(points.size()) - 1;
    };
    for (const RepairSegment& segment : input.segments) {
        const Point2D& pa = input.points[static_cast<std::size_t>(segment.first)];
        const Point2D& pb = input.points[static_cast<std::size_t>(segment.second)];
        const int sa = sideOf(pa), sb = sideOf(pb);
        if (sa == sb)
            continue;
        const int a = sa < 0 ? number[static_cast<std::size_t>(segment.first)] : crossing(pa, pb, sa);
        const int b = sb < 0 ? number[static_cast<std::size_t>(segment.second)] : crossing(pb, pa, sb);
        segments.push_back({a, b, 0});
    }
    number = std::vector<int>();
    for (int bound = 0; bound < 2; ++bound) {
        const double x = bound == 0 ? strip.low : strip.high;
        if (!std::isfinite(x))
            continue;
        std::vector<std::pair<double, int>>& along = onBound[bound];
        along.emplace_back(yLow - pad, static_cast<int>(points.size()));
        points.emplace_back(x, yLow - pad);
        along.emplace_back(yHigh + pad, static_cast<int>(points.size()));
        points.emplace_back(x, yHigh + pad);
        std::sort(along.begin(), along.end());
        for (std::size_t k = 1; k < along.size(); ++k)
            segments.push_back({along[k - 1].second, along[k].second, 0});
    }

    const ConstraintRepair repair = repairConstraints(points, segments, input.tolerance);
    if (repair.faulted || !repair.clean)
        return false;
    segments = std::vector<RepairSegment>();
    // The points that stay, nodes first, then crossing points; the pieces of
    // the input's own segments, and all.
    const std::size_t total = points.size() + repair.added.size();
    std::vector<int> kept(total, -1);
    std::vector<Point2D> clean;
    for (std::size_t i = 0; i < total; ++i) {
        if (repair.representative[i] != static_cast<int>(i))
            continue;
        kept[i] = static_cast<int>(clean.size());
        clean.push_back(i < points.size() ? points[i] : repair.added[i - points.size()]);
    }
    points = std::vector<Point2D>();
    std::vector<MeshEdgeCode> pieces, all;
    for (std::size_t k = 0; k < repair.segments.size(); ++k) {
        const RepairSegment& piece = repair.segments[k];
        const MeshEdgeCode edge{kept[static_cast<std::size_t>(piece.first)],
                                kept[static_cast<std::size_t>(piece.second)], 0};
        all.push_back(edge);
        if (repair.origin[k] < own)
            pieces.push_back(edge);
    }
    const PiecesAtPoints at(clean.size(), pieces);
    const PiecesAtPoints cut(clean.size(), all);
    MeshPart part{clean, at, &cut};
    part.coreLow = strip.coreLow;
    part.coreHigh = strip.coreHigh;
    part.whole = false;
    return addPart(part, shared, summary);
}

// The input mesh made whole (strips 1) or in strips; bad_alloc where the
// memory runs out.
std::optional<InputMesh> makeIn(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, int triangulator,
                                const RasterValue& raster, const std::vector<Polygon>& resolutionPolygons,
                                unsigned strips)
{
    std::vector<InputMesh::Triangle> summary;
    if (strips <= 1) {
        MesherInput input;
        if (!cleanMesherInput(reader, nodes, input) || input.points.size() < 3)
            return std::nullopt;
        const PiecesAtPoints at(input.points.size(), input.segments);
        input.segments = std::vector<MeshEdgeCode>();
        const HoleCover cover(reader, nodes);
        const PartShared shared(cover, triangulator, raster, resolutionPolygons);
        if (!addPart(MeshPart{input.points, at}, shared, summary))
            return std::nullopt;
    } else {
        // The nodes and segments as gathered; each strip repairs its own.
        GatheredInput input = gatherMesherInput(reader, nodes, false);
        if (input.walk != SegmentWalk::Complete || !input.finite || input.points.size() < 3)
            return std::nullopt;
        input.polygonOf = std::vector<const Polygon*>();
        const HoleCover cover(reader, nodes);
        const PartShared shared(cover, triangulator, raster, resolutionPolygons);
        // Each strip is meshed twice: first for its count, so that the
        // summary is taken once at its size, then for its triangles.
        const std::vector<Strip> parts = stripsOf(input, strips);
        std::size_t total = 0;
        for (const Strip& strip : parts) {
            std::vector<InputMesh::Triangle> counted;
            if (!addStrip(input, strip, shared, counted))
                return std::nullopt;
            total += counted.size();
        }
        summary.reserve(total);
        for (const Strip& strip : parts)
            if (!addStrip(input, strip, shared, summary) || summary.size() > total)
                return std::nullopt;
    }
    return InputMesh(std::move(summary));
}

// What the making in strips holds beyond a strip's own making, per node in
// use: the nodes and segments as gathered, the cover, and the summary.
// Measured in 64 strips (bench/mesh_estimate): 130 to 140 bytes per node of
// the resident set on the crowded towns, 200 on ring-81 (4.5 triangles per
// node), 300 on the example town (2,300 nodes).
constexpr double kStripHeldBytesPerNode = 400.0;
// Strips up to this many: twice as many at each try.
constexpr unsigned kMostStrips = 64;

} // namespace

std::optional<InputMesh> makeInputMesh(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                                       int triangulator, const RasterValue& raster,
                                       const std::vector<Polygon>& resolutionPolygons, unsigned strips)
{
    try {
        return makeIn(reader, nodes, triangulator, raster, resolutionPolygons, strips);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

double InputMesh::stripBytesFor(std::size_t nodes, unsigned strips)
{
    if (strips <= 1)
        return bytesFor(nodes);
    // The strip with its margins holds about that share of the nodes.
    const double share = std::min(1.0, (1.0 + 2.0 * kMarginShare) / strips);
    return kStripHeldBytesPerNode * static_cast<double>(nodes) +
           bytesFor(static_cast<std::size_t>(std::ceil(share * static_cast<double>(nodes))));
}

unsigned InputMesh::stripsFor(std::size_t nodes, double available)
{
    for (unsigned strips = 1; strips <= kMostStrips; strips *= 2)
        if (stripBytesFor(nodes, strips) <= available)
            return strips;
    return 0;
}

std::optional<InputMesh> makeInputMeshWithin(double available, bool addressSpace, std::size_t nodesInUse,
                                             PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                                             int triangulator, const RasterValue& raster,
                                             const std::vector<Polygon>& resolutionPolygons)
{
    if (!InputMesh::mayBeMade(nodesInUse, available, addressSpace))
        return std::nullopt;
    // Under a limit of the physical memory the strips are chosen so that
    // each fits; under one of the address space the making is tried, whole
    // first, and in twice as many strips again where a block is refused.
    unsigned strips = addressSpace ? 1 : InputMesh::stripsFor(nodesInUse, available);
    for (; strips <= kMostStrips; strips *= 2) {
        try {
            return makeIn(reader, nodes, triangulator, raster, resolutionPolygons, strips);
        } catch (const std::bad_alloc&) {
            if (!addressSpace)
                break;
        }
    }
    return std::nullopt;
}
