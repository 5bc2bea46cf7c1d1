#include "platform/cm2/detail/Conflicts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cm2 {
namespace detail {

namespace {

// Uniform grid over the nodes' bounding box, with one list of nodes and one
// list of edges per cell (compressed rows: cell c holds items[start[c]] up to
// items[start[c + 1]]).
class Grid {
public:
    Grid(const DoubleMat& pos, const UIntMat& connectB, double tolerance)
        : tol_(tolerance)
    {
        const std::size_t n = pos.cols();
        double x1 = pos(0, 0), y1 = pos(1, 0);
        x0_ = x1;
        y0_ = y1;
        for (std::size_t i = 1; i < n; ++i) {
            x0_ = std::min(x0_, pos(0, i));
            x1 = std::max(x1, pos(0, i));
            y0_ = std::min(y0_, pos(1, i));
            y1 = std::max(y1, pos(1, i));
        }
        const double w = x1 - x0_;
        const double h = y1 - y0_;
        // About two nodes per cell, and never more cells than 2n + 16.
        double cell = (w > 0.0 && h > 0.0) ? std::sqrt(2.0 * w * h / static_cast<double>(n))
                                           : std::max(w, h) * 2.0 / static_cast<double>(n);
        if (!(cell > 0.0)) {
            cell = 1.0;
        }
        const double limit = 2.0 * static_cast<double>(n) + 16.0;
        for (;;) {
            const double nx = std::floor(w / cell) + 1.0;
            const double ny = std::floor(h / cell) + 1.0;
            if (nx * ny <= limit) {
                nx_ = static_cast<std::size_t>(nx);
                ny_ = static_cast<std::size_t>(ny);
                break;
            }
            cell *= 1.5;
        }
        cell_ = cell;

        fill(nodeStart_, nodeItems_, [&](auto&& visit) {
            for (std::size_t i = 0; i < n; ++i) {
                visit(static_cast<unsigned>(i), cellX(pos(0, i)), cellY(pos(1, i)));
            }
        });
        fill(edgeStart_, edgeItems_, [&](auto&& visit) {
            for (std::size_t j = 0; j < connectB.cols(); ++j) {
                const unsigned a = connectB(0, j);
                const unsigned b = connectB(1, j);
                segmentCells(pos.col(a), pos.col(b), [&](std::size_t cx, std::size_t cy) {
                    visit(static_cast<unsigned>(j), cx, cy);
                });
            }
        });
    }

    std::size_t cellX(double x) const { return clampCell((x - x0_) / cell_, nx_); }
    std::size_t cellY(double y) const { return clampCell((y - y0_) / cell_, ny_); }

    // Calls f(cx, cy) for every cell that comes within the tolerance of the
    // segment a-b (each cell once).
    template <class F>
    void segmentCells(const double* a, const double* b, F&& f) const
    {
        const double xmin = std::min(a[0], b[0]);
        const double xmax = std::max(a[0], b[0]);
        const std::size_t c0 = cellX(xmin - tol_);
        const std::size_t c1 = cellX(xmax + tol_);
        const double dx = b[0] - a[0];
        for (std::size_t c = c0; c <= c1; ++c) {
            double lo = c == c0 ? xmin : x0_ + cell_ * static_cast<double>(c);
            double hi = c == c1 ? xmax : x0_ + cell_ * static_cast<double>(c + 1);
            lo = std::clamp(lo, xmin, xmax);
            hi = std::clamp(hi, xmin, xmax);
            double ylo, yhi;
            if (dx == 0.0) {
                ylo = std::min(a[1], b[1]);
                yhi = std::max(a[1], b[1]);
            } else {
                const double ya = a[1] + (lo - a[0]) * (b[1] - a[1]) / dx;
                const double yb = a[1] + (hi - a[0]) * (b[1] - a[1]) / dx;
                ylo = std::min(ya, yb);
                yhi = std::max(ya, yb);
            }
            const std::size_t r0 = cellY(ylo - tol_);
            const std::size_t r1 = cellY(yhi + tol_);
            for (std::size_t r = r0; r <= r1; ++r) {
                f(c, r);
            }
        }
    }

    // Calls f(cx, cy) for every cell within the tolerance of point p.
    template <class F>
    void pointCells(const double* p, F&& f) const
    {
        const std::size_t c0 = cellX(p[0] - tol_), c1 = cellX(p[0] + tol_);
        const std::size_t r0 = cellY(p[1] - tol_), r1 = cellY(p[1] + tol_);
        for (std::size_t c = c0; c <= c1; ++c) {
            for (std::size_t r = r0; r <= r1; ++r) {
                f(c, r);
            }
        }
    }

    template <class F>
    void nodesIn(std::size_t cx, std::size_t cy, F&& f) const
    {
        const std::size_t k = cy * nx_ + cx;
        for (unsigned i = nodeStart_[k]; i < nodeStart_[k + 1]; ++i) {
            f(nodeItems_[i]);
        }
    }

    template <class F>
    void edgesIn(std::size_t cx, std::size_t cy, F&& f) const
    {
        const std::size_t k = cy * nx_ + cx;
        for (unsigned i = edgeStart_[k]; i < edgeStart_[k + 1]; ++i) {
            f(edgeItems_[i]);
        }
    }

private:
    static std::size_t clampCell(double v, std::size_t n)
    {
        if (!(v > 0.0)) {
            return 0;
        }
        if (v >= static_cast<double>(n - 1)) {
            return n - 1;
        }
        return static_cast<std::size_t>(v);
    }

    // Builds compressed rows from a generator that visits (item, cx, cy).
    template <class Gen>
    void fill(std::vector<unsigned>& start, std::vector<unsigned>& items, Gen&& gen)
    {
        const std::size_t cells = nx_ * ny_;
        start.assign(cells + 1, 0);
        gen([&](unsigned, std::size_t cx, std::size_t cy) { ++start[cy * nx_ + cx + 1]; });
        for (std::size_t k = 0; k < cells; ++k) {
            start[k + 1] += start[k];
        }
        items.resize(start[cells]);
        std::vector<unsigned> next(start.begin(), start.end() - 1);
        gen([&](unsigned item, std::size_t cx, std::size_t cy) { items[next[cy * nx_ + cx]++] = item; });
    }

    double tol_;
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    std::size_t nx_ = 1, ny_ = 1;
    std::vector<unsigned> nodeStart_, nodeItems_, edgeStart_, edgeItems_;
};

double cross(const double* o, const double* a, const double* b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// True when the segments p1-p2 and q1-q2 (no shared end) meet at a point
// inside both: the ends of each lie strictly on opposite sides of the other.
bool segmentsCross(const double* p1, const double* p2, const double* q1, const double* q2)
{
    const double d1 = cross(p1, p2, q1);
    const double d2 = cross(p1, p2, q2);
    if (!((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0))) {
        return false;
    }
    const double d3 = cross(q1, q2, p1);
    const double d4 = cross(q1, q2, p2);
    return (d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0);
}

// Squared distance from p to the segment a-b.
double squaredDistanceToSegment(const double* p, const double* a, const double* b)
{
    const double ux = b[0] - a[0], uy = b[1] - a[1];
    const double vx = p[0] - a[0], vy = p[1] - a[1];
    const double len2 = ux * ux + uy * uy;
    double t = len2 > 0.0 ? (ux * vx + uy * vy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = vx - t * ux, dy = vy - t * uy;
    return dx * dx + dy * dy;
}

enum State : std::uint8_t { Unseen = 0, Kept = 1, Out = 2 };

} // namespace

void findConflicts(const DoubleMat& pos, const UIntMat& connectB, double tolerance, HardEntities& result)
{
    const std::size_t n = pos.cols();
    const std::size_t e = connectB.cols();
    result.nodes.resize(n, Drop::Kept);
    result.edges.resize(e, Drop::Kept);
    if (n == 0) {
        return;
    }
    const Grid grid(pos, connectB, tolerance);
    const double tol2 = tolerance * tolerance;

    std::vector<State> nodeState(n, Unseen);
    std::vector<State> edgeState(e, Unseen);
    std::vector<unsigned> stamp(e, std::numeric_limits<unsigned>::max());

    auto processNode = [&](unsigned v) {
        if (result.nodes[v] != Drop::Kept) {
            nodeState[v] = Out;
            return;
        }
        const double* p = pos.col(v);
        Drop verdict = Drop::Kept;
        grid.pointCells(p, [&](std::size_t cx, std::size_t cy) {
            if (verdict != Drop::Kept) {
                return;
            }
            grid.nodesIn(cx, cy, [&](unsigned m) {
                if (verdict == Drop::Kept && nodeState[m] == Kept) {
                    const double dx = pos(0, m) - p[0], dy = pos(1, m) - p[1];
                    if (dx * dx + dy * dy <= tol2) {
                        verdict = Drop::Coincident;
                    }
                }
            });
            grid.edgesIn(cx, cy, [&](unsigned k) {
                if (verdict == Drop::Kept && edgeState[k] == Kept && connectB(0, k) != v && connectB(1, k) != v &&
                    squaredDistanceToSegment(p, pos.col(connectB(0, k)), pos.col(connectB(1, k))) <= tol2) {
                    verdict = Drop::OnEdge;
                }
            });
        });
        result.nodes[v] = verdict;
        nodeState[v] = verdict == Drop::Kept ? Kept : Out;
    };

    auto processEdge = [&](unsigned j) {
        const unsigned a = connectB(0, j);
        const unsigned b = connectB(1, j);
        Drop verdict = result.edges[j];
        if (verdict == Drop::Kept && a == b) {
            verdict = Drop::Degenerate;
        }
        if (verdict == Drop::Kept && (nodeState[a] != Kept || nodeState[b] != Kept)) {
            verdict = Drop::NodeLeftOut;
        }
        if (verdict == Drop::Kept) {
            const double* pa = pos.col(a);
            const double* pb = pos.col(b);
            grid.segmentCells(pa, pb, [&](std::size_t cx, std::size_t cy) {
                if (verdict != Drop::Kept) {
                    return;
                }
                grid.nodesIn(cx, cy, [&](unsigned m) {
                    if (verdict == Drop::Kept && nodeState[m] == Kept && m != a && m != b &&
                        squaredDistanceToSegment(pos.col(m), pa, pb) <= tol2) {
                        verdict = Drop::OnEdge;
                    }
                });
                grid.edgesIn(cx, cy, [&](unsigned k) {
                    if (verdict != Drop::Kept || edgeState[k] != Kept || stamp[k] == j) {
                        return;
                    }
                    stamp[k] = j;
                    const unsigned c = connectB(0, k);
                    const unsigned d = connectB(1, k);
                    if (c == a || c == b || d == a || d == b) {
                        return; // same edge again, or a shared end
                    }
                    if (segmentsCross(pa, pb, pos.col(c), pos.col(d))) {
                        verdict = Drop::Crossing;
                    }
                });
            });
        }
        result.edges[j] = verdict;
        edgeState[j] = verdict == Drop::Kept ? Kept : Out;
    };

    // Priority order: each node just before the first column that uses it,
    // the columns in order, then the nodes no column uses.
    for (std::size_t j = 0; j < e; ++j) {
        for (unsigned r = 0; r < 2; ++r) {
            const unsigned v = connectB(r, j);
            if (nodeState[v] == Unseen) {
                processNode(v);
            }
        }
        processEdge(static_cast<unsigned>(j));
    }
    for (std::size_t v = 0; v < n; ++v) {
        if (nodeState[v] == Unseen) {
            processNode(static_cast<unsigned>(v));
        }
    }
}

} // namespace detail
} // namespace cm2
