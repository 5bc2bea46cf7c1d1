#include "Common/LineSegment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace line_segment_test {

namespace {

LineSegment seg(double ax, double ay, double bx, double by)
{
    LineSegment s;
    s.set(Point2D(ax, ay), Point2D(bx, by));
    return s;
}

} // namespace

TEST(LineSegment, DerivedFieldsOfAnOrdinarySegment)
{
    LineSegment s;
    s.nodeA = 7;
    s.segmentCode = 1203;
    s.set(Point2D(1, 2), Point2D(4, 6));
    EXPECT_DOUBLE_EQ(s.length, 5.0);
    EXPECT_DOUBLE_EQ(s.squaredLength, 25.0);
    EXPECT_DOUBLE_EQ(s.unitDirection.x, 0.6);
    EXPECT_DOUBLE_EQ(s.unitDirection.y, 0.8);
    // Right-hand normal when looking from start to end.
    EXPECT_DOUBLE_EQ(s.normal.x, 0.8);
    EXPECT_DOUBLE_EQ(s.normal.y, -0.6);
    EXPECT_DOUBLE_EQ(s.offset, 0.8 * 1 - 0.6 * 2);
    EXPECT_DOUBLE_EQ(s.box.min.x, 1);
    EXPECT_DOUBLE_EQ(s.box.max.y, 6);
    // set leaves node indices and segment code alone.
    EXPECT_EQ(s.nodeA, 7);
    EXPECT_EQ(s.segmentCode, 1203);
    s.setWithNodes(3, 4, Point2D(0, 0), Point2D(1, 0));
    EXPECT_EQ(s.nodeA, 3);
    EXPECT_EQ(s.nodeB, 4);
    EXPECT_DOUBLE_EQ(s.dotDirection(Point2D(2, 5)), 2.0);
}

TEST(LineSegment, ZeroLengthSegment)
{
    const LineSegment s = seg(0, 0, 0, 0);
    EXPECT_EQ(s.length, 1.0);
    EXPECT_EQ(s.squaredLength, 0.0);
    EXPECT_EQ(s.unitDirection.x, 0.0);
    EXPECT_EQ(s.normal.y, 0.0);
    Point2D foot(9, 9);
    EXPECT_DOUBLE_EQ(s.distanceWithFoot(Point2D(3, 4), foot), 5.0);
    EXPECT_EQ(foot.x, 0.0);
    EXPECT_EQ(foot.y, 0.0);
    EXPECT_EQ(s.side(Point2D(3, 4)), 0);
    EXPECT_EQ(s.side(Point2D(-3, 1)), 0);
    // Squared length at most 1e-14 (inclusive) measures from the start, even
    // though the length itself is kept.
    const LineSegment shortOne = seg(0, 0, 5e-8, 0);
    EXPECT_EQ(shortOne.length, 5e-8);
    EXPECT_NEAR(shortOne.distanceWithFoot(Point2D(2.5e-8, 1), foot), 1.0, 1e-12);
    EXPECT_EQ(foot.x, 0.0);
}

TEST(LineSegment, DistanceAndFootInEachRange)
{
    const LineSegment s = seg(0, 0, 10, 0);
    struct Case { Point2D p; double distance; Point2D foot; };
    const Case cases[] = {
        {{-3, 4}, 5.0, {0, 0}},   // before the start
        {{4, -2}, 2.0, {4, 0}},   // beside the segment
        {{13, 4}, 5.0, {10, 0}},  // beyond the end
        {{10, 1}, 1.0, {10, 0}},  // t exactly 1 counts as beside
    };
    for (const Case& c : cases) {
        Point2D foot(-99, -99);
        EXPECT_DOUBLE_EQ(s.distanceWithFoot(c.p, foot), c.distance) << c.p.x << "," << c.p.y;
        EXPECT_DOUBLE_EQ(foot.x, c.foot.x);
        EXPECT_DOUBLE_EQ(foot.y, c.foot.y);
        EXPECT_DOUBLE_EQ(s.distance(c.p), c.distance);
    }
}

TEST(LineSegment, ContainsPointBoundIsInclusive)
{
    const LineSegment s = seg(0, 0, 10, 0);
    EXPECT_TRUE(s.containsPoint(Point2D(5, 0.5), 0.5));    // |dy| == tol: inclusive
    EXPECT_FALSE(s.containsPoint(Point2D(5, 0.5), 0.49));
    EXPECT_TRUE(s.containsPoint(Point2D(10.25, 0), 0.25)); // foot is the end, dx == tol
    EXPECT_FALSE(s.containsPoint(Point2D(10.3, 0), 0.25));
}

TEST(LineSegment, SideToleranceIsStrict)
{
    const LineSegment s = seg(0, 0, 10, 0); // normal (0, -1): right is below
    EXPECT_EQ(s.side(Point2D(3, 5e-7)), 0);
    EXPECT_EQ(s.side(Point2D(3, -2e-6)), 1);
    EXPECT_EQ(s.side(Point2D(3, 2e-6)), -1);
    EXPECT_EQ(s.side(Point2D(3, -1e-6)), 1); // |d| == 1e-6 is not below the bound
}

TEST(LineSegment, EndpointBoxWidensOnlyNarrowSides)
{
    const LineSegment vertical = seg(1, 0, 1, 2);
    EXPECT_TRUE(vertical.inEndpointBox(Point2D(1 + 0.9e-9, 1)));
    EXPECT_FALSE(vertical.inEndpointBox(Point2D(1 + 1.1e-9, 1)));
    EXPECT_TRUE(vertical.inEndpointBox(Point2D(1, 2)));     // bounds inclusive
    EXPECT_FALSE(vertical.inEndpointBox(Point2D(1, 2.01)));
    const LineSegment diagonal = seg(0, 0, 1, 1);
    EXPECT_FALSE(diagonal.inEndpointBox(Point2D(1 + 0.5e-9, 0.5)));
}

TEST(LineSegment, Intersect)
{
    Point2D p(-1, -1);
    // X crossing.
    EXPECT_TRUE(seg(0, 0, 2, 2).intersect(seg(0, 2, 2, 0), p));
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.y, 1.0);
    // T junction: the other segment ends exactly on this one.
    EXPECT_TRUE(seg(0, 0, 4, 0).intersect(seg(2, 3, 2, 0), p));
    EXPECT_DOUBLE_EQ(p.x, 2.0);
    EXPECT_DOUBLE_EQ(p.y, 0.0);
    // Crossing at an end point of both.
    EXPECT_TRUE(seg(0, 0, 1, 0).intersect(seg(1, 0, 1, 1), p));
    // Parallel and collinear overlapping: false, point untouched.
    p = Point2D(-1, -1);
    EXPECT_FALSE(seg(0, 0, 10, 0).intersect(seg(0, 1, 10, 1), p));
    EXPECT_FALSE(seg(0, 0, 10, 0).intersect(seg(2, 0, 12, 0), p));
    // Parameter on the other segment out of range: point untouched.
    EXPECT_FALSE(seg(0, 0, 10, 0).intersect(seg(5, 1, 5, 3), p));
    EXPECT_EQ(p.x, -1.0);
    // In range on the other, outside this one: false, but the candidate is written.
    EXPECT_FALSE(seg(0, 0, 1, 0).intersect(seg(2, -1, 2, 1), p));
    EXPECT_DOUBLE_EQ(p.x, 2.0);
    EXPECT_DOUBLE_EQ(p.y, 0.0);
}

TEST(LineSegment, IntersectOrTouch)
{
    Point2D p(-1, -1);
    // Collinear overlap: the other segment's start lies on this one.
    EXPECT_TRUE(seg(0, 0, 10, 0).intersectOrTouch(seg(2, 0, 12, 0), p, 1e-3));
    EXPECT_DOUBLE_EQ(p.x, 2.0);
    // Touch bound is strict: distance 0.5 against tol 0.5 is no touch.
    p = Point2D(-1, -1);
    EXPECT_FALSE(seg(0, 0, 10, 0).intersectOrTouch(seg(5, 0.5, 5, 3), p, 0.5));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_TRUE(seg(0, 0, 10, 0).intersectOrTouch(seg(5, 0.5, 5, 3), p, 0.5000001));
    EXPECT_DOUBLE_EQ(p.y, 0.5);
    // Other end near this segment.
    EXPECT_TRUE(seg(0, 0, 10, 0).intersectOrTouch(seg(5, 3, 5, 0.1), p, 0.2));
    EXPECT_DOUBLE_EQ(p.y, 0.1);
    // This segment's end near the other one.
    EXPECT_TRUE(seg(0, 0, 4.95, 0).intersectOrTouch(seg(5, -3, 5, 3), p, 0.1));
    EXPECT_DOUBLE_EQ(p.x, 4.95);
}

TEST(LineSegment, IntersectionCellsAppendToPointList)
{
    LineSegment scan = seg(0.5, 0, 0.5, 10);
    const std::vector<LineSegment> others = {seg(0, 2.5, 1, 2.5), seg(3, 0, 3, 5), seg(1, 7.5, 0, 7.5)};
    std::vector<Point2D> points = {Point2D(42, 42)};
    const std::vector<std::int32_t> cells = scan.intersectionCells(others, 1, 2.0, -1.0, points);
    ASSERT_EQ(cells, (std::vector<std::int32_t>{1, 4})); // trunc(3.5 / 2), trunc(8.5 / 2)
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].x, 42.0);
    EXPECT_DOUBLE_EQ(points[2].y, 7.5);
    // Axis 0 uses x.
    const std::vector<std::int32_t> xCells = seg(0, 1, 10, 1).intersectionCells({seg(7.5, 0, 7.5, 2)}, 0, 1.0, 0.0, points);
    EXPECT_EQ(xCells, (std::vector<std::int32_t>{7}));
    // Below the origin the cell index is truncated toward zero, not floored.
    EXPECT_EQ(scan.intersectionCells({seg(0, 2.5, 1, 2.5)}, 1, 2.0, 3.0, points),
              (std::vector<std::int32_t>{0}));
}

TEST(LineSegment, SameEndpointsAndNodes)
{
    const LineSegment s = seg(0, 0, 1, 1);
    bool same = false;
    EXPECT_TRUE(s.sameEndpoints(seg(0.00005, 0, 1, 1), 1e-4, same));
    EXPECT_TRUE(same);
    EXPECT_TRUE(s.sameEndpoints(seg(1, 1, 0, 0.00005), 1e-4, same));
    EXPECT_FALSE(same);
    same = true;
    EXPECT_FALSE(s.sameEndpoints(seg(0.0001, 0, 1, 1), 1e-4, same)); // distance == tol: strict
    EXPECT_TRUE(same);                                               // untouched

    LineSegment a;
    a.setWithNodes(3, 8, Point2D(0, 0), Point2D(1, 0));
    LineSegment b;
    b.setWithNodes(8, 3, Point2D(5, 5), Point2D(6, 6));
    LineSegment c;
    c.setWithNodes(3, 9, Point2D(0, 0), Point2D(1, 0));
    EXPECT_TRUE(a.sameNodes(b));
    EXPECT_FALSE(a.sameNodes(c));
}

TEST(LineSegment, Subdivide)
{
    const LineSegment s = seg(0, 0, 10, 0);
    const std::vector<Point2D> three = s.subdivide(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[0].x, 2.5);
    EXPECT_DOUBLE_EQ(three[1].x, 5.0);
    EXPECT_DOUBLE_EQ(three[2].x, 7.5);
    const std::vector<Point2D> one = s.subdivide(10);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].x, 5.0);
    EXPECT_TRUE(s.subdivide(11).empty());
    EXPECT_TRUE(s.subdivide(0).empty());
    EXPECT_TRUE(s.subdivide(-2).empty());
    EXPECT_TRUE(s.subdivide(1e-300).empty()); // count beyond any list
    const std::vector<Point2D> slanted = seg(1, 1, 4, 5).subdivide(2.4); // length 5 -> 3 parts
    ASSERT_EQ(slanted.size(), 2u);
    EXPECT_DOUBLE_EQ(slanted[1].x, 3.0);
    EXPECT_DOUBLE_EQ(slanted[1].y, 1 + 8.0 / 3.0);
}

TEST(SegmentFunctions, PointSegmentDistanceWithProjection)
{
    Point2D foot(-9, -9);
    Point2D nearest(-8, -8);
    // Degenerate segment: |a - p|, outputs untouched.
    EXPECT_DOUBLE_EQ(pointSegmentDistanceWithProjection(Point2D(3, 4), Point2D(0, 0), Point2D(5e-10, 0), foot, nearest), 5.0);
    EXPECT_EQ(foot.x, -9.0);
    EXPECT_EQ(nearest.x, -8.0);
    // Beside.
    EXPECT_DOUBLE_EQ(pointSegmentDistanceWithProjection(Point2D(2, 3), Point2D(0, 0), Point2D(4, 0), foot, nearest), 3.0);
    EXPECT_DOUBLE_EQ(foot.x, 2.0);
    EXPECT_DOUBLE_EQ(nearest.x, 2.0);
    // Beyond b: foot on the carrier line, nearest is b.
    EXPECT_DOUBLE_EQ(pointSegmentDistanceWithProjection(Point2D(7, 4), Point2D(0, 0), Point2D(4, 0), foot, nearest), 5.0);
    EXPECT_DOUBLE_EQ(foot.x, 7.0);
    EXPECT_DOUBLE_EQ(nearest.x, 4.0);
    // Before a: nearest is a.
    EXPECT_DOUBLE_EQ(pointSegmentDistance(Point2D(-3, -4), Point2D(0, 0), Point2D(4, 0)), 5.0);
}

TEST(SegmentFunctions, IntersectLines)
{
    Point2D p(-1, -1);
    bool onBoth = true;
    bool onFirst = true;
    // Crossing beyond the end of line a.
    EXPECT_TRUE(intersectLines(Point2D(0, 0), Point2D(1, 0), Point2D(3, -1), Point2D(3, 1), p, onBoth, onFirst));
    EXPECT_DOUBLE_EQ(p.x, 3.0);
    EXPECT_FALSE(onFirst);
    EXPECT_FALSE(onBoth);
    // On a (at t == 1, closed), beyond b.
    EXPECT_TRUE(intersectLines(Point2D(0, 0), Point2D(3, 0), Point2D(3, 1), Point2D(3, 2), p, onBoth, onFirst));
    EXPECT_TRUE(onFirst);
    EXPECT_FALSE(onBoth);
    // On both, s exactly 0.
    EXPECT_TRUE(intersectLines(Point2D(0, 0), Point2D(4, 0), Point2D(2, 0), Point2D(2, 5), p, onBoth, onFirst));
    EXPECT_TRUE(onBoth);
    EXPECT_DOUBLE_EQ(p.x, 2.0);
    // Parallel: false, flags cleared, point untouched.
    p = Point2D(-1, -1);
    EXPECT_FALSE(intersectLines(Point2D(0, 0), Point2D(1, 1), Point2D(0, 1), Point2D(1, 2), p, onBoth, onFirst));
    EXPECT_FALSE(onBoth);
    EXPECT_FALSE(onFirst);
    EXPECT_EQ(p.x, -1.0);
}

} // namespace line_segment_test
