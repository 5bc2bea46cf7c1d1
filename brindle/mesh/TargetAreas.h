#pragma once
// The target area of the mesh at a point, as the first mesh's triangles and
// nodes receive it (TriangleNet::assignGridValues): the target-area raster's
// value there times maxtrianglesize, or within a resolution area its own
// triangle_target_area.

#include "Common/Point2D.h"

#include <vector>

struct AreaGrid;
struct Polygon;
struct PolygonNode;

// The raster's value at p: the cell that holds it, a point outside the raster
// taking the nearest border cell. The raster must hold nx * ny values.
double rasterValueAt(const AreaGrid& grid, Point2D p);

// The triangle_target_area of the last resolution area of polygons (their
// rings in nodes) that holds p, else defaultFactor.
double setTargetArea(const std::vector<Polygon>& polygons, const std::vector<PolygonNode>& nodes,
                     double defaultFactor, Point2D p);
