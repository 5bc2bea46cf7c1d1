#include "brindle/preparation/HoleInnerPoints.h"

#include "brindle/preparation/PolygonBoxIndex.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/RingIndex.h"

#include <iostream>
#include <memory>

namespace {

// Polygon::contains of the polygons of the reader, with the walk over a long
// ring limited to the edges near the point; a polygon's index is built on
// first use. The rings do not change while inner points are searched.
class Containment {
public:
    Containment(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
        : reader_(reader), nodes_(nodes), rings_(reader.polygons.size())
    {
    }

    bool contains(int k, Point2D p)
    {
        const Polygon& polygon = reader_.polygons[static_cast<std::size_t>(k)];
        std::unique_ptr<rings::PolygonContainment>& ring = rings_[static_cast<std::size_t>(k)];
        if (!ring) {
            ring = std::make_unique<rings::PolygonContainment>();
            ring->build(polygon, nodes_);
        }
        return ring->contains(polygon, p, nodes_);
    }

private:
    const PolygonFileReader& reader_;
    const std::vector<PolygonNode>& nodes_;
    std::vector<std::unique_ptr<rings::PolygonContainment>> rings_;
};

// Whether one of the indexed polygons other than skip contains p.
bool inAnyIndexed(Containment& containment, const PolygonBoxIndex& index, Point2D p, int skip)
{
    for (const int k : index.candidates(p))
        if (k != skip && containment.contains(k, p))
            return true;
    return false;
}

struct HoleIndexes {
    PolygonBoxIndex boundaries;
    PolygonBoxIndex others;
    PolygonBoxIndex courtyards;
    Containment containment;

    HoleIndexes(const PolygonFileReader& reader, const std::vector<int>& indices, const std::vector<PolygonNode>& nodes)
        : containment(reader, nodes)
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
