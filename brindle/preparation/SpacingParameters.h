#pragma once
// The block of lengths that steers the model preparation: the output resolution
// and the spacings and tolerances that follow from it. All lengths in metres.

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"

struct SpacingParameters {
    double resolution;                  // output resolution
    double interpolationSpacing;        // spacing of nodes inserted along polygon segments
    double superbinSpacing;             // cell size of the binning grids and of the AreaGrid
    double criticalNodeShiftDistance;
    double holePointDistance;           // used when an inner point of a hole polygon is sought
    double generalizationDistance;
    double generalizationDistanceEdges; // tolerance of the segment-intersection passes
    Point2D halfSpacing;                // half the (limited) superbin spacing in x and y
};

// Sets every field but halfSpacing from the resolution r.
void setDefaultSpacings(SpacingParameters& spacing, double r);

// Keeps the superbin spacing below a third of the box's shorter side and sets
// halfSpacing from the resulting value.
void limitSuperbinSpacing(SpacingParameters& spacing, BoundingBox box);
