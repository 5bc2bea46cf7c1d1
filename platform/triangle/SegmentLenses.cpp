/*
 * Indexes segment lenses in a uniform grid, so that encroaches tests only the segments whose lens
 * box covers the query's cell. The constructor copies each segment's ends and bounds its lens with
 * a box widened on all sides. It then buckets segment numbers per cell: start_ holds one offset
 * per cell plus one, and items_ holds the segment numbers. Queries outside the grid clamp to the
 * edge cells. circumcentre computes the centre and its coordinates along two sides. It refuses
 * triangles whose rounded doubled area disagrees in sign with the exact orientation.
 */
#include "platform/triangle/SegmentLenses.h"

#include "Common/ExactGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trianglecall {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::size_t clampCell(double v, std::size_t n)
{
    // The negated test also sends NaN and negative values to cell 0.
    if (!(v > 0.0))
        return 0;
    if (v >= static_cast<double>(n - 1))
        return n - 1;
    return static_cast<std::size_t>(v);
}

} // namespace

SegmentLenses::SegmentLenses(const double* points, const int* segments, std::size_t segmentCount, int base,
                             double minAngle)
{
    // A point sees the segment at an angle θ above 180 − 2·minAngle when cos θ < −cos(2·minAngle).
    // Squaring lets encroaches test this without a square root; minAngle 20 gives cos²40° ≈ 0.587.
    const double c = std::cos(2.0 * minAngle * kPi / 180.0);
    factor_ = c * c;
    // The lens's half width is length/2 · tan(minAngle); with minAngle 20 and length 10, r ≈ 1.82.
    const double reach = 0.5 * std::tan(minAngle * kPi / 180.0); // the lens's half width per unit length
    ends_.resize(4 * segmentCount);
    std::vector<double> boxes(4 * segmentCount);
    double xmin = std::numeric_limits<double>::infinity(), ymin = xmin;
    double xmax = -xmin, ymax = -xmin;
    double lengths = 0.0;
    for (std::size_t s = 0; s < segmentCount; ++s) {
        // Point numbers count from base, so with base 1 the number 1 reads the first x, y pair.
        const double* a = points + 2 * static_cast<std::size_t>(segments[2 * s] - base);
        const double* b = points + 2 * static_cast<std::size_t>(segments[2 * s + 1] - base);
        std::copy(a, a + 2, &ends_[4 * s]);
        std::copy(b, b + 2, &ends_[4 * s + 2]);
        const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
        lengths += length;
        const double r = reach * length;
        double* box = &boxes[4 * s];
        box[0] = std::min(a[0], b[0]) - r;
        box[1] = std::min(a[1], b[1]) - r;
        box[2] = std::max(a[0], b[0]) + r;
        box[3] = std::max(a[1], b[1]) + r;
        xmin = std::min(xmin, box[0]);
        ymin = std::min(ymin, box[1]);
        xmax = std::max(xmax, box[2]);
        ymax = std::max(ymax, box[3]);
    }
    // With no segments, start_ describes one empty cell, and encroaches returns at once because
    // items_ is empty.
    start_.assign(2, 0);
    if (segmentCount == 0)
        return;

    // Cells of about the mean segment length, at most some four per segment.
    const double w = xmax - xmin, h = ymax - ymin;
    // The second bound keeps the longer side at most 4096 cells across, even when segments are
    // tiny against the extent.
    cell_ = std::max(lengths / static_cast<double>(segmentCount), std::max(w, h) / 4096.0);
    // Zero-length segments at one spot give a cell of 0, so the cell falls back to 1.
    if (!(cell_ > 0.0) || !std::isfinite(cell_))
        cell_ = 1.0;
    const double limit = 4.0 * static_cast<double>(segmentCount) + 16.0;
    // Cells grow until the grid has at most four cells per segment plus 16; 10 segments allow 56
    // cells.
    while ((std::floor(w / cell_) + 1.0) * (std::floor(h / cell_) + 1.0) > limit)
        cell_ *= 1.5;
    x0_ = xmin;
    y0_ = ymin;
    nx_ = static_cast<std::size_t>(std::floor(w / cell_)) + 1;
    ny_ = static_cast<std::size_t>(std::floor(h / cell_)) + 1;

    start_.assign(nx_ * ny_ + 1, 0);
    // Visits every pair of segment and cell where the segment's lens box meets the cell. It runs
    // twice: once to count, once to fill.
    const auto each = [&](auto&& visit) {
        for (std::size_t s = 0; s < segmentCount; ++s) {
            const double* box = &boxes[4 * s];
            for (std::size_t cy = cellY(box[1]); cy <= cellY(box[3]); ++cy)
                for (std::size_t cx = cellX(box[0]); cx <= cellX(box[2]); ++cx)
                    visit(s, cy * nx_ + cx);
        }
    };
    // Each count goes one slot ahead, so the prefix sum turns the counts into offsets: cell k owns
    // items_[start_[k]] up to start_[k+1].
    each([&](std::size_t, std::size_t k) { ++start_[k + 1]; });
    for (std::size_t k = 0; k + 1 < start_.size(); ++k)
        start_[k + 1] += start_[k];
    items_.resize(start_.back());
    // next[k] is cell k's next free slot during the fill.
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    each([&](std::size_t s, std::size_t k) { items_[next[k]++] = static_cast<unsigned>(s); });
}

std::size_t SegmentLenses::cellX(double x) const
{
    return clampCell((x - x0_) / cell_, nx_);
}

std::size_t SegmentLenses::cellY(double y) const
{
    return clampCell((y - y0_) / cell_, ny_);
}

bool SegmentLenses::encroaches(double x, double y) const
{
    if (items_.empty())
        return false;
    // Only the query's own cell is checked, because every lens box covering (x, y) was put in that
    // cell.
    const std::size_t k = cellY(y) * nx_ + cellX(x);
    for (std::size_t i = start_[k]; i < start_[k + 1]; ++i) {
        const double* e = &ends_[4 * static_cast<std::size_t>(items_[i])];
        const double ax = e[0] - x, ay = e[1] - y, bx = e[2] - x, by = e[3] - y;
        // An angle against a bound, not a side: near the lens's rim either
        // answer serves, as the library's own encroachment test rounds there too.
        const double dot = ax * bx + ay * by;
        // dot ≤ 0 means an angle of at least 90°, and the squared test then gives cos θ ≤
        // −cos(2·minAngle). At an end, a or b is zero, so both sides are 0 and the end counts as
        // inside.
        if (dot <= 0.0 && dot * dot >= factor_ * (ax * ax + ay * ay) * (bx * bx + by * by))
            return true;
    }
    return false;
}

bool circumcentre(const double* o, const double* d, const double* a, double& x, double& y, double& xi,
                  double& eta)
{
    const double xdo = d[0] - o[0], ydo = d[1] - o[1];
    const double xao = a[0] - o[0], yao = a[1] - o[1];
    // Corners on one line have no centre; nor has a sliver so flat that the
    // rounded doubled area lost the sign of the exact one.
    const int turn = rings::exactOrientation(Point2D(o[0], o[1]), Point2D(d[0], d[1]), Point2D(a[0], a[1]));
    // The doubled area must share the exact orientation's sign; a zero or wrongly signed rounding
    // would throw the centre far off.
    const double twice = xdo * yao - xao * ydo;
    if (turn == 0 || !(turn > 0 ? twice > 0.0 : twice < 0.0))
        return false;
    const double dodist = xdo * xdo + ydo * ydo;
    const double aodist = xao * xao + yao * yao;
    // The halved reciprocal of the doubled area is shared by both offsets.
    const double denominator = 0.5 / twice;
    const double dx = (yao * dodist - ydo * aodist) * denominator;
    const double dy = (xdo * aodist - xao * dodist) * denominator;
    x = o[0] + dx;
    y = o[1] + dy;
    // Solves (dx, dy) = xi·(d − o) + eta·(a − o) by Cramer's rule; 2·denominator is 1/twice.
    xi = (yao * dx - xao * dy) * (2.0 * denominator);
    eta = (xdo * dy - ydo * dx) * (2.0 * denominator);
    return true;
}

bool circumcentre(const double* o, const double* d, const double* a, double& x, double& y)
{
    double xi, eta;
    return circumcentre(o, d, a, x, y, xi, eta);
}

} // namespace trianglecall
