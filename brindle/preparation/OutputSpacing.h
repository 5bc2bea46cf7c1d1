#pragma once
// Output spacing: new ring nodes along every polygon segment that is longer
// than the spacing of its polygon, so that the triangulation input has
// vertices about that far apart along all polygons inside the model boundary.

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <vector>

class PolygonFileReader;

// Divides every segment longer than the spacing (interpolationSpacing, or the
// output spacing of the polygon's resolution area) into equal parts no longer
// than it. New nodes are kept on boundary polygons and, on other polygons,
// where a boundary polygon contains them. Rings and segment classes are
// rebuilt; the segment lists are left as they were.
void make_output_spacing(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double interpolationSpacing,
                         std::vector<Polygon> resolutionPolygons);
