// Triangle elevations from the weighted elevation points around every
// triangle, searched over edge neighbours inside the triangle's smoothing
// ellipse.

#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/geometry/Plane.h"
#include "brindle/mesh/ElevationSample.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/mesh/SmoothingEllipses.h"
#include "Common/Reporting.h"
#include "platform/tidewell/Tidewell.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

const double kNotComputed = -411.0;
const std::size_t kFrontLimit = 1000;
const int kGrowthLimit = 10;
const int kBlockedGrowths = 5;

// What the search over edge neighbours reads and marks of a triangle, in
// one cache line. A mark, a blocked entry or a found entry counts only when
// its stamp is the search's current one, so a new search starts with none.
struct alignas(64) SearchNode {
    std::int32_t neighbours[3];
    std::int32_t markStamp;
    std::int32_t blockedStamp;
    std::int32_t foundStamp;
    std::int32_t pointCount;
    std::int8_t markValue;
    std::uint8_t constrained;  // bit e: edge e lies on an input segment
    Point2D centroid;
    double enlargement;        // (halfRootArea + L) / L, or 1 for L below 0.1
};

// What the weighting reads of a triangle whose points it looks at.
struct PointBlock {
    Point2D boxMin;            // box of the corners, which holds the triangle's points
    Point2D boxMax;
    std::int32_t ellipseCell;
    std::int32_t ordinaryOnly; // nonzero when every point has weight class 1
};

// The points of triangle t are the entries first[t] up to first[t + 1] of the
// point arrays, in the order of the triangle's point list.
struct SearchMesh {
    std::vector<SearchNode> nodes;
    std::vector<PointBlock> blocks;
    std::vector<std::size_t> first;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    std::vector<std::int16_t> weightClass;
};

void buildSearchMesh(const TriangleNet& net, const OrigPointList& orig, double L, SearchMesh& mesh)
{
    const std::size_t count = net.triangleList.size();
    mesh.nodes.resize(count);
    mesh.blocks.resize(count);
    mesh.first.assign(count + 1, 0);
    std::size_t total = 0;
    for (std::size_t t = 0; t < count; ++t) {
        mesh.first[t] = total;
        total += net.triangleList[t].origPoints.size();
    }
    mesh.first[count] = total;
    mesh.x.resize(total);
    mesh.y.resize(total);
    mesh.z.resize(total);
    mesh.weightClass.resize(total);
    for (std::size_t t = 0; t < count; ++t) {
        const MeshTriangle& tri = net.triangleList[t];
        SearchNode& s = mesh.nodes[t];
        s.constrained = 0;
        for (int k = 0; k < 3; ++k) {
            s.neighbours[k] = tri.neighbours[k];
            if (tri.edgePolygon[k] != -1)
                s.constrained = static_cast<std::uint8_t>(s.constrained | (1u << k));
        }
        s.markStamp = 0;
        s.blockedStamp = 0;
        s.foundStamp = 0;
        s.markValue = 0;
        s.pointCount = static_cast<std::int32_t>(tri.origPoints.size());
        s.centroid = tri.centroidPoint;
        s.enlargement = L < 0.1 ? 1.0 : (tri.halfRootArea + L) / L;
        PointBlock& b = mesh.blocks[t];
        b.boxMin = tri.boxMin;
        b.boxMax = tri.boxMax;
        b.ellipseCell = tri.centroidCell;
        b.ordinaryOnly = 1;
        std::size_t at = mesh.first[t];
        for (const std::int32_t q : tri.origPoints) {
            const MeshNode& p = orig.points[static_cast<std::size_t>(q)];
            mesh.x[at] = p.location.x;
            mesh.y[at] = p.location.y;
            mesh.z[at] = p.z;
            mesh.weightClass[at] = p.weight;
            if (p.weight != 1)
                b.ordinaryOnly = 0;
            ++at;
        }
    }
}

// The first-pass weights m * w * w^(2m) of points of weight class 1 around
// centre, w = max(1 - Q(p - centre) / (scale * scale), 0): the same
// operations as ellipseWeight, two points at a time where the machine can.
void ordinaryWeights(const double* x, const double* y, std::size_t n, Point2D centre, const SmoothingEllipse& e,
                     double scale, double* weights)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d A = _mm_set1_pd(e.A);
    const __m128d B = _mm_set1_pd(e.B);
    const __m128d C = _mm_set1_pd(e.C);
    const __m128d cx = _mm_set1_pd(centre.x);
    const __m128d cy = _mm_set1_pd(centre.y);
    const __m128d s2 = _mm_set1_pd(scale * scale);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d dx = _mm_sub_pd(_mm_loadu_pd(x + k), cx);
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(y + k), cy);
        const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(A, dx), _mm_mul_pd(C, dy)), dx),
                                     _mm_mul_pd(_mm_mul_pd(B, dy), dy));
        __m128d w = _mm_sub_pd(one, _mm_div_pd(q, s2));
        w = _mm_andnot_pd(_mm_cmplt_pd(w, zero), w);
        _mm_storeu_pd(weights + k, _mm_mul_pd(w, _mm_mul_pd(w, w)));
    }
#endif
    for (; k < n; ++k) {
        const double w = std::max(ellipseWeight(e, Point2D(x[k], y[k]), centre, scale), 0.0);
        weights[k] = w * (w * w);
    }
}

// The state of one search, kept across triangles so that nothing is
// allocated per triangle.
struct SearchState {
    std::int32_t stamp = 0;
    std::vector<std::int32_t> front;
    std::vector<std::int32_t> next;
    std::vector<std::int32_t> found;  // triangles with points, each once
    std::vector<std::uint64_t> bits;  // sorting the found triangles
    std::vector<double> weights;
    ElevationSample sample;
    Plane plane;

    void restart(SearchMesh& mesh)
    {
        // Stamps start again before they run out of the int range.
        if (stamp == std::numeric_limits<std::int32_t>::max()) {
            for (SearchNode& n : mesh.nodes)
                n.markStamp = n.blockedStamp = n.foundStamp = 0;
            stamp = 0;
        }
        ++stamp;
        front.clear();
        next.clear();
        found.clear();
    }
    int mark(const SearchNode& n) const { return n.markStamp == stamp ? n.markValue : 0; }
    void setMark(SearchNode& n, int value)
    {
        n.markStamp = stamp;
        n.markValue = static_cast<std::int8_t>(value);
    }
    void addFound(SearchNode& n, int t)
    {
        if (n.foundStamp != stamp) {
            n.foundStamp = stamp;
            found.push_back(t);
        }
    }
    // Every mark 2 of the triangles just examined becomes value.
    void settle(SearchMesh& mesh, const std::vector<std::int32_t>& examined, int value)
    {
        for (const std::int32_t t : examined) {
            SearchNode& n = mesh.nodes[static_cast<std::size_t>(t)];
            if (mark(n) == 2)
                setMark(n, value);
        }
    }
    // Sorts the found triangles (distinct numbers) ascending: through a bit
    // map over their range when it is small, as it is for the neighbourhood
    // of a triangle in a renumbered mesh.
    void sortFound()
    {
        if (found.size() < 2)
            return;
        const auto range = std::minmax_element(found.begin(), found.end());
        const std::int32_t low = *range.first;
        const std::size_t span = static_cast<std::size_t>(*range.second - low) + 1;
        if (span > 64 * 4096 || span > 512 * found.size()) {
            std::sort(found.begin(), found.end());
            return;
        }
        bits.assign((span + 63) / 64, 0);
        for (const std::int32_t t : found) {
            const std::size_t k = static_cast<std::size_t>(t - low);
            bits[k / 64] |= std::uint64_t(1) << (k % 64);
        }
        std::size_t at = 0;
        for (std::size_t w = 0; w < bits.size(); ++w) {
            std::uint64_t word = bits[w];
            while (word != 0) {
                const int b = __builtin_ctzll(word);
                found[at++] = low + static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(b));
                word &= word - 1;
            }
        }
    }
};

// b^n for n >= 0 by repeated squaring.
double integerPower(double b, int n)
{
    double result = 1.0;
    while (n > 0) {
        if (n & 1)
            result *= b;
        b *= b;
        n >>= 1;
    }
    return result;
}

// m * w * w^(2m) for weight class m.
double pointWeight(double w, int m)
{
    if (m == 1)
        return w * (w * w);
    const double w2 = w * w;
    const double power = m >= 0 ? integerPower(w2, m) : 1.0 / integerPower(w2, -m);
    return (static_cast<double>(m) * w) * power;
}

// Whether ellipseWeight(e, p, centre, scale) >= 0, that is whether
// Q / scale^2 rounds to at most 1; the division is needed only when Q lies
// within rounding of scale^2.
inline bool insideEnlarged(const SmoothingEllipse& e, Point2D p, Point2D centre, double scale)
{
    const double x = p.x - centre.x;
    const double y = p.y - centre.y;
    const double q = (e.A * x + e.C * y) * x + e.B * y * y;
    const double s2 = scale * scale;
    if (q <= s2)
        return true;
    if (q > s2 * 1.0000001)
        return false;
    return 1.0 - q / s2 >= 0.0;
}

struct ZParameters {
    double smoothingLength;
    double cellSize;
    double deletePeaks;
    int debuglevel;
};

// The elevation of triangle t; the triangle keeps its elevation when no point
// gets weight.
void computeTriangleZ(TriangleNet& net, SearchMesh& mesh, const NodeBinGrid& grid, const ZParameters& par, int t,
                      SearchState& st, int& exceptionCount, std::ostream* exceptionFile)
{
    const double L = par.smoothingLength;
    SearchNode& target = mesh.nodes[static_cast<std::size_t>(t)];
    const Point2D c = target.centroid;
    const SmoothingEllipse& E =
        grid.cells[static_cast<std::size_t>(mesh.blocks[static_cast<std::size_t>(t)].ellipseCell)].ellipse;

    double g = 1.0;
    long long n = 0;
    bool exception = false;
    for (int attempt = 0;; ++attempt) {
        st.restart(mesh);
        if (target.pointCount > 0)
            st.addFound(target, t);
        st.front.push_back(t);
        g = attempt + 1;
        int k = 0;
        n = target.pointCount;
        exception = false;

        for (;;) {
            bool added = false;
            for (std::size_t fi = 0; fi < st.front.size(); ++fi) {
                const int u = st.front[fi];
                SearchNode& tu = mesh.nodes[static_cast<std::size_t>(u)];
                st.setMark(tu, 2);
                for (int e = 0; e < 3; ++e) {
                    const int b = tu.neighbours[e];
                    if (k < kBlockedGrowths && (tu.constrained >> e & 1u)) {
                        if (b >= 0)
                            mesh.nodes[static_cast<std::size_t>(b)].blockedStamp = st.stamp;
                        continue;
                    }
                    if (b < 0)
                        continue;
                    SearchNode& tb = mesh.nodes[static_cast<std::size_t>(b)];
                    if (k <= kBlockedGrowths && tb.blockedStamp == st.stamp)
                        continue;
                    if (st.mark(tb) != 0)
                        continue;
                    if (insideEnlarged(E, tb.centroid, c, tb.enlargement * g)) {
                        st.next.push_back(b);
                        added = true;
                        if (tb.pointCount > 0) {
                            st.addFound(tb, b);
                            n += tb.pointCount;
                        }
                    }
                }
            }
            if (added) {
                // The triangles just examined are those of the old front.
                st.front.swap(st.next);
                st.settle(mesh, st.next, 1);
                st.next.clear();
                if (st.front.size() > kFrontLimit) {
                    st.front.clear();
                    st.next.clear();
                    ++exceptionCount;
                    std::cout << "warning: exception " << exceptionCount << std::endl;
                    if (par.debuglevel > 0 && exceptionFile != nullptr)
                        *exceptionFile << c << "  " << n << "\n";
                    exception = true;
                    break;
                }
                continue;
            }
            if (!st.found.empty() || k >= kGrowthLimit)
                break;
            g *= 1.1;
            ++k;
            st.settle(mesh, st.front, 0);
        }

        if (n <= 0 && attempt == 0 && L > par.cellSize / 10.0 && !exception)
            continue;
        break;
    }

    st.sortFound();

    // Weights: a lenient second pass only when the first accepted nothing.
    // In the first pass a point beyond the ellipse enlarged by g gets no
    // weight, so triangles whose box lies wholly beyond the long half axis
    // (times g, with a margin far above the rounding of Q) are passed over.
    double reach2 = -1.0;
    if (L > 1e-6) {
        const double half = 0.5 * (E.A + E.B);
        const double spread = std::sqrt(0.25 * (E.A - E.B) * (E.A - E.B) + 0.25 * E.C * E.C);
        const double smallest = half - spread;
        if (smallest > 0.0 && std::isfinite(smallest))
            reach2 = g * g / smallest * (1.0 + 1e-6);
    }

    // Ordinary points only and no peak removal: no plane can be fitted and
    // every sample counts, so the weighted mean is summed as the samples come,
    // in their order, without keeping them. Only when the first pass accepts
    // nothing do the passes below run.
    bool ordinary = L > 1e-6 && !(par.deletePeaks > 0.0);
    for (std::size_t i = 0; ordinary && i < st.found.size(); ++i)
        ordinary = mesh.blocks[static_cast<std::size_t>(st.found[i])].ordinaryOnly != 0;
    if (ordinary) {
        double sumW = 0.0;
        double sumWz = 0.0;
        std::size_t accepted = 0;
        for (const std::int32_t u : st.found) {
            const std::size_t begin = mesh.first[static_cast<std::size_t>(u)];
            const std::size_t end = mesh.first[static_cast<std::size_t>(u) + 1];
            if (u == t) {
                // w = 1 and W = 1 * 1 * 1.
                for (std::size_t q = begin; q < end; ++q) {
                    sumW += 1.0;
                    sumWz += 1.0 * mesh.z[q];
                }
                accepted += end - begin;
                continue;
            }
            if (reach2 >= 0.0) {
                const PointBlock& tu = mesh.blocks[static_cast<std::size_t>(u)];
                const double dx = std::max(std::max(tu.boxMin.x - c.x, c.x - tu.boxMax.x), 0.0);
                const double dy = std::max(std::max(tu.boxMin.y - c.y, c.y - tu.boxMax.y), 0.0);
                if (dx * dx + dy * dy > reach2)
                    continue;
            }
            st.weights.resize(end - begin);
            ordinaryWeights(&mesh.x[begin], &mesh.y[begin], end - begin, c, E, g, st.weights.data());
            for (std::size_t q = begin; q < end; ++q) {
                const double W = st.weights[q - begin];
                if (W > 0.0) {
                    sumW += W;
                    sumWz += W * mesh.z[q];
                    ++accepted;
                }
            }
        }
        if (accepted > 0) {
            if (sumW > 0.0)
                net.triangleList[static_cast<std::size_t>(t)].z = sumWz / sumW;
            return;
        }
    }

    ElevationSample& sample = st.sample;
    sample.clear();
    for (int pass = 0; pass < 2 && sample.samples.empty(); ++pass) {
        const bool lenient = pass == 1;
        bool done = false;
        for (const std::int32_t u : st.found) {
            if (!lenient && reach2 >= 0.0 && u != t) {
                const PointBlock& tu = mesh.blocks[static_cast<std::size_t>(u)];
                const double dx = std::max(std::max(tu.boxMin.x - c.x, c.x - tu.boxMax.x), 0.0);
                const double dy = std::max(std::max(tu.boxMin.y - c.y, c.y - tu.boxMax.y), 0.0);
                if (dx * dx + dy * dy > reach2)
                    continue;
            }
            const std::size_t begin = mesh.first[static_cast<std::size_t>(u)];
            const std::size_t end = mesh.first[static_cast<std::size_t>(u) + 1];
            if (!lenient && L > 1e-6 && u != t && mesh.blocks[static_cast<std::size_t>(u)].ordinaryOnly) {
                st.weights.resize(end - begin);
                ordinaryWeights(&mesh.x[begin], &mesh.y[begin], end - begin, c, E, g, st.weights.data());
                for (std::size_t q = begin; q < end; ++q) {
                    const double W = st.weights[q - begin];
                    if (W > 0.0)
                        sample.add(Point2D(mesh.x[q], mesh.y[q]), mesh.z[q], W, 1);
                }
                continue;
            }
            for (std::size_t q = begin; q < end; ++q) {
                const Point2D position(mesh.x[q], mesh.y[q]);
                const int m = mesh.weightClass[q];
                double w = u == t ? 1.0 : ellipseWeight(E, position, c, g);
                if (!lenient)
                    w = L > 1e-6 ? std::max(w, 0.0) : std::max(w, 0.001);
                double W = pointWeight(w, m);
                if (!lenient) {
                    if (!(W > 0.0))
                        continue;
                } else if (!(W >= 0.0)) {
                    W = 1.0;
                }
                sample.add(position, mesh.z[q], W, static_cast<std::int16_t>(m));
                if (L == 0.0) {
                    done = true;
                    break;
                }
            }
            if (done)
                break;
        }
    }

    // Single peaks.
    if (par.deletePeaks > 0.0) {
        int i = 0;
        bool ok = sample.computeMean(3);
        while (ok) {
            // No sample beyond the limit when the largest deviation is not.
            if (!sample.computeVariance() ||
                !(sample.largestSquaredDeviation > 3.0 * par.deletePeaks * sample.variance) ||
                !sample.clampOutliers(par.deletePeaks, 1))
                break;
            ++i;
            if (i == 3) {
                sample.clampOutliers(par.deletePeaks, 2);
                break;
            }
            ok = sample.computeMean(3);
        }
    }

    // Ordinary points must agree with the plane of the weighted ones.
    Plane& plane = st.plane;
    plane.clear();
    plane.setTolerance(0.1);
    for (const ElevationSample::Entry& e : sample.samples) {
        if (e.weightClass >= 2 && e.weightClass <= 9)
            plane.addPoint(e.position, e.z);
    }
    const bool fitted = plane.fit();
    double sumW = 0.0;
    double sumWz = 0.0;
    for (const ElevationSample::Entry& e : sample.samples) {
        if (fitted && e.weightClass <= 1 && !plane.isOnPlane(e.position, e.z))
            continue;
        sumW += e.weight;
        sumWz += e.weight * e.z;
    }
    if (sumW > 0.0)
        net.triangleList[static_cast<std::size_t>(t)].z = sumWz / sumW;
}

// The mean elevation of the points of a cell, removed points included.
double cellMean(const NodeBinGrid& grid, const OrigPointList& points, int cell)
{
    const std::vector<std::int32_t>& list = grid.cells[static_cast<std::size_t>(cell)].pointList;
    double sum = 0.0;
    for (const std::int32_t q : list)
        sum += points.points[static_cast<std::size_t>(q)].z;
    return sum / static_cast<double>(list.size());
}

} // namespace

void TavuMod::calculateTriangleZ(OrigPointList& points, NodeBinGrid& grid, double smoothingLength, double cellSize,
                                 Point2D /*flightDirection*/, int triangle, int& exceptionCount,
                                 double deletePeaksValue, int debuglevel_, std::ostream* exceptionFile)
{
    SearchMesh mesh;
    buildSearchMesh(triangleNet, points, smoothingLength, mesh);
    SearchState state;
    const ZParameters par{smoothingLength, cellSize, deletePeaksValue, debuglevel_};
    computeTriangleZ(triangleNet, mesh, grid, par, triangle, state, exceptionCount, exceptionFile);
}

int TavuMod::calculateZValues(OrigPointList& points, NodeBinGrid& grid, double smoothingLength, double cellSize,
                              Point2D /*flightDirection*/, double deletePeaksValue, std::string exceptionFile,
                              int debuglevel_)
{
    std::ofstream exceptions;
    if (debuglevel_ > 0) {
        if (meshpass::openDebugFile(exceptions, exceptionFile) != 0)
            return 1;
        exceptions.precision(16);
    }
    std::cout << "Calculating Z values" << std::endl;
    { PhaseNote note(1, "Calculating Z values", true); }

    TriangleNet& net = triangleNet;
    const int count = static_cast<int>(net.triangleList.size());
    int exceptionCount = 0;
    {
        GaugeNote progress(14.0, 80.0, count);
        SearchMesh mesh;
        buildSearchMesh(net, points, smoothingLength, mesh);
        SearchState state;
        const ZParameters par{smoothingLength, cellSize, deletePeaksValue, debuglevel_};
        for (int t = 0; t < count; ++t) {
            progress.tick(t, false);
            computeTriangleZ(net, mesh, grid, par, t, state, exceptionCount,
                             debuglevel_ > 0 ? &exceptions : nullptr);
        }
    }
    int status = 0;
    if (debuglevel_ > 0)
        status = meshpass::closeDebugFile(exceptions, exceptionFile);

    if (debuglevel_ > 0) {
        std::cout << "Empty triangles get their height now" << std::endl;
        std::cout << "triangle  ";
    }

    // Triangles without a weighted point take the mean of the nearest cells
    // that hold elevation points, ring by ring around their first cell.
    const int largest = std::max(grid.nx, grid.ny);
    int empty = 0;
    std::vector<int> ring;
    for (MeshTriangle& t : net.triangleList) {
        if (std::fabs(t.z - kNotComputed) > 1e-6)
            continue;
        ++empty;
        if (t.cells.empty())
            continue;
        const int start = t.cells.front();
        for (int r = 0; r <= largest; ++r) {
            if (r == 0) {
                ring.assign(1, start);
            } else {
                grid.ringCellsInto(start, r, ring);
            }
            bool any = false;
            for (const int cell : ring) {
                if (!grid.cells[static_cast<std::size_t>(cell)].pointList.empty()) {
                    t.z = cellMean(grid, points, cell);
                    any = true;
                }
            }
            if (any)
                break;
        }
    }
    if (empty > 0) {
        std::ostringstream text;
        text << empty << " of  " << count << "  triangles with elevation calculated from neighbor grid cells\n";
        reportWarning(text.str());
    }
    return status;
}
