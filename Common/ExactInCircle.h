#pragma once
// Whether a point lies inside the circle through three others, decided
// exactly: the answer is that of the exact values of the double coordinates,
// whatever the rounding of the floating-point evaluation. A quick evaluation
// with a proven bound on its error settles almost every case; the rest (the
// four points on one circle or within rounding of it, and coordinate
// differences so small or so large that products leave the normal range) are
// evaluated with integers wide enough for any finite doubles.

#include "Common/Point2D.h"

namespace rings {

// The sign of the in-circle determinant of a, b, c, d: 1 when d lies inside
// the circle through a, b and c, -1 outside it, 0 on it, for a, b, c in
// counter-clockwise order (clockwise order turns the sign; corners on one
// line give the side of d from that line, as the determinant has it). 0 as
// well when a coordinate is not finite.
int exactInCircle(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d);

} // namespace rings
