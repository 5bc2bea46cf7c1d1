#pragma once
// A plane z = z0 + gradient . (p - p0) fitted through elevation samples; the
// plane passes exactly through the first sample, the others are fitted by
// least squares in z.

#include "Common/Point2D.h"

#include <vector>

class Plane {
public:
    std::vector<Point2D> points;    // sample positions, in insertion order
    std::vector<double> zValues;    // sample elevations, parallel to points
    Point2D p0{};                   // first sample after a successful fit
    Point2D gradient{};             // (dz/dx, dz/dy) after a successful fit
    double z0 = 0.0;                // elevation of the first sample after a successful fit
    double tolerance = 0.0;         // vertical tolerance of isOnPlane

    void addPoint(Point2D p, double z) { points.push_back(p); zValues.push_back(z); }
    // Empties the samples; the fitted plane and the tolerance stay.
    void clear() { points.clear(); zValues.clear(); }
    void setTolerance(double t) { tolerance = t; }
    // False (and nothing changed) for fewer than two samples or a degenerate set.
    bool fit();
    double evaluate(Point2D p) const { return z0 + gradient.dot(p - p0); }
    bool isOnPlane(Point2D p, double z) const;
    // The samples on standard output.
    void print() const;
};
