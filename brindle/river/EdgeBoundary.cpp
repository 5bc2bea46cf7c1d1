// Flow state of a reach at its ends: boundary conditions and the filling of
// the ghost cells from them.
//
// Boundary condition types: 0 zero gradient, 1 prescribed area, 2 prescribed
// discharge, 3 mirror (a wall), 4 normal depth, -1 values set from outside
// (a junction node). The prescribed value of types 1 and 2 is held in the
// outermost cell of its end.
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

// Iteration bounds of the left normal-depth search.
constexpr int kMaxDoublings = 100;
// Bisection also stops early, once the absolute Manning residual is 1e-5 or less.
constexpr int kMaxBisections = 200;

} // namespace

// Reads component iq (0 area, 1 discharge) of the first inner cell at an end. end < 0 picks cell
// nbc at the left; any other end picks cell nx - nbc - 1. Example: nx = 10 and nbc = 2 give cells
// 2 and 7.
double Edge::getBoundaryValue(int end, int iq) const
{
    const int cell = end < 0 ? nbc : nx - nbc - 1;
    return checkedAt(q, static_cast<long long>(nxnq(cell, iq)));
}

double Edge::getBoundaryDischarge(int end) const
{
    return getBoundaryValue(end, 1);
}

// The inner cell's area is turned into a level with that same cell's section.
double Edge::getBoundaryWaterlevel(int end) const
{
    const int cell = end < 0 ? nbc : nx - nbc - 1;
    return ZetaOfA(cell, getBoundaryValue(end, 0));
}

// Reads the outermost ghost cell, 0 or nx - 1, where types 1 and 2 keep their prescribed value.
double Edge::getGhostValue(int end, int iq) const
{
    const int cell = end < 0 ? 0 : nx - 1;
    return checkedAt(q, static_cast<long long>(nxnq(cell, iq)));
}

double Edge::getGhostWaterlevel(int end) const
{
    // The ghost cell's area is converted with the inner cell's section, not with the ghost's own.
    const int cell = end < 0 ? nbc : nx - nbc - 1;
    return ZetaOfA(cell, getGhostValue(end, 0));
}

std::int32_t Edge::getBoundaryConditionType(int end) const
{
    return end < 0 ? bcTypeLeft : bcTypeRight;
}

char Edge::isConnectedAtEnd(int end) const
{
    return end < 0 ? flagA : flagB;
}

// Types 1 and 2 store value as component type - 1 of the outermost cell (area for 1, discharge for
// 2) and set the type. end == 0 changes nothing for them. Type 0 only changes the type, with end
// == 0 meaning the right end. Any other type leaves the state alone. The ghosts are refilled in
// every case, and 0 is returned.
int Edge::setBoundaryCondition(int end, int type, double value)
{
    if (type == 1 || type == 2) {
        if (end < 0) {
            checkedAt(q, nxnq(0, type - 1)) = value;
            bcTypeLeft = type;
        } else if (end > 0) {
            checkedAt(q, nxnq(nx - 1, type - 1)) = value;
            bcTypeRight = type;
        }
    } else if (type == 0) {
        if (end < 0)
            bcTypeLeft = 0;
        else
            bcTypeRight = 0;
    }
    // Refilling here means the ghost cells follow the new condition as soon as this returns.
    applyBoundaryConditions();
    return 0;
}

int Edge::setNeumannBC(int end)
{
    return setBoundaryCondition(end, 0, 0.0);
}

int Edge::setDischargeBC(int end, double Q)
{
    return setBoundaryCondition(end, 2, Q);
}

// The level becomes an area through the outermost cell's section and is then set as a type 1
// condition. An invalid_argument from AOfZeta is rethrown with this method's name in front.
int Edge::setWaterlevelBC(int end, double zeta)
{
    const int outer = end < 0 ? 0 : nx - 1;
    double A = 0.0;
    try {
        A = AOfZeta(outer, zeta);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("Error in Edge::setWaterlevelBC when calling Area of Zeta: ") +
                                    e.what() + "\n");
    }
    return setBoundaryCondition(end, 1, A);
}

int Edge::setWaterlevelAndDischargeBC(int end, double zeta, double Q)
{
    const int outer = end < 0 ? 0 : nx - 1;
    // An exception from AOfZeta passes through unchanged here. setBoundaryValues reads nq entries
    // of this two-element array.
    const double values[2] = {AOfZeta(outer, zeta), Q};
    return setBoundaryValues(end, values);
}

// Marks the end as type -1 (0 or more means the right end) and copies nq entries of values into
// the outermost cell. values must hold at least nq numbers.
int Edge::setBoundaryValues(int end, const double* values)
{
    const int outer = end < 0 ? 0 : nx - 1;
    if (end < 0)
        bcTypeLeft = -1;
    else
        bcTypeRight = -1;
    for (int iq = 0; iq < nq; ++iq)
        checkedAt(q, nxnq(outer, iq)) = values[iq];
    applyBoundaryConditions();
    return 0;
}

namespace {

const char* const kNeumannFallback = "it was not possible to set normal depth, using neuman bc instead";

} // namespace

// Fills the nbc ghost cells of each end by that end's type: the left ones from index 0 up, the
// right ones from nx - nbc up. Unknown types leave the ghosts untouched. The outermost cell is
// itself a ghost, so types 1 and 2 overwrite only its other component and keep the prescribed one.
int Edge::applyBoundaryConditions()
{
    const auto at = [this](int ix, int iq) -> double& { return checkedAt(q, static_cast<long long>(nxnq(ix, iq))); };

    // Normal depth at the upstream end: the area whose Manning discharge
    // carries the inner cell's discharge on the bed slope of the first cells.
    const auto normalDepthLeft = [&](int ghost) {
        const int i = nbc;
        const double ds = checkedAt(crossSections, i + 1).station - checkedAt(crossSections, i).station;
        const double z1 = checkedAt(crossSections, i + 1).getLowestLevel();
        const double z2 = checkedAt(crossSections, i).getLowestLevel();
        // Bed slope between cells nbc and nbc + 1, taken over the distance between their stations.
        const double S = (z1 - z2) / ds;
        const double Q = at(i, 1);
        // Normal depth is sought only when slope and discharge have opposite signs. A zero or NaN
        // product falls back to copying the inner cell.
        if (!(S * Q < 0.0)) {
            std::cout << kNeumannFallback << std::endl;
            at(ghost, 0) = at(i, 0);
            at(ghost, 1) = at(i, 1);
            return;
        }
        const CrossSection& section = checkedAt(crossSections, i);
        double kst = 0.0;
        double rhy = 0.0;
        // Residual of Manning's formula A · sqrt|S| · kst · rhy^(2/3) − |Q|, with kst = 1/n. It
        // also leaves kst and rhy of the last A tried, for the printout.
        const auto f = [&](double A) {
            kst = 1.0 / section.ManningOfA(A);
            rhy = rhyOfA(i, A);
            return A * std::sqrt(std::fabs(S)) * kst * std::pow(rhy, 0.6666666666666666) - std::fabs(Q);
        };
        // A dry inner cell cannot grow by doubling: start from 1 m^2.
        double A = at(i, 0) > dryLimit ? at(i, 0) : 1.0;
        double value = f(A);
        int doublings = 0;
        // Doubling brackets the root from above. Example: A = 1 with f(4) < 0 and f(8) > 0 stops
        // after 3 doublings at A = 8.
        while (value < 0.0 && doublings < kMaxDoublings) {
            A = 2.0 * A;
            value = f(A);
            ++doublings;
        }
        // The negated test also catches NaN. Without a bracket, the zero-gradient copy is used.
        if (!(value >= 0.0)) {
            std::cout << kNeumannFallback << std::endl;
            at(ghost, 0) = at(i, 0);
            at(ghost, 1) = at(i, 1);
            return;
        }
        // The lower end is 0 without evaluating f there. Each step keeps the sign change between
        // lo and hi.
        double lo = 0.0;
        double hi = A;
        // If the doubled A already meets the tolerance, no halving runs and that A is used.
        // Otherwise A is the last midpoint after at most 200 halvings.
        for (int n = 0; n < kMaxBisections && std::fabs(value) > 1e-5; ++n) {
            A = (lo + hi) * 0.5;
            value = f(A);
            if (value > 0.0)
                hi = A;
            else
                lo = A;
        }
        std::cout << "Q = " << Q << " A = " << A << " kst = " << kst << " rhy = " << rhy << " slope = " << S
                  << std::endl;
        std::cout << "z1 = " << z1 << " z2 = " << z2 << " dx = " << ds << std::endl;
        std::cout << "Zeta = " << checkedAt(crossSections, ghost).ZetaOfA(A) << std::endl;
        // Only the area is derived; the ghost takes the inner discharge unchanged.
        at(ghost, 0) = A;
        at(ghost, 1) = at(i, 1);
    };

    // Normal depth at the downstream end: the area of the hydraulic radius of
    // uniform flow at the inner cell's velocity.
    const auto normalDepthRight = [&](int ghost) {
        const int L = nx - nbc - 1;
        // Uses the last inner cell L. The velocity counts as zero for an area of 1e-9 or less.
        const double v = at(L, 0) > 1e-9 ? at(L, 1) / at(L, 0) : 0.0;
        // Unlike the left end, the bed drop is divided by dx of cell L.
        const double S = (checkedAt(crossSections, L).getLowestLevel() -
                          checkedAt(crossSections, L - 1).getLowestLevel()) /
                         checkedAt(dx, L);
        std::cout << "slope = " << S << " speed = " << v << std::endl;
        bool set = false;
        if (v * S < 0.0) {
            const double n = checkedAt(crossSections, L).ManningOfA(at(L, 0));
            // Uniform Manning flow v = R^(2/3)·sqrt|S|/n solved for R gives R = x^(3/2), computed
            // as x·sqrt(x). Example: |v| = 1, n = 0.03 and |S| = 0.0009 give x = 1 and R = 1.
            const double x = std::fabs(v) * n / std::sqrt(std::fabs(S));
            const double R = x * std::sqrt(x);
            // A RiverError from AOfRhy is printed and leaves set false, so the inner area is
            // copied instead.
            try {
                const double A = AOfRhy(L, R);
                at(ghost, 0) = A;
                std::cout << "setting normal depth area = " << A << std::endl;
                set = true;
            } catch (const RiverError& e) {
                std::cout << e.what() << std::endl;
            }
        }
        if (!set) {
            std::cout << kNeumannFallback << std::endl;
            at(ghost, 0) = at(L, 0);
        }
        // On every path the ghost gets the inner cell's discharge.
        at(ghost, 1) = at(L, 1);
    };

    const auto fillLeft = [&](int k) {
        const int inner = nbc;
        switch (bcTypeLeft) {
        case 0:
            for (int iq = 0; iq < nq; ++iq)
                at(k, iq) = at(inner, iq);
            break;
        case 1:
            at(k, 0) = at(0, 0);
            at(k, 1) = at(inner, 1);
            break;
        case 2:
            at(k, 0) = at(inner, 0);
            at(k, 1) = at(0, 1);
            break;
        // Mirrors about the face between ghost nbc - 1 and cell nbc. Example: nbc = 2 maps k = 0
        // to 3 and k = 1 to 2, and the discharge changes sign.
        case 3: {
            const int mirror = 2 * nbc - 1 - k;
            at(k, 0) = at(mirror, 0);
            at(k, 1) = -at(mirror, 1);
            break;
        }
        case 4:
            normalDepthLeft(k);
            break;
        // Every ghost copies the outermost cell; for k = 0 that is a copy onto itself.
        case -1:
            for (int iq = 0; iq < nq; ++iq)
                at(k, iq) = at(0, iq);
            break;
        default:
            break;
        }
    };
    const auto fillRight = [&](int k) {
        const int inner = nx - nbc - 1;
        const int outer = nx - 1;
        switch (bcTypeRight) {
        case 0:
            for (int iq = 0; iq < nq; ++iq)
                at(k, iq) = at(inner, iq);
            break;
        case 1:
            at(k, 0) = at(outer, 0);
            at(k, 1) = at(inner, 1);
            break;
        case 2:
            at(k, 0) = at(inner, 0);
            at(k, 1) = at(outer, 1);
            break;
        case 3: {
            // A wall at this end as at the other: the mirrored discharge turns.
            const int m = k - (nx - nbc);
            const int mirror = nx - nbc - 1 - m;
            at(k, 0) = at(mirror, 0);
            at(k, 1) = -at(mirror, 1);
            break;
        }
        case 4:
            normalDepthRight(k);
            break;
        case -1:
            for (int iq = 0; iq < nq; ++iq)
                at(k, iq) = at(outer, iq);
            break;
        default:
            break;
        }
    };
    for (int k = 0; k < nbc; ++k)
        fillLeft(k);
    for (int k = nx - nbc; k < nx; ++k)
        fillRight(k);
    return 0;
}

// qcopy holds a whole copy of the state, and copyQcopyToQ puts it back.
int Edge::copyQToQcopy()
{
    qcopy = q;
    return 0;
}

int Edge::copyQcopyToQ()
{
    q = qcopy;
    return 0;
}
