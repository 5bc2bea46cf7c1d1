#pragma once
// A straight segment between two points with the derived quantities that the
// distance, side and intersection tests need, computed once when it is set.
// Tolerances are absolute lengths in model units.

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"

#include <cstdint>
#include <vector>

struct LineSegment {
    double length = 0.0;          // |end - start|, 1.0 when below 1e-12
    double offset = 0.0;          // normal . start
    double squaredLength = 0.0;   // |end - start|^2, never replaced
    std::int32_t nodeA = 0;       // start node in the owner's node list
    std::int32_t nodeB = 0;       // end node
    std::int32_t segmentCode = 0; // polygon number * 100 + segment class (mesh segments)
    Point2D start{0.0, 0.0};
    Point2D end{0.0, 0.0};
    Point2D direction{0.0, 0.0};     // end - start
    Point2D unitDirection{0.0, 0.0}; // direction / length
    Point2D normal{0.0, 0.0};        // right-hand unit normal
    BoundingBox box{Point2D(0.0, 0.0), Point2D(0.0, 0.0)};
    std::vector<std::int32_t> cells; // bin-grid cells of the segment

    // Computes every derived field; node indices and segment code stay.
    void set(Point2D s, Point2D e);
    void setWithNodes(std::int32_t a, std::int32_t b, Point2D s, Point2D e);

    // Distance from p to the segment; foot is the nearest segment point.
    double distanceWithFoot(Point2D p, Point2D& foot) const;
    double distance(Point2D p) const;
    // The foot of p lies in the square of half-width tol around p (inclusive).
    bool containsPoint(Point2D p, double tol) const;
    // 0 within 1e-6 (strict) of the carrier line, 1 on the right, -1 on the left.
    int side(Point2D p) const;
    double dotDirection(Point2D p) const { return p.dot(direction); }

    bool intersect(const LineSegment& other, Point2D& point) const;
    // p in the end-point box, a side narrower than 2e-9 widened by 1e-9 each way.
    bool inEndpointBox(Point2D p) const;
    bool intersectOrTouch(const LineSegment& other, Point2D& point, double tol) const;
    // Cells (trunc((coordinate - origin) / cellSize)) of the crossings with the
    // given segments along axis 0 (x) or 1 (y); the crossings are appended to points.
    std::vector<std::int32_t> intersectionCells(const std::vector<LineSegment>& segments, int axis,
                                                double cellSize, double origin,
                                                std::vector<Point2D>& points) const;
    bool sameEndpoints(const LineSegment& other, double tol, bool& sameDirection) const;
    bool sameNodes(const LineSegment& other) const;
    // Interior points dividing the segment into equal parts no longer than
    // spacing; none for a spacing of 0 or less.
    std::vector<Point2D> subdivide(double spacing) const;
};

double pointSegmentDistance(Point2D p, Point2D a, Point2D b);
// foot: on the carrier line; nearest: nearest point of the segment. Neither is
// written when a and b lie closer than 1e-9.
double pointSegmentDistanceWithProjection(Point2D p, Point2D a, Point2D b, Point2D& foot,
                                          Point2D& nearest);
// false for parallel lines (point and flags then unchanged apart from the flags
// cleared); otherwise point is the crossing and the flags tell the closed ranges.
bool intersectLines(Point2D a0, Point2D a1, Point2D b0, Point2D b1, Point2D& point, bool& onBoth,
                    bool& onFirst);
