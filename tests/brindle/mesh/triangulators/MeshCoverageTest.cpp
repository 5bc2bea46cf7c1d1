/*
 * Tests three checks around the Triangle mesher: preparedDomainArea gives the area of a prepared
 * input's model domain, checkMeshableDomain accepts an input or refuses it with one named fault,
 * and checkMeshCoverage compares a finished mesh with a model domain. Each parameterised case
 * fills a MeshInput through a setUp lambda, the test calls finish, then calls the function under
 * test. Faults are gathered by a tidewell::Recorder and compared as exact text or as whole-string
 * ECMAScript patterns. The coverage cases mesh one input with both triangulator passes and check
 * it against the domain of a second, deliberately different input, on one thread and on three.
 * Standard output is captured around each call and thrown away.
 */
#include "brindle/mesh/triangulators/MeshCoverage.h"

#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/SegmentDomain.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"

#include "MeshInput.h"
#include "platform/tidewell/Tidewell.h"
#include "support/HostNotes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <omp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace mesh_coverage_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Corners run counter-clockwise when x0 < x1 and y0 < y1; the first corner is not repeated at the
// end.
std::vector<Point2D> box(double x0, double y0, double x1, double y1)
{
    return {Point2D(x0, y0), Point2D(x1, y0), Point2D(x1, y1), Point2D(x0, y1)};
}

// One named input and the model-domain area expected for it; setUp only adds polygons and nodes,
// and the test calls finish after shifting them.
struct AreaCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    double area; // worked out by hand
};

// gtest uses this overload to print a parameter in a failure; only the name is printed, because
// the lambda has no printable form.
void PrintTo(const AreaCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case is paired with a coordinate offset; testing::Combine runs every case at every offset.
class DomainArea : public testing::TestWithParam<std::tuple<AreaCase, Point2D>> {};

// Also with every coordinate moved near the coordinate limit of a billion
// metres.
TEST_P(DomainArea, IsBoundariesLessHolesWithCourtyardsAddedBackByNesting)
{
    const AreaCase& c = std::get<0>(GetParam());
    const Point2D by = std::get<1>(GetParam());
    MeshInput in;
    c.setUp(in);
    // The shift is applied before finish, so finish only ever sees shifted coordinates; a
    // translation leaves every area as it is, so one expected value serves both offsets.
    for (PolygonNode& node : in.nodes) {
        node.x += by.x;
        node.y += by.y;
    }
    in.finish();
    // The tolerance is relative: 1e-6 of the expected area, 1e-4 m² for the 100 m² square, which
    // leaves room for rounding at coordinates near 9.9e8.
    EXPECT_NEAR(preparedDomainArea(in.reader, in.nodes), c.area, 1e-6 * c.area);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainArea,
    testing::Combine(testing::Values(
        AreaCase{"Square", [](MeshInput& in) { in.add(PolygonBoundary, box(0, 0, 10, 10), 0); }, 100},
        AreaCase{"Triangle", [](MeshInput& in) {
                     // Base 10 along y = 0, apex at height 7: 10 × 7 / 2 = 35.
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(10, 0), Point2D(3, 7)}, 0);
                 },
                 35},
        AreaCase{"HouseInside",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     // 100 − 4 × 4 = 84.
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                 },
                 84},
        AreaCase{"CourtyardInTheHouse",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                     // The 2 × 2 courtyard is domain again inside the house: 84 + 4 = 88.
                     in.add(PolygonCourtyard, box(3, 3, 5, 5), 0);
                 },
                 88},
        AreaCase{"HousePartlyOutside",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     // Only the corner 8..10 × 8..10 of the house lies in the boundary: 100 − 4 =
                     // 96.
                     in.add(PolygonHouse, box(8, 8, 12, 12), 1);
                 },
                 96},
        AreaCase{"OverlappingHousesCountOnce",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                     // The union of two 16 m² houses sharing 2 × 2 is 16 + 16 − 4 = 28, so 100 −
                     // 28 = 72.
                     in.add(PolygonHouse, box(4, 4, 8, 8), 1);
                 },
                 72},
        AreaCase{"WallsAndRiversAreHolesFillsAndStreetsNot",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     // The wall (1 × 2) and the river (4 × 1) are cut out; the fill and the street
                     // leave the area as it is: 100 − 6 = 94.
                     in.add(PolygonWall, box(1, 1, 2, 3), 1);
                     in.add(PolygonRiver, box(5, 5, 9, 6), 1);
                     in.add(PolygonFill, box(1, 6, 3, 8), 0);
                     in.add(PolygonStreet, {Point2D(0, 4), Point2D(10, 4)}, 0);
                 },
                 94},
        AreaCase{"OverlappingBoundariesCountOnce",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     // Union of two 10 × 10 boundaries sharing 5 × 5: 100 + 100 − 25 = 175.
                     in.add(PolygonBoundary, box(5, 5, 15, 15), 0);
                 },
                 175},
        // Nested in the courtyard of a block: boundary 50 x 40 (2000), block
        // 40 x 30 (1200) with a courtyard 30 x 20 (600).
        AreaCase{"BackHouseInTheCourtyard",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
                     // The back house in the courtyard is 20 × 14 = 280.
                     in.add(PolygonHouse, box(15, 13, 35, 27), 1);
                 },
                 2000 - 1200 + 600 - 280},
        AreaCase{"CourtyardInTheBackHouseAndAShedInIt",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
                     in.add(PolygonHouse, box(15, 13, 35, 27), 1);
                     // The back house's courtyard (10 × 6 = 60) is domain again, and the wall in
                     // it (4 × 4 = 16) is cut out once more.
                     in.add(PolygonCourtyard, box(20, 17, 30, 23), 0);
                     in.add(PolygonWall, box(23, 18, 27, 22), 1);
                 },
                 2000 - 1200 + 600 - 280 + 60 - 16},
        AreaCase{"WallInTheCourtyard",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
                     // The wall is 20 × 2 = 40, all of it inside the courtyard.
                     in.add(PolygonWall, box(15, 19, 35, 21), 1);
                 },
                 2000 - 1200 + 600 - 40},
        AreaCase{"GarageOnTheCourtyardsEdge",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     // The courtyard's lower side carries nodes at x = 20 and x = 26, where the
                     // garage's lower corners lie.
                     in.add(PolygonCourtyard,
                            {Point2D(10, 10), Point2D(20, 10), Point2D(26, 10), Point2D(40, 10), Point2D(40, 30),
                             Point2D(10, 30)},
                            0);
                     // The garage, 6 × 6 = 36, lies wholly in the courtyard with its lower side on
                     // the courtyard's edge.
                     in.add(PolygonHouse, box(20, 10, 26, 16), 1);
                 },
                 2000 - 1200 + 600 - 36},
        AreaCase{"GarageAcrossTheCourtyardsEdge",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
                     // Only y 10..13 of the garage lies in the courtyard (6 × 3 = 18); its part y
                     // 7..10 lies in the block, which is already no domain.
                     in.add(PolygonHouse, box(20, 7, 26, 13), 1);
                 },
                 2000 - 1200 + 600 - 18},
        AreaCase{"TwoBlocksSharingAWallEachWithACourtyard",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 25, 35), 1);
                     // The two blocks share the side x = 25; together they remove 2 × 20 × 30 =
                     // 1200, and their courtyards (10 × 20 each) add back 400.
                     in.add(PolygonHouse, box(25, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 20, 30), 0);
                     in.add(PolygonCourtyard, box(30, 10, 40, 30), 0);
                 },
                 2000 - 1200 + 400},
        AreaCase{"BoundaryInsideAHouseIsNoIsland",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonRiver, box(2, 2, 8, 8), 1);
                     // The river removes 6 × 6 = 36, and the boundary inside it adds nothing back:
                     // 100 − 36 = 64.
                     in.add(PolygonBoundary, box(4, 4, 6, 6), 0);
                 },
                 64},
        AreaCase{"InactiveNodeIsBridged",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(5, -5), Point2D(10, 0), Point2D(10, 10),
                                              Point2D(0, 10)},
                            0);
                     // The expected area is that of the square without node 1; with the node at
                     // (5, −5) the outline would enclose 100 + 10 × 5 / 2 = 125.
                     in.nodes[1].remove = 4;
                 },
                 100},
        AreaCase{"InactivePolygonCountsNot",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     // The house is added but made inactive, so the full 100 is expected.
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1).active = false;
                 },
                 100}),
                     testing::Values(Point2D(0, 0), Point2D(9.9e8, -9.9e8))),
    [](const testing::TestParamInfo<std::tuple<AreaCase, Point2D>>& info) {
        // Names must be plain identifiers; the suffix is added only when the offset's x is not
        // zero.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param).x == 0 ? "" : "FarFromTheOrigin");
    });

// One input and the single fault expected when it is refused; an empty error means the input is
// accepted.
struct RefusalCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    std::string error; // empty: accepted
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeshableDomain : public testing::TestWithParam<RefusalCase> {};

TEST_P(MeshableDomain, IsAcceptedOrRefusedNamingWhatToChange)
{
    const RefusalCase& c = GetParam();
    MeshInput in;
    c.setUp(in);
    in.finish();
    tidewell::Recorder rec;
    // Starts negative, so EXPECT_GT below proves the call wrote an area.
    double area = -1.0;
    CaptureStdout();
    const int status = checkMeshableDomain(in.reader, in.nodes, area);
    GetCapturedStdout();
    if (c.error.empty()) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(e2e::faults(rec).empty());
        EXPECT_GT(area, 0.0);
    } else {
        EXPECT_EQ(status, 1);
        // The whole list must equal one message, so a second fault also fails the case.
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{c.error});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeshableDomain,
    testing::Values(
        RefusalCase{"SquareWithAHouse",
                    [](MeshInput& in) {
                        in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                        in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                    },
                    ""},
        RefusalCase{"BoundaryOfCollinearPoints",
                    [](MeshInput& in) {
                        // All three points lie on y = x, so the outline encloses no area.
                        in.add(PolygonBoundary, {Point2D(0, 0), Point2D(5, 5), Point2D(10, 10)}, 0);
                    },
                    "the boundary polygon 1 (gis-oid 0) encloses no area: fewer than three of its points are left that "
                    "do not lie on one line; there is nothing to mesh"},
        RefusalCase{"HouseCoveringTheBoundary",
                    [](MeshInput& in) {
                        in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                        // Polygons are named by their order of adding, counting from 1; this house
                        // makes the covering one polygon 3 in the message.
                        in.add(PolygonHouse, box(1, 1, 2, 2), 1);
                        // The house −1..11 covers the boundary 0..10 entirely, so the message
                        // gives the boundary's own 100 m²; the gis-oid set here appears in it as
                        // 7.
                        in.add(PolygonHouse, box(-1, -1, 11, 11), 1).gisOid = 7;
                    },
                    "the house polygon 3 (gis-oid 7) covers the whole boundary polygon 1 (gis-oid 0) (100 m²); no "
                    "area is left to mesh"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- The check of the finished mesh, region by region ---------------------

// The model domain of an input as its mesher's input holds it.
std::shared_ptr<SegmentDomain> domainOf(MeshInput& in)
{
    MesherInput input;
    CaptureStdout();
    // The shared pointer to the domain outlives the local MesherInput; EXPECT is used because the
    // function returns a value, and the caller asserts the pointer is set.
    const int status = buildMesherInput(in.reader, in.nodes, false, "mismatch", 0, input);
    GetCapturedStdout();
    EXPECT_EQ(status, 0);
    return input.domain;
}

// Both passes of the Triangle triangulator over an input, to one area: a
// finished mesh with its neighbours.
TriangleNet meshOf(MeshInput& in, double maxArea)
{
    // rec is never read here; only the status codes of the two passes are checked.
    TriangleNet net;
    tidewell::Recorder rec;
    CaptureStdout();
    {
        TriangleTriangulator triangulator(0, false);
        EXPECT_EQ(triangulator.buildMesh(in.reader, in.nodes, net, maxArea, "m"), 0);
        // Every triangle gets maxArea as its desired area before the second pass runs.
        for (MeshTriangle& t : net.triangleList)
            t.desiredArea = static_cast<float>(maxArea);
        EXPECT_EQ(triangulator.refineMesh(net, maxArea, "m"), 0);
    }
    GetCapturedStdout();
    return net;
}

// The domain and the mesh come from separate inputs, so a case can give the mesher an input that
// differs from the domain it is checked against.
struct CoverageCase {
    const char* name;
    std::function<void(MeshInput&)> domain; // the input whose domain the mesh must cover
    std::function<void(MeshInput&)> mesh;   // the input the mesh is made of
    double generalizationDistance;
    std::string fault; // ECMAScript pattern of the fault; empty: the mesh passes
};

void PrintTo(const CoverageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CoverageOfTheDomain : public testing::TestWithParam<CoverageCase> {};

TEST_P(CoverageOfTheDomain, FindsAndNamesEveryRegionOffAtItsOwnSize)
{
    const CoverageCase& c = GetParam();
    MeshInput truth;
    c.domain(truth);
    truth.finish();
    const std::shared_ptr<SegmentDomain> domain = domainOf(truth);
    ASSERT_TRUE(domain);
    MeshInput made;
    c.mesh(made);
    made.finish();
    // A maximum triangle area of 4 m² for both passes.
    const TriangleNet net = meshOf(made, 4.0);
    ASSERT_GT(net.triangleCount, 0);

    // The same on one thread and on several.
    std::vector<std::string> faults[2];
    int status[2];
    // Saved so the thread count is put back for later tests.
    const int threads = omp_get_max_threads();
    for (int run = 0; run < 2; ++run) {
        omp_set_num_threads(run == 0 ? 1 : 3);
        // A fresh recorder per run keeps the faults of the two runs apart, so they can be compared
        // list against list, order included.
        tidewell::Recorder rec;
        CaptureStdout();
        status[run] = checkMeshCoverage(net, domain.get(), c.generalizationDistance);
        GetCapturedStdout();
        faults[run] = e2e::faults(rec);
    }
    omp_set_num_threads(threads);
    EXPECT_EQ(faults[0], faults[1]);
    EXPECT_EQ(status[0], status[1]);
    if (c.fault.empty()) {
        EXPECT_EQ(status[0], 0);
        // front is only read when the expectation fails, that is when there is at least one fault.
        EXPECT_TRUE(faults[0].empty()) << faults[0].front();
        return;
    }
    EXPECT_EQ(status[0], 1);
    // Exactly one fault: each case is built to have a single region off.
    ASSERT_EQ(faults[0].size(), 1u);
    // regex_match must match the whole message, not a part of it.
    EXPECT_TRUE(std::regex_match(faults[0].front(), std::regex(c.fault))) << faults[0].front();
}

// Matches a pair of non-negative coordinates with three decimals, such as "(102.000, 99.950)".
const char* const kPlace = "\\([0-9]+\\.[0-9]{3}, [0-9]+\\.[0-9]{3}\\)";

// A boundary of 200 m x 200 m (40,000 m²) with a house of 4 m x 4 m: 0.04 %
// of the domain.
void boundaryAndHouse(MeshInput& in, int houseType)
{
    in.add(PolygonBoundary, box(0, 0, 200, 200), 0);
    // houseType lets the same outline be given as a house or as a fill; either way it is polygon
    // 2, 4 × 4 = 16 m².
    in.add(houseType, box(100, 100, 104, 104), 1);
}

void largeHouse(MeshInput& in)
{
    in.add(PolygonBoundary, box(0, 0, 200, 200), 0);
    // A house of 20 × 20 = 400 m², polygon 2.
    in.add(PolygonHouse, box(90, 90, 110, 110), 1);
}

void stripOfLargeHouseMeshed(MeshInput& in)
{
    in.add(PolygonBoundary, box(0, 0, 200, 200), 0);
    in.add(PolygonFill, box(90, 90, 110, 110), 1);
    // The fill keeps the outer outline as a mesh edge, and the house 0.1 m inside leaves 400 −
    // 19.8² = 7.96 m² meshed, along 4 × 19.8 = 79.2 m; at 0.3 m that length allows 23.76 m², more
    // than 7.96.
    in.add(PolygonHouse, box(90.1, 90.1, 109.9, 109.9), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoverageOfTheDomain,
    testing::Values(
        CoverageCase{"ValidMeshPasses", [](MeshInput& in) { boundaryAndHouse(in, PolygonHouse); },
                     [](MeshInput& in) { boundaryAndHouse(in, PolygonHouse); }, 0.3, ""},
        // The house given to the mesher as a fill: its outline is an edge of
        // the mesh, its inside meshed.
        CoverageCase{"HouseMeshedOverFarBelowOnePercent", [](MeshInput& in) { boundaryAndHouse(in, PolygonHouse); },
                     [](MeshInput& in) { boundaryAndHouse(in, PolygonFill); }, 0.3,
                     std::string("the mesh covers 16 m² of the house polygon 2 \\(gis-oid 0\\) near ") + kPlace +
                         ", which is no model domain: at most 0\\.0016 m² of it may be \\(the mesh does not end over "
                         "it\\)\\. Cause: the mesher kept its outline but meshed what it encloses; the input is not at "
                         "fault"},
        // The house's corners without the house, and a node 5 cm off the
        // middle of its lower side: the mesh runs across that side.
        CoverageCase{"HouseMeshedOverItsOutlineNotKept",
                     [](MeshInput& in) {
                         boundaryAndHouse(in, PolygonHouse);
                         // The domain input gets the same off-side node as the mesh input.
                         in.node(Point2D(102, 99.95));
                     },
                     [](MeshInput& in) {
                         in.add(PolygonBoundary, box(0, 0, 200, 200), 0);
                         // Only loose nodes, no house polygon: no segment forces a mesh edge along
                         // the house's sides.
                         for (const Point2D& p : box(100, 100, 104, 104))
                             in.node(p);
                         in.node(Point2D(102, 99.95));
                     },
                     0.3,
                     std::string("the mesh covers [0-9.]+ m² of the house polygon 2 \\(gis-oid 0\\) near ") + kPlace +
                         ", which is no model domain: at most 0\\.0016 m² of it may be \\(the mesh does not end over "
                         "it\\)\\. Cause: the mesher did not keep the outline of the house polygon 2 \\(gis-oid 0\\): "
                         "the mesh runs across its segment from \\(100\\.000, 100\\.000\\) to \\(104\\.000, "
                         "100\\.000\\)( \\([0-9]+ further regions? off as well\\))?"},
        // The mesh ends 0.1 m inside the outline of a house of 20 m x 20 m
        // (kept as a fill line): a strip of 7.96 m² of the house is meshed,
        // along the 79.2 m where the mesh ends. Within a generalization
        // distance of 0.3 m that may be, beyond 0.05 m not.
        CoverageCase{"HouseMeshedInAStripWithinTheGeneralizationDistance", largeHouse, stripOfLargeHouseMeshed, 0.3,
                     ""},
        CoverageCase{"HouseMeshedInAStripBeyondTheGeneralizationDistance", largeHouse, stripOfLargeHouseMeshed, 0.05,
                     std::string("the mesh covers 7\\.96 m² of the house polygon 2 \\(gis-oid 0\\) near ") + kPlace +
                         ", which is no model domain: at most 3\\.97 m² of it may be \\(a strip of 0\\.05 m along "
                         "the 79\\.2 m where the mesh ends over it\\)\\. Cause: the mesher kept its outline but meshed "
                         "what it encloses; the input is not at fault"},
        // A courtyard the mesher took for a house: 20 m x 20 m of domain
        // inside a house, no mesh around it.
        CoverageCase{"CourtyardLeftOut",
                     [](MeshInput& in) {
                         in.add(PolygonBoundary, box(0, 0, 100, 100), 0);
                         in.add(PolygonHouse, box(20, 20, 60, 60), 1);
                         in.add(PolygonCourtyard, box(30, 30, 50, 50), 1);
                     },
                     [](MeshInput& in) {
                         in.add(PolygonBoundary, box(0, 0, 100, 100), 0);
                         in.add(PolygonHouse, box(20, 20, 60, 60), 1);
                         // The domain's courtyard is given to the mesher as a house, so all 20 ×
                         // 20 = 400 m² of it is left unmeshed.
                         in.add(PolygonHouse, box(30, 30, 50, 50), 1);
                     },
                     0.3,
                     "the mesh leaves out 400 m² of the model domain inside the courtyard polygon 3 \\(gis-oid 0\\), "
                     "near \\(40\\.000, 30\\.000\\): at most 0\\.008 m² of it may be \\(the mesh does not end beside "
                     "it\\)\\. Cause: the mesher kept its outline but left out what it encloses; the input is not at "
                     "fault"},
        // A hole of 10 m x 10 m the mesh leaves in open domain: beside its
        // 40 m of border a strip of 0.3 m may be missing, not the whole.
        CoverageCase{"DomainLeftOutBesideTheMesh", [](MeshInput& in) { in.add(PolygonBoundary, box(0, 0, 100, 100), 0); },
                     [](MeshInput& in) {
                         in.add(PolygonBoundary, box(0, 0, 100, 100), 0);
                         // The mesh has a 10 × 10 = 100 m² hole with 40 m of border; a 0.3 m strip
                         // along it allows 0.3 × 40 = 12 m².
                         in.add(PolygonHouse, box(40, 40, 50, 50), 1);
                     },
                     0.3,
                     std::string("the mesh leaves out 100 m² of the model domain inside the boundary polygon 1 "
                                 "\\(gis-oid 0\\) and in no house, wall, river or courtyard, near ") +
                         kPlace +
                         ": at most 12 m² of it may be \\(a strip of 0\\.3 m along the 40 m where the mesh ends "
                         "beside it\\)\\. Cause: the mesher ended the mesh at the edge from " + kPlace + " to " +
                         kPlace +
                         " with model domain beyond it, which is no input segment: it did not keep the input segments "
                         "there; the input is not at fault"},
        // A mesh that reaches 10 m beyond the boundary (kept as a fill line).
        CoverageCase{"MeshBeyondTheBoundary", [](MeshInput& in) { in.add(PolygonBoundary, box(0, 0, 100, 100), 0); },
                     [](MeshInput& in) {
                         in.add(PolygonFill, box(0, 0, 100, 100), 0);
                         // The mesh reaches 10 m past x = 100: 10 × 100 = 1000 m² outside, along
                         // 100 + 10 + 10 = 120 m of mesh edge, which at 0.3 m allows 36 m².
                         in.add(PolygonBoundary, box(0, 0, 110, 100), 0);
                     },
                     0.3,
                     std::string("the mesh covers 1000 m² outside every boundary polygon, near ") + kPlace +
                         ": at most 36 m² may be \\(a strip of 0\\.3 m along the 120 m where the mesh ends over "
                         "it\\)\\. Cause: the mesher kept the outlines of the boundaries but meshed what lies beyond "
                         "them; the input is not at fault"}),
    [](const testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace mesh_coverage_test
