/*
 * Unit tests for BoundingBox and IntBox. They cover setting and extending, an empty start,
 * offsets, inflation and sizes, containment with a signed tolerance, corner containment, widening
 * of flat boxes, and the stream form. Each test builds its boxes with the box helper and compares
 * corners with expectBox.
 */
#include "Common/BoundingBox.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bounding_box_test {

namespace {

// The corners may come in any order. set then extend sorts them, so box(1, 2, 3.5, -4) has min (1,
// -4) and max (3.5, 2).
BoundingBox box(double x0, double y0, double x1, double y1)
{
    BoundingBox b;
    b.set(Point2D(x0, y0));
    b.extend(Point2D(x1, y1));
    return b;
}

// EXPECT_EQ compares doubles exactly, so expected values must match the arithmetic bit for bit.
void expectBox(const BoundingBox& b, double x0, double y0, double x1, double y1)
{
    EXPECT_EQ(b.min.x, x0);
    EXPECT_EQ(b.min.y, y0);
    EXPECT_EQ(b.max.x, x1);
    EXPECT_EQ(b.max.y, y1);
}

} // namespace

TEST(BoundingBox, EmptyBoxTakesFirstPoint)
{
    BoundingBox b;
    // After initEmpty the min is above the max, so the first extend makes the box exactly that
    // point.
    b.initEmpty(1e10);
    expectBox(b, 1e10, 1e10, -1e10, -1e10);
    b.extend(Point2D(3, -4));
    expectBox(b, 3, -4, 3, -4);
    b.extend(Point2D(-1, 2));
    expectBox(b, -1, -4, 3, 2);

    BoundingBox s;
    s.extendOrSet(Point2D(5, 5), 0, 0);     // equal indices: set
    s.extendOrSet(Point2D(7, 1), 0, 1);     // otherwise extend
    expectBox(s, 5, 1, 7, 5);
    // Equal indices reset the box to the point and drop the extent gathered before.
    s.extendOrSet(Point2D(0, 0), 2, 2);
    expectBox(s, 0, 0, 0, 0);
}

TEST(BoundingBox, OffsetsInflateAndSizes)
{
    BoundingBox b = box(0, 0, 3, 4);
    // The sides are 3 and 4, so the diagonal is 5.
    EXPECT_EQ(b.diagonal(), 5.0);
    EXPECT_EQ(b.size().x, 3.0);
    EXPECT_EQ(b.size().y, 4.0);
    b.addOffset(Point2D(10, 20));
    expectBox(b, 10, 20, 13, 24);
    b.subtractOffset(Point2D(10, 20));
    expectBox(b, 0, 0, 3, 4);
    b.inflate(1.0);
    expectBox(b, -1, -1, 4, 5);
}

TEST(BoundingBox, ContainsWithTolerance)
{
    const BoundingBox b = box(0, 0, 2, 1);
    struct Case {
        Point2D p;
        double tol;
        bool inside;
    };
    // The tolerance moves every side out, or in when negative. With 0.1, x up to 2.1 is inside, so
    // 2.05 passes. With -0.1, x runs from 0.1 to 1.9, so a point at x = 0 is outside.
    const Case cases[] = {
        {{1, 0.5}, 0.0, true},
        {{0, 0.5}, 0.0, true},     // every side belongs to the box
        {{2, 0.5}, 0.0, true},
        {{1, 0}, 0.0, true},
        {{1, 1}, 0.0, true},
        {{2.05, 0.5}, 0.0, false},
        {{2.05, 0.5}, 0.1, true},
        {{1, -0.1}, 0.1, true},
        {{0, 0.5}, -0.1, false},   // a negative tol shrinks the box
        {{1, 0.5}, -0.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << " tol " << c.tol);
        EXPECT_EQ(b.contains(c.p, c.tol), c.inside);
    }
}

TEST(BoundingBox, ContainsAnyCornerOf)
{
    const BoundingBox small = box(1, 1, 2, 2);
    const BoundingBox large = box(0, 0, 3, 3);
    EXPECT_TRUE(large.containsAnyCornerOf(small));
    EXPECT_FALSE(small.containsAnyCornerOf(large));   // not symmetric
    const BoundingBox wide = box(0, 1, 3, 2);
    const BoundingBox tall = box(1, 0, 2, 3);
    EXPECT_FALSE(wide.containsAnyCornerOf(tall));     // plus sign: no corner inside
    EXPECT_FALSE(tall.containsAnyCornerOf(wide));
    EXPECT_TRUE(large.containsAnyCornerOf(box(3, 3, 5, 5)));   // touching corner counts
    // The corners are (2,-1), (4,-1), (2,1) and (4,1). Only (2,1) lies within 0..3 on both axes.
    EXPECT_TRUE(large.containsAnyCornerOf(box(2, -1, 4, 1)));  // only the top-left corner inside
}

TEST(BoundingBox, WidenFlatSide)
{
    struct Case {
        BoundingBox in;
        double x0, y0, x1, y1;
    };
    // A side shorter than a tenth of the longer one has both its edges moved out by a tenth of the
    // longer side. For 10 tall that is 1, giving x from -1 to 1. For 20 wide it is 2, giving y
    // from -2 to 3.
    const Case cases[] = {
        {box(0, 0, 0, 10), -1, 0, 1, 10},          // thin upright box widened in x
        {box(0, 0, 1, 10), 0, 0, 1, 10},           // exactly a tenth: strict test, unchanged
        {box(0, 0, 20, 1), 0, -2, 20, 3},          // flat box widened in y
        {box(0, 0, 5, 5), 0, 0, 5, 5},
    };
    for (const Case& c : cases) {
        BoundingBox b = c.in;
        b.widenFlatSide();
        expectBox(b, c.x0, c.y0, c.x1, c.y1);
    }
}

TEST(BoundingBox, StreamForm)
{
    std::ostringstream out;
    out << box(1, 2, 3.5, -4);
    // Min corner, four blanks, max corner; each coordinate right-aligned in 11 columns.
    EXPECT_EQ(out.str(), std::string("          1          -4") + "    " + "        3.5           2\n");
}

TEST(IntBox, SetAndExtend)
{
    IntBox b;
    // The expected results show the order is imin, imax, jmin, jmax. The box starts at i 5..5 and
    // j 7..7, and the extends bring it to i -2..8 and j 6..9.
    b.set(5, 5, 7, 7);
    b.extend(3, 9);
    b.extend(8, 6);
    b.extend(-2, 7);
    EXPECT_EQ(b.imin, -2);
    EXPECT_EQ(b.imax, 8);
    EXPECT_EQ(b.jmin, 6);
    EXPECT_EQ(b.jmax, 9);
}

} // namespace bounding_box_test
