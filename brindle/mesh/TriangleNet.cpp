#include "brindle/mesh/TriangleNet.h"

#include "Common/ParallelLoops.h"

void TriangleNet::clear()
{
    // The storage goes too: the next fill sizes the lists anew. The lists of
    // the triangles are many small blocks: they are given back on every core.
    parallel::forEach(static_cast<std::int64_t>(triangleList.size()), 4096, [this](std::int64_t t) {
        MeshTriangle& triangle = triangleList[static_cast<std::size_t>(t)];
        std::vector<std::int32_t>().swap(triangle.cells);
        std::vector<std::int32_t>().swap(triangle.origPoints);
    });
    TriangleList().swap(triangleList);
    std::vector<MeshNode>().swap(nodeList);
    SegmentList().swap(segmentList);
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
