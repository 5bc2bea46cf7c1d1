// Pressure integrals and bank overflow of a section, and the section
// queries of a reach by cell index with their guard, the table lookup and
// the reach's diagnostic files.
#include "FlowTestSupport.h"
#include "RiverTestSupport.h"

#include "brindle/river/FlowSupport.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace flow_section_test {

namespace {

using flowtest::CoutSilence;
using rivertest::makeSection;

// Gravity used to write each expected force as g times a purely geometric integral of width times
// depth below the level.
constexpr double g = 9.81;

// Each section under test comes from makeSection and then has its interpolation table built, with
// the builder's console output silenced. The level, area and force queries below run against that
// table. The station defaults to 0 and matters only for the width-change test.
CrossSection withTable(const std::vector<Point2D>& yz, const std::vector<double>& manning, double station = 0.0)
{
    CrossSection s = makeSection(yz, manning, "s", station);
    CoutSilence quiet;
    s.createInterpolationTable();
    return s;
}

// Rectangle of width 2, walls to 1; V whose width equals its depth, walls to 1.
const std::vector<Point2D> kRect2 = {{0, 1}, {0, 0}, {2, 0}, {2, 1}};
const std::vector<Point2D> kVee = {{0, 1}, {0.5, 0}, {1, 1}};

// Runs f and returns the what() text of any std::exception it throws, or "(no error)" when it
// returns normally. Other thrown types are not caught and would end the test.
std::string errorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A text shorter than the prefix compares unequal and gives false. This is used where the tail of
// a message depends on how a NaN is printed.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Expected forces follow g times the integral of width(eta) * (h - eta) from the bottom to h. For
// the rectangle with b = 2 and h = 0.5 this is g * 2 * 0.25 / 2 = 2.4525, and area 1 is the same
// depth 0.5. The V has width eta, so its force is g h^3 / 6. For the trapezoid at h = 2, the
// bottom 5 gives 5 * 4 / 2 and the widening 4 eta gives 4 * 8 / 6.
TEST(PressureIntegrals, HydrostaticForcesOfKnownShapes)
{
    CrossSection rect = withTable(kRect2, {0.03, 0.03, 0.03});
    CrossSection vee = withTable(kVee, {0.03, 0.03});
    // Trapezoid: bottom 5, sides 2:1, up to 10 m: width 5 + 4 eta.
    CrossSection trap = withTable({{0, 10}, {20, 0}, {25, 0}, {45, 10}}, {0.03, 0.03, 0.03});
    struct Case {
        const char* what;
        double got;
        double expected;
    };
    // All values are computed while the vector is built, so an exception from any query aborts the
    // whole test rather than one case.
    const std::vector<Case> cases = {
        {"rectangle b = 2, h = 1", rect.PressureForceOfZeta(1.0), 9.81},
        {"rectangle b = 2, h = 0.5", rect.PressureForceOfZeta(0.5), 2.4525},
        {"rectangle by depth", rect.PressureForceOfHeight(0.5), 2.4525},
        {"rectangle by area 1", rect.PressureForceOfA(1.0), 2.4525},
        {"rectangle by area 2, no cache", rect.PressureForceOfANoCache(2.0), 9.81},
        {"rectangle above its walls, h = 3", rect.PressureForceOfZeta(3.0), g * 2.0 * 9.0 / 2.0},
        {"V, h = 1", vee.PressureForceOfZeta(1.0), g / 6.0},
        {"V, h = 0.5", vee.PressureForceOfZeta(0.5), g * 0.125 / 6.0},
        {"V, h = 0.25", vee.PressureForceOfZeta(0.25), g * 0.015625 / 6.0},
        // Above the V's top the width stays 1: (1 - 1/3) + 1/2.
        {"V above its top, h = 2", vee.PressureForceOfZeta(2.0), g * 7.0 / 6.0},
        {"trapezoid, h = 2", trap.PressureForceOfZeta(2.0), g * (5.0 * 4.0 / 2.0 + 4.0 * 8.0 / 6.0)},
        {"at the lowest level", rect.PressureForceOfZeta(0.0), 0.0},
    };
    // The tolerance is absolute for forces up to 1 and relative above. The h = 3 rectangle (88.29)
    // is therefore held to about 1e-10.
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.expected, 1e-12 * std::max(1.0, c.expected)) << c.what;
}

// PressureForceBetween(a, b) is the force of the layer from a to b, measured against the upper
// level b, not a difference of two full forces. From 0.5 to 1.0 the rectangle gives g * 2 * 0.5^2
// / 2 = 2.4525, the same as the full force at depth 0.5. Swapping the levels flips the sign, and
// equal levels give zero.
TEST(PressureIntegrals, BetweenTwoLevels)
{
    const CrossSection rect = withTable(kRect2, {0.03, 0.03, 0.03});
    const CrossSection vee = withTable(kVee, {0.03, 0.03});
    EXPECT_DOUBLE_EQ(rect.PressureForceBetween(0.5, 1.0), 2.4525);
    EXPECT_DOUBLE_EQ(rect.PressureForceBetween(1.0, 0.5), -2.4525);
    EXPECT_DOUBLE_EQ(rect.PressureForceBetween(0.7, 0.7), 0.0);
    // Crossing the top row and wholly above it: a width of 2 over a depth of 1.
    EXPECT_NEAR(rect.PressureForceBetween(0.5, 1.5), 9.81, 1e-12);
    EXPECT_NEAR(rect.PressureForceBetween(1.5, 2.5), 9.81, 1e-12);
    // From the lowest level the layer is the whole section, so the result must equal
    // PressureForceOfZeta, also at 1.7 above the V's top.
    for (const double zeta : {0.3, 1.0, 1.7})
        EXPECT_NEAR(vee.PressureForceBetween(vee.getLowestLevel(), zeta), vee.PressureForceOfZeta(zeta), 1e-12)
            << zeta;
}

// NaN is rejected as well, although NaN < lowest is false. The second level of
// PressureForceBetween is reported as Zeta_1.
TEST(PressureIntegrals, LevelsBelowTheSectionAreErrors)
{
    const CrossSection rect = withTable(kRect2, {0.03, 0.03, 0.03});
    EXPECT_EQ(errorText([&] { rect.PressureForceOfZeta(-0.5); }),
              "Error: Invalid value of Zeta = -0.5 , Aborting the program");
    EXPECT_TRUE(startsWith(errorText([&] { rect.PressureForceOfZeta(std::nan("")); }),
                           "Error: Invalid value of Zeta = "));
    EXPECT_EQ(errorText([&] { rect.PressureForceBetween(0.5, -1.0); }),
              "Error: Invalid value of Zeta_1 = -1 , Aborting the program");
    EXPECT_TRUE(startsWith(errorText([&] { rect.WidthChangePressureOfHeight(std::nan(""), rect); }),
                           "Error: Invalid value of Heigth = "));
}

TEST(PressureIntegrals, ResultsOfAnAreaAreCached)
{
    CrossSection rect = withTable(kRect2, {0.03, 0.03, 0.03});
    const double first = rect.PressureForceOfA(1.0);
    double cached = 0.0;
    // PressureForceOfA stores its result in resultCache17, keyed by the area itself.
    ASSERT_TRUE(rect.resultCache17->find(1.0, cached));
    EXPECT_DOUBLE_EQ(cached, first);
    // A cached value answers even after the nodes change, until the caches are cleared.
    rect.yz_nodes = {{0, 1}, {0, 0}, {4, 0}, {4, 1}};
    {
        CoutSilence quiet;
        rect.createInterpolationTable();
    }
    EXPECT_DOUBLE_EQ(rect.PressureForceOfA(1.0), first);
    rect.clearResultCaches();
    // With the width-4 nodes, area 1 is a depth of 0.25, so the force is g * 4 * 0.25^2 / 2 =
    // 1.22625.
    EXPECT_NEAR(rect.PressureForceOfA(1.0), g * 4.0 * 0.25 * 0.25 / 2.0, 1e-12);
}

TEST(PressureIntegrals, WidthChangeBetweenTwoSections)
{
    // Width 4 at station 10 against width 2 at station 0: the width changes
    // by 0.2 per metre at every depth.
    const CrossSection wide = withTable({{0, 1}, {0, 0}, {4, 0}, {4, 1}}, {0.03, 0.03, 0.03}, 10.0);
    const CrossSection narrow = withTable(kRect2, {0.03, 0.03, 0.03}, 0.0);
    CoutSilence quiet;
    // The rate (4 - 2) / (10 - 0) = 0.2 is integrated like a width: at h = 0.5, 0.2 * h^2 / 2 =
    // 0.025, times g.
    EXPECT_NEAR(wide.WidthChangePressureOfHeight(0.5, narrow), g * 0.2 * 0.5 * 0.5 / 2.0, 1e-12);
    // Above both tops (1 m) the walls go on.
    EXPECT_NEAR(wide.WidthChangePressureOfHeight(3.0, narrow), g * 0.2 * 9.0 / 2.0, 1e-12);
    // Equal shapes at different stations give no width change. Different shapes at the same
    // station give exactly 0, not an infinite or NaN result.
    CrossSection sameShape = narrow;
    sameShape.station = 25.0;
    EXPECT_DOUBLE_EQ(sameShape.WidthChangePressureOfHeight(0.8, narrow), 0.0);
    CrossSection sameStation = wide;
    sameStation.station = 0.0;
    EXPECT_DOUBLE_EQ(sameStation.WidthChangePressureOfHeight(0.8, narrow), 0.0);
}

TEST(BankOverflow, WeirDischargeOverTheCrest)
{
    // Lowest level 1; left crest 4, right crest 5; crest length 2, interval 3 s.
    CrossSection s = withTable({{0, 5}, {5, 1}, {10, 5}}, {0.03, 0.03});
    // The river level is the lowest level 1 plus depth, and the level beside it is otherGround
    // plus otherDepth. The crest is the higher of the bank elevation and otherGround.
    s.leftBankElevation = 4.0;
    s.rightBankElevation = 5.0;
    // This is the volume for a head of 1 m: the coefficient as written, crest length 2, sqrt(2g)
    // and the 3 s interval. Each case scales it by head^1.5.
    const double free = 0.3866666666666666 * 2.0 * std::sqrt(2.0 * g) * 3.0;  // times up^1.5
    struct Case {
        const char* what;
        double otherDepth, otherGround, depth;
        bool right;
        double expected;
    };
    // This is the reduction for a head of 0.25 m on the lower side under a head of 1 m on the
    // upper side, as in the submerged case (levels 4.25 and 5 over crest 4).
    const double submerged = std::pow(1.0 - std::pow(0.25, 0.4), 2.5);
    const std::vector<Case> cases = {
        {"both levels below the crest", 0.5, 3.0, 2.0, false, 0.0},
        {"river 1 m over the left crest, other side dry", 0.0, 0.0, 4.0, false, free},
        {"the right crest is 1 m higher", 0.0, 0.0, 4.0, true, 0.0},
        {"water beside the river higher: into the river", 2.0, 3.0, 1.5, false, -free},
        {"submerged: down / up = 0.25", 1.25, 3.0, 4.0, false, free * submerged},
        {"crest raised to the ground beside", 0.0, 4.5, 4.0, false, free * std::pow(0.5, 1.5)},
        {"equal levels above the crest", 1.0, 3.5, 3.5, false, 0.0},
    };
    // The arguments are depth and ground beside the river, crest length 2, river depth, bank side
    // and the interval 3 s. A positive result leaves the river and a negative one enters it.
    for (const Case& c : cases)
        EXPECT_NEAR(s.calcOverflowDischarge(c.otherDepth, c.otherGround, 2.0, c.depth, c.right, 3.0), c.expected,
                    1e-12)
            << c.what;
}

// A reach of n rectangles (no ghost sections) whose tables are built.
Edge sectionsOnly(int n)
{
    Edge e;
    // Stations run 0, 10, 20 and so on. Without init there are no ghost sections, so cell i is
    // section i. Each rectangle is 10 wide, so area A is a depth of A / 10.
    for (int i = 0; i < n; ++i)
        e.crossSections.push_back(withTable({{0, 10}, {0, 0}, {10, 0}, {10, 10}}, {0.03, 0.03, 0.03}, 10.0 * i));
    return e;
}

TEST(ReachAccessors, CellIndexGuard)
{
    Edge e = sectionsOnly(10);
    const std::string guard = "Error, out of vector bounds, aborting";
    // Area 5 over width 10 is level 0.5 in the last valid cell 9. Index 10, one past the end, and
    // -1 both hit the guard.
    EXPECT_DOUBLE_EQ(e.ZetaOfA(9, 5.0), 0.5);
    EXPECT_EQ(errorText([&] { e.ZetaOfA(10, 5.0); }), guard);
    EXPECT_EQ(errorText([&] { e.ZetaOfA(-1, 5.0); }), guard);
    EXPECT_EQ(errorText([&] { e.AOfHeigth(10, 1.0); }), guard);
    EXPECT_EQ(errorText([&] { e.rhyOfA(10, 1.0); }), guard);
    EXPECT_EQ(errorText([&] { e.GAOverBOfA(10, 1.0); }), guard);
    // The last section answers too.
    EXPECT_DOUBLE_EQ(e.GAOverBOfA(9, 10.0), g * 10.0 / 10.0);
    // Area 10 is depth 1 over width 10, so the force is g * 10 * 1 / 2.
    EXPECT_DOUBLE_EQ(e.PressureForceOfA(9, 10.0), g * 10.0 / 2.0);
    // WidthOfHeight has only the container's own check.
    EXPECT_EQ(errorText([&] { e.WidthOfHeight(10, 1.0); }), "invalid vector<T> subscript");
    // A level below the bottom: the section's exception, raised again with its text.
    EXPECT_TRUE(startsWith(errorText([&] { e.AOfZeta(3, -1.0); }), "The given value of Zeta = -1 is smaller"));
}

TEST(ReachAccessors, HydraulicRadiusAndItsInverse)
{
    Edge e = sectionsOnly(4);
    EXPECT_DOUBLE_EQ(e.PressureForceOfZeta(2, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(e.rhyOfA(2, 5e-10), 0.0);  // no wetted perimeter
    // At area 10 the depth is 1, giving a wetted perimeter of 10 + 2 * 1 = 12 and a radius of 10 /
    // 12.
    EXPECT_NEAR(e.rhyOfA(2, 10.0), 10.0 / 12.0, 1e-12);
    // R = A / (10 + A / 5): the uniform-flow radius 0.864576 of 1.045328 m.
    const double R = 10.45328 / (10.0 + 2.0 * 1.045328);
    // AOfRhy inverts rhyOfA only to about 1e-3 in area, and the round trip to about 1e-5 in
    // radius.
    EXPECT_NEAR(e.AOfRhy(2, R), 10.45328, 1e-3);
    EXPECT_NEAR(e.rhyOfA(2, e.AOfRhy(2, R)), R, 1e-5);
    // A radius that no level reaches throws, naming the value and the cell.
    EXPECT_EQ(errorText([&] { e.AOfRhy(2, std::numeric_limits<double>::infinity()); }),
              "Error in Edge::AOfRhy, the hydraulic radius inf is not reached in cell 2");
}

TEST(ReachAccessors, PressureForceDifferenceAtTheFirstCellAsksNothing)
{
    Edge e = sectionsOnly(3);  // no Aux: any query past the guard would fail
    // Cell 0 returns 0 before touching any array. Cell 3, equal to the number of sections, still
    // hits the guard.
    EXPECT_DOUBLE_EQ(e.pressureForceDifference(0, 1.0, 2.0), 0.0);
    EXPECT_EQ(errorText([&] { e.pressureForceDifference(3, 1.0, 2.0); }), "Error, out of vector bounds, aborting");
    e.naux = 1;
    e.Aux = {0.0, 0.0, 0.0};
    // With one auxiliary value per cell, equal second and third arguments at cell 1 of identical
    // rectangles give no difference.
    EXPECT_NEAR(e.pressureForceDifference(1, 4.0, 4.0), 0.0, 1e-12);
}

TEST(ReachAccessors, TableLookupIsInclusiveAndClamped)
{
    Edge e;
    e.nTable = 3;
    const double xs[] = {0.0, 1.0, 2.0};
    const double ys[] = {0.0, 10.0, 40.0};
    // Lookup is linear between nodes: 1.5 gives 10 + 0.5 * 30 = 25. Node values come back exactly,
    // including both ends, and inputs outside 0..2 take the end values.
    const std::vector<std::pair<double, double>> cases = {
        {1.5, 25.0}, {0.5, 5.0}, {1.0, 10.0}, {0.0, 0.0}, {2.0, 40.0}, {-3.0, 0.0}, {7.0, 40.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(e.interpolateInTable(xs, ys, c.first), c.second) << c.first;
    e.nTable = 1;
    // A one-entry table gives 0.0 here for an input of 5.0.
    EXPECT_DOUBLE_EQ(e.interpolateInTable(xs, ys, 5.0), 0.0);
}

TEST(ReachDiagnostics, InformationFileAndEmptiedResultFiles)
{
    // Ten rectangles with bed 3.5, cell length 4 and edge number 3; the file names below carry the
    // 3.
    Edge e = flowtest::makeReach(std::vector<CrossSection>(10, flowtest::rectangle(2.0, 0.03, 3.5)), 4.0, 3);
    e.radius = 0.25;
    // Index 2 is the first inner cell after the two ghost cells, so row 1 of the info file shows 7
    // and 8.5.
    e.X[2] = 7.0;
    e.Y[2] = 8.5;
    e2e::TempDir dir;
    e2e::InFolder in(dir.path());
    // These stale result files must be emptied by initFileOutput.
    dir.write("Edge3.data", "old\n");
    dir.write("Edge3mass.data", "old\n");
    ASSERT_EQ(e.initFileOutput(), 0);
    const std::string info = e2e::readFile(dir / "Edge3.info");
    // The file has a radius line, an inx line, then one row per inner cell: 1-based number, X, Y
    // and the bed 3.5. The other cells keep X = 4 * (cell - 1) and Y = 0 from the reach builder.
    std::string expected = "0.25 radius\n10 inx\n1\t7\t8.5\t3.5\n";
    for (int cell = 2; cell <= 10; ++cell)
        expected += std::to_string(cell) + "\t" + std::to_string(4 * (cell - 1)) + "\t0\t3.5\n";
    EXPECT_EQ(info, expected);
    EXPECT_EQ(e2e::readFile(dir / "Edge3.data"), "");
    EXPECT_EQ(e2e::readFile(dir / "Edge3mass.data"), "");
}

TEST(ReachDiagnostics, StoreAndBufferCounters)
{
    Edge e = flowtest::makeReach(std::vector<CrossSection>(3, flowtest::rectangle(2.0, 0.03)), 1.0);
    // Each call appends a snapshot of q. Since q does not change between the calls, every snapshot
    // equals it.
    for (const double t : {0.0, 0.5, 1.0})
        e.storeState(t);
    EXPECT_EQ(e.storeCount, 3);
    ASSERT_EQ(e.stateStore.size(), 3u);
    EXPECT_EQ(e.stateStore[1], e.q);
    // resetStore empties both stores, zeroes the counter and leaves storing on (storeActive 1).
    e.resetStore();
    EXPECT_EQ(e.storeCount, 0);
    EXPECT_EQ(e.storeActive, 1);
    EXPECT_TRUE(e.timestore.empty());
    EXPECT_TRUE(e.stateStore.empty());

    // One memo entry in section 2 and two in section 3 make the total of 3 that writeBufferCounter
    // prints.
    e.crossSections[2].GAOverBOfAMemo(1.0);
    e.crossSections[3].GAOverBOfAMemo(1.0);
    e.crossSections[3].GAOverBOfAMemo(2.0);
    e2e::TempDir dir;
    e2e::InFolder in(dir.path());
    rivertest::CoutCapture out;
    e.writeBufferCounter();
    EXPECT_TRUE(out.hasLine("totalmapsize = 3"));
    // buffercounter.txt is written into the current folder as 41 lines of 0.
    std::string zeros;
    for (int k = 0; k < 41; ++k)
        zeros += "0\n";
    EXPECT_EQ(e2e::readFile(dir / "buffercounter.txt"), zeros);
}

} // namespace

} // namespace flow_section_test
