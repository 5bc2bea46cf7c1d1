#pragma once
// The boundary polygons of a clipping run and the points of their rings.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "Common/RingIndex.h"

#include <cstddef>
#include <vector>

namespace snipwell {

struct BoundarySet {
    // One record per polygon of the boundary file, in file order; each ring
    // holds indices into points.
    std::vector<Polygon> polygons;
    // Every point of the boundary file, in file order over all polygons.
    std::vector<PolygonNode> points;

    // Empties both lists.
    void clear();

    // Edge index per polygon, built on the first inside test after the lists
    // changed (see pointInBoundaries).
    struct Index {
        std::vector<rings::RingIndex> rings;
        std::size_t polygonCount = 0;
        std::size_t pointCount = 0;
        bool built = false;
    };
    Index index;
};

// True when the point lies inside or on the ring of one of the polygons of the
// set (containsInclusive, see Containment.h). Builds the set's edge index on
// first use; call BoundarySet::clear() or change the number of polygons or
// points to have it rebuilt.
bool pointInBoundaries(BoundarySet& set, const Point2D& point);

} // namespace snipwell
