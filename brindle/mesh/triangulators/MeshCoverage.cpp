#include "brindle/mesh/triangulators/MeshCoverage.h"

#include "Common/ModelDomain.h"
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

struct DomainRing {
    const Polygon* polygon;
    DomainRole kind;
    std::vector<Point2D> points;
};

std::vector<DomainRing> domainRings(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    std::vector<DomainRing> rings;
    for (const Polygon& polygon : reader.polygons) {
        if (!polygon.active)
            continue;
        DomainRole kind;
        if (!domainRoleOf(polygon.type, kind))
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

double domainArea(const std::vector<DomainRing>& rings)
{
    ModelDomain domain;
    for (const DomainRing& ring : rings)
        domain.add(ring.kind, ring.points);
    domain.finish();
    return domain.area();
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
            if (hole.kind != DomainRole::Hole)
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
        if (ring.kind == DomainRole::Boundary)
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
    const bool missing = meshArea < 0.99 * domainArea;
    const bool beyond = meshArea > 1.01 * domainArea;
    if (!missing && !beyond)
        return 0;
    std::ostringstream text;
    text << "the mesh covers " << squareMetres(meshArea) << " of the model domain's " << squareMetres(domainArea)
         << " (inside the boundaries, less houses, walls and rivers, a courtyard inside them added back, at any "
            "depth); "
         << std::fixed << std::setprecision(1);
    if (missing)
        text << 100.0 * (1.0 - meshArea / domainArea)
             << " % of it is missing. Likely cause: input segments or nodes that the mesher did not keep (see "
                "\"Input segments not considered in model\") opened a boundary or hole contour, or a hole point lies "
                "outside its polygon";
    else
        text << 100.0 * (meshArea / domainArea - 1.0)
             << " % more than the domain. Likely cause: a house, wall or river left meshed, whose outline the "
                "mesher did not keep closed (see \"Input segments not considered in model\"), or a courtyard "
                "that lies in no house, wall or river and holds one";
    return reportError(text.str(), 1);
}
