// Random nesting layouts (boundaries overlapping or inside one another,
// houses, walls and courtyards nested to any depth, overlapping and sharing
// edges, rings in either direction) meshed by both triangulators and
// compared with the model domain of the nesting rule (ModelDomain): every
// triangle lies in the domain, the meshed area is the domain's, every sample
// point of the domain is meshed and no other, and the coverage check passes.
// The model domain on the pieces of the input agrees with it: the areas the
// rings decide add up to the domain's, and the edges given to the cm2 mesher
// close into contours whose winding number is 1 in the domain and 0 outside.
// Half of the layouts lie near a billion metres. A house and a courtyard of
// one area that overlap are meshed alike near the origin and far from it.

#include "brindle/mesh/triangulators/SegmentDomain.h"

#include "Common/ModelDomain.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/CM2Triangulator.h"
#include "brindle/mesh/triangulators/MeshCoverage.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MeshInput.h"
#include "platform/tidewell/Tidewell.h"
#include "support/HostNotes.h"

namespace segment_domain_test {

namespace {

struct RingSpec {
    int type;
    std::array<int, 4> box; // x0, y0, x1, y1 on whole metres, relative to the layout's origin
    bool reversed;
    std::vector<Point2D> points = {}; // instead of the box where given (relative to the layout's origin)
};

struct Layout {
    std::vector<RingSpec> rings;
    Point2D origin{0.0, 0.0};
};

int draw(std::mt19937& rng, int lo, int hi)
{
    return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
}

// A boundary of about 40 m x 30 m, sometimes a second one overlapping it or
// inside it, and two to eight houses, walls and courtyards on a 2 m grid, so
// that rings share edges and corners, lie inside one another and overlap;
// now and then a courtyard with the outline of a house before it.
Layout randomLayout(unsigned seed)
{
    std::mt19937 rng(seed);
    Layout layout;
    const auto even = [&rng](int lo, int hi) { return 2 * draw(rng, lo / 2, hi / 2); };
    layout.rings.push_back({PolygonBoundary, {even(0, 4), even(0, 2), even(36, 40), even(26, 30)}, draw(rng, 0, 1) == 1});
    if (draw(rng, 0, 1) == 1) {
        const int x0 = even(-6, 30), y0 = even(-6, 20);
        layout.rings.push_back(
            {PolygonBoundary, {x0, y0, x0 + even(4, 30), y0 + even(4, 20)}, draw(rng, 0, 1) == 1});
    }
    const int count = draw(rng, 2, 8);
    for (int k = 0; k < count; ++k) {
        const int kind = draw(rng, 0, 19);
        const int type = kind < 9 ? PolygonHouse : kind < 12 ? PolygonWall : PolygonCourtyard;
        const RingSpec& before = layout.rings.back();
        if (type == PolygonCourtyard && before.type == PolygonHouse && draw(rng, 0, 3) == 0) {
            layout.rings.push_back({type, before.box, draw(rng, 0, 1) == 1});
            continue;
        }
        const int x0 = even(-2, 36), y0 = even(-2, 26);
        layout.rings.push_back({type, {x0, y0, x0 + even(2, 20), y0 + even(2, 16)}, draw(rng, 0, 1) == 1});
    }
    if (seed % 2 == 1)
        layout.origin = Point2D(9.9e8, -9.9e8);
    return layout;
}

std::vector<Point2D> ringPoints(const RingSpec& r, Point2D o)
{
    if (!r.points.empty()) {
        std::vector<Point2D> points;
        for (const Point2D& p : r.points)
            points.push_back(p + o);
        return points;
    }
    std::vector<Point2D> points = {Point2D(r.box[0], r.box[1]) + o, Point2D(r.box[2], r.box[1]) + o,
                                   Point2D(r.box[2], r.box[3]) + o, Point2D(r.box[0], r.box[3]) + o};
    if (r.reversed)
        std::reverse(points.begin(), points.end());
    return points;
}

void build(const Layout& layout, MeshInput& in)
{
    for (const RingSpec& r : layout.rings)
        in.add(r.type, ringPoints(r, layout.origin), r.type == PolygonBoundary ? 0 : 1);
    in.finish();
}

ModelDomain truth(const Layout& layout)
{
    ModelDomain domain;
    for (const RingSpec& r : layout.rings) {
        DomainRole role;
        if (domainRoleOf(r.type, role))
            domain.add(role, ringPoints(r, layout.origin));
    }
    domain.finish();
    return domain;
}

bool inTriangle(Point2D p, Point2D a, Point2D b, Point2D c)
{
    const double d1 = (b - a).cross(p - a);
    const double d2 = (c - b).cross(p - b);
    const double d3 = (a - c).cross(p - c);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// Both passes of a triangulator (the second to the same area), then the
// coverage check on what they leave.
template <class T>
struct Meshed {
    int build = -1;
    int refine = -1;
    int coverage = -1;
    TriangleNet net;
    std::vector<std::string> faults;
};

template <class T>
Meshed<T> meshBothPasses(MeshInput& in, double maxArea)
{
    Meshed<T> m;
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    {
        T triangulator(0, false);
        m.build = triangulator.buildMesh(in.reader, in.nodes, m.net, maxArea, "m");
        if (m.build == 0) {
            for (MeshTriangle& t : m.net.triangleList)
                t.desiredArea = static_cast<float>(maxArea);
            for (MeshNode& n : m.net.nodeList)
                n.desiredArea = static_cast<float>(maxArea);
            m.refine = triangulator.refineMesh(m.net, maxArea, "m");
        }
        if (m.refine == 0)
            m.coverage = checkMeshCoverage(m.net, triangulator.inputDomain(), 0.3);
    }
    testing::internal::GetCapturedStdout();
    m.faults = e2e::faults(rec);
    return m;
}

// The mesh against the domain: triangles, area and sample points in the
// middle of every square metre (never on a ring).
template <class T>
void expectMeshOfTheDomain(const Layout& layout, const ModelDomain& domain, double area)
{
    MeshInput in;
    build(layout, in);
    const Meshed<T> m = meshBothPasses<T>(in, 8.0);
    ASSERT_EQ(m.build, 0);
    ASSERT_EQ(m.refine, 0);
    EXPECT_EQ(m.coverage, 0);
    EXPECT_TRUE(m.faults.empty()) << m.faults.front();

    const TriangleNet& net = m.net;
    const Point2D shift = net.origin - layout.origin;
    std::vector<std::array<Point2D, 3>> triangles;
    double meshed = 0.0;
    int outside = 0;
    for (std::int32_t t = 0; t < net.triangleCount; ++t) {
        std::array<Point2D, 3> c;
        for (int k = 0; k < 3; ++k)
            c[static_cast<std::size_t>(k)] =
                net.nodeList[static_cast<std::size_t>(net.triangleList[static_cast<std::size_t>(t)].vertices[k])]
                    .location +
                shift;
        meshed += 0.5 * std::fabs((c[1] - c[0]).cross(c[2] - c[0]));
        const Point2D centroid((c[0].x + c[1].x + c[2].x) / 3.0, (c[0].y + c[1].y + c[2].y) / 3.0);
        if (!domain.contains(centroid + layout.origin))
            ++outside;
        triangles.push_back(c);
    }
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(meshed, area, 1e-6 * area);
    int wrong = 0;
    for (int x = -8; x < 44; ++x) {
        for (int y = -8; y < 34; ++y) {
            const Point2D p(x + 0.5, y + 0.5);
            bool held = false;
            for (const auto& t : triangles)
                held = held || inTriangle(p, t[0], t[1], t[2]);
            if (held != domain.contains(p + layout.origin))
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The winding number of the closed walks of the bounding edges around p.
int windingNumber(const std::vector<std::pair<int, int>>& edges, const std::vector<Point2D>& points, Point2D p)
{
    int winding = 0;
    for (const auto& e : edges) {
        const Point2D a = points[static_cast<std::size_t>(e.first)];
        const Point2D b = points[static_cast<std::size_t>(e.second)];
        const double side = (b - a).cross(p - a);
        if (a.y <= p.y && b.y > p.y && side > 0.0)
            ++winding;
        else if (a.y > p.y && b.y <= p.y && side < 0.0)
            --winding;
    }
    return winding;
}

void expectSegmentDomain(const Layout& layout, const ModelDomain& domain, double area)
{
    MeshInput in;
    build(layout, in);
    MesherInput input;
    ASSERT_EQ(buildMesherInput(in.reader, in.nodes, true, "mismatch", 0, input), 0);
    ASSERT_TRUE(input.domain);
    const SegmentDomain& pieces = *input.domain;
    double decided = 0.0;
    for (const SegmentDomain::Ring& r : pieces.rings())
        if (r.role != DomainRole::Hole)
            decided += r.decidedArea;
    EXPECT_NEAR(decided, area, 1e-6 * area);

    // The edges for the cm2 mesher: first the closed walks of the pieces with
    // the domain on one side, then the others, none continuing the one before.
    const std::vector<std::pair<int, int>> edges = pieces.orientedEdges();
    std::size_t bounding = 0;
    for (const SegmentDomain::Piece& piece : pieces.pieces())
        bounding += piece.bounding() ? 1 : 0;
    ASSERT_EQ(edges.size(), pieces.pieces().size());
    const std::vector<std::pair<int, int>> walks(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(bounding));
    std::map<int, int> balance;
    for (const auto& e : walks) {
        ++balance[e.first];
        --balance[e.second];
    }
    for (const auto& b : balance)
        EXPECT_EQ(b.second, 0) << "point " << b.first;
    for (std::size_t k = bounding + 1; k < edges.size(); ++k)
        EXPECT_NE(edges[k].first, edges[k - 1].second) << k;
    std::vector<Point2D> relative;
    for (const Point2D& p : input.points)
        relative.push_back(p - layout.origin);
    for (int x = -8; x < 44; ++x) {
        for (int y = -8; y < 34; ++y) {
            const Point2D p(x + 0.5, y + 0.5);
            EXPECT_EQ(windingNumber(walks, relative, p), domain.contains(p + layout.origin) ? 1 : 0) << p;
        }
    }
}

TEST(RandomNestingLayouts, MeshedByBothTriangulatorsAsTheModelDomain)
{
    int layouts = 0;
    for (unsigned seed = 1; layouts < 40; ++seed) {
        const Layout layout = randomLayout(seed);
        const ModelDomain domain = truth(layout);
        const double area = domain.area();
        // Rings on whole metres: the rows of the area meet no edge.
        if (area < 20.0)
            continue;
        ++layouts;
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectSegmentDomain(layout, domain, area);
        {
            SCOPED_TRACE("triangulator 1");
            expectMeshOfTheDomain<TriangleTriangulator>(layout, domain, area);
        }
        {
            SCOPED_TRACE("triangulator 2");
            expectMeshOfTheDomain<CM2Triangulator>(layout, domain, area);
        }
    }
}

// A house and a courtyard of 126 m² each that overlap in a triangle of
// 87.5 m² up to a crossing of their edges that no node marks, in an L of
// 769 m²: of equal area, the courtyard counts as inside, so only the house's
// other 38.5 m² are no domain. The crossing point the repair adds is rounded
// to the coordinates' grid, which far from the origin changes the areas of
// the rings made of the pieces by a few billionths; the tie holds there too.
TEST(NestingTies, HouseAndCourtyardOfEqualAreaDecideAlikeAtEveryOrigin)
{
    for (const Point2D origin : {Point2D(0, 0), Point2D(-729999999.875, 610000000)}) {
        SCOPED_TRACE(origin.x == 0 ? "near the origin" : "far from the origin");
        Layout layout;
        layout.origin = origin;
        layout.rings = {{PolygonBoundary, {}, false, {{0, 0}, {30, 0}, {30, 20}, {13, 20}, {13, 33}, {0, 33}}},
                        {PolygonCourtyard, {}, false, {{13, 18}, {26, 4}, {8, 4}}},
                        {PolygonHouse, {}, false, {{5, 4}, {23, 4}, {10, 18}}}};
        const ModelDomain domain = truth(layout);
        const double area = 769 - 38.5;
        expectSegmentDomain(layout, domain, area);
        {
            SCOPED_TRACE("triangulator 1");
            expectMeshOfTheDomain<TriangleTriangulator>(layout, domain, area);
        }
        {
            SCOPED_TRACE("triangulator 2");
            expectMeshOfTheDomain<CM2Triangulator>(layout, domain, area);
        }
    }
}

} // namespace

} // namespace segment_domain_test
