// The hydraulic interpolation table of a section: one row per distinct node
// elevation with area, depth, level, widths, wetted perimeters and mean
// Manning values at that level.
#include "brindle/river/CrossSection.h"

#include "brindle/river/RiverSupport.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// State of the segment (z1, z2) at the level Z.
enum class SegmentState { Dry, Submerged, Falling, Rising, Flat };

// dryFirst: a horizontal segment lying exactly at the level counts dry
// (the _min rule); otherwise it counts submerged (the _max rule).
SegmentState segmentState(double z1, double z2, double Z, bool dryFirst)
{
    // A segment with both ends at Z passes both tests, and the order of the checks below decides
    // it; a segment touching Z at one end only passes exactly one of them.
    const bool dry = z1 >= Z && z2 >= Z;
    const bool submerged = Z >= z1 && Z >= z2;
    if (dryFirst) {
        if (dry)
            return SegmentState::Dry;
        if (submerged)
            return SegmentState::Submerged;
    } else {
        if (submerged)
            return SegmentState::Submerged;
        if (dry)
            return SegmentState::Dry;
    }
    // Strict crossings only: z1 = 3, z2 = 1, Z = 2 is falling, and z1 = 1, z2 = 3, Z = 2 is
    // rising.
    const bool falling = z1 > Z && Z > z2;
    const bool rising = z1 < Z && Z < z2;
    if (!falling && !rising)
        return SegmentState::Dry;  // not reached for numbers; a level that is not a number wets nothing
    // A crossing whose ends differ by at most 1e-9 is Flat, so wettedExtent is never asked to
    // divide by a near-zero height.
    if (std::fabs(z1 - z2) <= 1e-9)
        return SegmentState::Flat;
    return falling ? SegmentState::Falling : SegmentState::Rising;
}

// Horizontal extent of the wetted part of a crossing segment.
double wettedExtent(SegmentState state, double z1, double z2, double Z, double dY)
{
    // For a falling segment the wet part lies at the second node: z1 = 3, z2 = 1, Z = 2, dY = 4
    // gives 4 - 1 * 4 / 2 = 2.
    if (state == SegmentState::Falling)
        return dY - (z1 - Z) * dY / (z1 - z2);
    // For a rising segment the wet part starts at the first node: z1 = 1, z2 = 3, Z = 2, dY = 4
    // gives 1 * 4 / 2 = 2.
    return (Z - z1) * dY / (z2 - z1);
}

} // namespace

int CrossSection::getIndexOfLowestPoint() const
{
    // The strict comparison keeps the first of several nodes at the lowest elevation.
    int lowest = 0;
    double lowestZ = checkedAt(yz_nodes, 0).y;
    for (std::size_t i = 1; i < yz_nodes.size(); ++i) {
        if (yz_nodes[i].y < lowestZ) {
            lowestZ = yz_nodes[i].y;
            lowest = static_cast<int>(i);
        }
    }
    return lowest;
}

void removeNearDuplicates(std::vector<double>& values)
{
    // Walks from the end and drops the later of two neighbours within 1e-9, so the input must be
    // sorted. A chain collapses onto its first value: 0, 6e-10, 1.2e-9 leaves only 0, though the
    // last is more than 1e-9 from it.
    for (std::size_t p = values.size(); p-- > 1;) {
        if (std::fabs(values[p - 1] - values[p]) < 1e-9)
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(p));
    }
}

void CrossSection::createInterpolationTable()
{
    // The table is rebuilt from scratch, so a second call replaces the rows instead of appending
    // to them.
    interpolationTable.clear();
    std::cout << "filling table with absolute elevation values .." << std::endl;
    std::vector<double> levels;
    levels.reserve(yz_nodes.size());
    for (const Point2D& node : yz_nodes)
        levels.push_back(node.y);
    std::cout << "sorting the table .." << std::endl;
    std::sort(levels.begin(), levels.end());
    std::cout << "eleminating redundant values .." << std::endl;
    removeNearDuplicates(levels);
    std::cout << "calculating values for interpolation table .." << std::endl;
    // Rows follow the sorted levels, so the level and depth columns rise with the row. At the
    // first level every segment has both ends at or above Z, so the dry-first rule gives zero area
    // and the first row's area is 0.
    for (const double Z : levels) {
        const double A = getAreaAtLevel(Z);
        const double W1 = getWidthMinAtLevel(Z);
        const double W2 = getWidthAtLevel(Z);
        std::cout << "evaluating wetted perimeter" << std::endl;
        double M1 = 0.0;
        double M2 = 0.0;
        const double P1 = evaluateWettedPerimeterMin(Z, M1);
        const double P2 = evaluateWettedPerimeter(Z, M2);
        std::cout << "ready evaluating wetted perimeter" << std::endl;
        // Depth is counted from the first level, so the first row's depth is 0; each pair (W1,
        // W2), (P1, P2) and (M1, M2) holds the dry-first and then the submerged-first result for
        // segments lying at Z.
        interpolationTable.push_back({A, Z - levels.front(), Z, W1, W2, P1, P2, M1, M2});
    }
}

double CrossSection::getAreaAtLevel(double Z) const
{
    double area = 0.0;
    for (std::size_t i = 0; i + 1 < yz_nodes.size(); ++i) {
        const double y1 = yz_nodes[i].x, z1 = yz_nodes[i].y;
        const double y2 = yz_nodes[i + 1].x, z2 = yz_nodes[i + 1].y;
        const double dY = y2 - y1;
        const SegmentState state = segmentState(z1, z2, Z, true);
        switch (state) {
        case SegmentState::Submerged:
            // A submerged segment adds a trapezoid of mean depth ((Z - z1) + (Z - z2)) / 2; z1 =
            // z2 = 0, Z = 2 and dY = 3 add 6.
            area += (2.0 * Z - z1 - z2) * 0.5 * dY;
            break;
        case SegmentState::Falling:
            // A crossing segment adds the triangle of its wet extent and the depth at its low end;
            // a Flat crossing adds no area.
            area += (Z - z2) * 0.5 * wettedExtent(state, z1, z2, Z, dY);
            break;
        case SegmentState::Rising:
            area += 0.5 * (Z - z1) * wettedExtent(state, z1, z2, Z, dY);
            break;
        default:
            break;
        }
    }
    return area;
}

double CrossSection::getWidthMinAtLevel(double Z) const
{
    double width = 0.0;
    for (std::size_t i = 0; i + 1 < yz_nodes.size(); ++i) {
        const double z1 = yz_nodes[i].y, z2 = yz_nodes[i + 1].y;
        const double dY = yz_nodes[i + 1].x - yz_nodes[i].x;
        const SegmentState state = segmentState(z1, z2, Z, true);
        // Dry-first rule: a horizontal segment lying at the level and a Flat crossing add no
        // width.
        if (state == SegmentState::Submerged)
            width += dY;
        else if (state == SegmentState::Falling || state == SegmentState::Rising)
            width += wettedExtent(state, z1, z2, Z, dY);
    }
    return width;
}

double CrossSection::getWidthAtLevel(double Z) const
{
    double width = 0.0;
    for (std::size_t i = 0; i + 1 < yz_nodes.size(); ++i) {
        const double y1 = yz_nodes[i].x, z1 = yz_nodes[i].y;
        const double y2 = yz_nodes[i + 1].x, z2 = yz_nodes[i + 1].y;
        const double dY = y2 - y1;
        std::cout << "current_point_z = " << z1 << " next_point_z = " << z2 << std::endl;
        std::cout << "y1 = " << y1 << " y2 = " << y2 << " dY = " << dY << std::endl;
        // Submerged-first rule: a horizontal segment at the level adds its full dY, and a Flat
        // crossing does too.
        const SegmentState state = segmentState(z1, z2, Z, false);
        switch (state) {
        case SegmentState::Submerged:
            std::cout << "both nodes below the water level, dY = " << dY << std::endl;
            width += dY;
            break;
        case SegmentState::Falling: {
            const double c = wettedExtent(state, z1, z2, Z, dY);
            std::cout << "current point is above and next point below the water level, delta= " << c << std::endl;
            width += c;
            break;
        }
        case SegmentState::Rising: {
            const double c = wettedExtent(state, z1, z2, Z, dY);
            std::cout << "current point is below and next point above the water level, delta= " << c << std::endl;
            width += c;
            break;
        }
        case SegmentState::Flat:
            std::cout << "special case, dY = " << dY << std::endl;
            width += dY;
            break;
        case SegmentState::Dry:
            break;
        }
    }
    std::cout << "width = " << width << std::endl;
    return width;
}

namespace {

// Perimeter contribution of one segment; flatValue is what a flat crossing adds.
double perimeterContribution(SegmentState state, double z1, double z2, double Z, double dY, double flatValue)
{
    switch (state) {
    case SegmentState::Submerged:
        // A submerged segment counts its full length; a crossing one counts the hypotenuse of its
        // wet extent and the depth at its low end.
        return std::sqrt(dY * dY + (z1 - z2) * (z1 - z2));
    case SegmentState::Falling: {
        const double c = wettedExtent(state, z1, z2, Z, dY);
        return std::sqrt(c * c + (Z - z2) * (Z - z2));
    }
    case SegmentState::Rising: {
        const double c = wettedExtent(state, z1, z2, Z, dY);
        return std::sqrt(c * c + (Z - z1) * (Z - z1));
    }
    case SegmentState::Flat:
        // The two perimeter rules differ only here: callers pass 0 for the dry-first rule and dY
        // for the submerged-first one.
        return flatValue;
    case SegmentState::Dry:
        break;
    }
    return 0.0;
}

} // namespace

double CrossSection::evaluateWettedPerimeterMin(double Z, double& manning) const
{
    const std::size_t n = yz_nodes.size();
    // Roughness is weighted only when there is exactly one Manning value per segment, taken in
    // node order.
    const bool fits = n >= 1 && ManningValues.size() == n - 1;
    double perimeter = 0.0;
    double weighted = 0.0;
    bool anyWet = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double z1 = yz_nodes[i].y, z2 = yz_nodes[i + 1].y;
        const double dY = yz_nodes[i + 1].x - yz_nodes[i].x;
        const double L = perimeterContribution(segmentState(z1, z2, Z, true), z1, z2, Z, dY, 0.0);
        perimeter += L;
        if (fits) {
            weighted += ManningValues[i] * L;
            // anyWet stays false when the sizes differ, so the mean then comes from
            // manningAtLowestNode even with a positive perimeter.
            if (L > 1e-9)
                anyWet = true;
        }
    }
    if (perimeter >= 1e-9 && anyWet)
        manning = weighted / perimeter;
    else
        manning = manningAtLowestNode();
    return perimeter;
}

double CrossSection::manningAtLowestNode() const
{
    if (ManningValues.empty())
        return 0.0;  // nothing to fall back on (a section of one node)
    // The lowest node's index serves as the index of the segment starting there; when the lowest
    // node is the last one, the last segment's value is used. Example: four nodes and three values
    // with the lowest node at index 3 give ManningValues[2].
    const std::size_t lowest = static_cast<std::size_t>(getIndexOfLowestPoint());
    return lowest < ManningValues.size() ? ManningValues[lowest] : ManningValues.back();
}

double CrossSection::evaluateWettedPerimeter(double Z, double& manning) const
{
    const std::size_t n = yz_nodes.size();
    const bool fits = n >= 1 && ManningValues.size() == n - 1;
    double perimeter = 0.0;
    double weighted = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double y1 = yz_nodes[i].x, z1 = yz_nodes[i].y;
        const double y2 = yz_nodes[i + 1].x, z2 = yz_nodes[i + 1].y;
        const double dY = y2 - y1;
        // Submerged-first rule with flatValue dY, matching getWidthAtLevel, so a horizontal bottom
        // lying at the level already has a perimeter.
        const double L = perimeterContribution(segmentState(z1, z2, Z, false), z1, z2, Z, dY, dY);
        std::cout << "dY = " << dY << std::endl;
        std::cout << "from " << y2 << " minus " << y1 << std::endl;
        std::cout << "delta = " << L << std::endl;
        perimeter += L;
        if (fits) {
            weighted += ManningValues[i] * L;
            std::cout << "ManningValues.at(" << i << ") = " << ManningValues[i] << std::endl;
            std::cout << "accumulating *manning = " << weighted << std::endl;
        } else {
            std::cout << "Error, the size of the ManningValues vector does not fit, press return to continue"
                      << std::endl;
        }
    }
    // Where nothing is wet (the lowest row of a section without a flat
    // bottom) the roughness is the one at the lowest node, as in the column
    // before; a table row of 0 here would make the friction of shallow water
    // start from no roughness at all.
    manning = perimeter >= 1e-9 ? weighted / perimeter : manningAtLowestNode();
    std::cout << "Perim = " << perimeter << std::endl;
    std::cout << "Wetted Perimeter max = " << perimeter << std::endl;
    std::cout << "mean manning value: " << manning << std::endl;
    return perimeter;
}

void CrossSection::printInterpolationTable() const
{
    std::cout << "--------Cross Section " << section_number << " ------------" << std::endl;
    std::cout << "Interpolation table" << std::endl;
    // One line per row, its values tab-separated in the order createInterpolationTable stores
    // them.
    for (const std::vector<double>& row : interpolationTable) {
        for (const double value : row)
            std::cout << value << "\t";
        std::cout << std::endl;
    }
    std::cout << std::string(45, '-') << std::endl;
}
