#pragma once
// Answers Polygon::contains for many points with one polygon: a raster over
// the polygon's box whose cells away from every ring edge are classified
// once per connected region of such cells, by the centre of one of them, and
// then answer for every point inside them. Points
// in cells that a ring edge (outer or inner, with a safety margin) touches,
// and points outside the raster, are passed to the direct test, with the
// outer ring's walk limited to the edges near the point where the ring is
// long (rings::PolygonContainment), so every answer equals the direct one.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "Common/RingIndex.h"

#include <cstdint>
#include <vector>

class PolygonCellIndex {
public:
    // The polygon's box must be computed (as for Polygon::contains). Polygon
    // and nodes must outlive the index.
    PolygonCellIndex(const Polygon& polygon, const std::vector<PolygonNode>& nodes);

    bool contains(Point2D p);

private:
    void markRing(const Polygon& ring);
    void markEdge(Point2D a, Point2D b);
    void classifyRegion(int i, int j);

    bool direct(Point2D p) const { return containment_.contains(polygon_, p, nodes_); }

    const Polygon& polygon_;
    const std::vector<PolygonNode>& nodes_;
    rings::PolygonContainment containment_;
    bool usable_ = false;
    Point2D origin_{0.0, 0.0};
    double cellWidth_ = 0.0;
    double cellHeight_ = 0.0;
    double margin_ = 0.0;
    int nx_ = 0;
    int ny_ = 0;
    // Per cell: 0 not yet classified, 1 touched by an edge, 2 inside, 3 outside.
    std::vector<std::int8_t> state_;
};
