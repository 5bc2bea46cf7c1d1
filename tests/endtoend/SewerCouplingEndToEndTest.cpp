// The first complete model, built end to end by the brindle program on the
// two-triangle model: every model file is compared byte for byte with its
// content derived by hand from the file formats, in both house-connection
// modes; mesh.ply is read back by an independent reader; inlets without
// manholes stop the build.
#include "TwoTriangleModel.h"

#include "tests/brindle/output/PlyReadBack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sewer_coupling_end_to_end_test {

namespace {

using namespace smallmodel;
using namespace twotriangles;

TEST(SewerCouplingEndToEnd, TwoTriangleModelInBothModes)
{
    for (const std::string mode : {"m", "h"}) {
        SCOPED_TRACE("mode " + mode);
        e2e::TempDir dir;
        write(dir, model(mode));
        const e2e::RunResult r = run(dir);

        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(maskTimings(r.out), fixture("two_triangles.stdout"));
        std::vector<HostMessage> expected = notesUpToExchangeNodes();
        expected.push_back(phase("Processing exchange nodes"));
        expected.push_back(HostMessage("done", 1, "Model generation ready."));
        EXPECT_EQ(notes(r), expected);
        EXPECT_EQ(r.messages.back().type, "done");

        const fs::path directory = dir / "out.model";
        EXPECT_EQ(e2e::listFiles(directory), kModelFiles);
        EXPECT_EQ(e2e::readFile(directory / "config.xml"), e2e::readFile(dir / "c.xml"));
        EXPECT_EQ(e2e::readFile(directory / "city.xml"), kCity);
        EXPECT_EQ(e2e::readFile(directory / "HYDROMODEL.DAT"), mode == "m" ? kHydromodelM : kHydromodelH);
        // The exchange nodes do not depend on the mode.
        EXPECT_EQ(e2e::readFile(directory / "SEWER-SURF_NODES.dat"), kSewerSurf);
        EXPECT_EQ(e2e::readFile(directory / "SURF-SEWER_NODES.dat"), kSurfSewer);
        expectMeshFiles(directory);
    }
}

TEST(SewerCouplingEndToEnd, IndependentReaderFindsTheNodesAndTrianglesOfTheModelFiles)
{
    e2e::TempDir dir;
    write(dir, model("m"));
    ASSERT_EQ(run(dir).exitCode, 0);
    const fs::path directory = dir / "out.model";
    const plyback::Mesh ply = plyback::read(directory / "mesh.ply", dir.path());
    const ModelMesh mesh = readModelMesh(directory);

    ASSERT_EQ(ply.positions.size(), 3 * mesh.nodes.size());
    ASSERT_EQ(ply.faces.size(), mesh.triangles.size());
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(ply.positions[3 * i + c], mesh.nodes[i][c], 1e-4) << "node " << i;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        EXPECT_EQ(ply.faces[t], mesh.triangles[t]) << "triangle " << t;
}

TEST(SewerCouplingEndToEnd, InletsWithoutManholesStopTheBuild)
{
    e2e::TempDir dir;
    Model m = model("m");
    const std::size_t from = m.city.find("  <Manholes>");
    const std::size_t to = m.city.find("  <Inlets_tavusurf>");
    m.city.erase(from, to - from);
    write(dir, m);
    const e2e::RunResult r = run(dir);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(maskTimings(r.out), consoleUpToExchangeNodes() +
                                      "Inlets but no manholes given in city.xml file\n"
                                      "Error finding nearest manholes for inlets\n"
                                      "data preparation after first triangulation failed\n"
                                      "preparation of 2D surface model failed \n"
                                      "Model generation failed.\n");
    std::vector<HostMessage> expected = notesUpToExchangeNodes();
    expected.insert(expected.end(), {phase("Processing exchange nodes"),
                                     fault("Inlets but no manholes given in city.xml file"),
                                     fault("Error finding nearest manholes for inlets"),
                                     fault("data preparation after first triangulation failed"),
                                     fault("preparation of 2D surface model failed \n"
                                           "Inlets but no manholes given in city.xml file"),
                                     HostMessage("abort", 1, "Model generation failed.")});
    EXPECT_EQ(notes(r), expected);
    expectNoModelLeft(dir.path());
}

} // namespace

} // namespace sewer_coupling_end_to_end_test
