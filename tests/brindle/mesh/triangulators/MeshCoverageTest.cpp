#include "brindle/mesh/triangulators/MeshCoverage.h"

#include "MeshInput.h"
#include "platform/tidewell/Tidewell.h"
#include "support/HostNotes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::vector<Point2D> box(double x0, double y0, double x1, double y1)
{
    return {Point2D(x0, y0), Point2D(x1, y0), Point2D(x1, y1), Point2D(x0, y1)};
}

struct AreaCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    double area; // worked out by hand
};

void PrintTo(const AreaCase& c, std::ostream* os)
{
    *os << c.name;
}

class DomainArea : public testing::TestWithParam<AreaCase> {};

TEST_P(DomainArea, IsBoundariesLessHolesWithCourtyardsAddedBackByNesting)
{
    MeshInput in;
    GetParam().setUp(in);
    in.finish();
    EXPECT_NEAR(preparedDomainArea(in.reader, in.nodes), GetParam().area, 1e-6 * GetParam().area);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainArea,
    testing::Values(
        AreaCase{"Square", [](MeshInput& in) { in.add(PolygonBoundary, box(0, 0, 10, 10), 0); }, 100},
        AreaCase{"Triangle", [](MeshInput& in) {
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(10, 0), Point2D(3, 7)}, 0);
                 },
                 35},
        AreaCase{"HouseInside",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                 },
                 84},
        AreaCase{"CourtyardInTheHouse",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                     in.add(PolygonCourtyard, box(3, 3, 5, 5), 0);
                 },
                 88},
        AreaCase{"HousePartlyOutside",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonHouse, box(8, 8, 12, 12), 1);
                 },
                 96},
        AreaCase{"OverlappingHousesCountOnce",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                     in.add(PolygonHouse, box(4, 4, 8, 8), 1);
                 },
                 72},
        AreaCase{"WallsAndRiversAreHolesFillsAndStreetsNot",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonWall, box(1, 1, 2, 3), 1);
                     in.add(PolygonRiver, box(5, 5, 9, 6), 1);
                     in.add(PolygonFill, box(1, 6, 3, 8), 0);
                     in.add(PolygonStreet, {Point2D(0, 4), Point2D(10, 4)}, 0);
                 },
                 94},
        AreaCase{"OverlappingBoundariesCountOnce",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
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
                     in.add(PolygonHouse, box(15, 13, 35, 27), 1);
                 },
                 2000 - 1200 + 600 - 280},
        AreaCase{"CourtyardInTheBackHouseAndAShedInIt",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
                     in.add(PolygonHouse, box(15, 13, 35, 27), 1);
                     in.add(PolygonCourtyard, box(20, 17, 30, 23), 0);
                     in.add(PolygonWall, box(23, 18, 27, 22), 1);
                 },
                 2000 - 1200 + 600 - 280 + 60 - 16},
        AreaCase{"WallInTheCourtyard",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
                     in.add(PolygonWall, box(15, 19, 35, 21), 1);
                 },
                 2000 - 1200 + 600 - 40},
        AreaCase{"GarageOnTheCourtyardsEdge",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard,
                            {Point2D(10, 10), Point2D(20, 10), Point2D(26, 10), Point2D(40, 10), Point2D(40, 30),
                             Point2D(10, 30)},
                            0);
                     in.add(PolygonHouse, box(20, 10, 26, 16), 1);
                 },
                 2000 - 1200 + 600 - 36},
        AreaCase{"GarageAcrossTheCourtyardsEdge",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 40, 30), 0);
                     in.add(PolygonHouse, box(20, 7, 26, 13), 1);
                 },
                 2000 - 1200 + 600 - 18},
        AreaCase{"TwoBlocksSharingAWallEachWithACourtyard",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 50, 40), 0);
                     in.add(PolygonHouse, box(5, 5, 25, 35), 1);
                     in.add(PolygonHouse, box(25, 5, 45, 35), 1);
                     in.add(PolygonCourtyard, box(10, 10, 20, 30), 0);
                     in.add(PolygonCourtyard, box(30, 10, 40, 30), 0);
                 },
                 2000 - 1200 + 400},
        AreaCase{"BoundaryInsideAHouseIsNoIsland",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonRiver, box(2, 2, 8, 8), 1);
                     in.add(PolygonBoundary, box(4, 4, 6, 6), 0);
                 },
                 64},
        AreaCase{"InactiveNodeIsBridged",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, {Point2D(0, 0), Point2D(5, -5), Point2D(10, 0), Point2D(10, 10),
                                              Point2D(0, 10)},
                            0);
                     in.nodes[1].remove = 4;
                 },
                 100},
        AreaCase{"InactivePolygonCountsNot",
                 [](MeshInput& in) {
                     in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                     in.add(PolygonHouse, box(2, 2, 6, 6), 1).active = false;
                 },
                 100}),
    [](const testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::function<void(MeshInput&)> setUp;
    double maxArea;
    std::uint64_t available;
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
    double area = -1.0;
    CaptureStdout();
    const int status = checkMeshableDomain(in.reader, in.nodes, c.maxArea, c.available, area);
    GetCapturedStdout();
    if (c.error.empty()) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(e2e::faults(rec).empty());
        EXPECT_GT(area, 0.0);
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{c.error});
    }
}

const std::uint64_t kGiB = 1024ull * 1024ull * 1024ull;

INSTANTIATE_TEST_SUITE_P(
    Cases, MeshableDomain,
    testing::Values(
        RefusalCase{"SquareWithAHouse",
                    [](MeshInput& in) {
                        in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                        in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                    },
                    1.0, kGiB, ""},
        RefusalCase{"BoundaryOfCollinearPoints",
                    [](MeshInput& in) {
                        in.add(PolygonBoundary, {Point2D(0, 0), Point2D(5, 5), Point2D(10, 10)}, 0);
                    },
                    1.0, kGiB,
                    "the boundary polygon 1 (gis-oid 0) encloses no area: fewer than three of its points are left that "
                    "do not lie on one line; there is nothing to mesh"},
        RefusalCase{"HouseCoveringTheBoundary",
                    [](MeshInput& in) {
                        in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                        in.add(PolygonHouse, box(1, 1, 2, 2), 1);
                        in.add(PolygonHouse, box(-1, -1, 11, 11), 1).gisOid = 7;
                    },
                    1.0, kGiB,
                    "the house polygon 3 (gis-oid 7) covers the whole boundary polygon 1 (gis-oid 0) (100 m²); no "
                    "area is left to mesh"},
        // 84 m² at 0.0001 m² a triangle: 1.68 million triangles of 600 bytes,
        // 1.008e9 bytes (0.9 GB); available 0.5 GB (536870912 bytes); the
        // smallest area that fits is 0.0001 x 1.008e9 / 536870912 =
        // 0.000188, rounded up to two digits.
        RefusalCase{"TrianglesBeyondMemory",
                    [](MeshInput& in) {
                        in.add(PolygonBoundary, box(0, 0, 10, 10), 0);
                        in.add(PolygonHouse, box(2, 2, 6, 6), 1);
                    },
                    0.0001, kGiB / 2,
                    "maxtrianglesize 0.0001 asks for about 1680000 triangles on the model domain of 84.00 m², which "
                    "need about 0.9 GB of memory, but only 0.5 GB are available; choose a larger maxtrianglesize (at "
                    "least 0.00019 here)"},
        RefusalCase{"TrianglesWithinMemory",
                    [](MeshInput& in) { in.add(PolygonBoundary, box(0, 0, 10, 10), 0); }, 0.0001, 2 * kGiB, ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(MeshCoverage, AvailableMemoryIsAtMostThePhysicalMemory)
{
    const std::uint64_t physical =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_GT(availableMemory(), 0u);
    EXPECT_LE(availableMemory(), physical);
}

} // namespace
