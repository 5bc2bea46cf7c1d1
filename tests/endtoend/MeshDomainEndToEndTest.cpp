// A model whose domain leaves nothing to mesh, or whose mesh cannot fit in
// memory, fails before meshing with a message that names the polygon or the
// key to change; with either triangulator. Houses, walls and courtyards
// nested in the courtyards of a block are meshed by their nesting with either
// triangulator.

#include "SmallModels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace {

using smallmodel::fault;
using smallmodel::group;
using smallmodel::key;
using smallmodel::polygon;

struct DomainCase {
    const char* name;
    std::string polygons;      // the polygon file's groups
    std::string keys;          // further control keys
    std::string error;         // the first error, or an ECMAScript pattern of it when pattern is set
    long memoryLimitMiB = 0;   // 0: none
    bool pattern = false;
};

void PrintTo(const DomainCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<Point2D> kSquare = {{1000, 2000}, {1024, 2000}, {1024, 2016}, {1000, 2016}};

class DomainWithoutArea : public testing::TestWithParam<std::tuple<DomainCase, int>> {};

TEST_P(DomainWithoutArea, FailsBeforeMeshingNamingWhatToChange)
{
    const DomainCase& c = std::get<0>(GetParam());
    const int triangulator = std::get<1>(GetParam());
    if (c.memoryLimitMiB > 0 && !e2e::memoryLimitEnforced())
        GTEST_SKIP() << "no memory limit under AddressSanitizer";
    e2e::TempDir dir;
    smallmodel::Model m = smallmodel::block([](double x, double) { return 0.01 * x; },
                                            key("triangulator", std::to_string(triangulator)) + c.keys);
    m.polygons = c.polygons;
    smallmodel::write(dir, m);
    const e2e::RunResult r =
        e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), "", 60, c.memoryLimitMiB);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
    ASSERT_FALSE(faults.empty()) << r.err;
    if (c.pattern)
        EXPECT_TRUE(std::regex_match(faults.front().text, std::regex(c.error))) << faults.front().text;
    else
        EXPECT_EQ(faults.front(), fault(c.error));
    // Nothing was meshed: the meshers' first words never appear.
    EXPECT_EQ(r.out.find("start triangulation"), std::string::npos);
    EXPECT_EQ(r.out.find("Triangle mesher (cm2 layer)"), std::string::npos);
    const std::vector<e2e::HostMessage> last = e2e::filterMessages(r.messages, {"abort", "done"});
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].type, "abort");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.model" / "X.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainWithoutArea,
    testing::Combine(
        testing::Values(
            DomainCase{"HouseEqualToTheBoundary",
                       group("boundaries", polygon(1, kSquare, 0)) + group("houses", polygon(2, kSquare, 1)),
                       "",
                       "the house polygon 2 (gis-oid 2) covers the whole boundary polygon 1 (gis-oid 1) (384 m²); no "
                       "area is left to mesh"},
            DomainCase{"HouseLargerThanTheBoundary",
                       group("boundaries", polygon(1, kSquare, 0)) +
                           group("houses", polygon(7, {{999, 1999}, {1025, 1999}, {1025, 2017}, {999, 2017}}, 1)),
                       "",
                       "the house polygon 2 (gis-oid 7) covers the whole boundary polygon 1 (gis-oid 1) (384 m²); no "
                       "area is left to mesh"},
            DomainCase{"BoundaryOfThreeCollinearPoints",
                       group("boundaries", polygon(1, {{1000, 2000}, {1012, 2008}, {1024, 2016}}, 0)), "",
                       "the boundary polygon 1 (gis-oid 1) encloses no area: fewer than three of its points are left "
                       "that do not lie on one line; there is nothing to mesh"},
            // 2 km x 2 km at 0.1 m² a triangle: 80 million triangles, about
            // 45 GB; the run may have 1 GiB of address space.
            DomainCase{"TrianglesThatCannotFitInMemory",
                       group("boundaries", polygon(1, {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}}, 0)),
                       key("maxtrianglesize", "0.1"),
                       "maxtrianglesize 0\\.1 asks for about 80000000 triangles on the model domain of 4000000 m², "
                       "which need about 44\\.7 GB of memory, but only 0\\.[0-9] GB are available; choose a larger "
                       "maxtrianglesize \\(at least [0-9]+(\\.[0-9])? here\\)",
                       1024, true}),
        testing::Values(1, 2)),
    [](const testing::TestParamInfo<std::tuple<DomainCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_Triangulator" +
               std::to_string(std::get<1>(info.param));
    });

// ---- Houses, walls and courtyards inside courtyards --------------------------

std::vector<Point2D> rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Boundary 50 m x 40 m; a block of 40 m x 30 m (a house) with a courtyard of
// 30 m x 20 m: 2000 - 1200 + 600 = 1400 m² of domain before what the
// courtyard holds.
std::string blockWithCourtyard()
{
    return group("boundaries", polygon(1, rect(0, 0, 50, 40), 0)) +
           group("houses", polygon(2, rect(5, 5, 45, 35), 1)) +
           group("courtyards", polygon(3, rect(10, 10, 40, 30), 0));
}

struct NestedCase {
    const char* name;
    std::string polygons;             // besides the block
    double area;                      // the domain, worked out by hand from the rectangles
    std::vector<Point2D> meshed;      // points that a triangle must hold
    std::vector<Point2D> notMeshed;   // points that no triangle may hold
};

void PrintTo(const NestedCase& c, std::ostream* os)
{
    *os << c.name;
}

class NestedInCourtyard : public testing::TestWithParam<std::tuple<NestedCase, int>> {};

bool inTriangle(Point2D p, Point2D a, Point2D b, Point2D c)
{
    const double d1 = (b - a).cross(p - a);
    const double d2 = (c - b).cross(p - b);
    const double d3 = (a - c).cross(p - c);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

TEST_P(NestedInCourtyard, IsMeshedByItsNestingAndPassesTheCoverageCheck)
{
    const NestedCase& c = std::get<0>(GetParam());
    const int triangulator = std::get<1>(GetParam());
    e2e::TempDir dir;
    smallmodel::Model m;
    m.keys = key("triangulator", std::to_string(triangulator)) + key("maxtrianglesize", "10");
    m.polygons = blockWithCourtyard() + c.polygons;
    m.nodeFiles["points.xyz"] =
        smallmodel::gridPoints(-1, 51, -1, 41, [](double x, double y) { return 0.01 * x + 0.02 * y; });
    smallmodel::write(dir, m);
    const e2e::RunResult r = smallmodel::run(dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(e2e::filterMessages(r.messages, {"fault"}).empty());

    const smallmodel::ModelMesh mesh = smallmodel::readModelMesh(dir / "out.model");
    ASSERT_FALSE(mesh.triangles.empty());
    std::vector<std::array<Point2D, 3>> triangles;
    double area = 0.0;
    for (const std::vector<int>& t : mesh.triangles) {
        std::array<Point2D, 3> corners;
        for (int k = 0; k < 3; ++k) {
            const int n = t[static_cast<std::size_t>(k)];
            ASSERT_GE(n, 0);
            ASSERT_LT(static_cast<std::size_t>(n), mesh.nodes.size());
            const std::vector<double>& node = mesh.nodes[static_cast<std::size_t>(n)];
            corners[static_cast<std::size_t>(k)] = Point2D(node[0], node[1]);
        }
        area += 0.5 * std::fabs((corners[1] - corners[0]).cross(corners[2] - corners[0]));
        triangles.push_back(corners);
    }
    // The model files give coordinates to five decimals.
    EXPECT_NEAR(area, c.area, 0.01);
    const auto held = [&triangles](Point2D p) {
        for (const auto& t : triangles)
            if (inTriangle(p, t[0], t[1], t[2]))
                return true;
        return false;
    };
    for (const Point2D& p : c.meshed)
        EXPECT_TRUE(held(p)) << "no triangle at " << p;
    for (const Point2D& p : c.notMeshed)
        EXPECT_FALSE(held(p)) << "a triangle at " << p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestedInCourtyard,
    testing::Combine(
        testing::Values(
            // A back house of 20 m x 14 m: 1400 - 280.
            NestedCase{"BackHouse", group("houses", polygon(4, rect(15, 13, 35, 27), 1)), 1120,
                       {{12, 12}, {2, 2}}, {{25, 20}, {7, 7}}},
            // Its own courtyard of 10 m x 6 m: 1400 - 280 + 60.
            NestedCase{"CourtyardInTheBackHouse",
                       group("houses", polygon(4, rect(15, 13, 35, 27), 1)) +
                           group("courtyards", polygon(5, rect(20, 17, 30, 23), 0)),
                       1180, {{12, 12}, {25, 20}}, {{17, 15}, {7, 7}}},
            // A shed of 4 m x 4 m in that courtyard: 1400 - 280 + 60 - 16.
            NestedCase{"ShedInTheBackHousesCourtyard",
                       group("houses", polygon(4, rect(15, 13, 35, 27), 1) + polygon(6, rect(23, 18, 27, 22), 1)) +
                           group("courtyards", polygon(5, rect(20, 17, 30, 23), 0)),
                       1164, {{12, 12}, {21, 20}}, {{17, 15}, {25, 20}, {7, 7}}},
            // A wall of 20 m x 2 m: 1400 - 40.
            NestedCase{"WallInTheCourtyard", group("walls", polygon(4, rect(15, 19, 35, 21), 1)), 1360,
                       {{12, 12}, {25, 15}, {25, 25}}, {{25, 20}, {7, 7}}},
            // A garage of 6 m x 6 m on the courtyard's lower edge: 1400 - 36.
            NestedCase{"GarageOnTheCourtyardsEdge", group("houses", polygon(4, rect(20, 10, 26, 16), 1)), 1364,
                       {{12, 12}, {30, 12}}, {{23, 13}, {23, 7}}}),
        testing::Values(1, 2)),
    [](const testing::TestParamInfo<std::tuple<NestedCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_Triangulator" +
               std::to_string(std::get<1>(info.param));
    });

// The cm2 mesher takes its domain from the direction of the rings, so a
// courtyard that lies in no house holds the domain twice and a house in it
// stays meshed: the run fails naming the mesh that reaches beyond the domain
// (the boundary's 2000 m² meshed; the domain 2000 - 280 = 1720 m² without
// the house of 20 m x 14 m), where it used to write that model.
TEST(MeshBeyondTheDomain, FailsNamingAHouseLeftMeshed)
{
    e2e::TempDir dir;
    smallmodel::Model m;
    m.keys = key("triangulator", "2") + key("maxtrianglesize", "10");
    m.polygons = group("boundaries", polygon(1, rect(0, 0, 50, 40), 0)) +
                 group("courtyards", polygon(2, rect(10, 10, 40, 30), 0)) +
                 group("houses", polygon(3, rect(15, 13, 35, 27), 1));
    m.nodeFiles["points.xyz"] =
        smallmodel::gridPoints(-1, 51, -1, 41, [](double x, double y) { return 0.01 * x + 0.02 * y; });
    smallmodel::write(dir, m);
    const e2e::RunResult r = smallmodel::run(dir);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
    ASSERT_FALSE(faults.empty()) << r.out;
    EXPECT_EQ(faults.front(),
              fault("the mesh covers 2000 m² of the model domain's 1720 m² (inside the boundaries, less houses, walls "
                    "and rivers, a courtyard inside them added back, at any depth); 16.3 % more than the domain. "
                    "Likely cause: a house, wall or river left meshed, whose outline the mesher did not keep closed "
                    "(see \"Input segments not considered in model\"), or a courtyard that lies in no house, wall or "
                    "river and holds one"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.model" / "X.dat"));
}

} // namespace
