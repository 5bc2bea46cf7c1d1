// The flow solver against hydraulics with known answers: water at rest
// stays at rest, volume is conserved step by step, dam breaks over dry and
// wet beds follow their exact solutions, and a long sloped channel settles
// at the Manning normal depth.
#include "FlowTestSupport.h"

#include "brindle/river/RiverNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace flow_hydraulics_test {

namespace {

using namespace flowtest;

constexpr double g = 9.81;

// Manning discharge of a rectangle b wide at depth h.
double manningRectangle(double b, double n, double S, double h)
{
    const double A = b * h;
    return A / n * std::pow(A / (b + 2.0 * h), 2.0 / 3.0) * std::sqrt(S);
}

// The depth at which the rectangle carries Q, by bisection on Manning's formula.
double normalDepthRectangle(double b, double n, double S, double Q)
{
    double lo = 0.0;
    double hi = 100.0;
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (manningRectangle(b, n, S, mid) > Q ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

// Largest relative change of the areas and largest discharge of the real cells.
struct RestDrift {
    double area = 0.0;
    double discharge = 0.0;
};

RestDrift driftFrom(const Edge& e, const std::vector<double>& start)
{
    RestDrift d;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix) {
        const double A0 = start[static_cast<std::size_t>(e.nxnq(ix, 0))];
        d.area = std::max(d.area, std::fabs(area(e, ix) - A0) / A0);
        d.discharge = std::max(d.discharge, std::fabs(discharge(e, ix)));
    }
    return d;
}

struct RestCase {
    const char* name;
    std::vector<double> beds;  // bed level per cell (trapezoids)
    int bcType;                // at both ends
};

TEST(FlowAtRest, StillWaterAndLakeOverBedStepsStayAtRestFor1000Steps)
{
    const std::vector<RestCase> cases = {
        {"flat bed, zero gradient", std::vector<double>(20, 0.0), 0},
        {"bed steps up and down, walls", {0, 0, 0, 0, 0, 0.5, 0.5, 0.5, 0.2, 0.2, 0.2, 0.9, 0.9, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"bed steps, zero gradient", {0.3, 0.3, 0.1, 0.1, 0.6, 0.6, 0.6, 0.0, 0.0, 0.4}, 0},
    };
    for (const RestCase& c : cases) {
        std::vector<CrossSection> sections;
        for (const double bed : c.beds)
            sections.push_back(trapezoid(2.0, 1.5, 0.03, bed));
        Edge e = makeReach(sections, 5.0);
        e.bcTypeLeft = c.bcType;
        e.bcTypeRight = c.bcType;
        setLevel(e, 1.3);
        const std::vector<double> start = e.q;
        {
            CoutSilence quiet;
            TimeLoop loop({&e}, {}, 0.9);
            loop.runSteps(1000);
        }
        const RestDrift d = driftFrom(e, start);
        EXPECT_LE(d.area, 1e-12) << c.name;
        EXPECT_LE(d.discharge, 1e-12) << c.name;
    }
}

TEST(FlowAtRest, JunctionOfThreeReachesAtOneLevelStaysAtRest)
{
    std::vector<Edge> edges;
    // Reach 0 ends at the junction, reaches 1 and 2 begin there; all three
    // have their beds at 0 at the junction and walls at their other ends.
    edges.push_back(makeReach(std::vector<CrossSection>(12, rectangle(4.0, 0.03)), 10.0, 0));
    edges.push_back(makeReach(std::vector<CrossSection>(8, trapezoid(2.0, 1.0, 0.03)), 10.0, 1));
    edges.push_back(makeReach(std::vector<CrossSection>(10, rectangle(1.5, 0.03)), 10.0, 2));
    for (Edge& e : edges) {
        e.bcTypeLeft = 3;
        e.bcTypeRight = 3;
        setLevel(e, 0.8);
    }
    const std::int32_t reaches[] = {0, 1, 2};
    const std::int32_t flags[] = {-1, 1, 1};
    std::vector<std::vector<double>> start;
    for (const Edge& e : edges)
        start.push_back(e.q);
    CoutSilence quiet;
    RiverNode node(0, 0.0, 0.0, 0.0, 3, reaches, edges, flags);
    EXPECT_NEAR(node.depth, 0.8, 1e-9);
    TimeLoop loop({&edges[0], &edges[1], &edges[2]}, {&node}, 0.9);
    loop.runSteps(1000);
    EXPECT_NEAR(node.depth, 0.8, 1e-9);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const RestDrift d = driftFrom(edges[k], start[k]);
        EXPECT_LE(d.area, 1e-9) << "reach " << k;
        EXPECT_LE(d.discharge, 1e-9) << "reach " << k;
    }
}

// Volume of the real cells.
double volumeOf(const Edge& e)
{
    double v = 0.0;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix)
        v += area(e, ix) * e.dx[static_cast<std::size_t>(ix)];
    return v;
}

TEST(FlowMass, EveryStepChangesTheVolumeByExactlyTheBoundaryFluxes)
{
    struct MassCase {
        const char* name;
        int cells;
        double slope;      // bed fall per cell
        double leftLevel;  // level of the left half
        double rightLevel; // level of the right half
        double inflow;     // upstream discharge (type 2), 0: zero gradient
        bool friction;
    };
    const std::vector<MassCase> cases = {
        {"wet dam break", 60, 0.0, 1.0, 0.1, 0.0, false},
        {"dry-bed dam break", 60, 0.0, 1.0, -1.0, 0.0, false},
        {"inflow on a slope with friction", 40, 0.01, 0.5, 0.5, 3.0, true},
    };
    for (const MassCase& c : cases) {
        std::vector<CrossSection> sections;
        for (int i = 0; i < c.cells; ++i)
            sections.push_back(trapezoid(3.0, 2.0, 0.035, -c.slope * i));
        Edge e = makeReach(sections, 2.0);
        e.frictionOn = c.friction ? 1 : 0;
        {
            CoutSilence quiet;
            for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix) {
                const bool left = ix - e.nbc < c.cells / 2;
                e.setInitialConditionsForCell(ix, e.getLowestLevel(ix) + (left ? c.leftLevel : c.rightLevel), 0.0);
            }
            if (c.inflow > 0.0)
                e.setDischargeBC(-1, c.inflow);
        }
        CoutSilence quiet;
        TimeLoop loop({&e}, {}, 0.8);
        double crossed = 0.0;
        for (int k = 0; k < 200; ++k) {
            const double before = volumeOf(e);
            loop.advance(loop.nextDt());
            const double change = volumeOf(e) - before;
            const double fluxes = e.boundaryFluxLeft + e.boundaryFluxRight;
            crossed += std::fabs(fluxes);
            ASSERT_LE(std::fabs(change - fluxes), 1e-12 * volumeOf(e)) << c.name << " step " << k;
            ASSERT_DOUBLE_EQ(e.massStored, volumeOf(e)) << c.name;
        }
        if (c.inflow > 0.0) {
            EXPECT_GT(crossed, 1.0) << c.name << ": water entered";
        }
    }
}

// Dam at x = 0 between cells 199 and 200 of 400 cells of 1 m in a frictionless
// rectangle of width 1; depth(x) after 10 s from the exact solution.
struct DamBreak {
    Edge reach;
    double x(int ix) const { return ix - reach.nbc + 0.5 - 200.0; }
};

DamBreak runDamBreak(double upstream, double downstream)
{
    DamBreak d{makeReach(std::vector<CrossSection>(400, rectangle(1.0, 0.03)), 1.0)};
    Edge& e = d.reach;
    e.frictionOn = 0;
    CoutSilence quiet;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix)
        e.setInitialConditionsForCell(ix, d.x(ix) < 0.0 ? upstream : downstream, 0.0);
    TimeLoop loop({&e}, {}, 0.5);
    loop.runUntil(10.0);
    return d;
}

TEST(FlowDamBreak, DryBedFollowsTheRitterSolution)
{
    // h0 = 1 m, c0 = sqrt(g): the fan runs from -c0 t to the front at
    // 2 c0 t = 62.64 m, with h = (2 c0 - x / t)^2 / (9 g) and h(0) = 4/9.
    const DamBreak d = runDamBreak(1.0, -1.0);
    const Edge& e = d.reach;
    const double c0 = std::sqrt(g);
    const double t = 10.0;
    double error = 0.0;
    double total = 0.0;
    double front = -1e9;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix) {
        const double x = d.x(ix);
        const double h = depth(e, ix);
        if (h > 1e-6)
            front = x;
        EXPECT_GE(h, 0.0);
        EXPECT_LE(h, 1.0 + 1e-12) << "x = " << x;
        if (x >= -c0 * t && x <= 2.0 * c0 * t) {
            const double exact = std::pow(2.0 * c0 - x / t, 2.0) / (9.0 * g);
            error += std::fabs(h - exact);
            total += exact;
        }
    }
    EXPECT_LT(error / total, 0.04) << "L1 error over the fan";
    const double h0 = 0.5 * (depth(e, e.nbc + 199) + depth(e, e.nbc + 200));
    EXPECT_NEAR(h0, 4.0 / 9.0, 0.05 * 4.0 / 9.0);
    // No water runs ahead of the exact front. The thin tip lags: the exact
    // depth there is below 2 cm over the last 12 m, where a scheme that is
    // first order at a dry front (as the textbook HLL scheme) gets about
    // 52 m at 1 m cells.
    EXPECT_LE(front, 2.0 * c0 * t + 1.0);
    EXPECT_GE(front, 0.8 * 2.0 * c0 * t);
}

TEST(FlowDamBreak, WetBedMiddleStateAndShockSpeed)
{
    // 1 m upstream, 0.1 m downstream: the exact middle depth is 0.396175 m,
    // the shock runs at 3.105134 m/s (31.05 m after 10 s).
    const DamBreak d = runDamBreak(1.0, 0.1);
    const Edge& e = d.reach;
    // The middle state between the rarefaction's foot (x/t = u* - c* = 0.74)
    // and the shock: cells 12 to 25 m.
    for (int ix = e.nbc + 212; ix <= e.nbc + 224; ++ix)
        EXPECT_NEAR(depth(e, ix), 0.396175, 0.02 * 0.396175) << "x = " << d.x(ix);
    // The shock: where the depth is halfway between the middle state and 0.1.
    double shock = 0.0;
    for (int ix = e.nbc + 200; ix < e.nx - e.nbc; ++ix) {
        if (depth(e, ix) < 0.5 * (0.396175 + 0.1)) {
            shock = d.x(ix) - 0.5;
            break;
        }
    }
    EXPECT_NEAR(shock / 10.0, 3.105134, 0.03 * 3.105134);
}

TEST(FlowSteady, LongSlopedChannelSettlesAtTheManningNormalDepth)
{
    // Rectangle b = 10, n = 0.03, bed slope 0.001; 10 m cells over 600 m.
    // Upstream a discharge of 10 m3/s, downstream the normal-depth ghost; the
    // start is 1.2 m deep and carries the inflow.
    const double b = 10.0;
    const double n = 0.03;
    const double S = 0.001;
    const int cells = 60;
    std::vector<CrossSection> sections;
    for (int i = 0; i < cells; ++i)
        sections.push_back(rectangle(b, n, 100.0 - S * 10.0 * i));
    Edge e = makeReach(sections, 10.0);
    CoutSilence quiet;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix)
        e.setInitialConditionsForCell(ix, e.getLowestLevel(ix) + 1.2, 10.0);
    e.setDischargeBC(-1, 10.0);
    e.bcTypeRight = 4;
    TimeLoop loop({&e}, {}, 0.5);
    loop.runUntil(2500.0);

    // Steady: the discharge is the same in every cell.
    const int first = e.nbc + 10;
    const int last = e.nx - e.nbc - 10;
    const double Q = discharge(e, first);
    for (int ix = first; ix <= last; ++ix)
        EXPECT_NEAR(discharge(e, ix), Q, 1e-3 * Q) << "cell " << ix;
    // Nearly all of the prescribed inflow goes through (the ghost cell's
    // discharge is prescribed, not the flux across the boundary).
    EXPECT_NEAR(Q, 10.0, 0.05 * 10.0);
    // The depth is Manning's normal depth of that discharge, and of 10 m3/s
    // (1.045328 m) within the inflow's shortfall.
    const double hn = normalDepthRectangle(b, n, S, Q);
    for (int ix = first; ix <= last; ++ix)
        EXPECT_NEAR(depth(e, ix), hn, 0.01 * hn) << "cell " << ix;
    EXPECT_NEAR(normalDepthRectangle(b, n, S, 10.0), 1.045328, 1e-6);
}

} // namespace

} // namespace flow_hydraulics_test
