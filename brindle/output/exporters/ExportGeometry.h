#pragma once
// The shapes both exporters write, whatever the format: the triangles of the
// net, the vertical face between two neighbouring triangles, the outline of a
// triangle with the triangles merged into it, and the wall of a house side.

#include "Common/IndexHelpers.h"
#include "Common/PolygonNode.h"
#include "brindle/mesh/TriangleNet.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace exportgeometry {

// The triangles to export: the net's count, within its list.
inline int triangleCountOf(const TriangleNet& net)
{
    return std::max(0, std::min(net.triangleCount, static_cast<int>(net.triangleList.size())));
}

// The counter-clockwise triangle as a closed clockwise ring of four points,
// corners 0, 2, 1, 0; the z of corner k is zOf(k).
template <class CornerZ>
void triangleRing(const TriangleNet& net, const MeshTriangle& triangle, double x[4], double y[4], double z[4],
                  CornerZ zOf)
{
    const int order[4] = {0, 2, 1, 0};
    for (int i = 0; i < 4; ++i) {
        const int k = order[i];
        const MeshNode& node = net.nodeList[static_cast<std::size_t>(triangle.vertices[k])];
        x[i] = node.location.x;
        y[i] = node.location.y;
        z[i] = zOf(k);
    }
}

// The vertical face between triangle and its neighbour across edge k (or the
// edge the two share, when that is another one): a closed ring of five
// points, the edge at the triangle's level there and at the neighbour's back.
inline void stepRing(const TriangleNet& net, const MeshTriangle& triangle, int k, const MeshTriangle& neighbour,
                     double x[5], double y[5], double z[5])
{
    int a = triangle.vertices[cyclicIndex(k, 3, 'p')];
    int b = triangle.vertices[cyclicIndex(cyclicIndex(k, 3, 'p'), 3, 'p')];
    triangle.getSharedEdge(neighbour, a, b);
    const Point2D pa = net.nodeList[static_cast<std::size_t>(a)].location;
    const Point2D pb = net.nodeList[static_cast<std::size_t>(b)].location;
    const double zt = triangle.z;
    const double zn = neighbour.z;
    const Point2D ring[5] = {pa, pb, pb, pa, pa};
    const double levels[5] = {zt, zt, zn, zn, zt};
    for (int p = 0; p < 5; ++p) {
        x[p] = ring[p].x;
        y[p] = ring[p].y;
        z[p] = levels[p];
    }
}

// A point of the outline of a merged triangle: the node, and the corner of
// the triangle it belongs to (a joined triangle's corner at the link node has
// the number of the shared edge).
struct OutlineCorner {
    int node;
    int corner;
    int triangle;
};

// The outline of triangle t with the triangles merged into it, as a closed
// ring in the order it is written: the corners from nextCornerIndex, each
// followed by the link node of a triangle joined on that edge, reversed.
inline void mergedOutline(const MeshTriangle& triangle, int t, std::vector<OutlineCorner>& outline)
{
    outline.clear();
    for (int k = 0; k < 3; ++k) {
        const int corner = nextCornerIndex(k);
        outline.push_back({triangle.vertices[corner], corner, t});
        if (triangle.mergeNode[k] >= 0)
            outline.push_back({triangle.mergeNode[k], triangle.mergeEdge[k], triangle.mergeTriangle[k]});
    }
    outline.push_back(outline.front());
    std::reverse(outline.begin(), outline.end());
}

// The points of that outline into x, y and z, the z of a point from
// zOf(point); outline is room for the outline.
template <class PointZ>
void mergedRing(const TriangleNet& net, int t, std::vector<OutlineCorner>& outline, std::vector<double>& x,
                std::vector<double>& y, std::vector<double>& z, PointZ zOf)
{
    mergedOutline(net.triangleList[static_cast<std::size_t>(t)], t, outline);
    x.clear();
    y.clear();
    z.clear();
    for (const OutlineCorner& c : outline) {
        const MeshNode& node = net.nodeList[static_cast<std::size_t>(c.node)];
        x.push_back(node.location.x);
        y.push_back(node.location.y);
        z.push_back(zOf(c));
    }
}

// The wall of the house side from p to q, from low up to high: a closed ring
// of five points.
inline void wallRing(const PolygonNode& p, const PolygonNode& q, double low, double high, double x[5], double y[5],
                     double z[5])
{
    const double wx[5] = {p.x, p.x, q.x, q.x, p.x};
    const double wy[5] = {p.y, p.y, q.y, q.y, p.y};
    const double wz[5] = {low, high, high, low, low};
    std::copy(wx, wx + 5, x);
    std::copy(wy, wy + 5, y);
    std::copy(wz, wz + 5, z);
}

} // namespace exportgeometry
