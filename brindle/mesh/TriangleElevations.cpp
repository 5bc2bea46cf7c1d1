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
// Only whether a triangle has been examined matters to the search (marks 1
// and 2 alike keep a neighbour out); the examined triangles of a step that
// ends in growth are opened again.
struct alignas(64) SearchNode {
    std::int32_t neighbours[3];
    std::int32_t examinedStamp;
    std::int32_t blockedStamp;
    std::int32_t foundStamp;
    std::int32_t pointCount;
    std::int32_t stepStamp;    // the step of the last examination
    std::uint8_t constrained;  // bit e: edge e lies on an input segment
    std::uint8_t accepted;     // bit e: the neighbour across e was accepted then
    Point2D centroid;
    double enlargement;        // (halfRootArea + L) / L, or 1 for L below 0.1
    double enlargement2;       // enlargement * enlargement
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
        s.examinedStamp = 0;
        s.blockedStamp = 0;
        s.foundStamp = 0;
        s.stepStamp = 0;
        s.accepted = 0;
        s.pointCount = static_cast<std::int32_t>(tri.origPoints.size());
        s.centroid = tri.centroidPoint;
        s.enlargement = L < 0.1 ? 1.0 : (tri.halfRootArea + L) / L;
        s.enlargement2 = s.enlargement * s.enlargement;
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

// The divisor s2 = scale * scale of the ellipse weight 1 - Q / s2. When s2
// is a power of two whose inverse is a normal number, Q * (1 / s2) is the
// same correctly rounded quotient and replaces the division; scale 1, the
// usual one, is such a case.
struct Divisor {
    double s2;
    double inverse;
    bool exactInverse;

    explicit Divisor(double scale) : s2(scale * scale), inverse(1.0 / s2), exactInverse(false)
    {
        int exponent = 0;
        exactInverse = std::isfinite(s2) && s2 > 0.0 && std::frexp(s2, &exponent) == 0.5 &&
                       inverse >= std::numeric_limits<double>::min() && std::isfinite(inverse);
    }
};

// Sums of the first pass over points of weight class 1: W = w * (w * w) with
// w = max(1 - Q / s2, 0), each accepted point (W > 0) adding W to sumW and
// W * z to sumWz, in point order. A point that is not accepted adds +0 to
// both sums, which leaves them as they are (they start at +0 and never turn
// into -0), so the sums run without branches.
struct OrdinarySums {
    double sumW = 0.0;
    double sumWz = 0.0;
    std::size_t accepted = 0;
};

template <bool ExactInverse>
void addOrdinaryPoints(const double* x, const double* y, const double* z, std::size_t n, Point2D centre,
                       const SmoothingEllipse& e, const Divisor& d, OrdinarySums& sums)
{
    double sumW = sums.sumW;
    double sumWz = sums.sumWz;
    std::size_t accepted = sums.accepted;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d A = _mm_set1_pd(e.A);
    const __m128d B = _mm_set1_pd(e.B);
    const __m128d C = _mm_set1_pd(e.C);
    const __m128d cx = _mm_set1_pd(centre.x);
    const __m128d cy = _mm_set1_pd(centre.y);
    const __m128d s2 = _mm_set1_pd(ExactInverse ? d.inverse : d.s2);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d dx = _mm_sub_pd(_mm_loadu_pd(x + k), cx);
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(y + k), cy);
        const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(A, dx), _mm_mul_pd(C, dy)), dx),
                                     _mm_mul_pd(_mm_mul_pd(B, dy), dy));
        __m128d w = _mm_sub_pd(one, ExactInverse ? _mm_mul_pd(q, s2) : _mm_div_pd(q, s2));
        w = _mm_andnot_pd(_mm_cmplt_pd(w, zero), w);
        const __m128d W = _mm_mul_pd(w, _mm_mul_pd(w, w));
        const __m128d take = _mm_cmpgt_pd(W, zero);
        const __m128d wTaken = _mm_and_pd(take, W);
        const __m128d wzTaken = _mm_and_pd(take, _mm_mul_pd(W, _mm_loadu_pd(z + k)));
        sumW += _mm_cvtsd_f64(wTaken);
        sumW += _mm_cvtsd_f64(_mm_unpackhi_pd(wTaken, wTaken));
        sumWz += _mm_cvtsd_f64(wzTaken);
        sumWz += _mm_cvtsd_f64(_mm_unpackhi_pd(wzTaken, wzTaken));
        const unsigned taken = static_cast<unsigned>(_mm_movemask_pd(take));
        accepted += (taken & 1u) + (taken >> 1);
    }
#endif
    for (; k < n; ++k) {
        const double dx = x[k] - centre.x;
        const double dy = y[k] - centre.y;
        const double q = (e.A * dx + e.C * dy) * dx + e.B * dy * dy;
        const double w = std::max(1.0 - (ExactInverse ? q * d.inverse : q / d.s2), 0.0);
        const double W = w * (w * w);
        const bool take = W > 0.0;
        sumW += take ? W : 0.0;
        sumWz += take ? W * z[k] : 0.0;
        accepted += take ? 1 : 0;
    }
    sums.sumW = sumW;
    sums.sumWz = sumWz;
    sums.accepted = accepted;
}

// The first-pass weights W of points of weight class 1 around centre, as
// addOrdinaryPoints computes them (0 for the points it does not accept).
template <bool ExactInverse>
void ordinaryWeights(const double* x, const double* y, std::size_t n, Point2D centre, const SmoothingEllipse& e,
                     const Divisor& d, double* weights)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d A = _mm_set1_pd(e.A);
    const __m128d B = _mm_set1_pd(e.B);
    const __m128d C = _mm_set1_pd(e.C);
    const __m128d cx = _mm_set1_pd(centre.x);
    const __m128d cy = _mm_set1_pd(centre.y);
    const __m128d s2 = _mm_set1_pd(ExactInverse ? d.inverse : d.s2);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d dx = _mm_sub_pd(_mm_loadu_pd(x + k), cx);
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(y + k), cy);
        const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(A, dx), _mm_mul_pd(C, dy)), dx),
                                     _mm_mul_pd(_mm_mul_pd(B, dy), dy));
        __m128d w = _mm_sub_pd(one, ExactInverse ? _mm_mul_pd(q, s2) : _mm_div_pd(q, s2));
        w = _mm_andnot_pd(_mm_cmplt_pd(w, zero), w);
        _mm_storeu_pd(weights + k, _mm_mul_pd(w, _mm_mul_pd(w, w)));
    }
#endif
    for (; k < n; ++k) {
        const double dx = x[k] - centre.x;
        const double dy = y[k] - centre.y;
        const double q = (e.A * dx + e.C * dy) * dx + e.B * dy * dy;
        const double w = std::max(1.0 - (ExactInverse ? q * d.inverse : q / d.s2), 0.0);
        weights[k] = w * (w * w);
    }
}

// The state of one search, kept across triangles so that nothing is
// allocated per triangle. The lists are used up to their counts; their sizes
// only grow.
struct SearchState {
    std::int32_t stamp = 0;
    std::int32_t step = 0;
    std::vector<std::int32_t> front;
    std::vector<std::int32_t> next;
    std::vector<std::int32_t> found;  // triangles with points, each once
    std::size_t frontCount = 0;
    std::size_t nextCount = 0;
    std::size_t foundCount = 0;
    std::vector<std::uint64_t> bits;  // sorting the found triangles
    std::vector<double> weights;
    ElevationSample sample;
    Plane plane;

    void restart(SearchMesh& mesh)
    {
        // Stamps start again before they run out of the int range.
        if (stamp == std::numeric_limits<std::int32_t>::max()) {
            for (SearchNode& n : mesh.nodes)
                n.examinedStamp = n.blockedStamp = n.foundStamp = 0;
            stamp = 0;
        }
        ++stamp;
        frontCount = nextCount = foundCount = 0;
    }
    // Room for a step over the front: every entry accepts at most three
    // triangles.
    void reserveStep()
    {
        const std::size_t most = 3 * frontCount;
        if (next.size() < most)
            next.resize(std::max(most, 2 * next.size()));
        if (found.size() < foundCount + most)
            found.resize(std::max(foundCount + most, 2 * found.size()));
    }
    void addFound(SearchNode& n, int t)
    {
        if (n.foundStamp != stamp) {
            n.foundStamp = stamp;
            if (found.size() <= foundCount)
                found.resize(2 * foundCount + 16);
            found[foundCount++] = t;
        }
    }
    // Sorts the found triangles (distinct numbers) ascending: through a bit
    // map over their range when it is small, as it is for the neighbourhood
    // of a triangle in a renumbered mesh.
    void sortFound()
    {
        if (foundCount < 2)
            return;
        const auto begin = found.begin();
        const auto end = found.begin() + static_cast<std::ptrdiff_t>(foundCount);
        const auto range = std::minmax_element(begin, end);
        const std::int32_t low = *range.first;
        const std::size_t span = static_cast<std::size_t>(*range.second - low) + 1;
        if (span > 64 * 4096 || span > 512 * foundCount) {
            std::sort(begin, end);
            return;
        }
        bits.assign((span + 63) / 64, 0);
        for (auto it = begin; it != end; ++it) {
            const std::int32_t t = *it;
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

// A range of triangle numbers for range-for loops.
struct FoundRange {
    const std::int32_t* first;
    const std::int32_t* last;
    const std::int32_t* begin() const { return first; }
    const std::int32_t* end() const { return last; }
};

struct ZParameters {
    double smoothingLength;
    double cellSize;
    double deletePeaks;
    int debuglevel;
};

// One step of the search: every entry of the front examines its three
// neighbours. Examined neighbours, and blocked ones while they count, are
// passed over; the others are accepted into the next front when their
// centroid lies in the ellipse enlarged by their own enlargement times g.
// Returns whether any neighbour was accepted. The step runs without
// branches on the data: every neighbour gets the ellipse test and is written
// into the lists, whose counts only move on for the accepted ones.
bool searchStep(SearchMesh& mesh, SearchState& st, const SmoothingEllipse& E, Point2D c, double g, int k,
                long long& n)
{
    st.reserveStep();
    const std::int32_t stamp = st.stamp;
    const bool holdConstrained = k < kBlockedGrowths;
    const bool honourBlocked = k <= kBlockedGrowths;
    const bool unit = g == 1.0;
    std::int32_t* const next = st.next.data();
    std::int32_t* const found = st.found.data();
    std::size_t nextCount = 0;
    std::size_t foundCount = st.foundCount;
    long long points = n;
    bool added = false;
    if (st.step == std::numeric_limits<std::int32_t>::max()) {
        for (SearchNode& node : mesh.nodes)
            node.stepStamp = 0;
        st.step = 0;
    }
    const std::int32_t step = ++st.step;
    for (std::size_t fi = 0; fi < st.frontCount; ++fi) {
        SearchNode& tu = mesh.nodes[static_cast<std::size_t>(st.front[fi])];
        if (tu.stepStamp == step) {
            // Examined before in this step: its neighbours were tested then,
            // and of those accepted then, the ones still open are accepted
            // again (they are found already).
            for (unsigned bitsLeft = tu.accepted; bitsLeft != 0; bitsLeft &= bitsLeft - 1) {
                const std::int32_t b = tu.neighbours[__builtin_ctz(bitsLeft)];
                const SearchNode& tb = mesh.nodes[static_cast<std::size_t>(b)];
                const bool open = (tb.examinedStamp != stamp) & !(honourBlocked & (tb.blockedStamp == stamp));
                next[nextCount] = b;
                nextCount += open ? 1 : 0;
                points += open ? tb.pointCount : 0;
            }
            continue;
        }
        tu.stepStamp = step;
        tu.examinedStamp = stamp;
        unsigned acceptedEdges = 0;
        for (int e = 0; e < 3; ++e) {
            const std::int32_t b = tu.neighbours[e];
            if (holdConstrained && (tu.constrained >> e & 1u) != 0) {
                if (b >= 0)
                    mesh.nodes[static_cast<std::size_t>(b)].blockedStamp = stamp;
                continue;
            }
            if (b < 0)
                continue;
            SearchNode& tb = mesh.nodes[static_cast<std::size_t>(b)];
            const bool open = (tb.examinedStamp != stamp) & !(honourBlocked & (tb.blockedStamp == stamp));
            // ellipseWeight(E, centroid, c, enlargement * g) >= 0, that is
            // Q / s2 rounding to at most 1; the division is needed only when
            // Q lies within rounding of s2.
            const double x = tb.centroid.x - c.x;
            const double y = tb.centroid.y - c.y;
            const double q = (E.A * x + E.C * y) * x + E.B * y * y;
            double s2 = tb.enlargement2;
            if (!unit) {
                const double scale = tb.enlargement * g;
                s2 = scale * scale;
            }
            bool inside = q <= s2;
            if (__builtin_expect(q > s2 && !(q > s2 * 1.0000001), 0))
                inside = 1.0 - q / s2 >= 0.0;
            const bool accept = open & inside;
            next[nextCount] = b;
            nextCount += accept ? 1 : 0;
            points += accept ? tb.pointCount : 0;
            acceptedEdges |= (accept ? 1u : 0u) << e;
            const bool first = accept & (tb.pointCount > 0) & (tb.foundStamp != stamp);
            found[foundCount] = b;
            foundCount += first ? 1 : 0;
            tb.foundStamp = first ? stamp : tb.foundStamp;
        }
        tu.accepted = static_cast<std::uint8_t>(acceptedEdges);
        added |= acceptedEdges != 0;
    }
    st.nextCount = nextCount;
    st.foundCount = foundCount;
    n = points;
    return added;
}

// The search around triangle t: the found list (sorted ascending, each
// triangle once), and the growth factor g at its end.
double searchAround(SearchMesh& mesh, SearchState& st, const SmoothingEllipse& E, const ZParameters& par, int t,
                    int& exceptionCount, std::ostream* exceptionFile)
{
    const double L = par.smoothingLength;
    SearchNode& target = mesh.nodes[static_cast<std::size_t>(t)];
    const Point2D c = target.centroid;
    double g = 1.0;
    for (int attempt = 0;; ++attempt) {
        st.restart(mesh);
        if (target.pointCount > 0)
            st.addFound(target, t);
        if (st.front.empty())
            st.front.resize(16);
        st.front[0] = t;
        st.frontCount = 1;
        g = attempt + 1;
        int k = 0;
        long long n = target.pointCount;
        bool exception = false;

        for (;;) {
            if (searchStep(mesh, st, E, c, g, k, n)) {
                std::swap(st.front, st.next);
                st.frontCount = st.nextCount;
                st.nextCount = 0;
                if (st.frontCount > kFrontLimit) {
                    st.frontCount = 0;
                    ++exceptionCount;
                    std::cout << "warning: exception " << exceptionCount << std::endl;
                    if (par.debuglevel > 0 && exceptionFile != nullptr)
                        *exceptionFile << c << "  " << n << "\n";
                    exception = true;
                    break;
                }
                continue;
            }
            if (st.foundCount > 0 || k >= kGrowthLimit)
                break;
            // Grow: the front is examined again with the larger ellipse.
            g *= 1.1;
            ++k;
            for (std::size_t i = 0; i < st.frontCount; ++i)
                mesh.nodes[static_cast<std::size_t>(st.front[i])].examinedStamp = 0;
        }

        if (n <= 0 && attempt == 0 && L > par.cellSize / 10.0 && !exception)
            continue;
        break;
    }
    st.sortFound();
    return g;
}

// Whether the box of a triangle lies wholly farther from c than the reach
// (squared) beyond which no point gets weight; never for a negative reach.
inline bool beyondReach(const PointBlock& b, Point2D c, double reach2)
{
    if (reach2 < 0.0)
        return false;
    const double dx = std::max(std::max(b.boxMin.x - c.x, c.x - b.boxMax.x), 0.0);
    const double dy = std::max(std::max(b.boxMin.y - c.y, c.y - b.boxMax.y), 0.0);
    return dx * dx + dy * dy > reach2;
}

// The first pass over the points of the found triangles, all of weight class
// 1, summed as the samples come: the target's own points with W = 1, the
// others by their place in the ellipse.
template <bool ExactInverse>
OrdinarySums ordinaryPass(const SearchMesh& mesh, const std::int32_t* found, const std::int32_t* foundEnd, int t,
                          Point2D c, const SmoothingEllipse& E, const Divisor& divisor, double reach2)
{
    OrdinarySums sums;
    for (; found != foundEnd; ++found) {
        const std::size_t u = static_cast<std::size_t>(*found);
        const std::size_t begin = mesh.first[u];
        const std::size_t end = mesh.first[u + 1];
        if (*found == t) {
            // w = 1 and W = 1 * 1 * 1.
            for (std::size_t q = begin; q < end; ++q) {
                sums.sumW += 1.0;
                sums.sumWz += 1.0 * mesh.z[q];
            }
            sums.accepted += end - begin;
            continue;
        }
        if (beyondReach(mesh.blocks[u], c, reach2))
            continue;
        addOrdinaryPoints<ExactInverse>(&mesh.x[begin], &mesh.y[begin], &mesh.z[begin], end - begin, c, E, divisor,
                                        sums);
    }
    return sums;
}

// The elevation of triangle t; the triangle keeps its elevation when no point
// gets weight.
void computeTriangleZ(TriangleNet& net, SearchMesh& mesh, const NodeBinGrid& grid, const ZParameters& par, int t,
                      SearchState& st, int& exceptionCount, std::ostream* exceptionFile)
{
    const double L = par.smoothingLength;
    const Point2D c = mesh.nodes[static_cast<std::size_t>(t)].centroid;
    const SmoothingEllipse& E =
        grid.cells[static_cast<std::size_t>(mesh.blocks[static_cast<std::size_t>(t)].ellipseCell)].ellipse;
    const double g = searchAround(mesh, st, E, par, t, exceptionCount, exceptionFile);
    const std::int32_t* const foundBegin = st.found.data();
    const std::int32_t* const foundEnd = foundBegin + st.foundCount;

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
    for (const std::int32_t* u = foundBegin; ordinary && u != foundEnd; ++u)
        ordinary = mesh.blocks[static_cast<std::size_t>(*u)].ordinaryOnly != 0;
    const Divisor divisor(g);
    if (ordinary) {
        const OrdinarySums sums = divisor.exactInverse
                                      ? ordinaryPass<true>(mesh, foundBegin, foundEnd, t, c, E, divisor, reach2)
                                      : ordinaryPass<false>(mesh, foundBegin, foundEnd, t, c, E, divisor, reach2);
        if (sums.accepted > 0) {
            if (sums.sumW > 0.0)
                net.triangleList[static_cast<std::size_t>(t)].z = sums.sumWz / sums.sumW;
            return;
        }
    }

    ElevationSample& sample = st.sample;
    sample.clear();
    for (int pass = 0; pass < 2 && sample.samples.empty(); ++pass) {
        const bool lenient = pass == 1;
        bool done = false;
        for (const std::int32_t u : FoundRange{foundBegin, foundEnd}) {
            if (!lenient && u != t && beyondReach(mesh.blocks[static_cast<std::size_t>(u)], c, reach2))
                continue;
            const std::size_t begin = mesh.first[static_cast<std::size_t>(u)];
            const std::size_t end = mesh.first[static_cast<std::size_t>(u) + 1];
            if (!lenient && L > 1e-6 && u != t && mesh.blocks[static_cast<std::size_t>(u)].ordinaryOnly) {
                st.weights.resize(end - begin);
                if (divisor.exactInverse)
                    ordinaryWeights<true>(&mesh.x[begin], &mesh.y[begin], end - begin, c, E, divisor, st.weights.data());
                else
                    ordinaryWeights<false>(&mesh.x[begin], &mesh.y[begin], end - begin, c, E, divisor, st.weights.data());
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
