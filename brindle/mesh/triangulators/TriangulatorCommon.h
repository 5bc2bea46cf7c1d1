#pragma once
// What both meshers do alike: which nodes and segments of the prepared input
// go to the mesher, how segment codes are formed, and how a mesher's result is
// copied into the TriangleNet.
//
// Active node: a PolygonNode with remove 0. Active polygon: its active flag
// after recountPolygonActivity. Segment code: polygon id * 100 + the class at
// the ring position where the segment starts.

#include "Common/ConstraintRepair.h"
#include "Common/ModelDomain.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SegmentDomain;
class PolygonFileReader;
class TriangleNet;

// True when index names a node of the list that is active.
inline bool isActiveNode(const std::vector<PolygonNode>& nodes, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < nodes.size() &&
           nodes[static_cast<std::size_t>(index)].remove == 0;
}

// Sets the active flag of every polygon of the reader from the number of its
// ring entries whose node is active (lines need 2, rings 3); a polygon whose
// non-degenerate flag is clear is made inactive.
void recountPolygonActivity(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

// The points of the active entries of the polygon's ring, in ring order,
// without the closing repetition and without a point that repeats its
// predecessor (inactive entries are bridged, as the input segments bridge
// them).
std::vector<Point2D> activeRing(const Polygon& polygon, const std::vector<PolygonNode>& nodes);

// "boundary polygon 3 (gis-oid 12)": how messages name a polygon.
std::string polygonName(const Polygon& polygon);

// "(2036.000, 1037.525)": how messages name a place (model coordinates).
std::string placeText(Point2D p);

// Numbers the active nodes consecutively from firstNumber in list order:
// numbers[i] is the number of node i, -1 for an inactive node. Returns how
// many nodes are active.
int numberActiveNodes(const std::vector<PolygonNode>& nodes, int firstNumber, std::vector<int>& numbers);

// 0 when the active nodes can be handed to a mesher: at least three, not all
// at one place and all coordinates finite. Otherwise reports why and returns 1.
int checkActiveNodes(const std::vector<PolygonNode>& nodes);

enum class SegmentWalk {
    Complete,
    LengthMismatch,  // a ring and its class list differ in length
    NegativeClass    // a segment starts at a negative class
};

// Called for every input segment: the polygon, the node-list indices of its
// two ends (in ring order) and the class at its start.
using SegmentVisitor = std::function<void(const Polygon& polygon, int firstNode, int secondNode, int segmentClass)>;

// Walks the rings of the active polygons in reader order. From every active
// ring entry i (up to length - 2) the segment runs to the next active entry
// j > i; an entry of -1 or the end of the ring ends the search without a
// segment, so inactive nodes are bridged. With skipEqualEnds a pair of two
// entries with the same node gives no segment. The walk stops before a
// polygon whose ring and class list differ in length, and after visiting a
// segment with a negative class; the visitor must leave such a segment out
// where it must not reach the mesher.
SegmentWalk walkInputSegments(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                              bool skipEqualEnds, const SegmentVisitor& visit);

// Reports the failure of a walk (mismatchText for a length mismatch, the
// common text for a negative class) and returns 1; 0 for a complete walk.
int reportSegmentWalk(SegmentWalk result, const char* mismatchText);

inline int segmentCode(const Polygon& polygon, int segmentClass)
{
    return polygon.id * 100 + segmentClass;
}

// A constrained mesh edge of a mesher's result: 0-based node numbers and code.
struct MeshEdgeCode {
    std::int32_t first;
    std::int32_t second;
    std::int32_t code;
};

// The input of one mesher run: points in model coordinates and the input
// segments between them (0-based point numbers) with their codes, and the
// model domain on those pieces.
struct MesherInput {
    std::vector<Point2D> points;
    std::vector<MeshEdgeCode> segments;
    std::shared_ptr<SegmentDomain> domain; // set when the input came clean
};

// The active nodes (numbered as numberActiveNodes numbers them from 0) and
// the input segments between them, as a mesher's input is gathered before
// its repair (with orientedDomain, as buildMesherInput gathers them), the
// polygon of each segment, and the repair's tolerance for them; after
// recountPolygonActivity. Only a complete walk over finite coordinates is to
// be repaired.
struct GatheredInput {
    std::vector<Point2D> points;
    std::vector<RepairSegment> segments;
    std::vector<const Polygon*> polygonOf;
    SegmentWalk walk = SegmentWalk::Complete;
    bool finite = true;
    double tolerance = 0.0;
};
GatheredInput gatherMesherInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                                bool orientedDomain);

// Builds the input of a mesher run from the active nodes and the input
// segments, made a clean planar input (ConstraintRepair.h): nodes that merge
// into an earlier one do not go to the mesher, crossing points are added
// after the nodes, and split segments go as their pieces with their code.
// The model domain on the pieces (SegmentDomain.h) comes with it; a domain
// whose outline does not close (an input the repair left unclean) is
// refused. With orientedDomain, every segment of a street or fill goes a
// second time in the opposite direction right after it, and a closed ring
// that runs the wrong way round (boundaries and courtyards counter-clockwise,
// houses, walls and rivers clockwise) by the area of its walk is reversed:
// the order of the segments in which a mesh built from the domain's edges
// (SegmentDomain::orientedEdges) lists them. A boundary that crosses itself is
// refused. Returns 0, or 1 after a reported error (mismatchText for a ring
// whose class list differs in length).
int buildMesherInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, bool orientedDomain,
                     const char* mismatchText, int debugLevel, MesherInput& input);

// The same input without its model domain, without a word and without the
// orientation of the rings (orientedDomain false): false where the input
// cannot be made clean, which the mesher's own call then reports. Sets the
// active flags of the polygons as the mesher's call does.
bool cleanMesherInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, MesherInput& input);

// Replaces the content of the net with a mesher's result: the points (x, y
// pairs, model coordinates), the triangles (cornersPerTriangle entries each,
// the first three are the corners, numbered from cornerBase) and the
// constrained edges. Sets origin, upperCorner, node locations relative to
// origin, triangles (reset and oriented), segments and the area statistics.
// Neighbours are left at their new value.
void copyMeshToNet(TriangleNet& net, int pointCount, const double* points, int triangleCount, const int* corners,
                   int cornersPerTriangle, int cornerBase, const std::vector<MeshEdgeCode>& edges);
