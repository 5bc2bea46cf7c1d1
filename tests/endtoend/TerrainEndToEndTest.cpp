// The terrain of the model, end to end through the brindle program on a small
// block with a street and a house: constant terrain stays constant in every
// file, a spike next to the street is removed by its weight class with its
// message, and a shift of the input frame changes no elevation.
#include "SmallModels.h"

#include "tests/vaultlink/GdbTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace terrain_end_to_end_test {

namespace {

using namespace smallmodel;

const std::string kBothExports = key("shapefile_export", "1") + key("geodatabase_export", "1");

double flat(double, double) { return 12.34; }

struct SpikeCase {
    const char* name;
    int weight;            // of the spike point 0.1 m from the street; 0: no spike
    int removed;           // points removed near the street
    bool flatEverywhere;   // every triangle and node at 12.34
};

class ConstantTerrain : public testing::TestWithParam<SpikeCase> {};

TEST_P(ConstantTerrain, StaysConstantUnlessASpikeStays)
{
    const SpikeCase& c = GetParam();
    e2e::TempDir dir;
    Model m = block(flat, kBothExports);
    if (c.weight > 0)
        m.nodeFiles["points.xyz"] += "1004.6;2008.3;99;" + std::to_string(c.weight) + "\n";
    write(dir, m);
    const e2e::RunResult r = run(dir);

    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(notes(r), (std::vector<HostMessage>{
                            HostMessage("acquire", 0, ""), phase("Model generator started"),
                            phase("Reading node file"), phase("Reading polygon file"),
                            phase("Removed " + std::to_string(c.removed) +
                                  " from elevation points closer to breaklines than 0.3 m"),
                            phase("Calculating Z values"), phase("Processing exchange nodes"),
                            HostMessage("done", 1, "Model generation ready.")}));
    EXPECT_EQ(consoleAfterMeshing(r.out), kConsoleOfTheMeshProcessing);

    const fs::path directory = dir / "out.model";
    const ModelMesh mesh = readModelMesh(directory);
    ASSERT_GT(mesh.triangles.size(), 30u);
    // Full precision from the exports: the geodatabase's Z field holds the
    // triangle elevation as a double, the shapefile ring the elevations of
    // the triangle or of its nodes.
    const gdbtest::LayerInfo gdb = gdbtest::readLayer(directory / "Model2D.gdb", "Topo");
    const gdbtest::LayerInfo shp = gdbtest::readLayer(directory / "out_Topo.shp", "out_Topo", "ESRI Shapefile");
    ASSERT_EQ(gdb.features.size(), mesh.triangles.size());
    ASSERT_EQ(shp.features.size(), mesh.triangles.size());
    double highest = 0.0;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        highest = std::max(highest, gdb.features[t].numbers.at("Z"));
    if (!c.flatEverywhere) {
        EXPECT_GT(highest, 12.4);
        return;
    }
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        EXPECT_EQ(mesh.triangleLines[t].substr(0, 7), " 12.340") << "triangle " << t;
        EXPECT_NEAR(gdb.features[t].numbers.at("Z"), 12.34, 1e-9) << "triangle " << t;
        for (const gdbtest::XYZ& p : shp.features[t].rings.at(0))
            EXPECT_NEAR(p.z, 12.34, 1e-9) << "triangle " << t;
    }
    const std::string nodes = e2e::readFile(directory / "X.dat");
    std::istringstream lines(nodes);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line))
        EXPECT_EQ(line.substr(line.size() - 9), " 12.34000") << line;
}

INSTANTIATE_TEST_SUITE_P(Spikes, ConstantTerrain,
                         testing::Values(SpikeCase{"NoSpike", 0, 0, true}, SpikeCase{"SpikeOfWeightOne", 1, 1, true},
                                         SpikeCase{"SpikeOfWeightTwo", 2, 0, false}),
                         [](const testing::TestParamInfo<SpikeCase>& info) { return std::string(info.param.name); });

TEST(TerrainEndToEnd, ShiftOfTheInputFrameChangesNoElevation)
{
    // Uneven terrain and two sewer nodes. The shift values are exact in
    // binary, and no node is put between the corners of the input polygons:
    // the nodes that the preparation spaces along the segments are computed in
    // its own frame and moved back, and the rounding of that move depends on
    // the shift; on this regular block it would flip the diagonal of a
    // rectangle of four nodes on one circle.
    const auto terrain = [](double x, double y) {
        return 10.0 + 0.05 * (x - 1000) + 0.4 * std::sin(0.7 * x) * std::cos(0.5 * y);
    };
    Model m = block(terrain, key("geodatabase_export", "1") + key("interpolation_spacing", "100"));
    m.city = "<MERONDAL>\n  <Manholes>\n"
             "    <Manhole name=\"MH1\" xloc=\"1002\" yloc=\"2003\" elevsurface=\"10\" elevinvert=\"8\" size=\"30\" "
             "qmaxtosewer=\"0.5\"/>\n"
             "  </Manholes>\n  <Inlets_tavusurf>\n"
             "    <Inlet name=\"IN1\" xloc=\"1020\" yloc=\"2012\" elevsurface=\"11\" elevinvert=\"9\" size=\"6\" "
             "qmaxtosewer=\"0.1\"/>\n"
             "  </Inlets_tavusurf>\n</MERONDAL>\n";
    e2e::TempDir plain, shifted;
    write(plain, m);
    m.keys += key("xshift", "1000.5") + key("yshift", "1999.75");
    write(shifted, m);
    const e2e::RunResult a = run(plain);
    const e2e::RunResult b = run(shifted);
    ASSERT_EQ(a.exitCode, 0) << a.out;
    ASSERT_EQ(b.exitCode, 0) << b.out;
    // The same log and notes, but for the places that messages name in the
    // frame of the model, which moves with the shift.
    const auto places = [](std::string text) {
        static const std::regex place(" at \\(-?[0-9.]+, -?[0-9.]+\\)");
        return std::regex_replace(text, place, " at (#)");
    };
    EXPECT_EQ(places(maskTimings(b.out)), places(maskTimings(a.out)));
    std::vector<HostMessage> na = notes(a), nb = notes(b);
    for (std::vector<HostMessage>* list : {&na, &nb})
        for (HostMessage& note : *list)
            note.text = places(note.text);
    EXPECT_EQ(nb, na);

    const fs::path da = plain / "out.model";
    const fs::path db = shifted / "out.model";
    // Elevations, classes, topology and the sewer files (written in the input
    // frame) are the same byte for byte.
    for (const char* f : {"Ztriang.dat", "TRIMOD1.dat", "TRIMOD2.dat", "decim.dat", "TRIBOUNDARY.dat",
                          "HYDROMODEL.DAT", "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat"})
        EXPECT_EQ(e2e::readFile(db / f), e2e::readFile(da / f)) << f;
    EXPECT_EQ(e2e::readFile(da / "SEWER-SURF_NODES.dat").substr(0, 4), "# 1\n");
    EXPECT_EQ(e2e::readFile(da / "SURF-SEWER_NODES.dat").substr(0, 13), "# 1 TavuSurf\n");

    // X.dat holds the nodes in the shifted frame: the same nodes moved by the
    // shift, at the same elevations.
    const ModelMesh ma = readModelMesh(da);
    const ModelMesh mb = readModelMesh(db);
    ASSERT_EQ(mb.nodes.size(), ma.nodes.size());
    for (std::size_t i = 0; i < ma.nodes.size(); ++i) {
        EXPECT_NEAR(mb.nodes[i][0] + 1000.5, ma.nodes[i][0], 1.5e-5) << "node " << i;
        EXPECT_NEAR(mb.nodes[i][1] + 1999.75, ma.nodes[i][1], 1.5e-5) << "node " << i;
        EXPECT_EQ(mb.nodes[i][2], ma.nodes[i][2]) << "node " << i;
    }
    // The triangle elevations at full precision.
    const gdbtest::LayerInfo ta = gdbtest::readLayer(da / "Model2D.gdb", "Topo");
    const gdbtest::LayerInfo tb = gdbtest::readLayer(db / "Model2D.gdb", "Topo");
    ASSERT_EQ(ta.features.size(), ma.triangles.size());
    ASSERT_EQ(tb.features.size(), ta.features.size());
    double lowest = 1e9, highest = -1e9;
    for (std::size_t t = 0; t < ta.features.size(); ++t) {
        const double z = ta.features[t].numbers.at("Z");
        EXPECT_NEAR(tb.features[t].numbers.at("Z"), z, 1e-9) << "triangle " << t;
        lowest = std::min(lowest, z);
        highest = std::max(highest, z);
    }
    EXPECT_GT(highest - lowest, 1.0);
}

} // namespace

} // namespace terrain_end_to_end_test
