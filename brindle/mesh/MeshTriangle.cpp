/*
 * Geometry and edge queries for one mesh triangle against the node list. reset turns the mesher's
 * 1-based corners into 0-based indices, and it must run before any call that indexes nodes through
 * vertices. measureGeometry fixes the turn of the corners and derives area, centroid and box from
 * them.
 */
#include "brindle/mesh/MeshTriangle.h"

#include "Common/ExactGeometry.h"
#include "Common/IndexHelpers.h"

#include <algorithm>
#include <cmath>
#include <iostream>

void MeshTriangle::reset()
{
    exchangeCount = 0;
    for (int k = 0; k < 3; ++k) {
        // Each call shifts the numbers down by one again, so reset must run once per triangle.
        // Neighbours and edgeSide keep their values.
        vertices[k] -= 1;
        edgePolygon[k] = -1;
        edgeClass[k] = -1;
        edgeName[k].clear();
    }
    lowestVertex = minOfThree(vertices[0], vertices[1], vertices[2]);
    highestVertex = maxOfThree(vertices[0], vertices[1], vertices[2]);
    z = -411.0;
    lowered = 0;
}

void MeshTriangle::reportOrientationFix()
{
    std::cout << "triangle fixed for correct orientation" << std::endl;
}

void MeshTriangle::updateGeometry(const std::vector<MeshNode>& nodes)
{
    if (measureGeometry(nodes))
        reportOrientationFix();
}

bool MeshTriangle::measureGeometry(const std::vector<MeshNode>& nodes)
{
    Point2D p0 = nodes[static_cast<std::size_t>(vertices[0])].location;
    Point2D p1 = nodes[static_cast<std::size_t>(vertices[1])].location;
    Point2D p2 = nodes[static_cast<std::size_t>(vertices[2])].location;
    // The turn is decided exactly; the rounded product serves as the size.
    const double c = (p1 - p0).cross(p2 - p0);
    const bool turned = rings::exactOrientation(p0, p1, p2) < 0;
    if (turned) {
        std::swap(vertices[1], vertices[2]);
        std::swap(p1, p2);
    }
    area = static_cast<float>(std::fabs(c) * 0.5);
    halfRootArea = std::sqrt(area) * 0.5f;
    centroidPoint = centroid(p0, p1, p2);
    boxMin = Point2D(std::min({p0.x, p1.x, p2.x}), std::min({p0.y, p1.y, p2.y}));
    boxMax = Point2D(std::max({p0.x, p1.x, p2.x}), std::max({p0.y, p1.y, p2.y}));
    return turned;
}

void MeshTriangle::getEdgeVertices(int k, int& a, int& b) const
{
    a = vertices[k];
    // The second corner of pair k comes from cyclicIndex over the three corners.
    b = vertices[cyclicIndex(k, 3, 'p')];
}

// Both directions are compared, since two neighbours usually run their shared edge in opposite
// orders. The first matching pair wins.
void MeshTriangle::getSharedEdge(const MeshTriangle& other, int& a, int& b) const
{
    for (int k = 0; k < 3; ++k) {
        int p = 0;
        int q = 0;
        getEdgeVertices(k, p, q);
        for (int m = 0; m < 3; ++m) {
            int r = 0;
            int s = 0;
            other.getEdgeVertices(m, r, s);
            if ((p == r && q == s) || (p == s && q == r)) {
                a = p;
                b = q;
                return;
            }
        }
    }
}

Triangle2D MeshTriangle::getCornerPoints(const std::vector<MeshNode>& nodes) const
{
    // No bounds check: vertices must already be valid 0-based node indices.
    return Triangle2D(nodes[static_cast<std::size_t>(vertices[0])].location,
                      nodes[static_cast<std::size_t>(vertices[1])].location,
                      nodes[static_cast<std::size_t>(vertices[2])].location);
}
