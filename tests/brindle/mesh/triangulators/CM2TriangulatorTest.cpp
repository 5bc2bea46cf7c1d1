#include "brindle/mesh/triangulators/CM2Triangulator.h"

#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/PolygonCleaning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "MeshInput.h"
#include "TriangulatorFixtures.h"

namespace cm2_triangulator_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace trifix;

namespace {

const std::string summaryHead = "Triangle mesher (cm2 layer)\n";

// Progress reaches the host only once the connection exists.
void acquireHost()
{
    if (!Beacon::isAcquired())
        Beacon::acquire(false);
}

// Standard output as a fresh program has it for the length of a test, and
// the format of before afterwards: the lists of left-out entities change it
// for the rest of a run.
class FreshCout {
public:
    FreshCout() : flags_(std::cout.flags()), precision_(std::cout.precision())
    {
        std::cout.flags(std::ios::skipws | std::ios::dec);
        std::cout.precision(6);
    }
    ~FreshCout()
    {
        std::cout.flags(flags_);
        std::cout.precision(precision_);
    }
    FreshCout(const FreshCout&) = delete;
    FreshCout& operator=(const FreshCout&) = delete;

private:
    std::ios::fmtflags flags_;
    std::streamsize precision_;
};

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The notes other than progress, as "type kind text".
std::vector<std::string> messages(const std::vector<tidewell::Note>& notes)
{
    std::vector<std::string> result;
    for (const tidewell::Note& n : notes) {
        if (n.type != "progress")
            result.push_back(n.type + " " + std::to_string(n.kind) + " " + n.text);
    }
    return result;
}

// The progress sent after the phase note with text phase, up to the next
// phase note.
std::vector<double> progressAfter(const std::vector<tidewell::Note>& notes, const std::string& phase)
{
    std::vector<double> result;
    bool inside = false;
    for (const tidewell::Note& n : notes) {
        if (n.type == "phase")
            inside = n.text == phase;
        else if (inside && n.type == "progress")
            result.push_back(n.percent);
    }
    return result;
}

void expectProgress(const std::vector<double>& percents, double from, double to)
{
    ASSERT_GE(percents.size(), 2u);
    EXPECT_DOUBLE_EQ(percents.front(), from);
    EXPECT_DOUBLE_EQ(percents.back(), to);
    for (std::size_t k = 1; k < percents.size(); ++k)
        EXPECT_GE(percents[k], percents[k - 1]);
}

double distance(Point2D c, const InputSegment& s)
{
    const Point2D d = s.b - s.a;
    double t = ((c.x - s.a.x) * d.x + (c.y - s.a.y) * d.y) / (d.x * d.x + d.y * d.y);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(c.x - (s.a.x + t * d.x), c.y - (s.a.y + t * d.y));
}

const double equilateral = std::sqrt(3.0) / 4.0;  // area of the equilateral triangle of unit side

// ---- The town ---------------------------------------------------------------

class CM2TownMesh : public testing::TestWithParam<Point2D> {};

TEST_P(CM2TownMesh, BothPassesHonourSegmentsDomainTargetAreasAndOrientation)
{
    acquireHost();
    FreshCout fresh;
    const Point2D o = GetParam();
    Town town;
    buildTown(town, o);
    // The rings as the preparation leaves them: boundaries, fills and
    // courtyards counter-clockwise, houses and walls clockwise. No hole point
    // is used.
    correctPolygonOrientation(town.input.reader, town.input.nodes);
    for (Polygon& p : town.input.reader.polygons)
        p.hasInnerPoint = false;
    const double maxArea = 4.0;
    const double rasterValue = 0.75;
    const Passes p = runPasses<CM2Triangulator>(town.input, uniformGrid(o, 20.0, 2, 2, rasterValue), town.resolution,
                                                maxArea, false, "town");
    ASSERT_EQ(p.build, 0);
    ASSERT_EQ(p.areas, 0);
    ASSERT_EQ(p.refine, 0);

    // Nothing was left out: the host sees the two phases and their progress.
    EXPECT_EQ(messages(p.notes),
              (std::vector<std::string>{"phase 1 Building triangle mesh", "phase 1 Refining triangle mesh"}));
    for (const tidewell::Note& n : p.notes)
        EXPECT_TRUE(n.type != "phase" || n.flag);
    expectProgress(progressAfter(p.notes, "Building triangle mesh"), 2.5, 4.5);
    expectProgress(progressAfter(p.notes, "Refining triangle mesh"), 4.5, 7.0);
    // The mesher's two summaries and nothing of the triangulator after them;
    // the second run was given every node of the first mesh.
    EXPECT_EQ(p.out.rfind(summaryHead, 0), 0u);
    EXPECT_EQ(occurrences(p.out, summaryHead), 2u);
    EXPECT_EQ(p.out.find("Unenforced boundaries:"), std::string::npos);
    EXPECT_EQ(p.out.find("Unenforced nodes:"), std::string::npos);
    EXPECT_NE(p.out.find(" (" + std::to_string(p.first.nodeCount) + " given, "), std::string::npos);

    const double tol = 1e-6;
    for (const TriangleNet* net : {&p.first, &p.net}) {
        SCOPED_TRACE(net == &p.first ? "first pass" : "second pass");
        expectFrame(*net);
        expectCounterClockwise(*net);
        // Streets and fills go to the mesher in both directions and come back
        // as two segments each.
        expectSegmentsAreEdges(*net, town.segments, tol, true);
        EXPECT_LT(nodeAt(*net, Point2D(o.x + 20, o.y), tol), 0);
        EXPECT_GE(nodeAt(*net, Point2D(o.x + 32, o.y + 12), tol), 0);
        expectHolesEmptyAndCourtyardsMeshed(*net, town);
        // Every other place of the boundary is meshed: the areas add up.
        double area = 0.0;
        for (const MeshTriangle& t : net->triangleList)
            area += signedArea(*net, t);
        EXPECT_NEAR(area, 40.0 * 40.0 - 8.0 * 8.0 - (12.0 * 12.0 - 4.0 * 4.0) - 14.0 * 1.0, 1e-6);
    }

    for (const MeshTriangle& t : p.first.triangleList)
        EXPECT_LE(signedArea(p.first, t), maxArea * (1.0 + 1e-9));

    // After the refinement every triangle without a constrained edge meets the
    // target of its place (the raster value times the resolution area's
    // target inside it, times the maximum area elsewhere), with one allowance
    // the mesher documents: hard-edge nodes take their edge length as size,
    // and it reaches as far as the first mesh's triangles around them. So
    // where an input segment longer than the target edge length of the place
    // lies within one first-pass edge length of the centroid, the bound is
    // the equilateral triangle on the longest such segment.
    const std::set<Edge> constrained = segmentEdges(p.net);
    const double reach = std::sqrt(2.309401076758503 * maxArea);
    int checked = 0;
    int exact = 0;
    int fine = 0;
    for (const MeshTriangle& t : p.net.triangleList) {
        const bool free = hasNoEdgeIn(t, constrained);
        const Point2D c = centre(p.net, t);
        const double target = rasterValue * (town.resolutionArea.inside(c) ? 0.5 : maxArea);
        if (town.resolutionArea.inside(c))
            ++fine;
        if (!free)
            continue;
        ++checked;
        const double targetLength = std::sqrt(2.309401076758503 * target);
        double longest = 0.0;
        for (const InputSegment& s : town.segments) {
            const double length = (s.b - s.a).length();
            if (length > targetLength && distance(c, s) <= reach)
                longest = std::max(longest, length);
        }
        const double area = signedArea(p.net, t);
        EXPECT_LE(area, std::max(target, equilateral * longest * longest) * (1.0 + 1e-9)) << "triangle at " << c;
        if (area <= target * (1.0 + 1e-9))
            ++exact;
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GE(exact, checked * 98 / 100);
    EXPECT_GT(fine, 6 * 16 / 0.375 * 0.9);
    EXPECT_GT(p.net.triangleCount, p.first.triangleCount);

    expectTopology(p.net);
}

INSTANTIATE_TEST_SUITE_P(Origins, CM2TownMesh, testing::Values(Point2D(0.0, 0.0), Point2D(500000.5, 5400000.25)));

} // namespace

namespace {

// ---- What reaches the mesher --------------------------------------------------

struct FillCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    std::vector<double> nodes;       // x, y of the active nodes in node order
    std::vector<unsigned> edges;     // 0-based node numbers, two per column
    std::vector<unsigned> tags;
    // The mesher's hard edges: each piece once, those with the domain on one
    // side in closed contours with the domain on their left, then the others
    // as edges that never continue the one before.
    std::vector<unsigned> mesherEdges;
};

void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class FillMesherInput : public testing::TestWithParam<FillCase> {};

TEST_P(FillMesherInput, HandsOverActiveNodesAndEdgesWithTheirCodes)
{
    const FillCase& c = GetParam();
    MeshInput in;
    c.setUp(in);
    CM2Triangulator triangulator(0, false);
    CM2MeshData& block = triangulator.meshBlock();
    tidewell::Recorder rec;
    ASSERT_EQ(triangulator.fillMesherInput(block, in.reader, in.nodes), 0);
    EXPECT_TRUE(e2e::faults(rec).empty());
    ASSERT_EQ(block.nodeMatrix.rows(), 2u);
    EXPECT_EQ(std::vector<double>(block.nodeMatrix.data(), block.nodeMatrix.data() + 2 * block.nodeMatrix.cols()),
              c.nodes);
    EXPECT_EQ(std::vector<unsigned>(block.edgeMatrix.data(), block.edgeMatrix.data() + 2 * block.edgeMatrix.cols()),
              c.edges);
    EXPECT_EQ(block.edgeTags, c.tags);

    const unsigned* mesherEdges = block.domainEdges.data();
    EXPECT_EQ(std::vector<unsigned>(mesherEdges, mesherEdges + 2 * block.domainEdges.cols()), c.mesherEdges);

    // The first run's record holds that input and nothing else.
    triangulator.prepareMesherData(block);
    EXPECT_EQ(block.data.pos, block.nodeMatrix);
    EXPECT_EQ(block.data.connectB, block.domainEdges);
    EXPECT_TRUE(block.data.connectM.empty());
    EXPECT_TRUE(block.data.background_mesh.empty());
    EXPECT_TRUE(block.data.metrics.empty());
}

// Every case but the first starts with the three spare nodes (numbers 0 to 2).
INSTANTIATE_TEST_SUITE_P(
    Rules, FillMesherInput,
    testing::Values(
        FillCase{"StreetsAndFillsInBothDirectionsOtherTypesOnceInRingOrder",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(9, 0), Point2D(9, 9)}, 0);
                     in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1)}, 4);
                     in.add(PolygonFill, {Point2D(4, 1), Point2D(5, 1), Point2D(5, 2)}, 2);
                     in.add(PolygonHouse, {Point2D(6, 2), Point2D(7, 2), Point2D(6, 1)}, 5);
                     in.add(PolygonControlSection, {Point2D(1, 5), Point2D(2, 6)}, 1);
                 },
                 {0, 0, 9, 0, 9, 9, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 5, 2, 6, 2, 7, 2, 6, 1, 1, 5, 2, 6},
                 // The boundary's last side runs through the street's first
                 // node and goes to the mesher split there.
                 {0, 1, 1, 2, 2, 3, 3, 0,                                // boundary
                  3, 4, 4, 3, 4, 5, 5, 4,                                // street
                  6, 7, 7, 6, 7, 8, 8, 7, 8, 6, 6, 8,                    // fill
                  9, 10, 10, 11, 11, 9,                                  // house
                  12, 13},                                               // control section
                 {100, 100, 100, 100, 204, 204, 204, 204, 302, 302, 302, 302, 302, 302, 405, 405, 405, 501},
                 // The boundary and the house bound the domain; the street,
                 // the fill and the control section (outside the boundary)
                 // only constrain.
                 {0, 1, 1, 2, 2, 3, 3, 0, 9, 10, 10, 11, 11, 9, 3, 4, 5, 4, 6, 7, 8, 7, 8, 6, 12, 13}},
        FillCase{"InactiveNodeIsBridgedWithTheClassWhereTheSegmentStarts",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     Polygon& p = in.add(PolygonStreet, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1), Point2D(4, 1)}, 0);
                     p.segmentClasses = {1, 2, 3, 4};
                     in.nodes[4].remove = 4;
                 },
                 withSpareNodes({1, 1, 3, 1, 4, 1}), {3, 4, 4, 3, 4, 5, 5, 4}, {101, 101, 103, 103}, {3, 4, 5, 4}},
        FillCase{"RepeatedNodeGivesNoEdge",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     Polygon& p = in.add(PolygonControlSection, {Point2D(1, 1), Point2D(2, 1)}, 0);
                     p.ring = {3, 3, 4};
                     p.segmentClasses = {1, 2, 3};
                 },
                 withSpareNodes({1, 1, 2, 1}), {3, 4}, {102}, {3, 4}},
        FillCase{"DegenerateRingAndLoneLineNodeGiveNoEdgeButKeepTheirNodes",
                 [](MeshInput& in) {
                     addSpareNodes(in);
                     in.add(PolygonHouse, {Point2D(1, 1), Point2D(2, 1), Point2D(3, 1)}, 5).valid = false;
                     in.add(PolygonStreet, {Point2D(1, 2), Point2D(2, 2)}, 0);
                     in.nodes[7].remove = 2;
                 },
                 withSpareNodes({1, 1, 2, 1, 3, 1, 1, 2}), {}, {}, {}}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// A 10 x 10 boundary with a house, rings as the preparation leaves them.
void squareWithHouse(MeshInput& in)
{
    in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
    in.add(PolygonHouse, rectangle(Point2D(0, 0), 4, 4, 6, 6), 5);
    in.finish();
    correctPolygonOrientation(in.reader, in.nodes);
}

struct InputFault {
    const char* name;
    std::function<void(MeshInput&)> spoil;
    std::string error;
    std::vector<unsigned> edgesKept;  // edge columns gathered before the error
};

void PrintTo(const InputFault& c, std::ostream* os)
{
    *os << c.name;
}

class FillMesherInputFault : public testing::TestWithParam<InputFault> {};

// The filling stops at the fault and keeps the edges before it; the first
// pass does not mesh such a partial input.
TEST_P(FillMesherInputFault, IsReportedAndTheFirstPassDoesNotMesh)
{
    const InputFault& c = GetParam();
    {
        MeshInput in;
        squareWithHouse(in);
        c.spoil(in);
        CM2Triangulator triangulator(0, false);
        CM2MeshData& block = triangulator.meshBlock();
        tidewell::Recorder rec;
        CaptureStdout();
        EXPECT_EQ(triangulator.fillMesherInput(block, in.reader, in.nodes), 1);
        EXPECT_EQ(GetCapturedStdout(), c.error + "\n");
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{c.error});
        const unsigned* edges = block.edgeMatrix.data();
        EXPECT_EQ(std::vector<unsigned>(edges, edges + 2 * block.edgeMatrix.cols()), c.edgesKept);
        EXPECT_EQ(block.edgeTags.size(), block.edgeMatrix.cols());
    }
    MeshInput in;
    squareWithHouse(in);
    c.spoil(in);
    const FirstPass p = runFirstPass<CM2Triangulator>(in, 4.0);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.faults, std::vector<std::string>{c.error});
    EXPECT_EQ(p.out, c.error + "\n");
    EXPECT_EQ(p.net.triangleCount, 0);
    EXPECT_TRUE(p.net.nodeList.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillMesherInputFault,
    testing::Values(InputFault{"RingLongerThanClasses",
                               [](MeshInput& in) { in.reader.polygons[1].segmentClasses.pop_back(); },
                               "Error in code: the number of segments and points do not correspond !",
                               {0, 1, 1, 2, 2, 3, 3, 0}},
                    InputFault{"NegativeSegmentClass",
                               [](MeshInput& in) { in.reader.polygons[1].segmentClasses[2] = -3; },
                               "Error: wrong class segment added to output poly file !",
                               {0, 1, 1, 2, 2, 3, 3, 0, 4, 7, 7, 6}}),
    [](const testing::TestParamInfo<InputFault>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- What the mesher leaves out -------------------------------------------

struct LeftOutCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    std::string listed;                  // standard output between the summary and the warning
    std::string warning;
    std::vector<std::array<double, 4>> spans;
    std::vector<std::array<double, 2>> spots;
    std::size_t segments;  // in the net: every input edge, split ones as their pieces
};

void PrintTo(const LeftOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftOutEntities : public testing::TestWithParam<LeftOutCase> {};

TEST_P(LeftOutEntities, AreListedSentAsShapesAndTheRunSucceeds)
{
    const LeftOutCase& c = GetParam();
    acquireHost();
    FreshCout fresh;
    MeshInput in;
    c.setUp(in);
    const FirstPass p = runFirstPass<CM2Triangulator>(in, 4.0);
    const TriangleNet& net = p.net;
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(p.faults.empty());

    // After the mesher's summary (which ends with its own warning line).
    const std::string warningLine = "Internal mesh generator warning: " + c.warning + "\n";
    const std::string summaryEnd = "  Warning -1: " + c.warning + "\n";
    const std::size_t listed = p.out.find(summaryEnd);
    ASSERT_NE(listed, std::string::npos) << p.out;
    EXPECT_EQ(p.out.substr(listed + summaryEnd.size()), c.listed + warningLine);

    std::vector<std::string> expected = {"phase 1 Building triangle mesh"};
    if (!c.spans.empty())
        expected.push_back("shape 5 Input segments not considered in model");
    if (!c.spots.empty())
        expected.push_back("shape 5 Input nodes not considered in model");
    expected.push_back("caution 3 Internal mesh generator warning: " + c.warning);
    EXPECT_EQ(messages(p.notes), expected);
    for (const tidewell::Note& n : p.notes) {
        if (n.type != "shape")
            continue;
        if (n.text == "Input segments not considered in model") {
            EXPECT_TRUE(n.points.empty());
            ASSERT_EQ(n.spans.size(), c.spans.size());
            for (std::size_t k = 0; k < c.spans.size(); ++k) {
                const tidewell::Span& s = n.spans[k];
                EXPECT_EQ((std::array<double, 4>{s.start.x, s.start.y, s.end.x, s.end.y}), c.spans[k]);
                EXPECT_EQ(s.start.z, 0.0);
                EXPECT_EQ(s.end.z, 0.0);
            }
        } else {
            EXPECT_TRUE(n.spans.empty());
            ASSERT_EQ(n.points.size(), c.spots.size());
            for (std::size_t k = 0; k < c.spots.size(); ++k) {
                EXPECT_EQ((std::array<double, 2>{n.points[k].x, n.points[k].y}), c.spots[k]);
                EXPECT_EQ(n.points[k].z, 0.0);
            }
        }
    }

    // The lists print in fixed notation, with 3 decimals once edges were
    // listed; that stays for the rest of the run.
    EXPECT_TRUE((std::cout.flags() & std::ios::fixed) != 0);
    EXPECT_EQ(std::cout.precision(), c.spans.empty() ? 6 : 3);

    // Every kept input edge is one mesh edge; the net lists every input
    // edge, also the ones left out.
    ASSERT_GT(net.triangleCount, 0);
    const auto edges = edgeTriangles(net);
    int onMesh = 0;
    for (const LineSegment& s : net.segmentList)
        onMesh += edges.count(edgeKey(s.nodeA, s.nodeB)) != 0 ? 1 : 0;
    EXPECT_EQ(net.segmentList.size(), c.segments);
    EXPECT_EQ(onMesh, static_cast<int>(c.segments - c.spans.size()));
}

// The boundary (nodes 0 to 3, edges 0 to 3), a street from (2, 2) to (8, 8)
// (nodes 4, 5; edges 4 and 5, both directions) and a control section across
// it (nodes 6, 7; edge 6); then nodes of no polygon.
void crossing(MeshInput& in)
{
    in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
    in.add(PolygonStreet, {Point2D(2, 2), Point2D(8, 8)}, 0);
    in.add(PolygonControlSection, {Point2D(2, 8), Point2D(8, 2)}, 0);
    in.finish();
    appendPolygonNode(Point2D(20, 20), in.nodes);  // 8: outside the domain
    appendPolygonNode(Point2D(5, 1), in.nodes);    // 9
    appendPolygonNode(Point2D(5, 1), in.nodes);    // 10: on node 9
    appendPolygonNode(Point2D(5, 0), in.nodes);    // 11: on the boundary edge 0
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftOutEntities,
    testing::Values(
        // The crossing, the coincident node and the node on the boundary are
        // resolved before the mesher (split at a new node (5, 5), merged,
        // split there): only the node outside is left out.
        LeftOutCase{"CrossingCoincidentAndOnEdgeResolvedNodeOutsideListed", crossing,
                    "Unenforced nodes:\nid;x;y\n8;20.000000;20.000000\n",
                    "0 hard edges and 1 hard node left out (1 node outside the domain)", {}, {{20, 20}}, 11},
        LeftOutCase{"NodesAloneAreListedWithTheDefaultPrecision",
                    [](MeshInput& in) {
                        in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
                        in.finish();
                        appendPolygonNode(Point2D(-0.5, 12.25), in.nodes);
                    },
                    "Unenforced nodes:\nid;x;y\n4;-0.500000;12.250000\n",
                    "0 hard edges and 1 hard node left out (1 node outside the domain)", {}, {{-0.5, 12.25}}, 4}),
    [](const testing::TestParamInfo<LeftOutCase>& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    int outsideEdges;  // a control section of that many edges outside the boundary
    int outsideNodes;  // nodes of no polygon outside the boundary
    std::size_t edgeLines;
    std::size_t nodeLines;
    std::vector<std::string> cautions;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnenforcedListLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(UnenforcedListLimits, CapTheListsAndNameTheFullCount)
{
    const LimitCase& c = GetParam();
    FreshCout fresh;
    MeshInput in;
    in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
    if (c.outsideEdges > 0) {
        Polygon line;
        line.type = PolygonControlSection;
        line.id = 2;
        line.listIndex = 1;
        line.valid = true;
        line.active = true;
        for (int k = 0; k <= c.outsideEdges; ++k) {
            appendPolygonNode(Point2D(20.0 + 0.01 * k, 5.0), in.nodes);
            line.ring.push_back(static_cast<int>(in.nodes.size()) - 1);
            line.segmentClasses.push_back(0);
        }
        in.reader.polygons.push_back(line);
    }
    in.finish();
    for (int k = 0; k < c.outsideNodes; ++k)
        appendPolygonNode(Point2D(-20.0 - 0.01 * k, 5.0), in.nodes);

    CM2Triangulator triangulator(0, false);
    CM2MeshData& block = triangulator.meshBlock();
    ASSERT_EQ(triangulator.fillMesherInput(block, in.reader, in.nodes), 0);
    triangulator.prepareMesherData(block);
    tidewell::Recorder rec;
    CaptureStdout();
    EXPECT_EQ(triangulator.runMesher(block, 25.0), 0);
    const std::vector<std::string> out = lines(GetCapturedStdout());

    std::size_t edgeLines = 0;
    std::size_t nodeLines = 0;
    std::string block_;
    for (const std::string& line : out) {
        if (line == "id;x;y;be" || line == "id;x;y") {
            block_ = line;
            continue;
        }
        if (line.find(';') == std::string::npos || line.rfind("Internal mesh", 0) == 0) {
            block_.clear();
            continue;
        }
        if (block_ == "id;x;y;be")
            ++edgeLines;
        else if (block_ == "id;x;y")
            ++nodeLines;
    }
    EXPECT_EQ(edgeLines, c.edgeLines);
    EXPECT_EQ(nodeLines, c.nodeLines);
    EXPECT_EQ(e2e::noteTexts(rec, "caution").size(), c.cautions.size() + 1);
    std::vector<std::string> cautions = e2e::noteTexts(rec, "caution");
    cautions.pop_back();  // the mesher's warning
    EXPECT_EQ(cautions, c.cautions);
    for (const tidewell::Note& n : rec.notes()) {
        if (n.type == "shape" && n.text == "Input segments not considered in model") {
            EXPECT_EQ(n.spans.size(), c.edgeLines / 2);
        }
        if (n.type == "shape" && n.text == "Input nodes not considered in model") {
            EXPECT_EQ(n.points.size(), c.nodeLines);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnenforcedListLimits,
    testing::Values(
        LimitCase{"ExactlyAsManyEdgesAsListed", 15000, 0, 30000, 5000,
                  {"Unenforced nodes count = 15001 was reduced to 5000"}},
        LimitCase{"OneEdgeMore", 15001, 0, 30000, 5000,
                  {"Unenforced boundaries count = 15001 was reduced to 15000",
                   "Unenforced nodes count = 15002 was reduced to 5000"}},
        LimitCase{"ExactlyAsManyNodesAsListed", 0, 5000, 0, 5000, {}},
        LimitCase{"OneNodeMore", 0, 5001, 0, 5000, {"Unenforced nodes count = 5001 was reduced to 5000"}}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- Failures of the mesher -------------------------------------------------

struct MesherFailure {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    int code;
    std::string error;  // the mesher's text, by its beginning
};

void PrintTo(const MesherFailure& c, std::ostream* os)
{
    *os << c.name;
}

class FirstPassMesherFailure : public testing::TestWithParam<MesherFailure> {};

// Nothing of the input is left to mesh: an error, never an empty success.
TEST_P(FirstPassMesherFailure, IsReportedWithTheMesherCodeAndLeavesNoTriangle)
{
    const MesherFailure& c = GetParam();
    MeshInput in;
    c.setUp(in);
    const FirstPass p = runFirstPass<CM2Triangulator>(in, 4.0);
    EXPECT_EQ(p.status, c.code);
    ASSERT_EQ(p.faults.size(), 1u) << p.out;
    EXPECT_EQ(p.faults[0].rfind(c.error, 0), 0u) << p.faults[0];
    EXPECT_EQ(p.out.rfind(summaryHead, 0), 0u);
    EXPECT_NE(p.out.find("  Error " + std::to_string(c.code) + ": " + c.error), std::string::npos);
    EXPECT_EQ(p.net.triangleCount, 0);
    EXPECT_TRUE(p.net.triangleList.empty());
}

// A boundary that reaches the triangulator clockwise goes to the mesher
// counter-clockwise and is meshed whole.
TEST(FirstPassDirection, ClockwiseBoundaryIsMeshedWhole)
{
    MeshInput in;
    in.add(PolygonBoundary, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0).reverse();
    in.finish();
    const FirstPass p = runFirstPass<CM2Triangulator>(in, 4.0);
    ASSERT_EQ(p.status, 0) << p.out;
    EXPECT_TRUE(p.faults.empty());
    EXPECT_NEAR(p.net.totalArea, 100.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPassMesherFailure,
    testing::Values(
        MesherFailure{"StreetsAloneEncloseNoDomain",
                      [](MeshInput& in) {
                          in.add(PolygonStreet, rectangle(Point2D(0, 0), 0, 0, 10, 10), 0);
                          in.finish();
                      },
                      cm2::CM2_BOUNDARY_ERROR, "no closed boundary: no closed contour of hard edges is left"},
        MesherFailure{"NodesWithoutEdges",
                      [](MeshInput& in) {
                          for (Point2D p : rectangle(Point2D(0, 0), 0, 0, 10, 10))
                              appendPolygonNode(p, in.nodes);
                      },
                      cm2::CM2_BOUNDARY_ERROR, "no closed boundary: there is no hard edge"},
        MesherFailure{"NoActiveNode",
                      [](MeshInput& in) {
                          appendPolygonNode(Point2D(1, 1), in.nodes);
                          in.nodes[0].remove = 2;
                      },
                      cm2::CM2_DATA_ERROR, "pos holds no node"},
        MesherFailure{"CoordinateNotANumber",
                      [](MeshInput& in) {
                          squareWithHouse(in);
                          in.nodes[5].y = std::nan("");
                      },
                      cm2::CM2_DATA_ERROR, "node 5 has a coordinate that is not finite"}),
    [](const testing::TestParamInfo<MesherFailure>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- The second pass ----------------------------------------------------------

// First pass on the square with a house, then the change, then the second pass.
RefineRun refineAfter(const std::function<void(TriangleNet&)>& change, bool runFirstPass)
{
    MeshInput in;
    squareWithHouse(in);
    return runRefinement<CM2Triangulator>(in, runFirstPass, false, [&change](TriangleNet& net) {
        for (MeshNode& n : net.nodeList)
            n.desiredArea = 1.0f;
        change(net);
    });
}

TEST(CM2TriangulatorRefinement, NeverRunsWithoutTheNodesOfTheFirstMesh)
{
    const RefineRun lost = refineAfter(
        [](TriangleNet& net) {
            net.nodeList.pop_back();
            --net.nodeCount;
        },
        true);
    EXPECT_EQ(lost.build, 0);
    EXPECT_EQ(lost.refine, 1);
    EXPECT_EQ(lost.faults, std::vector<std::string>{"Could not read areas from TriangleNET to the mesher data"});
    EXPECT_EQ(occurrences(lost.out, summaryHead), 1u);

    const RefineRun alone = refineAfter([](TriangleNet&) {}, false);
    EXPECT_EQ(alone.refine, 1);
    EXPECT_EQ(alone.faults, std::vector<std::string>{"Error: the refinement has no mesh of a first triangulation"});
    EXPECT_EQ(occurrences(alone.out, summaryHead), 0u);
}

// A 4 x 4 square with nodes every metre (edges of length 1) and one node of
// no polygon before them in the middle; the first mesh has these 17 nodes.
TEST(CM2TriangulatorRefinement, SizeMapFromDesiredAreasAndEdgeLengths)
{
    MeshInput in;
    appendPolygonNode(Point2D(2, 2), in.nodes);
    std::vector<Point2D> ring;
    for (int k = 0; k < 4; ++k)
        ring.push_back(Point2D(k, 0));
    for (int k = 0; k < 4; ++k)
        ring.push_back(Point2D(4, k));
    for (int k = 0; k < 4; ++k)
        ring.push_back(Point2D(4 - k, 4));
    for (int k = 0; k < 4; ++k)
        ring.push_back(Point2D(0, 4 - k));
    in.add(PolygonBoundary, ring, 0);
    in.finish();

    CM2Triangulator triangulator(0, false);
    CM2MeshData& block = triangulator.meshBlock();
    TriangleNet net;
    tidewell::Recorder rec;
    CaptureStdout();
    ASSERT_EQ(triangulator.buildMesh(in.reader, in.nodes, net, 100.0, "m"), 0);
    GetCapturedStdout();
    ASSERT_EQ(net.nodeCount, 17);
    const cm2::UIntMat firstMesh = block.data.connectM;

    // Node 16 is the highest node of an input edge: it and the nodes after
    // it take the size of their own desired area. The other edge nodes take
    // their edge length, the middle node its desired area.
    for (MeshNode& n : net.nodeList)
        n.desiredArea = 0.5f;
    net.nodeList[0].desiredArea = 1.0f;
    net.nodeList[16].desiredArea = 0.8f;
    EXPECT_EQ(triangulator.computeSizeMap(block, net), 0);
    ASSERT_EQ(block.sizeMap.size(), 17u);
    EXPECT_NEAR(block.sizeMap[0], 1.5197, 1e-4);
    for (std::size_t i = 1; i < 16; ++i)
        EXPECT_DOUBLE_EQ(block.sizeMap[i], 1.0) << i;
    EXPECT_DOUBLE_EQ(block.sizeMap[16], std::sqrt(2.309401076758503 * 0.8f));
    EXPECT_EQ(block.data.background_mesh, firstMesh);
    EXPECT_EQ(block.data.metrics, block.sizeMap);

    // A small size lowers the sizes of its neighbours to it plus half their
    // distance, where that is smaller, and no size changes faster than that
    // along any edge of the first mesh.
    const cm2::DoubleVec unbounded = block.sizeMap;
    net.nodeList[16].desiredArea = 0.01f;
    EXPECT_EQ(triangulator.computeSizeMap(block, net), 0);
    const double small = std::sqrt(2.309401076758503 * 0.01f);
    EXPECT_DOUBLE_EQ(block.sizeMap[16], small);
    const cm2::DoubleMat& pos = block.data.pos;
    auto length = [&pos](unsigned i, unsigned j) { return std::hypot(pos(0, i) - pos(0, j), pos(1, i) - pos(1, j)); };
    std::set<unsigned> around;
    for (std::size_t t = 0; t < firstMesh.cols(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const unsigned i = firstMesh(k, t);
            const unsigned j = firstMesh((k + 1) % 3, t);
            EXPECT_LE(block.sizeMap[j], block.sizeMap[i] + 0.5 * length(i, j) + 1e-12);
            EXPECT_LE(block.sizeMap[i], block.sizeMap[j] + 0.5 * length(i, j) + 1e-12);
            if (i == 16 || j == 16)
                around.insert(i == 16 ? j : i);
        }
    }
    ASSERT_GE(around.size(), 2u);
    int lowered = 0;
    for (unsigned i : around) {
        const double expected = std::min(unbounded[i], small + 0.5 * length(i, 16));
        EXPECT_NEAR(block.sizeMap[i], expected, 1e-12) << i;
        lowered += expected < unbounded[i] ? 1 : 0;
    }
    EXPECT_GE(lowered, 2);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_LE(block.sizeMap[i], unbounded[i] + 1e-12) << i;
}

} // namespace

namespace {

// ---- Debug files ----------------------------------------------------------

// The vertices and faces of an ASCII PLY written by the mesh writer.
struct Ply {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<int, 3>> faces;
};

Ply readPly(const e2e::fs::path& path)
{
    Ply ply;
    std::istringstream in(e2e::readFile(path));
    std::string line;
    std::size_t vertexCount = 0;
    std::size_t faceCount = 0;
    while (std::getline(in, line) && line != "end_header") {
        std::istringstream fields(line);
        std::string word, element;
        std::size_t count = 0;
        fields >> word >> element >> count;
        if (word == "element" && element == "vertex")
            vertexCount = count;
        if (word == "element" && element == "face")
            faceCount = count;
    }
    for (std::size_t i = 0; i < vertexCount && std::getline(in, line); ++i) {
        std::istringstream fields(line);
        std::array<double, 3> v{};
        int r = 0, g = 0, b = 0;
        fields >> v[0] >> v[1] >> v[2] >> r >> g >> b;
        EXPECT_EQ(r + g + b, 3 * 255) << line;
        ply.vertices.push_back(v);
    }
    for (std::size_t i = 0; i < faceCount && std::getline(in, line); ++i) {
        std::istringstream fields(line);
        int intensity = 0, corners = 0;
        std::array<int, 3> f{};
        fields >> intensity >> corners >> f[0] >> f[1] >> f[2];
        EXPECT_EQ(corners, 3);
        ply.faces.push_back(f);
    }
    return ply;
}

// The PLY shows the net's mesh in model coordinates, flat.
void expectPlyOfNet(const Ply& ply, const TriangleNet& net)
{
    ASSERT_EQ(ply.vertices.size(), static_cast<std::size_t>(net.nodeCount));
    for (int i = 0; i < net.nodeCount; ++i) {
        const Point2D p = absolute(net, i);
        EXPECT_NEAR(ply.vertices[static_cast<std::size_t>(i)][0], p.x, 1e-3);
        EXPECT_NEAR(ply.vertices[static_cast<std::size_t>(i)][1], p.y, 1e-3);
        EXPECT_EQ(ply.vertices[static_cast<std::size_t>(i)][2], 0.0);
    }
    std::multiset<std::array<int, 3>> faces;
    std::multiset<std::array<int, 3>> triangles;
    for (std::array<int, 3> f : ply.faces) {
        std::sort(f.begin(), f.end());
        faces.insert(f);
    }
    for (const MeshTriangle& t : net.triangleList) {
        std::array<int, 3> f{t.vertices[0], t.vertices[1], t.vertices[2]};
        std::sort(f.begin(), f.end());
        triangles.insert(f);
    }
    EXPECT_EQ(faces, triangles);
}

TEST(CM2TriangulatorDebugFiles, RecordsAndMeshesOfBothPasses)
{
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    Town town;
    buildTown(town, Point2D(100, 200));
    correctPolygonOrientation(town.input.reader, town.input.nodes);
    const Passes p = runPasses<CM2Triangulator>(town.input, uniformGrid(Point2D(100, 200), 20.0, 2, 2, 1.0),
                                                town.resolution, 4.0, true, "town");
    ASSERT_EQ(p.refine, 0);
    EXPECT_EQ(e2e::listFiles(dir.path()),
              (std::vector<std::string>{"after_buildMesh.dat", "after_refineMesh.dat", "before_buildMesh.dat",
                                        "before_refineMesh.dat", "buildMesh.ply", "refineMesh.ply"}));
    expectPlyOfNet(readPly(dir.path() / "buildMesh.ply"), p.first);
    expectPlyOfNet(readPly(dir.path() / "refineMesh.ply"), p.net);

    // The records: the first run's input alone, then with its mesh; the
    // second run's input with the first mesh as background and a size per
    // node, then the refined mesh.
    auto head = [&dir](const char* file) {
        const std::vector<std::string> all = lines(e2e::readFile(dir.path() / file));
        std::map<std::string, std::string> shapes;
        for (const std::string& line : all) {
            std::istringstream fields(line);
            std::string name;
            fields >> name;
            for (const char* key : {"pos", "connectB", "connectM", "background_mesh", "metrics", "neighbours"}) {
                if (name == key)
                    shapes[name] = line;
            }
        }
        EXPECT_EQ(all.front(), "cm2 triamesh data");
        return shapes;
    };
    const std::string first = std::to_string(p.first.nodeCount);
    const std::string firstTriangles = std::to_string(p.first.triangleCount);
    // The mesher gets every distinct piece once.
    std::set<std::pair<int, int>> pieces;
    for (const LineSegment& s : p.first.segmentList)
        pieces.insert(std::minmax(s.nodeA, s.nodeB));
    const std::string edges = std::to_string(pieces.size());
    const std::size_t inputNodes = static_cast<std::size_t>(std::count_if(
        town.input.nodes.begin(), town.input.nodes.end(), [](const PolygonNode& n) { return n.remove == 0; }));
    auto before = head("before_buildMesh.dat");
    EXPECT_EQ(before["pos"], "pos 2 " + std::to_string(inputNodes));
    EXPECT_EQ(before["connectB"], "connectB 2 " + edges);
    EXPECT_EQ(before["connectM"], "connectM 0 0");
    auto after = head("after_buildMesh.dat");
    EXPECT_EQ(after["pos"], "pos 2 " + first);
    EXPECT_EQ(after["connectM"], "connectM 3 " + firstTriangles);
    auto beforeRefine = head("before_refineMesh.dat");
    EXPECT_EQ(beforeRefine["pos"], "pos 2 " + first);
    EXPECT_EQ(beforeRefine["background_mesh"], "background_mesh 3 " + firstTriangles);
    EXPECT_EQ(beforeRefine["metrics"], "metrics " + first);
    auto afterRefine = head("after_refineMesh.dat");
    EXPECT_EQ(afterRefine["pos"], "pos 2 " + std::to_string(p.net.nodeCount));
    EXPECT_EQ(afterRefine["connectM"], "connectM 3 " + std::to_string(p.net.triangleCount));
    EXPECT_EQ(afterRefine["neighbours"], "neighbours 3 " + std::to_string(p.net.triangleCount));
}

TEST(CM2TriangulatorDebugFiles, NoFileWithoutTheDebugLevel)
{
    e2e::TempDir dir;
    const e2e::InFolder here(dir.path());
    Town town;
    buildTown(town, Point2D(0, 0));
    correctPolygonOrientation(town.input.reader, town.input.nodes);
    const Passes p = runPasses<CM2Triangulator>(town.input, uniformGrid(Point2D(0, 0), 20.0, 2, 2, 1.0),
                                                town.resolution, 4.0, false, "town");
    ASSERT_EQ(p.refine, 0);
    EXPECT_TRUE(e2e::listFiles(dir.path()).empty());
}

// A debug file that cannot be written fails its pass with its name; one
// before the run keeps the mesher from running at all.
TEST(CM2TriangulatorDebugFiles, UnwritableFileFailsItsPass)
{
    struct Row {
        const char* file;
        int build;
        int refine;
        std::size_t summaries;
    };
    for (const Row& row : {Row{"before_buildMesh.dat", 1, -1, 0}, Row{"after_buildMesh.dat", 1, -1, 1},
                           Row{"buildMesh.ply", 1, -1, 1}, Row{"before_refineMesh.dat", 0, 1, 1},
                           Row{"after_refineMesh.dat", 0, 1, 2}, Row{"refineMesh.ply", 0, 1, 2}}) {
        e2e::TempDir dir;
        const e2e::InFolder here(dir.path());
        dir.mkdir(row.file);
        MeshInput in;
        squareWithHouse(in);
        const Passes p = runPasses<CM2Triangulator>(in, uniformGrid(Point2D(0, 0), 5.0, 2, 2, 1.0), {}, 4.0, true, "m");
        EXPECT_EQ(p.build, row.build) << row.file;
        EXPECT_EQ(p.refine, row.refine) << row.file;
        EXPECT_EQ(p.faults, std::vector<std::string>{"ERROR: could not write file " + std::string(row.file)})
            << row.file;
        EXPECT_EQ(occurrences(p.out, summaryHead), row.summaries) << row.file;
    }
}

} // namespace

namespace {

// ---- Progress and the host connection ---------------------------------------

// In a process that has not acquired the host connection: a first pass sends
// its phase but no progress; after the acquisition the progress follows.
// Returns 0 when all holds.
int progressOnlyOnceAcquired()
{
    if (Beacon::isAcquired())
        return 2;
    auto pass = [](std::vector<tidewell::Note>& notes) {
        MeshInput in;
        squareWithHouse(in);
        FirstPass p = runFirstPass<CM2Triangulator>(in, 4.0);
        notes = std::move(p.notes);
        return p.status;
    };
    std::vector<tidewell::Note> notes;
    if (pass(notes) != 0 || messages(notes) != std::vector<std::string>{"phase 1 Building triangle mesh"} ||
        !progressAfter(notes, "Building triangle mesh").empty())
        return 3;
    Beacon::acquire(false);
    if (pass(notes) != 0)
        return 4;
    const std::vector<double> progress = progressAfter(notes, "Building triangle mesh");
    if (progress.size() < 2 || progress.front() != 2.5 || progress.back() != 4.5)
        return 5;
    return 0;
}

TEST(CM2TriangulatorProgressDeathTest, NoProgressBeforeTheHostConnectionThenProgress)
{
    // A fresh process that runs this test alone.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::exit(progressOnlyOnceAcquired()), testing::ExitedWithCode(0), "");
}

// The gauge lives across the program run: a second build reports over the
// first pass's range again, even after a second pass moved it on.
TEST(CM2TriangulatorProgress, EachPassOverItsOwnRange)
{
    acquireHost();
    for (int run = 0; run < 2; ++run) {
        MeshInput in;
        squareWithHouse(in);
        const Passes p = runPasses<CM2Triangulator>(in, uniformGrid(Point2D(0, 0), 5.0, 2, 2, 1.0), {}, 4.0, false,
                                                    "m");
        ASSERT_EQ(p.refine, 0);
        expectProgress(progressAfter(p.notes, "Building triangle mesh"), 2.5, 4.5);
        expectProgress(progressAfter(p.notes, "Refining triangle mesh"), 4.5, 7.0);
    }
}

} // namespace

}  // namespace cm2_triangulator_test
