// Diagnostics of a reach for the flow solver, and the section queries that
// the solver reaches by cell index (ghost sections included, so the section
// index equals the cell index).
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <cmath>
#include <fstream>
#include <iostream>

std::int32_t riverDebugLevel = 2;
// One counter per slot, 41 in all, each zero at start; writeBufferCounter writes them out one per
// line.
std::array<std::int32_t, 41> bufferCounter{};

namespace {

// Iteration bounds of the hydraulic-radius search.
constexpr int kMaxDoublings = 100;
// A target radius not reached after 100 doublings of the area throws. Bisection stops after 200
// halvings even when the tolerance is not met.
constexpr int kMaxBisections = 200;

} // namespace

// Empties the time and state stores and releases the state store's memory; exchangeStore is left
// as it is.
int Edge::resetStore()
{
    timestore.clear();
    storeActive = 1;
    storeCount = 0;
    stateStore.clear();
    stateStore.shrink_to_fit();
    return 0;
}

// Returns 1 only when the .info file cannot be opened. That file lists radius and inx, then one
// line per inner cell, skipping nbc ghost cells at each end and numbering from 1, with X, Y and
// the cell's first auxiliary value.
int Edge::initFileOutput()
{
    const std::string base = "Edge" + std::to_string(edgeNumber);
    std::ofstream info(base + ".info", std::ios::out | std::ios::trunc);
    if (!info.is_open())
        return 1;
    info << radius << " radius\n";
    info << inx << " inx\n";
    for (int i = nbc; i < nx - nbc; ++i)
        info << (i + 1 - nbc) << "\t" << checkedAt(X, i) << "\t" << checkedAt(Y, i) << "\t"
             << checkedAt(Aux, static_cast<long long>(i) * naux) << "\n";
    info.close();
    // Opening with trunc and closing at scope end leaves both files empty.
    std::ofstream data(base + ".data", std::ios::out | std::ios::trunc);
    std::ofstream mass(base + "mass.data", std::ios::out | std::ios::trunc);
    return 0;
}

void Edge::writeBufferCounter() const
{
    std::ofstream out("buffercounter.txt", std::ios::out | std::ios::trunc);
    for (const std::int32_t counter : bufferCounter)
        out << counter << "\n";
    std::size_t total = 0;
    for (const CrossSection& s : crossSections)
        total += s.resultMemo.size();
    std::cout << "totalmapsize = " << total << std::endl;
}

double Edge::ZetaOfA(int ix, double A) const
{
    return guardedCell(crossSections, ix).ZetaOfA(A);
}

double Edge::AOfZeta(int ix, double zeta) const
{
    return guardedCell(crossSections, ix).AOfZeta(zeta);
}

double Edge::AOfHeigth(int ix, double h) const
{
    return guardedCell(crossSections, ix).AOfHeigth(h);
}

double Edge::HeightOfA(int ix, double A) const
{
    return guardedCell(crossSections, ix).HeightOfA(A);
}

double Edge::InverseWidthOfA(int ix, double A) const
{
    return guardedCell(crossSections, ix).InverseWidthOfA(A);
}

double Edge::getLowestLevel(int ix) const
{
    return guardedCell(crossSections, ix).getLowestLevel();
}

double Edge::PressureForceOfHeight(int ix, double h) const
{
    return guardedCell(crossSections, ix).PressureForceOfHeight(h);
}

double Edge::PressureForceBetween(int ix, double zeta1, double zeta2) const
{
    return guardedCell(crossSections, ix).PressureForceBetween(zeta1, zeta2);
}

double Edge::PressureForceOfZeta(int ix, double zeta) const
{
    const CrossSection& s = guardedCell(crossSections, ix);
    // A water level at or below the lowest point gives no pressure force, and the section is not
    // asked.
    if (zeta > s.getLowestLevel())
        return s.PressureForceOfZeta(zeta);
    return 0.0;
}

// Every section answers, the last one included.
double Edge::GAOverBOfA(int ix, double A)
{
    return guardedCell(crossSections, ix).GAOverBOfA(A);
}

double Edge::PressureForceOfA(int ix, double A)
{
    return guardedCell(crossSections, ix).PressureForceOfA(A);
}

double Edge::rhyOfA(int ix, double A) const
{
    const CrossSection& s = guardedCell(crossSections, ix);
    const double h = s.HeightOfA(A);
    const double P = s.PerimeterOfHeight(h);
    // The hydraulic radius is A / P at the depth for area A. A perimeter of 1e-9 or less gives 0
    // instead of dividing by almost nothing.
    return P > 1e-9 ? A / P : 0.0;
}

// Inverts rhyOfA on the assumption that it grows with A. hi doubles from 1 until rhyOfA(ix, hi)
// reaches the target, then bisection on [0, hi] runs until the radius is within 1e-5. Example: if
// the target is first reached at hi = 8, the search starts at A = 4.
double Edge::AOfRhy(int ix, double target) const
{
    double hi = 1.0;
    int doublings = 0;
    while (target > rhyOfA(ix, hi)) {
        if (++doublings > kMaxDoublings)
            throw RiverError("Error in Edge::AOfRhy, the hydraulic radius " + logNumber(target) +
                             " is not reached in cell " + std::to_string(ix));
        hi = 2.0 * hi;
    }
    double lo = 0.0;
    double A = 0.5 * hi;
    // This midpoint is also the first bisection point, so a hit here skips the loop.
    if (std::fabs(target - rhyOfA(ix, A)) <= 1e-5)
        return A;
    for (int n = 0; n < kMaxBisections; ++n) {
        A = (lo + hi) * 0.5;
        const double v = rhyOfA(ix, A);
        if (v > target)
            hi = A;
        else
            lo = A;
        // The tolerance applies to the radius, not the area, and the returned A is the last
        // midpoint tried.
        if (std::fabs(target - v) <= 1e-5)
            break;
    }
    return A;
}

// Returns the pressure force difference between cells ix and ix - 1 at a common level, the mean of
// their water levels (height plus bed from Aux). Example: bed 2 with depth 1 and bed 1 with depth
// 3 give levels 3 and 4, a mean of 3.5, so depths 1.5 and 2.5. Cell 0 gives 0.
double Edge::pressureForceDifference(int ix, double A0, double A1)
{
    // Called only for its bounds check on ix; the returned section is not used.
    guardedCell(crossSections, ix);
    if (ix <= 0)
        return 0.0;
    const double bed1 = checkedAt(Aux, static_cast<long long>(ix) * naux);
    const double bed0 = checkedAt(Aux, static_cast<long long>(ix - 1) * naux);
    const double zetabar = (HeightOfA(ix, A1) + bed1 + HeightOfA(ix - 1, A0) + bed0) * 0.5;
    // The depth is clamped at 0 where the common level lies below a cell's bed.
    const double A1b = AOfHeigth(ix, std::max(zetabar - bed1, 0.0));
    const double A0b = AOfHeigth(ix - 1, std::max(zetabar - bed0, 0.0));
    return PressureForceOfA(ix, A1b) - PressureForceOfA(ix - 1, A0b);
}

double Edge::WidthOfHeight(int ix, double h) const
{
    return checkedAt(crossSections, ix).WidthOfHeight(h);
}

// Reads nTable entries, not the arrays' own length, so both arrays must hold at least nTable
// values. Example: xs {0, 2}, ys {10, 20} and x = 1 give 15.
double Edge::interpolateInTable(const double* xs, const double* ys, double x) const
{
    if (nTable <= 0)
        return 0.0;
    if (nTable == 1 || x <= xs[0])
        return ys[0];
    for (int k = 1; k < nTable; ++k) {
        if (xs[k - 1] <= x && x <= xs[k]) {
            // Equal neighbouring abscissae return the left value instead of dividing by zero.
            if (xs[k] == xs[k - 1])
                return ys[k - 1];
            return ys[k - 1] + (ys[k] - ys[k - 1]) / (xs[k] - xs[k - 1]) * (x - xs[k - 1]);
        }
    }
    return ys[nTable - 1];
}
