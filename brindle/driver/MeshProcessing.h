#pragma once
// What the processing of the refined mesh keeps from one step to the next:
// the bin grid that the attribute pass builds and the exchange-node location
// uses afterwards, the lookup of break-line and control-section polygons, the
// node rings of the area polygons and the derived smoothing values.

#include "Common/Point2D.h"
#include "Common/PolygonNode.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/readers/AreaPolygons.h"

#include <ctime>
#include <vector>

struct MeshProcessingState {
    NodeBinGrid grid;                    // cell size cellSize, lower-left corner gridMin
    PolygonNumberLookup lookup;
    std::vector<PolygonNode> areaNodes;  // rings of the area polygons and street boundaries
    Point2D gridMin{0.0, 0.0};           // lower-left corner of the grid box in the mesh frame
    double cellSize = 0.0;               // the neighbourhood radius R
    double stretch = 1.0;                // the smoothing stretch as used
    double clearance = 0.0;              // breakline clearance of the elevation points
    time_t stamp = 0;                    // time variable of the stamps
};
