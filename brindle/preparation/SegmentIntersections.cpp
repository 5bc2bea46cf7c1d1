// The crossing pass: every place where two polygon segments cross or touch
// becomes a node of both rings. Existing vertices are reused wherever the
// meeting point lies within the tolerance of one; a new node is made only
// where the point is new to both rings.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/CrossingCellScan.h"
#include "brindle/preparation/CrossingMeeting.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/readers/PolygonFileReader.h"

void resolveSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                 SpacingParameters spacing, double tolerance, BoundingBox box, Point2D offset,
                                 int debuglevel)
{
    resolveSegmentIntersections(reader, nodes, spacing, tolerance, box, offset, debuglevel, PairScan::grouped);
}

void resolveSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                 SpacingParameters spacing, double tolerance, BoundingBox box, Point2D offset,
                                 int debuglevel, PairScan scan)
{
    double t = tolerance > 0.0 ? tolerance : 0.0;
    int properOnly = 0;
    if (t <= 1e-12) {
        t = 1e-12;
        properOnly = 1;
    }
    findSegmentIntersections(reader, nodes, spacing, t, box, offset, properOnly, debuglevel, scan);
    mergeCoincidentNodes(reader, nodes, spacing, t, box, scan);
}

int findSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                             double tolerance, BoundingBox box, Point2D offset, int properOnly, int debuglevel)
{
    return findSegmentIntersections(reader, nodes, spacing, tolerance, box, offset, properOnly, debuglevel,
                                    PairScan::grouped);
}

int findSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                             double tolerance, BoundingBox box, Point2D offset, int properOnly, int debuglevel,
                             PairScan scan)
{
    MeetingHandler handler(reader, nodes, tolerance, properOnly, offset, debuglevel);
    scanSegmentCells(reader, nodes, spacing, box, debuglevel,
                     [&](AidGrid& grid, int cell, const std::vector<std::pair<int, int>>& entries) {
                         scanCrossingCell(handler, reader, nodes, grid, cell, entries, scan);
                     });
    return 1;
}
