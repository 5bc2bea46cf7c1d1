// End-to-end runs of the surface model build as far as this version takes it:
// the input checks, the model preparation with its failures, and the two
// triangulation passes with either triangulator. Each run is checked on
// standard output (byte for byte, except for the meshers' own statistics,
// which are checked line by line), host messages, exit code and the files of
// the model directory.
#include "support/EndToEnd.h"
#include "support/PreparationFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace surface_build_end_to_end_test {

namespace {

using e2e::HostMessage;

const std::string kStarted = "Model generator started...\n";
const std::string kJobFailed = "preparation of 2D surface model failed ";
const std::string kFailed = "Model generation failed.\n";
const std::string kNodeLine = "\n--> start reading node_file\n";

HostMessage fault(const std::string& t) { return HostMessage("fault", 2, t); }
HostMessage phase(const std::string& t) { return HostMessage("phase", 1, t); }

std::string control(const std::string& keys, bool geodatabaseOff, int triangulator = 1)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MERONDAL>\n  <modules>\n    <TavuModModule>\n"
           "      <modelname>m</modelname>\n      <elevation_data_directory>dgm</elevation_data_directory>\n"
           "      <triangulator>" + std::to_string(triangulator) + "</triangulator>\n" +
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
};

const std::vector<Case> kCases = {
    {"NodeDirectoryMissing", "", kPolygons, "", {},
     "Could not read from nodefile directory dgm\n"
     "Error in modelprep: Could not read nodefiles from directory dgm\n",
     {phase("Reading node file"), fault("Could not read from nodefile directory dgm"),
      fault("Error in modelprep: Could not read nodefiles from directory dgm")},
     true},
    {"NoElevationPoints", "", kPolygons, "x;y;z\n", {}, kNodeLine + "No elevation data points provided\n",
     {phase("Reading node file"), fault("No elevation data points provided")}, true},
    {"NoBoundaryPolygon", "", {kPolygons[1]}, kPoints, {},
     kNodeLine + "Input ERROR: no boundary polygon found\nInput polygons must contain at least one boundary polygon\n",
     {phase("Reading node file"), phase("Reading polygon file"), fault("Input ERROR: no boundary polygon found"),
      fault("Input polygons must contain at least one boundary polygon")}, true},
    {"PolygonFileMissing", "", kPolygons, kPoints, {"m.def/areas.xml"},
     kNodeLine + "Polygon file named m.def/areas.xml not found\n\n",
     {phase("Reading node file"), phase("Reading polygon file"),
      fault("Polygon file named m.def/areas.xml not found\n")}, true},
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
    // The job's own fault carries the reason: the first error its step reported.
    const auto firstFault =
        std::find_if(c.notes.begin(), c.notes.end(), [](const HostMessage& m) { return m.type == "fault"; });
    ASSERT_NE(firstFault, c.notes.end());
    notes.push_back(fault(kJobFailed + "\n" + firstFault->text));
    notes.push_back(HostMessage("abort", 1, "Model generation failed."));
    EXPECT_EQ(r.messages, notes);
    // A failed run leaves neither a model directory nor its unfinished folder.
    for (const std::string& entry : e2e::listFiles(dir.path()))
        EXPECT_EQ(entry.find("out.model"), std::string::npos) << entry;
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceBuildRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same small model (a boundary, a house and a street) with each
// triangulator: both build the whole model. The cm2 mesher adds its two
// summaries on standard output and its two phases with their progress for the
// host.
TEST(SurfaceBuildMesh, BothTriangulatorsBuildTheModel)
{
    std::vector<prepfix::PolygonInput> polygons = kPolygons;
    polygons.push_back(prepfix::PolygonInput{"streets", 3, {{2, 25}, {30, 25}}, 2, ""});
    const std::string head = kStarted + kNodeLine + "start make_output_spacing\n--> output of original points\n";
    const std::string tail = "decimate triangular net for displaying purpose!\n ... \n";
    for (int triangulator : {1, 2}) {
        SCOPED_TRACE(triangulator);
        e2e::TempDir dir;
        dir.write("c.xml", control("", true, triangulator));
        prepfix::writeModel(dir, polygons, kPoints);
        const e2e::RunResult r = e2e::run(BRINDLE_EXE, {"c.xml", "out", "-pipe"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_GT(r.out.size(), head.size() + tail.size());
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);

        // Nothing reaches the host before the connection is acquired.
        std::vector<HostMessage> notes = {HostMessage("acquire", 0, ""), phase("Model generator started"),
                                          phase("Reading node file"), phase("Reading polygon file")};
        if (triangulator == 2) {
            notes.push_back(phase("Building triangle mesh"));
            notes.push_back(phase("Refining triangle mesh"));
        }
        notes.push_back(phase("Removed 0 from elevation points closer to breaklines than 0.3 m"));
        notes.push_back(phase("Calculating Z values"));
        notes.push_back(phase("Processing exchange nodes"));
        notes.push_back(HostMessage("done", 1, "Model generation ready."));
        // (The elevation stage's warning on triangles filled from neighbouring
        // cells counts what each mesher made, so it is left out here.)
        EXPECT_EQ(e2e::filterMessages(r.messages, {"acquire", "phase", "fault", "shape", "abort", "done"}), notes);

        std::vector<std::string> files = {"HYDROMODEL.DAT", "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat",
                                          "TRIBOUNDARY.dat", "TRIMOD1.dat", "TRIMOD2.dat", "X.dat", "Ztriang.dat",
                                          "boundary.xy", "city.xml", "config.xml", "decim.dat", "mesh.ply",
                                          "polyg.xml", "table.xml"};
        EXPECT_EQ(e2e::listFiles(dir.path() / "out.model"), files);
        // No debug file at debug level 0.
        std::vector<std::string> top;
        for (const std::string& entry : e2e::listFiles(dir.path()))
            if (entry.find('/') == std::string::npos)
                top.push_back(entry);
        EXPECT_EQ(top, (std::vector<std::string>{"c.xml", "dgm", "m.def", "out.model"}));
        if (triangulator == 1)
            continue;

        // Progress: 2.5 to 4.5 % while meshing, 4.5 to 7 % while refining.
        std::vector<double> meshing;
        std::vector<double> refining;
        std::vector<double>* current = nullptr;
        for (const HostMessage& m : r.messages) {
            if (m.type == "phase")
                current = m.text == "Building triangle mesh" ? &meshing
                          : m.text == "Refining triangle mesh" ? &refining
                                                                : nullptr;
            else if (m.type == "progress" && current != nullptr && m.percent <= 7.0)
                current->push_back(m.percent);
            else if (m.type != "progress")
                current = nullptr;
        }
        for (const auto& range : {std::make_pair(&meshing, 2.5), std::make_pair(&refining, 4.5)}) {
            const std::vector<double>& p = *range.first;
            ASSERT_GE(p.size(), 2u);
            EXPECT_DOUBLE_EQ(p.front(), range.second);
            EXPECT_DOUBLE_EQ(p.back(), range.second == 2.5 ? 4.5 : 7.0);
            EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        }

        // Right after the preparation: the mesher's two summaries, nothing
        // left out, the second run given every node of the first.
        std::vector<std::string> lines;
        std::istringstream in(r.out.substr(head.size()));
        for (std::string line; std::getline(in, line) && lines.size() < 2u * 28u;)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 2u * 28u) << r.out;
        std::vector<unsigned> nodes;
        std::vector<unsigned> given;
        for (std::size_t pass = 0; pass < 2; ++pass) {
            const std::size_t at = 28 * pass;
            EXPECT_EQ(lines[at], "Triangle mesher (cm2 layer)");
            unsigned total = 0, input = 0, added = 0;
            ASSERT_EQ(std::sscanf(lines[at + 1].c_str(), "  Nodes            : %u (%u given, %u new)", &total, &input,
                                  &added),
                      3)
                << lines[at + 1];
            EXPECT_EQ(total, input + added);
            nodes.push_back(total);
            given.push_back(input);
            EXPECT_EQ(lines[at + 2].rfind("  Hard edges       : ", 0), 0u);
            EXPECT_EQ(lines[at + 4], "  Unenforced edges : 0");
            EXPECT_EQ(lines[at + 5], "  Unenforced nodes : 0");
        }
        EXPECT_EQ(lines[2], lines[28 + 2]);  // the same hard edges in both runs
        EXPECT_EQ(given[1], nodes[0]);
        EXPECT_GT(nodes[1], nodes[0]);
    }
}

} // namespace

} // namespace surface_build_end_to_end_test
