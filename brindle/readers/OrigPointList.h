#pragma once
// The model's input elevation points, kept as MeshNode records.

#include <cstdint>
#include <vector>

#include "Common/Point2D.h"
#include "brindle/mesh/MeshNode.h"
#include "Common/LargeBlocks.h"

class OrigPointList {
public:
    largeblocks::Vector<MeshNode> points;
    std::int32_t count = 0;  // set by NodeFileReader::outputOriginalPoints

    void subtractOffset(Point2D v);
    void addOffset(Point2D v);
    void clear();
    // Box of all points; 1 (reported) for an empty list, min and max untouched.
    int getBoundingBox(Point2D& min, Point2D& max);
    int getCount() const { return count; }
    // Copy of point i; i must lie between 0 and getCount() - 1.
    void getPoint(MeshNode& node, int i) const { node = points[static_cast<std::size_t>(i)]; }
};
