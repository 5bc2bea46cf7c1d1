#pragma once
// Cleaning passes of the model preparation. Each walks the polygon list of
// the reader in list order and works on the shared node list.

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/preparation/BaseGrid.h"
#include "brindle/preparation/SpacingParameters.h"

#include <cstdint>
#include <vector>

class PolygonFileReader;
class NodeFileReader;

// Recomputes the bounding box of every polygon from its ring.
void calculateXyBoxes(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

// Rebuilds the segment list of every polygon from its ring.
void calculateSegments(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

// Marks with equalp 1 every pair of nodes of one vertex-grid cell that lie
// within 1e-12 of each other (two entries of one node count as equal).
void markIdenticalPoints(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, int debuglevel,
                         const BaseGrid& vertexGrid, int nx, int ny);

// The position of the last of the resolution areas (their rings in
// areaNodes, as prepareResolutionPolygons makes them) that contains one of
// the ring nodes of polygon, -1 when none does.
std::int32_t resolutionAreaOf(const Polygon& polygon, const std::vector<PolygonNode>& nodes,
                              const std::vector<Polygon>& areas, const std::vector<PolygonNode>& areaNodes);

// Gives every polygon the position of the last resolution-area polygon that
// contains one of its ring nodes (-1 when none does: resolutionAreaOf). The resolution polygons
// get node rings of their own, at their points minus origin.
void assignResolutionPolygons(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                              std::vector<Polygon> resolutionPolygons, Point2D origin);

// Simplifies every ring: breaklines with generalizationDistanceEdges, polygons
// in a resolution area with that area's generalization distance, all others
// with generalizationDistance.
void simplifyPolygons(PolygonFileReader& reader, SpacingParameters spacing, std::vector<PolygonNode>& nodes,
                      const std::vector<Polygon>& resolutionPolygons);

// Switches off every closed polygon with fewer than two segments or only
// parallel ones.
void checkDegeneracy(PolygonFileReader& reader);

// Ends every closed ring on its first node when its last node lies within
// tolerance of it.
void mergeClosingNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double tolerance);

// Flags every elevation point outside all boundary polygons: outside the
// cells of a raster of the resolution's cell size over the box that the
// boundaries cover, and outside (not on) every boundary ring. Every point
// inside a boundary is kept; a point within about a cell of one may be kept.
void flagPointsOutsideBoundary(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                               NodeFileReader& points, BoundingBox box, SpacingParameters spacing);

// Keeps only the nodes in use in every active closed ring, ends it on its
// first node and rebuilds its segments.
void closePolygonRings(PolygonFileReader& reader, std::vector<PolygonNode>& nodes);

// Boundaries, fills, courtyards and closed lines counter-clockwise; houses,
// walls and rivers clockwise.
void correctPolygonOrientation(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);
