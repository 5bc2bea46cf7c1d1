/*
 * Checks the model domain before meshing and the mesh against it afterwards. checkMeshableDomain
 * recounts polygon activity and builds the domain from the active rings; when the domain has no
 * area, it names the boundary or covering hole to blame. checkMeshCoverage locates every
 * triangle's centroid in the SegmentDomain's rings and sums the meshed area per region. It walks
 * the mesh's border edges to find where the mesh ends with domain beyond it, then compares meshed
 * holes and missing domain with a strip-shaped allowance. Only the worst region is reported, with
 * a cause that MeshOfInput reads from the mesh around the input segments.
 */
#include "brindle/mesh/triangulators/MeshCoverage.h"

#include "Common/ExactGeometry.h"
#include "Common/ModelDomain.h"
#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "brindle/geometry/Triangle2D.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/SegmentDomain.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

namespace {

// polygon points into reader.polygons, so a ring is valid only while that vector is unchanged.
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
        // Rings of fewer than three points are dropped; reportEmptyDomain treats a boundary
        // missing here as one left with too few points.
        if (points.size() >= 3)
            rings.push_back({&polygon, kind, std::move(points)});
    }
    return rings;
}

double ringArea(const std::vector<Point2D>& ring)
{
    return std::fabs(signedRingArea(ring));
}

// finish() runs after the last ring and before area() is read.
double domainArea(const std::vector<DomainRing>& rings)
{
    ModelDomain domain;
    for (const DomainRing& ring : rings)
        domain.add(ring.kind, ring.points);
    domain.finish();
    return domain.area();
}

// Two decimals below 100 m² and none from there on: 12.5 prints as 12.50 m², 250.4 as 250 m².
std::string squareMetres(double area)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(area < 100.0 ? 2 : 0) << area << " m²";
    return text.str();
}

// Reports a domain with no area, naming the polygon that leaves none.
int reportEmptyDomain(const std::vector<DomainRing>& rings, const PolygonFileReader& reader)
{
    // Boundaries are taken in the reader's order; the first one without an area, or under a hole,
    // is the one named. A boundary that passes both tests leads on to the next.
    for (const Polygon& polygon : reader.polygons) {
        if (polygon.type != PolygonBoundary)
            continue;
        const auto ring = std::find_if(rings.begin(), rings.end(),
                                       [&polygon](const DomainRing& r) { return r.polygon == &polygon; });
        // A boundary with no ring here (inactive, or under three active points) or with zero area
        // is reported at once.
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
            // The test uses the hole's bounding box only; of several holes whose box holds every
            // point of the boundary, the one with the largest area is named.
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
    // Reached when no single boundary can be named.
    return reportError("the boundary polygons enclose no area outside houses, walls and rivers; there is "
                       "nothing to mesh",
                       1);
}

} // namespace

// Uses the active flags as they stand; checkMeshableDomain recounts them first.
double preparedDomainArea(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    return domainArea(domainRings(reader, nodes));
}

int checkMeshableDomain(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, double& area)
{
    // The active flags are recounted first, so domainRings reads them as the nodes now leave them.
    recountPolygonActivity(reader, nodes);
    const std::vector<DomainRing> rings = domainRings(reader, nodes);
    // area is set before any check, so the caller gets it also when the domain is reported empty.
    area = domainArea(rings);
    double bounding = 0.0;
    for (const DomainRing& ring : rings) {
        if (ring.kind == DomainRole::Boundary)
            bounding += ringArea(ring.points);
    }
    // The domain must exceed both zero and a billionth of the summed boundary area; the negated
    // form also fails on NaN. Example: boundaries of 1e6 m² need a domain above 0.001 m².
    if (!(area > 1e-9 * bounding) || !(area > 0.0))
        return reportEmptyDomain(rings, reader);
    return 0;
}

namespace {

// The narrowest strip along an outline the coverage check allows for.
constexpr double kLeastWidth = 1e-4;

// What the mesh gives one region: the triangles whose centroid lies in it,
// the largest of them, the edges of the mesh's border on those triangles,
// and the edges where the mesh ends with the region beyond them.
struct RegionCount {
    double meshed = 0.0;
    int largest = -1;
    double largestArea = -1.0;
    double borderLength = 0.0;
    // Border edges counted here belong to the region beyond the edge, not to the triangle's own
    // region.
    double gapLength = 0.0;
    // The first triangle whose border edge has this region beyond it, with that edge's nodes;
    // causeText and the report's place use them.
    int gapTriangle = -1;
    int gapFrom = -1;
    int gapTo = -1;
};

// A region off by more than it may be: a ring (-1: outside every boundary)
// whose region lies under triangles (covered) or whose domain is left out.
struct Finding {
    // ring is -1 for outside every boundary; area is the meshed area when covered, else the
    // missing one.
    int ring;
    bool covered;
    double area;
    double allowed;
};

// A quantity for a message: whole units from 100 on, three digits below.
std::string quantityText(double value, const char* unit)
{
    std::ostringstream text;
    // From 100 on no decimals; below that three significant digits, so 0.0123456 prints as 0.0123.
    if (value >= 100.0)
        text << std::fixed << std::setprecision(0);
    else
        text << std::setprecision(3);
    text << value << " " << unit;
    return text.str();
}

std::string areaText(double area)
{
    return quantityText(area, "m²");
}

std::string lengthText(double length)
{
    return quantityText(length, "m");
}

// The nodes of the net by the points of the mesher's input: both meshers
// keep the input points as their first nodes, in order.
class MeshOfInput {
public:
    MeshOfInput(const TriangleNet& net, const SegmentDomain& domain) : net_(net), domain_(domain)
    {
        // The triangles at every node.
        const std::int32_t count = net.listedTriangleCount();
        // Builds the list of triangles at each node: counts are stored one slot ahead and summed
        // into starts, so node v's triangles are at_[start_[v]] up to at_[start_[v + 1]]. Vertex
        // numbers outside the node range are left out.
        start_.assign(static_cast<std::size_t>(std::max(net.listedNodeCount(), 0)) + 1, 0);
        for (std::int32_t t = 0; t < count; ++t)
            for (const std::int32_t v : net.triangleList[static_cast<std::size_t>(t)].vertices)
                if (v >= 0 && static_cast<std::size_t>(v) + 1 < start_.size())
                    ++start_[static_cast<std::size_t>(v) + 1];
        for (std::size_t k = 1; k < start_.size(); ++k)
            start_[k] += start_[k - 1];
        at_.resize(start_.back());
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        for (std::int32_t t = 0; t < count; ++t)
            for (const std::int32_t v : net.triangleList[static_cast<std::size_t>(t)].vertices)
                if (v >= 0 && static_cast<std::size_t>(v) + 1 < start_.size())
                    at_[next[static_cast<std::size_t>(v)]++] = t;
    }

    // In model coordinates, since the net stores locations relative to its origin.
    Point2D point(int node) const { return net_.nodeList[static_cast<std::size_t>(node)].location + net_.origin; }

    // Whether input point i is node i of the net.
    bool sameNode(int i) const
    {
        // Compared per axis within the domain's tolerance; false for a number beyond either the
        // net's nodes or the input points.
        if (i < 0 || i + 1 >= static_cast<int>(start_.size()) ||
            static_cast<std::size_t>(i) >= domain_.points().size())
            return false;
        const Point2D d = point(i) - domain_.points()[static_cast<std::size_t>(i)];
        return std::fabs(d.x) <= domain_.tolerance() && std::fabs(d.y) <= domain_.tolerance();
    }

    // The first piece of the ring that the mesh runs across (no edge of the
    // mesh, a triangle at one of its ends reaching over it); -1 when there is
    // none; -2 when the mesh's nodes are not the input's.
    int lostPiece(std::size_t ring) const
    {
        for (const int k : domain_.piecesOfRing(ring)) {
            const SegmentDomain::Piece& piece = domain_.pieces()[static_cast<std::size_t>(k)];
            // A mismatch at any end gives -2 at once; each piece is then tried from both of its
            // ends.
            if (!sameNode(piece.first) || !sameNode(piece.second))
                return -2;
            if (runsAcross(piece.first, piece.second) || runsAcross(piece.second, piece.first))
                return k;
        }
        return -1;
    }

    std::string pieceText(int k) const
    {
        const SegmentDomain::Piece& piece = domain_.pieces()[static_cast<std::size_t>(k)];
        return "segment from " + placeText(domain_.points()[static_cast<std::size_t>(piece.first)]) + " to " +
               placeText(domain_.points()[static_cast<std::size_t>(piece.second)]);
    }

    // The piece between two nodes of the net, -1 for none.
    int pieceBetween(int a, int b) const
    {
        // A linear scan over all pieces, in either direction.
        if (!sameNode(a) || !sameNode(b))
            return -1;
        const std::vector<SegmentDomain::Piece>& pieces = domain_.pieces();
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if ((pieces[k].first == a && pieces[k].second == b) || (pieces[k].first == b && pieces[k].second == a))
                return static_cast<int>(k);
        }
        return -1;
    }

private:
    // Whether a triangle at node a lies over the start of the line to b
    // (without an edge along it).
    bool runsAcross(int a, int b) const
    {
        // The sides are decided exactly, in the net's own coordinates.
        const auto at = [this](int node) { return net_.nodeList[static_cast<std::size_t>(node)].location; };
        bool edge = false;
        bool over = false;
        // Every triangle listed at a has a as a corner, so the corner search below always ends.
        for (std::uint32_t k = start_[static_cast<std::size_t>(a)]; k < start_[static_cast<std::size_t>(a) + 1]; ++k) {
            const MeshTriangle& t = net_.triangleList[at_[k]];
            int corner = 0;
            while (t.vertices[corner] != a)
                ++corner;
            const int p = t.vertices[(corner + 1) % 3];
            const int q = t.vertices[(corner + 2) % 3];
            // b as a corner of any triangle at a means the mesh has the edge a–b. In the test
            // below, b must lie strictly left of a→p and strictly right of a→q, so a line along p
            // or q does not count as over.
            edge = edge || p == b || q == b;
            // Counter-clockwise corners: the line leaves a between p and q.
            over = over || (rings::exactOrientation(at(a), at(p), at(b)) > 0 &&
                            rings::exactOrientation(at(a), at(b), at(q)) > 0);
        }
        // Over with no edge means the mesh crosses the segment a–b near a.
        return over && !edge;
    }

    const TriangleNet& net_;
    const SegmentDomain& domain_;
    std::vector<std::uint32_t> start_;
    std::vector<std::int32_t> at_;
};

// Why a region is off, as far as the mesh shows it.
std::string causeText(const TriangleNet& net, const SegmentDomain& domain, const Finding& f, const RegionCount& count)
{
    const MeshOfInput mesh(net, domain);
    const std::vector<SegmentDomain::Ring>& rings = domain.rings();
    // A gap is explained first: when the region is left out and the mesh ends with its domain
    // beyond an edge, that edge is looked up as an input piece.
    if (!f.covered && count.gapTriangle >= 0) {
        const int piece = mesh.pieceBetween(count.gapFrom, count.gapTo);
        return "the mesher ended the mesh at the edge from " + placeText(mesh.point(count.gapFrom)) + " to " +
               placeText(mesh.point(count.gapTo)) + " with model domain beyond it" +
               (piece < 0 ? ", which is no input segment: it did not keep the input segments there" : "") +
               "; the input is not at fault";
    }
    // The outlines that should part the region from the rest.
    std::vector<std::size_t> outlines;
    // For the outside region (-1) every boundary is a candidate outline; otherwise only the
    // region's own ring is.
    if (f.ring >= 0) {
        outlines.push_back(static_cast<std::size_t>(f.ring));
    } else {
        for (std::size_t r = 0; r < rings.size(); ++r)
            if (rings[r].role == DomainRole::Boundary)
                outlines.push_back(r);
    }
    for (const std::size_t r : outlines) {
        const int lost = mesh.lostPiece(r);
        // -2 stops the search, as no piece test means anything once the nodes differ.
        if (lost == -2)
            return "the mesh's nodes are not those of the mesher's input; the input is not at fault";
        if (lost >= 0)
            return "the mesher did not keep the outline of the " + polygonName(*rings[r].polygon) +
                   ": the mesh runs across its " + mesh.pieceText(lost);
    }
    const std::string which = f.ring >= 0 ? "its outline" : "the outlines of the boundaries";
    return "the mesher kept " + which + " but " + (f.covered ? "meshed " : "left out ") +
           (f.ring >= 0 ? "what it encloses" : "what lies beyond them") + "; the input is not at fault";
}

} // namespace

int checkMeshCoverage(const TriangleNet& net, const SegmentDomain* domain, double generalizationDistance,
                      const std::vector<Polygon>& resolutionPolygons)
{
    if (domain == nullptr)
        return reportError("internal error: the check of the mesh has no model domain of the mesher's input", 1);
    const std::vector<SegmentDomain::Ring>& rings = domain->rings();
    const std::int32_t count = net.listedTriangleCount();
    // The net's nodes relative to its origin, the domain's relative to its own.
    const Point2D shift = net.origin - domain->origin();
    const auto at = [&](std::int32_t node) { return net.nodeList[static_cast<std::size_t>(node)].location + shift; };

    // The region of every triangle's centroid: ring + 1, 0 outside every boundary.
    std::vector<std::int32_t> region(static_cast<std::size_t>(std::max(count, 0)));
    // Blocks of 4096 triangles run in parallel; each writes only its own slot of region.
    parallel::forEach(count, 4096, [&](std::int64_t t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        const Point2D a = at(tri.vertices[0]);
        const Point2D b = at(tri.vertices[1]);
        const Point2D c = at(tri.vertices[2]);
        const Point2D centroid((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0);
        // ring + 1 maps -1 (outside every boundary) to slot 0 and ring r to slot r + 1, the layout
        // of counts.
        region[static_cast<std::size_t>(t)] = domain->locateRelative(centroid).ring + 1;
    });

    std::vector<RegionCount> counts(rings.size() + 1);
    // The probe beside a border edge steps a quarter of the tolerance off the edge's middle.
    const double offset = 0.25 * domain->tolerance();
    for (std::int32_t t = 0; t < count; ++t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        const Point2D a = at(tri.vertices[0]);
        const Point2D b = at(tri.vertices[1]);
        const Point2D c = at(tri.vertices[2]);
        const double area = Triangle2D(a, b, c).area();
        RegionCount& own = counts[static_cast<std::size_t>(region[static_cast<std::size_t>(t)])];
        own.meshed += area;
        // largest keeps the first triangle of the biggest area, as only a strictly larger one
        // replaces it.
        if (area > own.largestArea) {
            own.largestArea = area;
            own.largest = t;
        }
        // The edges that no neighbour shares are the mesh's border; beside
        // the middle of each, just outside, lies what the mesh leaves out.
        if (tri.neighbours[0] >= 0 && tri.neighbours[1] >= 0 && tri.neighbours[2] >= 0)
            continue;
        // An edge is on the border when no listed neighbour has both its ends; neighbour numbers
        // outside the list count as none.
        for (int k = 0; k < 3; ++k) {
            const int from = tri.vertices[k];
            const int to = tri.vertices[(k + 1) % 3];
            bool shared = false;
            for (const std::int32_t n : tri.neighbours) {
                if (n < 0 || n >= count)
                    continue;
                const MeshTriangle& other = net.triangleList[static_cast<std::size_t>(n)];
                const auto has = [&other](int v) {
                    return other.vertices[0] == v || other.vertices[1] == v || other.vertices[2] == v;
                };
                shared = shared || (has(from) && has(to));
            }
            if (shared)
                continue;
            const Point2D p = at(from);
            const Point2D q = at(to);
            const Point2D d = q - p;
            const double length = d.length();
            // Degenerate edges add no length and get no probe.
            if (!(length > 0.0))
                continue;
            own.borderLength += length;
            // The triangle runs counter-clockwise: outside is on the right.
            const Point2D beyond(0.5 * (p.x + q.x) + d.y * (offset / length),
                                 0.5 * (p.y + q.y) - d.x * (offset / length));
            // Example: the edge (0,0)→(2,0) gives d = (2,0) and the probe (1, -offset), below the
            // edge, which is outside a counter-clockwise triangle.
            const ModelDomain::Place place = domain->locateRelative(beyond);
            // A probe outside the domain is no gap.
            if (!place.inDomain)
                continue;
            // The gap is booked to the region the probe lies in, which can differ from the
            // triangle's own region.
            RegionCount& gap = counts[static_cast<std::size_t>(place.ring) + 1];
            gap.gapLength += length;
            if (gap.gapTriangle < 0) {
                gap.gapTriangle = t;
                gap.gapFrom = from;
                gap.gapTo = to;
            }
        }
    }

    // A polygon's own generalization distance when its resolution index names one of
    // resolutionPolygons, else the general one; never below kLeastWidth.
    const auto width = [&](const Polygon* polygon) {
        const int area = polygon != nullptr ? polygon->resolutionIndex : -1;
        const double own = area >= 0 && static_cast<std::size_t>(area) < resolutionPolygons.size()
                               ? resolutionPolygons[static_cast<std::size_t>(area)].generalizationDistance
                               : generalizationDistance;
        return std::max(own, kLeastWidth);
    };
    std::vector<Finding> findings;
    double boundaryOutline = 0.0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const SegmentDomain::Ring& ring = rings[r];
        const RegionCount& c = counts[r + 1];
        const double w = width(ring.polygon);
        // A further fixed slack of kLeastWidth per metre of the ring's decided outline.
        const double least = kLeastWidth * ring.decidedOutline;
        // Holes may hold meshed area up to a strip of width w along the mesh's border inside them.
        // Example: a border of 50 m at w = 0.1 m allows 5 m² plus the slack.
        if (ring.role == DomainRole::Hole) {
            const double allowed = w * c.borderLength + least;
            if (c.meshed > allowed)
                findings.push_back({static_cast<int>(r), true, c.meshed, allowed});
            continue;
        }
        if (ring.role == DomainRole::Boundary)
            boundaryOutline += ring.perimeter;
        // Boundaries and courtyards may miss area up to a strip along the gaps booked to them;
        // without a gap only the slack remains.
        const double missing = ring.decidedArea - c.meshed;
        const double allowed = w * c.gapLength + least;
        if (missing > allowed)
            findings.push_back({static_cast<int>(r), false, missing, allowed});
    }
    // Outside every boundary the general width is used, with slack along the summed boundary
    // perimeters.
    const double outsideAllowed =
        std::max(generalizationDistance, kLeastWidth) * counts[0].borderLength + kLeastWidth * boundaryOutline;
    if (counts[0].meshed > outsideAllowed)
        findings.push_back({-1, true, counts[0].meshed, outsideAllowed});
    if (findings.empty())
        return 0;

    // The worst finding is the one that exceeds its allowance by the most, not the one with the
    // largest area.
    const Finding& worst = *std::max_element(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.area - a.allowed < b.area - b.allowed;
    });
    const RegionCount& c = counts[static_cast<std::size_t>(worst.ring + 1)];
    const SegmentDomain::Ring* ring = worst.ring >= 0 ? &rings[static_cast<std::size_t>(worst.ring)] : nullptr;
    const double w = ring != nullptr ? width(ring->polygon) : std::max(generalizationDistance, kLeastWidth);
    // What may be off: a strip along the edges where the mesh ends.
    const auto allowance = [&](double length, const char* where) {
        return "at most " + areaText(worst.allowed) + " " + where + " (" +
               (length > 0.0 ? "a strip of " + lengthText(w) + " along the " + lengthText(length) +
                                   " where the mesh ends " + (worst.covered ? "over it" : "beside it")
                             : std::string(worst.covered ? "the mesh does not end over it"
                                                         : "the mesh does not end beside it")) +
               ")";
    };
    std::string text;
    if (worst.covered) {
        // A covered finding has meshed > allowed ≥ 0, so at least one triangle was counted and
        // c.largest is set.
        const MeshTriangle& largest = net.triangleList[static_cast<std::size_t>(c.largest)];
        const Point2D place = largest.centroidPoint + net.origin;
        if (ring != nullptr)
            text = "the mesh covers " + areaText(worst.area) + " of the " + polygonName(*ring->polygon) + " near " +
                   placeText(place) + ", which is no model domain: " + allowance(c.borderLength, "of it may be");
        else
            text = "the mesh covers " + areaText(worst.area) + " outside every boundary polygon, near " +
                   placeText(place) + ": " + allowance(c.borderLength, "may be");
    } else {
        // This branch always has a ring, since the outside finding is only ever made as covered.
        const std::string where = ring->role == DomainRole::Courtyard
                                      ? "inside the " + polygonName(*ring->polygon)
                                      : "inside the " + polygonName(*ring->polygon) +
                                            " and in no house, wall, river or courtyard";
        // Where the mesh ends with that domain beyond it, or else beside a
        // piece of the region's outline.
        Point2D place = domain->origin();
        // The gap edge's middle, from net locations plus the net origin; else the middle of the
        // first piece with the ring on either side; else the domain origin.
        if (c.gapTriangle >= 0) {
            place = (net.nodeList[static_cast<std::size_t>(c.gapFrom)].location +
                     net.nodeList[static_cast<std::size_t>(c.gapTo)].location) * 0.5 + net.origin;
        } else {
            for (const SegmentDomain::Piece& piece : domain->pieces()) {
                if (piece.left.ring == worst.ring || piece.right.ring == worst.ring) {
                    place = (domain->points()[static_cast<std::size_t>(piece.first)] +
                             domain->points()[static_cast<std::size_t>(piece.second)]) * 0.5;
                    break;
                }
            }
        }
        text = "the mesh leaves out " + areaText(worst.area) + " of the model domain " + where + ", near " +
               placeText(place) + ": " + allowance(c.gapLength, "of it may be");
    }
    text += ". Cause: " + causeText(net, *domain, worst, c);
    // The other findings are counted but not described.
    if (findings.size() > 1)
        text += " (" + std::to_string(findings.size() - 1) + " further region" + (findings.size() > 2 ? "s" : "") +
                " off as well)";
    return reportError(text, 1);
}
