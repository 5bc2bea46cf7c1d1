// The observer of the build steps: it hears every step in order, sees the
// model data as each step left it, and the build with it is the build
// without it (same log, host notes and files, the model files among them).
#include "brindle/driver/BuildStageRecorder.h"
#include "brindle/driver/TavuMod.h"

#include "support/EndToEnd.h"

#include "Common/Random.h"
#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

namespace build_stage_recorder_test {

namespace {

namespace fs = e2e::fs;

// Records the step names and a few facts about the data at some of them.
class StepLog : public BuildStageRecorder {
public:
    void stageEnded(const char* stage, TavuMod& model) override
    {
        const std::string name = stage;
        stages.push_back(name);
        if (name == "reading node files")
            nodesAfterReading = model.polygonNodes.size();
        if (name == "reading polygons")
            nodesAfterPolygons = model.polygonNodes.size();
        if (name == "pass 1")
            firstPassTriangles = model.triangleNet.triangleCount;
        if (name == "target areas") {
            for (const MeshTriangle& t : model.triangleNet.triangleList)
                allAreasSet = allAreasSet && t.desiredArea > 0.0f;
        }
    }

    std::vector<std::string> stages;
    std::size_t nodesAfterReading = 99;
    std::size_t nodesAfterPolygons = 0;
    int firstPassTriangles = 0;
    bool allAreasSet = true;
};

struct BuildResult {
    int status = -1;
    std::string out;
    std::vector<std::string> notes;
    std::map<std::string, std::string> files;  // everything the build wrote, by path
};

// The edges of a .edge file as a sorted list of (lower node, higher node,
// marker): the library lists the edges of one mesh in an order, and each in a
// direction, that follow where in memory it keeps the triangles, which
// differs from one build to the next in one process.
std::string edgeSet(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::string header;
    std::getline(in, header);
    std::vector<std::string> edges;
    long number = 0, a = 0, b = 0, marker = 0;
    while (in >> number >> a >> b >> marker)
        edges.push_back(std::to_string(std::min(a, b)) + " " + std::to_string(std::max(a, b)) + " " +
                        std::to_string(marker));
    std::sort(edges.begin(), edges.end());
    std::string joined = header + "\n";
    for (const std::string& e : edges)
        joined += e + "\n";
    return joined;
}

// The bundled example town, built in a fresh folder with the Triangle library.
BuildResult buildExample(int debuglevel, BuildStageRecorder* recorder)
{
    e2e::TempDir dir;
    dir.copyIn(fs::path(SOURCE_ROOT_DIR) / "examples/town", "town");
    const fs::path folder = dir / "town";
    const std::vector<std::string> inputs = e2e::listFiles(folder);
    e2e::InFolder in(folder);
    fs::create_directory(folder / "m.model");

    BuildResult run;
    {
        TavuMod mod(debuglevel);
        mod.stageRecorder = recorder;
        tidewell::Recorder notes;
        // Each build starts as a program run does: the random sequence afresh
        // and standard output in its first format.
        restartRandom();
        const std::ios_base::fmtflags flags = std::cout.flags();
        const std::streamsize precision = std::cout.precision();
        testing::internal::CaptureStdout();
        run.status = mod.InitSim(1, 0, 0, "town", "dgm", "m", 1.0, 100.0, 0.1, 0.3, 0.3, 4.0, 20.0, 4.0, 1.0, 0.3, 0.0,
                                 0.0, "m");
        run.out = testing::internal::GetCapturedStdout();
        std::cout.flags(flags);
        std::cout.precision(precision);
        for (const tidewell::Note& n : notes.notes())
            run.notes.push_back(n.type + " " + n.text);
    }
    for (const std::string& f : e2e::listFiles(folder)) {
        if (fs::is_regular_file(folder / f) && std::find(inputs.begin(), inputs.end(), f) == inputs.end())
            run.files[f] = f.size() > 5 && f.substr(f.size() - 5) == ".edge" ? edgeSet(e2e::readFile(folder / f))
                                                                            : e2e::readFile(folder / f);
    }
    // The time stamps of the log and the library's own timings differ from
    // run to run.
    static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
    static const std::regex timing("milliseconds: +[0-9]+");
    run.out = std::regex_replace(std::regex_replace(run.out, stamp, "<time>"), timing, "<ms>");
    return run;
}

TEST(BuildStageRecorder, HearsEveryStepInOrderAndChangesNothing)
{
    const std::vector<std::string> steps = {
        "input files", "sewer model", "exporters", "class table", "reading node files", "reading polygons",
        "crossing pass 1", "binning polygon nodes", "identical points", "simplification",
        "boxes, segments, degeneracy", "closing nodes", "points outside the boundary", "snapping pass 1",
        "crossing pass 2", "output spacing", "snapping pass 2", "crossing pass 3", "rings and orientation",
        "binning points, gradient", "hole heights", "hole inner points", "hand-over", "boundary file",
        "releasing preparation data", "pass 1", "target areas", "pass 2", "topology and order", "area polygons",
        "attributes: binning", "attributes: constraining segments", "attributes: smoothing ellipses",
        "attributes: points of the triangles", "attributes: elevations", "attributes: areas, nodes, classes",
        "street boundaries and puddles", "exchange nodes", "display decimation", "boundary polygons", "model files",
        "clean-up"};
    for (const int debuglevel : {0, 1}) {
        const BuildResult plain = buildExample(debuglevel, nullptr);
        StepLog log;
        const BuildResult observed = buildExample(debuglevel, &log);

        EXPECT_EQ(log.stages, steps) << debuglevel;
        EXPECT_EQ(log.nodesAfterReading, 0u);
        EXPECT_GT(log.nodesAfterPolygons, 0u);
        EXPECT_GT(log.firstPassTriangles, 0);
        EXPECT_TRUE(log.allAreasSet);

        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(observed.status, plain.status);
        EXPECT_EQ(observed.out, plain.out) << debuglevel;
        EXPECT_EQ(observed.notes, plain.notes);
        EXPECT_EQ(observed.files.size(), plain.files.size());
        for (const auto& [path, bytes] : plain.files) {
            const auto other = observed.files.find(path);
            ASSERT_NE(other, observed.files.end()) << path;
            EXPECT_TRUE(other->second == bytes) << path;
        }
        // Debug level 1 leaves the debug files of the preparation and the mesh.
        EXPECT_EQ(plain.files.count("town.poly"), debuglevel > 0 ? 1u : 0u);
        EXPECT_EQ(plain.files.count("m.model/boundary.xy"), 1u);
        EXPECT_EQ(plain.files.count("m.model/TRIMOD1.dat"), 1u);
    }
}

} // namespace

} // namespace build_stage_recorder_test
