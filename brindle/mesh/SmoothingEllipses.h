#pragma once
// The smoothing shape of a bin cell: a circle of radius L, or an ellipse
// stretched along the dominant direction of the break lines around the cell,
// and the weight of a point by its place in that shape.

#include "Common/Point2D.h"
#include "brindle/geometry/NodeBinGrid.h"

// Sets A, B and C of the ellipse from its stored angle: half axis a
// (at least 1e-6) along the angle and a / ratio across it.
void setSmoothingEllipse(SmoothingEllipse& ellipse, double a, double ratio);

// 1 - Q(p - centre) / scale^2: 1 at the centre, 0 on the ellipse enlarged by
// scale, negative outside it.
inline double ellipseWeight(const SmoothingEllipse& ellipse, Point2D p, Point2D centre, double scale)
{
    const double x = p.x - centre.x;
    const double y = p.y - centre.y;
    const double q = (ellipse.A * x + ellipse.C * y) * x + ellipse.B * y * y;
    return 1.0 - q / (scale * scale);
}
