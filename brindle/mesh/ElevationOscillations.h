#pragma once
// Smoothing of small sinks in the triangle elevations: a triangle that is
// not higher than any neighbour across an unconstrained edge is raised, with
// the triangles around it below the same level, up to the level at which the
// depression spills over within a radius, never more than depth above the
// elevations at the start.

#include <cstdint>
#include <vector>

class TriangleNet;

void smoothElevationOscillations(TriangleNet& net, double depth, double radius);

// Empties minima, then appends, in ascending order, every triangle that has no
// neighbour across an unconstrained edge with a lower elevation.
void collectLocalMinima(const TriangleNet& net, std::vector<std::int32_t>& minima);
