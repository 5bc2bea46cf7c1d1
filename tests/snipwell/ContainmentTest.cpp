// Snipwell's inside test for one polygon: the ring itself counts as inside.
#include "snipwell/BoundarySet.h"
#include "snipwell/Containment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace containment_test {

namespace {

// One table row: a ring as given, whether it is closed by repeating its first index, and the
// points that must test inside (ring included) or outside.
struct Shape {
    std::string name;
    std::vector<Point2D> ring;
    // When true, setOf appends the first node index again, so the closing edge is present as a
    // repeated index instead of being left implied.
    bool closeByIndex;
    std::vector<Point2D> inside;   // on the ring or in the interior
    std::vector<Point2D> outside;
};

// Fills a boundary set with one polygon of the given ring.
snipwell::BoundarySet setOf(const std::vector<Point2D>& points, bool closeByIndex)
{
    // All the shape's nodes go into set.points, and polygon 0's ring holds indices into that list.
    snipwell::BoundarySet set;
    Polygon polygon;
    for (const Point2D& p : points) {
        appendPolygonNode(p, set.points);
        // The ring stores the index that lastPolygonNodeIndex reports right after each append, so
        // ring entries refer to entries of set.points.
        polygon.ring.push_back(lastPolygonNodeIndex(set.points));
    }
    // The empty check keeps front() from being called on the ring of the "no point" shape.
    if (closeByIndex && !points.empty()) polygon.ring.push_back(polygon.ring.front());
    // Called only once the ring is complete, including any repeated closing index.
    polygon.computeBoundingBox(set.points);
    set.polygons.push_back(polygon);
    return set;
}

} // namespace

TEST(Containment, RingCountsAsInsideForEveryShape)
{
    // Every outside point lies this far beyond the ring. Both tests must resolve a gap of 1e-7,
    // not only clearly separate points.
    const double off = 1e-7;
    // A notched ring: the notch (3..7 wide, down to y = 4) is cut from the
    // top, and the bottom edge runs through a vertex at (5, 0).
    const std::vector<Point2D> notched = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {7, 10},
                                          {7, 4}, {3, 4}, {3, 10}, {0, 10}};
    // Degenerate rings are included. With two points, the segment between them counts as inside:
    // (3.5,4) is the midpoint of (1,7)-(6,1), since 7 - 1.2 * 2.5 = 4. A single point is inside
    // only when closed by its own index. An empty ring holds nothing, not even (0,0).
    const std::vector<Shape> shapes = {
        {"counter-clockwise square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false,
         {{5, 0}, {10, 5}, {5, 10}, {0, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}},
         {{5, -off}, {10 + off, 5}, {5, 10 + off}, {-off, 5}, {-off, -off}}},
        {"clockwise square closed by its first index", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true,
         {{5, 0}, {10, 5}, {5, 10}, {0, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}},
         {{5, -off}, {10 + off, 5}, {5, 10 + off}, {-off, 5}, {10 + off, 10 + off}}},
        {"notched ring", notched, false,
         {{2.5, 0}, {5, 0}, {7.5, 0}, {5, 4}, {3, 4}, {7, 4}, {1.5, 10}, {8.5, 10}, {3, 7}, {7, 7}, {0, 10},
          {3, 10}, {7, 10}, {10, 10}, {5, 2}},
         {{5, 4 + off}, {5, -off}, {1.5, 10 + off}, {3 + off, 7}, {7 - off, 7}, {5, 7}, {-off, 0}}},
        {"two points", {{1, 7}, {6, 1}}, false,
         {{1, 7}, {6, 1}, {3.5, 4}, {2.25, 5.5}, {4.75, 2.5}, {1.625, 6.25}},
         {{3.5, 4 + off}, {3.5 + off, 4}, {6 + off, 1}, {1 - off, 7}, {2, 5.8}}},
        {"two points closed by the first index", {{1, 7}, {6, 1}}, true, {{3.5, 4}, {6, 1}}, {{3.5, 4 - off}}},
        {"one point closed by its index", {{2, 3}}, true, {{2, 3}}, {{2, 3 + off}}},
        {"one point", {{2, 3}}, false, {}, {{2, 3}}},
        {"no point", {}, false, {}, {{0, 0}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Each shape gets its own set, so pointInBoundaries sees exactly this one polygon.
        snipwell::BoundarySet set = setOf(shape.ring, shape.closeByIndex);
        for (const Point2D& p : shape.inside) {
            // The single-polygon test and the whole-set test must agree on every listed point,
            // because the set holds only this polygon.
            EXPECT_TRUE(snipwell::containsInclusive(set.polygons[0], p, set.points)) << "(" << p.x << ", " << p.y << ")";
            EXPECT_TRUE(snipwell::pointInBoundaries(set, p)) << "(" << p.x << ", " << p.y << ")";
        }
        for (const Point2D& p : shape.outside) {
            EXPECT_FALSE(snipwell::containsInclusive(set.polygons[0], p, set.points))
                << "(" << p.x << ", " << p.y << ")";
            EXPECT_FALSE(snipwell::pointInBoundaries(set, p)) << "(" << p.x << ", " << p.y << ")";
        }
    }
}

TEST(Containment, BrindlesOwnRingTestKeepsItsHorizontalEdgeRule)
{
    // The mesh stages rely on the uneven rule of classifyPoint: the bottom
    // edge of the counter-clockwise square is not ring to it.
    snipwell::BoundarySet set = setOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    // All three calls use the same point on the bottom edge. classifyPoint must give -1 and
    // contains false, while containsInclusive gives true, so a change that makes either rule
    // follow the other fails here.
    EXPECT_EQ(set.polygons[0].classifyPoint({5, 0}, set.points), -1);
    EXPECT_FALSE(set.polygons[0].contains({5, 0}, set.points));
    EXPECT_TRUE(snipwell::containsInclusive(set.polygons[0], {5, 0}, set.points));
}

// Adds a hole (3,3)-(7,7) as an inner ring of the square. Points in the hole, on its edges or on
// its corners are outside, while the outer ring's edges stay inside and a point 1e-7 below the
// hole's edge is inside.
TEST(Containment, InnerRingsAndTheirEdgesAreOutside)
{
    snipwell::BoundarySet set = setOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    Polygon hole;
    for (const Point2D& p : {Point2D(3, 3), Point2D(7, 3), Point2D(7, 7), Point2D(3, 7)}) {
        appendPolygonNode(p, set.points);
        hole.ring.push_back(lastPolygonNodeIndex(set.points));
    }
    // The hole's nodes share set.points with the outer ring, and the box is recomputed after the
    // hole is attached.
    set.polygons[0].innerRings.push_back(hole);
    set.polygons[0].computeBoundingBox(set.points);
    const Polygon& polygon = set.polygons[0];
    EXPECT_TRUE(snipwell::containsInclusive(polygon, {1, 5}, set.points));
    EXPECT_TRUE(snipwell::containsInclusive(polygon, {5, 0}, set.points));
    EXPECT_TRUE(snipwell::containsInclusive(polygon, {5, 3 - 1e-7}, set.points));
    EXPECT_FALSE(snipwell::containsInclusive(polygon, {5, 5}, set.points));
    EXPECT_FALSE(snipwell::containsInclusive(polygon, {5, 3}, set.points));   // on the hole's bottom edge
    EXPECT_FALSE(snipwell::containsInclusive(polygon, {3, 3}, set.points));   // on its corner
    // pointInBoundaries follows the same hole rule: the outer edge counts, the hole's edge does
    // not.
    EXPECT_TRUE(snipwell::pointInBoundaries(set, {5, 0}));
    EXPECT_FALSE(snipwell::pointInBoundaries(set, {5, 3}));
}

} // namespace containment_test
