// The surface model builder object: construction, time stamps, copies into the
// model directory, and the build sequence up to the choice of the triangulator.
#include "brindle/driver/TavuMod.h"

#include "support/EndToEnd.h"
#include "support/PreparationFixtures.h"

#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::InFolder;

TEST(TavuMod, ConstructorsSetShiftsAndFixedValues)
{
    TavuMod a(1, 10.0, 20.0, 0.5);
    EXPECT_DOUBLE_EQ(a.getShift().x, 10.0);
    EXPECT_DOUBLE_EQ(a.getShift().y, 20.0);
    EXPECT_DOUBLE_EQ(a.getZshift(), 0.5);
    EXPECT_EQ(a.getDebuglevel(), 1);
    EXPECT_EQ(a.getExchangeLabel(), "TavuSurf");
    EXPECT_EQ(a.getModelDirectory(), "");

    TavuMod b(3);
    EXPECT_DOUBLE_EQ(b.getShift().x, 0.0);
    EXPECT_DOUBLE_EQ(b.getShift().y, 0.0);
    EXPECT_DOUBLE_EQ(b.getZshift(), 0.0);
    EXPECT_EQ(b.getDebuglevel(), 3);
}

TEST(TavuMod, LogTimeOnlyWithDebugLevel)
{
    time_t stamp = 42;
    testing::internal::CaptureStdout();
    TavuMod(0).logTime("start model preparation at ", stamp);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(stamp, 42);

    testing::internal::CaptureStdout();
    TavuMod(1).logTime("start model preparation at ", stamp);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(stamp, 42);
    const std::string expected = std::string(46, '#') + "\nstart model preparation at " + std::ctime(&stamp) + "\n";
    EXPECT_EQ(out, expected);
}

TEST(TavuMod, CopyReplacesAndMissingSourceRaises)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    dir.write("src.xml", "new");
    dir.write("out.model/table.xml", "old content");
    // The model directory is known once the build has set its names.
    TavuMod mod(0);
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    mod.InitSim(2, 0, 1, "m", "", "out", 1, 20, 0.1, 1, 0.1, 4, 50, 4, 1, 0.3, 0, 0, "m");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mod.getModelDirectory(), "out.model");

    mod.copyToModelDirectory("src.xml", "table.xml");
    EXPECT_EQ(e2e::readFile(dir.path() / "out.model/table.xml"), "new");
    EXPECT_THROW(mod.copyToModelDirectory("nothing.xml", "city.xml"), boost::filesystem::filesystem_error);
}

// The exporters come after the copies and the spacing block; a requested
// exporter stops the build where it would be created.
TEST(TavuMod, InitSimCopiesInputsThenStopsAtARequestedExporter)
{
    struct Row {
        int shapefile;
        int geodatabase;
        std::string stage;
    };
    const std::vector<Row> rows = {{1, 0, "shapefile"}, {0, 1, "geodatabase"}, {1, 1, "shapefile"}, {-1, 0, "shapefile"}};
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        dir.write("m.def/city.xml", "c");
        dir.write("m.def/table.xml", "t");
        dir.write("m.def/polyg.xml", "p");
        dir.mkdir("out.model");
        TavuMod mod(0, 1, 2, 3);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        const int status = mod.InitSim(1, row.shapefile, row.geodatabase, "m", "dgm", "out", 0.5, 30, 0.05, 0.2, 0.3,
                                       2.5, 50, 4, 1, 0.3, 0, 0, "h");
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(status, 1);
        const std::string text = "[TavuMod::InitSim] the " + row.stage + " export stage is not available in this version";
        EXPECT_EQ(out, text + "\n");
        ASSERT_EQ(rec.notes().size(), 1u);
        EXPECT_EQ(rec.notes()[0].type, "fault");
        EXPECT_EQ(rec.notes()[0].text, text);
        EXPECT_EQ(e2e::listFiles(dir.path() / "out.model"),
                  (std::vector<std::string>{"city.xml", "polyg.xml", "table.xml"}));
        EXPECT_TRUE(mod.exporters.empty());
        EXPECT_EQ(mod.triangleNet.outputDirectory, "out.model");
        EXPECT_EQ(mod.getModelName(), "m");
        EXPECT_EQ(mod.getElevationDataDirectory(), "dgm");
        EXPECT_EQ(mod.getHouseConnectionMode(), "h");
        EXPECT_EQ(mod.getModelOutputName(), "out");
        const SpacingParameters& s = mod.getSpacing();
        EXPECT_DOUBLE_EQ(s.resolution, 0.5);
        EXPECT_DOUBLE_EQ(s.superbinSpacing, 30);
        EXPECT_DOUBLE_EQ(s.criticalNodeShiftDistance, 0.05);
        EXPECT_DOUBLE_EQ(s.generalizationDistance, 0.2);
        EXPECT_DOUBLE_EQ(s.generalizationDistanceEdges, 0.3);
        EXPECT_DOUBLE_EQ(s.interpolationSpacing, 2.5);
        EXPECT_DOUBLE_EQ(s.holePointDistance, 0.01);
    }
}

TEST(TavuMod, InitSimStopsAtFirstMissingInputInFixedOrder)
{
    struct Row {
        std::vector<std::string> present;
        std::string missing;
    };
    const std::vector<Row> rows = {{{}, "city.xml"},
                                   {{"table.xml", "polyg.xml"}, "city.xml"},
                                   {{"city.xml", "polyg.xml"}, "table.xml"},
                                   {{"city.xml", "table.xml"}, "polyg.xml"}};
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        for (const std::string& f : row.present) dir.write("m.def/" + f, "x");
        dir.mkdir("out.model");
        TavuMod mod(0);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        EXPECT_EQ(mod.InitSim(2, 0, 1, "m", "", "out", 1, 20, 0.1, 1, 0.1, 4, 50, 4, 1, 0.3, 0, 0, "m"), 1);
        const std::string text = "The file m.def/" + row.missing + " is expected but does not exist";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");
        ASSERT_EQ(rec.notes().size(), 1u);
        EXPECT_EQ(rec.notes()[0].type, "fault");
        EXPECT_EQ(rec.notes()[0].text, text);
        EXPECT_TRUE(e2e::listFiles(dir.path() / "out.model").empty()) << row.missing;
    }
}

} // namespace

namespace {

// A small model with a boundary and one house, prepared with the stand-in
// repair passes; the build then reaches the choice of the triangulator.
struct Built {
    int status;
    std::string out;
    std::vector<tidewell::Note> notes;
};

Built buildSmallModel(TavuMod& mod, e2e::TempDir& dir, int triangulator)
{
    prepfix::writeModel(dir,
                        {prepfix::boundary(1, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}),
                         prepfix::house(2, {{10, 10}, {20, 10}, {20, 20}, {10, 20}})},
                        "x;y;z\n5;5;10\n35;25;11\n15;15;12\n");
    dir.mkdir("out.model");
    mod.repairPasses = prepfix::standInRepairPasses();
    prepfix::repairCalls().clear();
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    const int status =
        mod.InitSim(triangulator, 0, 0, "m", "dgm", "out", 1.0, 20, 0.1, 0.3, 0.3, 25, 50, 4, 1, 0.3, 0, 0, "m");
    return Built{status, testing::internal::GetCapturedStdout(), rec.notes()};
}

std::vector<std::string> faultsOf(const Built& b)
{
    std::vector<std::string> texts;
    for (const auto& n : b.notes)
        if (n.type == "fault")
            texts.push_back(n.text);
    return texts;
}

TEST(TavuMod, InitSimPreparesTheModelThenStopsAtTheTriangulator)
{
    struct Row {
        int triangulator;
        std::string stop;   // last line of standard output
        bool hostError;     // the stop is also sent to the host
        bool innerPoint;    // inner points are sought for the Triangle library only
    };
    const std::vector<Row> rows = {
        {1, "[TavuMod::InitSim] the triangle mesh stage is not available in this version", true, true},
        {2, "[TavuMod::InitSim] the CM2 mesh stage is not available in this version", true, false},
        {3, "no valid triangulator chosen", false, false},
        {0, "no valid triangulator chosen", false, false},
    };
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        TavuMod mod(0);
        const Built b = buildSmallModel(mod, dir, row.triangulator);
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.out, "\n--> start reading node_file\nstart make_output_spacing\n--> output of original points\n" +
                             row.stop + "\n");
        EXPECT_EQ(faultsOf(b), row.hostError ? std::vector<std::string>{row.stop} : std::vector<std::string>{});
        // The whole preparation ran: its boundary file and its data are there.
        EXPECT_EQ(e2e::listFiles(dir.path() / "out.model"),
                  (std::vector<std::string>{"boundary.xy", "city.xml", "polyg.xml", "table.xml"}));
        EXPECT_EQ(mod.origPoints.getCount(), 3);
        ASSERT_EQ(mod.polygonReader.polygons.size(), 2u);
        EXPECT_EQ(mod.polygonReader.polygons[1].hasInnerPoint, row.innerPoint) << row.triangulator;
        EXPECT_EQ(prepfix::repairCalls().size(), 5u);
        // The preparation limited the superbin spacing in its own copy only.
        EXPECT_DOUBLE_EQ(mod.getSpacing().superbinSpacing, 20.0);
    }
}

TEST(TavuMod, InitSimDebugLinesAndStampsAroundThePreparation)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    TavuMod mod(1);
    const Built b = buildSmallModel(mod, dir, 3);
    EXPECT_EQ(b.status, 1);
    const std::string head = "[TavuMod::InitSim] Building the model for the sewer system\n"
                             "[TavuMod::InitSim] Ready building the model for the sewer system\n"
                             "[TavuMod::InitSim] Building 2D surface model\n" +
                             std::string(46, '#') + "\nstart model preparation at ...";
    EXPECT_EQ(b.out.substr(0, head.size()), head);
    const std::string tail = "finish model preparation at ...";
    const std::size_t finish = b.out.find(std::string(46, '#') + "\n" + tail);
    ASSERT_NE(finish, std::string::npos);
    EXPECT_GT(finish, b.out.find("finished outputting data for triangulation..."));
    // The stamp (date and empty line) and then the stop.
    const std::string end = "\n\nno valid triangulator chosen\n";
    ASSERT_GT(b.out.size(), end.size());
    EXPECT_EQ(b.out.substr(b.out.size() - end.size()), end);
    EXPECT_TRUE(e2e::fs::exists(dir.path() / "pol114.dat"));
}

// Exporters already in the list are initialised in list order; the first
// failure stops the build before the preparation.
class InitExporter : public AbstractTriangleNetExporter {
public:
    InitExporter(std::vector<std::string>& log, int result) : log_(log), result_(result) {}
    int init(const std::string& directory, const std::string& name) override
    {
        log_.push_back(directory + " " + name);
        return result_;
    }
    int exportTopo(TriangleNet&) override { return 0; }
    int exportTopo4(TriangleNet&) override { return 0; }
    int exportTopoDecimated(TriangleNet&) override { return 0; }
    int exportHouses(PolygonFileReader&, std::vector<PolygonNode>&, std::vector<int>&) override { return 0; }

private:
    std::vector<std::string>& log_;
    int result_;
};

TEST(TavuMod, InitSimStopsAtTheFirstExporterThatFailsToInitialise)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    std::vector<std::string> log;
    TavuMod mod(0);
    mod.exporters = {new InitExporter(log, 0), new InitExporter(log, 2), new InitExporter(log, 0)};
    const Built b = buildSmallModel(mod, dir, 1);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"out.model out", "out.model out"}));
    EXPECT_EQ(b.out, "Intialization of export failed\n");
    EXPECT_EQ(faultsOf(b), std::vector<std::string>{"Intialization of export failed"});
    EXPECT_TRUE(prepfix::repairCalls().empty());
}

} // namespace
