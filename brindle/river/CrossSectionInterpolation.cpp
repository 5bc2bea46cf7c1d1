// Synthetic cross sections between two measured ones: how many, at which
// stations, and their symmetric geometry blended from the width-over-depth
// functions of the two neighbours, with perimeters and Manning values
// blended the same way.
#include "brindle/river/CrossSection.h"

#include "brindle/river/RiverSupport.h"
#include "brindle/river/Sheerline.h"

#include <algorithm>
#include <cmath>
#include <iostream>

// The depths of both tables are merged, so each synthetic section keeps the depth steps of both
// neighbours. They are spaced evenly from first towards second, each built by
// buildInterpolatedGeometry, then printed and appended. Example: stations 100 and 40 with distance
// 20 give a count of 2, a spacing of 60 / 3 = 20, and sections at 80 and 60.
std::vector<CrossSection> CrossSection::getInterpolatedCrossSections(const CrossSection& first,
                                                                     const CrossSection& second, double distance,
                                                                     const Midline& midline)
{
    std::cout << "[CrossSection::getInterpolatedCrossSections]" << std::endl;
    const std::vector<std::vector<double>>& table1 = first.getInterpolationTable();
    const std::vector<std::vector<double>>& table2 = second.getInterpolationTable();
    std::cout << "Desired distance between cross sections: " << distance << std::endl;

    const double d = first.station - second.station;
    const double count = interpolatedSectionCount(first, second, distance);
    // The negated comparison also rejects a count that is not a number, as from equal stations
    // with distance 0. A distance of 0 with distinct stations gives infinity, which fails the
    // bound as well.
    if (!(count <= kMaxInterpolatedSectionsPerReach))
        throw RiverError("Error, the interpolation distance " + logNumber(distance) + " would give " +
                         logNumber(count) + " cross sections between cross sections " + first.section_number +
                         " and " + second.section_number + " (at most " +
                         logNumber(kMaxInterpolatedSectionsPerReach) + ")");
    // The bound check above keeps this cast in range. A count of 0 or below leaves n below 1, and
    // the empty result is returned.
    const int n = static_cast<int>(count);
    std::cout << "Interpolating " << n << " cross sections using a distance of " << std::fabs(d) / (n + 1.0) << " m"
              << std::endl;
    std::vector<CrossSection> result;
    if (n < 1)
        return result;
    const double spacing = std::fabs(d) / (n + 1);

    std::vector<double> h_values;
    for (const std::vector<double>& row : table1)
        h_values.push_back(checkedAt(row, kColumnH));
    for (const std::vector<double>& row : table2)
        h_values.push_back(checkedAt(row, kColumnH));
    std::cout << "Before sorting" << std::endl;
    std::sort(h_values.begin(), h_values.end());
    // Sorting first is needed because removeNearDuplicates only compares neighbours. A depth
    // present in both tables is then kept once.
    removeNearDuplicates(h_values);
    std::cout << "Heights sorted of cross section " << first.section_number << " and " << second.section_number << " :"
              << std::endl;
    for (std::size_t k = 0; k < h_values.size(); ++k)
        std::cout << "i = " << k << " h = " << h_values[k] << std::endl;

    for (int i = 1; i <= n; ++i) {
        std::cout << "interpolating cross section no. " << i << " of " << n << " : " << std::endl;
        // Stations step away from first towards second, whichever of the two lies upstream.
        const double at = first.station > second.station ? first.station - i * spacing : first.station + i * spacing;
        CrossSection section = buildInterpolatedGeometry(first, second, at, i, midline, h_values);
        std::cout << "ready interpolating cross section no. " << i << " of " << n << " : " << std::endl;
        section.print();
        section.printInterpolationTable();
        result.push_back(section);
    }
    return result;
}

// The gap divided by the distance, rounded to the nearest integer, is the number of intervals, and
// the sections sit between them. Example: a gap of 50 and a distance of 20 give floor(2.5 + 0.5) -
// 1 = 2. A gap of 10 gives 0, and a gap of 5 gives -1.
double CrossSection::interpolatedSectionCount(const CrossSection& first, const CrossSection& second, double distance)
{
    return std::floor(std::fabs((first.station - second.station) / distance) + 0.5) - 1.0;
}

CrossSection CrossSection::buildInterpolatedGeometry(const CrossSection& first, const CrossSection& second,
                                                     double station, int i, const Midline& midline,
                                                     const std::vector<double>& h_values)
{
    // t runs from 0 at first to 1 at second and weights second, while s weights first. Example:
    // first at 100, second at 40 and a station of 80 give t = 20 / 60 = 1/3.
    const double t = (first.station - station) / (first.station - second.station);
    const double s = 1.0 - t;

    CrossSection section;
    section.station = station;
    // The section is centred on the midline point of its station, with lambda 0, so its y = 0 node
    // lies on the midline.
    const StationNode onMidline = midline.getPointAtStation(station);
    section.nullpoint = Point2D(onMidline.x, onMidline.y);
    section.lambda = 0.0;
    section.midlinePoint = section.nullpoint;
    section.section_number = first.section_number + "_" + std::to_string(i);
    const double z0 = s * first.getLowestLevel() + t * second.getLowestLevel();

    std::vector<double> w_min_values;
    std::vector<double> w_max_values;
    // At every merged depth, the section's two surface widths are blends of the neighbours' widths
    // at that same depth.
    for (const double h : h_values) {
        const double w1min = first.WidthOfHeight(h);
        const double w2min = second.WidthOfHeight(h);
        const double w1max = first.WidthMaxOfHeight(h);
        const double w2max = second.WidthMaxOfHeight(h);
        std::cout << "Widths at h_values[i]= " << h << " :" << std::endl;
        std::cout << "width1min = " << w1min << " width2min = " << w2min << std::endl;
        std::cout << "width1max = " << w1max << " width2max = " << w2max << std::endl;
        w_min_values.push_back(s * w1min + t * w2min);
        w_max_values.push_back(s * w1max + t * w2max);
    }

    std::vector<Point2D>& nodes = section.yz_nodes;
    std::cout << "creating the left slope.." << std::endl;
    // The left slope runs from the deepest level down with negative half widths: the max width
    // first, then the min width only where the two differ. The nodes thus run left to right, with
    // a horizontal step where a level has two widths.
    for (std::size_t k = h_values.size(); k-- > 0;) {
        nodes.push_back(Point2D(-w_max_values[k] / 2, z0 + h_values[k]));
        std::cout << "w_max_values.size() = " << w_max_values.size() << "w_min_values.size() = " << w_min_values.size()
                  << "h_values.size() = " << h_values.size() << std::endl;
        if (w_min_values[k] != w_max_values[k])
            nodes.push_back(Point2D(-w_min_values[k] / 2, z0 + h_values[k]));
    }
    std::cout << "creating the central node .." << std::endl;
    nodes.push_back(Point2D(0.0, z0));
    std::cout << "creating the right slope.." << std::endl;
    // The right slope mirrors the left one from the bottom up. It pushes both widths every time,
    // and equal pairs are removed just below.
    for (std::size_t k = 0; k < h_values.size(); ++k) {
        nodes.push_back(Point2D(w_min_values[k] / 2, z0 + h_values[k]));
        nodes.push_back(Point2D(w_max_values[k] / 2, z0 + h_values[k]));
    }
    // The walk from the end erases a node equal to its predecessor without shifting indices not
    // yet visited. This also removes copies of the central node produced by zero widths at depth
    // 0.
    if (nodes.size() >= 2) {
        for (std::size_t p = nodes.size() - 1; p >= 1; --p) {
            if (nodes[p].equals(nodes[p - 1], 1e-9))
                nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(p));
        }
    }
    std::cout << "ready deleting duplicate nodes" << std::endl;

    // After deduplication the nodes mirror about the central node, so their count is odd and the
    // central index is (size - 1) / 2. Example: 7 nodes give a midpoint of 3 and 6 segments, one
    // Manning slot each; the -1 values are filled by the loop further down.
    const int midpoint = (static_cast<int>(nodes.size()) - 1) / 2;
    section.ManningValues.assign(static_cast<std::size_t>(2 * midpoint), -1.0);

    // The table is built from the synthetic geometry. The perimeter and Manning columns of each
    // row are then replaced by blends of the neighbours' values at the row's depth.
    section.createInterpolationTable();
    for (std::size_t r = 0; r < section.interpolationTable.size(); ++r) {
        std::vector<double>& row = section.interpolationTable[r];
        const double h = row[kColumnH];
        row[kColumnPerimeter] = s * first.PerimeterOfHeight(h) + t * second.PerimeterOfHeight(h);
        row[kColumnPerimeterMax] = s * first.PerimeterMaxOfHeight(h) + t * second.PerimeterMaxOfHeight(h);
        const double manning2 = second.ManningMaxOfHeight(h);
        const double manning1 = first.ManningMaxOfHeight(h);
        row[kColumnManning] = s * first.ManningOfHeight(h) + t * second.ManningOfHeight(h);
        row[kColumnManningMax] = s * manning1 + t * manning2;
        std::cout << "i = " << r << " wetted_perimeter = " << row[kColumnPerimeter]
                  << " wetted_perimeter_max = " << row[kColumnPerimeterMax] << std::endl;
        std::cout << "i = " << r << " manning = " << row[kColumnManning] << " manning_max = " << row[kColumnManningMax]
                  << std::endl;
        std::cout << "h = " << h << " section2.ManningMaxOfHeight = " << manning2 << std::endl;
        std::cout << "h = " << h << " section1.ManningMaxOfHeight = " << manning1 << std::endl;
    }
    std::cout << "interpolation table before recontructing Manning values: " << std::endl;
    section.print();

    // For each right-side segment, the Manning value is the one that, times the added perimeter P2
    // - P1, gives the increase of M * P between the two depths. It is also written to the mirrored
    // left segment. Example: P1 = 4, M1 = 0.03, P2 = 6 and M2 = 0.035 give (0.21 - 0.12) / 2 =
    // 0.045.
    for (int k = 0; k < midpoint; ++k) {
        const double zlow = section.getLowestLevel();
        const double h1 = nodes[static_cast<std::size_t>(midpoint + k)].y - zlow;
        const double h2 = nodes[static_cast<std::size_t>(midpoint + k + 1)].y - zlow;
        double M1, M2, P1, P2;
        // A horizontal segment lies at one level, so the dry rule and the wet rule at that depth
        // bracket exactly its length. A sloped segment takes the wet rule at its lower end and the
        // dry rule at its upper end.
        if (h2 == h1) {
            M1 = section.ManningOfHeight(h1);
            M2 = section.ManningMaxOfHeight(h2);
            P1 = section.PerimeterOfHeight(h1);
            P2 = section.PerimeterMaxOfHeight(h2);
        } else {
            M1 = section.ManningMaxOfHeight(h1);
            M2 = section.ManningOfHeight(h2);
            P1 = section.PerimeterMaxOfHeight(h1);
            P2 = section.PerimeterOfHeight(h2);
        }
        std::cout << "h1 = " << h1 << " h2 = " << h2 << " Manning1 = " << M1 << " Manning2 = " << M2 << std::endl;
        std::cout << " Perimeter1 = " << P1 << " Perimeter2 = " << P2 << std::endl;
        std::cout << "index_of_midpoint + i = " << midpoint + k << std::endl;
        const double manning = P2 - P1 > 1e-9 ? (M2 * P2 - M1 * P1) / (P2 - P1) : 0.0;
        section.ManningValues[static_cast<std::size_t>(midpoint + k)] = manning;
        section.ManningValues[static_cast<std::size_t>(midpoint - 1 - k)] = manning;
    }

    // Bank elevations are blended from the neighbours, not computed from the synthetic nodes.
    section.rightBankElevation = s * first.rightBankElevation + t * second.rightBankElevation;
    section.leftBankElevation = s * first.leftBankElevation + t * second.leftBankElevation;

    section.nullpoint = Point2D(onMidline.x, onMidline.y);
    section.lambda = 0.0;
    // With lambda held at 0, the neighbours' combined offsets lambda + y_shift are blended into
    // y_shift alone.
    section.y_shift = t * (second.lambda + second.y_shift) + s * (first.lambda + first.y_shift);
    section.isOriginal = false;
    return section;
}
