#include "brindle/mesh/triangulators/TriangulatorCommon.h"

#include "Common/IndexHelpers.h"
#include "Common/Reporting.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cmath>
#include <string>

void recountPolygonActivity(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        int count = 0;
        for (const std::int32_t index : polygon.ring) {
            if (isActiveNode(nodes, index))
                ++count;
        }
        polygon.setActiveByCount(count);
        if (!polygon.valid)
            polygon.active = false;
    }
}

int numberActiveNodes(const std::vector<PolygonNode>& nodes, int firstNumber, std::vector<int>& numbers)
{
    numbers.assign(nodes.size(), -1);
    int next = firstNumber;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].remove == 0)
            numbers[i] = next++;
    }
    return next - firstNumber;
}

int checkActiveNodes(const std::vector<PolygonNode>& nodes)
{
    int count = 0;
    bool spread = false;
    Point2D first(0.0, 0.0);
    for (const PolygonNode& node : nodes) {
        if (node.remove != 0)
            continue;
        if (!std::isfinite(node.x) || !std::isfinite(node.y))
            return reportError("Error: the triangulation input holds a node with a coordinate that is not a finite "
                               "number",
                               1);
        if (count == 0)
            first = node.point();
        else if (node.x != first.x || node.y != first.y)
            spread = true;
        ++count;
    }
    if (count < 3)
        return reportError("Error: the triangulation needs at least 3 active nodes, the input has " +
                               std::to_string(count),
                           1);
    // The library cannot handle a point set that collapses to one point.
    if (!spread)
        return reportError("Error: all active nodes of the triangulation input lie at one point", 1);
    return 0;
}

SegmentWalk walkInputSegments(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                              bool skipEqualEnds, const SegmentVisitor& visit)
{
    for (const Polygon& polygon : reader.polygons) {
        if (!polygon.active)
            continue;
        if (polygon.ring.size() != polygon.segmentClasses.size())
            return SegmentWalk::LengthMismatch;
        const int length = static_cast<int>(polygon.ring.size());
        for (int i = 0; i + 1 < length; ++i) {
            const std::int32_t first = polygon.ring[static_cast<std::size_t>(i)];
            if (!isActiveNode(nodes, first))
                continue;
            for (int j = i + 1; j < length; ++j) {
                const std::int32_t second = polygon.ring[static_cast<std::size_t>(j)];
                if (second == -1)
                    break;
                if (!isActiveNode(nodes, second))
                    continue;
                if (!(skipEqualEnds && first == second)) {
                    const int cls = polygon.segmentClasses[static_cast<std::size_t>(i)];
                    visit(polygon, first, second, cls);
                    if (cls < 0)
                        return SegmentWalk::NegativeClass;
                }
                break;
            }
        }
    }
    return SegmentWalk::Complete;
}

int reportSegmentWalk(SegmentWalk result, const char* mismatchText)
{
    switch (result) {
    case SegmentWalk::LengthMismatch:
        return reportError(mismatchText, 1);
    case SegmentWalk::NegativeClass:
        return reportError("Error: wrong class segment added to output poly file !", 1);
    case SegmentWalk::Complete:
        break;
    }
    return 0;
}

void copyMeshToNet(TriangleNet& net, int pointCount, const double* points, int triangleCount, const int* corners,
                   int cornersPerTriangle, int cornerBase, const std::vector<MeshEdgeCode>& edges)
{
    net.clear();

    net.nodeCount = pointCount;
    net.nodeList.resize(static_cast<std::size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        const Point2D p(points[2 * static_cast<std::size_t>(i)], points[2 * static_cast<std::size_t>(i) + 1]);
        net.origin.updateMin(p, i);
        net.upperCorner.updateMax(p, i);
        net.nodeList[static_cast<std::size_t>(i)].location = p;
    }
    for (MeshNode& node : net.nodeList)
        node.location = node.location - net.origin;

    // Each triangle is made whole (corners, reset, geometry) while it is at
    // hand, in list order: the list is large and is walked once.
    net.triangleCount = triangleCount;
    net.triangleList.reserve(static_cast<std::size_t>(triangleCount));
    net.totalArea = 0.0;
    net.smallestTriangle = 0;
    net.smallestArea = 0.0f;
    for (int t = 0; t < triangleCount; ++t) {
        MeshTriangle& tri = net.triangleList.emplace_back();
        const int* c = corners + static_cast<std::size_t>(t) * static_cast<std::size_t>(cornersPerTriangle);
        for (int k = 0; k < 3; ++k)
            tri.vertices[k] = c[k] - cornerBase + 1;
        tri.reset();
        tri.updateGeometry(net.nodeList);
        net.totalArea += tri.area;
        if (t == 0)
            net.smallestArea = tri.area;
        net.smallestArea = std::min(net.smallestArea, tri.area);
        if (fuzzyEqual(net.smallestArea, tri.area, 1e-12))
            net.smallestTriangle = t;
    }
    net.averageArea = triangleCount > 0 ? net.totalArea / triangleCount : 0.0;

    net.segmentList.reserve(edges.size());
    for (const MeshEdgeCode& edge : edges) {
        int a = edge.first;
        int b = edge.second;
        orderPair(a, b, 'm');
        LineSegment segment;
        segment.setWithNodes(a, b, net.nodeList[static_cast<std::size_t>(a)].location,
                             net.nodeList[static_cast<std::size_t>(b)].location);
        segment.segmentCode = edge.code;
        net.segmentList.push_back(std::move(segment));
    }
}
