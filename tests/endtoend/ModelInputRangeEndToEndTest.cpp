// The input that a model can hold, end to end through the brindle program:
// every elevation point inside the boundary reaches the model, and input
// beyond the coordinates and elevations of the model files, or a model of
// the wrong size for its grids, fails before any model file is written,
// with a message that names the file, the key or the polygon.
#include "SmallModels.h"
#include "TwoTriangleModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace model_input_range_end_to_end_test {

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

struct Refusal {
    const char* name;
    std::function<void(Model&)> change;
    std::vector<std::string> faults;
};

// The faults of a preparation that fails on its input, after the first one.
const std::vector<std::string> kNodeFileFaults = {"reading nodes from directory failed for file points.xyz",
                                                  "Error in modelprep: Could not read nodefiles from directory dgm"};

std::vector<std::string> nodeFileRefusal(const std::string& first)
{
    std::vector<std::string> faults{first};
    faults.insert(faults.end(), kNodeFileFaults.begin(), kNodeFileFaults.end());
    return faults;
}

class RefusedInput : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedInput, FailsNamingItsSourceBeforeAnyModelFile)
{
    const Refusal& c = GetParam();
    e2e::TempDir dir;
    Model m = highBlock();
    c.change(m);
    write(dir, m);
    // Input that used to make the grids blow up runs under a memory limit.
    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path(), "", 60, 1024);

    EXPECT_EQ(r.exitCode, 1) << r.out;
    std::vector<std::string> faults;
    for (const HostMessage& f : e2e::filterMessages(r.messages, {"fault"}))
        faults.push_back(f.text);
    std::vector<std::string> expected = c.faults;
    expected.push_back("preparation of 2D surface model failed \n" + c.faults.front());
    EXPECT_EQ(faults, expected);
    const std::vector<HostMessage> ends = e2e::filterMessages(r.messages, {"abort", "done"});
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text.rfind("Model generation failed.", 0), 0u) << ends[0].text;
    EXPECT_NE(r.out.find(c.faults.front() + "\n"), std::string::npos) << r.out;
    expectNoModelLeft(dir.path());
}

const std::string kCoordinates = " (x and y minus xshift and yshift must lie from -1000000000 to 1000000000 m)";
const std::string kElevations = " (elevations must lie from -10000 to 10000 m)";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInput,
    testing::Values(
        Refusal{"HugeXshift", [](Model& m) { m.keys += key("xshift", "1e308"); },
                nodeFileRefusal("ERROR: coordinates too large for the model's grids in line 2 of node file "
                                "dgm/points.xyz: x - xshift = -1e+308" + kCoordinates)},
        Refusal{"FarXshift", [](Model& m) { m.keys += key("xshift", "-1e15"); },
                nodeFileRefusal("ERROR: coordinates too large for the model's grids in line 2 of node file "
                                "dgm/points.xyz: x - xshift = 1e+15" + kCoordinates)},
        Refusal{"FarYshift", [](Model& m) { m.keys += key("yshift", "-1e15"); },
                nodeFileRefusal("ERROR: coordinates too large for the model's grids in line 2 of node file "
                                "dgm/points.xyz: y - yshift = 1e+15" + kCoordinates)},
        Refusal{"HighPointWithoutExport",
                [](Model& m) { m.nodeFiles["points.xyz"] += "1010;2004;1e300\n"; },
                nodeFileRefusal("ERROR: elevation out of range in line 947 of node file dgm/points.xyz: z + zshift = "
                                "1e+300" + kElevations)},
        Refusal{"HighPointWithExport",
                [](Model& m) {
                    m.keys += key("geodatabase_export", "1");
                    m.nodeFiles["points.xyz"] += "1010;2004;1e300\n";
                },
                nodeFileRefusal("ERROR: elevation out of range in line 947 of node file dgm/points.xyz: z + zshift = "
                                "1e+300" + kElevations)},
        Refusal{"LowThroughZshift", [](Model& m) { m.keys += key("zshift", "-10012.35"); },
                nodeFileRefusal("ERROR: elevation out of range in line 2 of node file dgm/points.xyz: z + zshift = "
                                "-10000.01" + kElevations)},
        Refusal{"FarPolygonPoint",
                [](Model& m) {
                    m.polygons += group("houses", polygon(2, {{1005, 2002}, {1008, 2002}, {3e9, 2005}}, 0));
                },
                {"ERROR: coordinates too large for the model's grids in the polygon with gis-oid = 2 in layer L of "
                 "polygon file m.def/areas.xml: x - xshift = 3000000000" + kCoordinates}},
        Refusal{"FillAboveTheRange",
                [](Model& m) {
                    m.polygons += group("fills", polygon(3, {{1005, 2002}, {1008, 2002}, {1008, 2005}}, 0,
                                                         "z_pert=\"1010001\""));
                },
                {"ERROR: z_pert 1010001 of the polygon with gis-oid = 3 in layer L of polygon file m.def/areas.xml "
                 "leads to elevations beyond the range of the model files (-10000 to 10000 m)"}},
        Refusal{"CentimetreModel",
                [](Model& m) {
                    m.polygons = group(
                        "boundaries", polygon(1, {{1010, 2004}, {1010.03, 2004}, {1010.03, 2004.03}, {1010, 2004.03}}, 0));
                },
                {"The model is smaller than its resolution: the boundary measures 0.03 m x 0.03 m, the resolution "
                 "is 1 m"}},
        Refusal{"WiderThanItsGrids",
                [](Model& m) {
                    m.keys += key("resolution", "0.1");
                    m.polygons = group("boundaries",
                                       polygon(1, {{1000, 2000}, {900000, 2000}, {900000, 6000}, {1000, 6000}}, 0));
                },
                {"The model is too large for its grids: the boundary measures 899000 m x 4000 m, the resolution is "
                 "0.1 m; its grids of cells of the resolution would hold more than 2147483647 cells or more than "
                 "1048576 along a side"}}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace

// Values that only the mesh processing produces (an inlet lowers its
// triangles by 5 cm; a manhole's surface elevation goes into its line) are
// checked before the exchange-node files receive a line: a failed run leaves
// no exchange-node file with data, also where debug files keep its folder.
TEST(ModelInputRange, ValuesOfTheExchangeNodeFilesAreCheckedBeforeTheyAreWritten)
{
    struct Case {
        const char* name;
        std::string zshift;
        std::string from, to; // a change of the sewer description
        std::string fault;
    };
    // The terrain is flat at 12.34 + zshift; the centroid of triangle 0 is
    // (1013/3 + 1000, 8/3 + 2000).
    const Case cases[] = {
        {"inlets lower their triangles below the range", "-10012.31", "", "",
         "ERROR: elevation out of range in triangle 0 at (1004.333333, 2002.666667): z = -10000.02 (elevations must "
         "lie from -10000 to 10000 m)"},
        {"a manhole's surface above the range", "0", "elevsurface=\"12.5\"", "elevsurface=\"20000\"",
         "ERROR: elevation out of range in manhole MH1 of city.xml: elevsurface = 20000 (elevations must lie from "
         "-10000 to 10000 m)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        Model m = twotriangles::model("m");
        m.keys += key("zshift", c.zshift) + key("debuglevel", "1");
        if (!c.from.empty())
            m.city.replace(m.city.find(c.from), c.from.size(), c.to);
        write(dir, m);
        const e2e::RunResult r = run(dir);

        EXPECT_EQ(r.exitCode, 1) << r.out;
        const std::vector<HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
        ASSERT_FALSE(faults.empty()) << r.out;
        EXPECT_EQ(faults.front().text, c.fault);
        for (const std::string& entry : e2e::listFiles(dir.path())) {
            const std::string name = fs::path(entry).filename().string();
            if (name == "SEWER-SURF_NODES.dat" || name == "SURF-SEWER_NODES.dat") {
                EXPECT_EQ(e2e::readFile(dir / entry), "") << entry;
            }
        }
    }
}

} // namespace model_input_range_end_to_end_test
