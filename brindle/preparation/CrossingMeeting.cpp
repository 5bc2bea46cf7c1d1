#include "brindle/preparation/CrossingMeeting.h"

#include "brindle/geometry/AidGrid.h"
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

int ringAt(const Polygon& polygon, int position)
{
    return polygon.ring[static_cast<std::size_t>(position)];
}

// The lines that show both segments of a pair, offset into the input frame.
void writeSegmentLines(const LineSegment& s1, const LineSegment& s2, Point2D offset)
{
    std::cout << std::fixed << "between segment S1 from" << (s1.start + offset) << " to " << (s1.end + offset) << '\n';
    std::cout << std::fixed << "and segment S2 from" << (s2.start + offset) << " to " << (s2.end + offset) << '\n';
}

// The pairings of the ends of two segments that a common end is looked for
// in, in this order, with the labels of their debug line.
struct EndPairing {
    bool firstAtEnd;  // the end of S1 (else its start)
    bool secondAtEnd; // the end of S2
    const char* firstLabel;
    const char* secondLabel;
};
const EndPairing kPairings[] = {
    {false, false, "point P1 in polygon ", " equal with P1 polygon "},
    {false, true, "point P1 in polygon ", " equal with P2 in polygon "},
    {true, false, "point P2 in polygon ", " equal with P1 in polygon "},
    {true, true, "point P2 in polygon ", " equal with P2 in polygon "},
};

Point2D endOf(const LineSegment& s, bool atEnd)
{
    return atEnd ? s.end : s.start;
}

} // namespace

MeetingHandler::MeetingHandler(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double tolerance,
                               int properOnly, Point2D offset, int debuglevel)
    : reader_(reader), nodes_(nodes), t_(tolerance), properOnly_(properOnly), offset_(offset), debug_(debuglevel > 0)
{
}

Meeting MeetingHandler::meetingOf(const LineSegment& S1, const LineSegment& S2, AidGrid& grid, int cell) const
{
    Meeting m;
    // A crossing point lies in both end-point boxes (widened by 1e-9 where
    // narrow), a touching end within the tolerance of the other segment.
    if (segmentBoxesApart(S1, S2, (properOnly_ == 1 ? 0.0 : t_) + 1e-8))
        return m;
    Point2D P(0.0, 0.0);
    const bool meets = properOnly_ == 1 ? S1.intersect(S2, P) : S1.intersectOrTouch(S2, P, t_);
    // Each meeting is handled in the one cell that contains its point.
    if (!meets || grid.setCurrentCell(P) != cell)
        return m;
    m.point = P;
    const bool e1s = P.equals(S1.start, t_);
    const bool e1e = P.equals(S1.end, t_);
    const bool e2s = P.equals(S2.start, t_);
    const bool e2e = P.equals(S2.end, t_);
    const bool onEnd1 = e1s || e1e;
    const bool onEnd2 = e2s || e2e;
    if (!onEnd1 && !onEnd2) {
        m.kind = Meeting::newCrossing;
    } else if (!onEnd1) {
        m.kind = Meeting::newForFirst;
        m.secondAtEnd = !e2s;
    } else if (!onEnd2) {
        m.kind = Meeting::newForSecond;
        m.firstAtEnd = !e1s;
    } else {
        m.kind = Meeting::nearestEnds;
        for (std::uint8_t k = 0; k < 4; ++k) {
            const EndPairing& pairing = kPairings[k];
            if (endOf(S1, pairing.firstAtEnd).equals(endOf(S2, pairing.secondAtEnd), t_)) {
                m.kind = Meeting::commonEnd;
                m.match = k;
                m.firstAtEnd = pairing.firstAtEnd;
                m.secondAtEnd = pairing.secondAtEnd;
                break;
            }
        }
        if (m.kind == Meeting::nearestEnds) {
            // The end of each segment nearer to the point, the end on a tie.
            m.firstAtEnd = (S1.end - P).squaredLength() <= (S1.start - P).squaredLength();
            m.secondAtEnd = (S2.end - P).squaredLength() <= (S2.start - P).squaredLength();
        }
    }
    return m;
}

void MeetingHandler::visit(AidGrid& grid, int cell, int p1, int s1, int p2, int s2)
{
    const LineSegment& S1 = reader_.polygons[static_cast<std::size_t>(p1)].segments[static_cast<std::size_t>(s1)];
    const LineSegment& S2 = reader_.polygons[static_cast<std::size_t>(p2)].segments[static_cast<std::size_t>(s2)];
    const Meeting m = meetingOf(S1, S2, grid, cell);
    if (m.kind != Meeting::none)
        apply(p1, s1, p2, s2, m);
}

void MeetingHandler::apply(int p1, int s1, int p2, int s2, const Meeting& m)
{
    Polygon& poly1 = reader_.polygons[static_cast<std::size_t>(p1)];
    Polygon& poly2 = reader_.polygons[static_cast<std::size_t>(p2)];
    const LineSegment& S1 = poly1.segments[static_cast<std::size_t>(s1)];
    const LineSegment& S2 = poly2.segments[static_cast<std::size_t>(s2)];
    const Point2D P = m.point;

    switch (m.kind) {
    case Meeting::none:
        return;
    case Meeting::newCrossing: {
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
    case Meeting::newForFirst:
        newForOne(1, p1, s1, p2, m.secondAtEnd ? s2 + 1 : s2, !m.secondAtEnd, S1, S2, P);
        return;
    case Meeting::newForSecond:
        newForOne(2, p2, s2, p1, m.firstAtEnd ? s1 + 1 : s1, !m.firstAtEnd, S1, S2, P);
        return;
    case Meeting::commonEnd: {
        // Both segments end at the meeting point: the end node of the first
        // polygon's segment is kept, the second polygon's ring is redirected to it.
        const EndPairing& pairing = kPairings[m.match];
        const int keptPosition = m.firstAtEnd ? s1 + 1 : s1;
        const int replacedPosition = m.secondAtEnd ? s2 + 1 : s2;
        const int K = ringAt(poly1, keptPosition);
        const int firstStored = m.firstAtEnd ? S1.nodeB : S1.nodeA;
        const int secondStored = m.secondAtEnd ? S2.nodeB : S2.nodeA;
        if (secondStored != firstStored) {
            if (debug_) {
                std::cout << pairing.firstLabel << p1 << " segment " << s1 << pairing.secondLabel << p2 << " segment "
                          << s2 << " but different pnum" << '\n';
                std::cout << std::fixed << "occurence at " << (endOf(S1, m.firstAtEnd) + offset_) << '\n';
            }
            node(nodes_, ringAt(poly2, replacedPosition)).remove = 2;
            redirect(p2, replacedPosition, K);
        }
        keep(K, p1 != p2);
        return;
    }
    case Meeting::nearestEnds: {
        // No end of S1 lies at an end of S2: the ends nearest to the meeting point are joined.
        if (debug_) {
            std::cout << "intersection = " << P << " i P1 = " << S1.start << " i P2 = " << S1.end << '\n';
            std::cout << "intersection = " << P << " j P1 = " << S2.start << " j P2 = " << S2.end << '\n';
        }
        const int k1 = m.firstAtEnd ? s1 + 1 : s1;
        const int k2 = m.secondAtEnd ? s2 + 1 : s2;
        const int K = ringAt(poly1, k1);
        if (ringAt(poly2, k2) == K)
            return;
        node(nodes_, ringAt(poly2, k2)).remove = 2;
        redirect(p2, k2, K);
        keep(K, p1 != p2);
        return;
    }
    }
}

// The meeting point is an end of one segment only: that end's node, at ring
// position `position` of polygon `other`, is queued into segment `segment` of
// polygon p, the pair's polygon `which` (1 or 2), for which the point is new.
void MeetingHandler::newForOne(int which, int p, int segment, int other, int position, bool atStart,
                               const LineSegment& S1, const LineSegment& S2, Point2D P)
{
    const int N = ringAt(reader_.polygons[static_cast<std::size_t>(other)], position);
    if (debug_) {
        std::cout << std::fixed << "intersection at " << (P + offset_) << " only new for polygon " << which << " " << p
                  << " segment " << segment << ", existing in polygon " << 3 - which << " " << other << '\n';
        writeSegmentLines(S1, S2, offset_);
        if (atStart)
            std::cout << std::fixed << "Inserting point " << (nodeAt(nodes_, N) + offset_) << " into polygon " << which
                      << '\n';
    }
    reader_.polygons[static_cast<std::size_t>(p)].insertions[segment + 1].push_back(N);
    node(nodes_, N).remove = 0;
    node(nodes_, N).equalp = 1;
}

// Puts node K at a ring position in place of the node there. The first and
// the closing entry of a closed ring hold one node; both take K, so that the
// ring stays closed when its old node is dropped as merged away. Only the
// segments at the changed entries are rebuilt: the others stay as they are,
// since the crossing search moves no node.
void MeetingHandler::redirect(int polygon, int position, int K)
{
    Polygon& p = reader_.polygons[static_cast<std::size_t>(polygon)];
    std::vector<std::int32_t>& ring = p.ring;
    const int last = static_cast<int>(ring.size()) - 1;
    const bool closed = last > 0 && ring.front() == ring.back();
    int other = -1;
    if (closed && position == 0)
        other = last;
    else if (closed && position == last)
        other = 0;
    for (const int at : {position, other}) {
        if (at < 0)
            continue;
        ring[static_cast<std::size_t>(at)] = K;
        p.rebuildSegmentsAt(at, nodes_);
        if (segmentChanged) {
            // The segments that end and start at the entry.
            if (at > 0)
                segmentChanged(polygon, at - 1);
            if (at < last)
                segmentChanged(polygon, at);
        }
    }
}

void MeetingHandler::keep(int K, bool shared)
{
    node(nodes_, K).remove = 0;
    if (shared)
        node(nodes_, K).equalp = 1;
}
