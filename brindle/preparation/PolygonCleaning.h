#pragma once
// Cleaning passes of the model preparation. Each walks the polygon list of
// the reader in list order and works on the shared node list.

#include "Common/PolygonNode.h"

#include <vector>

class PolygonFileReader;

// Recomputes the bounding box of every polygon from its ring.
void calculateXyBoxes(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

// Rebuilds the segment list of every polygon from its ring.
void calculateSegments(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);
