#pragma once
// One meeting of two polygon segments in the crossing search: what kind of
// meeting it is, which depends on the two segments alone, and what is done
// about it (Polygon::insertions, node flags, ring redirections).

#include "Common/LineSegment.h"
#include "Common/Point2D.h"
#include "Common/PolygonNode.h"

#include <cstdint>
#include <functional>
#include <vector>

struct AidGrid;
class PolygonFileReader;

struct Meeting {
    enum Kind : std::uint8_t {
        none,          // no meeting, or one handled in another cell
        newCrossing,   // the point is new to both rings
        newForFirst,   // an end of the second segment lies on the first
        newForSecond,  // an end of the first segment lies on the second
        commonEnd,     // an end of each segment at the point, and the two ends together
        nearestEnds    // an end of each segment at the point, the two ends apart
    };
    Kind kind = none;
    Point2D point{0.0, 0.0};
    // The end of the first segment that the meeting concerns (its end, else
    // its start): for newForSecond, commonEnd and nearestEnds.
    bool firstAtEnd = false;
    // The same for the second segment: for newForFirst, commonEnd and nearestEnds.
    bool secondAtEnd = false;
    std::uint8_t match = 0;  // commonEnd: which pairing of the ends, 0 .. 3
};

class MeetingHandler {
public:
    MeetingHandler(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double tolerance, int properOnly,
                   Point2D offset, int debuglevel);

    // How S1 meets S2 (S1 the segment of the earlier grid entry) as handled in
    // the given cell: none when they do not meet or their meeting point lies
    // in another cell. Only the cell search of the grid is touched.
    Meeting meetingOf(const LineSegment& S1, const LineSegment& S2, AidGrid& grid, int cell) const;

    // Segment s1 of polygon p1 and segment s2 of polygon p2, as they stand:
    // their meeting in the cell and what it asks for.
    void visit(AidGrid& grid, int cell, int p1, int s1, int p2, int s2);

    bool debug() const { return debug_; }

    // When set, told (polygon index, segment index) of every segment that a
    // redirected ring entry changes.
    std::function<void(int, int)> segmentChanged;

private:
    void apply(int p1, int s1, int p2, int s2, const Meeting& m);
    void newForOne(int which, int p, int segment, int other, int position, bool atStart, const LineSegment& S1,
                   const LineSegment& S2, Point2D P);
    void redirect(int polygon, int position, int K);
    void keep(int K, bool shared);

    PolygonFileReader& reader_;
    std::vector<PolygonNode>& nodes_;
    const double t_;
    const int properOnly_;
    const Point2D offset_;
    const bool debug_;
};
