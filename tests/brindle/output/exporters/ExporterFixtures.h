#pragma once
// Small meshes and house polygons for the exporter tests, a regular grid mesh
// of any size (also used by the exporter benchmark), and a way to run a piece
// of code in a child process as an unprivileged user or with a file size
// limit.

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/readers/PolygonFileReader.h"

#include <functional>
#include <string>
#include <vector>

namespace exporterfixtures {

// Model coordinates of the fixtures lie around this corner; all values are on
// the geodatabase's 1e-4 grid.
constexpr double baseX = 2500000.125;
constexpr double baseY = 6500000.375;

inline MeshNode meshNode(double x, double y, double z, int segmentIndex)
{
    MeshNode n;
    n.location = Point2D(baseX + x, baseY + y);
    n.z = z;
    n.segmentIndex = segmentIndex;
    return n;
}

inline MeshTriangle meshTriangle(int v0, int v1, int v2, double z, int classCode, std::vector<int> edgePolygon,
                                 std::vector<int> edgeClass, std::vector<int> neighbours)
{
    MeshTriangle t;
    t.vertices[0] = v0;
    t.vertices[1] = v1;
    t.vertices[2] = v2;
    t.z = z;
    t.classCode = static_cast<std::int16_t>(classCode);
    for (int k = 0; k < 3; ++k) {
        t.edgePolygon[k] = edgePolygon[static_cast<std::size_t>(k)];
        t.edgeClass[k] = edgeClass[static_cast<std::size_t>(k)];
        t.neighbours[k] = neighbours[static_cast<std::size_t>(k)];
    }
    return t;
}

inline void finishNet(TriangleNet& net)
{
    net.triangleCount = static_cast<int>(net.triangleList.size());
    net.nodeCount = static_cast<int>(net.nodeList.size());
}

// Four triangles around node 1, counter-clockwise, in model coordinates:
//
//   n3(0,10) ---- n2(10,10)
//     |  T0  \  T1  |   \.
//     |        \    | T2  n4(20,5)
//   n0(0,0) ---- n1(10,0) /
//        \  T3   /
//         n5(5,-10)
//
// T0 (n0,n1,n3): input segment on edge 0 (the diagonal n1-n3), edge classes 4,-1,-1
// T1 (n1,n2,n3): input segments on edges 0 and 2, edge classes 5,-1,2
// T2 (n1,n4,n2): no segment; its node n2 lies on a segment
// T3 (n0,n5,n1): no segment, no node on a segment
inline TriangleNet smallNet()
{
    TriangleNet net;
    net.nodeList = {meshNode(0, 0, 10.0, -1),  meshNode(10, 0, 11.0, -1), meshNode(10, 10, 12.0, 0),
                    meshNode(0, 10, 13.0, -1), meshNode(20, 5, 14.0, -1), meshNode(5, -10, 9.0, -1)};
    net.triangleList = {
        meshTriangle(0, 1, 3, 10.5, 102, {7, -1, -1}, {4, -1, -1}, {1, -1, 3}),
        meshTriangle(1, 2, 3, 12.25, 203, {3, -1, 3}, {5, -1, 2}, {-1, 0, 2}),
        meshTriangle(1, 4, 2, 13.125, 301, {-1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}),
        meshTriangle(0, 5, 1, 9.75, 7, {-1, -1, -1}, {-1, -1, -1}, {-1, 0, -1}),
    };
    finishNet(net);
    return net;
}

// The same net with T1 merged into T0 for display across T0's edge 0; n2 is
// T1's corner 1, opposite the shared edge.
inline TriangleNet mergedNet()
{
    TriangleNet net = smallNet();
    net.triangleList[1].mergeTarget = 0;
    net.triangleList[0].mergeNode[0] = 2;
    net.triangleList[0].mergeEdge[0] = 1;
    net.triangleList[0].mergeTriangle[0] = 1;
    return net;
}

// A columns x rows grid of 1 m cells from (baseX, baseY), two triangles per
// cell (lower (a,b,d), upper (b,c,d)), neighbours across every inner edge.
// Every third cell has an input segment on its diagonal; the nodes of the
// first column lie on a segment.
inline TriangleNet gridNet(int columns, int rows)
{
    TriangleNet net;
    const int nx = columns + 1;
    net.nodeList.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(rows + 1));
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
            net.nodeList.push_back(meshNode(i, j, 100.0 + 0.0625 * ((i * 7 + j * 3) % 64), i == 0 ? 0 : -1));
    net.triangleList.resize(2 * static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const int cell = j * columns + i;
            const int a = j * nx + i, b = a + 1, c = b + nx, d = a + nx;
            MeshTriangle& lower = net.triangleList[2 * static_cast<std::size_t>(cell)];
            MeshTriangle& upper = net.triangleList[2 * static_cast<std::size_t>(cell) + 1];
            lower.vertices[0] = a, lower.vertices[1] = b, lower.vertices[2] = d;
            upper.vertices[0] = b, upper.vertices[1] = c, upper.vertices[2] = d;
            lower.neighbours[0] = 2 * cell + 1;
            lower.neighbours[1] = i > 0 ? 2 * (cell - 1) + 1 : -1;
            lower.neighbours[2] = j > 0 ? 2 * (cell - columns) + 1 : -1;
            upper.neighbours[0] = j + 1 < rows ? 2 * (cell + columns) : -1;
            upper.neighbours[1] = 2 * cell;
            upper.neighbours[2] = i + 1 < columns ? 2 * (cell + 1) : -1;
            if (cell % 3 == 0) {
                lower.edgePolygon[0] = upper.edgePolygon[1] = 12;
                lower.edgeClass[0] = upper.edgeClass[1] = cell % 4;
            }
            for (int s = 0; s < 2; ++s) {
                MeshTriangle& t = s == 0 ? lower : upper;
                const int number = 2 * cell + s;
                t.z = 100.0 + 0.125 * (number % 97);
                t.classCode = static_cast<std::int16_t>((number % 7) * 100 + number % 5);
            }
        }
    }
    finishNet(net);
    return net;
}

// House and wall polygons with their nodes, as the boundary writer hands them
// to the exporters.
struct HouseFixture {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    std::vector<int> houseIndices;
};

// Polygon list: 0 B (no heights), 1 D (triangle, every height -13000),
// 2 a boundary, 3 A (clockwise rectangle, heights 10 to 12), 4 a street,
// 5 C (one height 7.25). Index list {3, 0, 5, 1}.
inline void fillHouses(HouseFixture& f)
{
    auto ring = [&f](std::vector<Point2D> corners) {
        Polygon p;
        const int first = static_cast<int>(f.nodes.size());
        for (const Point2D& c : corners) {
            PolygonNode n;
            n.x = baseX + c.x;
            n.y = baseY + c.y;
            p.ring.push_back(static_cast<int>(f.nodes.size()));
            f.nodes.push_back(n);
        }
        p.ring.push_back(first);
        return p;
    };
    Polygon b = ring({{30, 0}, {36, 0}, {33, 5}});
    b.type = PolygonHouse;
    Polygon d = ring({{50, 0}, {56, 0}, {53, 6}});
    d.type = PolygonWall;
    d.vertexHeights.assign(4, -13000.0f);
    Polygon boundary = ring({{-100, -100}, {100, -100}, {100, 100}});
    boundary.type = PolygonBoundary;
    Polygon a = ring({{0, 0}, {0, 8}, {6, 8}, {6, 0}});
    a.type = PolygonHouse;
    a.vertexHeights = {10.0f, 11.0f, 12.0f, 10.5f, 10.0f};
    Polygon street = ring({{0, -20}, {50, -20}, {50, -21}});
    street.type = PolygonStreet;
    Polygon c = ring({{40, 0}, {44, 0}, {44, 4}, {40, 4}});
    c.type = PolygonHouse;
    c.vertexHeights = {7.25f};
    f.reader.polygons = {b, d, boundary, a, street, c};
    f.houseIndices = {3, 0, 5, 1};
}

// What a child process did: its result (exit status), standard output and
// the texts of the faults it sent to the host.
struct IsolatedRun {
    int result = -1;
    std::string out;
    std::vector<std::string> faults;
};

// Runs body in a child process. unprivileged: as user and group 65534 when
// the tests run as root (permissions hold for root otherwise). fileSizeLimit
// > 0: no file may grow beyond that many bytes (writes beyond fail).
IsolatedRun runIsolated(const std::function<int()>& body, bool unprivileged, long fileSizeLimit = 0);

} // namespace exporterfixtures
