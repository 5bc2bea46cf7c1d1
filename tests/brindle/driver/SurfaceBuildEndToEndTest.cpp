// End-to-end runs of the surface model build as far as this version takes it:
// the input checks and the model preparation with its failures. Each run is
// checked on standard output (byte for byte), host messages, exit code and the
// files of the model directory.
#include "support/EndToEnd.h"
#include "support/PreparationFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::HostMessage;

const std::string kStarted = "Model generator started...\n";
const std::string kJobFailed = "preparation of 2D surface model failed ";
const std::string kFailed = "Model generation failed.\n";
const std::string kNodeLine = "\n--> start reading node_file\n";

HostMessage fault(const std::string& t) { return HostMessage("fault", 2, t); }
HostMessage phase(const std::string& t) { return HostMessage("phase", 1, t); }

std::string control(const std::string& keys, bool geodatabaseOff)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MERONDAL>\n  <modules>\n    <TavuModModule>\n"
           "      <modelname>m</modelname>\n      <elevation_data_directory>dgm</elevation_data_directory>\n"
           "      <triangulator>1</triangulator>\n" +
           std::string(geodatabaseOff ? "      <geodatabase_export>0</geodatabase_export>\n" : "") + keys +
           "    </TavuModModule>\n  </modules>\n</MERONDAL>\n";
}

const std::vector<prepfix::PolygonInput> kPolygons = {
    prepfix::boundary(1, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}),
    prepfix::house(2, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}),
};
const std::string kPoints = "x;y;z\n5;5;10\n35;25;11\n";

struct Case {
    const char* name;
    std::string keys;                        // further control-file keys
    std::vector<prepfix::PolygonInput> polygons;
    std::string nodeFile;                    // "" : no elevation directory at all
    std::vector<std::string> removed;        // input files taken away again
    std::string out;                         // standard output between start and job lines
    std::vector<HostMessage> notes;          // host notes between start and job fault
    bool geodatabaseOff = true;              // false: the key is left out, its default 1 holds
    std::vector<std::string> geodatabases;   // geodatabase folders in the model directory
};

const std::vector<Case> kCases = {
    {"NodeDirectoryMissing", "", kPolygons, "", {},
     "Could not read from nodefile directory dgm\n"
     "Error in modelprep: Could not read nodefiles from directory dgm\n",
     {phase("Reading node file"), fault("Could not read from nodefile directory dgm"),
      fault("Error in modelprep: Could not read nodefiles from directory dgm")},
     true,
     {}},
    {"NoElevationPoints", "", kPolygons, "x;y;z\n", {}, kNodeLine + "No elevation data points provided\n",
     {phase("Reading node file"), fault("No elevation data points provided")}, true, {}},
    {"NoBoundaryPolygon", "", {kPolygons[1]}, kPoints, {},
     kNodeLine + "Input ERROR: no boundary polygon found\nInput polygons must contain at least one boundary polygon\n",
     {phase("Reading node file"), phase("Reading polygon file"), fault("Input ERROR: no boundary polygon found"),
      fault("Input polygons must contain at least one boundary polygon")}, true, {}},
    {"PolygonFileMissing", "", kPolygons, kPoints, {"m.def/areas.xml"},
     kNodeLine + "Polygon file named m.def/areas.xml not found\n\n",
     {phase("Reading node file"), phase("Reading polygon file"),
      fault("Polygon file named m.def/areas.xml not found\n")}, true, {}},
};

class SurfaceBuildRun : public ::testing::TestWithParam<Case> {};

TEST_P(SurfaceBuildRun, FailsWithTheMessageOfItsStep)
{
    const Case& c = GetParam();
    e2e::TempDir dir;
    dir.write("c.xml", control(c.keys, c.geodatabaseOff));
    prepfix::writeModel(dir, c.polygons, c.nodeFile);
    if (c.nodeFile.empty())
        e2e::fs::remove_all(dir.path() / "dgm");
    for (const std::string& f : c.removed)
        e2e::fs::remove(dir.path() / f);

    const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path());

    EXPECT_EQ(r.out, kStarted + c.out + kJobFailed + "\n" + kFailed);
    EXPECT_EQ(r.exitCode, 1);
    std::vector<HostMessage> notes = {HostMessage("acquire", 0, ""), phase("Model generator started")};
    notes.insert(notes.end(), c.notes.begin(), c.notes.end());
    notes.push_back(fault(kJobFailed));
    notes.push_back(HostMessage("abort", 1, "Model generation failed."));
    EXPECT_EQ(r.messages, notes);
    // The model directory holds the control file, the copied inputs and the
    // geodatabases, and nothing the preparation would write.
    std::vector<std::string> top;
    for (const std::string& entry : e2e::listFiles(dir.path() / "out.model"))
        if (entry.find('/') == std::string::npos)
            top.push_back(entry);
    std::vector<std::string> expected = c.geodatabases;
    expected.insert(expected.begin(), "HYDROMODEL.DAT");
    expected.insert(expected.end(), {"city.xml", "config.xml", "polyg.xml", "table.xml"});
    EXPECT_EQ(top, expected);
    for (const std::string& gdb : c.geodatabases)
        EXPECT_TRUE(e2e::fs::exists(dir.path() / "out.model" / gdb / "gdb")) << gdb;
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceBuildRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
