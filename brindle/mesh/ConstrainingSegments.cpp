// Marks the triangle edges that lie on constrained input segments.

#include "Common/LineSegment.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/readers/AreaPolygons.h"
#include "Common/ParallelLoops.h"

#include <array>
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
    const int segmentCount = static_cast<int>(net.segmentList.size());

    // The triangle edges that every segment lies on, in the order of its
    // cells' lists: they depend on the mesh alone, so the segments find them
    // on every core. Whether an edge is claimed depends on the segments
    // before, so the claims follow in segment order.
    struct Match {
        std::int32_t triangle;
        std::int8_t edge;
        bool forward;
    };
    constexpr int kKept = 4; // a segment borders two triangles; more are kept in full below
    std::vector<std::array<Match, kKept>> matches(static_cast<std::size_t>(segmentCount));
    std::vector<std::int32_t> matchCount(static_cast<std::size_t>(segmentCount), 0);
    const auto forEachMatch = [&](int si, const auto& visit) {
        const LineSegment& segment = net.segmentList[static_cast<std::size_t>(si)];
        const int A = segment.nodeA;
        const int B = segment.nodeB;
        for (const std::int32_t cell : segment.cells) {
            for (const std::int32_t ti : grid.cells[static_cast<std::size_t>(cell)].triangleList) {
                const MeshTriangle& t = net.triangleList[static_cast<std::size_t>(ti)];
                if (A > t.highestVertex || B < t.lowestVertex)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const int a = t.vertices[(k + 1) % 3];
                    const int b = t.vertices[(k + 2) % 3];
                    const bool forward = A == a && B == b;
                    if ((forward || (A == b && B == a)) && !visit(Match{ti, static_cast<std::int8_t>(k), forward}))
                        return;
                }
            }
        }
    };
    parallel::forEach(segmentCount, 1024, [&](std::int64_t si) {
        std::int32_t& n = matchCount[static_cast<std::size_t>(si)];
        forEachMatch(static_cast<int>(si), [&](const Match& m) {
            if (n < kKept)
                matches[static_cast<std::size_t>(si)][static_cast<std::size_t>(n)] = m;
            ++n;
            return true;
        });
    });

    // The pieces of every control section that claims an edge, built once.
    std::map<int, std::vector<LineSegment>> piecesOf;
    for (int si = 0; si < segmentCount; ++si) {
        const LineSegment& segment = net.segmentList[static_cast<std::size_t>(si)];
        const int id = segment.segmentCode / 100;
        const int cls = segment.segmentCode % 100;
        int found = 0;
        // Claims the edge when it is free or its class gives way; false once
        // the segment has claimed two edges.
        const auto claim = [&](const Match& m) {
            MeshTriangle& t = net.triangleList[static_cast<std::size_t>(m.triangle)];
            const int k = m.edge;
            if (t.edgePolygon[k] != -1) {
                if (t.edgeClass[k] == cls)
                    return true;
                if (!(classTable.getOverflowHeight(cls) > classTable.getOverflowHeight(t.edgeClass[k])))
                    return true;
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
                        t.edgeSide[k] = sameDirection == m.forward ? 1 : -1;
                        break;
                    }
                }
            }
            t.edgePolygon[k] = id;
            t.edgeClass[k] = cls;
            net.nodeList[static_cast<std::size_t>(t.vertices[(k + 1) % 3])].segmentIndex = si;
            net.nodeList[static_cast<std::size_t>(t.vertices[(k + 2) % 3])].segmentIndex = si;
            return ++found < 2;
        };
        const std::int32_t n = matchCount[static_cast<std::size_t>(si)];
        if (n <= kKept) {
            for (std::int32_t i = 0; i < n && claim(matches[static_cast<std::size_t>(si)][static_cast<std::size_t>(i)]);
                 ++i) {
            }
        } else {
            forEachMatch(si, claim);
        }
    }
}
