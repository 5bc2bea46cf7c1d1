// A model whose domain leaves nothing to mesh, or whose mesh cannot fit in
// memory, fails before meshing with a message that names the polygon or the
// key to change; with either triangulator. Every nesting and overlap of
// boundaries, houses, walls and courtyards is meshed as the model domain with
// either triangulator, whatever share of the domain a wrongly decided region
// would be, near the origin and at coordinates near a billion metres.

#include "SmallModels.h"
#include "support/CgroupBelow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mesh_domain_end_to_end_test {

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
            // 2 km x 2 km at 0.1 m² a triangle: some 50 million triangles,
            // tens of GiB; the run may have 1 GiB of address space.
            DomainCase{"TrianglesThatCannotFitInMemory",
                       group("boundaries", polygon(1, {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}}, 0)),
                       key("maxtrianglesize", "0.1"),
                       "maxtrianglesize 0\\.1 asks for about [0-9]{8} triangles on the model domain of 4000000 m², "
                       "which need about [0-9]{2}\\.[0-9] GiB of memory from the first triangulation on, up to "
                       "[0-9]{2}\\.[0-9] GiB at the top of the estimate's spread, but only "
                       "[0-9]+ MiB are available \\(the address-space limit \\(ulimit -v\\) of 1\\.00 GiB, less "
                       "the [0-9]+ MiB of address space the run has mapped\\); choose a larger maxtrianglesize "
                       "\\(at least [0-9]+(\\.[0-9])? here\\), or give the run [0-9]{2}\\.[0-9] GiB more memory "
                       "for this size(, or fewer threads: [0-9]+ threads ran, and one "
                       "\\(OMP_NUM_THREADS=1\\) maps about [0-9.]+ MiB less(: on one .* fits)?)?",
                       1024, true}),
        testing::Values(1, 2)),
    [](const testing::TestParamInfo<std::tuple<DomainCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_Triangulator" +
               std::to_string(std::get<1>(info.param));
    });

// A batch job's memory limit lies in the job's own cgroup, below the root of
// the hierarchy (a Slurm job, systemd-run -p MemoryMax=): a mesh that cannot
// fit in it is refused before meshing, as one beyond the physical memory,
// instead of the kernel ending the run without a word. 2 km x 2 km at 10 m²
// a triangle: some 600,000 triangles, over 400 MiB, in a cgroup of 300 MiB.
TEST(MemoryLimitOfTheCgroup, RefusesAMeshThatCannotFitBeforeMeshing)
{
    const std::string bytes = std::to_string(300 << 20);
    e2e::CgroupBelow limited("memory", {{"memory.limit_in_bytes", bytes}}, {{"memory.max", bytes}});
    if (!limited.made())
        GTEST_SKIP() << limited.why();
    e2e::TempDir dir;
    smallmodel::Model m = smallmodel::block([](double x, double) { return 0.01 * x; }, key("maxtrianglesize", "10"));
    m.polygons = group("boundaries", polygon(1, {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}}, 0));
    smallmodel::write(dir, m);
    std::vector<std::string> args = limited.wrapper();
    const std::string program = args.front();
    args.erase(args.begin());
    args.insert(args.end(), {BRINDLE_EXE, "c.xml", "out", "-pipe"});
    const e2e::RunResult r = e2e::run(program, args, dir.path(), "", 120);
    EXPECT_EQ(r.exitCode, 1) << r.out.substr(0, 2000);
    const std::vector<e2e::HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
    ASSERT_FALSE(faults.empty()) << r.err;
    const std::regex memoryMessage(
        "maxtrianglesize 10 asks for about [0-9]{6} triangles on the model domain of 4000000 m², which need about "
        "[0-9]{3} MiB of memory from the first triangulation on, up to [0-9]{3} MiB at the top of the estimate's "
        "spread, but only [0-9]{3} MiB are available \\(the memory limit of 300 MiB that " +
        std::regex_replace(limited.file(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
        " sets, less the [0-9.]+ MiB the run holds\\); choose a larger maxtrianglesize \\(at least [0-9]{2} "
        "here\\), or give the run [0-9]{3} MiB more memory for this size");
    EXPECT_TRUE(std::regex_match(faults.front().text, memoryMessage)) << faults.front().text;
    EXPECT_EQ(r.out.find("start triangulation"), std::string::npos);
    EXPECT_EQ(r.out.find("Triangle mesher (cm2 layer)"), std::string::npos);
}

// ---- The domain of the nesting, on both triangulators, at any coordinate ----

// A polygon of a layout: its group, its points (relative to the layout's
// origin) and its segment class.
struct Shape {
    std::string group;
    std::vector<Point2D> points;
    int segmentClass;
};

std::vector<Point2D> rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Shape boundary(double x0, double y0, double x1, double y1)
{
    return {"boundaries", rect(x0, y0, x1, y1), 0};
}
Shape house(double x0, double y0, double x1, double y1)
{
    return {"houses", rect(x0, y0, x1, y1), 1};
}
Shape wall(double x0, double y0, double x1, double y1)
{
    return {"walls", rect(x0, y0, x1, y1), 1};
}
Shape courtyard(double x0, double y0, double x1, double y1)
{
    return {"courtyards", rect(x0, y0, x1, y1), 0};
}

struct LayoutCase {
    const char* name;
    std::vector<Shape> shapes;
    double area;                      // the domain, worked out by hand from the rectangles
    std::vector<Point2D> meshed;      // points that a triangle must hold
    std::vector<Point2D> notMeshed;   // points that no triangle may hold
    double maxArea = 10.0;            // maxtrianglesize
    bool boundaryFileTwice = false;   // the boundaries in a file of their own, listed twice in polyg.xml
    Point2D far{9.9e8, -9.9e8};       // where the layout lies far from the origin
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

bool inTriangle(Point2D p, Point2D a, Point2D b, Point2D c)
{
    const double d1 = (b - a).cross(p - a);
    const double d2 = (c - b).cross(p - b);
    const double d3 = (a - c).cross(p - c);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// Builds the layout moved to origin with the triangulator and checks the
// model's mesh: built and ready, its area the domain's, the points meshed and
// not meshed. Areas and points are worked out relative to the first node, as
// the coordinates near a billion metres would lose the square metres.
void expectLayoutMeshed(const LayoutCase& c, int triangulator, Point2D origin)
{
    e2e::TempDir dir;
    smallmodel::Model m;
    m.keys = key("triangulator", std::to_string(triangulator)) + key("maxtrianglesize", std::to_string(c.maxArea));
    std::string boundaries;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::size_t k = 0; k < c.shapes.size(); ++k) {
        const Shape& shape = c.shapes[k];
        std::vector<Point2D> points;
        for (const Point2D& p : shape.points) {
            points.push_back(p + origin);
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        const std::string text = group(shape.group, polygon(static_cast<int>(k) + 1, points, shape.segmentClass));
        if (c.boundaryFileTwice && shape.group == "boundaries")
            boundaries += text;
        else
            m.polygons += text;
    }
    // Elevation points every 4 m over the layout and around it.
    std::ostringstream points;
    points << std::fixed << std::setprecision(3) << "x;y;z\n";
    for (double x = x0 - 4; x <= x1 + 4; x += 4)
        for (double y = y0 - 4; y <= y1 + 4; y += 4)
            points << origin.x + x << ';' << origin.y + y << ';' << 0.01 * x + 0.02 * y << '\n';
    m.nodeFiles["points.xyz"] = points.str();
    smallmodel::write(dir, m);
    if (c.boundaryFileTwice) {
        dir.write("m.def/boundary.xml", polygonxml::file(boundaries));
        dir.write("m.def/polyg.xml", "<?xml version=\"1.0\"?>\n<MERONDAL>\n  <TavuDGMInputCombination>\n"
                                     "    <file>boundary.xml</file>\n    <file>boundary.xml</file>\n"
                                     "    <file>areas.xml</file>\n  </TavuDGMInputCombination>\n</MERONDAL>\n");
    }
    const e2e::RunResult r = smallmodel::run(dir);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(e2e::filterMessages(r.messages, {"fault"}).empty()) << r.err;
    const std::vector<e2e::HostMessage> last = e2e::filterMessages(r.messages, {"abort", "done"});
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], e2e::HostMessage("done", 1, "Model generation ready."));

    const smallmodel::ModelMesh mesh = smallmodel::readModelMesh(dir / "out.model");
    ASSERT_FALSE(mesh.triangles.empty());
    const Point2D base(mesh.nodes[0][0], mesh.nodes[0][1]);
    std::vector<std::array<Point2D, 3>> triangles;
    double area = 0.0;
    for (const std::vector<int>& t : mesh.triangles) {
        std::array<Point2D, 3> corners;
        for (int k = 0; k < 3; ++k) {
            const int n = t[static_cast<std::size_t>(k)];
            ASSERT_GE(n, 0);
            ASSERT_LT(static_cast<std::size_t>(n), mesh.nodes.size());
            const std::vector<double>& node = mesh.nodes[static_cast<std::size_t>(n)];
            corners[static_cast<std::size_t>(k)] = Point2D(node[0] - base.x, node[1] - base.y);
        }
        area += 0.5 * std::fabs((corners[1] - corners[0]).cross(corners[2] - corners[0]));
        triangles.push_back(corners);
    }
    // The model files give coordinates to five decimals.
    EXPECT_NEAR(area, c.area, 0.01);
    const Point2D shift = origin - base;
    const auto held = [&triangles, shift](Point2D p) {
        const Point2D q = p + shift;
        for (const auto& t : triangles)
            if (inTriangle(q, t[0], t[1], t[2]))
                return true;
        return false;
    };
    for (const Point2D& p : c.meshed)
        EXPECT_TRUE(held(p)) << "no triangle at " << p;
    for (const Point2D& p : c.notMeshed)
        EXPECT_FALSE(held(p)) << "a triangle at " << p;
}

// The layout near the origin, or moved to its far origin.
class DomainOfTheNesting : public testing::TestWithParam<std::tuple<LayoutCase, int, bool>> {};

TEST_P(DomainOfTheNesting, IsMeshedWithItsAreaAndPassesTheCoverageCheck)
{
    const LayoutCase& c = std::get<0>(GetParam());
    expectLayoutMeshed(c, std::get<1>(GetParam()), std::get<2>(GetParam()) ? c.far : Point2D(0, 0));
}

// A block of 40 m x 30 m (a house) with a courtyard of 30 m x 20 m in a
// boundary of 50 m x 40 m: 2000 - 1200 + 600 = 1400 m² of domain before what
// the courtyard holds.
std::vector<Shape> block(std::vector<Shape> more)
{
    std::vector<Shape> shapes = {boundary(0, 0, 50, 40), house(5, 5, 45, 35), courtyard(10, 10, 40, 30)};
    shapes.insert(shapes.end(), more.begin(), more.end());
    return shapes;
}

// Each layout of real data in a boundary of 50 m x 40 m (2000 m²), where the
// region a winding number of the rings' directions decides wrongly is well
// over 1 % of the domain, and in one of 200 m x 160 m (32000 m²), where it is
// below 1 %.
std::vector<LayoutCase> layouts()
{
    std::vector<LayoutCase> cases = {
        // A back house of 20 m x 14 m: 1400 - 280.
        {"BackHouse", block({house(15, 13, 35, 27)}), 1120, {{12, 12}, {2, 2}}, {{25, 20}, {7, 7}}},
        // Its own courtyard of 10 m x 6 m: 1400 - 280 + 60.
        {"CourtyardInTheBackHouse", block({house(15, 13, 35, 27), courtyard(20, 17, 30, 23)}), 1180,
         {{12, 12}, {25, 20}}, {{17, 15}, {7, 7}}},
        // A shed of 4 m x 4 m in that courtyard: 1400 - 280 + 60 - 16.
        {"ShedInTheBackHousesCourtyard",
         block({house(15, 13, 35, 27), house(23, 18, 27, 22), courtyard(20, 17, 30, 23)}), 1164,
         {{12, 12}, {21, 20}}, {{17, 15}, {25, 20}, {7, 7}}},
        // A wall of 20 m x 2 m: 1400 - 40.
        {"WallInTheCourtyard", block({wall(15, 19, 35, 21)}), 1360, {{12, 12}, {25, 15}, {25, 25}},
         {{25, 20}, {7, 7}}},
        // A garage of 6 m x 6 m on the courtyard's lower edge: 1400 - 36.
        {"GarageOnTheCourtyardsEdge", block({house(20, 10, 26, 16)}), 1364, {{12, 12}, {30, 12}},
         {{23, 13}, {23, 7}}},
        // A house and a courtyard of 126 m² each (base 18 m on y = 19, height
        // 14 m) that overlap in a triangle of base 15 m (x 23 to 38) up to
        // where the courtyard's left edge x = 23 + 5s meets the house's right
        // edge x = 38 - 13s (s = 5/6, y = 19 + 35/3): 87.5 m². Of equal area,
        // the courtyard counts as inside, so the overlap is domain and only
        // the house's other 38.5 m² are not: 769 - 38.5 in an L of 30 m x
        // 20 m and 13 m x 13 m. Far out, the preparation rounds the apex of
        // the overlap, a node of both rings, to the coordinates' grid of
        // 1.2e-7 m.
        {"HouseAndCourtyardOfEqualAreaOverlapping",
         {{"boundaries", {{15, 15}, {45, 15}, {45, 35}, {28, 35}, {28, 48}, {15, 48}}, 0},
          {"courtyards", {{28, 33}, {41, 19}, {23, 19}}, 0},
          {"houses", {{20, 19}, {38, 19}, {25, 33}}, 1}},
         730.5,
         {{29, 23}, {27, 29}, {39, 20}, {20, 45}, {16, 16}},
         {{21, 20}, {24, 30}, {40, 40}},
         10.0,
         false,
         {-729999999.875, 610000000}},
    };
    for (const bool large : {false, true}) {
        const double w = large ? 200 : 50;
        const double h = large ? 160 : 40;
        const double b = w * h;
        std::vector<LayoutCase> sized = {
            // A yard drawn as a courtyard around a detached house of 20 m x
            // 14 m: the house is no domain, the yard around it is.
            {large ? "YardAroundAHouseBelowOnePercent" : "YardAroundAHouse",
             {boundary(0, 0, w, h), courtyard(10, 10, 40, 30), house(15, 13, 35, 27)}, b - 280,
             {{12, 12}, {2, 2}}, {{25, 20}}},
            // A house of 10 m x 20 m where two boundary tiles overlap.
            {large ? "HouseWhereTwoBoundariesOverlapBelowOnePercent" : "HouseWhereTwoBoundariesOverlap",
             {boundary(0, 0, w, h), boundary(30, 0, w + 30, h), house(35, 10, 45, 30)}, (w + 30) * h - 200,
             {{32, 5}, {w + 10, 20}}, {{40, 20}}},
            // A study area drawn inside the boundary, a house in it.
            {large ? "HouseInAStudyAreaBelowOnePercent" : "HouseInAStudyArea",
             {boundary(0, 0, w, h), boundary(5, 5, 45, 35), house(15, 13, 35, 27)}, b - 280,
             {{10, 10}, {2, 2}}, {{25, 20}}},
            // A block outline around a detailed footprint whose courtyard is
            // domain: 1200 m² of block less 600 of the house, less the
            // courtyard's 280 given back.
            {large ? "CourtyardOfAHouseInABlockBelowOnePercent" : "CourtyardOfAHouseInABlock",
             {boundary(0, 0, w, h), house(5, 5, 45, 35), house(10, 10, 40, 30), courtyard(15, 13, 35, 27)},
             b - 1200 + 280, {{25, 20}, {2, 2}}, {{7, 7}, {12, 12}}},
            // A boundary drawn inside a house of 30 m x 20 m is no island.
            {large ? "BoundaryInsideAHouseBelowOnePercent" : "BoundaryInsideAHouse",
             {boundary(0, 0, w, h), house(10, 10, 40, 30), boundary(15, 13, 35, 27)}, b - 600,
             {{2, 2}, {12, 5}}, {{25, 20}, {12, 12}}},
            // The boundary file listed twice in polyg.xml.
            {large ? "SameBoundaryFileTwiceBelowOnePercent" : "SameBoundaryFileTwice",
             {boundary(0, 0, w, h), house(15, 13, 35, 27)}, b - 280, {{2, 2}, {12, 12}}, {{25, 20}}, 10.0, true},
        };
        for (LayoutCase& c : sized)
            c.maxArea = large ? 50.0 : 10.0;
        cases.insert(cases.end(), sized.begin(), sized.end());
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainOfTheNesting,
    testing::Combine(testing::ValuesIn(layouts()), testing::Values(1, 2),
                     // Near the origin, and far from it (near the coordinate limit of a billion metres).
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<LayoutCase, int, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + "_Triangulator" + std::to_string(std::get<1>(info.param)) +
               (std::get<2>(info.param) ? "_FarFromTheOrigin" : "");
    });

// The block of 40 m x 30 m with a courtyard of 38 m x 28 m at (990000056,
// -990000303), in a boundary of 60 m x 50 m: 3000 - 1200 + 1064. Its areas
// summed from the coordinates themselves lose hundreds of square metres.
class ThinBlockFarFromTheOrigin : public testing::TestWithParam<int> {};

TEST_P(ThinBlockFarFromTheOrigin, KeepsItsCourtyard)
{
    const LayoutCase c{"ThinBlock",
                       {boundary(-10, -10, 50, 40), house(0, 0, 40, 30), courtyard(1, 1, 39, 29)},
                       2864,
                       {{20, 15}, {-5, -5}},
                       {{0.5, 15}, {20, 29.5}}};
    expectLayoutMeshed(c, GetParam(), Point2D(990000056, -990000303));
}

INSTANTIATE_TEST_SUITE_P(Triangulators, ThinBlockFarFromTheOrigin, testing::Values(1, 2));

} // namespace

} // namespace mesh_domain_end_to_end_test
