// The walks of the rings as both triangulators hand them to their meshers: a
// boundary that crosses itself so that its parts run round in opposite
// directions is refused, naming it and the crossing; rings that touch
// themselves in one direction, or run round an island through a slit, are
// meshed as their domain; a ring meshes alike whichever way it runs round.

#include "brindle/mesh/triangulators/CM2Triangulator.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"

#include "TriangulatorFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace boundary_walk_test {

using namespace trifix;

namespace {

struct WalkCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    std::string error;      // empty: meshed
    double triangleArea;    // area the Triangle triangulator meshes
    double cm2Area;         // area the cm2 triangulator meshes
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

template <class T>
void expectWalk(const WalkCase& c, double area)
{
    MeshInput in;
    c.setUp(in);
    in.finish();
    const FirstPass p = runFirstPass<T>(in, 4.0);
    if (!c.error.empty()) {
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.faults, std::vector<std::string>{c.error});
        EXPECT_EQ(p.net.triangleCount, 0);
        return;
    }
    ASSERT_EQ(p.status, 0) << p.out;
    EXPECT_TRUE(p.faults.empty());
    EXPECT_NEAR(p.net.totalArea, area, 1e-5); // triangle areas in single precision
}

class BoundaryWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(BoundaryWalk, TriangleTriangulator)
{
    expectWalk<TriangleTriangulator>(GetParam(), GetParam().triangleArea);
}

TEST_P(BoundaryWalk, CM2Triangulator)
{
    expectWalk<CM2Triangulator>(GetParam(), GetParam().cm2Area);
}

const char* const kOpposite = ": its parts on either side of that point run round in opposite directions; give its "
                              "points in one order round the area";

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundaryWalk,
    testing::Values(
        // Two triangles of 25 m² each, the sides crossing at (5, 5) with no
        // node there.
        WalkCase{"BowTieCrossingWithoutANode",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(10, 10), Point2D(10, 0), Point2D(0, 10)}, 0);
                 },
                 std::string("the boundary polygon 1 (gis-oid 0) crosses itself at (5.000, 5.000)") + kOpposite, 0,
                 0},
        // The same with the crossing node put in, as the preparation does.
        WalkCase{"BowTieThroughANode",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary,
                            {Point2D(0, 0), Point2D(5, 5), Point2D(10, 10), Point2D(10, 0), Point2D(5, 5),
                             Point2D(0, 10)},
                            0);
                 },
                 std::string("the boundary polygon 1 (gis-oid 0) crosses itself at (5.000, 5.000)") + kOpposite, 0,
                 0},
        // Two triangles touching at (5, 5), both counter-clockwise.
        WalkCase{"LobesOfOneDirectionTouching",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary,
                            {Point2D(0, 0), Point2D(5, 5), Point2D(10, 0), Point2D(10, 10), Point2D(5, 5),
                             Point2D(0, 10)},
                            0);
                 },
                 "", 50, 50},
        // A square that runs in along a slit and round a 2 x 4 island
        // clockwise: the ring holds the island twice, so by the even-odd rule
        // of the model domain it is no domain for either triangulator.
        WalkCase{"RingRoundAnIslandThroughASlit",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary,
                            {Point2D(0, 0), Point2D(10, 0), Point2D(10, 10), Point2D(0, 10), Point2D(0, 5),
                             Point2D(4, 5), Point2D(4, 7), Point2D(6, 7), Point2D(6, 3), Point2D(4, 3), Point2D(4, 5),
                             Point2D(0, 5)},
                            0);
                 },
                 "", 92, 92},
        // A house given counter-clockwise (as the preparation leaves one
        // whose leftmost corner is the tip of a spike) is a hole all the same.
        WalkCase{"HouseCounterClockwise",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(10, 0), Point2D(10, 10), Point2D(0, 10)}, 0);
                     in.addHole(PolygonHouse, {Point2D(2, 2), Point2D(5, 2), Point2D(5, 4), Point2D(2, 4)}, 1,
                                Point2D(3, 3));
                 },
                 "", 94, 94}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Two street lines of 2e300 m cross where the products that place the
// crossing overflow: no finite point can be made there. The run fails with an
// internal error naming both segments and their polygons, and meshes nothing.
template <class T>
void expectRepairFault()
{
    MeshInput in;
    in.add(PolygonBoundary, {Point2D(0, 0), Point2D(10, 0), Point2D(10, 10), Point2D(0, 10)}, 0);
    in.add(PolygonStreet, {Point2D(-1e300, 5.5), Point2D(1e300, 6.5)}, 2);
    in.add(PolygonStreet, {Point2D(4.5, -1e300), Point2D(5.5, 1e300)}, 2);
    in.finish();
    const FirstPass p = runFirstPass<T>(in, 4.0);
    EXPECT_EQ(p.status, 1);
    ASSERT_EQ(p.faults.size(), 1u) << p.out;
    const std::string& fault = p.faults.front();
    EXPECT_EQ(fault.rfind("internal error in the repair of the triangulation input: the crossing of the segment "
                          "from (-1",
                          0),
              0u)
        << fault;
    EXPECT_NE(fault.find(" of the input polygon 2 (gis-oid 0) and the segment from ("), std::string::npos) << fault;
    EXPECT_NE(fault.find(" of the input polygon 3 (gis-oid 0) did not come out as a finite point; no mesh is built"),
              std::string::npos)
        << fault;
    EXPECT_EQ(p.net.triangleCount, 0);
}

TEST(RepairFault, NamesBothSegmentsAndMeshesNothingTriangleTriangulator)
{
    expectRepairFault<TriangleTriangulator>();
}

TEST(RepairFault, NamesBothSegmentsAndMeshesNothingCM2Triangulator)
{
    expectRepairFault<CM2Triangulator>();
}

} // namespace

} // namespace boundary_walk_test
