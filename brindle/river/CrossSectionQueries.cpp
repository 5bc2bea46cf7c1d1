// Hydraulic queries of a section, answered from its interpolation table:
// level, area, depth, width, wetted perimeter and mean Manning value.
#include "brindle/river/CrossSection.h"

#include "brindle/river/RiverSupport.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

const std::vector<double>& row(const std::vector<std::vector<double>>& table, long long index)
{
    return checkedAt(table, index);
}

double cell(const std::vector<double>& values, int column)
{
    return checkedAt(values, column);
}

// Numbers inside exception texts: a string stream's default format.
std::string plainNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

// Linear scan for the first row whose value in column is at least x, so the column must rise with
// the row index. With levels 10, 11, 12: x = 10.5 gives row 1 and x = 10 gives row 0, both with
// found true; x = 13 gives the last row, 2, with found false. An empty table yields -1 with found
// false.
int CrossSection::findTableRow(double x, int column, bool& found) const
{
    for (std::size_t r = 0; r < interpolationTable.size(); ++r) {
        if (cell(interpolationTable[r], column) >= x) {
            found = true;
            return static_cast<int>(r);
        }
    }
    found = false;
    return static_cast<int>(interpolationTable.size()) - 1;
}

// Reads y at key x, using the lower row's maxColumn and the upper row's minColumn as the two ends
// of each interval, so a jump between the columns at a row is kept. At or below the first key, and
// exactly at the last key, maxAtEnds picks which column of that row is returned; above the last
// key the last row's maxColumn is held.
double CrossSection::interpolate(double x, int keyColumn, int minColumn, int maxColumn, bool maxAtEnds) const
{
    const std::vector<double>& first = row(interpolationTable, 0);
    if (cell(first, keyColumn) >= x)
        return maxAtEnds ? cell(first, maxColumn) : cell(first, minColumn);
    const std::vector<double>& last = row(interpolationTable, static_cast<long long>(interpolationTable.size()) - 1);
    if (x == cell(last, keyColumn))
        return maxAtEnds ? cell(last, maxColumn) : cell(last, minColumn);
    if (x > cell(last, keyColumn))
        return cell(last, maxColumn);
    bool found = false;
    const int r = findTableRow(x, keyColumn, found);
    // Reached only when the key column does not rise with the row, since the checks above leave x
    // strictly between the first and last keys.
    if (!found || r == 0)
        throw RiverError("Error in interpolation routine");
    const std::vector<double>& lower = row(interpolationTable, r - 1);
    const std::vector<double>& upper = row(interpolationTable, r);
    const double x0 = cell(lower, keyColumn);
    const double x1 = cell(upper, keyColumn);
    const double y0 = cell(lower, maxColumn);
    const double y1 = cell(upper, minColumn);
    if (maxAtEnds && x == x1)
        return y1;
    // Keys closer than 1e-5 are treated as one level, to avoid dividing by a near-zero step.
    if (std::fabs(x1 - x0) < 1e-5)
        return y0;
    // Example: keys 0 and 2, lower maxColumn 4, upper minColumn 6 and x = 1 give 4 + 1 * 2 / 2 =
    // 5.
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

double CrossSection::getLowestLevel() const
{
    // The table is built from sorted node elevations, so row 0 holds the lowest level; this needs
    // a built, non-empty table.
    return cell(row(interpolationTable, 0), kColumnZeta);
}

double CrossSection::depthFunction(double h, int minColumn, int maxColumn, bool maxAtEnds) const
{
    // Written as a negated comparison so that a NaN depth is rejected as well.
    if (!(h >= 0.0))
        throw RiverError("h must be greater than zero or equal, aborting the program");
    return interpolate(h, kColumnH, minColumn, maxColumn, maxAtEnds);
}

double CrossSection::WidthOfHeight(double h) const
{
    // A dry section reports zero width instead of the first row's minimum width; WidthMaxOfHeight
    // keeps that row's maximum width, which at depth 0 is the total length of horizontal segments
    // lying at the lowest level.
    if (h == 0.0)
        return 0.0;
    return depthFunction(h, kColumnWidthMin, kColumnWidthMax, false);
}

double CrossSection::WidthMaxOfHeight(double h) const
{
    return depthFunction(h, kColumnWidthMin, kColumnWidthMax, true);
}

double CrossSection::PerimeterOfHeight(double h) const
{
    if (h == 0.0)
        return 0.0;
    return depthFunction(h, kColumnPerimeter, kColumnPerimeterMax, false);
}

double CrossSection::PerimeterMaxOfHeight(double h) const
{
    return depthFunction(h, kColumnPerimeter, kColumnPerimeterMax, true);
}

double CrossSection::ManningOfHeight(double h) const
{
    return depthFunction(h, kColumnManning, kColumnManningMax, false);
}

double CrossSection::ManningMaxOfHeight(double h) const
{
    return depthFunction(h, kColumnManning, kColumnManningMax, true);
}

double CrossSection::ZetaOfA(double A) const
{
    if (A < 0.0 || std::isnan(A))
        throw RiverError("Error: Invalid value of A = " + logNumber(A) + " , Aborting the program");
    // Areas under 1e-9 count as a dry section at the lowest level, without searching the table.
    if (A < 1e-9)
        return getLowestLevel();
    bool found = false;
    const int r = findTableRow(A, kColumnA, found);
    const std::vector<double>& upper = row(interpolationTable, r);
    const double Z1 = cell(upper, kColumnZeta);
    const double W1 = cell(upper, kColumnWidthMin);
    double zeta = 0.0;
    if (found) {
        if (r == 0)
            throw RiverError("An error occured in ZetaOfA: The given value for A is smaller than the smallest value "
                             "of A in the interpolation table. Aborting the program");
        const std::vector<double>& lower = row(interpolationTable, r - 1);
        const double A0 = cell(lower, kColumnA);
        const double Z0 = cell(lower, kColumnZeta);
        const double W0 = cell(lower, kColumnWidthMax);
        const double dW = W1 - W0;
        // Equal end widths make the interval a rectangle, so the rise is the extra area divided by
        // the width; with zero width only an area within 1e-5 of the lower row's is accepted.
        if (std::fabs(dW) < 1e-9) {
            if (std::fabs(W0) > 1e-9)
                zeta = Z0 + (A - A0) / W0;
            else if (std::fabs(A - A0) < 1e-5)
                zeta = Z0;
            else
                throw RiverError("Error calculating new Zeta. The width is too small");
        } else {
            const double dZ = Z1 - Z0;
            // Inside an interval the width is W0 + (dW/dZ)(z - Z0), so the area above A0 is
            // quadratic in the level and this is its positive root. Example: Z0 = 0, Z1 = 2, W0 =
            // 2, W1 = 6 and A - A0 = 6 give 2 * (sqrt(4 + 24) - 2) / 4, about 1.65.
            if (dZ > 1e-9)
                zeta = Z0 + dZ * (std::sqrt(W0 * W0 + (dW / dZ) * 2.0 * (A - A0)) - W0) / dW;
            else
                zeta = Z0;
        }
    } else {
        // Above the table the width is the horizontal span between the first and the last node,
        // and the level rises by the extra area divided by that span.
        const double W = std::fabs(checkedAt(yz_nodes, static_cast<long long>(yz_nodes.size()) - 1).x -
                                   checkedAt(yz_nodes, 0).x);
        if (W > 1e-9)
            zeta = cell(upper, kColumnZeta) + (A - cell(upper, kColumnA)) / W;
        else
            throw RiverError("width must be positive and significantly greater than zero, aborting the program");
    }
    if (std::isnan(zeta) || zeta < getLowestLevel())
        throw RiverError("Error calculating Zeta, Zeta = " + logNumber(zeta));
    return zeta;
}

double CrossSection::AOfZeta(double Zeta) const
{
    bool found = false;
    const int r = findTableRow(Zeta, kColumnZeta, found);
    const std::vector<double>& upper = row(interpolationTable, r);
    const double Z1 = cell(upper, kColumnZeta);
    const double W1 = cell(upper, kColumnWidthMin);
    // A level equal to the lowest row gives area 0; anything below it throws
    // std::invalid_argument, which is the type AOfHeigth catches to add its context.
    if (found && r == 0) {
        if (Zeta == Z1)
            return 0.0;
        throw std::invalid_argument("The given value of Zeta = " + plainNumber(Zeta) +
                                    " is smaller than the smallest value in the cross section table = " +
                                    plainNumber(Z1));
    }
    if (found) {
        const std::vector<double>& lower = row(interpolationTable, r - 1);
        const double A0 = cell(lower, kColumnA);
        const double Z0 = cell(lower, kColumnZeta);
        const double W0 = cell(lower, kColumnWidthMax);
        const double dz = Zeta - Z0;
        // The width at Zeta lies on the line from the lower row's width max to the upper row's
        // width min, and the area added is the trapezoid of mean width (W0 + Wz) / 2 over dz.
        const double Wz = std::fabs(Z1 - Z0) > 1e-9 ? W0 + (W1 - W0) * dz / (Z1 - Z0) : W0;
        return A0 + (W0 + (Wz - W0) * 0.5) * dz;
    }
    // Above the highest row that row's width max is held constant.
    return cell(upper, kColumnA) + (Zeta - cell(upper, kColumnZeta)) * cell(upper, kColumnWidthMax);
}

double CrossSection::AOfHeigth(double h) const
{
    if (h < 0.0)
        throw std::invalid_argument("Error in AOfHeigth, the given value h = " + plainNumber(h) +
                                    " must not be negative");
    // Only exceptions caught as std::invalid_argument are rewrapped; any other exception passes
    // through unchanged.
    try {
        return AOfZeta(h + getLowestLevel());
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("Error in AOfHeigth, AOfZeta returns error : ") + e.what());
    }
}

double CrossSection::HeightOfA(double A) const
{
    return ZetaOfA(A) - getLowestLevel();
}

double CrossSection::ManningOfA(double A) const
{
    return ManningOfHeight(HeightOfA(A));
}

double CrossSection::InverseWidthOfA(double A) const
{
    // A dry or negative area returns 0 instead of the inverse of a zero width.
    if (A <= 0.0)
        return 0.0;
    return 1.0 / interpolate(ZetaOfA(A), kColumnZeta, kColumnWidthMin, kColumnWidthMax, false);
}

double CrossSection::GAOverBOfANoCache(double A) const
{
    // Below an area of 1e-5 the result is 0, which also avoids dividing by the near-zero width of
    // a barely wet section.
    if (A <= 1e-5)
        return 0.0;
    return 9.81 * A / interpolate(ZetaOfA(A), kColumnZeta, kColumnWidthMin, kColumnWidthMax, false);
}

double CrossSection::GAOverBOfA(double A)
{
    // The threshold is checked before the cache, so tiny areas never reach it; the value is pushed
    // after a hit as well as after a miss.
    if (A <= 1e-5)
        return 0.0;
    double value = 0.0;
    if (!resultCache7->find(A, value))
        value = GAOverBOfANoCache(A);
    resultCache7->push(A, value);
    return value;
}

double CrossSection::GAOverBOfAMemo(double A)
{
    if (A <= 1e-5)
        return 0.0;
    // Keyed by the exact area value; nothing in this file removes entries, and clearResultCaches
    // leaves this map untouched.
    const auto hit = resultMemo.find(A);
    if (hit != resultMemo.end())
        return hit->second;
    const double value = GAOverBOfANoCache(A);
    resultMemo.emplace(A, value);
    return value;
}

void CrossSection::clearResultCaches()
{
    // The cached values come from the current table, so they stop matching it once the table is
    // rebuilt.
    resultCache7->clear();
    resultCache17->clear();
}
