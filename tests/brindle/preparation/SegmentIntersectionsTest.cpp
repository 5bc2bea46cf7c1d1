// The crossing pass: one small fixture per case of the meeting table, with the
// rings, node flags and debug lines each case leaves; the tolerance limits;
// the area types; and two house files read and crossed as a build does.

#include "RepairFixture.h"

#include "brindle/preparation/PolygonRepair.h"
#include "brindle/readers/ClassTable.h"

#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace segment_intersections_test {

using repairtest::captureStdout;
using repairtest::expectPoints;
using repairtest::makeBox;
using repairtest::Model;
using repairtest::spacingWithResolution;

namespace {

// The line each run at debug level 1 prints first; at level 0 it is not printed, so the table's
// level-0 expectation starts at the "Inserted " summary or is empty.
const std::string kInit = "\n -> initialize aid-grid for finding segment intersection\n";

// Expected remove and equalp values of one node after the pass, checked by node index.
struct NodeFlags {
    int node;
    int remove;
    int equalp;
};

struct CrossingCase {
    const char* name;
    std::vector<std::vector<Point2D>> streets; // open lines, nodes numbered in this order
    double tolerance;
    // The case sets this node's remove to 3 before the pass; its flag row then expects remove 0.
    int takenBack; // a node marked remove 3 beforehand that the pass takes back into use (-1 none)
    std::vector<std::vector<Point2D>> rings;  // expected rings afterwards
    std::vector<NodeFlags> flags;
    // Only the offset (100, 200) passed to the pass shifts the printed points; the rings are
    // compared in local coordinates.
    std::string debugOut; // standard output at debug level 1, points offset by (100, 200)
};

const CrossingCase kCases[] = {
    {"new crossing",
     {{{0, 0}, {4, 4}}, {{0, 4}, {4, 0}}},
     0.1,
     -1,
     {{{0, 0}, {2, 2}, {4, 4}}, {{0, 4}, {2, 2}, {4, 0}}},
     {{4, 0, 1}},
     kInit + "found complete new intersection at  102.000000  202.000000\n"
             "between segment S1 from 100.000000  200.000000 to  104.000000  204.000000\n"
             "and segment S2 from 100.000000  204.000000 to  104.000000  200.000000\n"
             "Inserted 2 new points\n"},
    {"only new for polygon 1: a corner of the second line on the first",
     {{{0, 0}, {4, 0}}, {{2, 3}, {2, 0.05}, {4, 2}}},
     0.1,
     3,
     {{{0, 0}, {2, 0.05}, {4, 0}}, {{2, 3}, {2, 0.05}, {4, 2}}},
     {{3, 0, 1}},
     kInit + "intersection at  102.000000  200.050000 only new for polygon 1 0 segment 0, existing in polygon 2 1\n"
             "between segment S1 from 100.000000  200.000000 to  104.000000  200.000000\n"
             "and segment S2 from 102.000000  203.000000 to  102.000000  200.050000\n"
             "intersection at  102.000000  200.050000 only new for polygon 1 0 segment 0, existing in polygon 2 1\n"
             "between segment S1 from 100.000000  200.000000 to  104.000000  200.000000\n"
             "and segment S2 from 102.000000  200.050000 to  104.000000  202.000000\n"
             "Inserting point  102.000000  200.050000 into polygon 1\n"
             "Inserted 2 new points\n"},
    {"only new for polygon 2: a corner of the first line on the second",
     {{{2, 3}, {2, 0.05}, {4, 2}}, {{0, 0}, {4, 0}}},
     0.1,
     1,
     {{{2, 3}, {2, 0.05}, {4, 2}}, {{0, 0}, {2, 0.05}, {4, 0}}},
     {{1, 0, 1}},
     kInit + "intersection at  102.000000  200.050000 only new for polygon 2 1 segment 0, existing in polygon 1 0\n"
             "between segment S1 from 102.000000  203.000000 to  102.000000  200.050000\n"
             "and segment S2 from 100.000000  200.000000 to  104.000000  200.000000\n"
             "intersection at  102.000000  200.050000 only new for polygon 2 1 segment 0, existing in polygon 1 0\n"
             "between segment S1 from 102.000000  200.050000 to  104.000000  202.000000\n"
             "and segment S2 from 100.000000  200.000000 to  104.000000  200.000000\n"
             "Inserting point  102.000000  200.050000 into polygon 2\n"
             "Inserted 2 new points\n"},
    {"common end a: both starts",
     {{{0, 0}, {2, 0}}, {{0.01, 0.02}, {-1, 2}}},
     0.1,
     0,
     {{{0, 0}, {2, 0}}, {{0, 0}, {-1, 2}}},
     {{0, 0, 1}, {2, 2, 0}},
     kInit + "point P1 in polygon 0 segment 0 equal with P1 polygon 1 segment 0 but different pnum\n"
             "occurence at  100.000000  200.000000\n"},
    {"common end b: first start, second end",
     {{{0, 0}, {2, 0}}, {{-1, 2}, {0.01, 0.02}}},
     0.1,
     0,
     {{{0, 0}, {2, 0}}, {{-1, 2}, {0, 0}}},
     {{0, 0, 1}, {3, 2, 0}},
     kInit + "point P1 in polygon 0 segment 0 equal with P2 in polygon 1 segment 0 but different pnum\n"
             "occurence at  100.000000  200.000000\n"},
    {"common end c: first end, second start",
     {{{2, 0}, {0, 0}}, {{0.01, 0.02}, {-1, 2}}},
     0.1,
     1,
     {{{2, 0}, {0, 0}}, {{0, 0}, {-1, 2}}},
     {{1, 0, 1}, {2, 2, 0}},
     kInit + "point P2 in polygon 0 segment 0 equal with P1 in polygon 1 segment 0 but different pnum\n"
             "occurence at  100.000000  200.000000\n"},
    {"common end d: both ends",
     {{{2, 0}, {0, 0}}, {{-1, 2}, {0.01, 0.02}}},
     0.1,
     1,
     {{{2, 0}, {0, 0}}, {{-1, 2}, {0, 0}}},
     {{1, 0, 1}, {3, 2, 0}},
     kInit + "point P2 in polygon 0 segment 0 equal with P2 in polygon 1 segment 0 but different pnum\n"
             "occurence at  100.000000  200.000000\n"},
    {"common end e: near both crossing ends, ends apart",
     {{{0, 0}, {4, 0}}, {{0.125, -0.125}, {0.125, 3.875}}},
     0.15,
     0,
     {{{0, 0}, {4, 0}}, {{0, 0}, {0.125, 3.875}}},
     {{0, 0, 1}, {2, 2, 0}},
     kInit + "intersection =       0.125           0 i P1 =           0           0 i P2 =           4           0\n"
             "intersection =       0.125           0 j P1 =       0.125      -0.125 j P2 =       0.125       3.875\n"},
    {"consecutive segments of one line share their node",
     {{{0, 0}, {2, 0}, {2, 2}}},
     0.1,
     1,
     {{{0, 0}, {2, 0}, {2, 2}}},
     {{1, 0, 0}},
     kInit},
    {"negative tolerance: a touching without crossing is left",
     {{{0, 0}, {4, 0}}, {{2, 0.001}, {2, 3}}},
     -1.0,
     -1,
     {{{0, 0}, {4, 0}}, {{2, 0.001}, {2, 3}}},
     {{2, 0, 0}},
     kInit},
    {"zero tolerance: an end exactly on a segment is a crossing",
     {{{0, 0}, {4, 0}}, {{2, 0}, {2, 3}}},
     0.0,
     2,
     {{{0, 0}, {2, 0}, {4, 0}}, {{2, 0}, {2, 3}}},
     {{2, 0, 1}},
     kInit + "intersection at  102.000000  200.000000 only new for polygon 1 0 segment 0, existing in polygon 2 1\n"
             "between segment S1 from 100.000000  200.000000 to  104.000000  200.000000\n"
             "and segment S2 from 102.000000  200.000000 to  102.000000  203.000000\n"
             "Inserting point  102.000000  200.000000 into polygon 1\n"
             "Inserted 1 new points\n"},
};

// Each case runs twice on a fresh model, at debug levels 0 and 1, and must leave the same rings
// and flags both times.
TEST(SegmentIntersections, CaseTable)
{
    for (const CrossingCase& c : kCases) {
        for (int debuglevel : {0, 1}) {
            Model m;
            for (const auto& street : c.streets)
                m.add(PolygonStreet, street);
            // Taking the node back shows the pass resets a remove mark of 3 on a node it uses.
            if (c.takenBack >= 0)
                m.node(c.takenBack).remove = 3;
            const std::string out = captureStdout([&] {
                // A resolution of 1.0 gives the spacings; the box of -10 to 10 covers every case's
                // points.
                resolveSegmentIntersections(m.reader, m.nodes, spacingWithResolution(1.0), c.tolerance,
                                            makeBox(-10, -10, 10, 10), Point2D(100, 200), debuglevel);
            });
            const std::string what = std::string(c.name) + ", debug level " + std::to_string(debuglevel);
            ASSERT_EQ(m.reader.polygons.size(), c.rings.size()) << what;
            for (std::size_t p = 0; p < c.rings.size(); ++p)
                expectPoints(m.ring(static_cast<int>(p)), c.rings[p], 1e-12, what + ", ring " + std::to_string(p));
            for (const NodeFlags& f : c.flags) {
                EXPECT_EQ(m.node(f.node).remove, f.remove) << what << ", node " << f.node;
                EXPECT_EQ(m.node(f.node).equalp, f.equalp) << what << ", node " << f.node;
            }
            if (debuglevel > 0) {
                EXPECT_EQ(out, c.debugOut) << what;
            } else {
                // At level 0 the only output is the "Inserted " summary, so the expectation is the
                // tail of the level-1 text from there, or nothing when no node is inserted.
                const std::size_t at = c.debugOut.find("Inserted ");
                EXPECT_EQ(out, at == std::string::npos ? "" : c.debugOut.substr(at)) << what;
            }
            // After every case each polygon has no pending insertions, one segment fewer than ring
            // entries and one class per ring entry.
            for (const Polygon& p : m.reader.polygons) {
                EXPECT_TRUE(p.insertions.empty()) << what;
                EXPECT_EQ(p.segments.size() + 1, p.ring.size()) << what;
                EXPECT_EQ(p.segmentClasses.size(), p.ring.size()) << what;
            }
        }
    }
}

TEST(SegmentIntersections, SharedNodesAreOneIndex)
{
    // The new crossing node is the same node in both rings; the node of a
    // common end replaces the second line's own node.
    Model m;
    m.add(PolygonStreet, {Point2D(0, 0), Point2D(4, 4)});
    m.add(PolygonStreet, {Point2D(0, 4), Point2D(4, 0)});
    m.add(PolygonStreet, {Point2D(4.02, 4.01), Point2D(6, 3)});
    captureStdout([&] {
        resolveSegmentIntersections(m.reader, m.nodes, spacingWithResolution(1.0), 0.1, makeBox(-10, -10, 10, 10),
                                    Point2D(0, 0), 0);
    });
    // The six read nodes plus the one crossing node; the common end adds no node.
    ASSERT_EQ(m.nodes.size(), 7u);
    // Node 6 is the crossing at (2, 2), the same index in both rings.
    EXPECT_EQ(m.polygon(0).ring, (std::vector<int>{0, 6, 1}));
    EXPECT_EQ(m.polygon(1).ring, (std::vector<int>{2, 6, 3}));
    EXPECT_EQ(m.polygon(2).ring, (std::vector<int>{1, 5}));
    EXPECT_EQ(m.node(4).remove, 2);
    EXPECT_TRUE(m.node(6).polygonIndices.empty());
}

// The street crosses each area's left and right edges at y = 1, yet no node is inserted and
// nothing is printed.
TEST(SegmentIntersections, AreaTypesTakeNoPartButAreFiltered)
{
    for (int type : {PolygonGroundType, PolygonKalvorArea, PolygonResolutionArea}) {
        Model m;
        m.add(PolygonStreet, {Point2D(-1, 1), Point2D(5, 1)});
        const int area = m.add(type, {Point2D(0, 0), Point2D(4, 0), Point2D(4, 2), Point2D(2, 3), Point2D(0, 2)});
        // The street's two nodes come first, so the area's vertices are nodes 2 to 6 and (2, 3) is
        // its fourth; the expected ring shows the pass drops this marked node from the area.
        m.node(2 + 3).remove = 2; // the area's vertex (2, 3)
        const std::string out = captureStdout([&] {
            resolveSegmentIntersections(m.reader, m.nodes, spacingWithResolution(1.0), 0.1,
                                        makeBox(-10, -10, 10, 10), Point2D(0, 0), 0);
        });
        EXPECT_EQ(out, "") << type;
        // Two street nodes and five area nodes: no crossing node is added.
        EXPECT_EQ(m.nodes.size(), 7u) << type;
        expectPoints(m.ring(0), {Point2D(-1, 1), Point2D(5, 1)}, 0.0, "street");
        expectPoints(m.ring(area), {Point2D(0, 0), Point2D(4, 0), Point2D(4, 2), Point2D(0, 2)}, 0.0, "area");
    }
}

TEST(SegmentIntersections, ReadRingsAreClosedOnTheirFirstNode)
{
    // The reader closes a ring with a node of its own at the first point; the
    // pass joins it to the first node (common end b within one polygon).
    Model m;
    // Five points make five nodes, the last, node 4, a separate node at the first point (0, 0).
    m.add(PolygonStreet, {Point2D(0, 0), Point2D(3, 0), Point2D(3, 3), Point2D(0, 3), Point2D(0, 0)});
    m.polygon(0).type = PolygonHouse;
    const std::string out = captureStdout([&] {
        resolveSegmentIntersections(m.reader, m.nodes, spacingWithResolution(1.0), 0.1, makeBox(-10, -10, 10, 10),
                                    Point2D(0, 0), 1);
    });
    EXPECT_EQ(out, kInit + "point P1 in polygon 0 segment 0 equal with P2 in polygon 0 segment 3 but different pnum\n"
                           "occurence at    0.000000    0.000000\n");
    // The closing entry now refers to node 0 instead of node 4.
    EXPECT_EQ(m.polygon(0).ring, (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(m.node(4).remove, 2);
    EXPECT_EQ(m.node(0).remove, 0);
}

TEST(SegmentIntersections, ClosedRingWhoseFirstNodeIsReplacedStaysClosed)
{
    // The wall's first vertex meets the street by common end e; the wall's
    // closing segment ends there too, but its meeting point lies in a row the
    // street does not reach. The closing entry takes the street's node with
    // the first one, instead of being dropped with the old node.
    Model m;
    // Street nodes 0 and 1; the wall's nodes follow from 2, and its ring is closed on node 2.
    m.add(PolygonStreet, {{0, 0}, {4, 0}});
    const int wall = m.add(PolygonWall, {{0.125, -0.125}, {0.125, 3.875}, {-1, -1}});
    captureStdout([&] {
        resolveSegmentIntersections(m.reader, m.nodes, spacingWithResolution(1.0), 0.15, makeBox(-10, -10, 10, 10),
                                    Point2D(0, 0), 0);
    });
    // Both the first and the closing entry take the street's node 0; the wall's node 2 is marked
    // remove 2.
    EXPECT_EQ(m.polygon(wall).ring, (std::vector<int>{0, 3, 4, 0}));
    EXPECT_TRUE(m.polygon(wall).active);
    EXPECT_EQ(m.node(2).remove, 2);
    ASSERT_EQ(m.polygon(wall).segments.size(), 3u);
    // The closing segment now ends at node 0's point, x = 0, not at the wall's old first point x =
    // 0.125.
    EXPECT_EQ(m.polygon(wall).segments[2].end.x, 0.0);
}

// Two house files, each with a house that crosses the other; read as a build
// reads them and crossed with the tolerance of the first pass.
TEST(SegmentIntersections, HousesOfTwoFilesGetNodesAtTheirCrossings)
{
    e2e::TempDir dir;
    // Writes one house polygon, each point shifted by (1000, 2000), the offset the reader is
    // given, so the nodes are read back at the points given here; the first file also holds a
    // boundary polygon.
    auto house = [](const std::vector<Point2D>& points, bool withBoundary) {
        std::string xml = "<?xml version=\"1.0\"?>\n<MERONDAL><TavuDGM>";
        if (withBoundary)
            xml += "<group type=\"boundaries\"><polygon themelayername=\"B\" gis-oid=\"1\" id=\"1\">"
               "<point x=\"990\" y=\"1990\" segmenttype=\"0\"/><point x=\"1030\" y=\"1990\" segmenttype=\"0\"/>"
               "<point x=\"1030\" y=\"2030\" segmenttype=\"0\"/><point x=\"990\" y=\"2030\" segmenttype=\"0\"/>"
               "</polygon></group>";
        xml += "<group type=\"houses\"><polygon themelayername=\"H\" gis-oid=\"2\" id=\"2\">";
        for (const Point2D& p : points)
            xml += "<point x=\"" + std::to_string(p.x + 1000) + "\" y=\"" + std::to_string(p.y + 2000) +
                   "\" segmenttype=\"1\"/>";
        return xml + "</polygon></group></TavuDGM></MERONDAL>\n";
    };
    dir.write("m.def/a.xml", house({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
    dir.write("m.def/b.xml", house({{6, 2}, {14, 5}, {11, 13}, {2, 11}}, false));
    dir.write("m.def/polyg.xml",
              "<MERONDAL><TavuDGMInputCombination><file>a.xml</file><file>b.xml</file></TavuDGMInputCombination>"
              "</MERONDAL>");
    // Segment classes 0 and 1 are declared; the house points carry segment type 1.
    dir.write("m.def/table.xml", "<TavuSim_table><groundclasses><class num=\"2\"/></groundclasses><segmentclasses>"
                                 "<class num=\"0\" overflowh=\"1\"/><class num=\"1\" overflowh=\"2\"/>"
                                 "</segmentclasses></TavuSim_table>");
    ClassTable classes;
    ASSERT_EQ(classes.setTableFile(dir.str() + "/m.def/table.xml"), 0);
    ASSERT_EQ(classes.readTable(), 0);
    PolygonFileReader reader;
    ASSERT_EQ(reader.setInputFiles(dir.str() + "/m", dir.str() + "/m.def/polyg.xml"), 0);
    BoundingBox box;
    box.initEmpty(1e10);
    std::vector<PolygonNode> nodes;
    std::vector<Polygon> areas, resolutions;
    tidewell::Recorder rec;
    captureStdout([&] {
        ASSERT_EQ(reader.readPolygonFiles(dir.str() + "/m.def", box, classes, Point2D(1000, 2000), nodes, 0, 0, areas,
                                          resolutions),
                  0);
    });
    // The boundary polygon is polygon 0, so the two houses are polygons 1 and 2.
    ASSERT_EQ(reader.housePolygonIndices, (std::vector<int>{1, 2}));
    box.inflate(1.1);

    const std::string out = captureStdout([&] {
        // The tolerance 0.3 is far below the distances between the houses' corners and the
        // crossings, so both meetings are new crossings.
        resolveSegmentIntersections(reader, nodes, spacingWithResolution(1.0), 0.3, box, Point2D(0, 0), 0);
    });
    // Two crossings, each inserted into both houses' rings.
    EXPECT_EQ(out, "Inserted 4 new points\n");

    // The first house's right edge x = 10 meets (6, 2)-(14, 5) at y = 2 + 3 * 4/8 = 3.5; its top
    // edge y = 10 meets (2, 11)-(6, 2) at x = 2 + 4 * 1/9.
    const Point2D right(10.0, 3.5);
    const Point2D top(2.0 + 4.0 / 9.0, 10.0);
    std::vector<Point2D> a, b;
    for (int n : reader.polygons[1].ring)
        a.push_back(nodes[static_cast<std::size_t>(n)].point());
    for (int n : reader.polygons[2].ring)
        b.push_back(nodes[static_cast<std::size_t>(n)].point());
    // Each ring ends on the point it starts with, and each crossing lies between the corners of
    // the edge it splits.
    expectPoints(a, {{0, 0}, {10, 0}, right, {10, 10}, top, {0, 10}, {0, 0}}, 1e-9, "first house");
    expectPoints(b, {{6, 2}, right, {14, 5}, {11, 13}, {2, 11}, top, {6, 2}}, 1e-9, "second house");
    EXPECT_EQ(reader.polygons[1].ring[2], reader.polygons[2].ring[1]);
    EXPECT_EQ(reader.polygons[1].ring[4], reader.polygons[2].ring[5]);
    // Every read segment and both inserted nodes carry class 1; the closing entry carries -1.
    EXPECT_EQ(reader.polygons[1].segmentClasses, (std::vector<int>{1, 1, 1, 1, 1, 1, -1}));
    EXPECT_EQ(nodes[static_cast<std::size_t>(reader.polygons[1].ring[2])].equalp, 1);
}

} // namespace

} // namespace segment_intersections_test
