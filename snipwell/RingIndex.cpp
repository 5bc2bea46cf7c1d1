#include "snipwell/RingIndex.h"

#include <algorithm>
#include <cmath>

namespace snipwell {
namespace {

// Upper bound on the number of rows, whatever the ring size.
constexpr int kMaxRows = 1 << 20;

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

    std::size_t total = 0;
    for (std::size_t e = 0; e < m; ++e) {
        std::size_t f = (e + 1 == m) ? 0 : e + 1;
        int r0 = rowOf(std::min(ys_[e], ys_[f]));
        int r1 = rowOf(std::max(ys_[e], ys_[f]));
        total += static_cast<std::size_t>(r1 - r0 + 1);
        for (int r = r0; r <= r1; ++r) ++rowStart_[r + 1];
    }
    if (rows > 1 && total > budget) {
        rowStart_.clear();
        return false;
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

int RingIndex::classify(const Point2D& p) const
{
    const double px = p.x;
    const double py = p.y;
    const std::size_t m = xs_.size();
    const int r = rowOf(py);
    int crossings = 0;
    for (std::uint32_t k = rowStart_[r]; k < rowStart_[r + 1]; ++k) {
        std::size_t a = rowEdges_[k];
        std::size_t b = (a + 1 == m) ? 0 : a + 1;
        double ya = ys_[a];
        double yb = ys_[b];
        // An edge that starts on the horizontal through the point belongs to
        // the stretch that began at the last vertex off that line.
        if (ya == py) continue;
        // Edges that stay on one side of the horizontal change nothing.
        if (!(std::min(ya, yb) <= py && py <= std::max(ya, yb))) continue;

        // Replay the walk from this vertex off the line up to the next one.
        Walk w{xs_[a], ya, xs_[a], false, 0};
        for (;;) {
            if (stepTo(w, xs_[b], ys_[b], px, py)) return 0;
            if (ys_[b] != py) break;
            b = (b + 1 == m) ? 0 : b + 1;
        }
        crossings += w.crossings;
    }
    return (crossings % 2 == 1) ? 1 : -1;
}

} // namespace snipwell
