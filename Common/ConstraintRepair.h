#pragma once
// Makes the nodes and segments handed to a mesher a clean planar input.
//
// The model preparation snaps nodes onto segments and inserts the points where
// segments cross, but it leaves configurations that no mesher can keep as
// given: nodes a rounding error apart, a node a hair's breadth from a segment
// it does not end (a simplified ring folding back on itself leaves such a
// spike), segments that still cross, segments that overlap (a street given
// twice). The Triangle library may never finish on them, and a mesher that
// leaves such an entity out opens the contour it belongs to, and with it the
// domain. Here they are resolved without losing a contour:
//   - points closer than the tolerance are merged into the first of them;
//   - a segment that passes within the tolerance of a point it does not end
//     is split at that point;
//   - two segments that lie on one line, or so nearly that an end of either
//     lies within the tolerance of the other, overlap: each is split at the
//     ends of the other that lie on it, so that the overlap becomes pieces
//     that both share (one line given twice, in one direction or in both);
//   - two segments that cross are both split at a new point at the crossing,
//     also where they cross at a tiny angle;
//   - a segment whose ends merged is dropped.
// Split segments keep their direction, their place in the list and their code
// on every piece, so walks along a ring stay walks. The rounds repeat until
// nothing changes (a new crossing point may come near another segment).
//
// Three points each within the tolerance of the segment between the other two
// (a triangle with sides a little over the tolerance) would split each
// other's segments without end; they are merged into the first of them.
//
// A clean result holds: no two points that stay (input points and added
// points) closer than the tolerance; no two pieces that cross; no piece that
// passes within the tolerance of a point it does not end; the pieces of every
// input segment walk from its first end to its second end (each as merged),
// within a few tolerances of it: at most one further for each of the (at most
// 16) rounds, besides the distance by which merges moved points. Every point
// made is finite.

#include "Common/Point2D.h"

#include <cstddef>
#include <vector>

struct RepairSegment {
    int first;  // point numbers, 0-based
    int second;
    int code;
};

struct ConstraintRepair {
    // Per input point: the point it was merged into (itself when it is kept).
    std::vector<int> representative;
    // Points made at crossings; they are numbered after the input points.
    std::vector<Point2D> added;
    // Segments in input order, each replaced by its pieces.
    std::vector<RepairSegment> segments;
    // Per piece: the input segment it comes from.
    std::vector<std::size_t> origin;
    std::size_t mergedPoints = 0;
    std::size_t splitSegments = 0;
    // Crossings found, with the two input segments of each.
    struct Crossing {
        Point2D at;
        std::size_t segmentA;
        std::size_t segmentB;
    };
    std::vector<Crossing> crossings;
    // False when the rounds (16) ran out before the input came clean; unresolvedAt
    // then names a place that is still not clean.
    bool clean = true;
    Point2D unresolvedAt{0.0, 0.0};
    // An internal fault: the crossing of the input segments faultSegmentA and
    // faultSegmentB did not come out as a finite point (coordinates beyond
    // what double arithmetic can take the difference of). The repair stops
    // there without that point; clean is false too, and the result is not a
    // mesher's input.
    bool faulted = false;
    std::size_t faultSegmentA = 0;
    std::size_t faultSegmentB = 0;
};

// Resolves the input as described above. Every coordinate must be finite and
// every point number valid; tolerance > 0.
ConstraintRepair repairConstraints(const std::vector<Point2D>& points, const std::vector<RepairSegment>& segments,
                                   double tolerance);

// The first step of the repair on its own: per point, the point it is merged
// into (the lowest number of its group; itself when it stays). Two points are
// of one group when a chain of points leads from one to the other with every
// step within the tolerance (|dx| <= tolerance and dx^2 + dy^2 <=
// tolerance^2). The work grows with the number of points and of the pairs
// closer than about twice the tolerance, however the points lie (all on one
// line, too). Every coordinate must be finite; tolerance > 0.
std::vector<int> mergeClosePoints(const std::vector<Point2D>& points, double tolerance);

// The tolerance for an input that spans extent metres: well above the
// rounding of coordinates of that size and of the mesher layer's own
// conflict tolerance, far below any detail of a model.
double repairTolerance(double extent);
