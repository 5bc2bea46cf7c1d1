#pragma once
// Rings of the synthetic benchmark towns: a polygon whose ring carries nodes
// at the given spacing along its corners, as the preparation leaves them.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace benchsupport {

// The polygon numbered `id` (list index id - 1) of the given type, its nodes
// appended to `nodes`. A closed ring (line false) ends on its first node with
// class -1; a line ends on its last corner.
inline Polygon spacedRing(int id, int type, const std::vector<Point2D>& corners, int cls, double spacing, bool line,
                          std::vector<PolygonNode>& nodes)
{
    Polygon p;
    p.type = type;
    p.id = id;
    p.listIndex = id - 1;
    p.valid = true;
    p.active = true;
    std::vector<Point2D> chain = corners;
    if (!line)
        chain.push_back(corners.front());
    const int first = static_cast<int>(nodes.size());
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        const Point2D a = chain[k];
        const Point2D d = chain[k + 1] - a;
        const int parts = std::max(1, static_cast<int>(std::ceil(d.length() / spacing)));
        for (int i = 0; i < parts; ++i) {
            appendPolygonNode(Point2D(a.x + d.x * i / parts, a.y + d.y * i / parts), nodes);
            p.ring.push_back(static_cast<int>(nodes.size()) - 1);
            p.segmentClasses.push_back(cls);
        }
    }
    if (line) {
        appendPolygonNode(chain.back(), nodes);
        p.ring.push_back(static_cast<int>(nodes.size()) - 1);
        p.segmentClasses.push_back(cls);
    } else {
        p.ring.push_back(first);
        p.segmentClasses.push_back(-1);
    }
    return p;
}

} // namespace benchsupport
