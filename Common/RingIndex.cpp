#include "Common/RingIndex.h"

#include "Common/ExactGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rings {
namespace {

// Upper bound on the number of rows, whatever the ring size.
constexpr int kMaxRows = 1 << 20;

// Rings are split into slabs only when every coordinate lies within this
// bound and no edge climbs by less than kMinRise: then no difference, product
// or quotient of the crossing formula overflows, and what underflow loses is
// far below kAbsoluteMargin.
constexpr double kCoordinateLimit = 0x1p500;
constexpr double kMinRise = 0x1p-900;
constexpr double kAbsoluteMargin = 0x1p-160;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A row part whose longest list of runs to replay exceeds kLongestGroup is
// divided in two, down to kMaxSplitDepth times; the divisions may add up to
// kSplitBudgetPerEdge list entries per edge.
constexpr std::size_t kLongestGroup = 16;
constexpr int kMaxSplitDepth = 12;
constexpr std::size_t kSplitBudgetPerEdge = 32;

// Buckets of a slab lookup per slab border. A bucket entry is the index of the
// first border at or above the bucket, or, for a bucket within one gap, that
// gap's answer.
constexpr std::uint32_t kBucketsPerBorder = 2;
constexpr std::uint32_t kBucketInGap = 0x80000000u;
constexpr std::uint32_t kBucketInside = 0x40000000u;
constexpr std::size_t kMaxSlabEdges = std::size_t(1) << 22;
// Budget of edge entries over the slab rows, per edge.
constexpr double kRootEntriesPerEdge = 4.0;

// State of the crossing-number walk along the ray from the point towards +x.
struct Walk {
    double prevX;
    double prevY;
    double runX;
    bool onRay;
    int crossings;
};

// One step of the walk to vertex (x, y). Returns true when the point lies on
// the ring. The rules are those of the polygon's ring test: a run of vertices
// on the ray counts as one crossing when the ring passes through the ray and
// as none when it returns to the side it came from.
inline bool stepTo(Walk& w, double x, double y, double px, double py)
{
    if (w.onRay) {
        if (y == py) {
            if ((w.runX < px) == (px < x)) return true;
            if (x == px) return true;
            w.runX = x;
            return false;
        }
        if ((w.prevY < py) == (py < y)) ++w.crossings;
        w.prevX = x;
        w.prevY = y;
        w.runX = x;
        w.onRay = false;
        return false;
    }
    if (y == py && x >= px) {
        if (x == px) return true;
        w.runX = x;
        w.onRay = true;
        return false;
    }
    if ((w.prevY < py) == (py < y)) {
        if (std::min(x, w.prevX) > px) {
            ++w.crossings;
        } else if (!(px > std::max(x, w.prevX))) {
            double xi = w.prevX + (py - w.prevY) * (x - w.prevX) / (y - w.prevY);
            if (xi > px) {
                ++w.crossings;
            } else if (xi == px) {
                return true;
            }
        }
    }
    w.prevX = x;
    w.prevY = y;
    w.runX = x;
    return false;
}

} // namespace

void RingIndex::build(const Polygon& polygon, const std::vector<PolygonNode>& nodes)
{
    xs_.clear();
    ys_.clear();
    rowStart_.clear();
    rowEdges_.clear();
    rows_ = 0;
    clearSlabs();

    const std::vector<int>& ring = polygon.ring;
    std::size_t n = ring.size();
    std::size_t m = (n > 0 && ring[n - 1] == ring[0]) ? n - 1 : n;
    if (m < 3 || m >= 0xFFFFFFFFu) return;

    xs_.reserve(m);
    ys_.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        int idx = ring[k];
        if (idx < 0 || static_cast<std::size_t>(idx) >= nodes.size()) {
            xs_.clear();
            ys_.clear();
            return;
        }
        double x = nodes[idx].x;
        double y = nodes[idx].y;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            xs_.clear();
            ys_.clear();
            return;
        }
        xs_.push_back(x);
        ys_.push_back(y);
    }

    auto [lo, hi] = std::minmax_element(ys_.begin(), ys_.end());
    if (*lo == *hi) {
        // Every vertex on one horizontal line: left to the polygon's own test.
        xs_.clear();
        ys_.clear();
        return;
    }
    yMin_ = *lo;
    double height = *hi - *lo;

    // Aim for one row per edge; fewer rows when long edges would be filed
    // under too many rows.
    int rows = static_cast<int>(std::min<std::size_t>(m, kMaxRows));
    for (;;) {
        rowScale_ = rows / height;
        if (!std::isfinite(rowScale_)) rowScale_ = 0.0;
        rows_ = rows;
        if (fillRows(rows)) break;
        rows = std::max(1, rows / 2);
    }
    buildSlabs();
}

int RingIndex::rowOf(double y) const
{
    // Monotone in y, so an edge filed under the rows of its lowest and highest
    // vertex is found from every y in between.
    double t = (y - yMin_) * rowScale_;
    if (!(t >= 0.0)) return 0;
    if (t >= static_cast<double>(rows_)) return rows_ - 1;
    return static_cast<int>(t);
}

// Files every edge under its rows. Returns false, filing nothing, when that
// would exceed the entry budget (only checked while more than one row is left).
bool RingIndex::fillRows(int rows)
{
    std::size_t m = xs_.size();
    std::size_t budget = 16 * m + 1024;
    rowStart_.assign(static_cast<std::size_t>(rows) + 1, 0);
    rowEdges_.clear();

    // The total first: counting row by row before the budget check would
    // cost rows times edges when long edges cross every row.
    std::size_t total = 0;
    for (std::size_t e = 0; e < m; ++e) {
        std::size_t f = (e + 1 == m) ? 0 : e + 1;
        int r0 = rowOf(std::min(ys_[e], ys_[f]));
        int r1 = rowOf(std::max(ys_[e], ys_[f]));
        total += static_cast<std::size_t>(r1 - r0 + 1);
    }
    if (rows > 1 && total > budget) {
        rowStart_.clear();
        return false;
    }
    for (std::size_t e = 0; e < m; ++e) {
        std::size_t f = (e + 1 == m) ? 0 : e + 1;
        int r0 = rowOf(std::min(ys_[e], ys_[f]));
        int r1 = rowOf(std::max(ys_[e], ys_[f]));
        for (int r = r0; r <= r1; ++r) ++rowStart_[r + 1];
    }
    for (int r = 0; r < rows; ++r) rowStart_[r + 1] += rowStart_[r];
    rowEdges_.resize(total);
    std::vector<std::uint32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
    for (std::size_t e = 0; e < m; ++e) {
        std::size_t f = (e + 1 == m) ? 0 : e + 1;
        int r0 = rowOf(std::min(ys_[e], ys_[f]));
        int r1 = rowOf(std::max(ys_[e], ys_[f]));
        for (int r = r0; r <= r1; ++r) rowEdges_[fill[r]++] = static_cast<std::uint32_t>(e);
    }
    return true;
}

int RingIndex::chainAt(std::size_t a, double px, double py) const
{
    const std::size_t m = xs_.size();
    std::size_t b = (a + 1 == m) ? 0 : a + 1;
    const double ya = ys_[a];
    const double yb = ys_[b];
    // An edge that starts on the horizontal through the point belongs to
    // the stretch that began at the last vertex off that line.
    if (ya == py) return 0;
    // Edges that stay on one side of the horizontal change nothing.
    if (!(std::min(ya, yb) <= py && py <= std::max(ya, yb))) return 0;

    // Replay the walk from this vertex off the line up to the next one.
    Walk w{xs_[a], ya, xs_[a], false, 0};
    for (;;) {
        if (stepTo(w, xs_[b], ys_[b], px, py)) return -1;
        if (ys_[b] != py) break;
        b = (b + 1 == m) ? 0 : b + 1;
    }
    return w.crossings;
}

int RingIndex::slabChainAt(std::uint32_t j, double px, double py) const
{
    // chainAt for the run of slab entry j, with its first edge at hand.
    const SlabEdge& edge = slabEdges_[j];
    if (edge.ya == py) return 0;
    if (!(std::min(edge.ya, edge.yb) <= py && py <= std::max(edge.ya, edge.yb))) return 0;
    if (edge.yb == py) return chainAt(slabEdgeStart_[j], px, py);
    Walk w{edge.xa, edge.ya, edge.xa, false, 0};
    if (stepTo(w, edge.xb, edge.yb, px, py)) return -1;
    return w.crossings;
}

int RingIndex::classifyInRow(int r, double px, double py) const
{
    int crossings = 0;
    for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) {
        const int c = chainAt(rowEdges_[k], px, py);
        if (c < 0) return 0;
        crossings += c;
    }
    return (crossings % 2 == 1) ? 1 : -1;
}

bool RingIndex::rowTouches(int r, double px, double py) const
{
    // Every edge through the point is filed under the point's row.
    const std::size_t m = xs_.size();
    const Point2D p(px, py);
    for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) {
        const std::size_t a = rowEdges_[k];
        const std::size_t b = (a + 1 == m) ? 0 : a + 1;
        if (onSegmentExact(Point2D(xs_[a], ys_[a]), Point2D(xs_[b], ys_[b]), p)) return true;
    }
    return false;
}

int RingIndex::classifyByWholeWalk(double px, double py) const
{
    // The ring walk from the first vertex, which must not lie on the
    // horizontal through the point.
    const std::size_t m = xs_.size();
    Walk w{xs_[0], ys_[0], xs_[0], false, 0};
    for (std::size_t k = 1; k <= m; ++k) {
        const std::size_t v = (k == m) ? 0 : k;
        if (stepTo(w, xs_[v], ys_[v], px, py)) return 0;
    }
    return (w.crossings % 2 == 1) ? 1 : -1;
}

const RingIndex::SlabNode* RingIndex::leafOf(double y) const
{
    if (slabNodes_.empty()) return nullptr;
    const SlabNode* node = &slabNodes_[static_cast<std::size_t>(rowOf(y) >> rootShift_)];
    while (node->child != 0) node = &slabNodes_[node->child + (y < node->split ? 0 : 1)];
    return node->buckets != 0 ? node : nullptr;
}

int RingIndex::classify(const Point2D& p) const
{
    return lookUp<false>(p);
}

bool RingIndex::contains(const Point2D& p) const
{
    return lookUp<true>(p) != -1;
}

template <bool Inclusive>
int RingIndex::lookUp(const Point2D& p) const
{
    const double px = p.x;
    const double py = p.y;
    // Every edge takes part in the ring walk for a height of NaN (each
    // comparison with it fails), so no row holds the edges that count. Such
    // a point lies on no edge.
    if (std::isnan(py)) return classifyByWholeWalk(px, py);
    const int r = rowOf(py);
    if (!slabNodes_.empty() && std::isfinite(px) && std::isfinite(py)) {
        const SlabNode* node = &slabNodes_[static_cast<std::size_t>(r >> rootShift_)];
        while (node->child != 0) node = &slabNodes_[node->child + (py < node->split ? 0 : 1)];
        if (node->buckets != 0) {
            // The first border above px; every border of an earlier bucket
            // lies below px. No edge comes near a point in a gap, so the
            // answer stored for the gap stands in either rule.
            std::uint32_t i = buckets_[node->bucketStart + bucketOf(px, *node)];
            if (i & kBucketInGap) return (i & kBucketInside) ? 1 : -1;
            while (borders_[i].x <= px) ++i;
            if (((i - node->borderStart) & 1u) == 0)
                return i == node->borderStart ? -1 : borders_[i - 1].above;

            // Inside a group: the answer of the gap above, corrected by the
            // runs through the group, replayed for the point and for the
            // point of that gap at the group's end on the same horizontal.
            const SlabBorder& end = borders_[i];
            const double qx = end.x;
            int crossings = end.above == 1 ? 1 : 0;
            for (std::uint32_t j = borders_[i - 1].list; j < end.list; ++j) {
                const int c = slabChainAt(j, px, py);
                if (c < 0) return 0;
                const int cq = slabChainAt(j, qx, py);
                if (cq < 0) return lookUpInRow<Inclusive>(r, px, py);
                crossings += c + cq;
            }
            if (crossings % 2 == 1) return 1;
            // Every edge through the point starts one of the group's runs.
            if (Inclusive) {
                for (std::uint32_t j = borders_[i - 1].list; j < end.list; ++j) {
                    const SlabEdge& e = slabEdges_[j];
                    // The edge's box first, without branches; the point and
                    // the edge are finite here.
                    const bool inBox = (std::min(e.ya, e.yb) <= py) & (py <= std::max(e.ya, e.yb)) &
                                       (std::min(e.xa, e.xb) <= px) & (px <= std::max(e.xa, e.xb));
                    if (inBox && exactOrientation(Point2D(e.xa, e.ya), Point2D(e.xb, e.yb), Point2D(px, py)) == 0)
                        return 0;
                }
            }
            return -1;
        }
    }
    return lookUpInRow<Inclusive>(r, px, py);
}

template <bool Inclusive>
int RingIndex::lookUpInRow(int r, double px, double py) const
{
    const int answer = classifyInRow(r, px, py);
    if (Inclusive && answer == -1 && rowTouches(r, px, py)) return 0;
    return answer;
}

struct RingIndex::SlabBuild {
    double width;
    double marginX;
    std::vector<std::uint32_t> chainStarts;
    std::size_t splitBudget;  // group entries that splits may still add
};

void RingIndex::clearSlabs()
{
    slabNodes_.clear();
    buckets_.clear();
    borders_.clear();
    slabEdges_.clear();
    slabEdgeStart_.clear();
}

void RingIndex::buildSlabs()
{
    clearSlabs();

    const std::size_t m = xs_.size();
    // Bucket entries keep two flag bits above the border indices.
    if (!(rowScale_ > 0.0) || m > kMaxSlabEdges) return;
    double xMin = xs_[0];
    double xMax = xs_[0];
    double yMax = ys_[0];
    double absX = 0.0;
    double absY = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t f = (k + 1 == m) ? 0 : k + 1;
        const double rise = std::fabs(ys_[f] - ys_[k]);
        if (rise != 0.0 && rise < kMinRise) return;
        xMin = std::min(xMin, xs_[k]);
        xMax = std::max(xMax, xs_[k]);
        yMax = std::max(yMax, ys_[k]);
        absX = std::max(absX, std::fabs(xs_[k]));
        absY = std::max(absY, std::fabs(ys_[k]));
    }
    if (!(absX <= kCoordinateLimit && absY <= kCoordinateLimit)) return;
    xMin_ = xMin;

    SlabBuild build;
    build.width = xMax - xMin;
    // The crossing formula and the x-ranges below are each off by a few
    // units in the last place of the largest coordinate; the margins cover
    // them many times over. The row margin covers the rounding of rowOf.
    const double eps = std::numeric_limits<double>::epsilon();
    build.marginX = 128.0 * eps * (absX + build.width) + kAbsoluteMargin;
    const double marginY = 128.0 * eps * (absY + (yMax - yMin_)) + kAbsoluteMargin;
    build.splitBudget = kSplitBudgetPerEdge * m + 4096;

    // For each edge, the edge that starts the stretch it belongs to when its
    // first vertex lies on the horizontal through the point: the edge from
    // the last vertex before the run of vertices at that height.
    build.chainStarts.resize(m);
    std::size_t first = 0;
    while (ys_[(first + m - 1) % m] == ys_[first]) ++first;
    std::size_t runStart = first;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t v = (first + k) % m;
        const std::size_t prev = (v + m - 1) % m;
        if (ys_[prev] != ys_[v]) runStart = v;
        build.chainStarts[v] = static_cast<std::uint32_t>((runStart + m - 1) % m);
    }

    // Slab rows join 2^rootShift_ rows of the index, as many as keep the
    // edges filed under them within the budget; divisions refine them where
    // edges crowd.
    const double rootBudget = kRootEntriesPerEdge * static_cast<double>(m) + 1024.0;
    rootShift_ = 0;
    while ((rows_ - 1) >> rootShift_ != 0) {
        double entries = 0.0;
        for (std::size_t e = 0; e < m; ++e) {
            const std::size_t f = (e + 1 == m) ? 0 : e + 1;
            const int r0 = rowOf(std::min(ys_[e], ys_[f])) >> rootShift_;
            const int r1 = rowOf(std::max(ys_[e], ys_[f])) >> rootShift_;
            entries += r1 - r0 + 1;
        }
        if (entries <= rootBudget) break;
        ++rootShift_;
    }
    const int roots = ((rows_ - 1) >> rootShift_) + 1;

    slabNodes_.assign(static_cast<std::size_t>(roots), SlabNode{0.0, 0.0, 0, 0, 0, 0});
    std::vector<std::uint32_t> edges;
    const double rowHeight = 1.0 / rowScale_;
    for (int root = 0; root < roots; ++root) {
        const int r0 = root << rootShift_;
        const int r1 = std::min(rows_, (root + 1) << rootShift_);
        // Every y that rowOf files under rows r0 to r1 - 1 lies in [bandLo,
        // bandHi]; the heights from reachLo to reachHi all go to these rows.
        const double bandLo = (r0 == 0) ? -kInfinity : yMin_ + r0 * rowHeight - marginY;
        const double bandHi = (r1 == rows_) ? kInfinity : yMin_ + r1 * rowHeight + marginY;
        double reachLo = yMin_ + r0 * rowHeight + marginY;
        double reachHi = yMin_ + r1 * rowHeight - marginY;
        if (!(reachLo <= reachHi && rowOf(reachLo) >> rootShift_ == root && rowOf(reachHi) >> rootShift_ == root)) {
            reachLo = reachHi = yMin_ + (r0 + 0.5) * rowHeight;
            if (rowOf(reachLo) >> rootShift_ != root) continue;
        }
        edges.assign(rowEdges_.begin() + rowStart_[r0], rowEdges_.begin() + rowStart_[r1]);
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        buildSlabNode(build, static_cast<std::uint32_t>(root), edges, bandLo, bandHi, reachLo, reachHi, 0);
    }
}

// Builds the slabs of a node for the points whose height lies in [bandLo,
// bandHi]; every height from reachLo to reachHi reaches the node. Divides the
// node in two when a group keeps too many runs to replay.
void RingIndex::buildSlabNode(SlabBuild& build, std::uint32_t node, const std::vector<std::uint32_t>& edges,
                              double bandLo, double bandHi, double reachLo, double reachHi, int depth)
{
    const std::size_t bordersBefore = borders_.size();
    const std::size_t edgesBefore = slabEdges_.size();
    const std::size_t bucketsBefore = buckets_.size();

    const double yRep = 0.5 * reachLo + 0.5 * reachHi;
    const std::size_t longest = buildSlabLeaf(build, node, edges, bandLo, bandHi, yRep);
    if (longest <= kLongestGroup || depth >= kMaxSplitDepth) return;
    const double split = 0.5 * reachLo + 0.5 * reachHi;
    if (!(reachLo < split && split <= reachHi)) return;
    const std::size_t added = slabEdges_.size() - edgesBefore;
    if (added > build.splitBudget) return;
    build.splitBudget -= added;

    borders_.resize(bordersBefore);
    slabEdges_.resize(edgesBefore);
    slabEdgeStart_.resize(edgesBefore);
    buckets_.resize(bucketsBefore);

    // Heights below the split go to the lower part, the others to the upper.
    const std::uint32_t child = static_cast<std::uint32_t>(slabNodes_.size());
    slabNodes_.resize(slabNodes_.size() + 2, SlabNode{0.0, 0.0, 0, 0, 0, 0});
    slabNodes_[node] = SlabNode{0.0, split, child, 0, 0, 0};
    std::vector<std::uint32_t> part;
    for (int half = 0; half < 2; ++half) {
        const double lo = half == 0 ? bandLo : split;
        const double hi = half == 0 ? split : bandHi;
        part.clear();
        for (std::uint32_t e : edges) {
            const std::size_t f = (e + 1 == xs_.size()) ? 0 : e + 1;
            if (std::max(ys_[e], ys_[f]) >= lo && std::min(ys_[e], ys_[f]) <= hi) part.push_back(e);
        }
        buildSlabNode(build, child + half, part, lo, hi, half == 0 ? reachLo : split,
                      half == 0 ? std::nextafter(split, -kInfinity) : reachHi, depth + 1);
    }
}

// Builds the groups, gaps and buckets of a node without splitting it. yRep is
// a height that reaches the node. Returns the length of the longest list of
// runs of a group; leaves the node to replay its row when the answers do not
// check out.
std::size_t RingIndex::buildSlabLeaf(SlabBuild& build, std::uint32_t node, const std::vector<std::uint32_t>& edges,
                                     double bandLo, double bandHi, double yRep)
{
    const std::size_t m = xs_.size();

    // Where each edge passes through the band, widened by the margin.
    struct Span {
        double lo;
        double hi;
        std::uint32_t edge;
    };
    std::vector<Span> spans;
    spans.reserve(edges.size());
    for (const std::uint32_t e : edges) {
        const std::size_t f = (e + 1 == m) ? 0 : e + 1;
        const double xa = xs_[e];
        const double ya = ys_[e];
        const double xb = xs_[f];
        const double yb = ys_[f];
        const double c0 = std::max(std::min(ya, yb), bandLo);
        const double c1 = std::min(std::max(ya, yb), bandHi);
        // An edge that misses the band is never on the horizontal of a
        // point of this node.
        if (c0 > c1) continue;
        double lo = std::min(xa, xb);
        double hi = std::max(xa, xb);
        if (ya != yb) {
            const double x0 = xa + (c0 - ya) * (xb - xa) / (yb - ya);
            const double x1 = xa + (c1 - ya) * (xb - xa) / (yb - ya);
            const double clo = std::max(std::min(x0, x1), lo);
            const double chi = std::min(std::max(x0, x1), hi);
            lo = std::min(clo, chi);
            hi = std::max(clo, chi);
        }
        spans.push_back(Span{lo - build.marginX, hi + build.marginX, e});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });

    const std::size_t bordersBefore = borders_.size();
    const std::size_t edgesBefore = slabEdges_.size();
    const std::size_t bucketsBefore = buckets_.size();
    auto giveUp = [&]() -> std::size_t {
        borders_.resize(bordersBefore);
        slabEdges_.resize(edgesBefore);
        slabEdgeStart_.resize(edgesBefore);
        buckets_.resize(bucketsBefore);
        slabNodes_[node].buckets = 0;
        return 0;
    };

    // Merge overlapping spans into groups. A group ends at the next double
    // above its highest x; that point must lie before the next group, in the
    // gap, where it serves as the gap's point.
    std::vector<std::uint32_t> list;
    std::size_t longest = 0;
    std::size_t i = 0;
    while (i < spans.size()) {
        const double lo = spans[i].lo;
        double hi = spans[i].hi;
        std::size_t j = i + 1;
        for (;;) {
            while (j < spans.size() && spans[j].lo <= hi) hi = std::max(hi, spans[j++].hi);
            if (j == spans.size() || std::nextafter(hi, kInfinity) < spans[j].lo) break;
            hi = std::max(hi, spans[j++].hi);
        }

        // The runs that pass through the group: those starting at its edges
        // and, where an edge starts at a height inside the band, the one that
        // leads into the run of vertices at that height.
        list.clear();
        for (std::size_t s = i; s < j; ++s) {
            const std::uint32_t e = spans[s].edge;
            list.push_back(e);
            if (ys_[e] >= bandLo && ys_[e] <= bandHi) list.push_back(build.chainStarts[e]);
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        longest = std::max(longest, list.size());
        borders_.push_back(SlabBorder{lo, static_cast<std::uint32_t>(slabEdges_.size()), 0});
        for (const std::uint32_t e : list) {
            const std::size_t f = (e + 1 == m) ? 0 : e + 1;
            slabEdges_.push_back(SlabEdge{xs_[e], ys_[e], xs_[f], ys_[f]});
            slabEdgeStart_.push_back(e);
        }
        borders_.push_back(SlabBorder{std::nextafter(hi, kInfinity), static_cast<std::uint32_t>(slabEdges_.size()), 0});
        i = j;
    }
    // A last border at infinity ends every search.
    borders_.push_back(SlabBorder{kInfinity, 0, 0});

    // The answers of the gaps, from the right: beyond the last group the walk
    // meets no edge. Each group changes the count by what its runs add
    // between the points of the gaps on its two sides.
    const std::size_t last = borders_.size() - 1;
    int parity = 0;
    for (std::size_t k = last; k > bordersBefore; k -= 2) {
        SlabBorder& end = borders_[k - 1];
        const SlabBorder& start = borders_[k - 2];
        end.above = parity ? 1 : -1;
        const double below = (k - 2 == bordersBefore) ? -kInfinity : borders_[k - 3].x;
        const double above = end.x;
        for (std::uint32_t n = start.list; n < end.list; ++n) {
            const int a = slabChainAt(n, below, yRep);
            const int b = slabChainAt(n, above, yRep);
            if (a < 0 || b < 0) return giveUp();
            parity ^= (a + b) & 1;
        }
    }
    // Left of every group the point is outside the ring as well.
    if (parity != 0) return giveUp();

    SlabNode& leaf = slabNodes_[node];
    leaf.child = 0;
    leaf.borderStart = static_cast<std::uint32_t>(bordersBefore);
    const std::uint32_t borderCount = static_cast<std::uint32_t>(last - bordersBefore);
    leaf.buckets = std::max<std::uint32_t>(1, kBucketsPerBorder * borderCount);
    leaf.bucketScale = (build.width > 0.0) ? leaf.buckets / build.width : 0.0;
    if (!(leaf.bucketScale < kInfinity)) leaf.bucketScale = 0.0;
    leaf.bucketStart = static_cast<std::uint32_t>(bucketsBefore);
    std::uint32_t k = leaf.borderStart;
    for (std::uint32_t b = 0; b < leaf.buckets; ++b) {
        while (k < last && bucketOf(borders_[k].x, leaf) < b) ++k;
        // A bucket that holds no border lies in one gap or one group; for a
        // gap the answer goes into the bucket.
        const std::uint32_t n = k - leaf.borderStart;
        if ((n & 1u) == 0 && (k == last || bucketOf(borders_[k].x, leaf) > b)) {
            const bool inside = n != 0 && borders_[k - 1].above == 1;
            buckets_.push_back(kBucketInGap | (inside ? kBucketInside : 0u));
        } else {
            buckets_.push_back(k);
        }
    }
    return longest;
}

int RingIndex::slabRowCount() const
{
    int count = 0;
    for (int r = 0; r < rows_ && !slabNodes_.empty(); ++r) {
        // A row counts when some part of it is looked up in slabs.
        std::vector<std::uint32_t> pending{static_cast<std::uint32_t>(r >> rootShift_)};
        bool used = false;
        while (!pending.empty() && !used) {
            const SlabNode& node = slabNodes_[pending.back()];
            pending.pop_back();
            if (node.child != 0) {
                pending.push_back(node.child);
                pending.push_back(node.child + 1);
            } else {
                used = node.buckets != 0;
            }
        }
        count += used ? 1 : 0;
    }
    return count;
}

std::vector<double> RingIndex::slabBorders(double y) const
{
    const SlabNode* leaf = leafOf(y);
    if (leaf == nullptr) return {};
    std::vector<double> borders;
    for (std::size_t k = leaf->borderStart; borders_[k].x < kInfinity; ++k) borders.push_back(borders_[k].x);
    return borders;
}

std::vector<double> RingIndex::slabSplits() const
{
    std::vector<double> splits;
    for (const SlabNode& node : slabNodes_)
        if (node.child != 0) splits.push_back(node.split);
    return splits;
}

void PolygonContainment::build(const Polygon& polygon, const std::vector<PolygonNode>& nodes)
{
    indexed_ = false;
    if (polygon.ring.size() < kIndexedRingSize)
        return;
    ring_.build(polygon, nodes);
    indexed_ = ring_.covers();
}

bool PolygonContainment::contains(const Polygon& polygon, Point2D p, const std::vector<PolygonNode>& nodes) const
{
    if (polygon.ring.empty() || !polygon.boxContains(p))
        return false;
    const bool indexed = indexed_ && std::isfinite(p.x) && std::isfinite(p.y);
    if ((indexed ? ring_.classify(p) : polygon.classifyPoint(p, nodes)) == -1)
        return false;
    for (const Polygon& inner : polygon.innerRings) {
        if (inner.contains(p, nodes))
            return false;
    }
    return true;
}

PolygonListContainment::PolygonListContainment(const std::vector<Polygon>& polygons,
                                               const std::vector<PolygonNode>& nodes)
    : polygons_(polygons), nodes_(nodes), rings_(polygons.size())
{
}

bool PolygonListContainment::contains(std::size_t k, Point2D p)
{
    const Polygon& polygon = polygons_[k];
    if (k >= rings_.size())
        return polygon.contains(p, nodes_);
    if (!rings_[k]) {
        rings_[k] = std::make_unique<PolygonContainment>();
        rings_[k]->build(polygon, nodes_);
    }
    return rings_[k]->contains(polygon, p, nodes_);
}

void PolygonListContainment::ringChanged(std::size_t k)
{
    if (k < rings_.size())
        rings_[k].reset();
}

} // namespace rings

