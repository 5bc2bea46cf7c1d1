#pragma once
// Small meshes for the exchange-node tests: a triangle net from node
// positions and corner triples, with neighbours found by shared edges, and a
// bin grid whose cells list every triangle whose box of vertex cells covers
// them, as the attribute pass leaves it. Also polygon rings over a node list,
// as the boundary polygons of a model.

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/TriangleNet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace meshfixture {

struct Corners {
    int a, b, c;
};

// Nodes at the given positions (mesh frame), triangles counter-clockwise as
// given; neighbour k lies across edge k (opposite vertex k).
inline void buildNet(TriangleNet& net, const std::vector<Point2D>& points, const std::vector<Corners>& corners)
{
    net.clear();
    for (const Point2D& p : points) {
        MeshNode n;
        n.location = p;
        net.nodeList.push_back(n);
    }
    net.nodeCount = static_cast<std::int32_t>(points.size());
    std::map<std::pair<int, int>, std::pair<int, int>> edges;  // sorted node pair -> (triangle, edge)
    for (const Corners& c : corners) {
        MeshTriangle t;
        t.vertices[0] = c.a;
        t.vertices[1] = c.b;
        t.vertices[2] = c.c;
        t.updateGeometry(net.nodeList);
        const int index = static_cast<int>(net.triangleList.size());
        for (int k = 0; k < 3; ++k) {
            const int p = t.vertices[(k + 1) % 3];
            const int q = t.vertices[(k + 2) % 3];
            const auto key = std::make_pair(std::min(p, q), std::max(p, q));
            const auto found = edges.find(key);
            if (found != edges.end()) {
                const int other = found->second.first;
                const int otherEdge = found->second.second;
                t.neighbours[k] = other;
                t.neighbourEdges[k] = static_cast<std::int16_t>(otherEdge);
                net.triangleList[static_cast<std::size_t>(other)].neighbours[otherEdge] = index;
                net.triangleList[static_cast<std::size_t>(other)].neighbourEdges[otherEdge] =
                    static_cast<std::int16_t>(k);
            } else {
                edges[key] = std::make_pair(index, k);
            }
        }
        net.triangleList.push_back(t);
    }
    net.triangleCount = static_cast<std::int32_t>(net.triangleList.size());
}

// Marks the edge between nodes p and q as carrying an input segment of polygon.
inline void constrain(TriangleNet& net, int p, int q, int polygon, int segmentClass)
{
    for (MeshTriangle& t : net.triangleList) {
        for (int k = 0; k < 3; ++k) {
            const int a = t.vertices[(k + 1) % 3];
            const int b = t.vertices[(k + 2) % 3];
            if ((a == p && b == q) || (a == q && b == p)) {
                t.edgePolygon[k] = polygon;
                t.edgeClass[k] = segmentClass;
            }
        }
    }
}

// A square grid of cols x rows cells of the given size from (0, 0), each cell
// split along its rising diagonal into a lower and an upper triangle
// (triangle 2 * cell and 2 * cell + 1).
inline void buildGridNet(TriangleNet& net, int cols, int rows, double size)
{
    std::vector<Point2D> points;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) points.push_back(Point2D(i * size, j * size));
    std::vector<Corners> corners;
    const int w = cols + 1;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const int p = i + j * w;
            corners.push_back(Corners{p, p + 1, p + 1 + w});
            corners.push_back(Corners{p, p + 1 + w, p + w});
        }
    }
    buildNet(net, points, corners);
}

// A bin grid from origin with cells of size r over the box up to upper.
inline void buildGrid(NodeBinGrid& grid, const TriangleNet& net, Point2D origin, double r, Point2D upper)
{
    const int nx = static_cast<int>(std::floor((upper.x - origin.x) / r)) + 1;
    const int ny = static_cast<int>(std::floor((upper.y - origin.y) / r)) + 1;
    grid = NodeBinGrid();
    grid.init(nx, ny, r, origin);
    for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
        int imin = nx, imax = -1, jmin = ny, jmax = -1;
        for (int k = 0; k < 3; ++k) {
            int i, j;
            grid.cellOf(net.nodeList[static_cast<std::size_t>(net.triangleList[t].vertices[k])].location - origin, i, j);
            imin = std::min(imin, i);
            imax = std::max(imax, i);
            jmin = std::min(jmin, j);
            jmax = std::max(jmax, j);
        }
        for (int j = jmin; j <= jmax; ++j)
            for (int i = imin; i <= imax; ++i) grid.addToCell(i, j, 3, static_cast<std::int32_t>(t));
    }
}

// A polygon whose ring runs over the points, appended to nodes; closed (its
// first node again at the end) when asked. Its box is computed.
inline Polygon ringPolygon(std::vector<PolygonNode>& nodes, const std::vector<Point2D>& points, bool closed = true)
{
    Polygon p;
    const int first = static_cast<int>(nodes.size());
    for (const Point2D& c : points) appendPolygonNode(c, nodes);
    for (int i = 0; i < static_cast<int>(points.size()); ++i) p.ring.push_back(first + i);
    if (closed) p.ring.push_back(first);
    p.computeBoundingBox(nodes);
    return p;
}

} // namespace meshfixture
