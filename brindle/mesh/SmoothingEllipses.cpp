/*
 * Gives every bin cell a smoothing shape from the break-line segments binned in the rings of cells
 * around it. When more than four fifths of their directions lie within 30 degrees of their mean,
 * the cell gets an ellipse stretched along that mean; otherwise it gets a circle.
 * setSmoothingEllipse turns a half axis, a ratio and the cell's stored angle into the coefficients
 * A, B and C that ellipseWeight reads. The cells are split across threads, each writing only its
 * own cell's shape with its own scratch lists, and a positive debug level also writes the shapes
 * to two files.
 */
#include "brindle/mesh/SmoothingEllipses.h"

#include "Common/IndexHelpers.h"
#include "Common/LineSegment.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/readers/AreaPolygons.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

const double kHalfPi = 1.5707963267948966;
const double kFifteenDegrees = 0.2617993877991494;
const double kThirtyDegrees = 0.5235987755982988;

// Direction of a break-line segment in (-pi/2, pi/2]; directions within 15
// degrees of -pi/2 count as pi/2, so that nearly vertical lines agree.
double segmentDirection(const LineSegment& segment)
{
    double dx = segment.end.x - segment.start.x;
    double dy = segment.end.y - segment.start.y;
    if (dx < 0.0) {
        dx = -dx;
        dy = -dy;
    }
    // dx is non-negative here, so near-vertical segments take pi/2 and all others take atan in
    // (-pi/2, pi/2). For example (0,0) to (1,-3.9) gives about -1.32, which lies 0.25 from -pi/2,
    // under 15 degrees, so it becomes pi/2 like its upward twin.
    double theta = dx < 1e-6 ? kHalfPi : std::atan(dy / dx);
    if (std::fabs(theta + kHalfPi) < kFifteenDegrees)
        theta = kHalfPi;
    return theta;
}

} // namespace

void setSmoothingEllipse(SmoothingEllipse& ellipse, double a, double ratio)
{
    // Keeps a above zero so that 1 / (a * a) stays finite.
    a = std::max(a, 1e-6);
    const double b = a / ratio;
    const float sine = std::sin(ellipse.angle);
    const float cosine = std::cos(ellipse.angle);
    const double s = sine;
    const double c = cosine;
    const double rotation[4] = {c, -s, s, c};
    const double rotationT[4] = {c, s, -s, c};
    const double scaling[4] = {1.0 / (a * a), 0.0, 0.0, 1.0 / (b * b)};
    double t[4];
    double q[4];
    multiplyMatrix2x2(scaling, rotationT, t);
    multiplyMatrix2x2(rotation, t, q);
    // A and B are the diagonal of q, and C is twice its off-diagonal entry, since the quadratic
    // form counts the cross term twice. At angle 0 with a = 2 and ratio 2 the rotations are the
    // identity, giving A = 1/4, B = 1 and C = 0, so the point (2, 0) has Q = 1 and lies on the
    // ellipse.
    ellipse.A = q[0];
    ellipse.B = q[3];
    ellipse.C = 2.0 * q[2];
}

int TavuMod::computeSmoothingEllipses(SegmentList& segments, NodeBinGrid& grid, double smoothingLength,
                                      double smoothingStretch, double cellSize, Point2D gridMin, Point2D origin,
                                      PolygonNumberLookup& lookup, std::string circleFile, std::string ellipseFile,
                                      int debuglevel_)
{
    const double L = smoothingLength;
    const double s = smoothingStretch;
    // Rings to search are L / cellSize truncated, at least one: L = 10 and cellSize = 4 give 2,
    // and L = 0 gives 1.
    const int rings = std::max(1, static_cast<int>(L / cellSize));
    if (debuglevel_ > 0)
        std::cout << "computing smoothing ellipses ..." << std::endl;

    // Every cell's shape from the segments around it; the cells go to the
    // threads, each setting only its own shape.
    const std::vector<char> breakline = meshpass::breaklineFlags(segments, lookup);
    struct Scratch {
        std::vector<int> ring;
        std::vector<double> directions;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(parallel::threadCount()));
    const int cellCount = static_cast<int>(grid.cells.size());
    parallel::forEachWithStates(cellCount, 64, scratch, [&](Scratch& own, std::int64_t cell) {
        const int c = static_cast<int>(cell);
        std::vector<int>& ring = own.ring;
        std::vector<double>& directions = own.directions;
        directions.clear();
        // Only rings 1 to rings are requested; a segment listed in several of these cells is
        // counted once per listing, which pulls the mean toward it.
        for (int r = 1; r <= rings; ++r) {
            grid.ringCellsInto(c, r, ring);
            for (const int cell : ring) {
                for (const std::int32_t k : grid.cells[static_cast<std::size_t>(cell)].segmentList) {
                    if (breakline[static_cast<std::size_t>(k)])
                        directions.push_back(segmentDirection(segments[static_cast<std::size_t>(k)]));
                }
            }
        }
        double mean = 0.0;
        if (!directions.empty()) {
            double sum = 0.0;
            for (const double d : directions)
                sum += d;
            mean = sum / static_cast<double>(directions.size());
        }
        int agreeing = 0;
        for (const double d : directions) {
            if (std::fabs(d - mean) < kThirtyDegrees)
                ++agreeing;
        }
        // With no directions, mean, agreeing and share all stay 0 (the max keeps the divisor at
        // 1), so the cell becomes a circle. Directions 1.5, 1.5, 1.5, 1.5 and 0.0 give mean 1.2
        // and four agreeing, a share of 0.8, which is not above 0.8, so that cell is a circle too.
        const double share =
            static_cast<double>(agreeing) / static_cast<double>(std::max<std::size_t>(1, directions.size()));

        SmoothingEllipse& ellipse = grid.cells[static_cast<std::size_t>(c)].ellipse;
        if (share > 0.8) {
            ellipse.ellipseFlag = 1;
            ellipse.angle = static_cast<float>(mean);
            // Half axes of L·sqrt(s) along the angle and L/sqrt(s) across it keep the area of the
            // circle of radius L; L = 10 and s = 4 give 20 and 5. A zero L uses cellSize as the
            // long half axis with the same ratio.
            setSmoothingEllipse(ellipse, L == 0.0 ? cellSize : L * std::sqrt(s), s);
        } else {
            ellipse.ellipseFlag = 0;
            ellipse.angle = 0.0f;
            setSmoothingEllipse(ellipse, L == 0.0 ? cellSize : L, 1.0);
        }
    });

    if (debuglevel_ <= 0)
        return 0;

    // Debug files: the centres of the circle cells, and a stroke of one cell
    // size through the centre of every ellipse cell along its direction.
    outputfiles::OutputFileStream circles;
    outputfiles::OutputFileStream ellipses;
    if (meshpass::openDebugFile(circles, circleFile) != 0)
        return 1;
    if (meshpass::openDebugFile(ellipses, ellipseFile) != 0)
        return 1;
    circles.precision(16);
    ellipses.precision(16);
    for (int i = 0; i < grid.nx; ++i) {
        for (int j = 0; j < grid.ny; ++j) {
            const SmoothingEllipse& ellipse = grid.cells[static_cast<std::size_t>(grid.cellIndex(i, j))].ellipse;
            const Point2D centre(gridMin.x + origin.x + cellSize / 2.0 + i * cellSize,
                                 gridMin.y + origin.y + (j + 0.5) * cellSize);
            if (ellipse.ellipseFlag != 1) {
                circles << centre << "\n\n";
            } else {
                const double theta = ellipse.angle;
                const Point2D along(std::cos(theta), std::sin(theta));
                const Point2D p1 = centre - along * (cellSize / 2.0);
                const Point2D p2 = p1 + along * cellSize;
                ellipses << p1 << "\n" << p2 << "\n\n";
            }
        }
    }
    const int circleStatus = meshpass::closeDebugFile(circles, circleFile);
    const int ellipseStatus = meshpass::closeDebugFile(ellipses, ellipseFile);
    // Returns 1 when either close fails; both closes are attempted first.
    return circleStatus != 0 || ellipseStatus != 0 ? 1 : 0;
}
