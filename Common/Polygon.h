#pragma once
// The model's record for one input polygon or polyline, with the operations on
// its ring of node indices. The record does not own its vertices: every
// operation that needs coordinates takes the PolygonNode list that the ring
// indexes.

#include "Common/BoundingBox.h"
#include "Common/LineSegment.h"
#include "Common/Point2D.h"
#include "Common/PolygonNode.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Kind codes of the field Polygon::type.
enum PolygonType : std::int32_t {
    PolygonBoundary = 0,
    PolygonHouse = 1,
    PolygonWall = 2,
    PolygonStreet = 3,          // open line
    PolygonGroundType = 4,      // area
    PolygonFill = 5,
    PolygonRiver = 6,
    PolygonKalvorArea = 7,      // area
    PolygonStreetBoundary = 8,
    PolygonResolutionArea = 9,  // area
    PolygonCourtyard = 10,
    PolygonControlSection = 11  // open line
};

// Closed kinds: 0, 1, 2, 5, 6 and 10.
inline bool isClosedType(std::int32_t code)
{
    return code < 2 || (code < 64 && code >= 0 && ((0x464ULL >> code) & 1ULL) != 0);
}

// Line kinds: 3 and 11.
inline bool isLineType(std::int32_t code)
{
    return (code & ~8) == 3;
}

struct Polygon {
    std::vector<Polygon> innerRings;  // holes; only ring, segmentClasses, points, box used
    std::int32_t id = 0;              // 1-based position among the polygons of one reading pass
    std::int32_t gisOid = 0;
    std::int32_t groundClass = 0;
    std::int32_t listIndex = 0;       // registration number; entered into the nodes' polygonIndices
    std::string kalvorAreaName;
    std::string controlSectionName;
    std::int32_t type = 0;            // PolygonType code
    bool active = false;
    bool valid = false;
    Point2D innerPoint{0.0, 0.0};
    BoundingBox box{Point2D(0.0, 0.0), Point2D(0.0, 0.0)};
    std::vector<std::int32_t> ring;           // node indices in boundary order
    std::vector<std::int32_t> dedupRing;      // ring with nodes merged per raster cell
    std::vector<std::int32_t> segmentClasses; // class of the segment starting at each entry
    std::map<std::int32_t, std::vector<std::int32_t>> insertions; // ring position -> nodes to insert
    double zPert = 0.0;
    bool zPertIsAbsolute = false;
    double triangleTargetArea = 0.0;
    double outputSpacing = -1.0;
    double generalizationDistance = -1.0;
    std::vector<std::int32_t> binCells;   // per ring entry, the bin cell of its vertex
    std::vector<float> vertexHeights;     // per ring entry, the hole height of its vertex
    std::vector<LineSegment> segments;    // one per consecutive pair of ring entries
    std::vector<Point2D> points;          // points as read (area polygons)
    std::vector<std::int32_t> triangles;  // mesh triangles whose centroid lies inside
    std::int16_t slopeClass = 0;
    std::int32_t resolutionIndex = -1;
    // Set by the hole step of the model preparation when innerPoint is usable.
    bool hasInnerPoint = false;

    // Empties every ring-derived list and the point lists; keeps inner rings,
    // names, scalars and box.
    void clear();

    bool isClosedType() const { return ::isClosedType(type); }
    bool isLineType() const { return ::isLineType(type); }

    static Point2D nodePoint(const std::vector<PolygonNode>& nodes, int i)
    {
        return Point2D(nodes[static_cast<std::size_t>(i)].x, nodes[static_cast<std::size_t>(i)].y);
    }
    std::vector<Point2D> ringPoints(const std::vector<PolygonNode>& nodes) const;

    // Box of the ring nodes (unchanged for an empty ring); inner rings get their own.
    void computeBoundingBox(const std::vector<PolygonNode>& nodes);

    // Ring building and cleaning.
    void closeRing();
    void mergeClosingNode(std::vector<PolygonNode>& nodes, double tol);
    void mergeMatchingNodes(std::vector<PolygonNode>& nodes, int newIndex, int start, Point2D p);
    void thinByDistance(std::vector<PolygonNode>& nodes, double d);
    void filterNodes(const std::vector<PolygonNode>& nodes, std::int16_t level);
    void setActiveByCount(int count);
    // (node index, ring position) pairs in ascending position; each node is
    // inserted after the entry at its position. Throws std::out_of_range for a
    // position beyond the class list.
    void insertNodes(const std::vector<std::pair<int, int>>& pairs, std::vector<PolygonNode>& nodes);
    void checkDegenerate();
    void reverse();
    void simplify(double tol, std::vector<PolygonNode>& nodes);

    // Geometry of the ring.
    int orientation(const std::vector<PolygonNode>& nodes) const; // +1 ccw, -1 cw, 0 undecided
    double signedArea(const std::vector<PolygonNode>& nodes) const;
    void buildSegments(const std::vector<PolygonNode>& nodes);
    // After ring[position] changed: rebuilds the two segments that meet there
    // as buildSegments would, or the whole list when it is not one segment
    // per consecutive ring pair. The other segments must be up to date.
    void rebuildSegmentsAt(int position, const std::vector<PolygonNode>& nodes);
    // Rebuilds the segments; -1.0 when there are none.
    double distanceToRing(Point2D p, const std::vector<PolygonNode>& nodes);
    bool findInnerPoint(const std::vector<PolygonNode>& nodes, double minDistance);
    // The same draws, where a point that the polygon accepts must also pass
    // accept; innerPoint keeps the last point the polygon accepted, whether
    // accept took it or not. The 10000 draws are the budget of both tests.
    bool findInnerPoint(const std::vector<PolygonNode>& nodes, double minDistance,
                        const std::function<bool(Point2D)>& accept);

    // Containment; the box must have been computed.
    bool boxContains(Point2D p) const { return box.contains(p, 1e-6); }
    // 1 inside, 0 on the ring, -1 outside (crossing number along +x).
    int classifyPoint(Point2D p, const std::vector<PolygonNode>& nodes) const;
    // Inside or on the outer ring and not inside or on an inner ring.
    bool contains(Point2D p, const std::vector<PolygonNode>& nodes) const;

    // Advances a ring position, wrapping past the repeated first entry of a
    // closed ring; false when it wrapped or was beyond the ring.
    bool nextRingIndex(int& position) const;

private:
    bool isClosedRing() const { return !ring.empty() && ring.back() == ring.front(); }
    void buildSegment(std::size_t k, const std::vector<PolygonNode>& nodes);
    void simplifySection(int first, int last, double tol, std::vector<PolygonNode>& nodes);
};
