/*
 * Turns a background mesh with sizes at its nodes into a size lookup, capped by a uniform target.
 * init keeps the triangles that have an area and a sized corner, stores their barycentric
 * coefficients, links them across shared sides and lists them in a uniform grid with a start
 * triangle and size bounds per cell. A query tries the triangle found last, then walks from the
 * cell's start triangle, then scans the cell's list. The one-argument at() shares the mutable
 * last_, while the hint overload keeps that state with the caller.
 */
#include "platform/cm2/detail/SizeField.h"

#include "Common/LargeBlocks.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cm2 {
namespace detail {

namespace {

// Zero, negative, infinite and NaN sizes all count as no size.
bool hasSize(double h)
{
    return std::isfinite(h) && h > 0.0;
}

// NaN and negative values go to 0, and anything past the last cell goes to n - 1. Example with n =
// 4: 2.7 gives 2, 5 gives 3 and -1 gives 0. Needs n >= 1.
std::size_t clampCell(double v, std::size_t n)
{
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= static_cast<double>(n - 1)) {
        return n - 1;
    }
    return static_cast<std::size_t>(v);
}

// Longest walk from triangle to triangle before the cell's list is searched.
constexpr int kWalkSteps = 64;

} // namespace

// Clears the previous background before any check, so a rejected background leaves only the
// uniform size. The checks run in order: both inputs or neither, three rows, one metric per column
// of pos, and node numbers within pos.
std::string SizeField::init(double targetH, const DoubleMat& pos, const UIntMat& background, const DoubleVec& metrics)
{
    targetH_ = targetH > 0.0 ? targetH : 0.0;
    triangles_.clear();
    start_.clear();
    items_.clear();
    cellStart_.clear();
    cellRange_.clear();
    last_ = 0;
    if (background.empty() && metrics.empty()) {
        return std::string();
    }
    if (background.empty() || metrics.empty()) {
        return background.empty() ? "metrics are given without background_mesh"
                                  : "background_mesh is given without metrics";
    }
    if (background.rows() != 3) {
        return "background_mesh must have 3 rows, it has " + std::to_string(background.rows());
    }
    if (metrics.size() != pos.cols()) {
        return "metrics must have one entry per column of pos (" + std::to_string(pos.cols()) + "), it has " +
               std::to_string(metrics.size());
    }
    for (std::size_t t = 0; t < background.cols(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (background(k, t) >= pos.cols()) {
                return "background_mesh refers to node " + std::to_string(background(k, t)) + " but pos has " +
                       std::to_string(pos.cols()) + " columns";
            }
        }
    }

    // Keep the triangles with an area and a size at one corner at least:
    // every triangle is measured on its own, on every core, and the kept ones
    // stay in column order.
    const std::size_t columns = background.cols();
    // Returns false for a triangle with zero or non-finite area or with no sized corner; otherwise
    // it writes every field, with neighbours set to -1. Dividing by the signed area2 gives the
    // right coordinates for either orientation.
    const auto measure = [&](std::size_t t, Triangle& tri) {
        const double* a = pos.col(background(0, t));
        const double* b = pos.col(background(1, t));
        const double* c = pos.col(background(2, t));
        // Weights of an interpolation, not a side: at a shared edge both
        // triangles give one size, so rounding only picks which one answers.
        const double area2 = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        tri.present = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            tri.size[k] = metrics[background(k, t)];
            tri.neighbour[k] = -1;
            if (hasSize(tri.size[k])) {
                tri.present |= static_cast<unsigned char>(1u << k);
            }
        }
        if (area2 == 0.0 || !std::isfinite(area2) || tri.present == 0) {
            return false;
        }
        // With p - a = (dx, dy): l1 = cross(p - a, c - a) / area2 and
        // l2 = cross(b - a, p - a) / area2.
        tri.x0 = a[0];
        tri.y0 = a[1];
        tri.b1x = (c[1] - a[1]) / area2;
        tri.b1y = -(c[0] - a[0]) / area2;
        tri.b2x = -(b[1] - a[1]) / area2;
        tri.b2y = (b[0] - a[0]) / area2;
        return true;
    };
    // Pass one only flags the kept columns, and the prefix sum turns the flags into slots.
    // Example: flags 1, 0, 1, 1 give keptBefore 0, 1, 1, 2, 3, so column 2 goes to slot 1, column
    // 1 is skipped and count is 3.
    std::vector<unsigned> keptBefore(columns + 1, 0);
    parallel::forEach(static_cast<std::int64_t>(columns), 8192, [&](std::int64_t t) {
        Triangle tri;
        keptBefore[static_cast<std::size_t>(t) + 1] = measure(static_cast<std::size_t>(t), tri) ? 1u : 0u;
    });
    for (std::size_t t = 0; t < columns; ++t) {
        keptBefore[t + 1] += keptBefore[t];
    }
    const std::size_t count = keptBefore[columns];
    if (count == 0) {
        return std::string();
    }
    // Big lists filled whole on every core: large blocks, not cleared first.
    largeblocks::resizeOnEveryCore(triangles_, count);
    largeblocks::Vector<std::array<unsigned, 3>> nodes(count);
    largeblocks::Vector<double> corners(6 * count); // x, y of the three corners of every kept triangle
    parallel::forEach(static_cast<std::int64_t>(columns), 8192, [&](std::int64_t column) {
        const std::size_t t = static_cast<std::size_t>(column);
        if (keptBefore[t + 1] == keptBefore[t]) {
            return;
        }
        const std::size_t i = keptBefore[t];
        // Measuring again gives the same answer as pass one, so every slot is written once, by its
        // own column, and triangles_ needs no clearing.
        measure(t, triangles_[i]);
        for (std::size_t k = 0; k < 3; ++k) {
            nodes[i][k] = background(k, t);
            corners[6 * i + 2 * k] = pos(0, background(k, t));
            corners[6 * i + 2 * k + 1] = pos(1, background(k, t));
        }
    });
    double xmin = corners[0], xmax = corners[0], ymin = corners[1], ymax = corners[1];
    for (std::size_t k = 0; k < 3 * count; ++k) {
        xmin = std::min(xmin, corners[2 * k]);
        xmax = std::max(xmax, corners[2 * k]);
        ymin = std::min(ymin, corners[2 * k + 1]);
        ymax = std::max(ymax, corners[2 * k + 1]);
    }

    // Neighbours across shared edges, for walking towards a point: the sides
    // of the triangles by their lower node, in triangle order; in each such
    // list, sides with the same upper node face each other (one after the
    // other when more than two share a node pair).
    struct Side {
        unsigned hi;
        unsigned triangle;
        int k;
    };
    // Sides are bucketed by their lower node with the same count, prefix sum and fill as for the
    // cells; the fill runs in triangle order.
    std::vector<unsigned> sideStart(pos.cols() + 1, 0);
    const auto sideOf = [&nodes](std::size_t t, int k, unsigned& lo, unsigned& hi) {
        const unsigned p = nodes[t][static_cast<std::size_t>((k + 1) % 3)];
        const unsigned q = nodes[t][static_cast<std::size_t>((k + 2) % 3)];
        lo = std::min(p, q);
        hi = std::max(p, q);
    };
    for (std::size_t t = 0; t < count; ++t) {
        for (int k = 0; k < 3; ++k) {
            unsigned lo, hi;
            sideOf(t, k, lo, hi);
            ++sideStart[lo + 1];
        }
    }
    for (std::size_t v = 0; v + 1 < sideStart.size(); ++v) {
        sideStart[v + 1] += sideStart[v];
    }
    largeblocks::Vector<Side> sides(3 * count);
    {
        std::vector<unsigned> next(sideStart.begin(), sideStart.end() - 1);
        for (std::size_t t = 0; t < count; ++t) {
            for (int k = 0; k < 3; ++k) {
                unsigned lo, hi;
                sideOf(t, k, lo, hi);
                sides[next[lo]++] = {hi, static_cast<unsigned>(t), k};
            }
        }
    }
    // Each side sits in one bucket, and each bucket writes only its own sides' neighbour slots, so
    // the buckets can run in parallel. A side with no partner keeps the -1 that measure set,
    // marking a border. With three sides on one node pair, the middle one ends linked to the last.
    parallel::forEach(static_cast<std::int64_t>(pos.cols()), 4096, [&](std::int64_t lo) {
        const unsigned begin = sideStart[static_cast<std::size_t>(lo)];
        const unsigned end = sideStart[static_cast<std::size_t>(lo) + 1];
        for (unsigned i = begin; i < end; ++i) {
            for (unsigned j = i + 1; j < end; ++j) {
                if (sides[j].hi != sides[i].hi) {
                    continue;
                }
                triangles_[sides[i].triangle].neighbour[sides[i].k] = static_cast<int>(sides[j].triangle);
                triangles_[sides[j].triangle].neighbour[sides[j].k] = static_cast<int>(sides[i].triangle);
                break;
            }
        }
    });

    // Grid of about one cell per triangle; each triangle in the cells of its box.
    const double w = xmax - xmin, h = ymax - ymin;
    // Gives about one cell per triangle, within a cap of 2 * count + 16 cells. Example: 100
    // triangles in a 10 by 10 box give a cell of 1 and an 11 by 11 grid of 121 cells, under 216,
    // so the loop below does not widen it.
    cell_ = std::sqrt(std::max(w * h, 1e-300) / static_cast<double>(count));
    if (!(cell_ > 0.0) || !std::isfinite(cell_)) {
        cell_ = std::max(std::max(w, h), 1.0);
    }
    while ((std::floor(w / cell_) + 1.0) * (std::floor(h / cell_) + 1.0) > 2.0 * static_cast<double>(count) + 16.0) {
        cell_ *= 1.5;
    }
    x0_ = xmin;
    y0_ = ymin;
    inverseCell_ = 1.0 / cell_;
    // The + 1 keeps xmax itself inside the last cell.
    nx_ = static_cast<std::size_t>(std::floor(w / cell_)) + 1;
    ny_ = static_cast<std::size_t>(std::floor(h / cell_)) + 1;
    // Each triangle is listed under every cell its bounding box meets; start_ then gives each
    // cell's range in items_.
    parallel::fillCompressedRows(
        static_cast<std::int64_t>(count), nx_ * ny_,
        [&](std::int64_t i, const auto& visit) {
            const double* c = &corners[6 * static_cast<std::size_t>(i)];
            const double bx0 = std::min({c[0], c[2], c[4]}), bx1 = std::max({c[0], c[2], c[4]});
            const double by0 = std::min({c[1], c[3], c[5]}), by1 = std::max({c[1], c[3], c[5]});
            const std::size_t cx0 = clampCell((bx0 - x0_) / cell_, nx_), cx1 = clampCell((bx1 - x0_) / cell_, nx_);
            const std::size_t cy0 = clampCell((by0 - y0_) / cell_, ny_), cy1 = clampCell((by1 - y0_) / cell_, ny_);
            for (std::size_t cy = cy0; cy <= cy1; ++cy) {
                for (std::size_t cx = cx0; cx <= cx1; ++cx) {
                    visit(cy * nx_ + cx);
                }
            }
        },
        start_, items_);

    // Per cell: a triangle to start walking from, and the bounds of the sizes.
    const float inf = std::numeric_limits<float>::infinity();
    cellStart_.assign(nx_ * ny_, -1);
    cellRange_.assign(nx_ * ny_, {inf, inf});
    parallel::forEach(static_cast<std::int64_t>(nx_ * ny_), 4096, [&](std::int64_t cell) {
        const std::size_t k = static_cast<std::size_t>(cell);
        // Bounds of the present corner sizes of the listed triangles. An interpolated size is a
        // weighted mean of such sizes with weights that are not negative, so it lies between them.
        double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
        for (unsigned s = start_[k]; s < start_[k + 1]; ++s) {
            const Triangle& t = triangles_[items_[s]];
            for (int i = 0; i < 3; ++i) {
                if (t.present & (1u << i)) {
                    lo = std::min(lo, t.size[i]);
                    hi = std::max(hi, t.size[i]);
                }
            }
        }
        if (start_[k] < start_[k + 1]) {
            cellStart_[k] = static_cast<int>(items_[start_[k]]);
            // The cast to float may round inwards, so lo steps down one float and hi steps up one.
            // An empty cell keeps -1 and {inf, inf}.
            cellRange_[k] = {std::nextafter(static_cast<float>(lo), 0.0f), std::nextafter(static_cast<float>(hi), inf)};
        }
    });
    return std::string();
}

// A smallest value >= 0 means inside or on the border. At corner a the coordinates are (1, 0, 0),
// so the smallest is 0.
double SizeField::coordinates(const Triangle& t, double x, double y, double& l0, double& l1, double& l2)
{
    const double dx = x - t.x0, dy = y - t.y0;
    l1 = t.b1x * dx + t.b1y * dy;
    l2 = t.b2x * dx + t.b2y * dy;
    l0 = 1.0 - l1 - l2;
    return std::min(l0, std::min(l1, l2));
}

// Negative coordinates become 0, which clamps an outside point onto the triangle. With all three
// sizes present, the sum stays at least 1. Otherwise only present corners weigh in, and if they
// all weigh 0, their plain mean answers. Example: with sizes at corners 0 and 1 only and the point
// at corner 2, the result is (size[0] + size[1]) / 2.
double SizeField::interpolate(const Triangle& t, double l0, double l1, double l2)
{
    l0 = std::max(l0, 0.0);
    l1 = std::max(l1, 0.0);
    l2 = std::max(l2, 0.0);
    if (t.present == 7u) {
        return (l0 * t.size[0] + l1 * t.size[1] + l2 * t.size[2]) / (l0 + l1 + l2);
    }
    const double weights[3] = {l0, l1, l2};
    double sum = 0.0, weighted = 0.0, plain = 0.0;
    int present = 0;
    for (int i = 0; i < 3; ++i) {
        if (t.present & (1u << i)) {
            sum += weights[i];
            weighted += weights[i] * t.size[i];
            plain += t.size[i];
            ++present;
        }
    }
    return sum > 0.0 ? weighted / sum : plain / present;
}

// Points outside the grid's box map to its border cells.
std::size_t SizeField::cellOf(double x, double y) const
{
    return clampCell((y - y0_) * inverseCell_, ny_) * nx_ + clampCell((x - x0_) * inverseCell_, nx_);
}

// Without a background both bounds stay infinite, and the target caps both. Example: cell bounds 2
// and 5 with a target of 3 give 2 and 3.
void SizeField::range(double x, double y, double& lo, double& hi) const
{
    lo = hi = std::numeric_limits<double>::infinity();
    if (!triangles_.empty()) {
        const std::pair<float, float> bounds = cellRange_[cellOf(x, y)];
        lo = bounds.first;
        hi = bounds.second;
    }
    if (targetH_ > 0.0) {
        lo = std::min(lo, targetH_);
        hi = std::min(hi, targetH_);
    }
}

// Three tries, cheapest first: the triangle found last, a walk of at most kWalkSteps from the
// cell's start triangle, then the cell's whole list. last must index triangles_, and 0 does
// whenever there are triangles.
double SizeField::background(double x, double y, std::size_t& last) const
{
    const double none = std::numeric_limits<double>::infinity();
    if (triangles_.empty()) {
        return none;
    }
    double l0, l1, l2;
    if (coordinates(triangles_[last], x, y, l0, l1, l2) >= 0.0) {
        return interpolate(triangles_[last], l0, l1, l2);
    }
    const std::size_t k = cellOf(x, y);
    // A cell that no triangle box meets gives no size.
    if (cellStart_[k] < 0) {
        return none;
    }

    // Walk from a triangle of the cell towards the point.
    std::size_t t = static_cast<std::size_t>(cellStart_[k]);
    for (int step = 0; step < kWalkSteps; ++step) {
        const Triangle& tri = triangles_[t];
        if (coordinates(tri, x, y, l0, l1, l2) >= 0.0) {
            last = t;
            return interpolate(tri, l0, l1, l2);
        }
        // Leaves across the edge opposite the most negative coordinate, where neighbour[k] lies.
        // Example: (l0, l1, l2) = (-0.2, 0.5, 0.7) leaves across edge 0.
        const int exit = l0 <= l1 && l0 <= l2 ? 0 : (l1 <= l2 ? 1 : 2);
        if (tri.neighbour[exit] < 0) {
            break; // a border of the background is in the way
        }
        t = static_cast<std::size_t>(tri.neighbour[exit]);
    }

    // The triangle of the cell that contains the point, or the one it is
    // least outside of (then the point is clamped onto it).
    double best = -std::numeric_limits<double>::infinity();
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    std::size_t which = 0;
    // Each listed triangle is scored by its smallest coordinate, and the highest score is the
    // triangle least outside.
    for (unsigned s = start_[k]; s < start_[k + 1]; ++s) {
        const double worst = coordinates(triangles_[items_[s]], x, y, l0, l1, l2);
        if (worst > best) {
            best = worst;
            b0 = l0;
            b1 = l1;
            b2 = l2;
            which = items_[s];
            // Only a containing triangle becomes last; a clamped answer leaves last unchanged.
            if (worst >= 0.0) {
                last = which;
                break;
            }
        }
    }
    return interpolate(triangles_[which], b0, b1, b2);
}

// Reads and moves the shared last_, which is mutable so that this const method can.
double SizeField::at(double x, double y) const
{
    return at(x, y, last_);
}

// An infinite background gives targetH_ when one is set. Example: a background of 4 with a target
// of 3 gives 3, while a target of 0 leaves 4.
double SizeField::at(double x, double y, std::size_t& hint) const
{
    double h = background(x, y, hint);
    if (targetH_ > 0.0 && targetH_ < h) {
        h = targetH_;
    }
    return h;
}

} // namespace detail
} // namespace cm2
