// Output that cannot be written, end to end: the run of the two-triangle
// model is held while it opens the street-boundary file, and a folder
// or file is put where an output of the later steps must go. The run then
// names the path, fails with exit code 1, and keeps what it wrote before.
#include "TwoTriangleModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace smallmodel;
using namespace twotriangles;

const std::string kDecimation = "\ndecimate triangular net for displaying purpose!\n ... \n";

struct Case {
    const char* name;
    std::string keys;                                     // export flags
    std::function<void(const fs::path& model)> obstruct;  // while the run is held
    std::string fault;                                    // its first error, from the start
    bool exchangeNodesStarted;                            // the exchange-node files were opened
    bool modelFilesWritten;                               // the other model files are complete
    std::vector<std::string> entries;                     // the top level of the model directory afterwards
};

void folder(const fs::path& p) { fs::create_directory(p); }

const std::vector<std::string> kInputCopies = {"boundary.xy", "city.xml", "config.xml", "polyg.xml", "table.xml"};

std::vector<std::string> withInputCopies(std::vector<std::string> entries)
{
    entries.insert(entries.end(), kInputCopies.begin(), kInputCopies.end());
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> withModelFiles(std::vector<std::string> entries)
{
    entries.insert(entries.end(), kModelFiles.begin(), kModelFiles.end());
    std::sort(entries.begin(), entries.end());
    return entries;
}

const std::vector<Case> kCases = {
    {"ExchangeNodeFile", "", [](const fs::path& m) { folder(m / "SURF-SEWER_NODES.dat"); },
     "Cannot write file out.model/SURF-SEWER_NODES.dat", false, false,
     withInputCopies({"HYDROMODEL.DAT", "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat"})},
    {"NodeFile", "", [](const fs::path& m) { folder(m / "X.dat"); }, "Cannot write file out.model/X.dat", true, false,
     withInputCopies({"HYDROMODEL.DAT", "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat", "X.dat"})},
    // The model files are all created before the first is written.
    {"PlyFile", "", [](const fs::path& m) { folder(m / "mesh.ply"); }, "Cannot write file out.model/mesh.ply", true,
     false, kModelFiles},
    {"ShapefileLayer", key("shapefile_export", "1"), [](const fs::path& m) { folder(m / "out_Topo.shp"); },
     "Cannot write shapefile layer out.model/out_Topo.shp : ", true, true,
     withModelFiles({"out_Houses_Roofs.dbf", "out_Houses_Roofs.shp", "out_Houses_Roofs.shx", "out_Houses_Walls.dbf",
                     "out_Houses_Walls.shp", "out_Houses_Walls.shx", "out_Topo.shp"})},
    {"Geodatabase", key("geodatabase_export", "1"),
     [](const fs::path& m) {
         fs::remove_all(m / "Model2D.gdb");
         std::ofstream(m / "Model2D.gdb") << "not a geodatabase\n";
     },
     "Failed to open geodatabase from directory out.model/Model2D.gdb : ", true, true,
     withModelFiles({"Model2D.gdb", "Result2D.gdb"})},
};

class OutputFailure : public testing::TestWithParam<Case> {};

TEST_P(OutputFailure, NamesThePathAndFails)
{
    const Case& c = GetParam();
    e2e::TempDir dir;
    Model m = model("m");
    m.keys += c.keys;
    write(dir, m);
    const fs::path directory = dir / "out.model";
    const e2e::RunResult r =
        runPausedAtStreetBoundaries(dir, {"c.xml", "out", "-pipe"}, [&] { c.obstruct(directory); });

    EXPECT_EQ(r.exitCode, 1);
    const std::vector<HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
    ASSERT_EQ(faults.size(), 3u) << r.out;
    const std::string first = faults[0].text;
    EXPECT_EQ(first.substr(0, c.fault.size()), c.fault);
    EXPECT_EQ(maskTimings(r.out), consoleUpToExchangeNodes() + (c.exchangeNodesStarted ? kDecimation : "") + first +
                                      "\n"
                                      "data preparation after first triangulation failed\n"
                                      "preparation of 2D surface model failed \n"
                                      "Model generation failed.\n");
    std::vector<HostMessage> expected = notesUpToExchangeNodes();
    if (c.exchangeNodesStarted)
        expected.push_back(phase("Processing exchange nodes"));
    expected.insert(expected.end(), {fault(first), fault("data preparation after first triangulation failed"),
                                     fault("preparation of 2D surface model failed \n" + first),
                                     HostMessage("abort", 1, "Model generation failed.")});
    EXPECT_EQ(notes(r), expected);

    EXPECT_EQ(topLevel(directory), c.entries);
    if (c.modelFilesWritten)
        expectMeshFiles(directory);
    if (c.exchangeNodesStarted) {
        EXPECT_EQ(e2e::readFile(directory / "SEWER-SURF_NODES.dat"), kSewerSurf);
        EXPECT_EQ(e2e::readFile(directory / "SURF-SEWER_NODES.dat"), kSurfSewer);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
