#include "brindle/preparation/HoleInnerPoints.h"

#include "brindle/preparation/PolygonBoxIndex.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/ModelDomain.h"
#include "Common/RingIndex.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

namespace {

// Whether one of the indexed polygons other than skip contains p.
bool inAnyIndexed(rings::PolygonListContainment& containment, const PolygonBoxIndex& index, Point2D p, int skip)
{
    for (const int k : index.candidates(p))
        if (k != skip && containment.contains(static_cast<std::size_t>(k), p))
            return true;
    return false;
}

// The tie of every polygon in the nesting order of the model domain
// (ModelDomain.h), of the rings the domain takes: the active boundaries,
// houses, walls, rivers and courtyards, from their nodes in use; -1 for every
// other polygon.
std::vector<int> nestingTies(const std::vector<Polygon>& polygons, const std::vector<PolygonNode>& nodes)
{
    std::vector<int> ties(polygons.size(), -1);
    std::vector<NestingRing> rings;
    std::vector<std::size_t> taken;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        DomainRole role;
        if (!polygons[k].active || !domainRoleOf(polygons[k].type, role))
            continue;
        std::vector<Point2D> points;
        for (const std::int32_t index : polygons[k].ring) {
            if (index < 0 || static_cast<std::size_t>(index) >= nodes.size())
                continue;
            const PolygonNode& node = nodes[static_cast<std::size_t>(index)];
            if (node.remove == 0)
                points.emplace_back(node.x, node.y);
        }
        if (points.size() < 3)
            continue;
        rings.push_back(nestingRing(role, points));
        taken.push_back(k);
    }
    const std::vector<NestingPlace> places = nestingOrder(rings);
    for (std::size_t r = 0; r < taken.size(); ++r)
        ties[taken[r]] = places[r].tie;
    return ties;
}

struct HoleIndexes {
    PolygonBoxIndex boundaries;
    PolygonBoxIndex others;
    PolygonBoxIndex courtyards;
    // The polygons' own test, with an edge index for the long rings (they do
    // not change while inner points are searched).
    rings::PolygonListContainment containment;
    std::vector<int> ties;

    HoleIndexes(const PolygonFileReader& reader, const std::vector<int>& indices, const std::vector<PolygonNode>& nodes)
        : containment(reader.polygons, nodes), ties(nestingTies(reader.polygons, nodes))
    {
        boundaries.build(reader.polygons, reader.numBpolygons, nodes);
        others.build(reader.polygons, indices, nodes);
        courtyards.build(reader.polygons, reader.courtyardPolygonIndices, nodes);
    }
};

// Whether p lies on the ring of the polygon, within a micrometre.
bool onRing(const Polygon& polygon, Point2D p, const std::vector<PolygonNode>& nodes)
{
    const std::vector<std::int32_t>& ring = polygon.ring;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const PolygonNode& a = nodes[static_cast<std::size_t>(ring[k])];
        const PolygonNode& b = nodes[static_cast<std::size_t>(ring[k + 1])];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = dx * dx + dy * dy;
        const double t = length > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
        if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) <= 1e-6)
            return true;
    }
    return false;
}

// Whether the polygon holder holds the whole of polygon held: it comes before
// held in the nesting order of the model domain and does not tie with it
// (rings of one tie hold none of each other, as the domain has it; a polygon
// that the domain leaves out holds nothing), and every vertex of held and the
// middle of every side lie in it or on its ring (the preparation puts a node
// at every crossing of two rings, so a side lies inside or outside as a
// whole).
bool holdsWhole(HoleIndexes& indexes, const std::vector<Polygon>& polygons, int holder, int held,
                const std::vector<PolygonNode>& nodes)
{
    const Polygon& outer = polygons[static_cast<std::size_t>(holder)];
    const Polygon& inner = polygons[static_cast<std::size_t>(held)];
    const auto at = [&nodes](std::int32_t index) {
        const PolygonNode& node = nodes[static_cast<std::size_t>(index)];
        return Point2D(node.x, node.y);
    };
    const int outerTie = indexes.ties[static_cast<std::size_t>(holder)];
    const int innerTie = indexes.ties[static_cast<std::size_t>(held)];
    if (outerTie < 0 || innerTie < 0 || outerTie >= innerTie || inner.ring.empty())
        return false;
    rings::PolygonListContainment& containment = indexes.containment;
    const auto holds = [&](Point2D p) {
        return containment.contains(static_cast<std::size_t>(holder), p) || onRing(outer, p, nodes);
    };
    for (std::size_t k = 0; k < inner.ring.size(); ++k) {
        const Point2D a = at(inner.ring[k]);
        const Point2D b = at(inner.ring[(k + 1) % inner.ring.size()]);
        if (!holds(a) || !holds(Point2D(0.5 * (a.x + b.x), 0.5 * (a.y + b.y))))
            return false;
    }
    return true;
}

bool findWithIndexes(PolygonFileReader& reader, int polygonIndex, HoleIndexes& indexes,
                     std::vector<PolygonNode>& nodes, double minDistance)
{
    Polygon& polygon = reader.polygons[static_cast<std::size_t>(polygonIndex)];
    // A point in another house or wall would remove that one's region, a point
    // in a courtyard the courtyard instead of the house around it. Only the
    // rings that hold the whole polygon (the block and the courtyard around a
    // back house) may hold the point as well: the polygon lies inside them.
    std::map<int, bool> holders;
    const auto onlyHolders = [&](const PolygonBoxIndex& index, Point2D p) {
        for (const int k : index.candidates(p)) {
            if (k == polygonIndex || !indexes.containment.contains(static_cast<std::size_t>(k), p))
                continue;
            const auto known = holders.find(k);
            const bool holds = known != holders.end()
                                   ? known->second
                                   : (holders[k] = holdsWhole(indexes, reader.polygons, k, polygonIndex, nodes));
            if (!holds)
                return false;
        }
        return true;
    };
    return polygon.findInnerPoint(nodes, minDistance, [&](Point2D p) {
        return inAnyIndexed(indexes.containment, indexes.boundaries, p, -1) && onlyHolders(indexes.others, p) &&
               onlyHolders(indexes.courtyards, p);
    });
}

} // namespace

void findHoleInnerPoints(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, std::vector<int> indices,
                         int debugLevel, double minDistance)
{
    if (debugLevel > 0)
        std::cout << " -> find inner points of hole (h/q) polygons" << std::endl;
    HoleIndexes indexes(reader, indices, nodes);
    for (const int p : indices) {
        Polygon& polygon = reader.polygons[static_cast<std::size_t>(p)];
        if (polygon.active)
            polygon.hasInnerPoint = findWithIndexes(reader, p, indexes, nodes, minDistance);
    }
}

bool findValidInnerPoint(PolygonFileReader& reader, int polygonIndex, std::vector<int> indices,
                         std::vector<PolygonNode>& nodes, double minDistance)
{
    HoleIndexes indexes(reader, indices, nodes);
    return findWithIndexes(reader, polygonIndex, indexes, nodes, minDistance);
}
