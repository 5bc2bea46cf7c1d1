// The Riemann solver at single interfaces and the parts of the time step:
// wave structure and middle state, f-waves of typical interfaces, limiter,
// dry cells, friction and the positivity limit.
#include "FlowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace flow_step_test {

namespace {

using flowtest::CoutSilence;
using flowtest::rectangle;

constexpr double g = 9.81;

// Two inner cells of rectangles of width 1 (ix 2 and 3), beds bL and bR.
Edge twoCells(double bL = 0.0, double bR = 0.0)
{
    return flowtest::makeReach({rectangle(1.0, 0.03, bL), rectangle(1.0, 0.03, bR)}, 1.0);
}

struct Waves {
    std::vector<double> speed;     // per wave
    std::vector<double> mass;      // f-wave component 0 per wave
    std::vector<double> momentum;  // f-wave component 1 per wave
    double amdq[2];
    double apdq[2];
};

// Solves the interface between cells 2 and 3 for the given states.
Waves interfaceWaves(Edge& e, double AL, double QL, double AR, double QR)
{
    e.q[static_cast<std::size_t>(e.nxnq(2, 0))] = AL;
    e.q[static_cast<std::size_t>(e.nxnq(2, 1))] = QL;
    e.q[static_cast<std::size_t>(e.nxnq(3, 0))] = AR;
    e.q[static_cast<std::size_t>(e.nxnq(3, 1))] = QR;
    e.applyBoundaryConditions();
    const std::size_t n = static_cast<std::size_t>(e.nx);
    std::vector<double> fwave(n * 6, 0.0), amdq(n * 2, 0.0), apdq(n * 2, 0.0);
    e.solveRiemannProblems(e.q.data(), e.q.data(), e.Aux.data(), e.Aux.data(), e.fspeed.data(), fwave.data(),
                           amdq.data(), apdq.data());
    Waves w;
    for (int iw = 0; iw < 3; ++iw) {
        w.speed.push_back(e.fspeed[static_cast<std::size_t>(e.nxnw(3, iw))]);
        w.mass.push_back(fwave[static_cast<std::size_t>(e.nxnqnw(3, 0, iw))]);
        w.momentum.push_back(fwave[static_cast<std::size_t>(e.nxnqnw(3, 1, iw))]);
    }
    for (int iq = 0; iq < 2; ++iq) {
        w.amdq[iq] = amdq[static_cast<std::size_t>(e.nxnq(3, iq))];
        w.apdq[iq] = apdq[static_cast<std::size_t>(e.nxnq(3, iq))];
    }
    return w;
}

double sum(const std::vector<double>& v)
{
    double s = 0.0;
    for (const double x : v)
        s += x;
    return s;
}

TEST(RiemannSolver, WaveStructureAndMiddleArea)
{
    Edge e = twoCells();
    struct Case {
        const char* what;
        double AL, AR, uL, uR;
        int type;
    };
    const std::vector<Case> cases = {
        {"equal areas moving apart: two rarefactions", 1.0, 1.0, -1.0, 1.0, 3},
        {"equal areas moving together: two shocks", 1.0, 1.0, 1.0, -1.0, 0},
        {"dam break to the right", 1.0, 0.1, 0.0, 0.0, 1},
        {"dam break to the left", 0.3, 2.0, 0.5, -0.5, 2},
        {"running onto slower water", 0.5, 1.0, 2.0, 0.0, 0},
    };
    CoutSilence quiet;
    for (const Case& c : cases) {
        int type = -1;
        double Astar = 0.0, s1m = 0.0, s2m = 0.0;
        e.riemannType(2, c.AL, 3, c.AR, c.uL, c.uR, type, Astar, s1m, s2m);
        EXPECT_EQ(type, c.type) << c.what;
        // Newton's middle area is the root of the velocity balance.
        EXPECT_NEAR(e.phiMiddleArea(Astar, 2, c.AL, 3, c.AR, c.uL, c.uR), 0.0, 1e-10) << c.what;
        const double bisected = e.bisectMiddleArea(1e-6, 10.0, 2, 3, c.AL, c.AR, c.uL, c.uR, 1e-14, 200);
        EXPECT_NEAR(Astar, bisected, 1e-9) << c.what;
        EXPECT_NEAR(e.newtonMiddleAreaNumeric(1e-3, 3.0, 2, 3, c.AL, c.AR, c.uL, c.uR, 1e-12, 50), bisected, 1e-7)
            << c.what;
        EXPECT_LT(s1m, s2m) << c.what;
    }
    // The wet-bed dam break's middle depth, 0.396175 m, up to the one-step
    // Simpson rule of the rarefaction integral.
    int type = -1;
    double Astar = 0.0, s1m = 0.0, s2m = 0.0;
    e.riemannType(2, 1.0, 3, 0.1, 0.0, 0.0, type, Astar, s1m, s2m);
    EXPECT_NEAR(Astar, 0.396175, 1e-3);
    // A dry side: no middle area, one front speed.
    e.riemannType(2, 1.0, 3, 0.0, 0.0, 0.0, type, Astar, s1m, s2m);
    EXPECT_EQ(Astar, 0.0);
    EXPECT_EQ(s1m, s2m);
    EXPECT_GT(s1m, 0.0);
}

TEST(RiemannSolver, SlopesAreTheDerivativesOfTheWaveRelations)
{
    Edge e = twoCells();
    CoutSilence quiet;
    const double h = 1e-6;
    for (const double A : {0.2, 1.0, 3.0}) {
        // d/dA of the integral of c / A is c / A: sqrt(g / A) in a rectangle of width 1.
        EXPECT_NEAR(e.rarefactionSlope(2, A), std::sqrt(g / A), 1e-12) << A;
        for (const double a : {0.5, 2.0}) {
            const double slope = (e.shockRelation(2, a, A + h) - e.shockRelation(2, a, A - h)) / (2 * h);
            EXPECT_NEAR(e.shockSlope(2, a, A), slope, 1e-5 * std::max(1.0, std::fabs(slope))) << a << " " << A;
        }
    }
}

TEST(RiemannSolver, DischargeForAnArea)
{
    Edge e = twoCells();
    CoutSilence quiet;
    EXPECT_DOUBLE_EQ(e.getDischargeForArea(2, 0.7, 0.7, 0.35), 0.35);
    EXPECT_DOUBLE_EQ(e.getDischargeForArea(2, 1e-10, 0.7, 0.35), 0.0);
    // Rising above the cell's area sends more water away from the cell's side.
    EXPECT_GT(e.getDischargeForArea(2, 0.9, 0.7, 0.35), 0.35 / 0.7 * 0.9);
    EXPECT_LT(e.getDischargeForArea(2, 0.5, 0.7, 0.35), 0.35 / 0.7 * 0.5);
    // A dry reach end: its discharge does not count, the result is finite.
    const double intoDry = e.getDischargeForArea(2, 0.5, 0.0, 3.0);
    EXPECT_TRUE(std::isfinite(intoDry));
    EXPECT_NEAR(intoDry, 0.5 * e.rarefactionIntegral(2, 0.0, 0.5), 1e-12);
}

TEST(RiemannSolver, FWavesOfTypicalInterfaces)
{
    CoutSilence quiet;
    {
        // Two dry cells: nothing moves.
        Edge e = twoCells();
        const Waves w = interfaceWaves(e, 0.0, 0.0, 5e-6, 0.0);
        EXPECT_EQ(w.speed, std::vector<double>(3, 0.0));
        EXPECT_EQ(w.mass, std::vector<double>(3, 0.0));
    }
    {
        // Equal states: speeds, but no waves.
        Edge e = twoCells();
        const Waves w = interfaceWaves(e, 1.0, 0.3, 1.0, 0.3);
        EXPECT_LT(w.speed[0], 0.0);
        EXPECT_GT(w.speed[2], 0.0);
        for (int iw = 0; iw < 3; ++iw) {
            EXPECT_NEAR(w.mass[static_cast<std::size_t>(iw)], 0.0, 1e-15);
            EXPECT_NEAR(w.momentum[static_cast<std::size_t>(iw)], 0.0, 1e-15);
        }
    }
    {
        // Different states on a flat bed: the waves add up to the jumps of
        // the mass flux and of the momentum flux Q^2/A + g A^2 / 2.
        Edge e = twoCells();
        const double AL = 1.2, QL = 0.9, AR = 0.4, QR = -0.1;
        const Waves w = interfaceWaves(e, AL, QL, AR, QR);
        EXPECT_NEAR(sum(w.mass), QR - QL, 1e-12);
        const double fluxR = QR * QR / AR + g * AR * AR / 2.0;
        const double fluxL = QL * QL / AL + g * AL * AL / 2.0;
        EXPECT_NEAR(sum(w.momentum), fluxR - fluxL, 1e-12);
        for (int iq = 0; iq < 2; ++iq)
            EXPECT_NEAR(w.amdq[iq] + w.apdq[iq], iq == 0 ? sum(w.mass) : sum(w.momentum), 1e-12);
    }
    {
        // A lake at rest over a step of 0.3 m: the stationary wave takes it all.
        Edge e = twoCells(0.0, 0.3);
        const Waves w = interfaceWaves(e, 1.0, 0.0, 0.7, 0.0);
        for (int iw = 0; iw < 3; ++iw) {
            EXPECT_NEAR(w.mass[static_cast<std::size_t>(iw)], 0.0, 1e-14);
            EXPECT_NEAR(w.momentum[static_cast<std::size_t>(iw)], 0.0, 1e-13);
        }
    }
    {
        // A dry cell whose bed stands above the water beside it is a wall:
        // the waves on its side have no speed and no strength.
        Edge left = twoCells(2.0, 0.0);
        const Waves wl = interfaceWaves(left, 0.0, 0.0, 1.0, -0.2);
        for (const int iw : {0, 1}) {
            EXPECT_EQ(wl.speed[static_cast<std::size_t>(iw)], 0.0);
            EXPECT_EQ(wl.mass[static_cast<std::size_t>(iw)], 0.0);
        }
        EXPECT_NEAR(wl.apdq[0] + wl.amdq[0], sum(wl.mass), 1e-15);
        Edge right = twoCells(0.0, 2.0);
        const Waves wr = interfaceWaves(right, 1.0, 0.2, 0.0, 0.0);
        for (const int iw : {1, 2}) {
            EXPECT_EQ(wr.speed[static_cast<std::size_t>(iw)], 0.0);
            EXPECT_EQ(wr.mass[static_cast<std::size_t>(iw)], 0.0);
        }
        // Water that rises above the dry bed runs onto it instead.
        Edge low = twoCells(0.0, 0.5);
        const Waves wo = interfaceWaves(low, 1.0, 2.0, 0.0, 0.0);
        EXPECT_GT(wo.speed[2], 0.0);
        EXPECT_NE(wo.mass[2], 0.0);
    }
}

TEST(TimeStep, MinmodLimiter)
{
    const Edge e;
    EXPECT_DOUBLE_EQ(e.minmodLimiter(0.0, 3.0), 1.0);
    EXPECT_DOUBLE_EQ(e.minmodLimiter(1.0, 2.0), 1.0);
    EXPECT_DOUBLE_EQ(e.minmodLimiter(1.0, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(e.minmodLimiter(1.0, -1.0), 0.0);
}

TEST(TimeStep, UniformWaterAtRestGivesTheCourantNumberAndKeepsItsVolume)
{
    // Walls at both ends, 1.5 m of still water in a rectangle of width 3.
    Edge e = flowtest::makeReach(std::vector<CrossSection>(5, rectangle(3.0, 0.03)), 2.0);
    e.bcTypeLeft = 3;
    e.bcTypeRight = 3;
    flowtest::setLevel(e, 1.5);
    CoutSilence quiet;
    e.step(0.1);
    EXPECT_NEAR(e.cfl, std::sqrt(g * 1.5) * 0.1 / 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(e.massError, 5 * 4.5 * 2.0);
    EXPECT_DOUBLE_EQ(e.massStored, 5 * 4.5 * 2.0);
    EXPECT_EQ(e.boundaryFluxLeft, 0.0);
}

TEST(TimeStep, DryCellsRestAndShallowCellsLoseTheirDischargeToFriction)
{
    CoutSilence quiet;
    {
        // A puddle just above the dry limit between dry cells runs out to
        // both sides; below the limit it keeps its area and rests.
        Edge e = flowtest::makeReach(std::vector<CrossSection>(3, rectangle(1.0, 0.03)), 1.0);
        e.frictionOn = 0;
        e.q[static_cast<std::size_t>(e.nxnq(3, 0))] = 1.002e-5;
        e.applyBoundaryConditions();
        e.step(50.0);
        EXPECT_GT(flowtest::area(e, 3), 0.0);
        EXPECT_LT(flowtest::area(e, 3), 1e-5);
        EXPECT_EQ(flowtest::discharge(e, 3), 0.0);
        EXPECT_GT(flowtest::area(e, 2), 0.0);
    }
    {
        // A film of 2e-6 m in a rectangle of width 10: R^(4/3) A is below 1e-9.
        Edge e = flowtest::makeReach(std::vector<CrossSection>(3, rectangle(10.0, 0.03)), 1.0);
        for (int ix = 0; ix < e.nx; ++ix) {
            e.q[static_cast<std::size_t>(e.nxnq(ix, 0))] = 2e-5;
            e.q[static_cast<std::size_t>(e.nxnq(ix, 1))] = 1e-7;
        }
        e.step(0.01);
        for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix)
            EXPECT_EQ(flowtest::discharge(e, ix), 0.0) << ix;
    }
}

TEST(TimeStep, NoCellGivesAwayMoreThanItHolds)
{
    // A thin middle cell between two cells running away from it, with a
    // step near the stability limit.
    Edge e = flowtest::makeReach(std::vector<CrossSection>(5, rectangle(1.0, 0.03)), 1.0);
    const double A[] = {0.5, 0.5, 0.01, 0.5, 0.5};
    const double Q[] = {-2.0, -2.0, 0.0, 2.0, 2.0};
    for (int i = 0; i < 5; ++i) {
        e.q[static_cast<std::size_t>(e.nxnq(i + 2, 0))] = A[i];
        e.q[static_cast<std::size_t>(e.nxnq(i + 2, 1))] = Q[i];
    }
    e.applyBoundaryConditions();
    CoutSilence quiet;
    double before = 0.0;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix)
        before += flowtest::area(e, ix);
    e.step(0.15);
    double after = 0.0;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix) {
        EXPECT_GE(flowtest::area(e, ix), 0.0) << "cell " << ix;
        after += flowtest::area(e, ix);
    }
    EXPECT_LT(flowtest::area(e, 4), 0.01);
    EXPECT_NEAR(after - before, e.boundaryFluxLeft + e.boundaryFluxRight, 1e-14);
}

} // namespace

} // namespace flow_step_test
