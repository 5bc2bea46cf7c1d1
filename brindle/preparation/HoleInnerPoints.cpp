#include "brindle/preparation/HoleInnerPoints.h"

#include "brindle/preparation/PolygonBoxIndex.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/RingIndex.h"

#include <iostream>

namespace {

// Whether one of the indexed polygons other than skip contains p.
bool inAnyIndexed(rings::PolygonListContainment& containment, const PolygonBoxIndex& index, Point2D p, int skip)
{
    for (const int k : index.candidates(p))
        if (k != skip && containment.contains(static_cast<std::size_t>(k), p))
            return true;
    return false;
}

struct HoleIndexes {
    PolygonBoxIndex boundaries;
    PolygonBoxIndex others;
    PolygonBoxIndex courtyards;
    // The polygons' own test, with an edge index for the long rings (they do
    // not change while inner points are searched).
    rings::PolygonListContainment containment;

    HoleIndexes(const PolygonFileReader& reader, const std::vector<int>& indices, const std::vector<PolygonNode>& nodes)
        : containment(reader.polygons, nodes)
    {
        boundaries.build(reader.polygons, reader.numBpolygons, nodes);
        others.build(reader.polygons, indices, nodes);
        courtyards.build(reader.polygons, reader.courtyardPolygonIndices, nodes);
    }
};

bool findWithIndexes(PolygonFileReader& reader, int polygonIndex, HoleIndexes& indexes,
                     std::vector<PolygonNode>& nodes, double minDistance)
{
    Polygon& polygon = reader.polygons[static_cast<std::size_t>(polygonIndex)];
    // A point in another house or wall would remove that one's region, a point
    // in a courtyard the courtyard instead of the house around it.
    return polygon.findInnerPoint(nodes, minDistance, [&](Point2D p) {
        return inAnyIndexed(indexes.containment, indexes.boundaries, p, -1) &&
               !inAnyIndexed(indexes.containment, indexes.others, p, polygonIndex) &&
               !inAnyIndexed(indexes.containment, indexes.courtyards, p, polygonIndex);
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
