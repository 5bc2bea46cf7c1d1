// The snapping pass: segment end nodes that lie closer than the tolerance to
// another segment are moved onto it. Every test measures against the segments
// as they stood when the grid was filled; a node may move more than once, and
// the last move in scan order wins.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/readers/PolygonFileReader.h"

namespace {

// Moves node `moved`, whose point as the grid saw it is X, onto segment S when
// it lies closer than the tolerance and its foot point falls into cell c.
// A move onto the foot point queues the node into S under queueKey of target.
void snapOnto(std::vector<PolygonNode>& nodes, AidGrid& grid, int c, double tolerance, int moved, Point2D X,
              const LineSegment& S, Polygon& target, int queueKey)
{
    // Clearly farther than the tolerance from S's box, X is farther from S.
    const double reach = tolerance + 1e-8;
    if (S.box.min.x - X.x > reach || X.x - S.box.max.x > reach || S.box.min.y - X.y > reach || X.y - S.box.max.y > reach)
        return;
    Point2D F(0.0, 0.0);
    const double d = S.distanceWithFoot(X, F);
    if (!(d < tolerance) || grid.setCurrentCell(F) != c)
        return;
    Point2D position = F;
    if (F.equals(S.start, tolerance)) {
        position = S.start;
    } else if (F.equals(S.end, tolerance)) {
        position = S.end;
    } else {
        target.insertions[queueKey].push_back(moved);
    }
    PolygonNode& n = nodes[static_cast<std::size_t>(moved)];
    n.x = position.x;
    n.y = position.y;
}

} // namespace

void resolveNodesOnSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                            double tolerance, BoundingBox box, int debuglevel)
{
    snapNodesToSegments(reader, nodes, spacing, tolerance, box, debuglevel);
    mergeCoincidentNodes(reader, nodes, spacing, tolerance, box);
}

void snapNodesToSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                         double tolerance, BoundingBox box, int debuglevel)
{
    const auto snapPair = [&](AidGrid& grid, int c, int p1, int s1, int p2, int s2) {
        Polygon& poly1 = reader.polygons[static_cast<std::size_t>(p1)];
        Polygon& poly2 = reader.polygons[static_cast<std::size_t>(p2)];
        const int n1a = poly1.ring[static_cast<std::size_t>(s1)];
        const int n1b = poly1.ring[static_cast<std::size_t>(s1 + 1)];
        const int n2a = poly2.ring[static_cast<std::size_t>(s2)];
        const int n2b = poly2.ring[static_cast<std::size_t>(s2 + 1)];
        const LineSegment& S1 = poly1.segments[static_cast<std::size_t>(s1)];
        const LineSegment& S2 = poly2.segments[static_cast<std::size_t>(s2)];
        // A node moves only when it lies closer than the tolerance to the other segment.
        if (segmentBoxesApart(S1, S2, tolerance + 1e-8))
            return;
        snapOnto(nodes, grid, c, tolerance, n2a, S2.start, S1, poly1, s1 + 1);
        snapOnto(nodes, grid, c, tolerance, n2b, S2.end, S1, poly1, s1 + 1);
        snapOnto(nodes, grid, c, tolerance, n1a, S1.start, S2, poly2, s2 + 1);
        snapOnto(nodes, grid, c, tolerance, n1b, S1.end, S2, poly2, s2 + 1);
    };
    scanSegmentPairs(reader, nodes, spacing, box, debuglevel, snapPair);
    calculateXyBoxes(reader, nodes);
}
