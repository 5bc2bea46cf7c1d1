// Synthetic sections between two measured ones: their number and stations,
// and their geometry, tables and Manning values worked out by hand.
#include "brindle/river/CrossSection.h"
#include "brindle/river/RiverSupport.h"
#include "brindle/river/Sheerline.h"

#include "RiverTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace interpolated_sections_test {

namespace {

using rivertest::CoutCapture;
using rivertest::makeSection;

// The tests below expect a point at station s to sit at y = s - 1000 on this straight line, so
// nullpoint and midline point can be checked against the station.
Midline straightMidline()
{
    return rivertest::lineOf<Midline>({{0, 0}, {0, 1000}}, 1000.0);
}

// Builds the section and its interpolation table, with standard output captured, so that the
// interpolation calls receive sections whose tables already exist.
CrossSection placed(const std::vector<Point2D>& yz, const std::vector<double>& manning, const std::string& number,
                    double station)
{
    CrossSection s = makeSection(yz, manning, number, station);
    CoutCapture quiet;
    s.createInterpolationTable();
    return s;
}

// A symmetric V with its lowest point at level 1 and its banks at level 5, 10 to either side: at
// depth 4 its width is 20.
const std::vector<Point2D> kV = {{-10, 5}, {0, 1}, {10, 5}};

TEST(InterpolatedSections, CountAndStations)
{
    const Midline mid = straightMidline();
    struct Case {
        double first, second, distance;
        std::vector<double> stations;
    };
    // The count follows the case comments: |second - first| / distance + 0.5 truncated, less one.
    // For 100 / 30: 3.33 + 0.5 gives 3, so two sections at the thirds; for 45 / 30: 1.5 + 0.5
    // gives 2, so one at the midpoint; for 10 / 30: 0.83 gives 0, and -1 yields none.
    const std::vector<Case> cases = {
        {1100, 1200, 30, {1100 + 100.0 / 3, 1100 + 200.0 / 3}},  // |100 / 30| + 0.5 -> 3, less 1
        {1100, 1140, 30, {}},                                    // 1.83 -> 0
        {1100, 1145, 30, {1122.5}},                              // exactly 1.5 distances apart
        {1100, 1144.99, 30, {}},                                 // just under
        {1100, 1110, 30, {}},                                    // under half a distance: -1
        {1200, 1100, 30, {1200 - 100.0 / 3, 1200 - 200.0 / 3}},  // from the first towards the second
    };
    for (const Case& c : cases) {
        const CrossSection a = placed(kV, {0.03, 0.03}, "12", c.first);
        const CrossSection b = placed(kV, {0.03, 0.03}, "13", c.second);
        CoutCapture quiet;
        const std::vector<CrossSection> got = CrossSection::getInterpolatedCrossSections(a, b, c.distance, mid);
        ASSERT_EQ(got.size(), c.stations.size()) << c.first << " " << c.second;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k].station, c.stations[k], 1e-9);
            // Names take the first section's number with a suffix counting from 1, whichever way
            // the stations run.
            EXPECT_EQ(got[k].section_number, "12_" + std::to_string(k + 1));
            EXPECT_FALSE(got[k].isOriginal);
            EXPECT_NEAR(got[k].nullpoint.y, c.stations[k] - 1000.0, 1e-9);
            EXPECT_NEAR(got[k].midlinePoint.y, c.stations[k] - 1000.0, 1e-9);
        }
    }
}

TEST(InterpolatedSections, TooSmallADistanceIsRejected)
{
    const Midline mid = straightMidline();
    const CrossSection a = placed(kV, {0.03, 0.03}, "a", 1100);
    const CrossSection b = placed(kV, {0.03, 0.03}, "b", 1200);
    CoutCapture quiet;
    // A vanishing distance must throw RiverError.
    EXPECT_THROW(CrossSection::getInterpolatedCrossSections(a, b, 1e-300, mid), RiverError);
}

TEST(InterpolatedSections, BlendOfTwoVShapes)
{
    const Midline mid = straightMidline();
    // Depths 0 and 4 in both; widths at depth 4: 20 and 40; lowest levels 1 and 2.
    CrossSection a = placed(kV, {0.03, 0.04}, "a", 1100);
    CrossSection b = placed({{-20, 6}, {0, 2}, {20, 6}}, {0.05, 0.05}, "b", 1190);
    a.leftBankElevation = 4;
    a.rightBankElevation = 5;
    b.leftBankElevation = 7;
    b.rightBankElevation = 8;
    a.lambda = 1;
    a.y_shift = 2;
    b.lambda = -3;
    b.y_shift = 0.5;
    CoutCapture quiet;
    // t = (1130 - 1100) / (1190 - 1100) = 1/3, so a weighs 2/3 and b 1/3; the geometry is rebuilt
    // only at depths 0 and 4.
    const CrossSection s = CrossSection::buildInterpolatedGeometry(a, b, 1130, 1, mid, {0, 4});  // t = 1/3
    // Width at depth 4: 2/3 * 20 + 1/3 * 40 = 26.67; lowest level 2/3 * 1 + 1/3 * 2 = 4/3.
    const double w = 2.0 / 3 * 20 + 1.0 / 3 * 40;
    const double z0 = 2.0 / 3 * 1 + 1.0 / 3 * 2;
    ASSERT_EQ(s.yz_nodes.size(), 3u);
    EXPECT_NEAR(s.yz_nodes[0].x, -w / 2, 1e-12);
    EXPECT_NEAR(s.yz_nodes[0].y, z0 + 4, 1e-12);
    EXPECT_NEAR(s.yz_nodes[1].x, 0.0, 1e-12);
    EXPECT_NEAR(s.yz_nodes[1].y, z0, 1e-12);
    EXPECT_NEAR(s.yz_nodes[2].x, w / 2, 1e-12);
    // Mean Manning at depth 4: 0.035 and 0.05 blended; both segments carry it.
    const double manning4 = 2.0 / 3 * 0.035 + 1.0 / 3 * 0.05;
    ASSERT_EQ(s.ManningValues.size(), 2u);
    EXPECT_NEAR(s.ManningValues[0], manning4, 1e-12);
    EXPECT_NEAR(s.ManningValues[1], manning4, 1e-12);
    // Columns 0 to 4 from the new geometry, 5 to 8 blended.
    ASSERT_EQ(s.interpolationTable.size(), 2u);
    const std::vector<double>& top = s.interpolationTable[1];
    // Area of a V of depth 4 and top width w is 4 * w / 2 = 53.33.
    EXPECT_NEAR(top[kColumnA], 4 * w / 2, 1e-9);
    EXPECT_NEAR(top[kColumnH], 4.0, 1e-12);
    EXPECT_NEAR(top[kColumnWidthMin], w, 1e-12);
    // The perimeter is blended, not measured on the new V: a's sides are sqrt(10^2 + 4^2) =
    // sqrt(116) each, b's sqrt(20^2 + 4^2) = sqrt(416).
    EXPECT_NEAR(top[kColumnPerimeter], 2.0 / 3 * 2 * std::sqrt(116.0) + 1.0 / 3 * 2 * std::sqrt(416.0), 1e-12);
    EXPECT_NEAR(top[kColumnManning], manning4, 1e-12);
    // At depth 0 the table holds a's 0.04 and b's 0.05, blended to 0.0433.
    EXPECT_NEAR(s.interpolationTable[0][kColumnManning], 2.0 / 3 * 0.04 + 1.0 / 3 * 0.05, 1e-12);
    EXPECT_NEAR(s.interpolationTable[0][kColumnManningMax], 2.0 / 3 * 0.04 + 1.0 / 3 * 0.05, 1e-12);
    // Banks blend like the levels: 2/3 * 4 + 1/3 * 7 = 5 and 2/3 * 5 + 1/3 * 8 = 6.
    EXPECT_NEAR(s.leftBankElevation, 5.0, 1e-12);
    EXPECT_NEAR(s.rightBankElevation, 6.0, 1e-12);
    // 2/3 * 1 + 1/3 * -3 = 0.
    EXPECT_DOUBLE_EQ(s.lambda, 0.0);
    EXPECT_NEAR(s.y_shift, 2.0 / 3 * 3 + 1.0 / 3 * -2.5, 1e-12);
    EXPECT_EQ(s.section_number, "a_1");
}

TEST(InterpolatedSections, FlatBottomGetsTwoBottomSegmentsWithTheirOwnRoughness)
{
    const Midline mid = straightMidline();
    // Bottom of width 2 at level 0, slopes up to level 1 at width 4; the
    // bottom is rougher (0.05) than the slopes (0.01 and 0.03).
    const std::vector<Point2D> flat = {{0, 1}, {1, 0}, {3, 0}, {4, 1}};
    const CrossSection a = placed(flat, {0.01, 0.05, 0.03}, "f", 1100);
    const CrossSection b = placed(flat, {0.01, 0.05, 0.03}, "g", 1140);
    CoutCapture quiet;
    // 40 / 20 + 0.5 = 2.5 truncates to 2, less one: a single section at 1120.
    const std::vector<CrossSection> got = CrossSection::getInterpolatedCrossSections(a, b, 20, mid);
    ASSERT_EQ(got.size(), 1u);
    const CrossSection& s = got[0];
    // The rebuilt section is centred on y = 0 and its bottom of width 2 is split by a node at 0,
    // giving 5 nodes and so 4 segments.
    const std::vector<Point2D> nodes = {{-2, 1}, {-1, 0}, {0, 0}, {1, 0}, {2, 1}};
    ASSERT_EQ(s.yz_nodes.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_NEAR(s.yz_nodes[i].x, nodes[i].x, 1e-12) << i;
        EXPECT_NEAR(s.yz_nodes[i].y, nodes[i].y, 1e-12) << i;
    }
    // Bottom: (0.05 * 2 - 0.05 * 0) / (2 - 0). Slopes: the mean at depth 1,
    // (0.01 r + 0.05 * 2 + 0.03 r) / (2 + 2 r) with r = sqrt(2), less the
    // bottom's share: (0.04 r) / (2 r) = 0.02.
    const std::vector<double> manning = {0.02, 0.05, 0.05, 0.02};
    ASSERT_EQ(s.ManningValues.size(), manning.size());
    for (std::size_t i = 0; i < manning.size(); ++i)
        EXPECT_NEAR(s.ManningValues[i], manning[i], 1e-12) << i;
    // At depth 0 only the flat bottom is wet: width 2 and wetted perimeter 2.
    EXPECT_NEAR(s.interpolationTable[0][kColumnWidthMax], 2.0, 1e-12);
    EXPECT_NEAR(s.interpolationTable[0][kColumnPerimeterMax], 2.0, 1e-12);
    // Area at depth 1 is the trapezoid (2 + 4) / 2 * 1 = 3.
    EXPECT_NEAR(s.interpolationTable[1][kColumnA], 3.0, 1e-12);
}

TEST(InterpolatedSections, IdenticalNeighboursAreRepeated)
{
    const Midline mid = straightMidline();
    // An asymmetric section, lowest at level 0, with both ends at level 4 but at different
    // distances from the low point.
    const std::vector<Point2D> uneven = {{-6, 4}, {-4, 2}, {0, 0}, {3, 4}};
    CrossSection a = placed(uneven, {0.02, 0.03, 0.05}, "a", 1000);
    CrossSection b = placed(uneven, {0.02, 0.03, 0.05}, "b", 1300);
    for (CrossSection* s : {&a, &b}) {
        s->leftBankElevation = 4;
        s->rightBankElevation = 4;
        s->lambda = 1.5;
        s->y_shift = -1.5;
    }
    CoutCapture quiet;
    const std::vector<CrossSection> got = CrossSection::getInterpolatedCrossSections(a, b, 100, mid);
    // 300 / 100 + 0.5 = 3.5 truncates to 3, less one: two sections.
    ASSERT_EQ(got.size(), 2u);
    for (const CrossSection& s : got) {
        EXPECT_DOUBLE_EQ(s.getLowestLevel(), 0.0);
        // Height 5 lies above both ends at level 4, so the comparison also covers heights beyond
        // the measured geometry.
        for (double h : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
            EXPECT_NEAR(s.WidthOfHeight(h), a.WidthOfHeight(h), 1e-12) << h;
            EXPECT_NEAR(s.WidthMaxOfHeight(h), a.WidthMaxOfHeight(h), 1e-12) << h;
            EXPECT_NEAR(s.ManningOfHeight(h), a.ManningOfHeight(h), 1e-12) << h;
        }
        // The rebuilt node list has odd length here too, as the 3 and 5 nodes of the blends above
        // do.
        EXPECT_EQ(s.yz_nodes.size() % 2, 1u);
        EXPECT_DOUBLE_EQ(s.leftBankElevation, 4.0);
        // y_shift comes back as 0 although both neighbours carry -1.5.
        EXPECT_DOUBLE_EQ(s.y_shift, 0.0);
    }
}

} // namespace

} // namespace interpolated_sections_test
