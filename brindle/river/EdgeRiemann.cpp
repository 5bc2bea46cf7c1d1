// The Riemann solver of a reach: at every real interface the jump between
// the two cells (flow area A, discharge Q, over a bed that may jump) is split
// into three f-waves with their speeds, after the augmented solver for
// shallow water over topography (two outer waves with Einfeldt-type speeds, a
// middle wave that can correct a rarefaction, a stationary wave for the bed
// step), written for cross sections: the depth becomes the area, g*h*h/2 the
// pressure integral and g*h the value g*A/width.
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

// Bound on the growth of the start value of the two-shock middle area.
constexpr int kMaxStartDoublings = 60;

} // namespace

double Edge::rarefactionIntegral(int ix, double A1, double A2)
{
    // Integrand c(A)/A with c = sqrt(g*A/width), taken as 0 at or below epsilon so that a dry end
    // adds nothing.
    const auto w = [this, ix](double A) { return A > epsilon ? std::sqrt(GAOverBOfA(ix, A)) / A : 0.0; };
    // One Simpson panel over [A1, A2]; the sign follows A2 - A1. If the integrand were a constant
    // w, the result would be (A2 - A1) * w.
    return (A2 - A1) / 6.0 * (w(A1) + 4.0 * w((A1 + A2) * 0.5) + w(A2));
}

double Edge::shockRelation(int ix, double A1, double A2)
{
    // Water running onto a dry bed has no shock: its front follows the
    // rarefaction relation (the shock relation divides by the dry area).
    if (A1 <= epsilon || A2 <= epsilon)
        return signOf(A2 - A1) * std::fabs(rarefactionIntegral(ix, std::min(A1, A2), std::max(A1, A2)));
    const double I1 = PressureForceOfA(ix, A1);
    const double I2 = PressureForceOfA(ix, A2);
    // The velocity jump across a shock, from the pressure integrals of both areas. Its magnitude
    // is symmetric in the two areas, so swapping them only flips the sign.
    return signOf(A2 - A1) * std::sqrt(std::fabs((I2 - I1) * (A2 - A1) / (A2 * A1)));
}

// The root condition for the middle area: each side takes the rarefaction term when its own area
// exceeds Astar, the shock term otherwise. A rarefaction term rises with Astar, since its negative
// integral shrinks, and bisectMiddleArea relies on phi rising overall. At a root, uL - left = uR +
// right is the middle velocity.
double Edge::phiMiddleArea(double Astar, int L, double AL, int R, double AR, double uL, double uR)
{
    const bool leftRarefaction = AL > Astar;
    const bool rightRarefaction = AR > Astar;
    const double left = leftRarefaction ? -rarefactionIntegral(L, Astar, AL) : shockRelation(L, AL, Astar);
    const double right = rightRarefaction ? -rarefactionIntegral(R, Astar, AR) : shockRelation(R, AR, Astar);
    return uR - uL + left + right;
}

// d/dA of the rarefaction integral at A: c(A) / A.
double Edge::rarefactionSlope(int ix, double A)
{
    // sqrt(9.81 / (width * A)) equals sqrt(9.81 * A / width) / A, with the width taken at the
    // depth that A gives.
    return std::sqrt(9.81 / (WidthOfHeight(ix, HeightOfA(ix, A)) * A));
}

// d/db of shockRelation(ix, a, b): the slope of the velocity jump across a
// shock from the cell area a to the middle area b.
double Edge::shockSlope(int ix, double a, double b)
{
    // At almost equal areas the shock formula below comes close to 0/0. Within 1e-5, the
    // rarefaction slope, which the shock slope meets in that limit, is used instead.
    if (std::fabs(a - b) < 1e-5)
        return rarefactionSlope(ix, b);
    const double Ia = PressureForceOfA(ix, a);
    const double Ib = PressureForceOfA(ix, b);
    const double p = a * b * (b - a) * (Ib - Ia);
    return signOf(b - a) * 0.5 * (GAOverBOfA(ix, b) * b * (b - a) + a * (Ib - Ia)) / (b * std::sqrt(p));
}

// d/dx of phiMiddleArea at the middle area x.
double Edge::middleStateSlope(double x, int L, double AL, int R, double AR)
{
    // Each side takes the slope of the same branch that phiMiddleArea picks for it at x.
    const double left = AL > x ? rarefactionSlope(L, x) : shockSlope(L, AL, x);
    const double right = AR > x ? rarefactionSlope(R, x) : shockSlope(R, AR, x);
    return left + right;
}

double Edge::newtonMiddleArea(double x0, int L, int R, double AL, double AR, double uL, double uR, double tol,
                              int maxIter)
{
    // Newton's method with the analytic slope. Each step is clamped at 1e-5 so the area stays
    // positive, and the loop stops once a step moves x by tol or less. On a flat slope it stops if
    // |phi| < tol, else it moves x halfway back to x0. After maxIter steps the last iterate is
    // returned whether it converged or not.
    double x = x0;
    for (int n = 0; n < maxIter; ++n) {
        const double f = phiMiddleArea(x, L, AL, R, AR, uL, uR);
        const double d = middleStateSlope(x, L, AL, R, AR);
        if (std::fabs(d) > 1e-9) {
            const double next = std::max(1e-5, x - f / d);
            const double change = std::fabs(next - x);
            x = next;
            if (change <= tol)
                break;
        } else {
            if (std::fabs(f) < tol)
                break;
            x = (x + x0) / 2.0;
        }
    }
    return x;
}

double Edge::bisectMiddleArea(double lo, double hi, int L, int R, double AL, double AR, double uL, double uR,
                              double tol, int maxIter)
{
    // Assumes phi rises with the area, so a positive phi at mid moves hi down and otherwise lo
    // moves up. Example: lo = 0, hi = 8 and phi(4) > 0 give [0, 4]. Stops early once |phi| < tol
    // and returns the middle of the last bracket.
    for (int n = 0; n < maxIter; ++n) {
        const double mid = (lo + hi) / 2.0;
        const double phi = phiMiddleArea(mid, L, AL, R, AR, uL, uR);
        if (phi > 0.0)
            hi = mid;
        else
            lo = mid;
        if (std::fabs(phi) < tol)
            break;
    }
    return (lo + hi) / 2.0;
}

double Edge::newtonMiddleAreaNumeric(double lo, double hi, int L, int R, double AL, double AR, double uL, double uR,
                                     double tol, int maxIter)
{
    // Newton from the middle of [lo, hi], with a central-difference slope over ±1e-5. A slope of
    // 1e-9 or less hands over to bisection on the original bracket, with the iterations that are
    // left.
    const double x0 = (lo + hi) / 2.0;
    double x = x0;
    for (int n = 0; n < maxIter; ++n) {
        const double f = phiMiddleArea(x, L, AL, R, AR, uL, uR);
        const double d = (phiMiddleArea(x + 1e-5, L, AL, R, AR, uL, uR) -
                          phiMiddleArea(x - 1e-5, L, AL, R, AR, uL, uR)) /
                         2e-5;
        if (d <= 1e-9)
            return bisectMiddleArea(lo, hi, L, R, AL, AR, uL, uR, tol, maxIter - n);
        const double next = std::max(1e-5, x - f / d);
        const double change = std::fabs(next - x);
        x = next;
        if (change <= tol)
            break;
    }
    return x;
}

double Edge::getDischargeForArea(int ix, double Astar, double A, double Q)
{
    // Returns (u + f) * Astar, where f is the term phiMiddleArea uses for the right side. At a
    // root of phi this is the middle discharge seen from a right state. A dry cell counts as u =
    // 0, and Astar below epsilon gives 0.
    if (Astar < epsilon)
        return 0.0;
    const double u = A > epsilon ? Q / A : 0.0;
    if (A > Astar)
        return (u - rarefactionIntegral(ix, Astar, A)) * Astar;
    return (u + shockRelation(ix, A, Astar)) * Astar;
}

int Edge::riemannType(int L, double AL, int R, double AR, double uL, double uR, int& type, double& Astar,
                      double& s1m, double& s2m)
{
    const double Amin = std::min(AL, AR);
    const double Amax = std::max(AL, AR);
    // m is the cell with the smaller area, or R when the areas are equal; its section serves for
    // both test integrals below.
    const int m = AL < AR ? L : R;
    // With a dry side, Astar = 0, both speeds are equal, and type keeps the caller's value. The
    // negated test also takes NaN here.
    if (!(Amin > 0.0)) {
        Astar = 0.0;
        s1m = s2m = uL + uR + rarefactionIntegral(m, Amin, Amax);
        return 0;
    }
    const double du = uR - uL;
    const double Rm = rarefactionIntegral(m, Amin, Amax);
    const double Sm = shockRelation(m, Amin, Amax);
    const auto c = [this](int ix, double A) { return std::sqrt(GAOverBOfA(ix, A)); };
    // phi at Amin equals du - Rm. If that is positive, even a rarefaction from Amax down to Amin
    // cannot take up the velocity jump: both waves are rarefactions (type 3) and the root lies
    // below Amin, where Newton starts.
    if (du - Rm > 0.0) {
        type = 3;
        Astar = newtonMiddleArea(Amin, L, R, AL, AR, uL, uR, 1e-12, 5);
        // For two rarefactions these are u* - c and u* + c at the middle area, with u* = uL + R_L
        // = uR - R_R.
        s1m = uL - c(L, Astar) + rarefactionIntegral(L, Astar, AL);
        s2m = uR + c(R, Astar) - rarefactionIntegral(R, Astar, AR);
    } else if (du + Sm < 0.0) {
        type = 0;
        int budget = 5;
        // The start value doubles the depth on the right section until phi is no longer negative,
        // at most kMaxStartDoublings times. Each doubling adds two Newton iterations: none leaves
        // a budget of 5, one gives 7. Newton itself starts at Amax.
        double A0 = AOfHeigth(R, 2.0 * HeightOfA(R, Amax));
        for (int n = 0; n < kMaxStartDoublings && phiMiddleArea(A0, L, AL, R, AR, uL, uR) < 0.0; ++n) {
            A0 = AOfHeigth(R, 2.0 * HeightOfA(R, A0));
            budget += 2;
        }
        Astar = newtonMiddleArea(Amax, L, R, AL, AR, uL, uR, 1e-12, budget);
        s1m = uL - c(L, Astar) - shockRelation(L, AL, Astar);
        s2m = uR + c(R, Astar) + shockRelation(R, AR, Astar);
    } else {
        // Otherwise the root lies between Amin and Amax, with one shock and one rarefaction. Type
        // 1 applies when the left area is the larger, type 2 otherwise, and X is the rarefaction
        // integral of that larger side.
        Astar = newtonMiddleArea((Amin + Amax) / 2.0, L, R, AL, AR, uL, uR, 1e-12, 5);
        double X = 0.0;
        if (AL > AR) {
            type = 1;
            X = rarefactionIntegral(L, Astar, AL);
        } else {
            type = 2;
            X = rarefactionIntegral(R, Astar, AR);
        }
        s1m = uL - c(L, Astar) + X;
        s2m = uR + c(R, Astar) + X;
    }
    return 0;
}

int Edge::solveRiemannProblems(const double* qr, const double* ql, const double* auxr, const double* auxl,
                               double* fspeedOut, double* fwave, double* amdq, double* apdq)
{
    const double g = gravity;
    const double tol = epsilon;
    // Runs over interfaces nbc to nbc + inx, inx + 1 in all. Interface ix lies between cell ix - 1
    // (state from ql) and cell ix (state from qr), so the first and the last face a ghost cell.
    for (int ix = nbc; ix <= nbc + inx; ++ix) {
        // Cleared first, so an interface left by a continue below carries zero speeds and waves.
        for (int iw = 0; iw < nw; ++iw) {
            fspeedOut[nxnw(ix, iw)] = 0.0;
            for (int iq = 0; iq < nq; ++iq)
                fwave[nxnqnw(ix, iq, iw)] = 0.0;
        }
        double lambda[4] = {0.0, 0.0, 0.0, 0.0};
        double beta[4] = {0.0, 0.0, 0.0, 0.0};
        double del[4] = {0.0, 0.0, 0.0, 0.0};
        double r[4][4] = {};

        const int L = ix - 1;
        const int R = ix;
        double AL = ql[nxnq(L, 0)];
        double QL = ql[nxnq(L, 1)];
        double AR = qr[nxnq(R, 0)];
        double QR = qr[nxnq(R, 1)];
        if (AR <= dryLimit && AL <= dryLimit)
            continue;
        double bL = auxl[nxnaux(L, 0)];
        double bR = auxr[nxnaux(R, 0)];
        double uL = 0.0;
        double uR = 0.0;
        // An area at or below dryLimit counts as exactly dry with zero discharge, so the == 0.0
        // tests below see it.
        if (AL <= dryLimit) {
            AL = 0.0;
            QL = 0.0;
        } else {
            uL = QL / AL;
        }
        if (AR <= dryLimit) {
            AR = 0.0;
            QR = 0.0;
        } else {
            uR = QR / AR;
        }

        // A cell whose area is unset by riemannType (a dry side) gets no
        // rarefaction corrector.
        int type = 0;
        double Astar = 0.0;
        double s1m = 0.0;
        double s2m = 0.0;
        int wall = 0;
        // Handles a dry left cell whose bed stands above the right water surface. A mirrored
        // problem (same state, reversed velocity) is solved. If the bed also tops the surface at
        // its middle area, the interface acts as a wall and the left state mirrors the right.
        // Example: bL = 5, bR = 2 and right depth 1 test 5 > 3.
        if (AL == 0.0 && AR > 0.0) {
            if (bL > HeightOfA(R, AR) + bR) {
                riemannType(R, AR, R, AR, -uR, uR, type, Astar, s1m, s2m);
                if (bL > HeightOfA(R, Astar) + bR) {
                    AL = AR;
                    uL = -uR;
                    QL = -QR;
                    bL = bR;
                    wall = 1;
                }
            }
        } else if (AR == 0.0 && AL > 0.0) {
            if (bR > HeightOfA(L, AL) + bL) {
                riemannType(L, AL, L, AL, uL, -uL, type, Astar, s1m, s2m);
                if (bR > HeightOfA(L, Astar) + bL) {
                    AR = AL;
                    uR = -uL;
                    QR = -QL;
                    bR = bL;
                    wall = 2;
                }
            }
        }

        const double c2L = GAOverBOfA(L, AL);
        const double c2R = GAOverBOfA(R, AR);
        const double IL = PressureForceOfA(L, AL);
        const double IR = PressureForceOfA(R, AR);
        // These are the jumps in area, discharge, momentum flux A*u*u + I, and bed. del[1] and
        // del[2] are the flux differences that the f-waves split.
        del[0] = AR - AL;
        del[1] = AR * uR - AL * uL;
        del[2] = AR * uR * uR - AL * uL * uL + IR - IL;
        del[3] = bR - bL;

        // A wall keeps the type and speeds of its mirrored problem. In every other case, including
        // a wall test that found no wall, type is reset and the actual problem is solved.
        if (wall == 0) {
            type = 0;
            riemannType(L, AL, R, AR, uL, uR, type, Astar, s1m, s2m);
        }

        // Average velocity weighted by sqrt(A). The denominator is positive because an interface
        // with both sides dry was skipped above.
        const double uhat = (uL * std::sqrt(AL) + uR * std::sqrt(AR)) / (std::sqrt(AL) + std::sqrt(AR));
        const double Am = (AL + AR) / 2.0;
        double cRhat = 0.0;
        double cLhat = 0.0;
        double c2Rh = 0.0;
        double c2Lh = 0.0;
        const bool areasDiffer = std::fabs(AR - AL) > epsilon;
        // With unequal areas, each speed comes from a difference quotient of one section's
        // pressure integral between the two areas. Near-equal areas would divide by almost 0, so
        // sqrt(g*A/width) at the mean area is used instead.
        if (areasDiffer) {
            cRhat = std::sqrt((IR - PressureForceOfA(R, AL)) / (AR - AL));
            cLhat = std::sqrt((PressureForceOfA(L, AR) - IL) / (AR - AL));
        } else {
            c2Rh = GAOverBOfA(R, Am);
            c2Lh = GAOverBOfA(L, Am);
            cRhat = std::sqrt(c2Rh);
            cLhat = std::sqrt(c2Lh);
        }

        const double sE1 = std::min({s2m, uhat - cLhat, uL - std::sqrt(c2L)});
        const double sE2 = std::max({s1m, uhat + cRhat, uR + std::sqrt(c2R)});
        const double sdelta = sE2 - sE1;
        // This test also catches a NaN spread; the speeds and waves of this interface stay zero
        // from the clearing above.
        if (!(sdelta > 0.0)) {
            std::cout << "Warning in Edge::solveRiemannProblems, no spread of the wave speeds at ix = " << ix
                      << ", the interface is left without waves" << std::endl;
            continue;
        }
        lambda[0] = sE1;
        lambda[1] = (sE1 + sE2) / 2.0;
        lambda[2] = sE2;
        lambda[3] = 0.0;

        bool corrector = false;
        if (type > 0) {
            const double cL = std::sqrt(GAOverBOfA(L, Astar));
            const double cR = std::sqrt(GAOverBOfA(R, Astar));
            // rare1 is the width of a left rarefaction fan, from uL - c at the cell to the
            // middle-state speed uL + R_L - c(Astar); rare2 is the same width on the right.
            const double rare1 = std::sqrt(c2L) - cL + rarefactionIntegral(L, Astar, AL);
            const double rare2 = std::sqrt(c2R) - cR + rarefactionIntegral(R, Astar, AR);
            const double raremin = s2m * sE2 < 0.0 ? 0.2 : 0.5;
            const double rare = std::max(rare1, rare2);
            // The middle wave moves to a fan edge when the wider fan spans between raremin and 0.9
            // of the spread. Example: sdelta = 10 and raremin = 0.5 need a width between 5 and 9.
            if (raremin * sdelta < rare && rare < 0.9 * sdelta) {
                corrector = true;
                lambda[1] = rare1 > rare2 ? s1m : s2m;
            }
        }

        // The columns of the three waves are (1, λ, λ*λ) in the area, discharge and momentum rows;
        // the bed row is 0.
        for (int k = 0; k < 3; ++k) {
            r[0][k] = 1.0;
            r[1][k] = lambda[k];
            r[2][k] = lambda[k] * lambda[k];
            r[3][k] = 0.0;
        }
        // AHLL is the HLL estimate of the middle area. When it falls below a fifth of the smaller
        // area, or when there is no corrector, the middle wave's vector becomes (0, 0, 1) and
        // carries only a momentum-flux jump.
        const double AHLL = (QL - QR + AR * sE2 - AL * sE1) / sdelta;
        if (0.2 * std::min(AL, AR) > AHLL || !corrector) {
            r[0][1] = 0.0;
            r[1][1] = 0.0;
            r[2][1] = 1.0;
            r[3][1] = 0.0;
        }

        // Stationary wave of the bed step.
        const double delb = bR - bL;
        const double ubar = (uL + uR) / 2.0;
        double dhdA = 0.0;
        double c2bar = 0.0;
        if (areasDiffer) {
            dhdA = (HeightOfA(R, AR) - HeightOfA(L, AL)) / (AR - AL);
            c2bar = (IR - IL) / (AR - AL);
        } else {
            dhdA = InverseWidthOfA(R, Am);
            c2bar = (c2Rh + c2Lh) / 2.0;
        }
        const double s1s2bar = ubar * ubar - g * (AL + AR) / 2.0 * dhdA;
        const double s1s2tilde = std::max(uL * uR, 0.0) - c2bar;
        // zbar is the mean water surface, and dAflat is the area jump the two sections would have
        // with water at zbar on both sides. Example: bL = 1, bR = 2 and both depths 1 give zbar =
        // 2.5 and depths 1.5 and 0.5, so dAflat = A_R(0.5) - A_L(1.5).
        const double zbar =
            (bL + bR + std::max(HeightOfA(L, AL), 0.0) + std::max(HeightOfA(R, AR), 0.0)) / 2.0;
        const double dAflat = AOfHeigth(R, std::max(zbar - bR, 0.0)) - AOfHeigth(L, std::max(zbar - bL, 0.0));
        double lo = 0.0;
        double hi = 0.0;
        // lo and hi bound r[0][3], the area change per unit of bed step. For a flat bed both stay
        // 0, so the bed wave carries no area. In the two-sided case the min keeps lo ≤ hi.
        if (delb != 0.0) {
            if (sE1 < -tol && sE2 > tol) {
                hi = -dAflat / delb;
                const double K = delb > 0.0 ? sdelta / sE1 * AHLL : sdelta / sE2 * AHLL;
                lo = std::min(K / delb, hi);
            } else {
                if (sE1 > tol)
                    hi = delb > 0.0 ? std::max(sdelta / sE1 * AHLL / delb, 0.0) : std::max(-AL / delb, 0.0);
                if (sE2 < -tol)
                    hi = delb > 0.0 ? std::max(AR / delb, 0.0) : std::max(sdelta / sE2 * AHLL / delb, 0.0);
            }
        }
        // If any of the speed products falls below tol (near-critical flow or a sign change), the
        // simpler coefficients are used, avoiding a division by a small s1s2bar.
        const bool sonic = s1s2bar * s1s2tilde < tol || s1s2bar * sE1 * sE2 < tol || s1s2tilde * sE1 * sE2 < tol;
        double c0 = 0.0;
        double cc2 = 0.0;
        if (sonic) {
            c0 = 0.0;
            cc2 = -g * (AL + AR) / 2.0;
        } else {
            c0 = g * (AL + AR) / 2.0 / s1s2bar;
            cc2 = -g * (AL + AR) / 2.0 * s1s2tilde / s1s2bar;
        }
        // The area entry is clamped to [lo, hi] and the momentum entry to [-g*max(AL, AR),
        // -g*min(AL, AR)]. Example: AL = 2, AR = 4 and g = 9.81 give [-39.24, -19.62].
        r[0][3] = std::min(hi, std::max(lo, c0));
        r[1][3] = 0.0;
        r[2][3] = std::min(-g * std::min(AL, AR), std::max(-g * std::max(AL, AR), cc2));
        r[3][3] = 1.0;
        // A real bed step is taken out of the jumps along the bed wave, which also brings del[3]
        // to 0. For a step of 1e-5 or less, only the flat-water area jump and its momentum term
        // are taken out.
        if (std::fabs(delb) > 1e-5) {
            for (int k = 0; k < 4; ++k)
                del[k] -= delb * r[k][3];
        } else {
            del[0] -= dAflat;
            del[2] += s1s2tilde * dAflat;
        }

        // Wave strengths by Cramer's rule on the 3 x 3 block.
        const auto det3 = [](double a00, double a01, double a02, double a10, double a11, double a12, double a20,
                             double a21, double a22) {
            return a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
        };
        // The determinant is expanded along the first row. Cramer's rule below replaces one column
        // at a time with del.
        const double det1 = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]);
        const double det2 = r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]);
        const double det3v = r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
        const double det = det1 - det2 + det3v;
        // Only an exact zero takes this branch; beta keeps its zeros and the whole state of the
        // edge is printed.
        if (det == 0.0) {
            // No decomposition: the interface gets no waves.
            std::cout << "determinant of matrix of eigenvectors is zero" << std::endl;
            std::cout << "Al = " << AL << " Ar = " << AR << " Ql = " << QL << " Qr = " << QR << std::endl;
            std::cout << "hl = " << HeightOfA(L, AL) << " hr = " << HeightOfA(R, AR) << std::endl;
            std::cout << "det1 = " << det1 << " det2 = " << det2 << " det3 = " << det3v << std::endl;
            for (int i = 0; i < nx; ++i)
                std::cout << "A[" << i << "] = " << q[static_cast<std::size_t>(nxnq(i, 0))] << " " << "Q[" << i
                          << "] = " << q[static_cast<std::size_t>(nxnq(i, 1))] << std::endl;
            std::cout << "Warning: the wave strengths at ix = " << ix << " are set to 0" << std::endl;
        } else {
            if (std::fabs(det) < 1e-99)
                std::cout << "determinant of matrix of eigenvectors is  poorly conditioned" << std::endl;
            beta[0] = det3(del[0], r[0][1], r[0][2], del[1], r[1][1], r[1][2], del[2], r[2][1], r[2][2]) / det;
            beta[1] = det3(r[0][0], del[0], r[0][2], r[1][0], del[1], r[1][2], r[2][0], del[2], r[2][2]) / det;
            beta[2] = det3(r[0][0], r[0][1], del[0], r[1][0], r[1][1], del[1], r[2][0], r[2][1], del[2]) / det;
        }
        // The bed wave gets no strength because its part was already taken out of del.
        beta[3] = 0.0;

        // At a wall, the waves toward the dry side are dropped: the first two for a left wall, the
        // last two for a right wall.
        if (wall == 1) {
            lambda[0] = lambda[1] = 0.0;
            beta[0] = beta[1] = 0.0;
        } else if (wall == 2) {
            lambda[1] = lambda[2] = 0.0;
            beta[1] = beta[2] = 0.0;
        }

        for (int iw = 0; iw < nw; ++iw) {
            fspeedOut[nxnw(ix, iw)] = lambda[iw];
            // The f-wave entries for the area and discharge equations are the discharge and
            // momentum rows times the strength.
            fwave[nxnqnw(ix, 0, iw)] = r[1][iw] * beta[iw];
            fwave[nxnqnw(ix, 1, iw)] = r[2][iw] * beta[iw];
            for (int iq = 0; iq < 2; ++iq) {
                // This check compares with +infinity only.
                if (fwave[nxnqnw(ix, iq, iw)] == std::numeric_limits<double>::infinity())
                    std::cout << "fwave is infinity for ix = " << ix << " iq = " << iq << " and iw = " << iw
                              << std::endl;
            }
        }
    }

    // Each f-wave goes to amdq or apdq by the sign of its speed, half to each at speed 0. Example:
    // speeds -2, 0, 3 with f-waves 1, 2, 4 give amdq 2 and apdq 5.
    for (int ix = nbc; ix <= nbc + inx; ++ix) {
        for (int iq = 0; iq < nq; ++iq) {
            double minus = 0.0;
            double plus = 0.0;
            for (int iw = 0; iw < nw; ++iw) {
                const double s = fspeedOut[nxnw(ix, iw)];
                const double f = fwave[nxnqnw(ix, iq, iw)];
                if (s < 0.0) {
                    minus += f;
                } else if (s > 0.0) {
                    plus += f;
                } else {
                    minus += 0.5 * f;
                    plus += 0.5 * f;
                }
            }
            amdq[nxnq(ix, iq)] = minus;
            apdq[nxnq(ix, iq)] = plus;
        }
    }
    return 0;
}
