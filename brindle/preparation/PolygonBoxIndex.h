#pragma once
// A uniform grid over the boxes of a set of polygons that answers which of
// them can contain a point. Every polygon whose box, widened by the
// containment tolerance of Polygon::contains, holds the point is among the
// candidates of the point's cell, so testing the candidates gives the same
// answer as testing every polygon of the set. Candidates keep the order in
// which the polygons were given.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <vector>

class PolygonBoxIndex {
public:
    // Enters the listed polygons (indices into polygons). A polygon is entered
    // with the union of its stored box and the box of its ring as it stands,
    // so the index stays valid while the polygon's box is recomputed from
    // that ring.
    void build(const std::vector<Polygon>& polygons, const std::vector<int>& indices,
               const std::vector<PolygonNode>& nodes);

    // The polygons whose box may hold p, in the order given to build.
    const std::vector<int>& candidates(Point2D p) const;

private:
    double x0_ = 0.0;
    double y0_ = 0.0;
    double cellSize_ = 1.0;
    int nx_ = 0;
    int ny_ = 0;
    std::vector<std::vector<int>> cells_;
    // Polygons with a box that is not finite: candidates everywhere.
    std::vector<int> anywhere_;
    // Every polygon: the candidates of a point that is not a number, which
    // no box comparison excludes.
    std::vector<int> all_;
};
