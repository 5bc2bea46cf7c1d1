// Street lines that lie on one line and overlap (a street given twice, as GIS
// exports often do) are one street to the mesher: the run builds the model,
// and its mesh covers the boundary, with either triangulator.

#include "SmallModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace overlapping_streets_end_to_end_test {

namespace {

using namespace smallmodel;

// The square (0, 0) - (100, 100) with two streets on nearly one line that
// overlap from x = 47.9 to x = 72.3; the ends of each lie within a
// micrometre of the other's line, on either side of it.
Model overlappingStreets(int triangulator)
{
    Model m;
    m.keys = key("triangulator", std::to_string(triangulator)) + key("generalization_distance", "0") +
             key("generalization_distance_edges", "0") + key("critial_node_shift_distance", "0.01") +
             key("interpolation_spacing", "100") + key("maxtrianglesize", "50");
    m.polygons = group("boundaries", polygon(1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0)) +
                 group("streets", polygon(2, {{47.85882352941176, 47.705882352941174}, {96, 71}}, 2) +
                                      polygon(3, {{72.29411764705883, 59.529411764705884}, {3, 26}}, 2));
    // 21 x 21 points every 5 m, sloping to the east.
    std::ostringstream points;
    points << "x;y;z\n";
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j)
            points << 5 * i << ';' << 5 * j << ';' << 10 + 0.01 * (5 * i) << '\n';
    m.nodeFiles["points.xyz"] = points.str();
    return m;
}

class OverlappingStreets : public testing::TestWithParam<int> {};

TEST_P(OverlappingStreets, BuildTheModelWithTheMeshCoveringTheBoundary)
{
    e2e::TempDir dir;
    write(dir, overlappingStreets(GetParam()));
    const e2e::RunResult r = run(dir);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              std::vector<HostMessage>{HostMessage("done", 1, "Model generation ready.")});

    const ModelMesh mesh = readModelMesh(dir / "out.model");
    ASSERT_GT(mesh.triangles.size(), 100u);
    double area = 0.0;
    for (const std::vector<int>& t : mesh.triangles) {
        ASSERT_EQ(t.size(), 3u);
        const std::vector<double>& a = mesh.nodes.at(static_cast<std::size_t>(t[0]));
        const std::vector<double>& b = mesh.nodes.at(static_cast<std::size_t>(t[1]));
        const std::vector<double>& c = mesh.nodes.at(static_cast<std::size_t>(t[2]));
        const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(std::fabs(twice), 0.0);
        area += 0.5 * std::fabs(twice);
        for (const std::vector<double>* p : {&a, &b, &c}) {
            EXPECT_TRUE(std::isfinite((*p)[0]) && std::isfinite((*p)[1]));
            EXPECT_GE((*p)[0], -1e-6);
            EXPECT_LE((*p)[0], 100 + 1e-6);
            EXPECT_GE((*p)[1], -1e-6);
            EXPECT_LE((*p)[1], 100 + 1e-6);
        }
    }
    // The square, 10,000 m², to the rounding of the node file's coordinates.
    EXPECT_NEAR(area, 10000.0, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(BothTriangulators, OverlappingStreets, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Triangulator" + std::to_string(info.param);
                         });

} // namespace

} // namespace overlapping_streets_end_to_end_test
