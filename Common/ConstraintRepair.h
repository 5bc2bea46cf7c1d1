#pragma once
// Makes the nodes and segments handed to a mesher a clean planar input.
//
// The model preparation snaps nodes onto segments and inserts the points where
// segments cross, but it leaves configurations that no mesher can keep as
// given: nodes a rounding error apart, a node a hair's breadth from a segment
// it does not end (a simplified ring folding back on itself leaves such a
// spike), segments that still cross. The Triangle library may never finish on
// them, and a mesher that leaves such an entity out opens the contour it
// belongs to, and with it the domain. Here they are resolved without losing a
// contour:
//   - points closer than the tolerance are merged into the first of them;
//   - a segment that passes within the tolerance of a point it does not end
//     is split at that point;
//   - two segments that cross are both split at a new point at the crossing;
//   - a segment whose ends merged is dropped.
// Split segments keep their direction, their place in the list and their code
// on every piece, so walks along a ring stay walks. The rounds repeat until
// nothing changes (a new crossing point may come near another segment).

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
    // False when the rounds ran out before the input came clean; unresolvedAt
    // then names a place that is still not clean.
    bool clean = true;
    Point2D unresolvedAt{0.0, 0.0};
};

// Resolves the input as described above. Every coordinate must be finite and
// every point number valid; tolerance > 0.
ConstraintRepair repairConstraints(const std::vector<Point2D>& points, const std::vector<RepairSegment>& segments,
                                   double tolerance);

// The tolerance for an input that spans extent metres: well above the
// rounding of coordinates of that size and of the mesher layer's own
// conflict tolerance, far below any detail of a model.
double repairTolerance(double extent);
