// Queued node insertion, the coincident-node merge and the snapping pass.

#include "RepairFixture.h"

#include "Common/MsgException.h"
#include "brindle/preparation/PolygonRepair.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace insertion_merge_snap_test {

using repairtest::captureStdout;
using repairtest::expectPoints;
using repairtest::makeBox;
using repairtest::Model;
using repairtest::spacingWithResolution;

namespace {

// Appends a node at p to the shared node list and returns its index, so a test can queue it for
// insertion; the node is in no ring until an insertion pass places it.
int addNode(Model& m, Point2D p)
{
    appendPolygonNode(p, m.nodes);
    return lastPolygonNodeIndex(m.nodes);
}

TEST(IntersectionInsertion, QueuedNodesGoIntoTheirSegmentsInOrderWithTheSegmentsClass)
{
    Model m;
    // The line's nodes get indices 0 to 6, so ring position k holds node k and queue key k names
    // the segment from ring[k - 1] to ring[k].
    const int line = m.add(PolygonStreet, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}},
                           {10, 11, 12, 13, 14, 15, 16});
    // The closed square takes nodes 7 to 10 and repeats node 7 at its end, five ring entries; the
    // expected classes below show its class list ending in -1 for that closing entry.
    const int square = m.add(PolygonHouse, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, {1, 2, 3, 4});
    const int untouched = m.add(PolygonWall, {{5, 5}, {6, 5}, {6, 6}});
    // Nodes a to e take indices 14 to 18 after the wall's 11 to 13, and the node at (0, 1) queued
    // below becomes 19, read back later as q.
    const int a = addNode(m, {2.75, 0});
    const int b = addNode(m, {2.25, 0});
    const int c = addNode(m, {5.5, 0});
    const int d = addNode(m, {5.2, 0});
    const int e = addNode(m, {1, 0});
    // Segments 2 and 5, each with two nodes queued against the running direction.
    m.polygon(line).insertions[3] = {a, b};
    m.polygon(line).insertions[6] = {c, d};
    // The closing segment of the ring, and one node queued twice.
    m.polygon(square).insertions[4] = {e};
    // A braced list is evaluated left to right, so the second element reads back the index just
    // appended and node 19 is queued twice; both copies go in, making the count 2 + 2 + 1 + 2 = 7.
    m.polygon(square).insertions[1] = {addNode(m, {0, 1}), lastPolygonNodeIndex(m.nodes)};
    const std::vector<int> before = m.polygon(untouched).ring;

    // captureStdout returns what the pass prints, so the count line is compared exactly.
    const std::string out = captureStdout([&] { insertIntersectionPoints(m.reader, m.nodes); });

    EXPECT_EQ(out, "Inserted 7 new points\n");
    // Within one segment the queued nodes are ordered by distance from the segment's start: after
    // node 2 at (2, 0), b at 2.25 precedes a at 2.75, and after (5, 0), d at 5.2 precedes c at
    // 5.5.
    EXPECT_EQ(m.polygon(line).ring, (std::vector<int>{0, 1, 2, b, a, 3, 4, 5, d, c, 6}));
    // Each inserted entry copies the class at position key - 1, the class of the segment it
    // splits: key 3 takes 12 from position 2, key 6 takes 15 from position 5.
    EXPECT_EQ(m.polygon(line).segmentClasses, (std::vector<int>{10, 11, 12, 12, 12, 13, 14, 15, 15, 15, 16}));
    const int q = lastPolygonNodeIndex(m.nodes);
    // Keys are taken in ascending order with a running shift: key 1 puts q twice at position 1,
    // then key 4 lands at 4 + 2 = 6, between node 10 at (2, 0) and the closing node 7.
    EXPECT_EQ(m.polygon(square).ring, (std::vector<int>{7, q, q, 8, 9, 10, e, 7}));
    EXPECT_EQ(m.polygon(square).segmentClasses, (std::vector<int>{1, 1, 1, 2, 3, 4, 4, -1}));
    EXPECT_EQ(m.polygon(untouched).ring, before);
    // Every queue is emptied, which is why the second run below inserts nothing and prints no
    // count line.
    for (const Polygon& p : m.reader.polygons)
        EXPECT_TRUE(p.insertions.empty());

    EXPECT_EQ(captureStdout([&] { insertIntersectionPoints(m.reader, m.nodes); }), "");
}

TEST(IntersectionInsertion, KeysOutsideTheRingThrow)
{
    // The ring in each row has four entries, so valid keys run from 1 to 3; classes sets the
    // length of the class list before the run.
    struct Row {
        const char* name;
        int key;
        std::size_t classes;
        const char* message;
    };
    // Keys 4 and 0 fall outside 1 to size - 1 and fail the first check; key 3 passes it, but with
    // two classes position 3 exceeds classes.size() - 1 = 1 and fails the second.
    const Row rows[] = {
        {"key past the last entry", 4, 4, "insertion_at_1 is out of range"},
        {"key before the first segment", 0, 4, "insertion_at_1 is out of range"},
        {"class list shorter than the ring", 3, 2, "insertion_at_2  is out of range !!"},
    };
    for (const Row& row : rows) {
        Model m;
        const int p = m.add(PolygonStreet, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
        m.polygon(p).segmentClasses.resize(row.classes);
        m.polygon(p).insertions[row.key] = {addNode(m, {0.5, 0})};
        try {
            captureStdout([&] { insertIntersectionPoints(m.reader, m.nodes); });
            // Reaching this line means the pass returned normally, which every row counts as a
            // failure.
            ADD_FAILURE() << row.name << ": no exception";
        } catch (const MsgException& x) {
            EXPECT_STREQ(x.what(), row.message) << row.name;
        }
    }
}

// The queues inserted one after the other, each at its key plus the number
// of entries inserted before it, as the insertion is described.
void insertOneByOne(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    // Counted over all polygons and printed once at the end, so a throw from any polygon
    // suppresses the count line while polygons handled before it stay changed and cleared.
    long long inserted = 0;
    for (Polygon& polygon : reader.polygons) {
        // shift is the number of entries already inserted into this ring; it turns each key, given
        // against the original ring, into a position in the grown one.
        int shift = 0;
        for (const auto& entry : polygon.insertions) {
            const int p = entry.first + shift;
            // Position p must have a segment start at p - 1 and may not pass the last entry, so
            // with four entries p runs from 1 to 3.
            if (p < 1 || p > static_cast<int>(polygon.ring.size()) - 1)
                throw MsgException(std::string("insertion_at_1 is out of range"));
            const Point2D start = nodes[static_cast<std::size_t>(polygon.ring[static_cast<std::size_t>(p - 1)])].point();
            std::vector<std::pair<double, int>> order;
            for (const int index : entry.second)
                order.emplace_back((nodes[static_cast<std::size_t>(index)].point() - start).squaredLength(), index);
            // The sort is stable, so nodes at equal distance, including a node queued twice, keep
            // their queue order.
            std::stable_sort(order.begin(), order.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<int> sorted;
            for (const auto& item : order)
                sorted.push_back(item.second);
            polygon.ring.insert(polygon.ring.begin() + p, sorted.begin(), sorted.end());
            // The class list is checked only after the ring has grown, so a short class list
            // throws with the ring already changed; the random test compares that partial state
            // too.
            if (p > static_cast<int>(polygon.segmentClasses.size()) - 1)
                throw MsgException(std::string("insertion_at_2  is out of range !!"));
            const int c = polygon.segmentClasses[static_cast<std::size_t>(p - 1)];
            polygon.segmentClasses.insert(polygon.segmentClasses.begin() + p, sorted.size(), c);
            shift += static_cast<int>(sorted.size());
        }
        inserted += shift;
        polygon.insertions.clear();
    }
    if (inserted > 0)
        std::cout << "Inserted " << inserted << " new points" << '\n';
}

// Random rings and queues, with nodes at equal distances from the segment's
// start, nodes queued twice, keys at both ends of the ring and, now and then,
// a key outside it or a class list shorter than the ring.
TEST(IntersectionInsertion, SameListsAsInsertingTheQueuesOneByOne)
{
    // A fixed seed makes every round reproducible; the round number in each message identifies the
    // failing case.
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        Model m;
        const int polygons = 1 + static_cast<int>(random() % 4);
        for (int q = 0; q < polygons; ++q) {
            std::vector<Point2D> points;
            // Two to 13 points on a 5 by 5 integer lattice, so repeated points and zero-length
            // segments occur.
            const int count = 2 + static_cast<int>(random() % 12);
            for (int k = 0; k < count; ++k)
                points.emplace_back(static_cast<double>(random() % 5), static_cast<double>(random() % 5));
            std::vector<int> classes;
            for (int k = 0; k < count; ++k)
                classes.push_back(static_cast<int>(random() % 7));
            // Even-numbered polygons are streets and odd ones houses, mixing open and closed
            // rings.
            const int p = m.add(q % 2 == 0 ? PolygonStreet : PolygonHouse, points, classes);
            Polygon& polygon = m.polygon(p);
            const int size = static_cast<int>(polygon.ring.size());
            const int keys = static_cast<int>(random() % 6);
            for (int k = 0; k < keys; ++k) {
                // size is at least 2, so the modulus is never zero; about one key in 40 is
                // replaced by 0 or size to reach the first range check.
                int key = 1 + static_cast<int>(random() % static_cast<unsigned>(size - 1));
                if (random() % 40 == 0)
                    key = random() % 2 == 0 ? 0 : size;
                // Zero to three nodes per key; a zero draw never touches the map, so no empty
                // queue is created, and a key drawn again appends to the queue already there.
                const int queued = static_cast<int>(random() % 4);
                for (int n = 0; n < queued; ++n) {
                    // Whole x and y in steps of 0.5 put many queued nodes at the same distance
                    // from a segment's start, which exercises the stable order.
                    const int node = addNode(m, Point2D(static_cast<double>(random() % 5), 0.5 * (random() % 9)));
                    polygon.insertions[key].push_back(node);
                    if (random() % 5 == 0)
                        polygon.insertions[key].push_back(node);
                }
            }
            // About one polygon in 40 gets a class list half as long as its ring, to reach the
            // second range check.
            if (random() % 40 == 0)
                polygon.segmentClasses.resize(static_cast<std::size_t>(size / 2));
        }
        // The reference works on a copy of the polygons; insertOneByOne only reads the nodes, so
        // both runs share m.nodes.
        PolygonFileReader expected;
        expected.polygons = m.reader.polygons;
        std::string expectedFailure;
        const std::string expectedOut = captureStdout([&] {
            try {
                insertOneByOne(expected, m.nodes);
            } catch (const MsgException& x) {
                expectedFailure = x.what();
            }
        });
        std::string failure;
        const std::string out = captureStdout([&] {
            try {
                insertIntersectionPoints(m.reader, m.nodes);
            } catch (const MsgException& x) {
                failure = x.what();
            }
        });
        // Both messages stay empty when neither run throws; after a throw the partial rings,
        // classes and remaining queues are still compared, so both runs must stop at the same
        // point.
        ASSERT_EQ(failure, expectedFailure) << "round " << round;
        ASSERT_EQ(out, expectedOut) << "round " << round;
        for (std::size_t p = 0; p < expected.polygons.size(); ++p) {
            ASSERT_EQ(m.reader.polygons[p].ring, expected.polygons[p].ring) << "round " << round << " polygon " << p;
            ASSERT_EQ(m.reader.polygons[p].segmentClasses, expected.polygons[p].segmentClasses)
                << "round " << round << " polygon " << p;
            ASSERT_EQ(m.reader.polygons[p].insertions, expected.polygons[p].insertions)
                << "round " << round << " polygon " << p;
        }
    }
}

TEST(CoincidentNodeMerge, EarlierEntriesKeepTheirNodes)
{
    struct Row {
        const char* name;
        std::vector<std::vector<Point2D>> walls; // closed rings
        double tolerance;
        std::vector<std::vector<int>> rings;    // expected node rings
        std::vector<int> removed;                // nodes with remove 2 afterwards
        std::vector<int> shared;                 // nodes with equalp 1 afterwards
    };
    // Row one: (2.03, 0.02) lies about 0.036 from (2, 0), so the later ring's node 3 is replaced
    // by node 1 and marked remove 2. Row three: node 2 becomes node 1 and the ring keeps a single
    // entry for it. With a positive tolerance each surviving ring start, which also closes its
    // ring, is marked shared, as nodes 0 and 3 show in the last row; there (1.99, 0.5) and (2.01,
    // 0.5) are 0.02 apart yet stay separate.
    const Row rows[] = {
        {"two rings sharing a vertex within the tolerance",
         {{{0, 0}, {2, 0}, {1, 1}}, {{2.03, 0.02}, {4, 0}, {3, 1}}},
         0.1,
         {{0, 1, 2, 0}, {1, 4, 5, 1}},
         {3},
         {0, 1}},
        {"three rings at one point",
         {{{0, 0}, {2, 0}, {1, 1}}, {{2.03, 0.02}, {4, 0}, {3, 1}}, {{2.01, 0.03}, {3, -1}, {1, -1}}},
         0.1,
         {{0, 1, 2, 0}, {1, 4, 5, 1}, {1, 7, 8, 1}},
         {3, 6},
         {0, 1}},
        {"two consecutive vertices of one ring",
         {{{0, 0}, {2, 0}, {2.05, 0}, {1, 1}}},
         0.1,
         {{0, 1, 3, 0}},
         {2},
         {0, 1}},
        {"zero tolerance merges nothing",
         {{{0, 0}, {2, 0}, {1, 1}}, {{2, 0}, {4, 0}, {3, 1}}},
         0.0,
         {{0, 1, 2, 0}, {3, 4, 5, 3}},
         {},
         {}},
        {"close vertices in two cells stay apart",
         {{{0, 0}, {1.99, 0.5}, {1, 1}}, {{2.01, 0.5}, {4, 0}, {3, 1}}},
         0.1,
         {{0, 1, 2, 0}, {3, 4, 5, 3}},
         {},
         {0, 3}},
    };
    for (const Row& row : rows) {
        Model m;
        for (const auto& wall : row.walls)
            m.add(PolygonWall, wall);
        // spacingWithResolution(1.0) sets the grid cells and the box spans every test point; as
        // the last row shows, nodes are only matched within one cell.
        mergeCoincidentNodes(m.reader, m.nodes, spacingWithResolution(1.0), row.tolerance, makeBox(-10, -10, 10, 10));
        for (std::size_t p = 0; p < row.rings.size(); ++p)
            EXPECT_EQ(m.polygon(static_cast<int>(p)).ring, row.rings[p]) << row.name << ", ring " << p;
        // Every node is checked, so a node in neither list must end with remove 0 and equalp 0.
        for (int n = 0; n < static_cast<int>(m.nodes.size()); ++n) {
            const bool removed = std::count(row.removed.begin(), row.removed.end(), n) > 0;
            const bool shared = std::count(row.shared.begin(), row.shared.end(), n) > 0;
            EXPECT_EQ(m.node(n).remove, removed ? 2 : 0) << row.name << ", node " << n;
            EXPECT_EQ(m.node(n).equalp, shared ? 1 : 0) << row.name << ", node " << n;
        }
        // After the merge each ring has one segment fewer than entries and one class per entry.
        for (const Polygon& p : m.reader.polygons) {
            EXPECT_EQ(p.segments.size() + 1, p.ring.size()) << row.name;
            EXPECT_EQ(p.segmentClasses.size(), p.ring.size()) << row.name;
        }
    }
}

TEST(CoincidentNodeMerge, FiltersEveryRingAndRebuildsSegmentsAndBoxes)
{
    Model m;
    // The wall takes nodes 0 to 3 and closes on 0; the area takes nodes 4 to 6, with node 4 at
    // (2.02, 0) only 0.02 from the wall's node 1.
    const int wall = m.add(PolygonWall, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    const int area = m.add(PolygonGroundType, {{2.02, 0}, {5, 0}, {5, 5}});
    m.node(2).remove = 2;            // the wall's (2, 2)
    m.node(6).remove = 4;            // the area's (5, 5)
    // Queues left in place are cleared without being inserted: node 0 does not appear at position
    // 1 afterwards.
    m.polygon(wall).insertions[1] = {0};
    m.polygon(area).insertions[1] = {0};
    mergeCoincidentNodes(m.reader, m.nodes, spacingWithResolution(1.0), 0.1, makeBox(-10, -10, 10, 10));
    // Node 2, marked remove 2, leaves the wall's ring, leaving three segments.
    EXPECT_EQ(m.polygon(wall).ring, (std::vector<int>{0, 1, 3, 0}));
    // The area takes no part: its vertex near the wall keeps its own node.
    EXPECT_EQ(m.polygon(area).ring, (std::vector<int>{4, 5}));
    // The area loses node 6, marked remove 4, ends with two entries and is marked inactive.
    EXPECT_FALSE(m.polygon(area).active);
    EXPECT_TRUE(m.polygon(wall).insertions.empty());
    EXPECT_TRUE(m.polygon(area).insertions.empty());
    ASSERT_EQ(m.polygon(wall).segments.size(), 3u);
    // The second segment now runs from (2, 0) to (0, 2).
    EXPECT_EQ(m.polygon(wall).segments[1].end.y, 2.0);
    // The box is taken from (0, 0), (2, 0) and (0, 2), giving a maximum of (2, 2).
    EXPECT_EQ(m.polygon(wall).box.max.x, 2.0);
    EXPECT_EQ(m.polygon(wall).box.max.y, 2.0);
}

TEST(NodeSnapping, VertexBesideASegmentJoinsBothRings)
{
    // A wall vertex 0.01 beside a street. With the wall first in the list, the
    // vertex moves onto its foot point. With the street first, the pair of the
    // wall's own two segments at that vertex comes later in the cell and sets
    // the node back to where the grid saw it; it is inserted all the same.
    for (bool wallFirst : {true, false}) {
        Model m;
        const std::vector<Point2D> streetPoints{{0, 0}, {4, 0}};
        const std::vector<Point2D> wallPoints{{2.3, 0.01}, {3, 2}, {1.5, 2}};
        // Polygon indices follow the order of m.add, so they swap with wallFirst.
        const int street = wallFirst ? 1 : 0;
        const int wall = wallFirst ? 0 : 1;
        m.add(wallFirst ? PolygonWall : PolygonStreet, wallFirst ? wallPoints : streetPoints);
        m.add(wallFirst ? PolygonStreet : PolygonWall, wallFirst ? streetPoints : wallPoints);
        // The wall's first node, which also closes its ring.
        const int vertex = m.polygon(wall).ring[0];
        const std::string out = captureStdout([&] {
            resolveNodesOnSegments(m.reader, m.nodes, spacingWithResolution(1.0), 0.1, makeBox(-10, -10, 10, 10),
                                   0);
        });
        // Queued once from each of the two wall segments that the vertex ends and starts.
        EXPECT_EQ(out, "Inserted 2 new points\n") << wallFirst;
        // x stays 2.3 in both orders: the foot of (2.3, 0.01) on the street y = 0 is (2.3, 0),
        // 0.01 away and within 0.1.
        EXPECT_EQ(m.node(vertex).x, 2.3) << wallFirst;
        EXPECT_EQ(m.node(vertex).y, wallFirst ? 0.0 : 0.01) << wallFirst;
        const std::vector<int> streetRing = m.polygon(street).ring;
        // Two copies were inserted, yet the street ends with three entries: its two ends and a
        // single entry for the vertex between them.
        ASSERT_EQ(streetRing.size(), 3u);
        EXPECT_EQ(streetRing[1], vertex) << wallFirst;
        EXPECT_EQ(m.polygon(wall).ring.front(), vertex) << wallFirst;
        EXPECT_EQ(m.polygon(wall).ring.back(), vertex) << wallFirst;
        EXPECT_EQ(m.node(vertex).equalp, 1) << wallFirst; // shared through the merge
    }
}

TEST(NodeSnapping, Cases)
{
    // Each row gives the polygons as type and points, the snapping tolerance, the expected points
    // of each ring afterwards and the exact printed output.
    struct Row {
        const char* name;
        std::vector<std::pair<int, std::vector<Point2D>>> polygons;
        double tolerance;
        std::vector<std::vector<Point2D>> rings;
        std::string out;
    };
    // First row: the foot of (3.95, 0.09) on y = 0 is (3.95, 0), 0.05 from the end (4, 0), so the
    // vertex moves onto (4, 0) itself; nothing is queued, so no count line is printed. In the
    // ground-type row, (2, 0.01) lies 0.01 from the area's edge y = 0 and (4.02, 3.5) 0.02 from x
    // = 4, yet nothing moves.
    const Row rows[] = {
        {"foot within the tolerance of the target's end: onto the end, not queued, then merged",
         {{PolygonStreet, {{0, 0}, {4, 0}}}, {PolygonStreet, {{3.95, 0.09}, {6, 2}}}},
         0.1,
         {{{0, 0}, {4, 0}}, {{4, 0}, {6, 2}}},
         ""},
        {"consecutive segments of one line stay as they are",
         {{PolygonStreet, {{0, 0}, {2, 0}, {2, 2}, {4, 2.5}}}},
         0.1,
         {{{0, 0}, {2, 0}, {2, 2}, {4, 2.5}}},
         ""},
        {"zero tolerance moves nothing",
         {{PolygonStreet, {{0, 0}, {4, 0}}}, {PolygonStreet, {{2, 0.001}, {2, 3}}}},
         0.0,
         {{{0, 0}, {4, 0}}, {{2, 0.001}, {2, 3}}},
         ""},
        {"negative tolerance moves nothing",
         {{PolygonStreet, {{0, 0}, {4, 0}}}, {PolygonStreet, {{2, 0.001}, {2, 3}}}},
         -0.5,
         {{{0, 0}, {4, 0}}, {{2, 0.001}, {2, 3}}},
         ""},
        {"ground-type areas neither snap nor are snapped to",
         {{PolygonGroundType, {{0, 0}, {4, 0}, {4, 4}}}, {PolygonStreet, {{2, 0.01}, {2, 3}, {4.02, 3.5}}}},
         0.1,
         {{{0, 0}, {4, 0}, {4, 4}}, {{2, 0.01}, {2, 3}, {4.02, 3.5}}},
         ""},
        {"a vertex near two segments: the last move in scan order wins",
         {{PolygonStreet, {{-2, 0}, {2, 0}}}, {PolygonStreet, {{0, -2}, {0, 2}}}, {PolygonStreet, {{0.05, 0.04}, {1.5, 1.9}}}},
         0.1,
         {{{-2, 0}, {0, 0.04}, {2, 0}}, {{0, -2}, {0, 0.04}, {0, 2}}, {{0, 0.04}, {1.5, 1.9}}},
         "Inserted 2 new points\n"},
        {"a vertex near two segments, its foot points in two cells: the move of the later cell wins",
         {{PolygonStreet, {{0, 2.95}, {5, 2.95}}}, {PolygonStreet, {{3.02, 0}, {3.02, 5}}},
          {PolygonStreet, {{2.98, 2.98}, {3.5, 1.5}}}},
         0.1,
         {{{0, 2.95}, {3.02, 2.98}, {5, 2.95}}, {{3.02, 0}, {3.02, 2.98}, {3.02, 5}}, {{3.02, 2.98}, {3.5, 1.5}}},
         "Inserted 2 new points\n"},
    };
    // In row six, (0.05, 0.04) has feet (0.05, 0) at 0.04 and (0, 0.04) at 0.05; it ends at (0,
    // 0.04), the later move, and is inserted into both streets. In row seven, (2.98, 2.98) has
    // feet (2.98, 2.95) at 0.03 and (3.02, 2.98) at 0.04; the nearer foot loses.
    for (const Row& row : rows) {
        Model m;
        for (const auto& p : row.polygons)
            m.add(p.first, p.second);
        const std::string out = captureStdout([&] {
            // The last argument is the debug level; at 0 the only output is the count line.
            resolveNodesOnSegments(m.reader, m.nodes, spacingWithResolution(1.0), row.tolerance,
                                   makeBox(-10, -10, 10, 10), 0);
        });
        EXPECT_EQ(out, row.out) << row.name;
        // Compared to within 1e-12 because moved points are foot points computed in floating
        // point.
        for (std::size_t p = 0; p < row.rings.size(); ++p)
            expectPoints(m.ring(static_cast<int>(p)), row.rings[p], 1e-12,
                         std::string(row.name) + ", ring " + std::to_string(p));
    }
}

TEST(NodeSnapping, DebugLevelWritesTheGridLine)
{
    Model m;
    m.add(PolygonStreet, {{0, 0}, {4, 0}});
    const std::string out = captureStdout([&] {
        // With debug level 1 the pass prints its grid setup line; the single street has nothing to
        // snap to, so nothing else is printed.
        snapNodesToSegments(m.reader, m.nodes, spacingWithResolution(1.0), 0.1, makeBox(-10, -10, 10, 10), 1);
    });
    EXPECT_EQ(out, "\n -> initialize aid-grid for finding segment intersection\n");
}

} // namespace

} // namespace insertion_merge_snap_test
