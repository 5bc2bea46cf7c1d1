#include "brindle/mesh/triangulators/MeshCoverage.h"

#include "Common/Reporting.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/readers/PolygonFileReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

namespace {

enum RingKind { Bounding = 0, Hole = 1, Courtyard = 2 };

struct DomainRing {
    const Polygon* polygon;
    RingKind kind;
    std::vector<Point2D> points;
};

std::vector<DomainRing> domainRings(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    std::vector<DomainRing> rings;
    for (const Polygon& polygon : reader.polygons) {
        if (!polygon.active)
            continue;
        RingKind kind;
        if (polygon.type == PolygonBoundary)
            kind = Bounding;
        else if (polygon.type == PolygonHouse || polygon.type == PolygonWall || polygon.type == PolygonRiver)
            kind = Hole;
        else if (polygon.type == PolygonCourtyard)
            kind = Courtyard;
        else
            continue;
        std::vector<Point2D> points = activeRing(polygon, nodes);
        if (points.size() >= 3)
            rings.push_back({&polygon, kind, std::move(points)});
    }
    return rings;
}

double ringArea(const std::vector<Point2D>& ring)
{
    return std::fabs(signedRingArea(ring));
}

// Area of the domain of the rings: along rows through the middle of slabs of
// equal height, the length of every row inside the domain times the height.
// The length is linear in y between the heights of the vertices, so only the
// slabs holding a vertex add an error, which stays below a thousandth of the
// area for model geometry at the row count used here.
double domainArea(const std::vector<DomainRing>& rings)
{
    struct Edge {
        double y0, y1, x0, slope;
        int ring;
    };
    std::vector<Edge> edges;
    double ymin = std::numeric_limits<double>::infinity(), ymax = -ymin;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const std::vector<Point2D>& ring = rings[r].points;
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
    std::vector<char> inside(rings.size(), 0);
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
        int depth[3] = {0, 0, 0};
        for (std::size_t k = 0; k < crossings.size(); ++k) {
            const int r = crossings[k].second;
            inside[static_cast<std::size_t>(r)] ^= 1;
            depth[rings[static_cast<std::size_t>(r)].kind] += inside[static_cast<std::size_t>(r)] ? 1 : -1;
            const bool inDomain = depth[Bounding] > 0 && !(depth[Hole] > 0 && depth[Courtyard] == 0);
            if (inDomain && k + 1 < crossings.size())
                area += (crossings[k + 1].first - crossings[k].first) * dy;
        }
    }
    return area;
}

std::string squareMetres(double area)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(area < 100.0 ? 2 : 0) << area << " m²";
    return text.str();
}

std::string gigabytes(double bytes)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << bytes / (1024.0 * 1024.0 * 1024.0) << " GB";
    return text.str();
}

// value rounded up to two significant digits.
double roundUpTwoDigits(double value)
{
    const double unit = std::pow(10.0, std::floor(std::log10(value)) - 1.0);
    return std::ceil(value / unit * (1.0 - 1e-12)) * unit;
}

// The smallest of the numbers in the file that holds one (a control-group
// limit); none when the file is missing or says "max".
std::uint64_t limitFromFile(const char* path)
{
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (file >> value)
        return value;
    return std::numeric_limits<std::uint64_t>::max();
}

// Reports a domain with no area, naming the polygon that leaves none.
int reportEmptyDomain(const std::vector<DomainRing>& rings, const PolygonFileReader& reader)
{
    for (const Polygon& polygon : reader.polygons) {
        if (polygon.type != PolygonBoundary)
            continue;
        const auto ring = std::find_if(rings.begin(), rings.end(),
                                       [&polygon](const DomainRing& r) { return r.polygon == &polygon; });
        if (ring == rings.end() || ringArea(ring->points) <= 0.0)
            return reportError("the " + polygonName(polygon) +
                                   " encloses no area: fewer than three of its points are left that do not lie on one "
                                   "line; there is nothing to mesh",
                               1);
        // The largest hole whose box holds the boundary's box covers it.
        const Polygon* cover = nullptr;
        double coverArea = 0.0;
        for (const DomainRing& hole : rings) {
            if (hole.kind != Hole)
                continue;
            BoundingBox box;
            box.initEmpty(std::numeric_limits<double>::max());
            for (const Point2D& p : hole.points)
                box.extend(p);
            bool holds = true;
            for (const Point2D& p : ring->points)
                holds = holds && p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y;
            if (holds && ringArea(hole.points) > coverArea) {
                cover = hole.polygon;
                coverArea = ringArea(hole.points);
            }
        }
        if (cover != nullptr)
            return reportError("the " + polygonName(*cover) + " covers the whole " + polygonName(polygon) +
                                   " (" + squareMetres(ringArea(ring->points)) +
                                   "); no area is left to mesh",
                               1);
    }
    return reportError("the boundary polygons enclose no area outside houses, walls and rivers; there is "
                       "nothing to mesh",
                       1);
}

} // namespace

double preparedDomainArea(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    return domainArea(domainRings(reader, nodes));
}

std::uint64_t availableMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    if (pages > 0 && pageSize > 0)
        available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::uint64_t mapped = 0;
        std::ifstream statm("/proc/self/statm");
        if (statm >> mapped && pageSize > 0)
            mapped *= static_cast<std::uint64_t>(pageSize);
        const std::uint64_t cap = static_cast<std::uint64_t>(limit.rlim_cur);
        available = std::min(available, cap > mapped ? cap - mapped : 0);
    }
    available = std::min(available, limitFromFile("/sys/fs/cgroup/memory.max"));
    available = std::min(available, limitFromFile("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
    return available;
}

int checkMeshableDomain(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, double maxArea,
                        std::uint64_t availableBytes, double& area)
{
    recountPolygonActivity(reader, nodes);
    const std::vector<DomainRing> rings = domainRings(reader, nodes);
    area = domainArea(rings);
    double bounding = 0.0;
    for (const DomainRing& ring : rings) {
        if (ring.kind == Bounding)
            bounding += ringArea(ring.points);
    }
    if (!(area > 1e-9 * bounding) || !(area > 0.0))
        return reportEmptyDomain(rings, reader);

    // A Triangle or cm2 mesh under an area bound has about two triangles per
    // bound (1.8 to 1.9 measured on the example town); the refinement adds
    // more where the target areas are smaller.
    const double triangles = 2.0 * area / maxArea;
    const double bytes = triangles * kBytesPerTriangle;
    if (bytes > static_cast<double>(availableBytes)) {
        std::ostringstream text;
        text << "maxtrianglesize " << maxArea << " asks for about " << std::fixed << std::setprecision(0)
             << triangles << " triangles on the model domain of " << squareMetres(area) << ", which need about "
             << gigabytes(bytes) << " of memory, but only " << gigabytes(static_cast<double>(availableBytes))
             << " are available; choose a larger maxtrianglesize (at least " << std::defaultfloat
             << std::setprecision(6) << roundUpTwoDigits(maxArea * bytes / static_cast<double>(availableBytes))
             << " here)";
        return reportError(text.str(), 1);
    }
    return 0;
}

int checkMeshCoverage(double meshArea, double domainArea)
{
    if (meshArea >= 0.99 * domainArea)
        return 0;
    std::ostringstream text;
    text << "the mesh covers " << squareMetres(meshArea) << " of the model domain's " << squareMetres(domainArea)
         << " (boundaries without houses, walls and rivers, courtyards added back); " << std::fixed
         << std::setprecision(1) << 100.0 * (1.0 - meshArea / domainArea)
         << " % of it is missing. Likely cause: input segments or nodes that the mesher did not keep (see \"Input "
            "segments not considered in model\") opened a boundary or hole contour, or a hole point lies outside "
            "its polygon";
    return reportError(text.str(), 1);
}
