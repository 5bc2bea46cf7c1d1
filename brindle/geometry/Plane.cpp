#include "brindle/geometry/Plane.h"

#include <cmath>
#include <iostream>

// Fits a plane z = z0 + gradient·(p - p0) through the first stored point and tests whether another
// point lies within the tolerance of it, measured along z. On failure fit returns false and leaves
// p0, z0 and gradient as they were.
bool Plane::fit()
{
    const int n = static_cast<int>(points.size());
    if (n < 2) {
        return false;
    }
    const Point2D first = points[0];
    const double firstZ = zValues[0];
    if (n == 2) {
        const double dz = zValues[1] - firstZ;
        const Point2D d = points[1] - first;
        const double length = d.length();
        if (length < 0.001) {
            return false;
        }
        // Example: points (0, 0) at z 1 and (2, 0) at z 5 give d = (2, 0), dz = 4 and the gradient
        // (2, 0).
        gradient = d * (dz / (length * length));
    } else {
        // Least squares for the gradient alone, from offsets to the first point, so the plane
        // always passes through that point.
        double sxx = 0.0;
        double sxy = 0.0;
        double syy = 0.0;
        double sxz = 0.0;
        double syz = 0.0;
        for (int i = 1; i < n; ++i) {
            const double dx = points[i].x - first.x;
            const double dy = points[i].y - first.y;
            const double dz = zValues[i] - firstZ;
            sxx += dx * dx;
            sxy += dx * dy;
            syy += dy * dy;
            sxz += dx * dz;
            syz += dy * dz;
        }
        const double det = sxx * syy - sxy * sxy;
        if (std::fabs(det) < 0.001) {
            return false;
        }
        gradient = Point2D((syy * sxz - sxy * syz) / det, (sxx * syz - sxy * sxz) / det);
    }
    p0 = first;
    z0 = firstZ;
    return true;
}

bool Plane::isOnPlane(Point2D p, double z) const
{
    return std::fabs(z - z0 - gradient.dot(p - p0)) < tolerance;
}

void Plane::print() const
{
    std::cout << "build plane based on " << points.size() << " points:" << '\n';
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::cout << "x,y,z = " << points[i].x << " " << points[i].y << " " << zValues[i] << '\n';
    }
}
