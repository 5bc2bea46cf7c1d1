/*
 * Tests the polygon record, whose rings are lists of indices into a shared node list. Ring edits
 * mark the nodes they drop in each node's remove field, with 1 for merges, 2 for thinning and 4
 * for simplifying, and later filtering removes the marked entries. ringOf sets each entry's
 * segment class equal to its index, so after an edit the classes show which entries survived or
 * were copied. Containment and segment tests need computeBoundingBox or buildSegments first. The
 * inner-point search draws from the shared random generator, so those tests reset it with
 * restartRandom before and after.
 */
#include "Common/Polygon.h"
#include "Common/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace polygon_test {

namespace {

// New nodes start with remove and equalp 0 and no polygon indices, as the first node-list test
// checks.
std::vector<PolygonNode> makeNodes(const std::vector<Point2D>& points)
{
    std::vector<PolygonNode> nodes;
    for (const Point2D& p : points)
        appendPolygonNode(p, nodes);
    return nodes;
}

// A polygon whose ring names the nodes 0 .. count-1, optionally closed back to 0.
Polygon ringOf(int count, bool closed, int type = PolygonHouse)
{
    Polygon poly;
    poly.type = type;
    poly.valid = true;
    for (int k = 0; k < count; ++k) {
        poly.ring.push_back(k);
        // Classes mirror the indices so tests can follow entries through each edit.
        poly.segmentClasses.push_back(k);
    }
    if (closed)
        poly.closeRing();
    return poly;
}

const std::vector<Point2D> unitSquareCcw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// The same square listed clockwise, so orientation-dependent results can be compared.
const std::vector<Point2D> unitSquareCw = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

} // namespace

TEST(PolygonNodeList, AppendAndLastIndex)
{
    std::vector<PolygonNode> nodes;
    EXPECT_EQ(lastPolygonNodeIndex(nodes), -1);
    appendPolygonNode(Point2D(1.5, -2), nodes);
    EXPECT_EQ(lastPolygonNodeIndex(nodes), 0);
    EXPECT_EQ(nodes[0].x, 1.5);
    EXPECT_EQ(nodes[0].remove, 0);
    EXPECT_EQ(nodes[0].equalp, 0);
    EXPECT_TRUE(nodes[0].polygonIndices.empty());
    nodes[0].remove = 2;
    nodes[0].polygonIndices.push_back(4);
    // Only the coordinates of the last node change; its remove mark and polygon indices stay.
    setLastPolygonNode(Point2D(7, 8), nodes);
    EXPECT_EQ(nodes[0].y, 8.0);
    EXPECT_EQ(nodes[0].remove, 2);
    EXPECT_EQ(nodes[0].polygonIndices.size(), 1u);
}

TEST(PolygonRecord, KindRules)
{
    // Negative codes and 0, 1, 2, 5, 6 and 10 are closed kinds, 3 and 11 line kinds; the sets are
    // disjoint and every other code from 3 to 69 is neither.
    for (int code = -1; code < 70; ++code) {
        const bool closed = code == 0 || code == 1 || code == 2 || code == 5 || code == 6 || code == 10 || code < 0;
        const bool line = code == 3 || code == 11;
        EXPECT_EQ(isClosedType(code), closed) << code;
        EXPECT_EQ(isLineType(code), line) << code;
    }
    Polygon p;
    p.type = PolygonControlSection;
    EXPECT_TRUE(p.isLineType());
    EXPECT_FALSE(p.isClosedType());
    p.type = PolygonCourtyard;
    EXPECT_TRUE(p.isClosedType());
}

TEST(PolygonRecord, DefaultsSurviveCopies)
{
    // The -1 defaults must survive a copy into a vector and back out.
    std::vector<Polygon> list;
    list.push_back(Polygon());
    const Polygon back = list[0];
    EXPECT_EQ(back.outputSpacing, -1.0);
    EXPECT_EQ(back.generalizationDistance, -1.0);
    EXPECT_EQ(back.resolutionIndex, -1);
    EXPECT_EQ(back.zPert, 0.0);
    EXPECT_FALSE(back.zPertIsAbsolute);
    EXPECT_FALSE(back.hasInnerPoint);
}

TEST(PolygonRecord, CopyIsDeepAndClearKeepsInnerRings)
{
    Polygon source;
    source.kalvorAreaName = "K1";
    source.ring = {0, 1, 2, 0};
    source.insertions[3] = {7, 8};
    Polygon inner;
    inner.ring = {4, 5, 6, 4};
    source.innerRings.push_back(inner);
    source.innerRings.push_back(inner);

    // The copy is deep: changes to its inner rings and insertions do not reach the source.
    Polygon copy = source;
    copy.innerRings[1].ring[0] = 99;
    copy.insertions[3].push_back(9);
    EXPECT_EQ(source.innerRings[1].ring[0], 4);
    EXPECT_EQ(source.insertions[3].size(), 2u);

    copy = copy; // self-assignment keeps the record
    EXPECT_EQ(copy.innerRings[1].ring[0], 99);

    copy.dedupRing = {0, 1};
    copy.segmentClasses = {3, 3, 3, -1};
    copy.binCells = {5};
    copy.vertexHeights = {1.5f};
    copy.segments.resize(3);
    copy.points = {Point2D(1, 1)};
    copy.triangles = {1, 2};
    copy.controlSectionName = "C";
    copy.outputSpacing = 2.5;
    copy.box.set(Point2D(4, 4));
    // clear empties the per-ring working lists but keeps inner rings, names, spacing and the box.
    copy.clear();
    EXPECT_TRUE(copy.ring.empty());
    EXPECT_TRUE(copy.dedupRing.empty());
    EXPECT_TRUE(copy.segmentClasses.empty());
    EXPECT_TRUE(copy.insertions.empty());
    EXPECT_TRUE(copy.binCells.empty());
    EXPECT_TRUE(copy.vertexHeights.empty());
    EXPECT_TRUE(copy.segments.empty());
    EXPECT_TRUE(copy.points.empty());
    EXPECT_TRUE(copy.triangles.empty());
    EXPECT_EQ(copy.innerRings.size(), 2u);
    EXPECT_EQ(copy.innerRings[0].ring.size(), 4u);
    EXPECT_EQ(copy.kalvorAreaName, "K1");
    EXPECT_EQ(copy.controlSectionName, "C");
    EXPECT_EQ(copy.outputSpacing, 2.5);
    EXPECT_EQ(copy.box.min.x, 4.0);
}

TEST(PolygonRecord, BoundingBoxWithEmptyOuterRing)
{
    const std::vector<PolygonNode> nodes = makeNodes({{2, 3}, {5, 1}, {4, 8}});
    Polygon poly;
    poly.box.set(Point2D(-1, -1));
    Polygon inner;
    inner.ring = {0, 1, 2};
    poly.innerRings.push_back(inner);
    // With an empty outer ring the old box stays, yet each inner ring still gets its own box, here
    // min (2,1) and max y 8.
    poly.computeBoundingBox(nodes);
    EXPECT_EQ(poly.box.min.x, -1.0);
    EXPECT_EQ(poly.box.max.x, -1.0);
    EXPECT_EQ(poly.innerRings[0].box.min.x, 2.0);
    EXPECT_EQ(poly.innerRings[0].box.min.y, 1.0);
    EXPECT_EQ(poly.innerRings[0].box.max.y, 8.0);

    // A ring replaces the old box; the inner ring does not widen it.
    const std::vector<PolygonNode> more = makeNodes({{2, 3}, {5, 1}, {4, 8}, {3, 3}, {4, 4}});
    poly.ring = {3, 4};
    poly.computeBoundingBox(more);
    EXPECT_EQ(poly.box.min.x, 3.0);
    EXPECT_EQ(poly.box.min.y, 3.0);
    EXPECT_EQ(poly.box.max.x, 4.0);
    EXPECT_EQ(poly.box.max.y, 4.0);
}

TEST(PolygonRing, CloseAndMergeClosingNode)
{
    std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    Polygon poly = ringOf(4, false);
    // closeRing compares indices, not coordinates; the second call finds entry 0 at the end and
    // adds nothing.
    poly.closeRing(); // first and last differ as indices: a closing entry is appended
    EXPECT_EQ(poly.ring.size(), 5u);
    EXPECT_EQ(poly.segmentClasses.back(), -1);
    poly.closeRing();
    EXPECT_EQ(poly.ring.size(), 5u);

    Polygon open = ringOf(4, false);
    // mergeClosingNode compares coordinates: node 3 lies on node 0, so the last entry becomes 0
    // and node 3 is marked 1.
    open.mergeClosingNode(nodes, 1e-12);
    EXPECT_EQ(open.ring.back(), 0);
    EXPECT_EQ(nodes[3].remove, 1);

    // Equal within tol means a squared distance strictly below tol squared.
    std::vector<PolygonNode> apart = makeNodes({{0, 0}, {1, 0}, {1, 1}, {0, 1e-6}});
    Polygon far = ringOf(4, false);
    // The squared distance 1e-12 is far above tol squared, 1e-24, so nothing is merged.
    far.mergeClosingNode(apart, 1e-12);
    EXPECT_EQ(far.ring.back(), 3);
    EXPECT_EQ(apart[3].remove, 0);
}

TEST(PolygonRing, MergeMatchingNodes)
{
    std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {5, 5}, {1, 0}, {5, 5}, {2, 0}, {9, 9}});
    Polygon poly = ringOf(5, false);
    // Entries after position 1 whose node lies at (5,5) are replaced by index 5 and their node
    // marked 1; here only entry 3 changes, while entry 1 and node 1 stay.
    poly.mergeMatchingNodes(nodes, 5, 1, Point2D(5, 5)); // start at 1: only entries after it
    EXPECT_EQ(poly.ring, (std::vector<std::int32_t>{0, 1, 2, 5, 4}));
    EXPECT_EQ(nodes[1].remove, 0);
    EXPECT_EQ(nodes[3].remove, 1);
}

TEST(PolygonRing, ThinByDistance)
{
    const std::vector<Point2D> line = {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}, {2, 0}};
    std::vector<PolygonNode> nodes = makeNodes(line);
    Polygon street = ringOf(5, false, PolygonStreet);
    // Walking from the first node, 0.1 and 0.2 are within 0.5 of the last kept node and are
    // dropped with mark 2, 1 is kept, and the last node always stays. Classes follow their
    // entries.
    street.thinByDistance(nodes, 0.5);
    EXPECT_EQ(street.ring, (std::vector<std::int32_t>{0, 3, 4}));
    EXPECT_EQ(street.segmentClasses, (std::vector<std::int32_t>{0, 3, 4}));
    EXPECT_EQ(nodes[1].remove, 2);
    EXPECT_TRUE(street.active);

    // A shared node next to an unshared one stays.
    std::vector<PolygonNode> shared = makeNodes(line);
    shared[1].equalp = 1;
    Polygon other = ringOf(5, false, PolygonStreet);
    // The shared node 1 stays, while node 2, only 0.1 from it, still goes.
    other.thinByDistance(shared, 0.5);
    EXPECT_EQ(other.ring, (std::vector<std::int32_t>{0, 1, 3, 4}));

    // Kept only when strictly farther than d: a node exactly d away goes.
    std::vector<PolygonNode> edge = makeNodes({{0, 0}, {0.5, 0}, {1.25, 0}, {2, 0}});
    Polygon bound = ringOf(4, false, PolygonStreet);
    bound.thinByDistance(edge, 0.5);
    EXPECT_EQ(bound.ring, (std::vector<std::int32_t>{0, 2, 3}));

    // A node within d of the last point goes even when far from the last kept one.
    std::vector<PolygonNode> nearEnd = makeNodes({{0, 0}, {1, 0}, {1.8, 0}, {2, 0}});
    Polygon tail = ringOf(4, false, PolygonStreet);
    tail.thinByDistance(nearEnd, 0.5);
    EXPECT_EQ(tail.ring, (std::vector<std::int32_t>{0, 1, 3}));
    EXPECT_EQ(nearEnd[2].remove, 2);
}

TEST(PolygonRing, FilterNodesAndActiveCount)
{
    std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    nodes[1].remove = 3;
    nodes[2].remove = 4;
    Polygon poly = ringOf(4, true);
    poly.ring = {0, 1, 1, 2, 3, 0};
    poly.segmentClasses = {10, 11, 12, 13, 14, -1};
    // Entries whose node is marked are dropped unless the mark equals the code passed, and a
    // repeat of the previous entry is also dropped: node 1 (mark 3) keeps one entry and node 2
    // (mark 4) goes.
    poly.filterNodes(nodes, 3);
    EXPECT_EQ(poly.ring, (std::vector<std::int32_t>{0, 1, 3, 0}));
    EXPECT_EQ(poly.segmentClasses, (std::vector<std::int32_t>{10, 11, 14, -1}));
    EXPECT_TRUE(poly.active);
    // With code 0 the mark 3 is no longer spared, so node 1 goes.
    poly.filterNodes(nodes, 0);
    EXPECT_EQ(poly.ring, (std::vector<std::int32_t>{0, 3, 0}));
    EXPECT_TRUE(poly.active); // more than 2 entries
    nodes[3].remove = 1;
    // Dropping node 3 leaves 0, 0, and the repeat collapses to a single entry, too few for a
    // closed ring to stay active.
    poly.filterNodes(nodes, 0);
    EXPECT_EQ(poly.ring, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(poly.segmentClasses, (std::vector<std::int32_t>{10}));
    EXPECT_FALSE(poly.active);

    Polygon street;
    street.type = PolygonStreet;
    // A street stays active with two entries and becomes inactive with one.
    street.setActiveByCount(2);
    EXPECT_TRUE(street.active);
    street.setActiveByCount(1);
    EXPECT_FALSE(street.active);
}

TEST(PolygonRing, InsertNodes)
{
    std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {0, 1}});
    Polygon poly = ringOf(4, true);
    poly.segmentClasses = {5, 6, 7, 8, -1};
    poly.listIndex = 12;
    // Each pair names a node and the entry it follows: node 4 goes after entry 0 and node 5 after
    // entry 3. Each copies the class of the entry before it, and node 4 records the polygon's list
    // index.
    poly.insertNodes({{4, 0}, {5, 3}}, nodes);
    EXPECT_EQ(poly.ring, (std::vector<std::int32_t>{0, 4, 1, 2, 3, 5, 0}));
    EXPECT_EQ(poly.segmentClasses, (std::vector<std::int32_t>{5, 5, 6, 7, 8, 8, -1}));
    EXPECT_EQ(nodes[4].polygonIndices, (std::vector<int>{12}));

    const Polygon before = poly;
    // Position 7 is past the ring: the throw comes before any change, so the ring and node 4's
    // indices stay as they were.
    EXPECT_THROW(poly.insertNodes({{4, 1}, {5, 7}}, nodes), std::out_of_range);
    EXPECT_EQ(poly.ring, before.ring);
    EXPECT_EQ(nodes[4].polygonIndices.size(), 1u);
}

TEST(PolygonRing, CheckDegenerate)
{
    const std::vector<PolygonNode> collinear = makeNodes({{0, 0}, {1, 1}, {2, 2}});
    Polygon house = ringOf(3, true);
    // Three collinear points enclose no area, so the house ring is marked invalid.
    house.buildSegments(collinear);
    house.checkDegenerate();
    EXPECT_FALSE(house.valid);

    Polygon street = ringOf(3, true, PolygonStreet);
    street.buildSegments(collinear);
    // A street with the same collinear points keeps valid.
    street.checkDegenerate();
    EXPECT_TRUE(street.valid);

    const std::vector<PolygonNode> triangle = makeNodes({{0, 0}, {1, 0}, {0, 1}});
    Polygon ok = ringOf(3, true);
    ok.buildSegments(triangle);
    ok.checkDegenerate();
    EXPECT_TRUE(ok.valid);

    Polygon single = ringOf(2, false);
    single.buildSegments(triangle);
    // A two-entry open ring is invalid even with non-collinear nodes available.
    single.checkDegenerate();
    EXPECT_FALSE(single.valid);
}

TEST(PolygonRing, OrientationAreaAndReverse)
{
    const std::vector<PolygonNode> nodes = makeNodes(unitSquareCcw);
    Polygon poly = ringOf(4, true);
    // Counter-clockwise gives orientation 1 and positive area.
    EXPECT_EQ(poly.orientation(nodes), 1);
    EXPECT_DOUBLE_EQ(poly.signedArea(nodes), 1.0);
    poly.dedupRing = {0, 1, 2};
    // Entries and the dedup list are reversed; classes move with their segments while the closing
    // -1 stays last.
    poly.reverse();
    EXPECT_EQ(poly.ring, (std::vector<std::int32_t>{0, 3, 2, 1, 0}));
    EXPECT_EQ(poly.dedupRing, (std::vector<std::int32_t>{2, 1, 0}));
    EXPECT_EQ(poly.segmentClasses, (std::vector<std::int32_t>{3, 2, 1, 0, -1}));
    EXPECT_EQ(poly.orientation(nodes), -1);
    EXPECT_DOUBLE_EQ(poly.signedArea(nodes), -1.0);

    // An open ring adds its closing term; leftmost vertex in the middle.
    const std::vector<PolygonNode> shifted = makeNodes({{5, 0}, {6, 1}, {4, 2}, {3, 1}, {4, 0}});
    Polygon open = ringOf(5, false);
    EXPECT_EQ(open.orientation(shifted), 1);
    // Shoelace over (5,0),(6,1),(4,2),(3,1),(4,0) with the closing term gives 3.5.
    EXPECT_DOUBLE_EQ(open.signedArea(shifted), 3.5);
    // Three entries are too few, so orientation gives 0.
    EXPECT_EQ(ringOf(3, false).orientation(shifted), 0); // too few entries

    // The turn at the leftmost vertex decides, not the area: a bow tie with a
    // small counter-clockwise lobe at the leftmost vertex and a large clockwise
    // one. The vertex before the first entry of a closed ring is the one before
    // the closing repeat.
    const std::vector<PolygonNode> bowTie = makeNodes({{0, -1}, {6, 3}, {6, -3}, {0, 1}});
    Polygon tie = ringOf(4, true);
    // The large clockwise lobe makes the area negative, while the turn at the leftmost vertex
    // still reports 1.
    EXPECT_LT(tie.signedArea(bowTie), 0.0);
    EXPECT_EQ(tie.orientation(bowTie), 1);
    // Neighbours in line with the leftmost vertex leave the sign of the area.
    const std::vector<PolygonNode> inLine = makeNodes({{0, 0}, {2, 2}, {3, 0}, {1, 1}});
    Polygon line = ringOf(4, true);
    // The neighbours of the leftmost vertex (0,0) are (1,1) and (2,2), in line with it, so the
    // area's sign decides.
    EXPECT_DOUBLE_EQ(line.signedArea(inLine), -1.5);
    EXPECT_EQ(line.orientation(inLine), -1);
}

TEST(PolygonRing, Simplify)
{
    // A middle vertex exactly tol away stays only when the distance exceeds tol.
    struct Case { short equalp; int middleClass; double offset; bool dropped; };
    // Each case: shared flag, class of the middle entry, its offset from the chord, and whether it
    // goes. Sharing or a class differing from its neighbours keeps the vertex; offset 0.125 equals
    // tol and goes, 0.126 stays.
    const Case cases[] = {{0, 0, 0.05, true}, {1, 0, 0.05, false}, {0, 9, 0.05, false},
                          {0, 0, 0.125, true}, {0, 0, 0.126, false}};
    for (const Case& c : cases) {
        std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {1, c.offset}, {2, 0}});
        nodes[1].equalp = c.equalp;
        Polygon chain = ringOf(3, false, PolygonStreet);
        chain.segmentClasses = {0, c.middleClass, 0};
        chain.simplify(0.125, nodes);
        EXPECT_EQ(nodes[1].remove, c.dropped ? 4 : 0);
        EXPECT_EQ(chain.ring.size(), c.dropped ? 2u : 3u);
    }
    // A vertex beyond the tolerance splits the run; the near ones go.
    std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {1, 0.51}, {2, 1}, {3, 0.49}, {4, 0}});
    Polygon chain = ringOf(5, false, PolygonStreet);
    for (auto& c : chain.segmentClasses) c = 0;
    // Node 2 is 1 from the chord from node 0 to node 4 and splits the run; nodes 1 and 3 lie about
    // 0.009 from the new chords and are marked 4.
    chain.simplify(0.1, nodes);
    EXPECT_EQ(chain.ring, (std::vector<std::int32_t>{0, 2, 4}));
}

TEST(PolygonRing, NextRingIndex)
{
    const Polygon closed = ringOf(4, true); // 5 entries
    int position = 4;
    // From the last entry of a closed ring it wraps past entry 0, which repeats the closing node,
    // to 1 and returns false.
    EXPECT_FALSE(closed.nextRingIndex(position));
    EXPECT_EQ(position, 1);
    position = 2;
    EXPECT_TRUE(closed.nextRingIndex(position));
    EXPECT_EQ(position, 3);
    position = 7;
    // A position past the end is left unchanged with false.
    EXPECT_FALSE(closed.nextRingIndex(position));
    EXPECT_EQ(position, 7);
    const Polygon open = ringOf(5, false);
    position = 4;
    // An open ring wraps to 0, still returning false.
    EXPECT_FALSE(open.nextRingIndex(position));
    EXPECT_EQ(position, 0);
}

// Points on every kind of edge and vertex of the unit square listed both ways.
// Horizontal edges count as boundary only when reached from a vertex on the
// ray through p, so the bottom edge of the counter-clockwise listing and the
// top edge of the clockwise one are not reported as boundary.
TEST(PolygonContainment, ClassifyPointOnUnitSquare)
{
    // classifyPoint gives 1 inside, 0 on the boundary and -1 outside; contains accepts both inside
    // and boundary, as the check at the end of the loop shows.
    struct Case { double x, y; int ccw; int cw; const char* what; };
    const Case cases[] = {
        {0.5, 0.5, 1, 1, "inside"},
        {2.0, 0.5, -1, -1, "right outside"},
        {-0.5, 0.5, -1, -1, "left outside"},
        {0.5, 1.5, -1, -1, "above"},
        {0.5, -0.5, -1, -1, "below"},
        {1.0, 0.5, 0, 0, "right edge"},
        {0.0, 0.5, 0, 0, "left edge"},
        {0.5, 0.0, -1, 0, "bottom edge"},
        {0.5, 1.0, 0, 1, "top edge"},
        {0.0, 0.0, 0, 0, "lower-left vertex"},
        {1.0, 0.0, 0, 0, "lower-right vertex"},
        {1.0, 1.0, 0, 0, "upper-right vertex"},
        {0.0, 1.0, 0, 0, "upper-left vertex"},
        {-1.0, 0.0, -1, -1, "left of the bottom edge, on its line"},
        {2.0, 1.0, -1, -1, "right of the top edge, on its line"},
    };
    const std::vector<PolygonNode> ccwNodes = makeNodes(unitSquareCcw);
    const std::vector<PolygonNode> cwNodes = makeNodes(unitSquareCw);
    Polygon ccw = ringOf(4, true);
    Polygon cw = ringOf(4, true);
    // Boxes are computed first because contains needs them.
    ccw.computeBoundingBox(ccwNodes);
    cw.computeBoundingBox(cwNodes);
    for (const Case& c : cases) {
        const Point2D p(c.x, c.y);
        EXPECT_EQ(ccw.classifyPoint(p, ccwNodes), c.ccw) << c.what;
        EXPECT_EQ(cw.classifyPoint(p, cwNodes), c.cw) << c.what;
        EXPECT_EQ(ccw.contains(p, ccwNodes), c.ccw >= 0) << c.what;
    }
}

TEST(PolygonContainment, ClassifyPointSmallAndFlatRings)
{
    const std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {1, 0}, {2, 0}, {3, 4}});
    // Every node of this ring lies on y = 0.
    Polygon flat;
    flat.ring = {0, 1, 2, 0};
    EXPECT_EQ(flat.classifyPoint(Point2D(5, 0), nodes), 0);   // all on the horizontal through p
    EXPECT_EQ(flat.classifyPoint(Point2D(-7, 0), nodes), 0);
    EXPECT_EQ(flat.classifyPoint(Point2D(1, 1), nodes), -1);

    Polygon two;
    two.ring = {0, 2};
    EXPECT_EQ(two.classifyPoint(Point2D(1.5, 0), nodes), 0);
    // Two entries form a segment: a point on it is boundary, one 1e-12 above is outside.
    EXPECT_EQ(two.classifyPoint(Point2D(1.5, 1e-12), nodes), -1);
    EXPECT_TRUE(two.segments.empty()) << "the check does not change the record";

    Polygon one;
    one.ring = {3, 3};
    // A ring that repeats one node matches only that exact point.
    EXPECT_EQ(one.classifyPoint(Point2D(3, 4), nodes), 0);
    EXPECT_EQ(one.classifyPoint(Point2D(3, 4.001), nodes), -1);

    Polygon empty;
    // An empty ring contains nothing, not even the origin.
    EXPECT_EQ(empty.classifyPoint(Point2D(0, 0), nodes), -1);
    EXPECT_FALSE(empty.contains(Point2D(0, 0), nodes));
}

TEST(PolygonContainment, InnerRingsAndBox)
{
    std::vector<Point2D> points = unitSquareCcw;
    for (const Point2D& p : std::vector<Point2D>{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}})
        points.push_back(p);
    const std::vector<PolygonNode> nodes = makeNodes(points);
    Polygon outer = ringOf(4, true);
    Polygon hole;
    hole.ring = {4, 5, 6, 7, 4};
    outer.innerRings.push_back(hole);
    // Before computeBoundingBox the box rejects every point, even one well inside.
    EXPECT_FALSE(outer.contains(Point2D(0.1, 0.1), nodes)) << "box not computed yet";
    outer.computeBoundingBox(nodes);
    EXPECT_TRUE(outer.contains(Point2D(0.1, 0.1), nodes));
    // Points inside the hole or on its ring are excluded, while the outer ring counts as inside.
    EXPECT_FALSE(outer.contains(Point2D(0.5, 0.5), nodes));   // in the hole
    EXPECT_FALSE(outer.contains(Point2D(0.75, 0.5), nodes));  // on the hole's ring
    EXPECT_TRUE(outer.contains(Point2D(1.0, 0.9), nodes));    // on the outer ring
    // The box test widens the box by 1e-6, bounds inclusive.
    EXPECT_TRUE(outer.boxContains(Point2D(1.0 + 0.9e-6, 0.5)));
    EXPECT_FALSE(outer.boxContains(Point2D(1.0 + 1.1e-6, 0.5)));
}

// On a ragged ring with no vertex on the rays used, the crossing test must
// agree with a plain even-odd count.
TEST(PolygonContainment, AgreesWithEvenOddOnRaggedRing)
{
    std::vector<Point2D> points;
    // Sixty vertices with radii from 6 to 15.2 form a star-like ring, shifted by odd offsets so no
    // grid point below falls on a vertex's horizontal.
    const int count = 60;
    for (int k = 0; k < count; ++k) {
        const double angle = 2.0 * M_PI * k / count;
        const double radius = 10.0 + ((k * 7) % 5) * 1.3 + ((k % 3 == 0) ? -4.0 : 0.0);
        points.emplace_back(radius * std::cos(angle) + 0.0123, radius * std::sin(angle) + 0.0456);
    }
    const std::vector<PolygonNode> nodes = makeNodes(points);
    Polygon poly = ringOf(count, true);
    poly.computeBoundingBox(nodes);
    int inside = 0;
    for (int ix = -30; ix <= 30; ++ix) {
        for (int iy = -30; iy <= 30; ++iy) {
            // The 61 by 61 grid spans -15 to 15 in steps of 0.5, with small offsets keeping points
            // off the edges.
            const Point2D p(ix * 0.5 + 0.001, iy * 0.5 + 0.0007);
            bool odd = false;
            for (int k = 0; k < count; ++k) {
                const Point2D a = points[k];
                const Point2D b = points[(k + 1) % count];
                // The reference is the half-open even-odd rule: an edge counts when it straddles
                // p's horizontal and crosses right of p.
                if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
                    odd = !odd;
            }
            EXPECT_EQ(poly.classifyPoint(p, nodes), odd ? 1 : -1) << p.x << "," << p.y;
            inside += odd ? 1 : 0;
        }
    }
    // More than 300 inside points show the comparison covers both answers and does not pass on
    // all-outside.
    EXPECT_GT(inside, 300);
}

TEST(PolygonGeometry, DistanceToRing)
{
    const std::vector<PolygonNode> nodes = makeNodes(unitSquareCcw);
    Polygon poly = ringOf(4, true);
    // Nearest is the bottom edge at 0.4; the call also builds the four segments.
    EXPECT_DOUBLE_EQ(poly.distanceToRing(Point2D(0.5, 0.4), nodes), 0.4);
    EXPECT_EQ(poly.segments.size(), 4u);
    // Nearest is the corner (1,1): sqrt(3 squared + 4 squared) = 5.
    EXPECT_DOUBLE_EQ(poly.distanceToRing(Point2D(4, 5), nodes), 5.0);
    Polygon single;
    single.ring = {0};
    // A ring of one entry has no segment, and -1 marks that.
    EXPECT_EQ(single.distanceToRing(Point2D(1, 1), nodes), -1.0);
}

namespace {

// Compares every stored field exactly, since the partial rebuild must give the same values as a
// full one.
void expectSameSegments(const std::vector<LineSegment>& actual, const std::vector<LineSegment>& expected,
                        const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t k = 0; k < actual.size(); ++k) {
        const LineSegment& a = actual[k];
        const LineSegment& e = expected[k];
        EXPECT_EQ(a.nodeA, e.nodeA) << what << " segment " << k;
        EXPECT_EQ(a.nodeB, e.nodeB) << what << " segment " << k;
        EXPECT_EQ(a.segmentCode, e.segmentCode) << what << " segment " << k;
        EXPECT_EQ(a.cells, e.cells) << what << " segment " << k;
        for (const auto& pair : {std::make_pair(a.start, e.start), std::make_pair(a.end, e.end),
                                 std::make_pair(a.direction, e.direction),
                                 std::make_pair(a.unitDirection, e.unitDirection), std::make_pair(a.normal, e.normal),
                                 std::make_pair(a.box.min, e.box.min), std::make_pair(a.box.max, e.box.max)}) {
            EXPECT_EQ(pair.first.x, pair.second.x) << what << " segment " << k;
            EXPECT_EQ(pair.first.y, pair.second.y) << what << " segment " << k;
        }
        EXPECT_EQ(a.length, e.length) << what << " segment " << k;
        EXPECT_EQ(a.squaredLength, e.squaredLength) << what << " segment " << k;
        EXPECT_EQ(a.offset, e.offset) << what << " segment " << k;
    }
}

} // namespace

// Changing one ring entry and rebuilding the segments at it gives the list
// that a rebuild of the whole ring gives, with the two segments there fresh
// (no code, no cells), at every position of open and closed rings.
TEST(PolygonGeometry, SegmentsRebuiltAtOneEntryAsTheWholeRing)
{
    // Nodes 5 and 6 replace entries; nodes 0 to 4 form the rings of 2 to 5 entries, open and
    // closed.
    std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {3, 0.5}, {4, 2}, {2.5, 4}, {0.5, 3}, {7, 7}, {-1, 5}});
    for (const bool closed : {false, true}) {
        for (int count = 2; count <= 5; ++count) {
            const Polygon original = ringOf(count, closed);
            for (int position = 0; position < static_cast<int>(original.ring.size()); ++position) {
                Polygon poly = original;
                poly.buildSegments(nodes);
                // The marks tell segments kept from earlier apart from fresh ones, which carry no
                // code and no cells.
                for (LineSegment& s : poly.segments) {
                    s.segmentCode = 4711;
                    s.cells = {1, 2};
                }
                // Alternates between node 5 and node 6 to change the entry at each position.
                poly.ring[static_cast<std::size_t>(position)] = 5 + position % 2;
                Polygon whole = poly;
                whole.buildSegments(nodes);
                poly.rebuildSegmentsAt(position, nodes);
                // The segments away from the entry keep what they had.
                for (std::size_t k = 0; k < whole.segments.size(); ++k) {
                    // Only the segments ending at the entry (position - 1) and starting at it
                    // (position) should be fresh; all others get the marks back for the
                    // comparison.
                    if (static_cast<int>(k) + 1 != position && static_cast<int>(k) != position) {
                        whole.segments[k].segmentCode = 4711;
                        whole.segments[k].cells = {1, 2};
                    }
                }
                expectSameSegments(poly.segments, whole.segments,
                                   "closed " + std::to_string(closed) + " count " + std::to_string(count) +
                                       " position " + std::to_string(position));
            }
        }
    }

    // A list out of step with the ring is rebuilt whole.
    Polygon stale = ringOf(4, true);
    stale.buildSegments(nodes);
    // An entry inserted without a matching segment leaves the list one short, which
    // rebuildSegmentsAt detects.
    stale.ring.insert(stale.ring.begin() + 2, 6);
    Polygon whole = stale;
    whole.buildSegments(nodes);
    stale.rebuildSegmentsAt(2, nodes);
    expectSameSegments(stale.segments, whole.segments, "list out of step");
    Polygon single = ringOf(1, false);
    single.segments.resize(3);
    // One entry has no segment, so the stale list of three is emptied.
    single.rebuildSegmentsAt(0, nodes);
    EXPECT_TRUE(single.segments.empty());
}

TEST(PolygonGeometry, RandomGeneratorIsTheClassic15BitSequence)
{
    // Reset before and after so the sequence and later tests start from the same state.
    restartRandom();
    // The values stay within 0 to 32767, matching the 32767 scale used for inner points below.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (const int v : expected)
        EXPECT_EQ(nextRandom(), v);
    restartRandom();
}

TEST(PolygonGeometry, FindInnerPoint)
{
    const std::vector<PolygonNode> nodes = makeNodes({{0, 0}, {10, 0}, {10, 4}, {0, 4}});
    Polygon poly = ringOf(4, true);
    // On this 10 by 4 rectangle the point must be more than 1.5 from the ring, so x lies in (1.5,
    // 8.5) and y in (1.5, 2.5).
    ASSERT_TRUE(poly.findInnerPoint(nodes, 1.5));
    EXPECT_GT(poly.innerPoint.x, 1.5);
    EXPECT_LT(poly.innerPoint.x, 8.5);
    EXPECT_GT(poly.innerPoint.y, 1.5);
    EXPECT_LT(poly.innerPoint.y, 2.5);

    // The first draw gives x, the second y, each scaled by 32767 over the box.
    restartRandom();
    const int r1 = nextRandom();
    const int r2 = nextRandom();
    restartRandom();
    Polygon first = ringOf(4, true);
    ASSERT_TRUE(first.findInnerPoint(nodes, 0.0));
    // With margin 0 the first try is kept: x = r1 / 32767 times width 10 plus minimum 0, and y
    // likewise with height 4.
    EXPECT_EQ(first.innerPoint.x, r1 / 32767.0 * 10.0 + 0.0);
    EXPECT_EQ(first.innerPoint.y, r2 / 32767.0 * 4.0 + 0.0);

    // Repeatable from the same generator state.
    restartRandom();
    Polygon a = ringOf(4, true);
    ASSERT_TRUE(a.findInnerPoint(nodes, 0.5));
    restartRandom();
    Polygon b = ringOf(4, true);
    ASSERT_TRUE(b.findInnerPoint(nodes, 0.5));
    EXPECT_EQ(a.innerPoint.x, b.innerPoint.x);
    EXPECT_EQ(a.innerPoint.y, b.innerPoint.y);

    // Too narrow: false after exactly 10000 tries of two draws each.
    Polygon narrow = ringOf(4, true);
    narrow.innerPoint = Point2D(-5, -5);
    restartRandom();
    // A margin of 2 on height 4 leaves no room, so every try fails and the old inner point stays.
    EXPECT_FALSE(narrow.findInnerPoint(nodes, 2.0));
    const int next = nextRandom();
    restartRandom();
    // Skipping 20000 draws reaches the value the generator gives after the failed search, proving
    // two draws per try over 10000 tries.
    for (int k = 0; k < 20000; ++k)
        nextRandom();
    EXPECT_EQ(next, nextRandom());
    EXPECT_EQ(narrow.innerPoint.x, -5.0);
    // A polygon with no ring finds no inner point.
    EXPECT_FALSE(Polygon().findInnerPoint(nodes, 0.0));
    // Reset so later tests see the generator from its start.
    restartRandom();
}

} // namespace polygon_test
