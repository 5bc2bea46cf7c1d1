// The crossing pass: every place where two polygon segments cross or touch
// becomes a node of both rings. Existing vertices are reused wherever the
// meeting point lies within the tolerance of one; a new node is made only
// where the point is new to both rings.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/readers/PolygonFileReader.h"

#include <iostream>

namespace {

Point2D nodeAt(const std::vector<PolygonNode>& nodes, int index)
{
    return nodes[static_cast<std::size_t>(index)].point();
}

PolygonNode& node(std::vector<PolygonNode>& nodes, int index)
{
    return nodes[static_cast<std::size_t>(index)];
}

int& ringAt(Polygon& polygon, int position)
{
    return polygon.ring[static_cast<std::size_t>(position)];
}

// Puts node K at a ring position in place of the node there. The first and
// the closing entry of a closed ring hold one node; both take K, so that the
// ring stays closed when its old node is dropped as merged away. Only the
// segments at the changed entries are rebuilt: the others stay as they are,
// since the crossing search moves no node.
void replaceRingEntry(Polygon& polygon, int position, int K, const std::vector<PolygonNode>& nodes)
{
    std::vector<std::int32_t>& ring = polygon.ring;
    const int last = static_cast<int>(ring.size()) - 1;
    const bool closed = last > 0 && ring.front() == ring.back();
    ring[static_cast<std::size_t>(position)] = K;
    polygon.rebuildSegmentsAt(position, nodes);
    int other = -1;
    if (closed && position == 0)
        other = last;
    else if (closed && position == last)
        other = 0;
    if (other >= 0) {
        ring[static_cast<std::size_t>(other)] = K;
        polygon.rebuildSegmentsAt(other, nodes);
    }
}

// The lines that show both segments of a pair, offset into the input frame.
void writeSegmentLines(const LineSegment& s1, const LineSegment& s2, Point2D offset)
{
    std::cout << std::fixed << "between segment S1 from" << (s1.start + offset) << " to " << (s1.end + offset) << '\n';
    std::cout << std::fixed << "and segment S2 from" << (s2.start + offset) << " to " << (s2.end + offset) << '\n';
}

// One meeting of segment s1 of polygon p1 and segment s2 of polygon p2 at P,
// handled in the cell that contains P.
class MeetingHandler {
public:
    MeetingHandler(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double tolerance, Point2D offset,
                   int debuglevel)
        : reader_(reader), nodes_(nodes), t_(tolerance), offset_(offset), debug_(debuglevel > 0)
    {
    }

    void handle(int p1, int s1, int p2, int s2, Point2D P)
    {
        Polygon& poly1 = reader_.polygons[static_cast<std::size_t>(p1)];
        Polygon& poly2 = reader_.polygons[static_cast<std::size_t>(p2)];
        const LineSegment& S1 = poly1.segments[static_cast<std::size_t>(s1)];
        const LineSegment& S2 = poly2.segments[static_cast<std::size_t>(s2)];
        const bool e1s = P.equals(S1.start, t_);
        const bool e1e = P.equals(S1.end, t_);
        const bool e2s = P.equals(S2.start, t_);
        const bool e2e = P.equals(S2.end, t_);
        const bool onEnd1 = e1s || e1e;
        const bool onEnd2 = e2s || e2e;

        if (!onEnd1 && !onEnd2) {
            appendPolygonNode(P, nodes_);
            const int n = lastPolygonNodeIndex(nodes_);
            node(nodes_, n).equalp = 1;
            poly1.insertions[s1 + 1].push_back(n);
            poly2.insertions[s2 + 1].push_back(n);
            if (debug_) {
                std::cout << std::fixed << "found complete new intersection at " << (P + offset_) << '\n';
                writeSegmentLines(S1, S2, offset_);
            }
            return;
        }
        if (!onEnd1) {
            newForOne(1, p1, s1, p2, e2s ? s2 : s2 + 1, e2s, S1, S2, P);
            return;
        }
        if (!onEnd2) {
            newForOne(2, p2, s2, p1, e1s ? s1 : s1 + 1, e1s, S1, S2, P);
            return;
        }
        commonEnd(p1, s1, p2, s2, P);
    }

private:
    // The meeting point is an end of one segment only: that end's node, at
    // ring position `position` of polygon `other`, is queued into segment
    // `segment` of polygon p, the pair's polygon `which` (1 or 2), for which
    // the point is new.
    void newForOne(int which, int p, int segment, int other, int position, bool atStart,
                   const LineSegment& S1, const LineSegment& S2, Point2D P)
    {
        const int N = ringAt(reader_.polygons[static_cast<std::size_t>(other)], position);
        if (debug_) {
            std::cout << std::fixed << "intersection at " << (P + offset_) << " only new for polygon " << which << " "
                      << p << " segment " << segment << ", existing in polygon " << 3 - which << " " << other << '\n';
            writeSegmentLines(S1, S2, offset_);
            if (atStart)
                std::cout << std::fixed << "Inserting point " << (nodeAt(nodes_, N) + offset_) << " into polygon "
                          << which << '\n';
        }
        reader_.polygons[static_cast<std::size_t>(p)].insertions[segment + 1].push_back(N);
        node(nodes_, N).remove = 0;
        node(nodes_, N).equalp = 1;
    }

    // Both segments end at the meeting point: the end node of the first
    // polygon's segment is kept, the second polygon's ring is redirected to it.
    void commonEnd(int p1, int s1, int p2, int s2, Point2D P)
    {
        Polygon& poly1 = reader_.polygons[static_cast<std::size_t>(p1)];
        Polygon& poly2 = reader_.polygons[static_cast<std::size_t>(p2)];
        const LineSegment& S1 = poly1.segments[static_cast<std::size_t>(s1)];
        const LineSegment& S2 = poly2.segments[static_cast<std::size_t>(s2)];

        struct Match {
            bool matches;
            bool firstAtEnd;  // the matching end of S1 is its end (else its start)
            bool secondAtEnd; // the matching end of S2 is its end
            const char* firstLabel;
            const char* secondLabel;
        };
        const Match matches[] = {
            {S1.start.equals(S2.start, t_), false, false, "point P1 in polygon ", " equal with P1 polygon "},
            {S1.start.equals(S2.end, t_), false, true, "point P1 in polygon ", " equal with P2 in polygon "},
            {S1.end.equals(S2.start, t_), true, false, "point P2 in polygon ", " equal with P1 in polygon "},
            {S1.end.equals(S2.end, t_), true, true, "point P2 in polygon ", " equal with P2 in polygon "},
        };
        for (const Match& m : matches) {
            if (!m.matches)
                continue;
            const int keptPosition = m.firstAtEnd ? s1 + 1 : s1;
            const int replacedPosition = m.secondAtEnd ? s2 + 1 : s2;
            const int K = ringAt(poly1, keptPosition);
            const int firstStored = m.firstAtEnd ? S1.nodeB : S1.nodeA;
            const int secondStored = m.secondAtEnd ? S2.nodeB : S2.nodeA;
            if (secondStored != firstStored) {
                if (debug_) {
                    std::cout << m.firstLabel << p1 << " segment " << s1 << m.secondLabel << p2 << " segment " << s2
                              << " but different pnum" << '\n';
                    std::cout << std::fixed << "occurence at " << ((m.firstAtEnd ? S1.end : S1.start) + offset_)
                              << '\n';
                }
                node(nodes_, ringAt(poly2, replacedPosition)).remove = 2;
                replaceRingEntry(poly2, replacedPosition, K, nodes_);
            }
            keep(K, p1 != p2);
            return;
        }

        // No end of S1 lies at an end of S2: the ends nearest to the meeting point are joined.
        if (debug_) {
            std::cout << "intersection = " << P << " i P1 = " << S1.start << " i P2 = " << S1.end << '\n';
            std::cout << "intersection = " << P << " j P1 = " << S2.start << " j P2 = " << S2.end << '\n';
        }
        const int k1 = (S1.end - P).squaredLength() <= (S1.start - P).squaredLength() ? s1 + 1 : s1;
        const int k2 = (S2.end - P).squaredLength() <= (S2.start - P).squaredLength() ? s2 + 1 : s2;
        const int K = ringAt(poly1, k1);
        if (ringAt(poly2, k2) == K)
            return;
        node(nodes_, ringAt(poly2, k2)).remove = 2;
        replaceRingEntry(poly2, k2, K, nodes_);
        keep(K, p1 != p2);
    }

    void keep(int K, bool shared)
    {
        node(nodes_, K).remove = 0;
        if (shared)
            node(nodes_, K).equalp = 1;
    }

    PolygonFileReader& reader_;
    std::vector<PolygonNode>& nodes_;
    const double t_;
    const Point2D offset_;
    const bool debug_;
};

} // namespace

void resolveSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                 SpacingParameters spacing, double tolerance, BoundingBox box, Point2D offset,
                                 int debuglevel)
{
    double t = tolerance > 0.0 ? tolerance : 0.0;
    int properOnly = 0;
    if (t <= 1e-12) {
        t = 1e-12;
        properOnly = 1;
    }
    findSegmentIntersections(reader, nodes, spacing, t, box, offset, properOnly, debuglevel);
    mergeCoincidentNodes(reader, nodes, spacing, t, box);
}

int findSegmentIntersections(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                             double tolerance, BoundingBox box, Point2D offset, int properOnly, int debuglevel)
{
    MeetingHandler handler(reader, nodes, tolerance, offset, debuglevel);
    const auto meetPair = [&](AidGrid& grid, int c, int p1, int s1, int p2, int s2) {
        const LineSegment& S1 = reader.polygons[static_cast<std::size_t>(p1)].segments[static_cast<std::size_t>(s1)];
        const LineSegment& S2 = reader.polygons[static_cast<std::size_t>(p2)].segments[static_cast<std::size_t>(s2)];
        // A crossing point lies in both end-point boxes (widened by 1e-9
        // where narrow), a touching end within the tolerance of the other segment.
        if (segmentBoxesApart(S1, S2, (properOnly == 1 ? 0.0 : tolerance) + 1e-8))
            return;
        Point2D P(0.0, 0.0);
        const bool meets = properOnly == 1 ? S1.intersect(S2, P) : S1.intersectOrTouch(S2, P, tolerance);
        if (!meets)
            return;
        // Each meeting is handled in the one cell that contains its point.
        if (grid.setCurrentCell(P) != c)
            return;
        handler.handle(p1, s1, p2, s2, P);
    };
    scanSegmentPairs(reader, nodes, spacing, box, debuglevel, meetPair);
    return 1;
}
