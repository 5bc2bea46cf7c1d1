/*
 * Computes a triangle's area from the cross product of two edges.
 */
#include "brindle/geometry/Triangle2D.h"

#include <cmath>

double Triangle2D::area() const
{
    // The absolute value makes either corner order give a positive area.
    return 0.5 * std::fabs((b - a).cross(c - a));
}
