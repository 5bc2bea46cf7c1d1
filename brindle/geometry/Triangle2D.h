#pragma once
// A triangle of three corner points.

#include "Common/Point2D.h"

struct Triangle2D {
    Point2D a;
    Point2D b;
    Point2D c;

    Triangle2D() = default;
    Triangle2D(Point2D a_, Point2D b_, Point2D c_) : a(a_), b(b_), c(c_) {}

    // Points on an edge or a corner count as inside; either corner order works.
    // Plain products: this places a sample (an elevation point, a manhole) and
    // shapes no mesh; a point within rounding of an edge may count for one
    // triangle beside it instead of both. ElevationKernels.cpp repeats it.
    bool contains(Point2D p) const
    {
        const double c1 = (a - p).cross(b - p);
        const double c2 = (b - p).cross(c - p);
        const double c3 = (c - p).cross(a - p);
        if (c1 * c2 < 0.0) return false;
        if (c2 * c3 < 0.0) return false;
        if (c1 * c3 < 0.0) return false;
        return true;
    }
    // Never negative.
    double area() const;
    void translate(Point2D v) { a = a + v; b = b + v; c = c + v; }
};
