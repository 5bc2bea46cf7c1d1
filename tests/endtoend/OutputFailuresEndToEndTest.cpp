// Output that cannot be written, end to end: the run of the two-triangle
// model is held while it opens the street-boundary file, and a folder
// or file is put where an output of the later steps must go in the folder the
// model is built in. The run then names the path in that folder, as the user
// sees it, fails with exit code 1, and removes that folder again.
#include "TwoTriangleModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace output_failures_end_to_end_test {

namespace {

using namespace smallmodel;
using namespace twotriangles;

const std::string kDecimation = "\ndecimate triangular net for displaying purpose!\n ... \n";

struct Case {
    const char* name;
    std::string keys;                                     // export flags
    std::function<void(const fs::path& model)> obstruct;  // while the run is held
    std::string fault;                                    // its first error, from the start; <model> stands for
                                                          // the unfinished folder
    bool exchangeNodesStarted;                            // the exchange-node files were opened
};

void folder(const fs::path& p) { fs::create_directory(p); }

const std::vector<Case> kCases = {
    {"ExchangeNodeFile", "", [](const fs::path& m) { folder(m / "SURF-SEWER_NODES.dat"); },
     "Cannot write file <model>/SURF-SEWER_NODES.dat", false},
    {"NodeFile", "", [](const fs::path& m) { folder(m / "X.dat"); }, "Cannot write file <model>/X.dat", true},
    // The model files are all created before the first is written.
    {"PlyFile", "", [](const fs::path& m) { folder(m / "mesh.ply"); }, "Cannot write file <model>/mesh.ply", true},
    {"ShapefileLayer", key("shapefile_export", "1"), [](const fs::path& m) { folder(m / "out_Topo.shp"); },
     "Cannot write shapefile layer <model>/out_Topo.shp : ", true},
    {"Geodatabase", key("geodatabase_export", "1"),
     [](const fs::path& m) {
         fs::remove_all(m / "Model2D.gdb");
         std::ofstream(m / "Model2D.gdb") << "not a geodatabase\n";
     },
     "Failed to open geodatabase from directory <model>/Model2D.gdb : ", true},
};

class OutputFailure : public testing::TestWithParam<Case> {};

TEST_P(OutputFailure, NamesThePathAndFails)
{
    const Case& c = GetParam();
    e2e::TempDir dir;
    Model m = model("m");
    m.keys += c.keys;
    write(dir, m);
    std::string unfinished;
    const e2e::RunResult r = runPausedAtStreetBoundaries(dir, {"c.xml", "out", "-pipe"}, [&] {
        unfinished = unfinishedFolder(dir.path());
        ASSERT_FALSE(unfinished.empty());
        c.obstruct(dir / unfinished);
    });

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(unfinished, "out.model.unfinished-" + runId(r.pid));
    const std::vector<HostMessage> faults = e2e::filterMessages(r.messages, {"fault"});
    ASSERT_EQ(faults.size(), 3u) << r.out;
    const std::string first = faults[0].text;
    const std::string expectedFault = std::regex_replace(c.fault, std::regex("<model>"), unfinished);
    EXPECT_EQ(first.substr(0, expectedFault.size()), expectedFault);
    // The run reaches the folder through its descriptor; no text names that
    // path, not even a library's.
    EXPECT_EQ(r.out.find("/proc/self/fd/"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("/proc/self/fd/"), std::string::npos);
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
    expectNoModelLeft(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace

} // namespace output_failures_end_to_end_test
