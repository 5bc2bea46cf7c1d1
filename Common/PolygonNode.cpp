/*
 * Builds a node list one point at a time: a node is appended, can then be moved, and is referred
 * to by the index of the last node.
 */
#include "Common/PolygonNode.h"

void appendPolygonNode(Point2D p, std::vector<PolygonNode>& nodes)
{
    PolygonNode node;
    node.x = p.x;
    node.y = p.y;
    nodes.push_back(node);
}

void setLastPolygonNode(Point2D p, std::vector<PolygonNode>& nodes)
{
    if (nodes.empty())
        return;
    nodes.back().x = p.x;
    nodes.back().y = p.y;
}

int lastPolygonNodeIndex(const std::vector<PolygonNode>& nodes)
{
    return static_cast<int>(nodes.size()) - 1;
}
