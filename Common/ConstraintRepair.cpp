#include "Common/ConstraintRepair.h"

#include "Common/ExactGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr int kMaxRounds = 8;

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

// Merges the live points closer than the tolerance. Returns how many merged.
std::size_t mergeClosePoints(const std::vector<Point2D>& points, std::vector<int>& parent, double tolerance)
{
    std::vector<int> live;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (parent[i] == static_cast<int>(i))
            live.push_back(static_cast<int>(i));
    }
    std::sort(live.begin(), live.end(), [&points](int a, int b) {
        const Point2D& p = points[static_cast<std::size_t>(a)];
        const Point2D& q = points[static_cast<std::size_t>(b)];
        return p.x != q.x ? p.x < q.x : (p.y != q.y ? p.y < q.y : a < b);
    });
    const double tol2 = tolerance * tolerance;
    std::size_t merged = 0;
    for (std::size_t k = 0; k < live.size(); ++k) {
        const Point2D& p = points[static_cast<std::size_t>(live[k])];
        for (std::size_t j = k; j-- > 0;) {
            const Point2D& q = points[static_cast<std::size_t>(live[j])];
            if (p.x - q.x > tolerance)
                break;
            const double dx = p.x - q.x, dy = p.y - q.y;
            if (dx * dx + dy * dy <= tol2 && unite(parent, live[k], live[j]))
                ++merged;
        }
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
        nx_ = static_cast<std::size_t>(std::floor(w / cell)) + 1;
        ny_ = static_cast<std::size_t>(std::floor(h / cell)) + 1;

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

// True when a-b and c-d cross at a point inside both (exact).
bool properlyCross(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d)
{
    const int o1 = rings::exactOrientation(a, b, c);
    const int o2 = rings::exactOrientation(a, b, d);
    if (o1 == 0 || o2 == 0 || o1 == o2)
        return false;
    const int o3 = rings::exactOrientation(c, d, a);
    const int o4 = rings::exactOrientation(c, d, b);
    return o3 != 0 && o4 != 0 && o3 != o4;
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
        const std::size_t merged = mergeClosePoints(points, parent, tolerance);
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
            for (std::size_t s = 0; s < result.segments.size(); ++s) {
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
                        if (other <= s || segmentStamp[other] == s)
                            return;
                        segmentStamp[other] = s;
                        const RepairSegment& second = result.segments[other];
                        if (second.first == segment.first || second.first == segment.second ||
                            second.second == segment.first || second.second == segment.second)
                            return;
                        const Point2D c = points[static_cast<std::size_t>(second.first)];
                        const Point2D d = points[static_cast<std::size_t>(second.second)];
                        if (!properlyCross(a, b, c, d))
                            return;
                        const double ux = b.x - a.x, uy = b.y - a.y, wx = d.x - c.x, wy = d.y - c.y;
                        const double denominator = ux * wy - uy * wx;
                        double t = ((c.x - a.x) * wy - (c.y - a.y) * wx) / denominator;
                        t = std::min(std::max(t, 0.0), 1.0);
                        const Point2D at(a.x + t * ux, a.y + t * uy);
                        double u, unused;
                        project(at, c, d, u, unused);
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
    }

    result.added.assign(points.begin() + static_cast<std::ptrdiff_t>(input.size()), points.end());
    result.representative.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        result.representative[i] = findRoot(parent, static_cast<int>(i));
    return result;
}
