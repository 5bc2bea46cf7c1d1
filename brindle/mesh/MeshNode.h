#pragma once
// One node of the triangle mesh. The same record holds the model's input
// elevation points (OrigPointList), of which only location, z, removed and
// weight carry meaning.

#include <cstdint>

#include "Common/Point2D.h"

struct MeshNode {
    std::int32_t useCount = 0;       // triangles that have the node as a vertex
    std::int32_t segmentIndex = -1;  // net segment ending at the node; -1 none
    Point2D location{0.0, 0.0};      // position
    double z = 0.0;                  // elevation
    std::uint16_t removed = 0;       // elevation point: 1 when removed near a breakline
    std::int16_t weight = 0;         // elevation point: weight class from the node file
    std::int32_t cell = 0;           // bin cell of the node
    float desiredArea = 0.0f;        // target area
};
