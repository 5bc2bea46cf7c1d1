// Placement of a section on the reach midline, its bank elevations, and the
// fitting of the section to the two bank lines (cut where a bank crosses it,
// extended where it ends short of a bank), with the world coordinates of its
// nodes.
#include "brindle/river/CrossSection.h"

#include "Common/LineSegment.h"
#include "brindle/river/RiverSupport.h"
#include "brindle/river/SegmentBoxes.h"
#include "brindle/river/Sheerline.h"

#include <algorithm>
#include <cmath>
#include <iostream>

// Only a section read from a file gets lambda from its measured nullpoint. An interpolated section
// keeps the lambda set when it was built.
void CrossSection::calcLambda(const Midline& midline)
{
    if (isOriginal) {
        std::cout << "getting the lambda value for an original cross section" << std::endl;
        // The midline's lateral distance is positive to the right of the
        // upstream direction, the section's lateral positions to the left:
        // the offset of the y origin is the distance with its sign turned, so
        // that the y = 0 node lands on its measured nullpoint.
        lambda = -midline.getLateralDistance(nullpoint, station);
        std::cout << "lambda = " << lambda << std::endl;
    } else {
        std::cout << "This seems to be an interpolated profile. For interpolated profiles, lambda" << std::endl;
        std::cout << "has already been set during interpolation. Press return to continue" << std::endl;
    }
}

// For a section read from a file, y_shift is the centre of its lateral extent. Example: nodes from
// y = -12 to y = 30 give 9. An interpolated section keeps its blended value.
void CrossSection::calcYShift()
{
    std::cout << "[CrossSection::calcYShift] of Cross Section no. " << section_number << std::endl;
    if (isOriginal) {
        std::cout << "yz_nodes.size() " << " = " << yz_nodes.size() << std::endl;
        y_shift = (checkedAt(yz_nodes, 0).x + checkedAt(yz_nodes, static_cast<long long>(yz_nodes.size()) - 1).x) *
                  0.5;
    } else {
        std::cout << "This seems to be an interpolated profile. For interpolated profiles, the y-shift" << std::endl;
        std::cout << "has already been calculated during interpolation. Press return to continue" << std::endl;
    }
}

// Lambda and y_shift must both be current before the conversion. The point at lateral position
// -lambda is the midline itself, converted to world coordinates.
void CrossSection::calcMidlinePoint(const Midline& midline)
{
    calcLambda(midline);
    calcYShift();
    const StationNode local(station, -lambda);
    const StationNode world = midline.convertToWorldCoordinates(local, y_shift, lambda);
    midlinePoint = Point2D(world.x, world.y);
}

// Each bank is the highest elevation on its side of the lowest node, with the lowest node
// included. Example: z values 5, 2, 0, 3, 4 give a left bank of 5 and a right bank of 4. A lowest
// node at an end gives that side its own elevation.
void CrossSection::calcBankElevations()
{
    const int lowest = getIndexOfLowestPoint();
    double left = yz_nodes[static_cast<std::size_t>(lowest)].y;
    for (int i = lowest; i >= 0; --i) {
        if (yz_nodes[static_cast<std::size_t>(i)].y > left)
            left = yz_nodes[static_cast<std::size_t>(i)].y;
    }
    double right = yz_nodes[static_cast<std::size_t>(lowest)].y;
    for (std::size_t i = static_cast<std::size_t>(lowest); i < yz_nodes.size(); ++i) {
        if (yz_nodes[i].y > right)
            right = yz_nodes[i].y;
    }
    leftBankElevation = left;
    rightBankElevation = right;
}

// The lateral position goes into the node's y and the elevation into aux. toSectionPoint reverses
// this and drops the station.
StationNode CrossSection::toLocalNode(Point2D node) const
{
    StationNode local(station, node.x);
    local.aux = node.y;
    return local;
}

Point2D CrossSection::toSectionPoint(const StationNode& local)
{
    return Point2D(local.y, local.aux);
}

// The list is rebuilt from scratch, one world point per node in node order. It must be rebuilt
// after any change of yz_nodes, because fitToBanklines pairs world points and nodes by index.
void CrossSection::makeWorldCoordinates(const Midline& midline)
{
    std::cout << "CrossSection::makeWorldCoordinates of cross section " << section_number << std::endl;
    worldPoints.clear();
    for (const Point2D& node : yz_nodes) {
        std::cout << "original cross section point: (" << node.x << " | " << node.y << ")" << std::endl;
        std::cout << "hallo" << std::endl;
        const StationNode world = midline.convertToWorldCoordinates(toLocalNode(node), y_shift, lambda);
        std::cout << "converted section point (world coordinates): (" << world.x << " | " << world.y << ")"
                  << std::endl;
        worldPoints.push_back(Point2D(world.x, world.y));
    }
    std::cout << "yz_nodes.size() = " << yz_nodes.size() << ", worldPoints.size() = " << worldPoints.size()
              << std::endl;
}

// World points are rebuilt before each fit, because the left fit changes yz_nodes and would leave
// the indices stale for the right fit. A failed fit leaves the nodes unchanged, so the points from
// before it still match.
int CrossSection::fitToBanks(const Sheerline& leftBank, const Sheerline& rightBank, const Midline& midline)
{
    makeWorldCoordinates(midline);
    std::cout << "ready making word coordinates for the current cross section" << std::endl;
    if (fitToBanklines(leftBank, midline, true) == 1) {
        std::cout << "CrossSection " << section_number << ": fitToBankline failed for the left bank" << std::endl;
        makeWorldCoordinates(midline);
        return 1;
    }
    makeWorldCoordinates(midline);
    if (fitToBanklines(rightBank, midline, false) == 1) {
        std::cout << "CrossSection " << section_number << ": fitToBankline failed for the right bank" << std::endl;
        return 1;
    }
    makeWorldCoordinates(midline);
    return 0;
}

// When the bank properly crosses the section, the section is cut at the crossing and the part
// beyond the bank is dropped. Otherwise the end segment is extended to the bank. Both paths keep
// ManningValues at one value per segment.
int CrossSection::fitToBanklines(const Sheerline& bank, const Midline& midline, bool isLeft)
{
    const char* side = isLeft ? "left" : "right";
    const std::vector<StationNode>& banks = bank.points;
    const int n = static_cast<int>(yz_nodes.size());
    std::cout << "Start of CrossSection::fitToBanklines for cross section " << section_number << std::endl;
    if (worldPoints.size() != yz_nodes.size()) {
        std::cout << "Error, worldPoints and yz_nodes do not have the same size: " << worldPoints.size() << " / "
                  << yz_nodes.size() << std::endl;
    }

    // A proper crossing: on both segments and at neither section node; the
    // first bank segment in node order that has one, and on it the first
    // section segment. Only bank segments near the section are tried.
    bool ready = false;
    int cut = -1;
    Point2D q(0.0, 0.0);
    const auto crossesSection = [&](int j) {
        const StationNode& b0 = banks[static_cast<std::size_t>(j)];
        const StationNode& b1 = banks[static_cast<std::size_t>(j + 1)];
        std::cout << "current line segment on " << side << " bank from (" << b0.x << " | " << b0.y << ") to ("
                  << b1.x << " | " << b1.y << ")" << std::endl;
        for (int i = 0; i + 1 < n; ++i) {
            const Point2D w0 = checkedAt(worldPoints, i);
            const Point2D w1 = checkedAt(worldPoints, i + 1);
            std::cout << "Checking for interesection with cross section segment from";
            w0.print();
            std::cout << "to ";
            w1.print();
            Point2D p(0.0, 0.0);
            bool onBoth = false;
            bool onFirst = false;
            if (!intersectLines(w0, w1, b0, b1, p, onBoth, onFirst) || !onBoth || p.equals(w0, 1e-9) ||
                p.equals(w1, 1e-9))
                continue;
            const StationNode local = midline.convertToLocalCoordinates(StationNode(p.x, p.y), station, y_shift, lambda);
            std::cout << "intersection point on the " << side << " bank after calculation (local coordinates) = ("
                      << local.x << " | " << local.y << ")" << std::endl;
            q = toSectionPoint(local);
            std::cout << "calculating the interpolated elevation for the intersection point" << std::endl;
            const Point2D& n0 = yz_nodes[static_cast<std::size_t>(i)];
            const Point2D& n1 = yz_nodes[static_cast<std::size_t>(i + 1)];
            // The cut point's elevation is linear in lateral position along the crossed segment.
            // Example: nodes (10, 2) and (14, 6) with q at y = 11 give a ratio of 0.25 and z = 3.
            // A vertical segment takes the first node's elevation.
            const double d = n1.x - n0.x;
            if (std::fabs(d) > 1e-9) {
                std::cout << "in then branch (yz_nodes differ significantly)" << std::endl;
                const double ratio = (q.x - n0.x) / d;
                std::cout << "ratio = " << ratio << std::endl;
                q.y = n0.y + ratio * (n1.y - n0.y);
                std::cout << "y = " << q.x << std::endl;
                std::cout << "z = " << q.y << std::endl;
            } else {
                std::cout << "in else brach (yz_nodes do not differ significantly)" << std::endl;
                q.y = n0.y;
                std::cout << "after operation in else branch" << std::endl;
            }
            cut = i;
            return true;
        }
        return false;
    };
    // Only bank segments whose boxes meet the section's box are passed to crossesSection, in
    // order. A result of 0 or above means a crossing was found.
    if (n >= 2 && worldPoints.size() >= static_cast<std::size_t>(n)) {
        const SegmentBoxes::Box sectionBox =
            SegmentBoxes::boxOf(std::vector<Point2D>(worldPoints.begin(), worldPoints.begin() + n));
        ready = bank.segmentBoxes().firstSegment(
                    [&](const SegmentBoxes::Box& box) { return SegmentBoxes::meets(box, sectionBox); },
                    crossesSection) >= 0;
    }
    std::cout << "ready = " << (ready ? 1 : 0) << " (if ready, a proper Segment-Segment intersection occured"
              << std::endl;

    if (ready) {
        const std::size_t i = static_cast<std::size_t>(cut);
        if (isLeft) {
            // Nodes 0 to i are dropped and q becomes the new left end, unless it equals node i +
            // 1. Segment i survives shortened only in the first case, so i or i + 1 values go.
            // Example: 6 nodes with i = 2 leave 4 nodes and 3 of 5 values.
            yz_nodes.erase(yz_nodes.begin(), yz_nodes.begin() + static_cast<std::ptrdiff_t>(i + 1));
            const bool distinct = !q.equals(yz_nodes.front(), 1e-9);
            if (distinct)
                yz_nodes.insert(yz_nodes.begin(), q);
            const std::size_t drop = std::min(ManningValues.size(), distinct ? i : i + 1);
            ManningValues.erase(ManningValues.begin(), ManningValues.begin() + static_cast<std::ptrdiff_t>(drop));
        } else {
            // Nodes after i are dropped and q becomes the right end, unless it equals node i.
            // Example: 6 nodes with i = 2 and a distinct q leave 4 nodes, dropping 6 - 2 - 2 = 2
            // of 5 values.
            yz_nodes.erase(yz_nodes.begin() + static_cast<std::ptrdiff_t>(i + 1), yz_nodes.end());
            const bool distinct = !q.equals(yz_nodes.back(), 1e-9);
            if (distinct)
                yz_nodes.push_back(q);
            const std::size_t count = static_cast<std::size_t>(n);
            const std::size_t drop = std::min(ManningValues.size(), distinct ? count - 2 - i : count - 1 - i);
            ManningValues.erase(ManningValues.end() - static_cast<std::ptrdiff_t>(drop), ManningValues.end());
        }
    } else {
        // Extension: the first bank segment in node order that meets the line
        // of the section's end segment.
        bool extended = false;
        if (n >= 2) {
            const Point2D e0 = checkedAt(worldPoints, isLeft ? 0 : n - 2);
            const Point2D e1 = checkedAt(worldPoints, isLeft ? 1 : n - 1);
            Point2D p(0.0, 0.0);
            // The test uses the unbounded line of the end segment; onFirst requires the point to
            // lie on the bank segment itself.
            extended = bank.segmentBoxes().firstSegment(
                           [&](const SegmentBoxes::Box& box) { return SegmentBoxes::reachesLine(box, e0, e1 - e0); },
                           [&](int j) {
                               bool onBoth = false;
                               bool onFirst = false;
                               return intersectLines(banks[static_cast<std::size_t>(j)],
                                                     banks[static_cast<std::size_t>(j + 1)], e0, e1, p, onBoth,
                                                     onFirst) &&
                                      onFirst;
                           }) >= 0;
            if (extended) {
                const StationNode local =
                    midline.convertToLocalCoordinates(StationNode(p.x, p.y), station, y_shift, lambda);
                // The added node keeps the elevation of the end node it extends, so the new end
                // segment is horizontal.
                Point2D added = toSectionPoint(local);
                // The added end segment continues the roughness of the end it extends.
                if (isLeft) {
                    added.y = yz_nodes.front().y;
                    yz_nodes.insert(yz_nodes.begin(), added);
                    if (!ManningValues.empty())
                        ManningValues.insert(ManningValues.begin(), ManningValues.front());
                } else {
                    added.y = yz_nodes.back().y;
                    yz_nodes.push_back(added);
                    if (!ManningValues.empty())
                        ManningValues.push_back(ManningValues.back());
                }
            }
        }
        // On this failure the nodes and Manning values are left as they were.
        if (!extended) {
            std::cout << "Cross Section " << section_number
                      << ": It is not possible to find an intersection point with the given bankline" << std::endl;
            std::cout << "This is probably because a bankline is not long enought at its end" << std::endl;
            return 1;
        }
    }
    std::cout << "Regular end of CrossSection::fitToBanklines" << std::endl;
    return 0;
}

// Only node elevations shift. Bank elevations and the interpolation table are copied unshifted,
// and the result caches stay shared with this section.
CrossSection CrossSection::copyWithElevationOffset(double dz) const
{
    CrossSection copy(*this);
    for (Point2D& node : copy.yz_nodes)
        node.y += dz;
    return copy;
}

// The result is the smallest distance from the nullpoint to the midline polyline, starting from
// the distance to the first node. It is negative when the nullpoint lies left of the nearest
// segment's direction. Example: direction (1, 0) and offset (0, 2) give a cross product of 2 and a
// result of -2.
double CrossSection::getDistanceToMidline(const Midline& midline) const
{
    const std::vector<StationNode>& nodes = midline.points;
    double best = (nullpoint - checkedAt(nodes, 0)).length();
    std::size_t nearest = 0;
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
        const double d = pointSegmentDistance(nullpoint, nodes[k], nodes[k + 1]);
        if (d < best) {
            best = d;
            nearest = k;
        }
    }
    std::cout << "Closest midline point's station: " << nodes[nearest].station << std::endl;
    // The nearest segment stays 0 unless a segment is strictly closer than the first node, so the
    // side is taken from the first segment in that case.
    const Point2D v = checkedAt(nodes, static_cast<long long>(nearest) + 1) - nodes[nearest];
    const Point2D w = nullpoint - nodes[nearest];
    return v.x * w.y - v.y * w.x > 0.0 ? -best : best;
}
