// The spacing block and the target-area raster.
#include "brindle/preparation/AreaGrid.h"
#include "brindle/preparation/SpacingParameters.h"

#include "support/EndToEnd.h"
#include "support/HostNotes.h"

#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

namespace spacing_and_area_grid_test {

namespace {

// The spacings scale with the resolution: interpolation 4r, superbin 100r, critical shift 0.1r,
// both generalization distances 0.3r, while the hole distance stays 0.01 and halfSpacing is not
// touched.
TEST(SpacingParameters, DefaultsFromResolutionLeaveHalfSpacing)
{
    struct Row {
        double r, interp, superbin, critical, gen;
    };
    for (const Row& row : {Row{1.0, 4.0, 100.0, 0.1, 0.3}, Row{0.5, 2.0, 50.0, 0.05, 0.15}}) {
        SpacingParameters s{};
        s.halfSpacing = Point2D(7.0, 8.0);
        setDefaultSpacings(s, row.r);
        EXPECT_DOUBLE_EQ(s.resolution, row.r);
        EXPECT_DOUBLE_EQ(s.interpolationSpacing, row.interp);
        EXPECT_DOUBLE_EQ(s.superbinSpacing, row.superbin);
        EXPECT_DOUBLE_EQ(s.criticalNodeShiftDistance, row.critical);
        EXPECT_DOUBLE_EQ(s.holePointDistance, 0.01);
        EXPECT_DOUBLE_EQ(s.generalizationDistance, row.gen);
        EXPECT_DOUBLE_EQ(s.generalizationDistanceEdges, row.gen);
        EXPECT_EQ(s.halfSpacing.x, 7.0);
        EXPECT_EQ(s.halfSpacing.y, 8.0);
    }
}

TEST(SpacingParameters, LimitSuperbinSpacingToAThirdOfTheShorterSide)
{
    struct Row {
        double w, h, expected;
    };
    // A superbin spacing of 20 is cut to the shorter side divided by 3.0001 when it exceeds it: 30
    // / 3.0001 is about 9.9997 for either orientation, while 100 / 3.0001 is about 33.3, so 20
    // stays.
    for (const Row& row : {Row{30, 100, 30 / 3.0001}, Row{100, 30, 30 / 3.0001}, Row{300, 100, 20}}) {
        SpacingParameters s{};
        setDefaultSpacings(s, 1.0);
        s.superbinSpacing = 20;
        BoundingBox box;
        box.min = Point2D(-5, 10);
        box.max = Point2D(-5 + row.w, 10 + row.h);
        limitSuperbinSpacing(s, box);
        EXPECT_DOUBLE_EQ(s.superbinSpacing, row.expected);
        // halfSpacing is reset to half the resulting superbin spacing even when that spacing is
        // not cut.
        EXPECT_DOUBLE_EQ(s.halfSpacing.x, row.expected * 0.5);
        EXPECT_DOUBLE_EQ(s.halfSpacing.y, row.expected * 0.5);
    }
}

TEST(AreaGrid, WriteAndClear)
{
    e2e::TempDir dir;
    AreaGrid g;
    g.nx = 2;
    g.ny = 1;
    g.cellSize = 20;
    g.min = Point2D(0, 0);
    g.max = Point2D(40, 20);
    g.values = {1.0, 0.5};
    // The header holds nx, ny, the cell size and the min and max corners; each value after it is
    // followed by two spaces with no final line break.
    const std::string header = "2 1 20.0000000000000000      0.0000      0.0000     40.0000     20.0000\n";

    tidewell::Recorder rec;
    EXPECT_EQ(g.write((dir.path() / "myareas.txt").string()), 0);
    EXPECT_EQ(e2e::readFile(dir.path() / "myareas.txt"), header + "1.0000000000000000  0.5000000000000000  ");

    // clear keeps the grid's sizes but drops the values, so a second write gives only the header.
    g.clear();
    EXPECT_EQ(g.nx, 2);
    EXPECT_EQ(g.write((dir.path() / "myareas.txt").string()), 0);
    EXPECT_EQ(e2e::readFile(dir.path() / "myareas.txt"), header);
    EXPECT_TRUE(e2e::faults(rec).empty());

    // A file that cannot be written is reported with its path.
    const std::string missing = (dir.path() / "no/such/folder.txt").string();
    testing::internal::CaptureStdout();
    // An unwritable path returns 1, is printed and recorded as a fault, and no missing folder is
    // created.
    EXPECT_EQ(g.write(missing), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write file " + missing + "\n");
    EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{"Cannot write file " + missing});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

} // namespace

} // namespace spacing_and_area_grid_test
