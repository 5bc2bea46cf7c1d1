// Placing a section on the midline, its bank elevations, and fitting it to
// the bank lines. Straight midlines keep the world positions easy to follow:
// along +y a lateral position d lies at x = -d, along +x at y = +d.
#include "brindle/river/CrossSection.h"
#include "brindle/river/Sheerline.h"

#include "RiverTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace section_placement_test {

namespace {

using rivertest::CoutCapture;
using rivertest::lineOf;
using rivertest::makeSection;
using rivertest::StdinTrap;

// Midline along +y from (0, 0) to (0, 100), stations 0 to 100.
const Midline kUp = lineOf<Midline>({{0, 0}, {0, 100}});
// The bank runs 10 beyond both ends of kUp (y from -10 to 110). Along +y, section position y lies
// at x = -y, so bankAtX(5) meets a section at y = -5.
Sheerline bankAtX(double x) { return lineOf<Sheerline>({{x, -10}, {x, 110}}); }

// A V section at station 50, its y = 0 node on the midline.
CrossSection vSection()
{
    // V-shaped section: nodes at y = -10, 0 and 10 with z = 5, 1 and 5, and one Manning value per
    // segment, two for three nodes.
    CrossSection s = makeSection({{-10, 5}, {0, 1}, {10, 5}}, {0.03, 0.04}, "v", 50.0);
    // The y = 0 node sits on the midline at station 50, so lambda is 0 and the world nodes lie at
    // x = 10, 0 and -10 on the line y = 50.
    s.nullpoint = Point2D(0, 50);
    CoutCapture quiet;
    s.calcMidlinePoint(kUp);
    s.makeWorldCoordinates(kUp);
    return s;
}

// ASSERT on the size stops the test before the loop could index past the end. Coordinates are
// compared within 1e-12; Manning values must match exactly.
void expectNodes(const CrossSection& s, const std::vector<Point2D>& nodes, const std::vector<double>& manning)
{
    ASSERT_EQ(s.yz_nodes.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_NEAR(s.yz_nodes[i].x, nodes[i].x, 1e-12) << i;
        EXPECT_NEAR(s.yz_nodes[i].y, nodes[i].y, 1e-12) << i;
    }
    EXPECT_EQ(s.ManningValues, manning);
}

TEST(SectionPlacement, YZeroNodeLandsOnItsMeasuredPosition)
{
    struct Case {
        Midline midline;
        Point2D nullpoint;
        double lambda;
        Point2D onMidline;
    };
    // Lambda is the signed offset of the y = 0 node from the midline, positive to the left looking
    // along the midline (upstream). On kUp, (-2, 50) lies 2 m to the left.
    const std::vector<Case> cases = {
        {kUp, {-2, 50}, 2.0, {0, 50}},   // 2 m left of the upstream direction
        {kUp, {3, 50}, -3.0, {0, 50}},   // 3 m right of it
        {lineOf<Midline>({{0, 0}, {100, 0}}, 500.0), {50, 2}, 2.0, {50, 0}},
        {lineOf<Midline>({{0, 0}, {10, 10}, {10, 100}}), {10 - 2.5, 50}, 2.5, {10, 50}},
    };
    for (const Case& c : cases) {
        CrossSection s = makeSection({{-8, 4}, {0, 0}, {6, 3}}, {0.03, 0.03}, "p", 0.0);
        // The station puts the section at y = 50, or at x = 50 on the +x midline, whose stations
        // start at 500. On the bent midline the first segment, from (0, 0) to (10, 10), is
        // sqrt(200) long, and 40 m more along x = 10 reaches y = 50.
        s.station = c.midline.endstation + (c.midline.points.size() == 3 ? std::sqrt(200.0) + 40.0 : 50.0);
        s.nullpoint = c.nullpoint;
        CoutCapture quiet;
        s.calcMidlinePoint(c.midline);
        EXPECT_NEAR(s.lambda, c.lambda, 1e-12);
        EXPECT_NEAR(s.midlinePoint.x, c.onMidline.x, 1e-12);
        EXPECT_NEAR(s.midlinePoint.y, c.onMidline.y, 1e-12);
        EXPECT_DOUBLE_EQ(s.y_shift, -1.0);  // (first y + last y) / 2
        s.makeWorldCoordinates(c.midline);
        ASSERT_EQ(s.worldPoints.size(), 3u);
        // The y = 0 node, index 1, must land on the measured nullpoint.
        EXPECT_NEAR(s.worldPoints[1].x, c.nullpoint.x, 1e-12);
        EXPECT_NEAR(s.worldPoints[1].y, c.nullpoint.y, 1e-12);
        // The distance has the opposite sign of lambda.
        EXPECT_NEAR(s.getDistanceToMidline(c.midline), -c.lambda, 1e-12);
    }
}

TEST(SectionPlacement, InterpolatedSectionsKeepTheirOffsetsWithoutWaiting)
{
    CrossSection s = makeSection({{-8, 4}, {0, 0}, {6, 3}}, {0.03, 0.03}, "i", 50.0);
    // A section that is not an original keeps the lambda and y_shift set for it, while still
    // printing both prompts; StdinTrap shows that it never waits for input.
    s.isOriginal = false;
    s.lambda = 0.0;
    s.y_shift = 7.0;
    s.nullpoint = Point2D(-2, 50);
    StdinTrap input;
    CoutCapture out;
    s.calcMidlinePoint(kUp);
    EXPECT_DOUBLE_EQ(s.lambda, 0.0);
    EXPECT_DOUBLE_EQ(s.y_shift, 7.0);
    EXPECT_TRUE(out.hasLine("has already been set during interpolation. Press return to continue"));
    EXPECT_TRUE(out.hasLine("has already been calculated during interpolation. Press return to continue"));
    EXPECT_EQ(input.reads(), 0);
}

TEST(SectionPlacement, BankElevationsOnBothSidesOfTheLowestNode)
{
    struct Case {
        std::vector<double> z;
        double left, right;
    };
    // The left elevation is the highest z from the start up to the first lowest node, and the
    // right elevation the highest from it to the end. In {3, 1, 4, 1, 2} the first 1 splits the
    // section into 3 and 4. In {5, 4, 3} the right side is only the last node, 3. A single node
    // gives 2 on both sides.
    for (const Case& c : std::vector<Case>{{{3, 1, 4, 1, 2}, 3, 4}, {{5, 4, 3}, 5, 3}, {{2}, 2, 2}}) {
        std::vector<Point2D> nodes;
        for (std::size_t i = 0; i < c.z.size(); ++i)
            nodes.push_back(Point2D(static_cast<double>(i), c.z[i]));
        CrossSection s = makeSection(nodes, {});
        s.calcBankElevations();
        EXPECT_DOUBLE_EQ(s.leftBankElevation, c.left);
        EXPECT_DOUBLE_EQ(s.rightBankElevation, c.right);
    }
}

TEST(BankFitting, CutAtBothBanksKeepsTheManningValueOfEachCutSegment)
{
    CrossSection s = vSection();
    {
        CoutCapture quiet;
        // Bank x = 5 cuts at y = -5, halfway down segment 0 (z 5 to 1, so z 3); the cut segment
        // keeps 0.03. A return of 0 is success.
        EXPECT_EQ(s.fitToBanklines(bankAtX(5), kUp, true), 0);
    }
    expectNodes(s, {{-5, 3}, {0, 1}, {10, 5}}, {0.03, 0.04});
    s = vSection();
    CoutCapture out;
    EXPECT_EQ(s.fitToBanks(bankAtX(5), bankAtX(-5), kUp), 0);
    expectNodes(s, {{-5, 3}, {0, 1}, {5, 3}}, {0.03, 0.04});
    ASSERT_EQ(s.worldPoints.size(), 3u);
    // World x follows x = -y: the cut ends at y = -5 and 5 lie at x = 5 and -5.
    EXPECT_NEAR(s.worldPoints[0].x, 5.0, 1e-12);
    EXPECT_NEAR(s.worldPoints[2].x, -5.0, 1e-12);
    EXPECT_TRUE(out.hasLine("ready = 1 (if ready, a proper Segment-Segment intersection occured"));
}

TEST(BankFitting, CutOnAnInnerSegmentDropsTheManningValuesOfTheRemovedSegments)
{
    CrossSection s = makeSection({{-20, 6}, {-10, 5}, {0, 1}, {10, 5}, {20, 6}}, {0.1, 0.2, 0.3, 0.4}, "w", 50.0);
    s.nullpoint = Point2D(0, 50);
    CoutCapture quiet;
    s.calcMidlinePoint(kUp);
    EXPECT_EQ(s.fitToBanks(bankAtX(5), bankAtX(-15), kUp), 0);
    // Left at y = -5 on segment 1 (z 5 -> 1, halfway: 3); right at y = 15 on
    // segment 3 (z 5 -> 6, halfway: 5.5).
    expectNodes(s, {{-5, 3}, {0, 1}, {10, 5}, {15, 5.5}}, {0.2, 0.3, 0.4});
}

TEST(BankFitting, ShortSectionIsExtendedWithTheEndElevationAndManningValue)
{
    CrossSection s = vSection();
    CoutCapture quiet;
    EXPECT_EQ(s.fitToBanks(bankAtX(15), bankAtX(-12), kUp), 0);
    // One node more at each end; the added segment carries the value of the
    // end segment it continues, so every segment keeps a Manning value.
    expectNodes(s, {{-15, 5}, {-10, 5}, {0, 1}, {10, 5}, {12, 5}}, {0.03, 0.03, 0.04, 0.04});
    EXPECT_EQ(s.worldPoints.size(), 5u);
}

TEST(BankFitting, BankThroughASectionNodeIsNoProperCrossing)
{
    CrossSection s = vSection();
    CoutCapture out;
    // The bank at x = 10 passes exactly through the end node y = -10, so the crossing is not
    // proper: the node is repeated and its segment of zero length takes 0.03.
    EXPECT_EQ(s.fitToBanklines(bankAtX(10), kUp, true), 0);
    EXPECT_TRUE(out.hasLine("ready = 0 (if ready, a proper Segment-Segment intersection occured"));
    // The extension meets the bank at the end node itself.
    expectNodes(s, {{-10, 5}, {-10, 5}, {0, 1}, {10, 5}}, {0.03, 0.03, 0.04});
}

TEST(BankFitting, BankEndingShortLeavesTheSectionAndGoesOn)
{
    CrossSection s = vSection();
    const Sheerline shortBank = lineOf<Sheerline>({{5, 60}, {5, 110}});
    StdinTrap input;
    CoutCapture out;
    // The short bank starts at y = 60, past the section at y = 50, so there is no crossing: the
    // return is 1, the nodes are unchanged, and the right bank is not fitted.
    EXPECT_EQ(s.fitToBanks(shortBank, bankAtX(-5), kUp), 1);
    expectNodes(s, {{-10, 5}, {0, 1}, {10, 5}}, {0.03, 0.04});
    EXPECT_TRUE(out.hasLine("Cross Section v: It is not possible to find an intersection point with the given bankline"));
    EXPECT_TRUE(out.hasLine("This is probably because a bankline is not long enought at its end"));
    EXPECT_TRUE(out.hasLine("CrossSection v: fitToBankline failed for the left bank"));
    EXPECT_EQ(out.countLine("Start of CrossSection::fitToBanklines for cross section v"), 1);  // right not tried
    // A bank line of one node has no segment to meet.
    EXPECT_EQ(s.fitToBanklines(lineOf<Sheerline>({{5, 50}}), kUp, false), 1);
    EXPECT_EQ(input.reads(), 0);
}

TEST(SectionRecord, LocalNodesElevationOffsetCopies)
{
    CrossSection s = makeSection({{-1, 3}, {2, 4}}, {0.03}, "c", 120.0);
    // A section point (y, z) becomes a StationNode (station, y) with z kept in aux; toSectionPoint
    // maps it back.
    const StationNode local = s.toLocalNode(Point2D(2, 4));
    EXPECT_DOUBLE_EQ(local.x, 120.0);
    EXPECT_DOUBLE_EQ(local.y, 2.0);
    EXPECT_DOUBLE_EQ(local.aux, 4.0);
    const Point2D back = CrossSection::toSectionPoint(local);
    EXPECT_DOUBLE_EQ(back.x, 2.0);
    EXPECT_DOUBLE_EQ(back.y, 4.0);
    // The copy raises every z by the offset and leaves the source's nodes as they were.
    const CrossSection raised = s.copyWithElevationOffset(1.5);
    EXPECT_DOUBLE_EQ(raised.yz_nodes[0].y, 4.5);
    EXPECT_DOUBLE_EQ(raised.yz_nodes[1].y, 5.5);
    EXPECT_DOUBLE_EQ(s.yz_nodes[0].y, 3.0);
    EXPECT_EQ(raised.resultCache7, s.resultCache7);
    // The width is the last y minus the first y: 17.5 - (-12.5) = 30.
    EXPECT_DOUBLE_EQ(makeSection({{-12.5, 1}, {0, 0}, {17.5, 1}}, {}).getWidth(), 30.0);
}

} // namespace

} // namespace section_placement_test
