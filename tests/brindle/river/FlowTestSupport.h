#pragma once
// Helpers of the flow-solver tests: standard output silenced for a scope,
// channel sections built from their geometry, reaches set up from a list of
// sections, and the time loop that drives reaches and junctions (the solver
// itself has no driver: a simulation engine would bring its own).

#include "brindle/river/Edge.h"
#include "brindle/river/RiverNode.h"

#include "RiverTestSupport.h"

#include <algorithm>
#include <streambuf>
#include <vector>

namespace flowtest {

// Standard output goes nowhere until the object dies (its format is kept).
class CoutSilence {
private:
    struct Sink : std::streambuf {
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    Sink sink_;
    rivertest::CoutRedirect redirect_{&sink_};
};

// Rectangle of width b with its bottom at bed and walls up to bed + wall.
inline CrossSection rectangle(double b, double manning, double bed = 0.0, double wall = 10.0)
{
    CrossSection s;
    s.yz_nodes = {Point2D(0.0, bed + wall), Point2D(0.0, bed), Point2D(b, bed), Point2D(b, bed + wall)};
    s.ManningValues.assign(3, manning);
    return s;
}

// Trapezoid: bottom width b, side slopes m horizontal to 1 vertical, up to
// height top above the bed.
inline CrossSection trapezoid(double b, double m, double manning, double bed = 0.0, double top = 10.0)
{
    CrossSection s;
    s.yz_nodes = {Point2D(0.0, bed + top), Point2D(m * top, bed), Point2D(m * top + b, bed),
                  Point2D(2.0 * m * top + b, bed + top)};
    s.ManningValues.assign(3, manning);
    return s;
}

// A reach of the given sections, one per cell of length dx, the first at
// station 0, set up for the flow solver (ghost sections, dry start).
inline Edge makeReach(std::vector<CrossSection> sections, double dx, int edgeNumber = 0)
{
    CoutSilence quiet;
    Edge e;
    e.edgeNumber = edgeNumber;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        CrossSection& s = sections[i];
        s.station = static_cast<double>(i) * dx;
        s.dx = dx;
        s.section_number = "E" + std::to_string(edgeNumber) + "C" + std::to_string(i);
        s.nullpoint = Point2D(s.station, 0.0);
        s.midlinePoint = s.nullpoint;
    }
    e.crossSections = std::move(sections);
    e.init();
    return e;
}

// Sets the level and discharge of every real cell.
inline void setLevel(Edge& e, double zeta, double Q = 0.0)
{
    CoutSilence quiet;
    for (int ix = e.nbc; ix < e.nx - e.nbc; ++ix)
        e.setInitialConditionsForCell(ix, zeta, Q);
    e.applyBoundaryConditions();
}

inline double area(const Edge& e, int ix)
{
    return e.q[static_cast<std::size_t>(e.nxnq(ix, 0))];
}

inline double discharge(const Edge& e, int ix)
{
    return e.q[static_cast<std::size_t>(e.nxnq(ix, 1))];
}

inline double depth(const Edge& e, int ix)
{
    return e.HeightOfA(ix, area(e, ix));
}

// The time loop of the tests: dt from a Courant number over the real cells of
// every reach; then per step the boundary conditions and the step of every
// reach, then the level of every junction.
class TimeLoop {
public:
    TimeLoop(std::vector<Edge*> reaches, std::vector<RiverNode*> nodes, double courant)
        : reaches_(std::move(reaches)), nodes_(std::move(nodes)), courant_(courant)
    {
    }

    double nextDt() const
    {
        double fastest = 0.0;
        for (Edge* e : reaches_)
            for (int ix = e->nbc; ix < e->nx - e->nbc; ++ix)
                fastest = std::max(fastest, e->getCourantNumber(ix, 1.0));
        return fastest > 0.0 ? courant_ / fastest : 1.0;
    }

    void advance(double dt)
    {
        for (Edge* e : reaches_) {
            e->applyBoundaryConditions();
            e->step(dt);
        }
        for (RiverNode* n : nodes_)
            n->solveWaterLevel(dt);
        time_ += dt;
        ++steps_;
    }

    // Steps until the time reaches end (the last step is shortened to land on it).
    void runUntil(double end)
    {
        while (time_ < end - 1e-12) {
            const double dt = std::min(nextDt(), end - time_);
            advance(dt);
        }
    }

    void runSteps(int n)
    {
        for (int k = 0; k < n; ++k)
            advance(nextDt());
    }

    double time() const { return time_; }
    int steps() const { return steps_; }

private:
    std::vector<Edge*> reaches_;
    std::vector<RiverNode*> nodes_;
    double courant_;
    double time_ = 0.0;
    int steps_ = 0;
};

} // namespace flowtest
