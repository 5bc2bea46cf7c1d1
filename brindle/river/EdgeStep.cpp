// One time step of a reach: a finite-volume wave-propagation scheme in
// flux-difference form with minmod-limited second-order corrections, a
// positivity limit on the outflow of every cell, semi-implicit Manning
// friction and the volume balance of the step. The ghost cells must be
// filled before the step; the step does not touch them.
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

// Returns dot/wnorm2 clipped to [0, 1], or 1 (no limiting) when the squared norm is within 1e-9 of
// zero. Example: wnorm2 = 2 with dot = 3 gives 1.5, clipped to 1; dot = 1 gives 0.5; a negative
// dot gives 0.
double Edge::minmodLimiter(double wnorm2, double dot) const
{
    if (std::fabs(wnorm2) > 1e-9)
        return std::max(0.0, std::min(dot / wnorm2, 1.0));
    return 1.0;
}

// Scales every wave in place by a minmod factor. For each family iw it walks interfaces nbc to nbc
// + inx and forms the wave's squared norm and its dot product with the wave at the next interface.
// The previous dot product is kept as dotl, so a wave with positive speed is compared with its
// left neighbour and any other wave with its right one. Always returns 0.
int Edge::limitWaves(double* fwave, const double* fspeedIn) const
{
    for (int iw = 0; iw < nw; ++iw) {
        double dotr = 0.0;
        for (int ix = nbc; ix <= nbc + inx; ++ix) {
            // At ix = nbc this is still 0, so a right-moving wave at the first interface gets
            // factor 0 unless its norm is below 1e-9.
            const double dotl = dotr;
            double wnorm2 = 0.0;
            dotr = 0.0;
            for (int iq = 0; iq < nq; ++iq) {
                const double w = fwave[nxnqnw(ix, iq, iw)];
                wnorm2 += w * w;
                // The interface to the right of the last real one carries no waves.
                const double next = ix + 1 < nx ? fwave[nxnqnw(ix + 1, iq, iw)] : 0.0;
                dotr += w * next;
            }
            if (ix > 0 && wnorm2 > 0.0) {
                const double wlimiter =
                    fspeedIn[nxnw(ix, iw)] > 0.0 ? minmodLimiter(wnorm2, dotl) : minmodLimiter(wnorm2, dotr);
                for (int iq = 0; iq < nq; ++iq) {
                    double& w = fwave[nxnqnw(ix, iq, iw)];
                    w *= wlimiter;
                    // Only a report: the infinite value stays in the wave and reaches the flux
                    // below.
                    if (w == std::numeric_limits<double>::infinity()) {
                        std::cout << "Wave is infinity in Limiter at ix = " << ix << " iq = " << iq << " iw = " << iw
                                  << std::endl;
                        std::cout << "wlimiter = " << wlimiter << " wnorm2 = " << wnorm2 << " dotr = " << dotr
                                  << std::endl;
                    }
                }
            }
        }
    }
    return 0;
}

// Returns 0 after one update of q over the real cells nbc to nx - nbc - 1. The order is: Riemann
// solutions, first-order fluxes, the optional correction and positivity limit, the flux-difference
// update with dry cells and CFL, friction, and the volume figures. Cells change only once every
// interface flux is fixed, so the result does not depend on cell order.
int Edge::step(double dt)
{
    const std::size_t nCells = static_cast<std::size_t>(nx);
    const std::size_t nValues = nCells * static_cast<std::size_t>(nq);
    // Per interface: nw waves of nq components, and the left- and right-going fluctuations of each
    // component.
    std::vector<double> fwave(nValues * static_cast<std::size_t>(nw), 0.0);
    std::vector<double> amdq(nValues, 0.0);
    std::vector<double> apdq(nValues, 0.0);
    std::fill(fspeed.begin(), fspeed.end(), 0.0);

    solveRiemannProblems(q.data(), q.data(), Aux.data(), Aux.data(), fspeed.data(), fwave.data(), amdq.data(),
                         apdq.data());

    const auto at = [this](int ix, int iq) -> double& { return q[static_cast<std::size_t>(nxnq(ix, iq))]; };
    const auto idx = [this](int ix, int iq) { return static_cast<std::size_t>(nxnq(ix, iq)); };

    // fm[ix] is the flux through interface ix as seen by cell ix - 1 on its left, and fp[ix] is
    // the flux as seen by cell ix on its right.
    std::vector<double> fm(nValues, 0.0);
    std::vector<double> fp(nValues, 0.0);
    for (int ix = nbc; ix <= nbc + inx; ++ix) {
        // The area flux is discharge (component 1), the mean of Q(ix - 1) + amdq and Q(ix) - apdq.
        // Example: Q = 2 and 3, amdq = 0.4 and apdq = 0.6 give 2.4 from each side. Both sides get
        // the same F, so area is conserved across the interface.
        const double F = 0.5 * ((at(ix - 1, 1) + amdq[idx(ix, 0)]) + (at(ix, 1) - apdq[idx(ix, 0)]));
        fm[idx(ix, 0)] = F;
        fp[idx(ix, 0)] = F;
        // Other components take the fluctuations: the left cell loses amdq and the right cell apdq
        // times dt/dx, so fp and fm differ by -(amdq + apdq).
        for (int iq = 1; iq < nq; ++iq) {
            fm[idx(ix, iq)] = amdq[idx(ix, iq)];
            fp[idx(ix, iq)] = -apdq[idx(ix, iq)];
        }
    }
    amdq.clear();
    apdq.clear();

    std::vector<double> dtdx(nCells, 0.0);
    for (std::size_t ix = 0; ix < nCells; ++ix)
        dtdx[ix] = dt / dx[ix];

    // Second-order correction: for each wave, sign(s) * 0.5 * w * (1 - dtdx_mean * |s|), where
    // dtdx_mean is the mean of the two cells beside the interface. Example: s = 2, dtdx = 0.25 on
    // both sides and w = 1 add 0.25. It is added to fm and fp alike.
    if (limiterOn == 1) {
        std::vector<double> flx(nValues, 0.0);
        limitWaves(fwave.data(), fspeed.data());
        for (int ix = nbc; ix <= nbc + inx; ++ix) {
            for (int iq = 0; iq < nq; ++iq) {
                for (int iw = 0; iw < nw; ++iw) {
                    const double s = fspeed[static_cast<std::size_t>(nxnw(ix, iw))];
                    const double w = fwave[static_cast<std::size_t>(nxnqnw(ix, iq, iw))];
                    double& f = flx[idx(ix, iq)];
                    f += signOf(s) * 0.5 * w *
                         (1.0 - 0.5 * (dtdx[static_cast<std::size_t>(ix - 1)] + dtdx[static_cast<std::size_t>(ix)]) *
                                    std::fabs(s));
                    if (f == std::numeric_limits<double>::infinity()) {
                        std::cout << "flx[nxnq(" << ix << "," << iq << ")] = " << f << std::endl;
                        std::cout << "fspeed = " << s << std::endl;
                        std::cout << "fwave = " << w << std::endl;
                        std::cout << ", iw = " << iw << std::endl;
                    }
                }
            }
        }
        // Entries of flx outside the interfaces filled above stay 0 and add nothing.
        for (int ix = nbc - 1; ix <= nx - nbc; ++ix) {
            for (int iq = 0; iq < nq; ++iq) {
                fp[idx(ix, iq)] += flx[idx(ix, iq)];
                fm[idx(ix, iq)] += flx[idx(ix, iq)];
            }
        }
        // Positivity: no cell gives away more than it holds.
        for (int ix = 1; ix <= nx - 2; ++ix) {
            // out is the area that would leave cell ix this step: outflow through the right
            // interface (fm > 0) plus outflow through the left one (fp < 0), times dt/dx. Example:
            // A = 0.3 and out = 0.6 give ratio 0.5, which halves both outward fluxes.
            const double out =
                (std::max(fm[idx(ix + 1, 0)], 0.0) - std::min(fp[idx(ix, 0)], 0.0)) * dtdx[static_cast<std::size_t>(ix)];
            double ratio = 1.0;
            if (out > 1e-9)
                ratio = std::max(0.0, std::min(1.0, at(ix, 0) / out));
            if (ratio < 1.0) {
                // Only the outward side is scaled, and the gap d = fp - fm is kept, so each
                // component's fluctuation jump survives. For the area d is 0, so both sides stay
                // equal and the limit stays conservative.
                if (fm[idx(ix + 1, 0)] > 0.0) {
                    for (int iq = 0; iq < nq; ++iq) {
                        const double d = fp[idx(ix + 1, iq)] - fm[idx(ix + 1, iq)];
                        fm[idx(ix + 1, iq)] *= ratio;
                        fp[idx(ix + 1, iq)] = fm[idx(ix + 1, iq)] + d;
                    }
                }
                if (fp[idx(ix, 0)] < 0.0) {
                    for (int iq = 0; iq < nq; ++iq) {
                        const double d = fp[idx(ix, iq)] - fm[idx(ix, iq)];
                        fp[idx(ix, iq)] *= ratio;
                        fm[idx(ix, iq)] = fp[idx(ix, iq)] - d;
                    }
                }
            }
        }
    }
    fwave.clear();

    cfl = 0.0;
    // Area volume through interfaces nbc and nbc + inx over the step, each positive when water
    // enters the reach.
    boundaryFluxLeft = fp[idx(nbc, 0)] * dt;
    boundaryFluxRight = -fm[idx(nbc + inx, 0)] * dt;

    for (int ix = nbc; ix <= nx - nbc - 1; ++ix) {
        const std::size_t c = static_cast<std::size_t>(ix);
        for (int iq = 0; iq < nq; ++iq) {
            at(ix, iq) = at(ix, iq) - (fm[idx(ix + 1, iq)] - fp[idx(ix, iq)]) * dtdx[c];
            if (fm[idx(ix + 1, iq)] == std::numeric_limits<double>::infinity()) {
                std::cout << "Error : " << std::endl;
                std::cout << "fm[" << ix + 1 << "," << iq << "] = " << fm[idx(ix + 1, iq)] << std::endl;
            }
            if (fp[idx(ix, iq)] == std::numeric_limits<double>::infinity()) {
                std::cout << "Error : " << std::endl;
                std::cout << "fp[" << ix << "," << iq << "] = " << fp[idx(ix, iq)] << std::endl;
            }
        }
        if (at(ix, 0) < dryLimit) {
            // The positivity limit empties a cell up to round-off: no negative area.
            if (at(ix, 0) < 0.0)
                at(ix, 0) = 0.0;
            for (int iq = 1; iq < nq; ++iq)
                at(ix, iq) = 0.0;
        }
        for (int iw = 0; iw < nw; ++iw) {
            const double s = fspeed[static_cast<std::size_t>(nxnw(ix, iw))];
            // A positive speed at interface ix moves into cell ix and a negative one into cell ix
            // - 1, so each is scaled by the dt/dx of the cell it enters; dtdx[c - 1] needs nbc >=
            // 1.
            cfl = std::max({cfl, dtdx[c] * s, -dtdx[c - 1] * s});
        }
        if (std::isnan(at(ix, 0)))
            std::cout << "Error, q is not valid for ix = " << ix << std::endl << "Press return to continue" << std::endl;
    }

    // Semi-implicit Manning friction: Q / (1 + dt g n^2 |Q| / (R43 A)) shrinks Q but never flips
    // its sign. Example: Q = 2, A = 2, R43 = 1, n = 0.03, dt = 1 and gravity = 9.81 give divisor
    // 1.0088, so Q becomes about 1.9825.
    if (frictionOn > 0) {
        for (int ix = nbc; ix <= nx - nbc - 1; ++ix) {
            const double A = at(ix, 0);
            // A dry cell already rests (its discharge is 0 above).
            if (!(A >= dryLimit))
                continue;
            double& Q = at(ix, 1);
            const double n = checkedAt(crossSections, ix).ManningOfA(A);
            const double R43 = std::pow(rhyOfA(ix, A), 1.3333333333333333);
            // A product within 1e-9 of zero would make the divisor blow up, so the discharge is
            // set to 0 instead.
            if (std::fabs(R43 * A) > 1e-9)
                Q = Q / (1.0 + dt * gravity * n * n * std::fabs(Q) / (R43 * A));
            else
                Q = 0.0;
        }
    }

    // Taken after friction: the discharge of the outermost cells 0 and nx - 1 times dt, and the
    // area times dx summed over the real cells.
    massIn = at(0, 1) * dt;
    massOut = at(nx - 1, 1) * dt;
    massStored = 0.0;
    for (int ix = nbc; ix <= nx - nbc - 1; ++ix)
        massStored += at(ix, 0) * dx[static_cast<std::size_t>(ix)];
    massError = massOut - massIn + massStored;

    for (CrossSection& s : crossSections)
        s.clearResultCaches();
    return 0;
}
