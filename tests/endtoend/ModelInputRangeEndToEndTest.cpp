// The input that a model can hold, end to end through the brindle program:
// every elevation point inside the boundary reaches the model.
#include "SmallModels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace smallmodel;

// A block of 20 m x 8.6 m at (1000, 2000) with flat points on a grid of
// 0.5 m around it. The preparation's raster of the boundary (cells of the
// resolution, 1 m, over the box grown by 1.1 m) has 10 rows whose last centre
// lies at 8.4 m, below the top of the boundary.
Model highBlock(const std::string& keys = "")
{
    Model m;
    m.keys = keys + key("maxtrianglesize", "20");
    m.polygons = group("boundaries", polygon(1, {{1000, 2000}, {1020, 2000}, {1020, 2008.6}, {1000, 2008.6}}, 0));
    std::string points = "x;y;z\n";
    for (int i = -2; i <= 42; ++i)
        for (int j = -2; j <= 18; ++j)
            points += std::to_string(1000 + 0.5 * i) + ";" + std::to_string(2000 + 0.5 * j) + ";12.34\n";
    m.nodeFiles["points.xyz"] = points;
    return m;
}

TEST(ModelInputRange, PointsBelowATopAboveTheLastRasterRowAreKept)
{
    e2e::TempDir dir;
    write(dir, highBlock());
    const e2e::RunResult r = run(dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"fault", "abort", "done"}),
              std::vector<HostMessage>{HostMessage("done", 1, "Model generation ready.")});
    const ModelMesh mesh = readModelMesh(dir / "out.model");
    ASSERT_GT(mesh.triangles.size(), 10u);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        EXPECT_EQ(mesh.triangleLines[t].substr(0, 7), " 12.340") << "triangle " << t;
}

} // namespace
