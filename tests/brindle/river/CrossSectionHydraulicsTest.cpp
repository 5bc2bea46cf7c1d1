// The hydraulic interpolation table of a section and the queries answered
// from it. Expected rows are worked out by hand from the section geometry.
#include "brindle/river/CrossSection.h"
#include "brindle/river/RiverSupport.h"

#include "RiverTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace cross_section_hydraulics_test {

namespace {

using rivertest::CoutCapture;
using rivertest::makeSection;
using Row = std::vector<double>;

// One Manning value is given per segment between consecutive (y, z) nodes. Stdout is silenced
// while the table is built, since building it prints a trace.
CrossSection withTable(const std::vector<Point2D>& yz, const std::vector<double>& manning)
{
    CrossSection s = makeSection(yz, manning, "t");
    CoutCapture quiet;
    s.createInterpolationTable();
    return s;
}

// As the expected rows show, each row has nine columns: area, height above the bottom, level, then
// width, perimeter and Manning value, each as a _min and a _max pair.
void expectRows(const CrossSection& s, const std::vector<Row>& rows)
{
    ASSERT_EQ(s.interpolationTable.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(s.interpolationTable[r].size(), 9u);
        for (int c = 0; c < 9; ++c)
            EXPECT_NEAR(s.interpolationTable[r][c], rows[r][c], 1e-12) << "row " << r << " column " << c;
    }
}

// V-shaped: (0, 2), (1, 0), (2, 2).
const std::vector<Point2D> kV = {{0, 2}, {1, 0}, {2, 2}};
// Horizontal bottom: (0, 1), (1, 0), (3, 0), (4, 1).
const std::vector<Point2D> kFlat = {{0, 1}, {1, 0}, {3, 0}, {4, 1}};

TEST(InterpolationTable, VShapedSection)
{
    // At level 2 each slope is sqrt(1+4) long, so the perimeter is 2*sqrt(5) and the area 2*2/2 =
    // 2. With equal segment lengths the mean Manning value is the plain average, 0.03.
    const double p = 2.0 * std::sqrt(5.0);
    // Row 0: no perimeter; columns 7 and 8 fall back on the segment at the
    // lowest node (index 1). Row 1: both segments under water.
    expectRows(withTable(kV, {0.02, 0.04}), {{0, 0, 0, 0, 0, 0, 0, 0.04, 0.04},
                                              {2, 2, 2, 2, 2, p, p, (0.02 + 0.04) / 2, (0.02 + 0.04) / 2}});
}

TEST(InterpolationTable, HorizontalBottomIsDryForMinWetForMax)
{
    // At level 0 the flat bottom counts as dry in the _min columns and wet in the _max columns
    // (width 2). At level 1 the area is (2+4)/2*1 = 3, and the mean Manning value is weighted by
    // segment length.
    const double s2 = std::sqrt(2.0);
    const double p = 2 + 2 * s2;
    const double mean = (0.01 * s2 + 0.02 * 2 + 0.03 * s2) / p;
    expectRows(withTable(kFlat, {0.01, 0.02, 0.03}),
               {{0, 0, 0, 0, 2, 0, 2, 0.02, 0.02}, {3, 1, 1, 4, 4, p, p, mean, mean}});
}

TEST(InterpolationTable, CrossingSegmentsAtAnInnerLevel)
{
    // Nodes (0, 4), (2, 0), (6, 2), (8, 4). Level 2: segment 0 falls through it
    // (wet extent 1), segment 1 is under water, segment 2 dry.
    const CrossSection s = withTable({{0, 4}, {2, 0}, {6, 2}, {8, 4}}, {0.1, 0.2, 0.3});
    // At level 2 the first segment's wet triangle is 0.5*1*2 = 1 and the second segment adds
    // 0.5*4*(2+0) = 4, so a2 = 5. At level 4 the areas are 4 + 12 + 2 = 18.
    const double a2 = 0.5 * 2 * 1 + (4 - 0 - 2) * 0.5 * 4;
    const double p2 = std::sqrt(1 + 4.0) + std::sqrt(16 + 4.0);
    const double m2 = (0.1 * std::sqrt(5.0) + 0.2 * std::sqrt(20.0)) / p2;
    const double a4 = (8 - 4 - 0) * 0.5 * 2 + (8 - 0 - 2) * 0.5 * 4 + (8 - 2 - 4) * 0.5 * 2;
    const double p4 = std::sqrt(20.0) + std::sqrt(20.0) + std::sqrt(8.0);
    const double m4 = (0.1 * std::sqrt(20.0) + 0.2 * std::sqrt(20.0) + 0.3 * std::sqrt(8.0)) / p4;
    expectRows(s, {{0, 0, 0, 0, 0, 0, 0, 0.2, 0.2}, {a2, 2, 2, 5, 5, p2, p2, m2, m2}, {a4, 4, 4, 8, 8, p4, p4, m4, m4}});
}

TEST(InterpolationTable, NearlyEqualElevationsGiveOneRowAtTheLower)
{
    // Levels 5e-10 apart collapse into one row, kept at the lower level.
    const CrossSection s = withTable({{0, 1.0 + 5e-10}, {1, 1.0}}, {0.03});
    ASSERT_EQ(s.interpolationTable.size(), 1u);
    EXPECT_DOUBLE_EQ(s.interpolationTable[0][kColumnZeta], 1.0);
}

TEST(InterpolationTable, OneNodeAndNoNode)
{
    // A single node gives one row holding only its level, 7; no nodes give an empty table.
    expectRows(withTable({{3, 7}}, {}), {{0, 0, 7, 0, 0, 0, 0, 0, 0}});
    EXPECT_TRUE(withTable({}, {}).interpolationTable.empty());
}

TEST(InterpolationTable, WrongManningCountFallsBackAndGoesOn)
{
    // The error is printed rather than thrown, so the table is still built and the printed lines
    // can be counted.
    CrossSection s = makeSection(kV, {0.05}, "t");
    CoutCapture out;
    s.createInterpolationTable();
    // Column 7 holds the value at the lowest node (the last one there is);
    // column 8 too where nothing is wet, and 0 in the wet rows.
    expectRows(s, {{0, 0, 0, 0, 0, 0, 0, 0.05, 0.05}, {2, 2, 2, 2, 2, 2 * std::sqrt(5.0), 2 * std::sqrt(5.0), 0.05, 0}});
    EXPECT_EQ(out.countLine("Error, the size of the ManningValues vector does not fit, press return to continue"), 4);
}

TEST(InterpolationTable, DecreasingLateralPositionsGiveNegativeAreas)
{
    // Lateral positions running backwards make the area and the width negative; the perimeter is a
    // length and stays positive.
    const CrossSection s = withTable({{2, 2}, {1, 0}, {0, 2}}, {0.03, 0.03});
    EXPECT_DOUBLE_EQ(s.interpolationTable[1][kColumnA], -2.0);
    EXPECT_DOUBLE_EQ(s.interpolationTable[1][kColumnWidthMax], -2.0);
    EXPECT_DOUBLE_EQ(s.interpolationTable[1][kColumnPerimeter], 2 * std::sqrt(5.0));
}

TEST(InterpolationTable, RebuildReplacesTheRows)
{
    CrossSection s = withTable(kFlat, {0.01, 0.02, 0.03});
    // A second build must give the same rows, so createInterpolationTable replaces the table
    // rather than adding to it.
    const std::vector<Row> once = s.interpolationTable;
    CoutCapture quiet;
    s.createInterpolationTable();
    EXPECT_EQ(s.interpolationTable, once);
}

TEST(InterpolationTable, PrintAndSegmentTrace)
{
    CrossSection s = makeSection(kV, {0.02, 0.04}, "V1");
    CoutCapture out;
    // Precision 6 fixes how 2*sqrt(5) prints in the table, as 4.47214.
    std::cout.precision(6);
    s.createInterpolationTable();
    EXPECT_TRUE(out.hasLine("current_point_z = 2 next_point_z = 0"));
    EXPECT_TRUE(out.hasLine("y1 = 0 y2 = 1 dY = 1"));
    EXPECT_TRUE(out.hasLine("both nodes below the water level, dY = 1"));
    EXPECT_TRUE(out.hasLine("from 1 minus 0"));
    EXPECT_TRUE(out.hasLine("ManningValues.at(1) = 0.04"));
    EXPECT_TRUE(out.hasLine("mean manning value: 0.03"));
    CoutCapture table;
    s.printInterpolationTable();
    EXPECT_EQ(table.text(), "--------Cross Section V1 ------------\nInterpolation table\n"
                            "0\t0\t0\t0\t0\t0\t0\t0.04\t0.04\t\n"
                            "2\t2\t2\t2\t2\t4.47214\t4.47214\t0.03\t0.03\t\n" +
                                std::string(45, '-') + "\n");
}

TEST(SectionHelpers, LowestNodeAndNearDuplicates)
{
    // With equal minima, the first one (index 1, not 3) is the lowest node; an empty section
    // throws out_of_range.
    EXPECT_EQ(makeSection({{0, 3}, {1, 1}, {2, 4}, {3, 1}, {4, 2}}, {}).getIndexOfLowestPoint(), 1);
    EXPECT_THROW(CrossSection().getIndexOfLowestPoint(), std::out_of_range);
    // Values 5e-10 and 1e-9 above 1.0 are removed, while 2e-9 above is kept; the exact duplicate
    // 3.0 is dropped.
    std::vector<double> v = {1.0, 1.0 + 5e-10, 1.0 + 1e-9, 2.0};
    removeNearDuplicates(v);
    EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
    std::vector<double> apart = {1.0, 1.0 + 2e-9, 3.0, 3.0};
    removeNearDuplicates(apart);
    EXPECT_EQ(apart, (std::vector<double>{1.0, 1.0 + 2e-9, 3.0}));
}

// The query is a captureless lambda converted to a plain function pointer; getLowestLevel ignores
// the argument.
struct QueryCase {
    const char* what;
    double (*query)(const CrossSection&, double);
    double arg;
    double expected;
};

TEST(SectionQueries, VShapedSection)
{
    const CrossSection s = withTable(kV, {0.02, 0.04});
    // In the V section the width at height h is h and the area h*h/2, so A(1) = 0.5. Above the top
    // the last row is extended linearly with width 2: A(3) = 2 + 2*1 = 4. An area as small as
    // 5e-10 maps to the bottom. The Manning value goes from 0.04 at the lowest node to 0.035 at
    // height 1, halfway to the row value 0.03. GAOverB gives 9.81*A/width, and 0 for a tiny area.
    const std::vector<QueryCase> cases = {
        {"AOfZeta(1)", [](const CrossSection& c, double v) { return c.AOfZeta(v); }, 1.0, 0.5},
        {"AOfZeta(3) above the top", [](const CrossSection& c, double v) { return c.AOfZeta(v); }, 3.0, 4.0},
        {"AOfZeta(0) at the bottom", [](const CrossSection& c, double v) { return c.AOfZeta(v); }, 0.0, 0.0},
        {"ZetaOfA(0.5)", [](const CrossSection& c, double v) { return c.ZetaOfA(v); }, 0.5, 1.0},
        {"ZetaOfA(2)", [](const CrossSection& c, double v) { return c.ZetaOfA(v); }, 2.0, 2.0},
        {"ZetaOfA(4) above the top", [](const CrossSection& c, double v) { return c.ZetaOfA(v); }, 4.0, 3.0},
        {"ZetaOfA(0)", [](const CrossSection& c, double v) { return c.ZetaOfA(v); }, 0.0, 0.0},
        {"ZetaOfA(5e-10)", [](const CrossSection& c, double v) { return c.ZetaOfA(v); }, 5e-10, 0.0},
        {"AOfHeigth(1)", [](const CrossSection& c, double v) { return c.AOfHeigth(v); }, 1.0, 0.5},
        {"HeightOfA(0.5)", [](const CrossSection& c, double v) { return c.HeightOfA(v); }, 0.5, 1.0},
        {"WidthOfHeight(1)", [](const CrossSection& c, double v) { return c.WidthOfHeight(v); }, 1.0, 1.0},
        {"WidthOfHeight(5) above the top", [](const CrossSection& c, double v) { return c.WidthOfHeight(v); }, 5.0,
         2.0},
        {"PerimeterOfHeight(1)", [](const CrossSection& c, double v) { return c.PerimeterOfHeight(v); }, 1.0,
         std::sqrt(5.0)},
        {"ManningOfHeight(0)", [](const CrossSection& c, double v) { return c.ManningOfHeight(v); }, 0.0, 0.04},
        {"ManningMaxOfHeight(0)", [](const CrossSection& c, double v) { return c.ManningMaxOfHeight(v); }, 0.0, 0.04},
        {"ManningOfHeight(1)", [](const CrossSection& c, double v) { return c.ManningOfHeight(v); }, 1.0, 0.035},
        {"ManningOfA(0.5)", [](const CrossSection& c, double v) { return c.ManningOfA(v); }, 0.5, 0.035},
        {"InverseWidthOfA(0.5)", [](const CrossSection& c, double v) { return c.InverseWidthOfA(v); }, 0.5, 1.0},
        {"InverseWidthOfA(-1)", [](const CrossSection& c, double v) { return c.InverseWidthOfA(v); }, -1.0, 0.0},
        {"GAOverBOfANoCache(0.5)", [](const CrossSection& c, double v) { return c.GAOverBOfANoCache(v); }, 0.5,
         9.81 * 0.5},
        {"GAOverBOfANoCache(1e-5)", [](const CrossSection& c, double v) { return c.GAOverBOfANoCache(v); }, 1e-5,
         0.0},
        {"getLowestLevel", [](const CrossSection& c, double) { return c.getLowestLevel(); }, 0.0, 0.0},
    };
    for (const QueryCase& c : cases)
        EXPECT_NEAR(c.query(s, c.arg), c.expected, 1e-12) << c.what;
}

TEST(SectionQueries, HorizontalBottom)
{
    const CrossSection s = withTable(kFlat, {0.01, 0.02, 0.03});
    EXPECT_DOUBLE_EQ(s.WidthOfHeight(0.0), 0.0);
    EXPECT_DOUBLE_EQ(s.WidthMaxOfHeight(0.0), 2.0);
    EXPECT_DOUBLE_EQ(s.PerimeterOfHeight(0.0), 0.0);
    EXPECT_DOUBLE_EQ(s.PerimeterMaxOfHeight(0.0), 2.0);
    EXPECT_DOUBLE_EQ(s.WidthOfHeight(0.5), 3.0);
    // ZetaOfA solves within the row using the width rather than interpolating linearly. With width
    // 2+2z, the area is z(2+z), so an area of 1 gives z = sqrt(2)-1, not 1/3.
    EXPECT_NEAR(s.ZetaOfA(1.0), std::sqrt(2.0) - 1.0, 1e-12);
    EXPECT_NEAR(s.AOfZeta(std::sqrt(2.0) - 1.0), 1.0, 1e-12);
    // An exact hit on a row: the row's _min value, with or without maxAtEnds
    // for inner rows; maxAtEnds matters at the first and the last row only.
    EXPECT_DOUBLE_EQ(s.interpolate(0.0, kColumnH, kColumnWidthMin, kColumnWidthMax, false), 0.0);
    EXPECT_DOUBLE_EQ(s.interpolate(0.0, kColumnH, kColumnWidthMin, kColumnWidthMax, true), 2.0);
    EXPECT_DOUBLE_EQ(s.interpolate(1.0, kColumnH, kColumnWidthMin, kColumnWidthMax, false), 4.0);
    EXPECT_DOUBLE_EQ(s.interpolate(2.0, kColumnH, kColumnWidthMin, kColumnWidthMax, false), 4.0);
}

TEST(SectionQueries, InnerRowHitGivesTheMinValue)
{
    CrossSection s;
    // Hand-made rows with _min and _max width pairs (1,2), (3,4) and (5,6) at heights 0, 1 and 2.
    s.interpolationTable = {{0, 0, 0, 1, 2, 0, 0, 0, 0}, {0, 1, 1, 3, 4, 0, 0, 0, 0}, {0, 2, 2, 5, 6, 0, 0, 0, 0}};
    for (bool maxAtEnds : {false, true})
        EXPECT_DOUBLE_EQ(s.interpolate(1.0, kColumnH, kColumnWidthMin, kColumnWidthMax, maxAtEnds), 3.0);
    // Between rows the value runs from the lower row's _max (4) to the upper row's _min (5),
    // giving 4.5 at 1.5. Above the table the last row's _max, 6, is returned.
    EXPECT_DOUBLE_EQ(s.interpolate(1.5, kColumnH, kColumnWidthMin, kColumnWidthMax, false), 4.5);
    EXPECT_DOUBLE_EQ(s.interpolate(3.0, kColumnH, kColumnWidthMin, kColumnWidthMax, false), 6.0);
    EXPECT_DOUBLE_EQ(s.interpolate(2.0, kColumnH, kColumnWidthMin, kColumnWidthMax, true), 6.0);
    // Rows closer than 1e-5: the lower row's _max value.
    s.interpolationTable[1][kColumnH] = 2.0 - 5e-6;
    EXPECT_DOUBLE_EQ(s.interpolate(2.0 - 2e-6, kColumnH, kColumnWidthMin, kColumnWidthMax, false), 4.0);
    bool found = true;
    // A height above the table gives the last row's index, with found set to false.
    EXPECT_EQ(s.findTableRow(9.0, kColumnH, found), 2);
    EXPECT_FALSE(found);
}

TEST(SectionQueries, OneRowTable)
{
    // Both nodes at level 3 give a one-row table of width 4. Any height then returns that width
    // and perimeter, and ZetaOfA(2) = 3 + 2/4 = 3.5.
    const CrossSection s = withTable({{1, 3}, {5, 3}}, {0.03});
    EXPECT_DOUBLE_EQ(s.WidthOfHeight(0.5), 4.0);
    EXPECT_DOUBLE_EQ(s.PerimeterOfHeight(0.5), 4.0);
    EXPECT_DOUBLE_EQ(s.ManningOfHeight(0.5), 0.03);
    EXPECT_DOUBLE_EQ(s.ZetaOfA(2.0), 3.5);
}

struct FailureCase {
    const char* what;
    void (*call)(const CrossSection&);
    std::string message;
};

// Two kinds of error are expected: RiverError for the first list and std::invalid_argument for the
// second. Each message includes the offending value, so precision is fixed before they are
// formatted.
TEST(SectionQueries, FailuresRaiseTheirTexts)
{
    const CrossSection s = withTable(kV, {0.02, 0.04});
    const std::vector<FailureCase> stops = {
        {"ZetaOfA(-1)", [](const CrossSection& c) { c.ZetaOfA(-1.0); }, "Error: Invalid value of A = -1 , Aborting the program"},
        {"ZetaOfA(nan)", [](const CrossSection& c) { c.ZetaOfA(std::nan("")); }, "Error: Invalid value of A = nan , Aborting the program"},
        {"WidthOfHeight(-1)", [](const CrossSection& c) { c.WidthOfHeight(-1.0); }, "h must be greater than zero or equal, aborting the program"},
        {"ManningMaxOfHeight(nan)", [](const CrossSection& c) { c.ManningMaxOfHeight(std::nan("")); }, "h must be greater than zero or equal, aborting the program"},
        {"HeightOfA(-2)", [](const CrossSection& c) { c.HeightOfA(-2.0); }, "Error: Invalid value of A = -2 , Aborting the program"},
    };
    CoutCapture quiet;
    std::cout.precision(6);
    // A call that returns normally counts as a failure.
    for (const FailureCase& c : stops) {
        try {
            c.call(s);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const RiverError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    const std::vector<FailureCase> invalid = {
        {"AOfZeta(-1)", [](const CrossSection& c) { c.AOfZeta(-1.0); },
         "The given value of Zeta = -1 is smaller than the smallest value in the cross section table = 0"},
        {"AOfHeigth(-0.5)", [](const CrossSection& c) { c.AOfHeigth(-0.5); },
         "Error in AOfHeigth, the given value h = -0.5 must not be negative"},
    };
    for (const FailureCase& c : invalid) {
        try {
            c.call(s);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    CrossSection empty;
    EXPECT_THROW(empty.getLowestLevel(), std::out_of_range);
}

TEST(SectionQueries, RecentResultsAreCachedUntilCleared)
{
    CrossSection s = withTable(kV, {0.02, 0.04});
    // The copy is taken before the widths change and, as checked below, shares the cache with s.
    CrossSection copy = s;
    EXPECT_DOUBLE_EQ(s.GAOverBOfA(0.5), 9.81 * 0.5);
    EXPECT_DOUBLE_EQ(s.GAOverBOfAMemo(0.5), 9.81 * 0.5);
    // Doubling the widths changes the answer, but not the cached ones.
    for (CrossSection* c : {&s, &copy})
        for (Row& r : c->interpolationTable) {
            r[kColumnWidthMin] *= 2;
            r[kColumnWidthMax] *= 2;
        }
    // With doubled widths the width at area 0.5 becomes sqrt(2), so the uncached result drops by
    // that factor.
    EXPECT_NEAR(s.GAOverBOfANoCache(0.5), 9.81 * 0.5 / std::sqrt(2.0), 1e-12);  // level sqrt(2)/2, width sqrt(2)
    EXPECT_DOUBLE_EQ(s.GAOverBOfA(0.5), 9.81 * 0.5);
    EXPECT_DOUBLE_EQ(copy.GAOverBOfA(0.5), 9.81 * 0.5);  // copies share the cache
    EXPECT_DOUBLE_EQ(s.GAOverBOfAMemo(0.5), 9.81 * 0.5);
    // Clearing drops the shared cache, so GAOverBOfA recomputes with the doubled widths, while
    // GAOverBOfAMemo keeps its old answer.
    s.clearResultCaches();
    EXPECT_NE(s.GAOverBOfA(0.5), 9.81 * 0.5);
    EXPECT_DOUBLE_EQ(s.GAOverBOfAMemo(0.5), 9.81 * 0.5);  // the memo is never cleared
    EXPECT_DOUBLE_EQ(s.GAOverBOfA(1e-6), 0.0);
    EXPECT_EQ(s.resultCache7->getCount(), 1);
}

} // namespace

} // namespace cross_section_hydraulics_test
