// Time steps of the river flow solver on a network of 10 reaches of 1,000
// cells each, joined in a chain by 9 junctions. Every reach is a 40 m wide
// channel of ten-point sections on a bed slope of 0.0005 with 10 m cells;
// each starts 2 m deep in its upper half and 1 m deep in its lower half, so
// that waves run through all of it. One step is: the time step from a
// Courant number of 0.8, boundary conditions and the step of every reach,
// then the level of every junction.
//
//   river_bench [steps] [repetitions]
//
// The same run is timed with the limited second-order corrections (as set
// up) and first order only, side by side. The solver's console output goes
// nowhere while timing; the figures are written to standard output at the end.

#include "tests/brindle/river/FlowTestSupport.h"

#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchsupport::Clock;

constexpr int kReaches = 10;
constexpr int kCells = 1000;

CrossSection tenPointSection(double bed, double manning)
{
    const double profile[10] = {10, 10, 0, 0, 0, 0, 0, 0, 10, 10};
    CrossSection s;
    for (int j = 0; j < 10; ++j)
        s.yz_nodes.push_back(Point2D(j * 40.0 / 9.0, bed + profile[j]));
    s.ManningValues.assign(9, manning);
    return s;
}

struct Run {
    std::vector<Edge> edges;
    std::vector<RiverNode> nodes;
};

void build(Run& run, int limiter)
{
    flowtest::CoutSilence quiet;
    run.nodes.clear();
    run.edges.clear();
    for (int r = 0; r < kReaches; ++r) {
        std::vector<CrossSection> sections;
        for (int i = 0; i < kCells; ++i)
            sections.push_back(tenPointSection(-0.005 * (r * kCells + i), 0.03));
        run.edges.push_back(flowtest::makeReach(sections, 10.0, r));
        Edge& e = run.edges.back();
        e.limiterOn = limiter;
        for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix)
            e.setInitialConditionsForCell(ix, e.getLowestLevel(ix) + (ix - e.nbc < kCells / 2 ? 2.0 : 1.0), 0.0);
    }
    run.edges.front().bcTypeLeft = 3;
    run.edges.back().bcTypeRight = 0;
    run.nodes.reserve(kReaches - 1);
    for (int k = 0; k + 1 < kReaches; ++k) {
        const std::int32_t reaches[] = {k, k + 1};
        const std::int32_t flags[] = {-1, 1};
        run.nodes.emplace_back(k, 0.0, 0.0, 0.0, 2, reaches, run.edges, flags);
    }
}

// Seconds for the given number of steps, and the simulated time reached.
double timeSteps(int limiter, int steps, double& simulated)
{
    Run run;
    build(run, limiter);
    std::vector<Edge*> reaches;
    for (Edge& e : run.edges)
        reaches.push_back(&e);
    std::vector<RiverNode*> nodes;
    for (RiverNode& n : run.nodes)
        nodes.push_back(&n);
    flowtest::TimeLoop loop(reaches, nodes, 0.8);
    flowtest::CoutSilence quiet;
    const Clock::time_point start = Clock::now();
    loop.runSteps(steps);
    const Clock::time_point end = Clock::now();
    simulated = loop.time();
    return benchsupport::secondsBetween(start, end);
}

} // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    double best[2] = {1e300, 1e300};
    double simulated[2] = {0.0, 0.0};
    for (int rep = 0; rep < repetitions; ++rep) {
        for (const int limiter : {1, 0}) {
            const double s = timeSteps(limiter, steps, simulated[limiter]);
            best[limiter] = std::min(best[limiter], s);
        }
    }
    const double cells = static_cast<double>(kReaches) * kCells;
    std::printf("river network: %d reaches of %d cells, %d junctions, %d steps, best of %d\n", kReaches, kCells,
                kReaches - 1, steps, repetitions);
    for (const int limiter : {1, 0}) {
        std::printf("  %-28s %8.1f steps/s  %10.3g cell steps/s  (%.1f s simulated)\n",
                    limiter ? "second order (as set up):" : "first order:", steps / best[limiter],
                    steps * cells / best[limiter], simulated[limiter]);
    }
    std::printf("  second order / first order time: %.2f\n", best[1] / best[0]);
    return 0;
}
