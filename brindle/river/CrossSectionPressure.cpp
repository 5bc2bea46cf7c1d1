// Pressure integrals of a section for the flow solver, and the discharge over
// a bank crest. Between two table rows the water-surface width is linear in
// the level, from the width_max of the lower row to the width_min of the
// upper row; above the highest row it keeps that row's width_max.
#include "brindle/river/CrossSection.h"

#include "brindle/river/RiverSupport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGravity = 9.81;

const std::vector<double>& row(const std::vector<std::vector<double>>& table, long long index)
{
    return checkedAt(table, index);
}

double cell(const std::vector<double>& values, int column)
{
    return checkedAt(values, column);
}

// 9.81 times the integral of (H - eta) * b(eta) over eta from h0 to
// min(h1, H), b linear from W0 at h0 to W1 at h1.
double intervalTerm(double h0, double h1, double W0, double W1, double H)
{
    const double hu = std::min(h1, H);
    const double dh = h1 - h0;
    const double dW = W1 - W0;
    return kGravity * (-0.3333333333333333 * (hu * hu * hu - h0 * h0 * h0) * dW / dh +
                       0.5 * (dW * H / dh - W0 + h0 * dW / dh) * (hu * hu - h0 * h0) +
                       (W0 - h0 * dW / dh) * H * (hu - h0));
}

struct LevelEntry {
    double depth;          // above the lowest level of the section it comes from
    int row;               // table row it was taken from
    bool fromThisSection;  // a row of the section asked (true) or of the other one
};

bool lessThanDouble(const LevelEntry& a, const LevelEntry& b)
{
    return a.depth < b.depth;
}

} // namespace

double CrossSection::PressureForceOfZeta(double Zeta) const
{
    const double lowest = getLowestLevel();
    if (Zeta < lowest || std::isnan(Zeta))
        throw RiverError("Error: Invalid value of Zeta = " + logNumber(Zeta) + " , Aborting the program");
    const double H = Zeta - lowest;
    if (H < 1e-9)
        return 0.0;
    double sum = 0.0;
    const long long rows = static_cast<long long>(interpolationTable.size());
    for (long long k = 1; k < rows; ++k) {
        const std::vector<double>& lower = row(interpolationTable, k - 1);
        const std::vector<double>& upper = row(interpolationTable, k);
        const double h0 = cell(lower, kColumnZeta) - lowest;
        const double h1 = cell(upper, kColumnZeta) - lowest;
        if (h1 - h0 > 1e-9)
            sum += intervalTerm(h0, h1, cell(lower, kColumnWidthMax), cell(upper, kColumnWidthMin), H);
        if (H <= h1)
            return sum;
    }
    // Above the highest row the width stays: the water between its depth hl
    // and H presses with 9.81 * W * (H - hl)^2 / 2.
    const std::vector<double>& top = row(interpolationTable, rows - 1);
    const double hl = rows > 1 ? cell(top, kColumnZeta) - lowest : 0.0;
    return sum + 0.5 * kGravity * (H - hl) * (H - hl) * cell(top, kColumnWidthMax);
}

double CrossSection::PressureForceOfANoCache(double A) const
{
    return PressureForceOfZeta(ZetaOfA(A));
}

double CrossSection::PressureForceOfA(double A)
{
    double value = 0.0;
    if (!resultCache17->find(A, value))
        value = PressureForceOfANoCache(A);
    resultCache17->push(A, value);
    return value;
}

double CrossSection::PressureForceOfHeight(double h) const
{
    return PressureForceOfZeta(h + getLowestLevel());
}

double CrossSection::PressureForceBetween(double Zeta_1, double Zeta_2) const
{
    if (std::fabs(Zeta_2 - Zeta_1) < 1e-9)
        return 0.0;
    const double lo = std::min(Zeta_1, Zeta_2);
    const double hi = std::max(Zeta_1, Zeta_2);
    const double sign = Zeta_1 > Zeta_2 ? -1.0 : 1.0;
    const double lowest = getLowestLevel();
    if (lo < lowest || std::isnan(lo))
        throw RiverError("Error: Invalid value of Zeta_1 = " + logNumber(lo) + " , Aborting the program");
    if (hi < lowest || std::isnan(hi))
        throw RiverError("Error: Invalid value of Zeta_2 = " + logNumber(hi) + " , Aborting the program");
    if (hi - lowest < 1e-9)
        return 0.0;
    const double D = hi - lo;
    bool found = false;
    const int R = findTableRow(lo, kColumnZeta, found);
    const long long rows = static_cast<long long>(interpolationTable.size());
    long long start = R > 0 ? R : 1;
    double sum = 0.0;
    double h0 = 0.0;
    double W0 = WidthMaxOfHeight(lo - lowest);
    bool stopped = false;
    for (long long k = start; k < rows; ++k) {
        const std::vector<double>& upper = row(interpolationTable, k);
        const double h1 = cell(upper, kColumnZeta) - lo;
        if (h1 - h0 > 1e-9)
            sum += intervalTerm(h0, h1, W0, cell(upper, kColumnWidthMin), D);
        if (D <= h1) {
            stopped = true;
            break;
        }
        h0 = h1;
        W0 = cell(upper, kColumnWidthMax);
    }
    if (!stopped) {
        const std::vector<double>& top = row(interpolationTable, rows - 1);
        // The highest row lies below lo when both levels are above the table:
        // the whole depth D then stands on the top width.
        double hl = start < rows ? cell(top, kColumnZeta) - lo : 0.0;
        hl = std::max(hl, 0.0);
        sum += 0.5 * kGravity * (D - hl) * (D - hl) * cell(top, kColumnWidthMax);
    }
    return sign * sum;
}

double CrossSection::WidthChangePressureOfHeight(double H, const CrossSection& other) const
{
    const double zb1 = getLowestLevel();
    const double zb2 = other.getLowestLevel();
    if (std::isnan(H))
        throw RiverError("Error: Invalid value of Heigth = " + logNumber(H) + " , Aborting the program");
    if (H < 1e-9 || std::fabs(station - other.station) < 1e-9)
        return 0.0;

    std::vector<LevelEntry> entries;
    const auto collect = [&entries, H](const CrossSection& s, double zb, bool fromThis) {
        for (std::size_t r = 0; r < s.interpolationTable.size(); ++r) {
            const double zeta = cell(s.interpolationTable[r], kColumnZeta);
            entries.push_back({zeta - zb, static_cast<int>(r), fromThis});
            if (zeta >= zb + H)
                break;
        }
    };
    collect(*this, zb1, true);
    collect(other, zb2, false);
    std::stable_sort(entries.begin(), entries.end(), lessThanDouble);
    for (std::size_t p = entries.size(); p-- > 1;) {
        if (std::fabs(entries[p].depth - entries[p - 1].depth) < 1e-9)
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(p));
    }

    const double dx = station - other.station;
    // Width of one section at depth h: its own row's value when the entry
    // comes from it, else the width of its nodes at that level.
    const auto widthAt = [&](const LevelEntry& e, bool ofThis, bool upperSide) {
        const CrossSection& s = ofThis ? *this : other;
        const double zb = ofThis ? zb1 : zb2;
        if (e.fromThisSection == ofThis)
            return cell(row(s.interpolationTable, e.row), upperSide ? kColumnWidthMin : kColumnWidthMax);
        return upperSide ? s.getWidthMinAtLevel(e.depth + zb) : s.getWidthAtLevel(e.depth + zb);
    };
    double sum = 0.0;
    double hl = 0.0;
    for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
        const LevelEntry& e0 = entries[k];
        const LevelEntry& e1 = entries[k + 1];
        const double s0 = (widthAt(e0, true, false) - widthAt(e0, false, false)) / dx;
        const double s1 = (widthAt(e1, true, true) - widthAt(e1, false, true)) / dx;
        sum += intervalTerm(e0.depth, e1.depth, s0, s1, H);
        hl = e1.depth;
        if (H <= e1.depth)
            return sum;
    }
    const double topThis = cell(row(interpolationTable, static_cast<long long>(interpolationTable.size()) - 1),
                                kColumnWidthMax);
    const double topOther = cell(
        row(other.interpolationTable, static_cast<long long>(other.interpolationTable.size()) - 1), kColumnWidthMax);
    return sum + 0.5 * kGravity * (H - hl) * (H - hl) * (topThis - topOther) / dx;
}

double CrossSection::calcOverflowDischarge(double otherDepth, double otherGround, double crestLength, double depth,
                                           bool useRightBank, double multiplier) const
{
    double crest = useRightBank ? rightBankElevation : leftBankElevation;
    crest = std::max(crest, otherGround);
    const double zOther = otherDepth + otherGround;
    const double zRiver = depth + getLowestLevel();
    if (crest >= zRiver && crest >= zOther)
        return 0.0;
    double up = 0.0;
    double down = 0.0;
    if (zRiver > zOther) {
        up = zRiver - crest;
        down = std::max(zOther - crest, 0.0);
    } else {
        up = zOther - crest;
        down = std::max(zRiver - crest, 0.0);
    }
    const double f = down == 0.0 ? 1.0 : std::pow(1.0 - std::pow(down / up, 0.4), 2.5);
    const double Q = 0.3866666666666666 * f * crestLength * std::sqrt(2.0 * kGravity) * std::pow(up, 1.5) * multiplier;
    return zRiver > zOther ? Q : -Q;
}
