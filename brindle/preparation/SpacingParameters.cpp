#include "brindle/preparation/SpacingParameters.h"

#include <algorithm>

void setDefaultSpacings(SpacingParameters& spacing, double r)
{
    spacing.resolution = r;
    spacing.interpolationSpacing = 4.0 * r;
    spacing.superbinSpacing = 100.0 * r;
    spacing.criticalNodeShiftDistance = r / 10.0;
    spacing.holePointDistance = 0.01;
    spacing.generalizationDistance = (3.0 * r) / 10.0;
    spacing.generalizationDistanceEdges = (3.0 * r) / 10.0;
}

void limitSuperbinSpacing(SpacingParameters& spacing, BoundingBox box)
{
    const Point2D size = box.size();
    // Slightly more than 3, so that at least three full cells fit on the shorter side.
    spacing.superbinSpacing = std::min(spacing.superbinSpacing, std::min(size.y, size.x) / 3.0001);
    spacing.halfSpacing = Point2D(spacing.superbinSpacing * 0.5, spacing.superbinSpacing * 0.5);
}
