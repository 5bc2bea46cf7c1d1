#pragma once
// Exact point-on-segment decisions for the boundary test.
//
// Whether an elevation point lies on a boundary edge decides whether its line
// is copied, so the decision must not depend on rounding: a point is on an
// edge when the exact values of its double coordinates lie on the segment
// between the exact values of the edge's end points. A quick floating-point
// evaluation with a proven error bound settles almost every case; only the
// cases that it cannot settle (the point on the line or within rounding of
// it) are evaluated exactly, with integer arithmetic wide enough for every
// pair of finite doubles.

#include "Common/Point2D.h"

namespace rings {

// The sign of the cross product (b - a) x (p - a), exact: 1 when p lies to
// the left of the line from a to b, -1 to the right, 0 on the line (also when
// a equals b). Every coordinate must be finite.
int exactOrientation(const Point2D& a, const Point2D& b, const Point2D& p);

// True when p lies on the closed segment from a to b, end points included
// (for a equal to b: when p equals a). False whenever a coordinate is not
// finite.
bool onSegmentExact(const Point2D& a, const Point2D& b, const Point2D& p);

} // namespace rings
