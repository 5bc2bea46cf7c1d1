#pragma once
// The containment test of the boundary polygons of a model (Polygon::contains
// of each), for many points: a box index picks the boundaries that can hold a
// point, and the long rings answer from an edge index, which gives the ring
// walk's answer from the edges near the point only. A boundary's edge index is
// built on first use and dropped when its ring changes.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "Common/RingIndex.h"
#include "brindle/preparation/PolygonBoxIndex.h"

#include <cstddef>
#include <memory>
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
    void ringChanged(std::size_t k) { rings_[k].reset(); }

private:
    bool contains(std::size_t k, Point2D p);
    int classify(const Polygon& polygon, std::size_t k, Point2D p);

    const std::vector<Polygon>& polygons_;
    const std::vector<PolygonNode>& nodes_;
    PolygonBoxIndex boxes_;
    std::vector<std::unique_ptr<rings::RingIndex>> rings_;
};
