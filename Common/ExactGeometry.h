#pragma once
// The orientation of three points, decided exactly, and the exact
// point-on-segment test built on it.
//
// The decisions of which side of a line a point lies on, or whether an edge
// crosses a line, that shape the mesh or decide what the model covers go
// through exactOrientation, so that they do not depend on rounding: the
// crossings left in the mesher's input (ConstraintRepair), whether a point
// lies in a ring (ModelDomain, RingIndex, the triangulators' checks,
// snipwell's Containment), which way a triangle turns (MeshTriangle,
// WrittenMesh, the circumcentres of SegmentLenses), the size round's walk to
// a circumcentre. The answer is that of the exact values of the double
// coordinates. Other places decide with plain products on purpose, where
// either answer within rounding of the line will do: which of two triangles
// beside a point takes it as a sample (Triangle2D::contains), where the
// preparation lets two segments meet within its tolerances
// (LineSegment::intersect; the mesher's input is repaired exactly after it),
// which way a river's midline bends.
//
// A quick floating-point evaluation with a proven error bound settles almost
// every case; only the cases that it cannot settle (the point on the line or
// within rounding of it) are evaluated exactly, with integer arithmetic wide
// enough for every triple of finite doubles. The quick part is inline, as hot
// loops over the mesh ask it for every triangle.

#include "Common/Point2D.h"

#include <cmath>

namespace rings {

namespace detail {
// exactOrientation for the cases that the floating-point bound leaves open.
int orientationBeyondBound(const Point2D& a, const Point2D& b, const Point2D& p);
} // namespace detail

// The sign of the cross product (b - a) x (p - a), exact: 1 when p lies to
// the left of the line from a to b, -1 to the right, 0 on the line (also when
// a equals b). 0 as well when a coordinate is not finite.
inline int exactOrientation(const Point2D& a, const Point2D& b, const Point2D& p)
{
    // The floating-point value with the classic bound on its error, widened
    // by far more than what products that fall below the normal range lose.
    // Overflow, infinity and not-a-number make the bound infinite or not a
    // number, and the comparisons fail.
    constexpr double kEpsilon = 0x1p-53;
    constexpr double kRelative = (3.0 + 16.0 * kEpsilon) * kEpsilon;
    constexpr double kAbsolute = 0x1p-1000;
    const double left = (b.x - a.x) * (p.y - a.y);
    const double right = (b.y - a.y) * (p.x - a.x);
    const double det = left - right;
    const double bound = kRelative * (std::fabs(left) + std::fabs(right)) + kAbsolute;
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return detail::orientationBeyondBound(a, b, p);
}

// True when p lies on the closed segment from a to b, end points included
// (for a equal to b: when p equals a). False whenever a coordinate is not
// finite.
bool onSegmentExact(const Point2D& a, const Point2D& b, const Point2D& p);

} // namespace rings
