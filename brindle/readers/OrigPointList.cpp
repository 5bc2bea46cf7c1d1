/*
 * Moves, empties and bounds the list of original elevation points. subtractOffset and addOffset
 * move every point by the same vector, so one call undoes the other. getBoundingBox scans every
 * point once.
 */
#include "brindle/readers/OrigPointList.h"

#include "Common/Reporting.h"

void OrigPointList::subtractOffset(Point2D v)
{
    for (MeshNode& p : points)
        p.location = p.location - v;
}

void OrigPointList::addOffset(Point2D v)
{
    for (MeshNode& p : points)
        p.location = p.location + v;
}

void OrigPointList::clear()
{
    // The count goes with the points, so that nothing indexes past an emptied list.
    points.clear();
    count = 0;
}

int OrigPointList::getBoundingBox(Point2D& min, Point2D& max)
{
    if (points.empty())
        return reportError("No original elevation points found", 1);
    // Both corners start at the first point, so no sentinel values are needed. For example, the
    // points (2,5) and (1,7) give min (1,5) and max (2,7).
    min = points.front().location;
    max = points.front().location;
    for (const MeshNode& p : points) {
        if (p.location.x < min.x)
            min.x = p.location.x;
        if (p.location.y < min.y)
            min.y = p.location.y;
        if (p.location.x > max.x)
            max.x = p.location.x;
        if (p.location.y > max.y)
            max.y = p.location.y;
    }
    return 0;
}
