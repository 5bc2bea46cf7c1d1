/*
 * Tests points against the boundary polygons: the box index narrows the boundaries to candidates,
 * and each candidate's ring test decides.
 */
#include "brindle/preparation/BoundaryContainment.h"

BoundaryContainment::BoundaryContainment(const std::vector<Polygon>& polygons, const std::vector<int>& boundaries,
                                         const std::vector<PolygonNode>& nodes)
    : rings_(polygons, nodes)
{
    boxes_.build(polygons, boundaries, nodes);
}

bool BoundaryContainment::insideAny(Point2D p)
{
    // The first candidate whose ring contains p ends the search, so any later candidates go
    // untested.
    for (const int b : boxes_.candidates(p))
        if (rings_.contains(static_cast<std::size_t>(b), p))
            return true;
    return false;
}
