#pragma once
// A vertex of the triangulation input. Polygons hold indices into a list of
// these nodes, so rings that meet share one node.

#include "Common/Point2D.h"

#include <cstdint>
#include <vector>

struct PolygonNode {
    double x = 0.0;
    double y = 0.0;
    // 0 in use; 1 merged into another node; 2 thinned or not registered;
    // 4 dropped by simplification; other steps use further values.
    std::int16_t remove = 0;
    // Nonzero when the node coincides with a node of another polygon.
    std::int16_t equalp = 0;
    // listIndex of every registered polygon whose ring uses the node.
    std::vector<int> polygonIndices;
    // Index of the vertex among its polygon's points as read.
    std::int32_t position = 0;

    Point2D point() const { return Point2D(x, y); }
};

// Appends a node at p with remove 0, equalp 0, no polygon indices and
// position 0 (the polygon reader sets its own position afterwards).
void appendPolygonNode(Point2D p, std::vector<PolygonNode>& nodes);

// Moves the last node of a non-empty list to p; its flags and lists stay.
void setLastPolygonNode(Point2D p, std::vector<PolygonNode>& nodes);

// Number of nodes minus 1: -1 for an empty list.
int lastPolygonNodeIndex(const std::vector<PolygonNode>& nodes);
