#include "brindle/preparation/PolygonCleaning.h"

#include "brindle/readers/PolygonFileReader.h"

void calculateXyBoxes(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        polygon.computeBoundingBox(nodes);
    }
}

void calculateSegments(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        polygon.buildSegments(nodes);
    }
}
