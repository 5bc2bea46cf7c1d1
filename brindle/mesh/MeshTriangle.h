#pragma once
// One triangle of the surface mesh with everything the processing stages
// attach to it.
//
// Numbering: vertices 0, 1, 2; edge k lies opposite vertex k and runs from
// vertex (k + 1) mod 3 to vertex (k + 2) mod 3. Every per-edge field and both
// neighbour arrays use this numbering. All references are indices into the
// net's lists (-1: none).

#include "Common/LineSegment.h"
#include "Common/Point2D.h"
#include "brindle/geometry/Triangle2D.h"
#include "brindle/mesh/EdgeName.h"
#include "brindle/mesh/MeshNode.h"
#include "Common/LargeBlocks.h"

#include <cstdint>
#include <string>
#include <vector>

struct MeshTriangle {
    std::int32_t edgePolygon[3] = {-1, -1, -1};   // polygon number of the input segment on edge k
    EdgeName edgeName[3];                          // control-section name on edge k
    std::int32_t edgeSide[3] = {0, 0, 0};          // +1/-1 against the control-section segment
    std::int32_t edgeClass[3] = {-1, -1, -1};      // segment class of the input segment on edge k
    std::int32_t vertices[3] = {0, 0, 0};          // node numbers of the corners
    std::int32_t lowestVertex = 0;
    std::int32_t highestVertex = 0;
    std::int32_t neighbours[3] = {-1, -1, -1};     // triangle across edge k (after the topology pass)
    std::int16_t neighbourEdges[3] = {-1, -1, -1}; // shared edge in the neighbour's own numbering
    std::int16_t classCode = 0;                    // slope class * 100 + ground class
    std::int16_t exchangeCount = 0;                // exchange nodes that list the triangle
    double z = -411.0;                             // elevation; -411.0: not computed
    float area = 0.0f;
    float halfRootArea = 0.0f;                     // 0.5 * sqrt(area)
    float desiredArea = 0.0f;                      // target area of the refinement
    std::int16_t lowered = 0;                      // 1 once an inlet lowered the triangle
    Point2D centroidPoint{0.0, 0.0};
    Point2D boxMin{0.0, 0.0};                      // box of the corners, relative to the net origin
    Point2D boxMax{0.0, 0.0};
    std::vector<std::int32_t> cells;               // bin cells covered by the box of the vertex cells
    std::vector<std::int32_t> origPoints;          // elevation points inside the triangle
    std::int32_t centroidCell = 0;                 // bin cell of the centroid
    std::int32_t mergeNode[3] = {-1, -1, -1};      // display-merge links per edge
    std::int32_t mergeEdge[3] = {-1, -1, -1};
    std::int32_t mergeTriangle[3] = {-1, -1, -1};
    std::int32_t mergeTarget = -1;                 // triangle this one is merged into for display
    std::int32_t boundaryPolygon = -1;             // first boundary polygon holding the centroid
    double waterDepth = 0.0;                       // depth of a filled puddle
    std::int16_t puddleNumber = 0;                 // 0: no puddle
    std::int16_t puddleMark = 0;                   // working mark of the puddle filling

    // Prepares a triangle whose vertices hold 1-based node numbers, as the
    // meshers deliver them: 0-based vertices, edge data cleared, vertex range,
    // elevation not computed, not lowered, no exchange nodes.
    void reset();

    // Makes the corners counter-clockwise (reporting each fix on standard
    // output) and computes area, half root of the area, centroid and box.
    void updateGeometry(const std::vector<MeshNode>& nodes);

    // updateGeometry without the console line: true when the corners were
    // turned, for a caller that reports it later (reportOrientationFix).
    bool measureGeometry(const std::vector<MeshNode>& nodes);

    // The console line of a turned triangle.
    static void reportOrientationFix();

    void getVertexIds(int& a, int& b, int& c) const
    {
        a = vertices[0];
        b = vertices[1];
        c = vertices[2];
    }

    // The pair k starting at vertex k: (vertices[k], vertices[(k + 1) mod 3]).
    void getEdgeVertices(int k, int& a, int& b) const;

    // The node pair of the edge shared with other, in this triangle's order;
    // a and b stay as given when the two share no edge.
    void getSharedEdge(const MeshTriangle& other, int& a, int& b) const;

    Triangle2D getCornerPoints(const std::vector<MeshNode>& nodes) const;

    // Bounds inclusive.
    bool isInBoundingBox(Point2D p) const
    {
        return boxMin.x <= p.x && p.x <= boxMax.x && boxMin.y <= p.y && p.y <= boxMax.y;
    }
};

// The triangles of a mesh: a list sized once per fill (see LargeBlocks.h).
using TriangleList = largeblocks::Vector<MeshTriangle>;

// The input segments that became edges of a mesh: sized once per fill too.
using SegmentList = largeblocks::Vector<LineSegment>;
