// The surface model builder object: construction, time stamps, copies into the
// model directory, and the steps of the build before the model preparation.
#include "brindle/driver/TavuMod.h"

#include "support/EndToEnd.h"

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
