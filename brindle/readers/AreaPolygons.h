#pragma once
// Node rings for the area polygons (ground-type, kalvor and resolution areas
// and copies of the fills), which the mesh stages test triangles and nodes
// against, and the lookup of break-line and control-section polygons by
// polygon number.

#include <cstdint>
#include <map>
#include <vector>

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/readers/PolygonFileReader.h"

struct PolygonNumberLookup {
    std::vector<std::int32_t> numbers;                  // polygon numbers of the break lines
    std::map<std::int32_t, std::int32_t> controlSections;  // control-section number -> list index

    bool contains(int number) const;
    bool hasControlSection(int number) const;
    // The list index of a control section; std::out_of_range for an unknown number.
    int getControlSectionIndex(int number) const;
};

// Gives every resolution area (type 9) of the list a node ring in nodes, at
// its points minus offset. Always 0.
int prepareResolutionPolygons(std::vector<PolygonNode>& nodes, std::vector<Polygon>& polygons, Point2D offset);

// Gives the ground-type and kalvor areas of the area list node rings in
// areaNodes, appends a copy of every fill polygon of the reader and fills the
// lookup. 0, or 1 (reported) when the list holds a polygon of another type.
int prepareAreaPolygons(PolygonNumberLookup& lookup, PolygonFileReader& reader,
                        std::vector<PolygonNode>& readerNodes, std::vector<std::int32_t> numbers,
                        std::vector<PolygonNode>& areaNodes, std::vector<Polygon>& areaPolygons, Point2D offset);
