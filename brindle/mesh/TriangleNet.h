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

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AreaGrid;
class PolygonFileReader;
struct Polygon;
struct PolygonNode;

class TriangleNet {
public:
    // Empties the triangle, node and segment lists and the kalvor map; the
    // output directory stays, the rest is set by the next fill.
    void clear();

    // Adds v to the location of every node and the centroid of every triangle.
    void translate(Point2D v);

    // How many triangles (nodes) the passes work on: the count, as far as the
    // list reaches; 0 for a negative count.
    std::int32_t listedTriangleCount() const { return listedCount(triangleCount, triangleList.size()); }
    std::int32_t listedNodeCount() const { return listedCount(nodeCount, nodeList.size()); }

    // Topology. The mesher lists the neighbours of a triangle in its own
    // order; afterwards neighbour k lies across edge k and neighbourEdges[k]
    // names the shared edge in the neighbour's numbering. A listed neighbour
    // that shares no oppositely running edge is dropped; -1 means none.
    void computeNeighbourEdges();
    // Renumbers the triangles breadth-first over the neighbour links from
    // triangle 0; triangles not reached come last in their previous order.
    // Neighbour references are remapped. Always 0.
    int resortTriangles();

    // Prints the area statistics (precision 12, restored to 6 afterwards) and
    // lists every triangle of at most three times the smallest area in
    // outputDirectory/TinyTriangles.dat. 0, or 1 after reporting that the
    // file could not be written.
    int writeStatistics() const;

    // Gives every triangle (by its centroid) and every node its desired area:
    // the raster value of the cell it lies in, times the target area of the
    // last resolution area that contains it, or times defaultFactor. The
    // raster and the resolution areas' nodes are in the frame of the mesh as
    // the triangulator delivered it (positions + origin). With writeFile the
    // triangle values are written to path. 0; 1 after reporting an unusable
    // raster or an area file that could not be written.
    int assignGridValues(const AreaGrid& grid, const PolygonFileReader& reader,
                         const std::vector<Polygon>& resolutionPolygons,
                         const std::vector<PolygonNode>& resolutionNodes, std::string path, double defaultFactor,
                         bool writeFile);

    // The triangles of more than times the target area set for them: the
    // smaller of maxArea (maxtrianglesize) and the triangle_target_area of
    // the last resolution area that holds their centroid (the areas' nodes
    // in the frame of the mesh as the triangulator delivered it). The
    // terrain's raster of relative target areas is left out: it asks the
    // meshers for finer triangles where they can give them. largest is the
    // one furthest above its target (the first of them), -1 when none is.
    struct OversizedTriangles {
        std::size_t count = 0;
        std::int32_t largest = -1;
        double target = 0.0;  // the target area of largest
    };
    OversizedTriangles findOversizedTriangles(const std::vector<Polygon>& resolutionPolygons,
                                              const std::vector<PolygonNode>& resolutionNodes, double maxArea,
                                              double times) const;

    std::int32_t triangleCount = 0;
    TriangleList triangleList;
    std::int32_t nodeCount = 0;
    std::vector<MeshNode> nodeList;
    SegmentList segmentList;  // retained input segments, end nodes ascending
    std::map<std::string, std::vector<std::int32_t>> kalvorAreaTriangles;
    Point2D origin{0.0, 0.0};       // minimum of the delivered node positions (model coordinates)
    Point2D upperCorner{0.0, 0.0};  // maximum of the delivered node positions (model coordinates)
    double totalArea = 0.0;
    double averageArea = 0.0;
    float smallestArea = 0.0f;
    std::int32_t smallestTriangle = 0;
    std::string outputDirectory;    // the model directory

private:
    static std::int32_t listedCount(std::int32_t count, std::size_t size)
    {
        return std::max<std::int32_t>(0, std::min(count, static_cast<std::int32_t>(size)));
    }
};
