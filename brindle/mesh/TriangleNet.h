#pragma once
// The unstructured triangle mesh of the surface model: nodes, triangles,
// the constrained input segments that became mesh edges, the kalvor areas and
// the frame and area statistics of the mesh.
//
// Node locations, centroids, boxes and segment geometry are relative to
// origin (the lower-left corner of all nodes) until translate(origin) moves
// node locations and centroids back into model coordinates just before the
// output. All cross references are int32 indices, never pointers.

#include "Common/LineSegment.h"
#include "Common/Point2D.h"
#include "brindle/mesh/MeshNode.h"
#include "brindle/mesh/MeshTriangle.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TriangleNet {
public:
    TriangleNet() = default;
    ~TriangleNet();
    TriangleNet(const TriangleNet&) = default;
    TriangleNet& operator=(const TriangleNet&) = default;

    // Empties the triangle, node and segment lists and the kalvor map; the
    // output directory stays, the rest is set by the next fill.
    void clear();

    // Adds v to the location of every node and the centroid of every triangle.
    void translate(Point2D v);

    std::int32_t triangleCount = 0;
    std::vector<MeshTriangle> triangleList;
    std::int32_t nodeCount = 0;
    std::vector<MeshNode> nodeList;
    std::vector<LineSegment> segmentList;  // retained input segments, end nodes ascending
    std::map<std::string, std::vector<std::int32_t>> kalvorAreaTriangles;
    Point2D origin{0.0, 0.0};       // minimum of the delivered node positions (model coordinates)
    Point2D upperCorner{0.0, 0.0};  // maximum of the delivered node positions (model coordinates)
    double totalArea = 0.0;
    double averageArea = 0.0;
    float smallestArea = 0.0f;
    std::int32_t smallestTriangle = 0;
    std::string outputDirectory;    // the model directory
};
