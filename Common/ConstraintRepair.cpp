#include "Common/ConstraintRepair.h"

#include "Common/ExactGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// Enough for every input seen, also overlapping lines whose splits run on
// from piece to piece for ten rounds; inputs that need more are refused.
constexpr int kMaxRounds = 16;

int findRoot(std::vector<int>& parent, int i)
{
    while (parent[static_cast<std::size_t>(i)] != i) {
        int& up = parent[static_cast<std::size_t>(i)];
        up = parent[static_cast<std::size_t>(up)];
        i = up;
    }
    return i;
}

// Joins the two sets; the smaller point number stays the representative.
bool unite(std::vector<int>& parent, int a, int b)
{
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a == b)
        return false;
    if (b < a)
        std::swap(a, b);
    parent[static_cast<std::size_t>(b)] = a;
    return true;
}

// Whether two points merge: within the tolerance on x, and by distance.
bool withinTolerance(const Point2D& p, const Point2D& q, double tolerance, double tolerance2)
{
    const double dx = p.x - q.x, dy = p.y - q.y;
    return std::fabs(dx) <= tolerance && dx * dx + dy * dy <= tolerance2;
}

// Merges the live points closer than the tolerance. Returns how many merged.
//
// The groups are those of withinTolerance taken transitively, each kept by
// its lowest point number, so they do not depend on the order in which pairs
// are compared. The pairs come from a sparse grid: the live points sorted by
// row and column of cells of twice the tolerance (where every pair within
// the tolerance lies in one cell or in two neighbouring ones), each cell
// compared with itself and with the neighbours that follow it. Equal points
// are joined before that and compared as one.
std::size_t mergeLivePoints(const std::vector<Point2D>& points, std::vector<int>& parent, double tolerance)
{
    struct Entry {
        std::int64_t row;
        std::int64_t column;
        int point;
    };
    std::vector<Entry> entries;
    entries.reserve(points.size());
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (parent[i] != static_cast<int>(i))
            continue;
        entries.push_back({0, 0, static_cast<int>(i)});
        x0 = std::min(x0, points[i].x);
        y0 = std::min(y0, points[i].y);
        x1 = std::max(x1, points[i].x);
        y1 = std::max(y1, points[i].y);
    }
    if (entries.size() < 2)
        return 0;
    // At most 2^40 cells across: the cell numbers fit, and the rounding of
    // (x - x0) / cell stays far below a cell. Coordinates whose differences
    // overflow all go into one cell.
    const double cell = std::max(2.0 * tolerance, std::max(x1 - x0, y1 - y0) * 0x1p-40);
    if (cell > 0.0 && std::isfinite(cell)) {
        for (Entry& e : entries) {
            const Point2D& p = points[static_cast<std::size_t>(e.point)];
            e.row = static_cast<std::int64_t>(std::floor((p.y - y0) / cell));
            e.column = static_cast<std::int64_t>(std::floor((p.x - x0) / cell));
        }
    }
    std::sort(entries.begin(), entries.end(), [&points](const Entry& a, const Entry& b) {
        if (a.row != b.row)
            return a.row < b.row;
        if (a.column != b.column)
            return a.column < b.column;
        const Point2D& p = points[static_cast<std::size_t>(a.point)];
        const Point2D& q = points[static_cast<std::size_t>(b.point)];
        return p.x != q.x ? p.x < q.x : (p.y != q.y ? p.y < q.y : a.point < b.point);
    });

    std::size_t merged = 0;
    // Equal points follow each other within their cell: each joins the first.
    std::vector<int> distinct;
    struct Cell {
        std::int64_t row;
        std::int64_t column;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Cell> cells;
    distinct.reserve(entries.size());
    cells.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (k > 0 && entries[k - 1].row == e.row && entries[k - 1].column == e.column) {
            const Point2D& p = points[static_cast<std::size_t>(e.point)];
            const Point2D& q = points[static_cast<std::size_t>(distinct.back())];
            if (p.x == q.x && p.y == q.y) {
                if (unite(parent, distinct.back(), e.point))
                    ++merged;
                continue;
            }
        }
        if (cells.empty() || cells.back().row != e.row || cells.back().column != e.column)
            cells.push_back({e.row, e.column, distinct.size(), distinct.size()});
        distinct.push_back(e.point);
        cells.back().end = distinct.size();
    }

    const double tolerance2 = tolerance * tolerance;
    const auto compare = [&](std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) {
        for (std::size_t i = i0; i < i1; ++i) {
            const Point2D& p = points[static_cast<std::size_t>(distinct[i])];
            for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
                if (withinTolerance(p, points[static_cast<std::size_t>(distinct[j])], tolerance, tolerance2) &&
                    unite(parent, distinct[i], distinct[j]))
                    ++merged;
            }
        }
    };
    const auto before = [](const Cell& c, const std::pair<std::int64_t, std::int64_t>& key) {
        return c.row != key.first ? c.row < key.first : c.column < key.second;
    };
    // The first cell at or after (row + 1, column - 1) of the cell at hand;
    // it only moves on as the cells do.
    std::size_t below = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell& c = cells[k];
        compare(c.begin, c.end, c.begin, c.end);
        // The neighbours after it: the next cell of its row, and the three
        // cells below and beside it in the next row.
        if (k + 1 < cells.size() && cells[k + 1].row == c.row && cells[k + 1].column == c.column + 1)
            compare(c.begin, c.end, cells[k + 1].begin, cells[k + 1].end);
        const std::pair<std::int64_t, std::int64_t> key(c.row + 1, c.column - 1);
        below = std::max(below, k + 1);
        while (below < cells.size() && before(cells[below], key))
            ++below;
        for (std::size_t n = below; n < cells.size() && cells[n].row == c.row + 1 && cells[n].column <= c.column + 1;
             ++n)
            compare(c.begin, c.end, cells[n].begin, cells[n].end);
    }
    return merged;
}

// Uniform grid over the live points and the segments, compressed rows.
class Grid {
public:
    Grid(const std::vector<Point2D>& points, const std::vector<int>& parent, const std::vector<RepairSegment>& segments,
         double tolerance)
        : tol_(tolerance)
    {
        double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
        x0_ = std::numeric_limits<double>::infinity();
        y0_ = x0_;
        std::size_t live = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (parent[i] != static_cast<int>(i))
                continue;
            ++live;
            x0_ = std::min(x0_, points[i].x);
            y0_ = std::min(y0_, points[i].y);
            x1 = std::max(x1, points[i].x);
            y1 = std::max(y1, points[i].y);
        }
        const double w = std::max(x1 - x0_, 0.0), h = std::max(y1 - y0_, 0.0);
        const double items = static_cast<double>(live + segments.size()) + 1.0;
        double cell = std::sqrt(std::max(w * h, 1e-300) / items);
        cell = std::max({cell, 4.0 * tolerance, std::max(w, h) / 4096.0});
        const double limit = 4.0 * items + 16.0;
        while ((std::floor(w / cell) + 1.0) * (std::floor(h / cell) + 1.0) > limit)
            cell *= 1.5;
        cell_ = cell;
        // Coordinates whose differences overflow: one cell holds everything.
        const bool spans = std::isfinite(w) && std::isfinite(h) && std::isfinite(cell);
        nx_ = spans ? static_cast<std::size_t>(std::floor(w / cell)) + 1 : 1;
        ny_ = spans ? static_cast<std::size_t>(std::floor(h / cell)) + 1 : 1;

        fill(pointStart_, pointItems_, [&](auto&& visit) {
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (parent[i] == static_cast<int>(i))
                    visit(static_cast<int>(i), cellX(points[i].x), cellX(points[i].x), cellY(points[i].y),
                          cellY(points[i].y));
            }
        });
        fill(segmentStart_, segmentItems_, [&](auto&& visit) {
            for (std::size_t s = 0; s < segments.size(); ++s) {
                const Point2D& a = points[static_cast<std::size_t>(segments[s].first)];
                const Point2D& b = points[static_cast<std::size_t>(segments[s].second)];
                visit(static_cast<int>(s), cellX(std::min(a.x, b.x) - tol_), cellX(std::max(a.x, b.x) + tol_),
                      cellY(std::min(a.y, b.y) - tol_), cellY(std::max(a.y, b.y) + tol_));
            }
        });
    }

    // Calls pointFn(point) and segmentFn(segment) for the items in the cells
    // that the box of a-b, widened by the tolerance, touches.
    template <class PointFn, class SegmentFn>
    void near(const Point2D& a, const Point2D& b, PointFn&& pointFn, SegmentFn&& segmentFn) const
    {
        const std::size_t c0 = cellX(std::min(a.x, b.x) - tol_), c1 = cellX(std::max(a.x, b.x) + tol_);
        const std::size_t r0 = cellY(std::min(a.y, b.y) - tol_), r1 = cellY(std::max(a.y, b.y) + tol_);
        for (std::size_t r = r0; r <= r1; ++r) {
            for (std::size_t c = c0; c <= c1; ++c) {
                const std::size_t k = r * nx_ + c;
                for (std::size_t i = pointStart_[k]; i < pointStart_[k + 1]; ++i)
                    pointFn(pointItems_[i]);
                for (std::size_t i = segmentStart_[k]; i < segmentStart_[k + 1]; ++i)
                    segmentFn(segmentItems_[i]);
            }
        }
    }

private:
    std::size_t cellX(double x) const { return clampCell((x - x0_) / cell_, nx_); }
    std::size_t cellY(double y) const { return clampCell((y - y0_) / cell_, ny_); }

    static std::size_t clampCell(double v, std::size_t n)
    {
        if (!(v > 0.0))
            return 0;
        if (v >= static_cast<double>(n - 1))
            return n - 1;
        return static_cast<std::size_t>(v);
    }

    // Builds compressed rows from a generator that visits (item, c0, c1, r0, r1).
    template <class Gen>
    void fill(std::vector<std::size_t>& start, std::vector<int>& items, Gen&& gen)
    {
        const std::size_t cells = nx_ * ny_;
        start.assign(cells + 1, 0);
        auto each = [&](auto&& f) {
            gen([&](int item, std::size_t c0, std::size_t c1, std::size_t r0, std::size_t r1) {
                for (std::size_t r = r0; r <= r1; ++r)
                    for (std::size_t c = c0; c <= c1; ++c)
                        f(item, r * nx_ + c);
            });
        };
        each([&](int, std::size_t k) { ++start[k + 1]; });
        std::partial_sum(start.begin(), start.end(), start.begin());
        items.resize(start[cells]);
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        each([&](int item, std::size_t k) { items[next[k]++] = item; });
    }

    double tol_;
    double x0_, y0_, cell_ = 1.0;
    std::size_t nx_ = 1, ny_ = 1;
    std::vector<std::size_t> pointStart_, segmentStart_;
    std::vector<int> pointItems_, segmentItems_;
};

// Parameter of the projection of p onto a-b and the squared distance to the
// segment's line.
void project(const Point2D& p, const Point2D& a, const Point2D& b, double& t, double& distance2)
{
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double vx = p.x - a.x, vy = p.y - a.y;
    const double length2 = ux * ux + uy * uy;
    t = length2 > 0.0 ? (ux * vx + uy * vy) / length2 : 0.0;
    const double dx = vx - t * ux, dy = vy - t * uy;
    distance2 = dx * dx + dy * dy;
}

// True when p lies within the tolerance of a-b between its ends: the test
// that splits a segment at a point.
bool nearInterior(const Point2D& p, const Point2D& a, const Point2D& b, double tolerance2)
{
    double t, distance2;
    project(p, a, b, t, distance2);
    return t > 0.0 && t < 1.0 && distance2 <= tolerance2;
}

// Below this share of its terms the cross product of two directions is lost
// to cancellation (the segments are nearly parallel).
constexpr double kFairAngle = 1e-6;

// The parameter along a-b of its crossing with c-d; the two cross at a point
// inside both, and sideA and sideB are the exact sides of a and b to c-d
// (opposite, neither 0). At a fair angle: the quotient of the cross products.
// Nearly parallel, the denominator of that quotient cancels (it may come out
// 0 or of the wrong sign); then the parameter comes from the sides of a and
// b to c-d, whose difference does not cancel, so it lies in [0, 1] whenever
// their signs come out right, and an end whose side is lost to rounding lies
// on c-d to the rounding: the crossing is there. Not a number when the
// products overflow.
double crossingParameter(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d, int sideA,
                         int sideB)
{
    const double ux = b.x - a.x, uy = b.y - a.y, wx = d.x - c.x, wy = d.y - c.y;
    const double fromA = (c.x - a.x) * wy - (c.y - a.y) * wx;
    const double denominator = ux * wy - uy * wx;
    if (std::fabs(denominator) > kFairAngle * (std::fabs(ux * wy) + std::fabs(uy * wx))) {
        const double t = fromA / denominator;
        if (std::isfinite(t))
            return std::min(std::max(t, 0.0), 1.0);
    }
    const double fromB = (c.x - b.x) * wy - (c.y - b.y) * wx;
    if (!std::isfinite(fromA) || !std::isfinite(fromB) || !std::isfinite(fromA - fromB))
        return std::numeric_limits<double>::quiet_NaN();
    const bool aRight = sideA > 0 ? fromA > 0.0 : fromA < 0.0;
    const bool bRight = sideB > 0 ? fromB > 0.0 : fromB < 0.0;
    if (aRight && bRight)
        return fromA / (fromA - fromB);
    if (bRight)
        return 0.0;
    if (aRight)
        return 1.0;
    return 0.5;
}

bool finite(const Point2D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Three points each within the tolerance of the segment between the other
// two (a triangle whose sides are a little over the tolerance) would split
// each other's segments without end: a walk from a to b is split at v, its
// piece from v to b at a, that piece's part from a to b at v again, and so
// on. Such a walk comes back to a point it has passed. The points of the loop
// lie within sqrt(2) tolerances of that point (two heights of an acute
// triangle at most the tolerance make the side between their feet at most
// sqrt(2) times it), and they are merged into one, as close points are. A
// wider loop (more than two tolerances) is left as it is. Returns how many
// merged.
std::size_t mergeReturns(const std::vector<Point2D>& points, std::vector<int>& parent,
                         const std::vector<RepairSegment>& pieces, const std::vector<std::size_t>& origin,
                         double tolerance)
{
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const double reach2 = 4.0 * tolerance * tolerance;
    std::vector<std::size_t> walkOf(points.size(), kNone);
    std::vector<std::size_t> placeIn(points.size(), 0);
    std::vector<int> walk;
    std::size_t merged = 0;
    for (std::size_t k = 0; k < pieces.size();) {
        std::size_t end = k;
        walk.assign(1, pieces[k].first);
        for (; end < pieces.size() && origin[end] == origin[k]; ++end)
            walk.push_back(pieces[end].second);
        for (std::size_t j = 0; j < walk.size(); ++j) {
            const std::size_t v = static_cast<std::size_t>(walk[j]);
            if (walkOf[v] == k) {
                const Point2D& p = points[v];
                bool tight = true;
                for (std::size_t i = placeIn[v] + 1; i < j && tight; ++i) {
                    const Point2D& q = points[static_cast<std::size_t>(walk[i])];
                    tight = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) <= reach2;
                }
                for (std::size_t i = placeIn[v] + 1; i < j && tight; ++i) {
                    if (unite(parent, walk[j], walk[i]))
                        ++merged;
                }
            }
            walkOf[v] = k;
            placeIn[v] = j;
        }
        k = end;
    }
    return merged;
}

} // namespace

double repairTolerance(double extent)
{
    return std::max(1e-6, 1e-9 * extent);
}

ConstraintRepair repairConstraints(const std::vector<Point2D>& input, const std::vector<RepairSegment>& segments,
                                   double tolerance)
{
    ConstraintRepair result;
    std::vector<Point2D> points = input;
    std::vector<int> parent(points.size());
    std::iota(parent.begin(), parent.end(), 0);
    result.segments = segments;
    result.origin.resize(segments.size());
    std::iota(result.origin.begin(), result.origin.end(), std::size_t{0});
    std::vector<char> splitOnce(segments.size(), 0);
    const double tol2 = tolerance * tolerance;

    for (int round = 0;; ++round) {
        const std::size_t merged = mergeLivePoints(points, parent, tolerance);
        result.mergedPoints += merged;
        std::vector<RepairSegment> kept;
        std::vector<std::size_t> keptOrigin;
        kept.reserve(result.segments.size());
        keptOrigin.reserve(result.segments.size());
        for (std::size_t s = 0; s < result.segments.size(); ++s) {
            RepairSegment segment = result.segments[s];
            segment.first = findRoot(parent, segment.first);
            segment.second = findRoot(parent, segment.second);
            if (segment.first == segment.second)
                continue;
            kept.push_back(segment);
            keptOrigin.push_back(result.origin[s]);
        }
        result.segments.swap(kept);
        result.origin.swap(keptOrigin);

        // Split points per segment: parameter along it and point number.
        std::vector<std::vector<std::pair<double, int>>> splits(result.segments.size());
        bool found = false;
        {
            const Grid grid(points, parent, result.segments, tolerance);
            std::vector<std::size_t> pointStamp(points.size(), std::numeric_limits<std::size_t>::max());
            std::vector<std::size_t> segmentStamp(result.segments.size(), std::numeric_limits<std::size_t>::max());
            for (std::size_t s = 0; s < result.segments.size() && !result.faulted; ++s) {
                const RepairSegment& segment = result.segments[s];
                const Point2D a = points[static_cast<std::size_t>(segment.first)];
                const Point2D b = points[static_cast<std::size_t>(segment.second)];
                grid.near(
                    a, b,
                    [&](int v) {
                        if (pointStamp[static_cast<std::size_t>(v)] == s || v == segment.first || v == segment.second)
                            return;
                        pointStamp[static_cast<std::size_t>(v)] = s;
                        double t, distance2;
                        project(points[static_cast<std::size_t>(v)], a, b, t, distance2);
                        if (t > 0.0 && t < 1.0 && distance2 <= tol2) {
                            splits[s].push_back({t, v});
                            found = true;
                        }
                    },
                    [&](int k) {
                        const std::size_t other = static_cast<std::size_t>(k);
                        if (result.faulted || other <= s || segmentStamp[other] == s)
                            return;
                        segmentStamp[other] = s;
                        const RepairSegment& second = result.segments[other];
                        if (second.first == segment.first || second.first == segment.second ||
                            second.second == segment.first || second.second == segment.second)
                            return;
                        const Point2D c = points[static_cast<std::size_t>(second.first)];
                        const Point2D d = points[static_cast<std::size_t>(second.second)];
                        // Crossing at a point inside both (exact).
                        const int o1 = rings::exactOrientation(a, b, c);
                        const int o2 = rings::exactOrientation(a, b, d);
                        if (o1 == 0 || o2 == 0 || o1 == o2)
                            return;
                        const int o3 = rings::exactOrientation(c, d, a);
                        const int o4 = rings::exactOrientation(c, d, b);
                        if (o3 == 0 || o4 == 0 || o3 == o4)
                            return;
                        // An end of either within the tolerance of the other:
                        // they overlap, or one ends at the other. This round
                        // splits them at those ends (the same test as above),
                        // and the next round looks at the pieces.
                        if (nearInterior(c, a, b, tol2) || nearInterior(d, a, b, tol2) ||
                            nearInterior(a, c, d, tol2) || nearInterior(b, c, d, tol2))
                            return;
                        const double t = crossingParameter(a, b, c, d, o3, o4);
                        const Point2D at(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
                        double u = 0.0, unused;
                        if (finite(at))
                            project(at, c, d, u, unused);
                        if (!finite(at) || !std::isfinite(u)) {
                            result.faulted = true;
                            result.faultSegmentA = result.origin[s];
                            result.faultSegmentB = result.origin[other];
                            return;
                        }
                        const int v = static_cast<int>(points.size());
                        points.push_back(at);
                        parent.push_back(v);
                        pointStamp.push_back(std::numeric_limits<std::size_t>::max());
                        splits[s].push_back({t, v});
                        splits[other].push_back({u, v});
                        result.crossings.push_back({at, result.origin[s], result.origin[other]});
                        found = true;
                    });
            }
        }
        if (result.faulted) {
            result.clean = false;
            break;
        }
        if (!found)
            break;
        if (round + 1 == kMaxRounds) {
            result.clean = false;
            for (const auto& cuts : splits) {
                if (!cuts.empty()) {
                    result.unresolvedAt = points[static_cast<std::size_t>(cuts.front().second)];
                    break;
                }
            }
            break;
        }

        // Each split segment becomes its chain of pieces, in its direction.
        std::vector<RepairSegment> pieces;
        std::vector<std::size_t> pieceOrigin;
        pieces.reserve(result.segments.size() + points.size());
        for (std::size_t s = 0; s < result.segments.size(); ++s) {
            const RepairSegment& segment = result.segments[s];
            auto& cuts = splits[s];
            if (cuts.empty()) {
                pieces.push_back(segment);
                pieceOrigin.push_back(result.origin[s]);
                continue;
            }
            if (!splitOnce[result.origin[s]]) {
                splitOnce[result.origin[s]] = 1;
                ++result.splitSegments;
            }
            std::sort(cuts.begin(), cuts.end());
            int from = segment.first;
            for (const auto& cut : cuts) {
                if (cut.second == from)
                    continue;
                pieces.push_back({from, cut.second, segment.code});
                pieceOrigin.push_back(result.origin[s]);
                from = cut.second;
            }
            pieces.push_back({from, segment.second, segment.code});
            pieceOrigin.push_back(result.origin[s]);
        }
        result.segments.swap(pieces);
        result.origin.swap(pieceOrigin);
        result.mergedPoints += mergeReturns(points, parent, result.segments, result.origin, tolerance);
    }

    result.added.assign(points.begin() + static_cast<std::ptrdiff_t>(input.size()), points.end());
    result.representative.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        result.representative[i] = findRoot(parent, static_cast<int>(i));
    return result;
}

std::vector<int> mergeClosePoints(const std::vector<Point2D>& points, double tolerance)
{
    std::vector<int> parent(points.size());
    std::iota(parent.begin(), parent.end(), 0);
    mergeLivePoints(points, parent, tolerance);
    std::vector<int> representative(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        representative[i] = findRoot(parent, static_cast<int>(i));
    return representative;
}
