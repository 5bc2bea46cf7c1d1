#pragma once
// The containment test of the boundary polygons of a model (Polygon::contains
// of each), for many points: a box index picks the boundaries that can hold a
// point, and the long rings answer from their edge index
// (rings::PolygonListContainment), built on first use and dropped when the
// ring changes.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "Common/RingIndex.h"
#include "brindle/preparation/PolygonBoxIndex.h"

#include <cstddef>
#include <vector>

class BoundaryContainment {
public:
    // The boundaries are the listed polygons (indices into polygons); both
    // lists and the node list are kept by reference and must outlive the test.
    BoundaryContainment(const std::vector<Polygon>& polygons, const std::vector<int>& boundaries,
                        const std::vector<PolygonNode>& nodes);

    // True when one of the boundaries contains p (inside or on its ring).
    bool insideAny(Point2D p);

    // The ring of polygon k has changed: its edge index is built anew. Its box
    // must stay within the box it had when the test was made.
    void ringChanged(std::size_t k) { rings_.ringChanged(k); }

private:
    PolygonBoxIndex boxes_;
    rings::PolygonListContainment rings_;
};
