// Houses and walls that segments split into several regions: an annex that
// overlaps its house, a street line across a house or wall, courtyards in the
// parts of a crossed house, a house without a hole point. After both passes no
// triangle may lie in a house or wall outside its courtyards, and everything
// else stays meshed. The expected meshed areas are worked out by hand from the
// rectangles of each fixture.

#include "brindle/mesh/triangulators/CoveredRegions.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"

#include "brindle/mesh/TriangleNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "MeshInput.h"
#include "support/HostNotes.h"

namespace covered_regions_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Ring = std::vector<Point2D>;

Ring box(double x0, double y0, double x1, double y1)
{
    return {Point2D(x0, y0), Point2D(x1, y0), Point2D(x1, y1), Point2D(x0, y1)};
}

bool inside(const Ring& ring, Point2D p)
{
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
            p.x < ring[i].x + (p.y - ring[i].y) * (ring[j].x - ring[i].x) / (ring[j].y - ring[i].y))
            in = !in;
    }
    return in;
}

Point2D at(const TriangleNet& net, int node)
{
    return net.nodeList[static_cast<std::size_t>(node)].location + net.origin;
}

double areaOf(const TriangleNet& net, const MeshTriangle& t)
{
    const Point2D a = at(net, t.vertices[0]);
    const Point2D b = at(net, t.vertices[1]);
    const Point2D c = at(net, t.vertices[2]);
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

Point2D centroidOf(const TriangleNet& net, const MeshTriangle& t)
{
    const Point2D a = at(net, t.vertices[0]);
    const Point2D b = at(net, t.vertices[1]);
    const Point2D c = at(net, t.vertices[2]);
    return Point2D((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0);
}

int nodeAt(const TriangleNet& net, Point2D p)
{
    for (int i = 0; i < net.nodeCount; ++i) {
        const Point2D q = at(net, i);
        if (std::fabs(q.x - p.x) < 1e-9 && std::fabs(q.y - p.y) < 1e-9)
            return i;
    }
    return -1;
}

using Edge = std::pair<int, int>;
Edge key(int a, int b)
{
    return a < b ? Edge(a, b) : Edge(b, a);
}

struct Segment {
    Point2D a;
    Point2D b;
    int code;
};

struct Fixture {
    MeshInput input;
    std::vector<Ring> holes;       // houses and walls
    std::vector<Ring> courtyards;
    double meshedArea = 0.0;       // boundary minus holes plus courtyards
    std::vector<Segment> kept;     // segments that stay edges of the mesh, with their codes
    std::vector<Segment> dropped;  // segments inside a hole: no longer in the net's segment list
};

// The mesh of the input after the first pass (first) and after a refinement
// to triangles of 1 m² (net), with what the triangulator printed.
struct Meshed {
    TriangleNet first;
    TriangleNet net;
    int build = -1;
    int refine = -1;
    std::string out;
};

Meshed meshAndRefine(MeshInput& input)
{
    Meshed m;
    CaptureStdout();
    {
        TriangleTriangulator triangulator(1, false);
        m.build = triangulator.buildMesh(input.reader, input.nodes, m.net, 2.0, "m");
        m.first = m.net;
        for (MeshTriangle& t : m.net.triangleList)
            t.desiredArea = 1.0f;
        if (m.build == 0)
            m.refine = triangulator.refineMesh(m.net, 2.0, "m");
    }
    m.out = GetCapturedStdout();
    return m;
}

struct Case {
    const char* name;
    std::function<void(Fixture&)> build;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A 40 x 30 boundary; every fixture places its holes inside it.
void boundary(Fixture& f)
{
    f.input.add(PolygonBoundary, box(0, 0, 40, 30), 0);
}

const std::vector<Case> kCases = {
    {"AnnexOverlapsItsHouse",
     [](Fixture& f) {
         boundary(f);
         // House 10..20 x 10..20, annex 18..26 x 12..16; the crossings
         // (20, 12) and (20, 16) are nodes of both rings.
         f.input.addHole(PolygonHouse,
                         {Point2D(10, 10), Point2D(20, 10), Point2D(20, 12), Point2D(20, 16), Point2D(20, 20),
                          Point2D(10, 20)},
                         1, Point2D(12, 12));
         f.input.addHole(PolygonHouse,
                         {Point2D(18, 12), Point2D(20, 12), Point2D(26, 12), Point2D(26, 16), Point2D(20, 16),
                          Point2D(18, 16)},
                         1, Point2D(24, 14));
         f.holes = {box(10, 10, 20, 20), box(18, 12, 26, 16)};
         f.meshedArea = 1200.0 - (100.0 + 32.0 - 8.0);
         f.kept = {{Point2D(20, 12), Point2D(26, 12), 301}, {Point2D(10, 10), Point2D(20, 10), 201}};
         f.dropped = {{Point2D(18, 12), Point2D(20, 12), 301}, {Point2D(20, 12), Point2D(20, 16), 201}};
     }},
    {"StreetLineAcrossAHouse",
     [](Fixture& f) {
         boundary(f);
         f.input.addHole(PolygonHouse,
                         {Point2D(10, 10), Point2D(15, 10), Point2D(20, 10), Point2D(20, 20), Point2D(15, 20),
                          Point2D(10, 20)},
                         1, Point2D(12, 15));
         f.input.add(PolygonStreet, {Point2D(15, 5), Point2D(15, 10), Point2D(15, 20), Point2D(15, 25)}, 2);
         f.holes = {box(10, 10, 20, 20)};
         f.meshedArea = 1200.0 - 100.0;
         f.kept = {{Point2D(15, 5), Point2D(15, 10), 302}, {Point2D(15, 20), Point2D(15, 25), 302},
                   {Point2D(15, 10), Point2D(20, 10), 201}};
         f.dropped = {{Point2D(15, 10), Point2D(15, 20), 302}};
     }},
    {"StreetLineAcrossAWall",
     [](Fixture& f) {
         boundary(f);
         f.input.addHole(PolygonWall,
                         {Point2D(5, 14), Point2D(20, 14), Point2D(35, 14), Point2D(35, 15), Point2D(20, 15),
                          Point2D(5, 15)},
                         3, Point2D(6, 14.5));
         f.input.add(PolygonStreet, {Point2D(20, 5), Point2D(20, 14), Point2D(20, 15), Point2D(20, 25)}, 2);
         f.holes = {box(5, 14, 35, 15)};
         f.meshedArea = 1200.0 - 30.0;
         f.kept = {{Point2D(20, 5), Point2D(20, 14), 302}, {Point2D(20, 15), Point2D(35, 15), 203}};
         f.dropped = {{Point2D(20, 14), Point2D(20, 15), 302}};
     }},
    {"CourtyardsInTheCutOffPartOfACrossedHouseStayMeshed",
     [](Fixture& f) {
         boundary(f);
         // House 10..30 x 10..20 with its hole point left of the street line
         // x = 20. Courtyard 18..22 x 13..17 lies across the line, courtyard
         // 24..28 x 13..17 in the cut-off part.
         f.input.addHole(PolygonHouse,
                         {Point2D(10, 10), Point2D(20, 10), Point2D(30, 10), Point2D(30, 20), Point2D(20, 20),
                          Point2D(10, 20)},
                         1, Point2D(12, 12));
         f.input.add(PolygonStreet,
                     {Point2D(20, 2), Point2D(20, 10), Point2D(20, 13), Point2D(20, 17), Point2D(20, 20),
                      Point2D(20, 28)},
                     2);
         f.input.add(PolygonCourtyard,
                     {Point2D(18, 13), Point2D(20, 13), Point2D(22, 13), Point2D(22, 17), Point2D(20, 17),
                      Point2D(18, 17)},
                     1);
         f.input.add(PolygonCourtyard, box(24, 13, 28, 17), 1);
         f.holes = {box(10, 10, 30, 20)};
         f.courtyards = {box(18, 13, 22, 17), box(24, 13, 28, 17)};
         f.meshedArea = 1200.0 - 200.0 + 16.0 + 16.0;
         f.kept = {{Point2D(20, 13), Point2D(20, 17), 302}, {Point2D(20, 13), Point2D(22, 13), 401},
                   {Point2D(24, 13), Point2D(28, 13), 501}, {Point2D(20, 20), Point2D(20, 28), 302}};
         f.dropped = {{Point2D(20, 10), Point2D(20, 13), 302}, {Point2D(20, 17), Point2D(20, 20), 302}};
     }},
    {"HouseWithoutHolePoint",
     [](Fixture& f) {
         boundary(f);
         f.input.addHole(PolygonHouse, box(10, 10, 20, 20), 1, Point2D(12, 12));
         f.input.add(PolygonHouse, box(25, 10, 30, 20), 1);
         f.holes = {box(10, 10, 20, 20), box(25, 10, 30, 20)};
         f.meshedArea = 1200.0 - 100.0 - 50.0;
         f.kept = {{Point2D(25, 10), Point2D(30, 10), 301}};
     }},
};

class CoveredRegions : public testing::TestWithParam<Case> {};

TEST_P(CoveredRegions, NoTriangleInAHouseOrWallOutsideItsCourtyardsAndTheRestMeshed)
{
    Fixture f;
    GetParam().build(f);
    f.input.finish();

    tidewell::Recorder rec;
    const Meshed m = meshAndRefine(f.input);
    ASSERT_EQ(m.build, 0) << m.out;
    ASSERT_EQ(m.refine, 0) << m.out;
    const TriangleNet& first = m.first;
    const TriangleNet& net = m.net;
    EXPECT_TRUE(e2e::faults(rec).empty());

    for (const TriangleNet* mesh : {&first, &net}) {
        SCOPED_TRACE(mesh == &first ? "first pass" : "second pass");
        double total = 0.0;
        std::map<Edge, int> edges;
        for (const MeshTriangle& t : mesh->triangleList) {
            const double area = areaOf(*mesh, t);
            EXPECT_GT(area, 0.0);
            total += area;
            const Point2D c = centroidOf(*mesh, t);
            bool inHole = false;
            bool inCourtyard = false;
            for (const Ring& r : f.holes)
                inHole = inHole || inside(r, c);
            for (const Ring& r : f.courtyards)
                inCourtyard = inCourtyard || inside(r, c);
            EXPECT_FALSE(inHole && !inCourtyard) << "triangle centroid " << c << " inside a house or wall";
            for (int k = 0; k < 3; ++k)
                ++edges[key(t.vertices[k], t.vertices[(k + 1) % 3])];
        }
        EXPECT_NEAR(total, f.meshedArea, 1e-9);
        for (const Ring& r : f.courtyards) {
            double courtyard = 0.0;
            for (const MeshTriangle& t : mesh->triangleList)
                courtyard += inside(r, centroidOf(*mesh, t)) ? areaOf(*mesh, t) : 0.0;
            EXPECT_NEAR(courtyard, 16.0, 1e-9) << "courtyard at " << r[0];
        }

        // The net lists a segment only where a triangle has it as an edge.
        std::map<Edge, int> codes;
        for (const LineSegment& s : mesh->segmentList) {
            EXPECT_EQ(edges.count(key(s.nodeA, s.nodeB)), 1u) << at(*mesh, s.nodeA) << " - " << at(*mesh, s.nodeB);
            codes[key(s.nodeA, s.nodeB)] = s.segmentCode;
        }
        for (const Segment& s : f.kept) {
            const int a = nodeAt(*mesh, s.a);
            const int b = nodeAt(*mesh, s.b);
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            EXPECT_EQ(edges.count(key(a, b)), 1u) << s.a << " - " << s.b;
            EXPECT_EQ(codes[key(a, b)], s.code) << s.a << " - " << s.b;
        }
        for (const Segment& s : f.dropped) {
            const int a = nodeAt(*mesh, s.a);
            const int b = nodeAt(*mesh, s.b);
            EXPECT_EQ(codes.count(key(a, b)), 0u) << s.a << " - " << s.b;
        }
    }
    EXPECT_NE(m.out.find(" -> removed "), std::string::npos);
    EXPECT_EQ(net.triangleCount, static_cast<int>(net.triangleList.size()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CoveredRegions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- The removal on a library result ---------------------------------------

struct FirstPass {
    triangulateio in;
    triangulateio out;
    FirstPass()
    {
        TriangleTriangulator::initTriangulateio(in);
        TriangleTriangulator::initTriangulateio(out);
    }
    ~FirstPass()
    {
        // The hole list went on to the output record.
        TriangleTriangulator::freeTriangulateio(in, &out);
        TriangleTriangulator::freeTriangulateio(out, nullptr);
    }
};

// The library's first pass on the input, without any removal.
void runFirstPass(MeshInput& input, FirstPass& pass)
{
    TriangleTriangulator triangulator(0, false);
    CaptureStdout();
    ASSERT_EQ(triangulator.fillTriangleInput(input.reader, input.nodes, pass.in), 0);
    ASSERT_EQ(triangulator.runTriangle(pass.in, pass.out, 1, 4.0, "m"), 0);
    GetCapturedStdout();
}

template <class T>
std::vector<T> list(const T* p, int n)
{
    return p == nullptr ? std::vector<T>() : std::vector<T>(p, p + n);
}

TEST(RemoveCoveredRegions, LeavesAResultWithoutSplitHousesAsItIs)
{
    // Two houses (one with a courtyard), a wall and a street that crosses
    // none of them: the library carves every hole itself.
    MeshInput input;
    input.add(PolygonBoundary, box(0, 0, 40, 30), 0);
    input.addHole(PolygonHouse, box(5, 5, 15, 15), 1, Point2D(6, 6));
    input.addHole(PolygonHouse, box(20, 5, 35, 20), 1, Point2D(21, 6));
    input.add(PolygonCourtyard, box(24, 9, 30, 15), 1);
    input.addHole(PolygonWall, box(5, 24, 30, 25), 3, Point2D(6, 24.5));
    input.add(PolygonStreet, {Point2D(2, 2), Point2D(2, 28), Point2D(38, 28)}, 2);
    input.finish();
    FirstPass pass;
    runFirstPass(input, pass);
    const triangulateio& o = pass.out;
    const auto triangles = list(o.trianglelist, 3 * o.numberoftriangles);
    const auto neighbours = list(o.neighborlist, 3 * o.numberoftriangles);
    const auto attributes = list(o.triangleattributelist, o.numberoftriangles * o.numberoftriangleattributes);
    const auto segments = list(o.segmentlist, 2 * o.numberofsegments);
    const auto markers = list(o.segmentmarkerlist, o.numberofsegments);
    const auto edges = list(o.edgelist, 2 * o.numberofedges);
    const auto edgeMarkers = list(o.edgemarkerlist, o.numberofedges);
    const auto points = list(o.pointlist, 2 * o.numberofpoints);

    const HoleCover cover(input.reader, input.nodes);
    EXPECT_FALSE(cover.empty());
    EXPECT_EQ(removeCoveredRegions(pass.out, cover), 0);
    EXPECT_EQ(list(o.trianglelist, 3 * o.numberoftriangles), triangles);
    EXPECT_EQ(list(o.neighborlist, 3 * o.numberoftriangles), neighbours);
    EXPECT_EQ(list(o.triangleattributelist, o.numberoftriangles * o.numberoftriangleattributes), attributes);
    EXPECT_EQ(list(o.segmentlist, 2 * o.numberofsegments), segments);
    EXPECT_EQ(list(o.segmentmarkerlist, o.numberofsegments), markers);
    EXPECT_EQ(list(o.edgelist, 2 * o.numberofedges), edges);
    EXPECT_EQ(list(o.edgemarkerlist, o.numberofedges), edgeMarkers);
    EXPECT_EQ(list(o.pointlist, 2 * o.numberofpoints), points);
}

TEST(RemoveCoveredRegions, KeepsTheResultConsistent)
{
    Fixture f;
    kCases[3].build(f);
    f.input.finish();
    FirstPass pass;
    runFirstPass(f.input, pass);
    triangulateio& o = pass.out;
    const int before = o.numberoftriangles;
    const int pointsBefore = o.numberofpoints;
    // Each triangle carries its original number as attribute, so that the
    // remaining ones can be traced back to their corners.
    const std::vector<int> cornersBefore = list(o.trianglelist, 3 * before);
    ASSERT_EQ(o.triangleattributelist, nullptr);
    o.numberoftriangleattributes = 1;
    o.triangleattributelist = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(before)));
    for (int t = 0; t < before; ++t)
        o.triangleattributelist[t] = t;

    // Without neighbours nothing can be said about regions.
    int* neighbours = o.neighborlist;
    o.neighborlist = nullptr;
    const HoleCover cover(f.input.reader, f.input.nodes);
    EXPECT_EQ(removeCoveredRegions(o, cover), -1);
    EXPECT_EQ(o.numberoftriangles, before);
    o.neighborlist = neighbours;

    const int removed = removeCoveredRegions(o, cover);
    ASSERT_GT(removed, 0);
    EXPECT_EQ(o.numberoftriangles, before - removed);
    EXPECT_EQ(o.numberofpoints, pointsBefore);

    // Edges of the remaining triangles, with the triangles that have them.
    std::map<Edge, std::vector<int>> sides;
    for (int t = 0; t < o.numberoftriangles; ++t)
        for (int k = 0; k < 3; ++k)
            sides[key(o.trianglelist[3 * t + (k + 1) % 3], o.trianglelist[3 * t + (k + 2) % 3])].push_back(t);
    // Neighbour k lies across the edge opposite corner k; -1 where no
    // remaining triangle does.
    int previous = -1;
    for (int t = 0; t < o.numberoftriangles; ++t) {
        const int original = static_cast<int>(o.triangleattributelist[t]);
        EXPECT_GT(original, previous);
        previous = original;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(o.trianglelist[3 * t + k], cornersBefore[static_cast<std::size_t>(3 * original + k)]);
        for (int k = 0; k < 3; ++k) {
            const auto& s = sides.at(key(o.trianglelist[3 * t + (k + 1) % 3], o.trianglelist[3 * t + (k + 2) % 3]));
            int expected = -1;
            for (int u : s)
                if (u != t)
                    expected = u + 1;
            EXPECT_EQ(o.neighborlist[3 * t + k], expected) << "triangle " << t << " side " << k;
        }
    }
    // Exactly the edges of the remaining triangles, each once; the segments
    // among them, every boundary edge of the remaining mesh a segment.
    std::set<Edge> listed;
    for (int e = 0; e < o.numberofedges; ++e)
        EXPECT_TRUE(listed.insert(key(o.edgelist[2 * e], o.edgelist[2 * e + 1])).second);
    std::set<Edge> all;
    for (const auto& s : sides)
        all.insert(s.first);
    EXPECT_EQ(listed, all);
    std::set<Edge> segments;
    for (int s = 0; s < o.numberofsegments; ++s) {
        const Edge e = key(o.segmentlist[2 * s], o.segmentlist[2 * s + 1]);
        EXPECT_EQ(all.count(e), 1u);
        segments.insert(e);
        EXPECT_GT(o.segmentmarkerlist[s], 0);
    }
    for (const auto& s : sides) {
        if (s.second.size() == 1) {
            EXPECT_EQ(segments.count(s.first), 1u) << "open edge without a segment";
        }
    }
}

TEST(HoleCover, FollowsTheRingsAsTheMesherSeesThem)
{
    MeshInput input;
    input.add(PolygonBoundary, box(0, 0, 100, 30), 0);
    // A house whose corner (20, 20) the preparation dropped: its outline runs
    // straight from (20, 10) to (10, 20).
    input.add(PolygonHouse, box(10, 10, 20, 20), 1);
    input.nodes[static_cast<std::size_t>(input.node(Point2D(20, 20)))].remove = 2;
    // A courtyard inside a wall, a house too short to be a ring, an inactive
    // house and a street.
    input.add(PolygonWall, box(30, 10, 40, 20), 3);
    input.add(PolygonCourtyard, box(32, 12, 36, 16), 1);
    input.add(PolygonHouse, {Point2D(50, 10), Point2D(60, 10)}, 1);
    input.add(PolygonHouse, box(70, 10, 80, 20), 1).active = false;
    input.add(PolygonStreet, {Point2D(90, 10), Point2D(95, 20), Point2D(99, 10)}, 2);
    input.finish();
    const HoleCover cover(input.reader, input.nodes);

    const std::vector<std::pair<Point2D, bool>> points = {
        {Point2D(12, 12), true},   {Point2D(18, 18), false}, // beyond the bridged corner
        {Point2D(31, 11), true},   {Point2D(34, 14), false}, // in the courtyard
        {Point2D(55, 10.5), false}, {Point2D(75, 15), false}, {Point2D(95, 12), false},
        {Point2D(5, 5), false},    {Point2D(105, 5), true},  // outside the boundary
    };
    for (const auto& p : points)
        EXPECT_EQ(cover.covers(p.first), p.second) << p.first;

    // Without houses, walls and rivers what lies outside the boundaries is
    // still covered (a courtyard may reach beyond them); only an input
    // without rings covers nothing.
    MeshInput noHole;
    noHole.add(PolygonBoundary, box(0, 0, 10, 10), 0);
    noHole.add(PolygonCourtyard, box(8, 2, 14, 4), 1);
    noHole.finish();
    const HoleCover yard(noHole.reader, noHole.nodes);
    EXPECT_FALSE(yard.empty());
    EXPECT_FALSE(yard.covers(Point2D(9, 3)));
    EXPECT_TRUE(yard.covers(Point2D(12, 3)));
    MeshInput none;
    none.add(PolygonStreet, {Point2D(0, 0), Point2D(10, 10)}, 0);
    none.finish();
    EXPECT_TRUE(HoleCover(none.reader, none.nodes).empty());
}

TEST(HoleCover, FollowsTheNestingOfHousesWallsRiversAndCourtyards)
{
    // Boundary 100 x 60 (its sides densely noded, as the output spacing
    // leaves them); a block 10..50 x 10..40 with a courtyard 15..45 x 15..35;
    // in it a back house 20..40 x 18..32 with a courtyard 25..35 x 22..28 that
    // holds a shed 28..32 x 24..26; a wall 16..44 x 16..17 and a garage on the
    // courtyard's lower edge 41..45 x 15..19 (its corners nodes of the
    // courtyard's ring). A river 60..90 x 10..50 with a courtyard-free
    // boundary island 70..80 x 20..30 in it.
    MeshInput input;
    input.add(PolygonBoundary, MeshInput::densify(box(0, 0, 100, 60), 1.0), 0);
    input.add(PolygonHouse, box(10, 10, 50, 40), 1);
    input.add(PolygonCourtyard,
              {Point2D(15, 15), Point2D(41, 15), Point2D(45, 15), Point2D(45, 19), Point2D(45, 35), Point2D(15, 35)},
              0);
    input.add(PolygonHouse, MeshInput::densify(box(20, 18, 40, 32), 0.25), 1);
    input.add(PolygonCourtyard, box(25, 22, 35, 28), 0);
    input.add(PolygonHouse, box(28, 24, 32, 26), 1);
    input.add(PolygonWall, box(16, 16, 44, 17), 1);
    input.add(PolygonHouse, box(41, 15, 45, 19), 1);
    input.add(PolygonRiver, box(60, 10, 90, 50), 1);
    input.add(PolygonBoundary, box(70, 20, 80, 30), 0);
    input.finish();
    const HoleCover cover(input.reader, input.nodes);
    ASSERT_FALSE(cover.empty());

    const std::vector<std::pair<Point2D, bool>> points = {
        {Point2D(5, 5), false},   {Point2D(12, 12), true},  // open domain, block
        {Point2D(17, 20), false}, {Point2D(22, 20), true},  // courtyard, back house
        {Point2D(26, 23), false}, {Point2D(30, 25), true},  // its courtyard, the shed
        {Point2D(30, 16.5), true}, {Point2D(43, 18), true}, // wall, garage
        {Point2D(40.5, 18), false}, {Point2D(99.5, 59.5), false},
        {Point2D(65, 15), true},  {Point2D(75, 25), true},  // river, the boundary inside it
        {Point2D(-1, 5), true},
    };
    for (const auto& p : points)
        EXPECT_EQ(cover.covers(p.first), p.second) << p.first;
}

TEST(CoveredRegionsNested, BackHouseWithoutHolePointGoesAndItsCourtyardStays)
{
    // Boundary 50 x 40, block 40 x 30 with its hole point, courtyard 30 x 20,
    // back house 20 x 14 without a hole point with a courtyard of 10 x 6:
    // 2000 - 1200 + 600 - 280 + 60 = 1180 m² stay meshed.
    MeshInput input;
    input.add(PolygonBoundary, box(0, 0, 50, 40), 0);
    input.addHole(PolygonHouse, box(5, 5, 45, 35), 1, Point2D(7, 7));
    input.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
    input.add(PolygonHouse, box(15, 13, 35, 27), 1);
    input.add(PolygonCourtyard, box(20, 17, 30, 23), 0);
    input.finish();

    tidewell::Recorder rec;
    const Meshed m = meshAndRefine(input);
    ASSERT_EQ(m.build, 0) << m.out;
    ASSERT_EQ(m.refine, 0) << m.out;
    const TriangleNet& net = m.net;
    double total = 0.0;
    double innerCourtyard = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        const double area = areaOf(net, t);
        total += area;
        const Point2D c = centroidOf(net, t);
        const bool inBackHouse = inside(box(15, 13, 35, 27), c) && !inside(box(20, 17, 30, 23), c);
        EXPECT_FALSE(inBackHouse) << "triangle centroid " << c << " inside the back house";
        innerCourtyard += inside(box(20, 17, 30, 23), c) ? area : 0.0;
    }
    EXPECT_NEAR(total, 1180.0, 1e-9);
    EXPECT_NEAR(innerCourtyard, 60.0, 1e-9);
    EXPECT_NE(m.out.find(" -> removed "), std::string::npos);
}

} // namespace

} // namespace covered_regions_test
