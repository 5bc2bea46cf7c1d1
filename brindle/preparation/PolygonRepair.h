#pragma once
// Repair passes of the model preparation that make the polygon rings meet in
// shared nodes wherever their segments cross or touch, so that the mesher has
// no crossing left to resolve:
//
//   resolveSegmentIntersections  crossings and touchings become ring vertices
//   resolveNodesOnSegments       vertices near a segment move onto it
//   mergeCoincidentNodes         ring vertices closer than a tolerance share one node
//   insertIntersectionPoints     applies the nodes that the searches queued
//
// The searches work on a segment aid grid whose cells list the (polygon index,
// segment index) pairs passing through or near them. They never change a ring's
// length while they scan: new ring vertices are queued in Polygon::insertions
// (key = segment index + 1) and put in place at the end of the search.
// Ground-type, kalvor and resolution areas (types 4, 7 and 9) take no part,
// but their rings are filtered with the others.
//
// Polygon and segment numbers on the console are positions in the reader's
// polygon list and in the polygon's segment list, from 0.

#include "Common/BoundingBox.h"
#include "Common/LineSegment.h"
#include "Common/Point2D.h"
#include "Common/PolygonNode.h"
#include "brindle/preparation/SpacingParameters.h"

#include <set>
#include <vector>

struct AidGrid;
class PolygonFileReader;

// How a search works through the pairs of entries of a grid cell: every pair
// in turn, or, where many entries of a cell lie on segments of one shape (as
// copies of one outline do), a group of them at once, with the same result.
// The searches group; the tests compare the two.
enum class PairScan { everyPair, grouped };

// The crossing pass. A tolerance of at most 1e-12 (negative ones included)
// becomes 1e-12 and limits the search to proper crossings. Ends with the
// coincident-node merge at the same tolerance. offset is added to the points
// of the debug lines only (debuglevel > 0). Throws MsgException when a queued
// insertion is out of range.
void resolveSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                 SpacingParameters spacing, double tolerance, BoundingBox box, Point2D offset,
                                 int debuglevel);
void resolveSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                 SpacingParameters spacing, double tolerance, BoundingBox box, Point2D offset,
                                 int debuglevel, PairScan scan);

// The search of the crossing pass on a grid of cell size spacing.resolution
// over box. properOnly 1 takes only what LineSegment::intersect reports;
// 0 also touchings within tolerance. Always returns 1.
int findSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                             double tolerance, BoundingBox box, Point2D offset, int properOnly, int debuglevel);
int findSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                             double tolerance, BoundingBox box, Point2D offset, int properOnly, int debuglevel,
                             PairScan scan);

// Empties every polygon's queued insertions, then enters every segment of the
// polygons not of types 4, 7 and 9 into each cell of its bounding box's
// (clamped) cell range whose centre has its foot point on the segment within
// one cell size in x and in y, and records those cells in cells. The grid must
// be initialised with empty entry lists.
void fillSegmentGrid(PolygonFileReader& reader, AidGrid& grid, std::set<int>& cells);

// Appends to cells the index of every cell that fillSegmentGrid selects for
// the segment, each once, in no particular order. Only cells near the segment
// are examined, never the whole of its bounding box.
void segmentGridCells(const AidGrid& grid, const LineSegment& segment, std::vector<int>& cells);

// Puts every queued node into its segment, ordered by distance from the
// segment's start node, keeps the segment classes in step and empties the
// queues. Writes "Inserted N new points" when N > 0. Throws MsgException
// ("insertion_at_1 is out of range", "insertion_at_2  is out of range !!")
// for a queue key that does not address the ring or its class list.
void insertIntersectionPoints(PolygonFileReader& reader, std::vector<PolygonNode>& nodes);

// Redirects every ring entry to the node of the earliest entry in its cell
// that lies closer than tolerance, marks the nodes it replaced with remove 2,
// then filters every ring and rebuilds segments and boxes.
void mergeCoincidentNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                          double tolerance, BoundingBox box);
void mergeCoincidentNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                          double tolerance, BoundingBox box, PairScan scan);

// The snapping pass: snapNodesToSegments, then mergeCoincidentNodes, both with
// the tolerance as given.
void resolveNodesOnSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                            double tolerance, BoundingBox box, int debuglevel);
void resolveNodesOnSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                            double tolerance, BoundingBox box, int debuglevel, PairScan scan);

// Moves every segment end node lying closer than tolerance to another segment
// onto it (onto the segment's end point when the foot point is within
// tolerance of it, else onto the foot point, queued for insertion there).
void snapNodesToSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                         double tolerance, BoundingBox box, int debuglevel);
void snapNodesToSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                         double tolerance, BoundingBox box, int debuglevel, PairScan scan);
