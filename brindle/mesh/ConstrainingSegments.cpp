// Marks the triangle edges that lie on constrained input segments.

#include "Common/LineSegment.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/readers/AreaPolygons.h"

#include <map>

namespace {

// The pieces of a control section as the mesher got them: from one active
// node of its ring to the next, in ring order, moved into the mesh's frame.
std::vector<LineSegment> sectionPieces(const Polygon& section, const std::vector<PolygonNode>& nodes, Point2D origin)
{
    std::vector<LineSegment> pieces;
    bool havePrevious = false;
    Point2D previous;
    for (const std::int32_t index : section.ring) {
        if (!isActiveNode(nodes, index))
            continue;
        const Point2D p = Polygon::nodePoint(nodes, index) - origin;
        if (havePrevious) {
            LineSegment piece;
            piece.set(previous, p);
            pieces.push_back(piece);
        }
        previous = p;
        havePrevious = true;
    }
    return pieces;
}

} // namespace

void TavuMod::findConstrainingSegments(NodeBinGrid& grid, PolygonNumberLookup& lookup)
{
    TriangleNet& net = triangleNet;
    // The pieces of every control section that claims an edge, built once.
    std::map<int, std::vector<LineSegment>> piecesOf;
    const int segmentCount = static_cast<int>(net.segmentList.size());
    for (int si = 0; si < segmentCount; ++si) {
        const LineSegment& segment = net.segmentList[static_cast<std::size_t>(si)];
        const int A = segment.nodeA;
        const int B = segment.nodeB;
        const int id = segment.segmentCode / 100;
        const int cls = segment.segmentCode % 100;
        int found = 0;
        for (const std::int32_t cell : segment.cells) {
            for (const std::int32_t ti : grid.cells[static_cast<std::size_t>(cell)].triangleList) {
                MeshTriangle& t = net.triangleList[static_cast<std::size_t>(ti)];
                if (A > t.highestVertex || B < t.lowestVertex)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const int a = t.vertices[(k + 1) % 3];
                    const int b = t.vertices[(k + 2) % 3];
                    const bool forward = A == a && B == b;
                    if (!forward && !(A == b && B == a))
                        continue;
                    if (t.edgePolygon[k] != -1) {
                        if (t.edgeClass[k] == cls)
                            continue;
                        if (!(classTable.getOverflowHeight(cls) > classTable.getOverflowHeight(t.edgeClass[k])))
                            continue;
                    } else if (lookup.hasControlSection(id)) {
                        const int index = lookup.getControlSectionIndex(id);
                        const Polygon& section = polygonReader.polygons[static_cast<std::size_t>(index)];
                        auto pieces = piecesOf.find(index);
                        if (pieces == piecesOf.end())
                            pieces = piecesOf.emplace(index, sectionPieces(section, polygonNodes, net.origin)).first;
                        t.edgeName[k] = section.controlSectionName;
                        t.edgeSide[k] = 0;
                        for (const LineSegment& piece : pieces->second) {
                            bool sameDirection = false;
                            if (piece.sameEndpoints(segment, 1e-4, sameDirection)) {
                                // The piece runs from A to B when sameDirection.
                                t.edgeSide[k] = sameDirection == forward ? 1 : -1;
                                break;
                            }
                        }
                    }
                    t.edgePolygon[k] = id;
                    t.edgeClass[k] = cls;
                    net.nodeList[static_cast<std::size_t>(a)].segmentIndex = si;
                    net.nodeList[static_cast<std::size_t>(b)].segmentIndex = si;
                    ++found;
                    if (found == 2)
                        break;
                }
                if (found == 2)
                    break;
            }
            if (found == 2)
                break;
        }
    }
}
