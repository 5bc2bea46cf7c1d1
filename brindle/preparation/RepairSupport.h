#pragma once
// Helpers shared by the repair passes.

#include "Common/LineSegment.h"
#include "Common/PolygonNode.h"

#include <vector>

class PolygonFileReader;

// True when the end-point boxes of the two segments lie more than gap apart
// in x or in y. Two segments that cross, or whose end lies within gap of the
// other segment, are never apart by this test.
inline bool segmentBoxesApart(const LineSegment& a, const LineSegment& b, double gap)
{
    return a.box.min.x - b.box.max.x > gap || b.box.min.x - a.box.max.x > gap || a.box.min.y - b.box.max.y > gap ||
           b.box.min.y - a.box.max.y > gap;
}

// What calculateSegments does, leaving alone the polygons whose segment lists
// already are what it would build (same ring, same node points, no segment
// code and no cells): the passes rebuild the segments several times over
// rings that mostly did not change.
void refreshSegments(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);
