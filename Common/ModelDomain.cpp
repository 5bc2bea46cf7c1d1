#include "Common/ModelDomain.h"

#include "Common/ExactGeometry.h"
#include "Common/Polygon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Rings with fewer edges are walked whole.
constexpr std::size_t kIndexedRingSize = 64;
// Upper bound of grid cells along one side.
constexpr int kMaxSide = 2048;
// Coordinates lie within 1e9 m of the origin (ModelRange.h), below 2^30 m,
// where doubles lie 2^-23 m (about 1.2e-7 m) apart: the grid to which the
// crossing points that the preparation and the input repair add are rounded.
constexpr double kCoordinateGrid = 0x1p-23;

// Even-odd rule with a ray towards +x: whether the edge a-b crosses the ray
// of p: whether p lies left of the edge walked upwards, decided exactly (a
// point on the edge lies right of it). Worked out from the lower end
// whichever way the edge is given, so that an edge walked there and back
// never counts once.
inline bool crossesRay(Point2D a, Point2D b, Point2D p)
{
    if (a.y > b.y)
        std::swap(a, b);
    return a.y <= p.y && p.y < b.y && rings::exactOrientation(a, b, p) > 0;
}

} // namespace

// Relative to the ring's first point, so that the products stay as small as
// the ring.
double signedRingArea(const std::vector<Point2D>& ring)
{
    if (ring.size() < 3)
        return 0.0;
    const Point2D o = ring[0];
    double twice = 0.0;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i)
        twice += (ring[i] - o).cross(ring[i + 1] - o);
    return 0.5 * twice;
}

bool equalRingAreas(double areaA, double perimeterA, double areaB, double perimeterB)
{
    return std::fabs(areaA - areaB) <= 1e-9 * std::max(areaA, areaB) + kCoordinateGrid * (perimeterA + perimeterB);
}

NestingRing nestingRing(DomainRole role, const std::vector<Point2D>& ring)
{
    NestingRing measured;
    measured.role = role;
    measured.area = std::fabs(signedRingArea(ring));
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        measured.perimeter += (ring[i] - ring[j]).length();
    return measured;
}

std::vector<NestingPlace> nestingOrder(const std::vector<NestingRing>& rings)
{
    // Areas are equal within a billionth, or within a strip of one step of
    // the coordinates' grid along both outlines: a point rounded to that grid
    // moves by less than a step, so rounding the points of a ring changes its
    // area by less than such a strip along its outline. Two rings of equal
    // area so tie at any coordinates, whichever of their points were rounded
    // there.
    std::vector<std::size_t> order(rings.size());
    std::iota(order.begin(), order.end(), 0);
    const auto outer = [&rings](std::size_t k) { return rings[k].role == DomainRole::Boundary; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (outer(a) != outer(b))
            return outer(a);
        return rings[a].area > rings[b].area;
    });
    const auto equalArea = [&rings](std::size_t larger, std::size_t smaller) {
        const NestingRing& a = rings[larger];
        const NestingRing& b = rings[smaller];
        return equalRingAreas(a.area, a.perimeter, b.area, b.perimeter);
    };
    std::vector<NestingPlace> places(rings.size());
    int tie = 0;
    for (std::size_t start = 0; start < order.size(); ++tie) {
        std::size_t end = start + 1;
        while (end < order.size() && outer(order[end]) == outer(order[start]) && equalArea(order[end - 1], order[end]))
            ++end;
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start),
                         order.begin() + static_cast<std::ptrdiff_t>(end), [&rings](std::size_t a, std::size_t b) {
                             return static_cast<int>(rings[a].role) < static_cast<int>(rings[b].role);
                         });
        for (std::size_t k = start; k < end; ++k)
            places[order[k]] = NestingPlace{static_cast<int>(k), tie};
        start = end;
    }
    return places;
}

bool domainRoleOf(int polygonType, DomainRole& role)
{
    switch (polygonType) {
    case PolygonBoundary:
        role = DomainRole::Boundary;
        return true;
    case PolygonHouse:
    case PolygonWall:
    case PolygonRiver:
        role = DomainRole::Hole;
        return true;
    case PolygonCourtyard:
        role = DomainRole::Courtyard;
        return true;
    default:
        return false;
    }
}

bool ModelDomain::add(DomainRole role, std::vector<Point2D> points)
{
    if (points.size() < 3)
        return false;
    if (rings_.empty())
        origin_ = points[0];
    for (Point2D& q : points)
        q = q - origin_;
    Ring ring;
    ring.role = role;
    ring.points = std::move(points);
    ring.x0 = ring.x1 = ring.points[0].x;
    ring.y0 = ring.y1 = ring.points[0].y;
    for (const Point2D& q : ring.points) {
        ring.x0 = std::min(ring.x0, q.x);
        ring.x1 = std::max(ring.x1, q.x);
        ring.y0 = std::min(ring.y0, q.y);
        ring.y1 = std::max(ring.y1, q.y);
    }
    const NestingRing measured = nestingRing(role, ring.points);
    ring.area = measured.area;
    ring.perimeter = measured.perimeter;
    rings_.push_back(std::move(ring));
    return true;
}

void ModelDomain::Ring::indexRows()
{
    rows = 0;
    rowStart.clear();
    rowEdges.clear();
    const std::size_t n = points.size();
    if (n < kIndexedRingSize || !(y1 > y0))
        return;
    // About one row per edge; fewer where edges span many rows, so that the
    // entries stay within eight per edge.
    int count = static_cast<int>(std::min<std::size_t>(n, 1u << 16));
    while (true) {
        const double scale = static_cast<double>(count) / (y1 - y0);
        std::size_t entries = 0;
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const double lo = std::min(points[i].y, points[j].y);
            const double hi = std::max(points[i].y, points[j].y);
            const int r0 = std::min(count - 1, static_cast<int>((lo - y0) * scale));
            const int r1 = std::min(count - 1, static_cast<int>((hi - y0) * scale));
            entries += static_cast<std::size_t>(r1 - r0 + 1);
        }
        if (entries <= 8 * n || count == 1)
            break;
        count = std::max(1, count / 2);
    }
    rows = count;
    rowScale = static_cast<double>(count) / (y1 - y0);
    rowStart.assign(static_cast<std::size_t>(count) + 1, 0);
    auto rowRange = [this](std::size_t i, std::size_t j, int& r0, int& r1) {
        const double lo = std::min(points[i].y, points[j].y);
        const double hi = std::max(points[i].y, points[j].y);
        r0 = std::min(rows - 1, static_cast<int>((lo - y0) * rowScale));
        r1 = std::min(rows - 1, static_cast<int>((hi - y0) * rowScale));
    };
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        int r0, r1;
        rowRange(i, j, r0, r1);
        for (int r = r0; r <= r1; ++r)
            ++rowStart[static_cast<std::size_t>(r) + 1];
    }
    std::partial_sum(rowStart.begin(), rowStart.end(), rowStart.begin());
    rowEdges.resize(rowStart.back());
    std::vector<std::uint32_t> next(rowStart.begin(), rowStart.end() - 1);
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        int r0, r1;
        rowRange(i, j, r0, r1);
        for (int r = r0; r <= r1; ++r)
            rowEdges[next[static_cast<std::size_t>(r)]++] = static_cast<std::uint32_t>(i);
    }
}

bool ModelDomain::Ring::holds(Point2D p) const
{
    if (!(p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1))
        return false;
    const std::size_t n = points.size();
    bool inside = false;
    if (rows == 0) {
        for (std::size_t i = 0, j = n - 1; i < n; j = i++)
            if (crossesRay(points[i], points[j], p))
                inside = !inside;
        return inside;
    }
    // An edge that crosses the ray spans p.y, so it is filed under p's row.
    const int r = std::min(rows - 1, static_cast<int>((p.y - y0) * rowScale));
    for (std::uint32_t k = rowStart[static_cast<std::size_t>(r)]; k < rowStart[static_cast<std::size_t>(r) + 1];
         ++k) {
        const std::size_t i = rowEdges[k];
        const std::size_t j = i == 0 ? n - 1 : i - 1;
        if (crossesRay(points[i], points[j], p))
            inside = !inside;
    }
    return inside;
}

void ModelDomain::finish()
{
    // The nesting order (nestingOrder): the boundaries first, as they hold
    // everything else.
    std::vector<NestingRing> measured(rings_.size());
    for (std::size_t k = 0; k < rings_.size(); ++k)
        measured[k] = NestingRing{rings_[k].role, rings_[k].area, rings_[k].perimeter};
    const std::vector<NestingPlace> places = nestingOrder(measured);
    std::vector<std::size_t> order(rings_.size());
    for (std::size_t k = 0; k < rings_.size(); ++k) {
        rings_[k].rank = places[k].rank;
        order[static_cast<std::size_t>(places[k].rank)] = k;
    }
    for (Ring& ring : rings_)
        ring.indexRows();

    cellStart_.clear();
    cellRings_.clear();
    nx_ = ny_ = 0;
    if (rings_.empty())
        return;
    double x0 = rings_[0].x0, y0 = rings_[0].y0, x1 = rings_[0].x1, y1 = rings_[0].y1;
    for (const Ring& r : rings_) {
        x0 = std::min(x0, r.x0);
        y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1);
        y1 = std::max(y1, r.y1);
    }
    const double w = x1 - x0;
    const double h = y1 - y0;
    // About four cells per ring, at most kMaxSide along a side.
    double size = std::sqrt(std::max(w * h, 1e-300) / (4.0 * static_cast<double>(rings_.size())));
    size = std::max({size, w / kMaxSide, h / kMaxSide, 1e-9});
    gx0_ = x0;
    gy0_ = y0;
    cell_ = size;
    nx_ = static_cast<int>(std::floor(w / cell_)) + 1;
    ny_ = static_cast<int>(std::floor(h / cell_)) + 1;
    const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
    auto cellRange = [this](const Ring& r, int& i0, int& j0, int& i1, int& j1) {
        i0 = std::max(0, static_cast<int>(std::floor((r.x0 - gx0_) / cell_)));
        j0 = std::max(0, static_cast<int>(std::floor((r.y0 - gy0_) / cell_)));
        i1 = std::min(nx_ - 1, static_cast<int>(std::floor((r.x1 - gx0_) / cell_)));
        j1 = std::min(ny_ - 1, static_cast<int>(std::floor((r.y1 - gy0_) / cell_)));
    };
    cellStart_.assign(cells + 1, 0);
    for (const Ring& r : rings_) {
        int i0, j0, i1, j1;
        cellRange(r, i0, j0, i1, j1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                ++cellStart_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx_ + 1];
    }
    std::partial_sum(cellStart_.begin(), cellStart_.end(), cellStart_.begin());
    cellRings_.resize(cellStart_.back());
    std::vector<std::uint32_t> next(cellStart_.begin(), cellStart_.end() - 1);
    // Innermost first: rings in falling rank.
    for (auto k = order.rbegin(); k != order.rend(); ++k) {
        int i0, j0, i1, j1;
        cellRange(rings_[*k], i0, j0, i1, j1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                cellRings_[next[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx_]++] =
                    static_cast<std::uint32_t>(*k);
    }
}

ModelDomain::Place ModelDomain::locate(Point2D point) const
{
    Place place;
    if (nx_ == 0)
        return place;
    const Point2D p = point - origin_;
    const double fi = std::floor((p.x - gx0_) / cell_);
    const double fj = std::floor((p.y - gy0_) / cell_);
    if (!(fi >= 0.0 && fi < nx_ && fj >= 0.0 && fj < ny_))
        return place;
    const std::size_t at = static_cast<std::size_t>(fi) + static_cast<std::size_t>(fj) * static_cast<std::size_t>(nx_);
    // Innermost first: the first house, wall, river or courtyard that holds
    // p decides; a hole ends the search, below a courtyard only a boundary
    // still counts.
    int courtyard = -1;
    for (std::uint32_t k = cellStart_[at]; k < cellStart_[at + 1]; ++k) {
        const int index = static_cast<int>(cellRings_[k]);
        const Ring& ring = rings_[static_cast<std::size_t>(index)];
        if (courtyard >= 0 && ring.role != DomainRole::Boundary)
            continue;
        if (!ring.holds(p))
            continue;
        if (ring.role == DomainRole::Hole) {
            place.ring = index;
            return place;
        }
        if (ring.role == DomainRole::Courtyard) {
            courtyard = index;
            continue;
        }
        place.inDomain = true;
        place.ring = courtyard >= 0 ? courtyard : index;
        return place;
    }
    return place;
}

double ModelDomain::area() const
{
    struct Edge {
        double y0, y1, x0, slope;
        int ring;
    };
    std::vector<Edge> edges;
    double ymin = std::numeric_limits<double>::infinity(), ymax = -ymin;
    for (std::size_t r = 0; r < rings_.size(); ++r) {
        const std::vector<Point2D>& ring = rings_[r].points;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            Point2D a = ring[j], b = ring[i];
            if (a.y == b.y)
                continue;
            if (a.y > b.y)
                std::swap(a, b);
            edges.push_back({a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y), static_cast<int>(r)});
            ymin = std::min(ymin, a.y);
            ymax = std::max(ymax, b.y);
        }
    }
    if (edges.empty())
        return 0.0;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

    const double height = ymax - ymin;
    const std::size_t rows = static_cast<std::size_t>(std::clamp(std::ceil(height / 0.01), 1.0, 20000.0));
    const double dy = height / static_cast<double>(rows);
    std::vector<std::size_t> active;
    std::vector<std::pair<double, int>> crossings;
    std::vector<char> inside(rings_.size(), 0);
    // The rings that hold the current stretch of the row, and how many of
    // them are boundaries.
    std::vector<int> holding;
    std::size_t next = 0;
    double area = 0.0;
    for (std::size_t row = 0; row < rows; ++row) {
        const double y = ymin + (static_cast<double>(row) + 0.5) * dy;
        while (next < edges.size() && edges[next].y0 <= y)
            active.push_back(next++);
        crossings.clear();
        for (std::size_t k = 0; k < active.size();) {
            const Edge& edge = edges[active[k]];
            if (edge.y1 <= y) {
                active[k] = active.back();
                active.pop_back();
                continue;
            }
            crossings.push_back({edge.x0 + (y - edge.y0) * edge.slope, edge.ring});
            ++k;
        }
        std::sort(crossings.begin(), crossings.end());
        holding.clear();
        int boundaries = 0;
        for (std::size_t k = 0; k < crossings.size(); ++k) {
            const int r = crossings[k].second;
            const Ring& ring = rings_[static_cast<std::size_t>(r)];
            char& in = inside[static_cast<std::size_t>(r)];
            in ^= 1;
            if (in) {
                holding.push_back(r);
            } else {
                holding.erase(std::find(holding.begin(), holding.end(), r));
            }
            if (ring.role == DomainRole::Boundary)
                boundaries += in ? 1 : -1;
            if (k + 1 == crossings.size() || boundaries == 0)
                continue;
            const Ring* innermost = nullptr;
            for (const int h : holding)
                if (innermost == nullptr || rings_[static_cast<std::size_t>(h)].rank > innermost->rank)
                    innermost = &rings_[static_cast<std::size_t>(h)];
            if (innermost->role != DomainRole::Hole)
                area += (crossings[k + 1].first - crossings[k].first) * dy;
        }
    }
    return area;
}
