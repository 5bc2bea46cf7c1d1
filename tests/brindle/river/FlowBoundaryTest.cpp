// Boundary conditions of a reach: the ghost cells by type, the setters and
// getters, and the normal-depth ends against Manning's formula.
#include "FlowTestSupport.h"
#include "RiverTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace flow_boundary_test {

namespace {

using flowtest::CoutSilence;
using flowtest::rectangle;
using rivertest::CoutCapture;

// Four inner cells (ix 2 to 5) of rectangles of width 2 whose states differ:
// cell ix holds A = ix and Q = ix / 4; the ghosts hold A = 100 + ix.
Edge fourCells()
{
    // Four sections give nx = 8, with nbc = 2 ghosts at each end (cells 0, 1 and 6, 7). nxnq(ix,
    // 0) indexes the area and nxnq(ix, 1) the discharge.
    Edge e = flowtest::makeReach(std::vector<CrossSection>(4, rectangle(2.0, 0.03)), 5.0);
    for (int ix = 0; ix < e.nx; ++ix) {
        const bool ghost = ix < e.nbc || ix >= e.nx - e.nbc;
        e.q[static_cast<std::size_t>(e.nxnq(ix, 0))] = ghost ? 100.0 + ix : ix;
        // Ghost discharges are negative and distinct, so a copied, negated or untouched ghost can
        // be told apart from an inner value.
        e.q[static_cast<std::size_t>(e.nxnq(ix, 1))] = ghost ? -(100.0 + ix) : 0.25 * ix;
    }
    return e;
}

using State = std::vector<std::pair<double, double>>;

// Number of lines that begin with the prefix.
int countPrefix(const std::string& text, const std::string& prefix)
{
    int n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The prefix is compared at each line start; the loop ends at the text's length, so a
        // trailing newline adds no extra empty line.
        if (text.compare(start, prefix.size(), prefix) == 0)
            ++n;
        start = end + 1;
    }
    return n;
}

// Every cell is returned, ghosts included, as (area, discharge) pairs.
State cells(const Edge& e)
{
    State s;
    for (int ix = 0; ix < e.nx; ++ix)
        s.push_back({flowtest::area(e, ix), flowtest::discharge(e, ix)});
    return s;
}

TEST(BoundaryConditions, GhostCellsByType)
{
    struct Case {
        const char* what;
        int left;
        int right;
        State expected;  // cells 0, 1 and 6, 7; the inner cells never change
    };
    // Type 0 copies the nearest inner cell. Type 3 mirrors: ghost 1 takes cell 2 and ghost 0 takes
    // cell 3, each with its discharge negated. Type -1 spreads the outer ghost's stored value to
    // both ghosts. Type 1 takes the area from the stored value and the discharge from the inner
    // cell; type 2 does the reverse. Types 5 and -2 leave the ghosts as they were.
    const std::vector<Case> cases = {
        {"zero gradient", 0, 0, {{2, 0.5}, {2, 0.5}, {5, 1.25}, {5, 1.25}}},
        {"walls at both ends", 3, 3, {{3, -0.75}, {2, -0.5}, {5, -1.25}, {4, -1.0}}},
        {"values from outside", -1, -1, {{100, -100}, {100, -100}, {107, -107}, {107, -107}}},
        {"area upstream, discharge downstream", 1, 2, {{100, 0.5}, {100, 0.5}, {5, -107}, {5, -107}}},
        {"discharge upstream, area downstream", 2, 1, {{2, -100}, {2, -100}, {107, 1.25}, {107, 1.25}}},
        {"unknown types", 5, -2, {{100, -100}, {101, -101}, {106, -106}, {107, -107}}},
    };
    for (const Case& c : cases) {
        Edge e = fourCells();
        e.bcTypeLeft = c.left;
        e.bcTypeRight = c.right;
        {
            CoutSilence quiet;
            e.applyBoundaryConditions();
        }
        const State s = cells(e);
        const State got = {s[0], s[1], s[6], s[7]};
        EXPECT_EQ(got, c.expected) << c.what;
        for (int ix = 2; ix <= 5; ++ix)
            EXPECT_EQ(s[static_cast<std::size_t>(ix)], std::make_pair(double(ix), 0.25 * ix)) << c.what;
    }
}

TEST(BoundaryConditions, SettersAndGetters)
{
    Edge e = fourCells();
    CoutSilence quiet;
    // End -1 is the left end and 1 the right. Type 1 writes the value as area into both left
    // ghosts; type 2 writes it as discharge into both right ghosts.
    e.setBoundaryCondition(-1, 1, 2.5);
    EXPECT_EQ(e.bcTypeLeft, 1);
    EXPECT_DOUBLE_EQ(flowtest::area(e, 0), 2.5);
    EXPECT_DOUBLE_EQ(flowtest::area(e, 1), 2.5);
    e.setBoundaryCondition(1, 2, 0.7);
    EXPECT_EQ(e.bcTypeRight, 2);
    EXPECT_DOUBLE_EQ(flowtest::discharge(e, 7), 0.7);
    EXPECT_DOUBLE_EQ(flowtest::discharge(e, 6), 0.7);
    // End 0: nothing is stored for types 1 and 2; type 0 means the downstream end.
    e.setBoundaryCondition(0, 1, 9.0);
    EXPECT_EQ(e.bcTypeLeft, 1);
    EXPECT_EQ(e.bcTypeRight, 2);
    EXPECT_DOUBLE_EQ(flowtest::area(e, 0), 2.5);
    e.setBoundaryCondition(0, 0, 0.0);
    EXPECT_EQ(e.bcTypeRight, 0);
    EXPECT_EQ(e.bcTypeLeft, 1);
    // Types other than 0, 1 and 2 are not set here.
    e.setBoundaryCondition(-1, 3, 0.0);
    EXPECT_EQ(e.bcTypeLeft, 1);
    // setNeumannBC sets type 0; setDischargeBC sets type 2 and stores the discharge in the ghost.
    e.setNeumannBC(-1);
    EXPECT_EQ(e.getBoundaryConditionType(-1), 0);
    e.setDischargeBC(-1, 1.5);
    EXPECT_EQ(e.getBoundaryConditionType(-1), 2);
    EXPECT_DOUBLE_EQ(e.getGhostValue(-1, 1), 1.5);

    // Water levels convert in the section of the outer cell: area 2 * level.
    e.setWaterlevelBC(1, 1.75);
    EXPECT_EQ(e.getBoundaryConditionType(1), 1);
    EXPECT_DOUBLE_EQ(e.getGhostValue(1, 0), 3.5);
    EXPECT_DOUBLE_EQ(e.getGhostWaterlevel(1), 1.75);
    // The boundary getters read the outermost inner cell. On the right that is cell 5, with A = 5
    // and Q = 1.25. On the left, cell 2's area of 2 over the width of 2 gives a level of 1.
    EXPECT_DOUBLE_EQ(e.getBoundaryValue(1, 0), 5.0);
    EXPECT_DOUBLE_EQ(e.getBoundaryDischarge(1), 1.25);
    EXPECT_DOUBLE_EQ(e.getBoundaryWaterlevel(-1), 1.0);
    // A level below the bed throws invalid_argument with a message that starts with the text
    // checked here and ends in a newline. The ghost keeps its earlier area of 3.5.
    try {
        e.setWaterlevelBC(1, -3.0);
        FAIL() << "a level below the bottom was taken";
    } catch (const std::invalid_argument& ex) {
        const std::string text = ex.what();
        EXPECT_EQ(text.rfind("Error in Edge::setWaterlevelBC when calling Area of Zeta: The given value of Zeta = -3", 0),
                  0u)
            << text;
        EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_DOUBLE_EQ(e.getGhostValue(1, 0), 3.5);

    // This sets type -1. The level 0.5 becomes area 1.0 in width 2, and the discharge is stored as
    // given. setBoundaryValues stores an area and a discharge directly.
    e.setWaterlevelAndDischargeBC(-1, 0.5, -0.25);
    EXPECT_EQ(e.getBoundaryConditionType(-1), -1);
    EXPECT_EQ(cells(e)[1], std::make_pair(1.0, -0.25));
    const double values[2] = {6.0, 0.125};
    e.setBoundaryValues(1, values);
    EXPECT_EQ(e.getBoundaryConditionType(1), -1);
    EXPECT_EQ(cells(e)[6], std::make_pair(6.0, 0.125));
    e.flagB = 1;
    // For the right end, the result follows flagB.
    EXPECT_EQ(e.isConnectedAtEnd(1), 1);
    EXPECT_EQ(e.isConnectedAtEnd(-1), 0);

    // After the round trip through qcopy, q matches the saved copy even though it was zeroed in
    // between.
    const std::vector<double> saved = e.q;
    e.copyQToQcopy();
    e.q.assign(e.q.size(), 0.0);
    e.copyQcopyToQ();
    EXPECT_EQ(e.q, saved);
}

// A reach of sections falling by slope * 10 m from section to section, the
// first inner cell carrying Q in the area A.
Edge slopedReach(const CrossSection& shape, double slope, double A, double Q)
{
    std::vector<CrossSection> sections;
    // Six sections, each lowered by slope * 10 * i, give a bed slope of slope at dx = 10. Every
    // cell, ghosts included, starts at (A, Q).
    for (int i = 0; i < 6; ++i) {
        CrossSection s = shape;
        for (Point2D& p : s.yz_nodes)
            p.y -= slope * 10.0 * i;
        sections.push_back(s);
    }
    Edge e = flowtest::makeReach(sections, 10.0);
    for (int ix = 0; ix < e.nx; ++ix) {
        e.q[static_cast<std::size_t>(e.nxnq(ix, 0))] = A;
        e.q[static_cast<std::size_t>(e.nxnq(ix, 1))] = Q;
    }
    return e;
}

TEST(BoundaryConditions, NormalDepthUpstreamIsManningsDepthOfTheInnerDischarge)
{
    struct Case {
        const char* what;
        CrossSection shape;
        double slope;
        double innerArea;
        double Q;
        double depth;
    };
    // 1.045328 m is the Manning depth at which a rectangle with b 10, n 0.03 and S 0.001 carries
    // 10. The three rectangle cases differ only in the inner area, so the ghost depth depends only
    // on the inner discharge and the section.
    const std::vector<Case> cases = {
        {"rectangle b 10, n 0.03, S 0.001, Q 10", rectangle(10.0, 0.03), 0.001, 30.0, 10.0, 1.045328},
        {"the same from a smaller inner area", rectangle(10.0, 0.03), 0.001, 2.0, 10.0, 1.045328},
        {"the same from a dry inner cell", rectangle(10.0, 0.03), 0.001, 0.0, 10.0, 1.045328},
        {"trapezoid b 5, sides 2:1, n 0.025, S 0.0005, Q 20", flowtest::trapezoid(5.0, 2.0, 0.025), 0.0005, 40.0,
         20.0, 2.047695},
    };
    for (const Case& c : cases) {
        Edge e = slopedReach(c.shape, c.slope, c.innerArea, c.Q);
        // The ghost cells are expected to receive the normal depth under type 4.
        e.bcTypeLeft = 4;
        CoutCapture out;
        // The precision is set because the search prints traces that are counted below.
        std::cout.precision(6);
        e.applyBoundaryConditions();
        for (int ghost = 0; ghost < e.nbc; ++ghost) {
            EXPECT_NEAR(flowtest::depth(e, ghost), c.depth, 2e-6) << c.what;
            EXPECT_DOUBLE_EQ(flowtest::discharge(e, ghost), c.Q) << c.what;
        }
        // One search per ghost cell, each with its trace.
        EXPECT_EQ(countPrefix(out.text(), "Zeta = "), 2) << c.what;
    }
}

TEST(BoundaryConditions, NormalDepthFallsBackToZeroGradient)
{
    const std::string fallback = "it was not possible to set normal depth, using neuman bc instead";
    struct Case {
        const char* what;
        double slope;
        double Q;
        bool left;
    };
    // Upstream, the normal depth fails on a flat bed, with no flow, or with flow against the
    // slope. Downstream, it fails on a flat bed or with no flow.
    const std::vector<Case> cases = {
        {"upstream, horizontal bed", 0.0, 10.0, true},
        {"upstream, no flow", 0.001, 0.0, true},
        {"upstream, flow against the slope", 0.001, -10.0, true},
        {"downstream, horizontal bed", 0.0, 10.0, false},
        {"downstream, no flow", 0.001, 0.0, false},
    };
    for (const Case& c : cases) {
        Edge e = slopedReach(rectangle(10.0, 0.03), c.slope, 12.0, c.Q);
        (c.left ? e.bcTypeLeft : e.bcTypeRight) = 4;
        CoutCapture out;
        e.applyBoundaryConditions();
        // The fallback message appears once per ghost cell, and the ghost ends with the
        // zero-gradient values of area 12 and discharge Q.
        EXPECT_EQ(out.countLine(fallback), 2) << c.what;
        // The outermost ghost at the tested end.
        const int ghost = c.left ? 0 : e.nx - 1;
        EXPECT_DOUBLE_EQ(flowtest::area(e, ghost), 12.0) << c.what;
        EXPECT_DOUBLE_EQ(flowtest::discharge(e, ghost), c.Q) << c.what;
    }
}

TEST(BoundaryConditions, NormalDepthDownstreamFromTheInnerVelocity)
{
    // Velocity 10 / 10.45328 in the rectangle b 10, n 0.03 on the slope 0.001:
    // the uniform-flow radius is that of 1.045328 m.
    Edge e = slopedReach(rectangle(10.0, 0.03), 0.001, 10.45328, 10.0);
    e.bcTypeRight = 4;
    CoutCapture out;
    e.applyBoundaryConditions();
    for (int ghost = e.nx - e.nbc; ghost < e.nx; ++ghost) {
        // The area is only checked to 2e-3, looser than the depth tolerance of the upstream test.
        EXPECT_NEAR(flowtest::area(e, ghost), 10.45328, 2e-3);
        EXPECT_DOUBLE_EQ(flowtest::discharge(e, ghost), 10.0);
    }
    EXPECT_EQ(countPrefix(out.text(), "setting normal depth area = "), 2);
    // The printed slope is negative for a bed falling downstream.
    EXPECT_EQ(countPrefix(out.text(), "slope = -0.001 speed = "), 2);
}

} // namespace

} // namespace flow_boundary_test
