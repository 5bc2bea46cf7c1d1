#pragma once
// Inner points of hole polygons (houses, walls, rivers): one point strictly
// inside each hole that marks the region the Triangle-library triangulator
// removes from the mesh.

#include "Common/PolygonNode.h"

#include <vector>

class PolygonFileReader;

// For every active polygon of the list, in order: its has-inner-point flag
// from findValidInnerPoint.
void findHoleInnerPoints(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, std::vector<int> indices,
                         int debugLevel, double minDistance);

// Draws pseudo-random points in the polygon's box (at most 10000) until one
// lies inside the polygon, farther than minDistance from its ring, inside a
// boundary polygon, and in no other polygon of the list and no courtyard
// except those that hold the whole polygon (a back house in a courtyard takes
// its point inside its block and its courtyard, never in a courtyard of its
// own). True when such a point became the polygon's inner point.
bool findValidInnerPoint(PolygonFileReader& reader, int polygonIndex, std::vector<int> indices,
                         std::vector<PolygonNode>& nodes, double minDistance);
