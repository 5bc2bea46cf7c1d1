// Triangle elevations from the weighted elevation points around every
// triangle, searched over edge neighbours inside the triangle's smoothing
// ellipse.

#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/geometry/Plane.h"
#include "brindle/mesh/ElevationKernels.h"
#include "brindle/mesh/ElevationSample.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/mesh/SmoothingEllipses.h"
#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "platform/tidewell/Tidewell.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

const double kNotComputed = -411.0;
const std::size_t kFrontLimit = 1000;
const int kGrowthLimit = 10;
const int kBlockedGrowths = 5;
// Triangles whose elevations are computed side by side before their ticks.
const int kElevationBatch = 1 << 16;

// What the search over edge neighbours reads of a triangle, and where its
// points are, in one cache line. The records are only read while the
// elevations are computed, by all threads at once; the marks of a search
// are the searching thread's own (MarkTable).
struct alignas(64) SearchNode {
    std::int32_t neighbours[3]; // a missing neighbour is the closing node
    std::int32_t pointCount;
    std::uint32_t firstPoint;  // its points: firstPoint to firstPoint + pointCount - 1
    std::uint8_t constrained;  // bit e: edge e lies on an input segment
    std::uint8_t ordinary;     // 1 when every point has weight class 1
    Point2D centroid;
    double enlargement2;       // enlargement * enlargement
};

// The marks of the triangles that one search has met: examined, blocked,
// found, and the place in the next front of the step that accepted it. Only
// whether a triangle has been examined matters to the search (marks 1 and 2
// alike keep a neighbour out); the triangles examined in a step that ends in
// growth are opened again.
struct Mark {
    std::int32_t triangle;
    std::int32_t search;       // the search the entry belongs to; entries of other searches are free
    std::int32_t nextStep;     // the step that accepted it into the next front
    std::uint16_t nextSlot;    // its place in that front (fronts stay below 3001)
    std::uint8_t flags;        // kExamined, kBlocked, kFound
};
const std::uint8_t kExamined = 1;
const std::uint8_t kBlocked = 2;
const std::uint8_t kFound = 4;

// The marks of one thread's searches, hashed by triangle number with linear
// probing. A search meets a few hundred triangles, and in the renumbered mesh
// their numbers lie close together, so the low bits of the number spread
// them well. Entries are never taken out during a search; a new search frees
// them all at once. The table grows only between the steps of a search
// (reserve), so that a mark found in a step stays where it is for the step.
class MarkTable {
public:
    void newSearch()
    {
        if (search_ == std::numeric_limits<std::int32_t>::max()) {
            for (Mark& m : slots_)
                m.search = 0;
            search_ = 0;
        }
        ++search_;
        count_ = 0;
    }
    // Room for more new entries without growing.
    void reserve(std::size_t more)
    {
        std::size_t size = slots_.size();
        if (size == 0)
            size = 1024;
        while (2 * (count_ + more) > size)
            size *= 2;
        if (size != slots_.size())
            rehash(size);
    }
    // At least this many slots (a power of two). A table with a slot for
    // every triangle number keeps each triangle at its own slot.
    void presize(std::size_t slots)
    {
        std::size_t size = std::max<std::size_t>(slots_.size(), 1024);
        while (size < slots)
            size *= 2;
        if (size != slots_.size())
            rehash(size);
    }
    std::size_t slots() const { return slots_.size(); }
    // The marks of a triangle, or null when the search has not met it.
    const Mark* find(std::int32_t t) const
    {
        std::size_t at = static_cast<std::uint32_t>(t) & mask_;
        for (;;) {
            const Mark& m = slots_[at];
            if (m.search != search_)
                return nullptr;
            if (m.triangle == t)
                return &m;
            at = (at + 1) & mask_;
        }
    }
    // The marks of a triangle, new and clear when the search meets it first.
    Mark& at(std::int32_t t)
    {
        std::size_t at = static_cast<std::uint32_t>(t) & mask_;
        for (;;) {
            Mark& m = slots_[at];
            if (m.search != search_) {
                m = Mark{t, search_, 0, 0, 0};
                ++count_;
                return m;
            }
            if (m.triangle == t)
                return m;
            at = (at + 1) & mask_;
        }
    }

private:
    void rehash(std::size_t size)
    {
        std::vector<Mark> old(size, Mark{0, 0, 0, 0, 0});
        old.swap(slots_);
        mask_ = size - 1;
        count_ = 0;
        for (const Mark& m : old) {
            if (m.search == search_ && search_ != 0)
                at(m.triangle) = m;
        }
    }

    std::vector<Mark> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    std::int32_t search_ = 0;
};

// What the slower passes read of a triangle.
struct PointBlock {
    Point2D boxMin;            // box of the corners, which holds the triangle's points
    Point2D boxMax;
    std::int32_t ellipseCell;
};

// The points of all triangles side by side, those of a triangle in the order
// of its point list. After the nodes of the triangles comes a closing node
// that stands for a missing neighbour: its centroid is not a number, so it
// never lies in an ellipse, and the search needs no test for it.
struct SearchMesh {
    largeblocks::Vector<SearchNode> nodes;
    largeblocks::Vector<double> enlargement;  // (halfRootArea + L) / L, or 1 for L below 0.1
    double largestEnlargement = 1.0;          // NaN left out
    largeblocks::Vector<PointBlock> blocks;
    largeblocks::Vector<double> x;
    largeblocks::Vector<double> y;
    largeblocks::Vector<double> z;
    largeblocks::Vector<std::int16_t> weightClass;
};

// False when the points of the mesh cannot be numbered by the node records.
bool buildSearchMesh(const TriangleNet& net, const OrigPointList& orig, double L, SearchMesh& mesh)
{
    const std::size_t count = net.triangleList.size();
    mesh.nodes.resize(count + 1);
    // Where the points of every triangle start; then every triangle fills
    // its own records and points, on every core.
    std::size_t total = 0;
    for (std::size_t t = 0; t < count; ++t) {
        mesh.nodes[t].firstPoint = static_cast<std::uint32_t>(total);
        total += net.triangleList[t].origPoints.size();
        if (total > std::numeric_limits<std::uint32_t>::max())
            return false;
    }
    mesh.enlargement.resize(count + 1);
    mesh.blocks.resize(count);
    mesh.x.resize(total);
    mesh.y.resize(total);
    mesh.z.resize(total);
    mesh.weightClass.resize(total);
    const std::size_t kAhead = 8;
    parallel::forEach(static_cast<std::int64_t>(count), 2048, [&](std::int64_t i) {
        const std::size_t t = static_cast<std::size_t>(i);
        const MeshTriangle& tri = net.triangleList[t];
        SearchNode& s = mesh.nodes[t];
        // The points of a triangle lie anywhere in the point list: those of a
        // triangle further on are fetched early.
        if (t + kAhead < count) {
            for (const std::int32_t q : net.triangleList[t + kAhead].origPoints)
                __builtin_prefetch(&orig.points[static_cast<std::size_t>(q)], 0);
        }
        s.constrained = 0;
        for (int k = 0; k < 3; ++k) {
            s.neighbours[k] = tri.neighbours[k] >= 0 ? tri.neighbours[k] : static_cast<std::int32_t>(count);
            if (tri.edgePolygon[k] != -1)
                s.constrained = static_cast<std::uint8_t>(s.constrained | (1u << k));
        }
        s.pointCount = static_cast<std::int32_t>(tri.origPoints.size());
        s.centroid = tri.centroidPoint;
        const double f = L < 0.1 ? 1.0 : (tri.halfRootArea + L) / L;
        mesh.enlargement[t] = f;
        s.enlargement2 = f * f;
        PointBlock& b = mesh.blocks[t];
        b.boxMin = tri.boxMin;
        b.boxMax = tri.boxMax;
        b.ellipseCell = tri.centroidCell;
        s.ordinary = 1;
        std::size_t at = s.firstPoint;
        for (const std::int32_t q : tri.origPoints) {
            const MeshNode& p = orig.points[static_cast<std::size_t>(q)];
            mesh.x[at] = p.location.x;
            mesh.y[at] = p.location.y;
            mesh.z[at] = p.z;
            mesh.weightClass[at] = p.weight;
            if (p.weight != 1)
                s.ordinary = 0;
            ++at;
        }
    });
    for (std::size_t t = 0; t < count; ++t) {
        if (mesh.enlargement[t] > mesh.largestEnlargement)
            mesh.largestEnlargement = mesh.enlargement[t];
    }
    SearchNode& closing = mesh.nodes[count];
    closing = SearchNode{};
    for (int k = 0; k < 3; ++k)
        closing.neighbours[k] = static_cast<std::int32_t>(count);
    closing.centroid = Point2D(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    closing.enlargement2 = 1.0;
    mesh.enlargement[count] = 1.0;
    return true;
}

// The state of one search, kept across the triangles of a thread so that
// nothing is allocated per triangle. The lists are used up to their counts;
// their sizes only grow.
struct SearchState {
    MarkTable marks;
    std::int32_t step = 0;   // of the step
    std::vector<std::int32_t> front;
    std::vector<std::int32_t> next;
    std::vector<std::int32_t> frontPaths;  // bounded search: paths to every front entry
    std::vector<std::int32_t> nextPaths;
    std::vector<std::uint64_t> accepted;   // bounded search: acceptances of a step (paths, triangle)
    std::vector<std::int32_t> found;       // triangles with points, each once
    std::size_t frontCount = 0;
    std::size_t nextCount = 0;
    std::size_t foundCount = 0;
    std::vector<std::uint64_t> bits;       // sorting the found triangles
    std::vector<double> weights;
    std::vector<PointRange> ranges;        // the points of the found triangles
    std::vector<double> acceptedW;         // first-pass samples of ordinary points
    std::vector<double> acceptedWz;
    ElevationSample sample;
    Plane plane;

    void restart()
    {
        marks.newSearch();
        step = 0;
        frontCount = nextCount = foundCount = 0;
    }
    std::int32_t newStep() { return ++step; }
    // Room for a step over the front: every entry accepts at most three
    // triangles, and is marked itself.
    void reserveStep()
    {
        const std::size_t most = 3 * frontCount + 1;
        marks.reserve(most + frontCount);
        if (next.size() < most) {
            next.resize(std::max(most, 2 * next.size()));
            nextPaths.resize(next.size());
        }
        if (accepted.size() < most)
            accepted.resize(std::max(most, 2 * accepted.size()));
        if (found.size() < foundCount + most)
            found.resize(std::max(foundCount + most, 2 * found.size()));
    }
    void start(const SearchMesh& mesh, int t)
    {
        restart();
        const SearchNode& target = mesh.nodes[static_cast<std::size_t>(t)];
        if (found.empty())
            found.resize(64);
        if (target.pointCount > 0) {
            marks.reserve(1);
            marks.at(t).flags = kFound;
            found[foundCount++] = t;
        }
        if (front.empty()) {
            front.resize(64);
            frontPaths.resize(64);
        }
        front[0] = t;
        frontPaths[0] = 1;
        frontCount = 1;
    }
    // After a step that accepted nothing: false when the search ends (points
    // found, or no growth left); else the ellipse grows by a tenth (growth k
    // + 1) and the front is opened to be examined again.
    bool grow(double& g, int& k)
    {
        if (foundCount > 0 || k >= kGrowthLimit)
            return false;
        g *= 1.1;
        ++k;
        marks.reserve(frontCount);
        for (std::size_t i = 0; i < frontCount; ++i)
            marks.at(front[i]).flags &= static_cast<std::uint8_t>(~kExamined);
        return true;
    }
    void swapFronts()
    {
        std::swap(front, next);
        std::swap(frontPaths, nextPaths);
        frontCount = nextCount;
        nextCount = 0;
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
        std::int32_t low = found[0];
        std::int32_t high = found[0];
        for (auto it = begin; it != end; ++it) {
            low = std::min(low, *it);
            high = std::max(high, *it);
        }
        const std::size_t span = static_cast<std::size_t>(high - low) + 1;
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

// Whether the centroid of a triangle lies in the ellipse enlarged by its
// enlargement times g: ellipseWeight(E, centroid, c, enlargement * g) >= 0,
// that is 1 - Q / s2 >= 0 with s2 = (enlargement * g)^2.
//
// The bounded search tests Q <= s2 instead, which is the same whenever s2
// is finite: s2 is at least 1 (enlargement and g are), so a Q above s2 is at
// least the next number above s2, their exact quotient exceeds 1 + 2^-53,
// and the rounded quotient is above 1; a Q at most s2 gives a quotient of at
// most 1. (NaN fails both tests.) The caller makes sure that s2 stays finite.
struct CentroidTest {
    double A;
    double B;
    double C;
    double cx;
    double cy;
    double g;
    const double* enlargement;

    CentroidTest(const SmoothingEllipse& E, Point2D c, double growth, const SearchMesh& mesh)
        : A(E.A), B(E.B), C(E.C), cx(c.x), cy(c.y), g(growth), enlargement(mesh.enlargement.data())
    {
    }

    double q(const SearchNode& tb) const
    {
        const double x = tb.centroid.x - cx;
        const double y = tb.centroid.y - cy;
        return (A * x + C * y) * x + B * y * y;
    }

    // Unit: g is 1, and s2 is the stored square of the enlargement.
    template <bool Unit>
    bool inside(const SearchNode& tb, std::int32_t b) const
    {
        double s2 = tb.enlargement2;
        if (!Unit) {
            const double scale = enlargement[static_cast<std::size_t>(b)] * g;
            s2 = scale * scale;
        }
        return q(tb) <= s2;
    }

    // The weight itself, for the full search.
    bool insideByWeight(const SearchNode& tb, std::int32_t b) const
    {
        const double scale = enlargement[static_cast<std::size_t>(b)] * g;
        return 1.0 - q(tb) / (scale * scale) >= 0.0;
    }
};

// The search around a triangle grows a front step by step: every entry of
// the front examines its three neighbours, in order. Across a constrained
// edge, during the first five growths, the neighbour is blocked instead.
// Examined neighbours, and blocked ones up to the fifth growth, are passed
// over; the others are accepted into the next front when their centroid lies
// in the enlarged ellipse. A triangle is marked only when it is examined as a
// front entry, so a neighbour accepted twice before it is examined stands
// twice in the next front, and a front entry that stands twice examines its
// neighbours twice.
//
// The repeated entries add nothing new: a later copy of an entry accepts
// only what its first copy accepted (marks and blocks only grow within a
// step), and marks and blocks are set at the first copies. So the triangles
// found, the marks and the order of the first copies come out the same when
// every front holds each triangle once, in the order of its first copy. The
// number of copies matters only where a front passes 1000 entries. The
// bounded search therefore keeps every triangle once with the number of
// paths by which it was accepted, which is never less than its number of
// copies; as long as their sum stays within the limit, no front of the full
// search passed it either. Otherwise the full search runs, copy by copy.

// The examination of a step of the bounded search: the acceptances, in
// order, with the paths of the entry that accepted; returns their count.
template <bool Unit, bool HoldConstrained, bool HonourBlocked>
std::size_t examineFront(const SearchMesh& mesh, SearchState& st, const CentroidTest& test)
{
    MarkTable& marks = st.marks;
    const SearchNode* const nodes = mesh.nodes.data();
    const std::int32_t* const front = st.front.data();
    const std::int32_t* const frontPaths = st.frontPaths.data();
    std::uint64_t* const accepted = st.accepted.data();
    std::size_t count = 0;
    auto check = [&](std::int32_t b, std::uint64_t weight) {
        const SearchNode& tb = nodes[static_cast<std::size_t>(b)];
        const Mark* m = marks.find(b);
        unsigned open = 1u;
        if (m != nullptr)
            open = (m->flags & (HonourBlocked ? kExamined | kBlocked : kExamined)) == 0 ? 1u : 0u;
        const unsigned accept = open & (test.inside<Unit>(tb, b) ? 1u : 0u);
        accepted[count] = weight | static_cast<std::uint32_t>(b);
        count += accept;
    };
    for (std::size_t fi = 0; fi < st.frontCount; ++fi) {
        const SearchNode& tu = nodes[static_cast<std::size_t>(front[fi])];
        const std::uint64_t weight = static_cast<std::uint64_t>(frontPaths[fi]) << 32;
        marks.at(front[fi]).flags |= kExamined;
        if (HoldConstrained && tu.constrained != 0) {
            // Edge by edge: a constrained edge blocks its neighbour.
            for (int e = 0; e < 3; ++e) {
                if ((tu.constrained >> e & 1u) != 0)
                    marks.at(tu.neighbours[e]).flags |= kBlocked;
                else
                    check(tu.neighbours[e], weight);
            }
            continue;
        }
        check(tu.neighbours[0], weight);
        check(tu.neighbours[1], weight);
        check(tu.neighbours[2], weight);
    }
    return count;
}

// One step of the bounded search. Returns whether any neighbour was
// accepted; paths is the sum of the paths over the new front. The
// examination only appends the acceptances (with the paths of the entry
// that accepted) to a list and writes nothing into the neighbours, so that
// no test waits for the outcome of an earlier one; the list is then merged
// into the front in its order.
bool boundedStep(const SearchMesh& mesh, SearchState& st, const CentroidTest& test, int k, std::int64_t& paths)
{
    st.reserveStep();
    std::size_t count = 0;
    if (k < kBlockedGrowths)
        count = test.g == 1.0 ? examineFront<true, true, true>(mesh, st, test)
                              : examineFront<false, true, true>(mesh, st, test);
    else if (k == kBlockedGrowths)
        count = examineFront<false, false, true>(mesh, st, test);
    else
        count = examineFront<false, false, false>(mesh, st, test);
    const std::uint64_t* const accepted = st.accepted.data();

    // The new front: every accepted triangle once, in the order of its first
    // acceptance, with the paths of all its acceptances. Selections by masks:
    // whether a triangle is placed already, or found, goes either way.
    const std::int32_t step = st.newStep();
    std::int32_t* const next = st.next.data();
    std::int32_t* const nextPaths = st.nextPaths.data();
    std::int32_t* const found = st.found.data();
    std::int32_t nextCount = 0;
    std::size_t foundCount = st.foundCount;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t b = static_cast<std::int32_t>(accepted[i] & 0xFFFFFFFFu);
        const SearchNode& tb = mesh.nodes[static_cast<std::size_t>(b)];
        Mark& mark = st.marks.at(b);
        const std::int32_t p = static_cast<std::int32_t>(accepted[i] >> 32);
        sum += p;
        const std::int32_t placed = -static_cast<std::int32_t>(mark.nextStep == step);  // all ones or zero
        const std::int32_t slot = nextCount + ((static_cast<std::int32_t>(mark.nextSlot) - nextCount) & placed);
        const std::int32_t before = nextPaths[slot] & placed;
        next[slot] = b;
        nextPaths[slot] = before + p;
        mark.nextStep = step;
        mark.nextSlot = static_cast<std::uint16_t>(slot);
        nextCount += 1 + placed;
        const std::int32_t first =
            ~placed & -static_cast<std::int32_t>((tb.pointCount > 0) & ((mark.flags & kFound) == 0));  // all ones or zero
        found[foundCount] = b;
        foundCount += static_cast<std::size_t>(first & 1);
        mark.flags = static_cast<std::uint8_t>(mark.flags | (first & kFound));
    }
    st.nextCount = static_cast<std::size_t>(nextCount);
    st.foundCount = foundCount;
    paths = sum;
    return count > 0;
}

// The bounded search; false when the paths of a front pass the limit, or an
// enlarged ellipse is too large for its test, and the full search has to
// decide.
bool boundedSearch(const SearchMesh& mesh, SearchState& st, const SmoothingEllipse& E, const ZParameters& par, int t,
                   double& g)
{
    const Point2D c = mesh.nodes[static_cast<std::size_t>(t)].centroid;
    for (int attempt = 0;; ++attempt) {
        st.start(mesh, t);
        g = attempt + 1;
        int k = 0;
        for (;;) {
            // Every s2 = (enlargement * g)^2 finite, or the full search
            // decides.
            const double largest = mesh.largestEnlargement * g;
            if (!(largest * largest <= std::numeric_limits<double>::max()))
                return false;
            std::int64_t paths = 0;
            if (boundedStep(mesh, st, CentroidTest(E, c, g, mesh), k, paths)) {
                if (paths > static_cast<std::int64_t>(kFrontLimit))
                    return false;
                st.swapFronts();
                continue;
            }
            if (!st.grow(g, k))
                break;
        }
        // No point found (the count of points is 0 exactly then): once more
        // with twice the ellipse.
        if (st.foundCount == 0 && attempt == 0 && par.smoothingLength > par.cellSize / 10.0)
            continue;
        return true;
    }
}

// One step of the full search, copy by copy; n counts the points of every
// acceptance.
bool fullStep(const SearchMesh& mesh, SearchState& st, const CentroidTest& test, int k, long long& n)
{
    st.reserveStep();
    MarkTable& marks = st.marks;
    const bool holdConstrained = k < kBlockedGrowths;
    const bool honourBlocked = k <= kBlockedGrowths;
    std::int32_t* const next = st.next.data();
    std::int32_t* const found = st.found.data();
    std::size_t nextCount = 0;
    std::size_t foundCount = st.foundCount;
    for (std::size_t fi = 0; fi < st.frontCount; ++fi) {
        const SearchNode& tu = mesh.nodes[static_cast<std::size_t>(st.front[fi])];
        marks.at(st.front[fi]).flags |= kExamined;
        for (int e = 0; e < 3; ++e) {
            const std::int32_t b = tu.neighbours[e];
            if (holdConstrained && (tu.constrained >> e & 1u) != 0) {
                marks.at(b).flags |= kBlocked;
                continue;
            }
            const SearchNode& tb = mesh.nodes[static_cast<std::size_t>(b)];
            const Mark* m = marks.find(b);
            if (m != nullptr && (m->flags & (honourBlocked ? kExamined | kBlocked : kExamined)) != 0)
                continue;
            if (!test.insideByWeight(tb, b))
                continue;
            next[nextCount++] = b;
            n += tb.pointCount;
            if (tb.pointCount > 0) {
                Mark& mark = marks.at(b);
                if ((mark.flags & kFound) == 0) {
                    mark.flags |= kFound;
                    found[foundCount++] = b;
                }
            }
        }
    }
    st.nextCount = nextCount;
    st.foundCount = foundCount;
    return nextCount > 0;
}

// The full search, with the exception of an overlong front: exceptionPoints
// is then the number of points counted up to it (otherwise it stays -1).
void fullSearch(const SearchMesh& mesh, SearchState& st, const SmoothingEllipse& E, const ZParameters& par, int t,
                long long& exceptionPoints, double& g)
{
    const Point2D c = mesh.nodes[static_cast<std::size_t>(t)].centroid;
    for (int attempt = 0;; ++attempt) {
        st.start(mesh, t);
        g = attempt + 1;
        int k = 0;
        long long n = mesh.nodes[static_cast<std::size_t>(t)].pointCount;
        bool exception = false;
        for (;;) {
            if (fullStep(mesh, st, CentroidTest(E, c, g, mesh), k, n)) {
                st.swapFronts();
                if (st.frontCount > kFrontLimit) {
                    st.frontCount = 0;
                    exceptionPoints = n;
                    exception = true;
                    break;
                }
                continue;
            }
            if (!st.grow(g, k))
                break;
        }
        if (n <= 0 && attempt == 0 && par.smoothingLength > par.cellSize / 10.0 && !exception)
            continue;
        return;
    }
}

// The search around triangle t: the found list (sorted ascending, each
// triangle once), and the growth factor g at its end.
double searchAround(const SearchMesh& mesh, SearchState& st, const SmoothingEllipse& E, const ZParameters& par,
                    int t, long long& exceptionPoints)
{
    double g = 1.0;
    if (!boundedSearch(mesh, st, E, par, t, g))
        fullSearch(mesh, st, E, par, t, exceptionPoints, g);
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

using GatherKernel = std::size_t (*)(const double*, const double*, const double*, const PointRange*,
                                     std::size_t, std::size_t, const WeightFrame&, double*, double*);

// The first-pass kernels the machine runs best.
struct Kernels {
    GatherKernel products;  // W and W * z
    GatherKernel samples;   // W and z
};

// The first pass over the points of the found triangles, all of weight class
// 1: the target's own points with W = 1, the others by their place in the
// ellipse. The accepted samples are gathered first, then summed in their
// order; the gathering has no chain from point to point, the sums have.
struct OrdinarySums {
    double sumW = 0.0;
    double sumWz = 0.0;
    std::size_t accepted = 0;
};

OrdinarySums ordinaryPass(const SearchMesh& mesh, SearchState& st, std::size_t ranges, std::size_t own,
                          std::size_t points, const WeightFrame& frame, const Kernels& kernels, double peaks)
{
    const std::size_t room = points + 8;
    if (st.acceptedW.size() < room) {
        st.acceptedW.resize(std::max(room, 2 * st.acceptedW.size()));
        st.acceptedWz.resize(st.acceptedW.size());
    }
    double* const w = st.acceptedW.data();
    double* const second = st.acceptedWz.data();
    OrdinarySums sums;
    double sumW = 0.0;
    double sumWz = 0.0;
    if (!(peaks > 0.0)) {
        const std::size_t count = kernels.products(mesh.x.data(), mesh.y.data(), mesh.z.data(), st.ranges.data(),
                                                   ranges, own, frame, w, second);
        for (std::size_t i = 0; i < count; ++i) {
            sumW += w[i];
            sumWz += second[i];
        }
        sums.accepted = count;
    } else {
        // Single peaks damped first; without points of weight classes 2 to 9
        // no plane is fitted, and every sample counts.
        const std::size_t count = kernels.samples(mesh.x.data(), mesh.y.data(), mesh.z.data(), st.ranges.data(),
                                                  ranges, own, frame, w, second);
        peakdamping::dampPeaks(count, peakdamping::Elevations{second}, peaks);
        for (std::size_t i = 0; i < count; ++i) {
            sumW += w[i];
            sumWz += w[i] * second[i];
        }
        sums.accepted = count;
    }
    sums.sumW = sumW;
    sums.sumWz = sumWz;
    return sums;
}

// The elevation of triangle t; the triangle keeps its elevation when no point
// gets weight. Writes nothing but the elevation of t; exceptionPoints as in
// fullSearch.
void computeTriangleZ(TriangleNet& net, const SearchMesh& mesh, const NodeBinGrid& grid, const ZParameters& par,
                      int t, SearchState& st, long long& exceptionPoints, const Kernels& kernels)
{
    const double L = par.smoothingLength;
    const Point2D c = mesh.nodes[static_cast<std::size_t>(t)].centroid;
    const SmoothingEllipse& E =
        grid.cells[static_cast<std::size_t>(mesh.blocks[static_cast<std::size_t>(t)].ellipseCell)].ellipse;
    const double g = searchAround(mesh, st, E, par, t, exceptionPoints);
    const std::int32_t* const foundBegin = st.found.data();
    const std::int32_t* const foundEnd = foundBegin + st.foundCount;
    const WeightFrame frame(E, c, g);

    // Ordinary points only: no plane can be fitted and every sample counts,
    // so the weighted mean is taken over the accepted samples directly (after
    // the peaks are damped). Only when the first pass accepts nothing do the
    // passes below run.
    if (L > 1e-6) {
        const std::size_t ranges = st.foundCount;
        if (st.ranges.size() < ranges)
            st.ranges.resize(std::max(ranges, 2 * st.ranges.size()));
        unsigned ordinary = 1;
        std::size_t points = 0;
        std::size_t own = ranges;
        for (std::size_t i = 0; i < ranges; ++i) {
            const SearchNode& node = mesh.nodes[static_cast<std::size_t>(foundBegin[i])];
            ordinary &= node.ordinary;
            points += static_cast<std::size_t>(node.pointCount);
            st.ranges[i] = PointRange{node.firstPoint, static_cast<std::uint32_t>(node.pointCount)};
            own = foundBegin[i] == t ? i : own;
        }
        if (ordinary != 0) {
            const OrdinarySums sums = ordinaryPass(mesh, st, ranges, own, points, frame, kernels, par.deletePeaks);
            if (sums.accepted > 0) {
                if (sums.sumW > 0.0)
                    net.triangleList[static_cast<std::size_t>(t)].z = sums.sumWz / sums.sumW;
                return;
            }
        }
    }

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
    ElevationSample& sample = st.sample;
    sample.clear();
    for (int pass = 0; pass < 2 && sample.samples.empty(); ++pass) {
        const bool lenient = pass == 1;
        bool done = false;
        for (const std::int32_t u : FoundRange{foundBegin, foundEnd}) {
            if (!lenient && u != t && beyondReach(mesh.blocks[static_cast<std::size_t>(u)], c, reach2))
                continue;
            const SearchNode& node = mesh.nodes[static_cast<std::size_t>(u)];
            const std::size_t begin = node.firstPoint;
            const std::size_t end = begin + static_cast<std::size_t>(node.pointCount);
            if (!lenient && L > 1e-6 && u != t && node.ordinary) {
                st.weights.resize(end - begin);
                ordinaryWeights(&mesh.x[begin], &mesh.y[begin], end - begin, frame, st.weights.data());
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
    if (par.deletePeaks > 0.0)
        sample.dampPeaks(par.deletePeaks);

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

Kernels chooseKernels()
{
    if (wideKernelsAvailable())
        return Kernels{&gatherOrdinaryPointsWide, &gatherOrdinarySamplesWide};
    return Kernels{&gatherOrdinaryPoints, &gatherOrdinarySamples};
}

// A search whose front grew too long: the console line with the running
// number, and the centroid with the points counted into the debug file.
void reportSearchException(Point2D centroid, long long points, int& exceptionCount, std::ostream* exceptionFile)
{
    ++exceptionCount;
    std::cout << "warning: exception " << exceptionCount << std::endl;
    if (exceptionFile != nullptr)
        *exceptionFile << centroid << "  " << points << "\n";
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
    if (!buildSearchMesh(triangleNet, points, smoothingLength, mesh)) {
        reportError("Error: too many elevation points in the triangles of the mesh", 1);
        return;
    }
    SearchState state;
    const ZParameters par{smoothingLength, cellSize, deletePeaksValue, debuglevel_};
    long long exceptionPoints = -1;
    computeTriangleZ(triangleNet, mesh, grid, par, triangle, state, exceptionPoints, chooseKernels());
    if (exceptionPoints >= 0)
        reportSearchException(triangleNet.triangleList[static_cast<std::size_t>(triangle)].centroidPoint,
                              exceptionPoints, exceptionCount, debuglevel_ > 0 ? exceptionFile : nullptr);
}

int TavuMod::calculateZValues(OrigPointList& points, NodeBinGrid& grid, double smoothingLength, double cellSize,
                              Point2D /*flightDirection*/, double deletePeaksValue, std::string exceptionFile,
                              int debuglevel_)
{
    outputfiles::OutputFileStream exceptions;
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
        if (!buildSearchMesh(net, points, smoothingLength, mesh))
            return reportError("Error: too many elevation points in the triangles of the mesh", 1);
        const ZParameters par{smoothingLength, cellSize, deletePeaksValue, debuglevel_};
        const Kernels kernels = chooseKernels();
        // The triangles of a batch on all threads, each writing only its own
        // elevation; then, in triangle order, the ticks and the exceptions.
        // The marks of a search are found fastest when every triangle has a
        // slot of its own; the threads' tables get one for every triangle
        // (and the closing node) when together they take no more room than
        // the search records, otherwise they grow with the searches.
        std::size_t direct = 1;
        while (direct < static_cast<std::size_t>(count) + 1)
            direct *= 2;
        if (static_cast<std::size_t>(parallel::threadCount()) * direct * sizeof(Mark) >
            mesh.nodes.size() * sizeof(SearchNode))
            direct = 0;
        std::vector<long long> exceptionPoints(static_cast<std::size_t>(std::min(count, kElevationBatch)));
        parallel::inOrderedBatches<SearchState>(
            count, kElevationBatch, 64,
            [&](SearchState& state, std::int64_t t) {
                if (state.marks.slots() < direct)
                    state.marks.presize(direct);
                long long& n = exceptionPoints[static_cast<std::size_t>(t % kElevationBatch)];
                n = -1;
                computeTriangleZ(net, mesh, grid, par, static_cast<int>(t), state, n, kernels);
            },
            [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t t = begin; t < end; ++t) {
                    progress.tick(static_cast<int>(t), false);
                    const long long n = exceptionPoints[static_cast<std::size_t>(t - begin)];
                    if (n >= 0)
                        reportSearchException(net.triangleList[static_cast<std::size_t>(t)].centroidPoint, n,
                                              exceptionCount, debuglevel_ > 0 ? &exceptions : nullptr);
                }
            });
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
