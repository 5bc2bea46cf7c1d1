#pragma once
// Snipwell's inside test for one boundary polygon.
//
// Brindle's ring test (Polygon::classifyPoint) keeps its own rule for points
// on the ring, which the mesh stages rely on: a horizontal edge counts as
// ring only from some directions. A boundary polygon must keep every point on
// its ring, so Snipwell decides the ring exactly and leaves only the points
// off the ring to the crossing-number walk.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <vector>

namespace snipwell {

// True when p lies exactly on an edge or a vertex of the polygon's ring (the
// ring is walked as given: from each index to the next, and from the last
// back to the first).
bool onRingExact(const Polygon& polygon, const Point2D& p, const std::vector<PolygonNode>& nodes);

// True when p lies inside the polygon or on its ring: false for an empty ring
// and outside the bounding box widened by 1e-6. With m distinct ring entries
// (one less when the ring ends with its first index): m = 1 contains exactly
// its node, m = 2 exactly the points of its segment; from m = 3 on every point
// on the ring is inside, and the others are placed by the crossing-number walk
// of Polygon::classifyPoint. A point that an inner ring contains (the same
// rule) is outside.
bool containsInclusive(const Polygon& polygon, const Point2D& p, const std::vector<PolygonNode>& nodes);

} // namespace snipwell
