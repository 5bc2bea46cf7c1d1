/*
 * Out-of-line BoundingBox members: widening of flat boxes, a test for corners of another box, and
 * stream output.
 */
#include "Common/BoundingBox.h"

#include <ostream>

void BoundingBox::widenFlatSide()
{
    const double w = max.x - min.x;
    const double h = max.y - min.y;
    // Both tests use the original w and h; e.g. w=1, h=20 moves each x side out by 2 (width 5) and
    // leaves y as it is.
    if (h / 10.0 > w) {
        min.x -= h / 10.0;
        max.x += h / 10.0;
    }
    if (w / 10.0 > h) {
        min.y -= w / 10.0;
        max.y += w / 10.0;
    }
}

bool BoundingBox::containsAnyCornerOf(const BoundingBox& other) const
{
    // Tolerance 0 counts a corner on the boundary as inside.
    return contains(Point2D(other.min.x, other.min.y), 0.0)
        || contains(Point2D(other.min.x, other.max.y), 0.0)
        || contains(Point2D(other.max.x, other.max.y), 0.0)
        || contains(Point2D(other.max.x, other.min.y), 0.0);
}

std::ostream& operator<<(std::ostream& out, const BoundingBox& box)
{
    out << box.min << "    " << box.max << std::endl;
    return out;
}
