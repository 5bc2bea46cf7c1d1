#include "brindle/mesh/TriangleNet.h"

void TriangleNet::clear()
{
    triangleList.clear();
    nodeList.clear();
    segmentList.clear();
    kalvorAreaTriangles.clear();
}

void TriangleNet::translate(Point2D v)
{
    const std::int32_t nodes = listedNodeCount();
    for (std::int32_t i = 0; i < nodes; ++i) {
        nodeList[static_cast<std::size_t>(i)].location = nodeList[static_cast<std::size_t>(i)].location + v;
    }
    const std::int32_t triangles = listedTriangleCount();
    for (std::int32_t i = 0; i < triangles; ++i) {
        MeshTriangle& t = triangleList[static_cast<std::size_t>(i)];
        t.centroidPoint = t.centroidPoint + v;
    }
}
