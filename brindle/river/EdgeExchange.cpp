// Coupling of a reach to the water beside it and to its junctions: the
// interval to the next exchange with the surface, extractable and exchanged
// volumes, volume changes of single cells, and per-cell Courant number,
// energy height and bend superelevation.
#include "brindle/river/Edge.h"

#include "brindle/river/FlowSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

// For each inner cell, estimates how long its level needs to reach the lower bank. The last one or
// two stored states are used, and the smallest estimate over all cells is returned. Example: bank
// 10, z1 = 8, z2 = 9 and dT = 60 give (10 − 9)·60/(9 − 8) = 60.
double Edge::getDeltaToNextExchangeTimestep(double minimumDelta, double maximumDelta) const
{
    const std::size_t n = timestore.size();
    if (riverDebugLevel != 0) {
        std::cout << "[Edge::getDeltaToNextExchangeTimestep] begin" << std::endl;
        std::cout << "size of timestore = " << n << std::endl;
    }
    // Without a stored state there is no level to start from, so the call throws.
    if (n == 0)
        throw RiverError("Error in Edge::getDeltaToNextExchangeTimestep, no initial timestep stored\n"
                         "Aborting the program");
    double result = maximumDelta;
    const std::vector<double>& last = checkedAt(stateStore, static_cast<long long>(n) - 1);
    double dT = 0.0;
    if (n >= 2) {
        dT = timestore[n - 1] - timestore[n - 2];
        if (riverDebugLevel != 0)
            std::cout << "Time difference between the last two stored timesteps :" << dT << std::endl;
    }
    for (int ix = nbc; ix <= nx - nbc - 1; ++ix) {
        const CrossSection& s = checkedAt(crossSections, ix);
        const double bank = std::min(s.leftBankElevation, s.rightBankElevation);
        const double z2 = ZetaOfA(ix, checkedAt(last, nxnq(ix, 0)));
        double d = 0.0;
        if (n == 1) {
            // With one state there is no rate, so the bank's free height, as a fraction of the
            // bank elevation, scales maximumDelta. Example: bank 10 and z2 = 5 give
            // maximumDelta/2. A level above the bank, or a bank at 0, gives minimumDelta.
            d = (z2 > bank || std::fabs(bank) < 1e-9) ? minimumDelta : (bank - z2) * maximumDelta / bank;
        } else {
            const double z1 = ZetaOfA(ix, checkedAt(checkedAt(stateStore, static_cast<long long>(n) - 2), nxnq(ix, 0)));
            if (z2 > bank)
                d = minimumDelta;
            else if (std::fabs(z2 - z1) > 1e-9)
                d = std::min(maximumDelta, (bank - z2) * dT / (z2 - z1));
            else
                d = z1 >= bank ? minimumDelta : maximumDelta;
            d = std::max(minimumDelta, d);
        }
        result = std::min(result, d);
    }
    if (riverDebugLevel != 0)
        std::cout << "[Edge::getDeltaToNextTimestep] delta_t_min = " << result << std::endl;
    return result;
}

// Returns 2 for an index outside 0..nx - 1, else 0. The volume is the area above the bank level
// times dx, never negative. minBankArea keeps the bank area, or the present area when AOfZeta
// rejects the level.
int Edge::getMaxExtractableVolume(int ix, double minBankElev, double& volume)
{
    if (ix < 0 || ix > nx - 1)
        return 2;
    CrossSection& s = checkedAt(crossSections, ix);
    // A bank level under the bed is replaced by the lower bank only while debug output is on.
    if (minBankElev < s.getLowestLevel() && riverDebugLevel > 0) {
        std::cout << "Invalid minBankElev in Edge::getMaxExtractableVolume" << std::endl;
        std::cout << "Value is below the crossSections lowest elevation" << std::endl;
        std::cout << "The minimum of the crossSections banks is used instead" << std::endl;
        minBankElev = std::min(s.leftBankElevation, s.rightBankElevation);
    }
    const double A = checkedAt(q, nxnq(ix, 0));
    try {
        const double Abank = AOfZeta(ix, minBankElev);
        volume = std::max(A - Abank, 0.0) * checkedAt(dx, ix);
        s.minBankArea = Abank;
    } catch (const std::invalid_argument& e) {
        if (riverDebugLevel > 0) {
            std::cout << "Invalid argument in Edge::getMaxExtractableVolume: " << e.what() << std::endl;
            std::cout << "It is assumed that no water is extractable" << std::endl;
        }
        volume = 0.0;
        s.minBankArea = A;
    }
    return 0;
}

// Averages the depth over stored states whose times lie in [tStart, tEnd], both ends included.
// calcOverflowDischarge gets that depth and the interval length.
double Edge::getExchangeVolumeForCell(int ix, double otherDepth, double otherGround, double crestLength,
                                      bool useRightBank, double tStart, double tEnd) const
{
    if (ix < 0 || ix >= static_cast<int>(crossSections.size()))
        throw RiverError("Error index out of bounds in Edge::getExchangeVolumeForCell\nAborting the program");
    const CrossSection& s = crossSections[static_cast<std::size_t>(ix)];
    double sum = 0.0;
    int count = 0;
    for (std::size_t k = 0; k < timestore.size(); ++k) {
        const double t = timestore[k];
        if (tStart <= t && t <= tEnd) {
            sum += s.HeightOfA(checkedAt(checkedAt(stateStore, static_cast<long long>(k)), nxnq(ix, 0)));
            ++count;
        }
    }
    // No state stored inside the interval: the present depth stands for it.
    const double depth = count > 0 ? sum / count : s.HeightOfA(checkedAt(q, nxnq(ix, 0)));
    return s.calcOverflowDischarge(otherDepth, otherGround, crestLength, depth, useRightBank, tEnd - tStart);
}

double Edge::getVolume() const
{
    double volume = 0.0;
    // Sums area·dx over the inx cells from nbc on, leaving the ghosts out.
    for (int ix = nbc; ix <= nbc + inx - 1; ++ix)
        volume += checkedAt(q, nxnq(ix, 0)) * checkedAt(dx, ix);
    return volume;
}

int Edge::getCellVolume(int ix, double& volume) const
{
    if (ix < 0 || ix > nx - 1)
        return 2;
    volume = checkedAt(q, nxnq(ix, 0)) * checkedAt(dx, ix);
    return 0;
}

// Throws for an index outside 0..nx - 1. A removal is capped at the present volume, and the change
// actually applied is returned. Example: V = 5 and dV = -8 apply -5, leaving area 0 and discharge
// 0. A gain keeps the discharge.
double Edge::changeCellVolume(double dV, int ix)
{
    if (ix < 0 || ix > nx - 1)
        throw std::invalid_argument("cell number out of bounds");
    double V = 0.0;
    getCellVolume(ix, V);
    const double applied = std::max(dV, -std::max(V, 0.0));
    const double Aold = checkedAt(q, nxnq(ix, 0));
    double& A = checkedAt(q, nxnq(ix, 0));
    A = (V + applied) / checkedAt(dx, ix);
    if (applied < 0.0) {
        double& Q = checkedAt(q, nxnq(ix, 1));
        // The velocity stays; a cell emptied completely rests.
        Q = Aold > 0.0 ? Q / Aold * A : 0.0;
    }
    return applied;
}

int Edge::getWaterlevelAndEnergyHeight(int ix, double& zeta, double& energyHeight) const
{
    if (ix < 0 || ix > nx - 1)
        return 2;
    const double A = checkedAt(q, nxnq(ix, 0));
    zeta = ZetaOfA(ix, A);
    // Cells under 1e-9 area get the bare level, with no division by a near-zero area. Example: v =
    // 2 adds 4/19.62 ≈ 0.204.
    if (A >= 1e-9) {
        const double v = checkedAt(q, nxnq(ix, 1)) / A;
        energyHeight = zeta + v * v / 19.62;
    } else {
        energyHeight = zeta;
    }
    return 0;
}

// Returns 2 for a bad index. A cell under 1e-9 area gives 0; otherwise the value is
// bend·width·v²/19.62.
int Edge::getBendSuperelevation(int ix, double& value) const
{
    if (ix < 0 || ix > nx - 1)
        return 2;
    const double A = checkedAt(q, nxnq(ix, 0));
    if (A < 1e-9) {
        value = 0.0;
        return 0;
    }
    const CrossSection& s = checkedAt(crossSections, ix);
    const double v = checkedAt(q, nxnq(ix, 1)) / A;
    value = s.bend * s.getWidth() * v * v / 19.62;
    return 0;
}

// Computes (sqrt(GAOverBOfA) + |Q/A|)·dt/dx, and 0 at or below dryLimit. Example: GAOverBOfA = 9,
// v = 1, dt = 2 and dx = 10 give 0.8.
double Edge::getCourantNumber(int ix, double dt)
{
    const double A = checkedAt(q, nxnq(ix, 0));
    if (A > dryLimit)
        return (std::sqrt(GAOverBOfA(ix, A)) + std::fabs(checkedAt(q, nxnq(ix, 1)) / A)) * dt / checkedAt(dx, ix);
    return 0.0;
}
