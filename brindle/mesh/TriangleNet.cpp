#include "brindle/mesh/TriangleNet.h"

TriangleNet::~TriangleNet()
{
    clear();
}

void TriangleNet::clear()
{
    triangleList.clear();
    nodeList.clear();
    segmentList.clear();
    kalvorAreaTriangles.clear();
}

void TriangleNet::translate(Point2D v)
{
    for (std::int32_t i = 0; i < nodeCount && i < static_cast<std::int32_t>(nodeList.size()); ++i) {
        nodeList[static_cast<std::size_t>(i)].location = nodeList[static_cast<std::size_t>(i)].location + v;
    }
    for (std::int32_t i = 0; i < triangleCount && i < static_cast<std::int32_t>(triangleList.size()); ++i) {
        MeshTriangle& t = triangleList[static_cast<std::size_t>(i)];
        t.centroidPoint = t.centroidPoint + v;
    }
}
