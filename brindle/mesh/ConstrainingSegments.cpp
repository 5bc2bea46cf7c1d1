// Marks the triangle edges that lie on constrained input segments.

#include "Common/LineSegment.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/readers/AreaPolygons.h"

void TavuMod::findConstrainingSegments(NodeBinGrid& grid, PolygonNumberLookup& lookup)
{
    TriangleNet& net = triangleNet;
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
                        // The name and the side of the control section; its
                        // segments stand in the frame of the polygon nodes, the
                        // net's in the frame of the mesh.
                        const Polygon& section =
                            polygonReader.polygons[static_cast<std::size_t>(lookup.getControlSectionIndex(id))];
                        t.edgeName[k] = section.controlSectionName;
                        t.edgeSide[k] = 0;
                        for (const LineSegment& piece : section.segments) {
                            LineSegment moved;
                            moved.set(piece.start - net.origin, piece.end - net.origin);
                            bool sameDirection = false;
                            if (moved.sameEndpoints(segment, 1e-4, sameDirection)) {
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
