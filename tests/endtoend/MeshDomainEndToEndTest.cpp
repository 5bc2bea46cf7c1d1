// A model whose domain leaves nothing to mesh, or whose mesh cannot fit in
// memory, fails before meshing with a message that names the polygon or the
// key to change; with either triangulator.

#include "SmallModels.h"

#include <gtest/gtest.h>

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

} // namespace
