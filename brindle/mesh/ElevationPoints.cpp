// Breakline clearance of the elevation points and the elevation points of
// every triangle.

#include "Common/LineSegment.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/ElevationKernels.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/readers/AreaPolygons.h"
#include "Common/ParallelLoops.h"
#include "platform/tidewell/Tidewell.h"

#include <algorithm>
#include <iostream>
#include <sstream>

void TavuMod::removeOrigPointsNearBreaklines(NodeBinGrid& grid, SegmentList& segments, double clearance,
                                             PolygonNumberLookup& lookup)
{
    if (debuglevel > 0)
        std::cout << "remove orig_points with distance from polygons < dist_crit" << std::endl;
    const int rings = static_cast<int>(clearance / grid.cellSize) + 1;
    const int cellCount = static_cast<int>(grid.cells.size());
    const std::vector<char> breakline = meshpass::breaklineFlags(segments, lookup);

    // A point lies in one cell only: the cells go to the threads, each
    // marking the points of its own cells; the ticks follow batch by batch.
    struct Scratch {
        std::vector<int> ring;
        std::vector<std::int32_t> nearby;  // breakline segments of the searched cells, in search order
    };
    GaugeNote progress(11.0, 14.0, cellCount);
    std::vector<int> removedInCell(static_cast<std::size_t>(cellCount), 0);
    const auto clearCell = [&](Scratch& scratch, std::int64_t cell) {
        const int c = static_cast<int>(cell);
        const std::vector<std::int32_t>& points = grid.cells[static_cast<std::size_t>(c)].pointList;
        if (points.empty())
            return;
        std::vector<int>& ring = scratch.ring;
        std::vector<std::int32_t>& nearby = scratch.nearby;
        nearby.clear();
        for (const std::int32_t k : grid.cells[static_cast<std::size_t>(c)].segmentList) {
            if (breakline[static_cast<std::size_t>(k)])
                nearby.push_back(k);
        }
        for (int r = 1; r <= rings; ++r) {
            grid.ringCellsInto(c, r, ring);
            for (const int cell : ring) {
                for (const std::int32_t k : grid.cells[static_cast<std::size_t>(cell)].segmentList) {
                    if (breakline[static_cast<std::size_t>(k)])
                        nearby.push_back(k);
                }
            }
        }
        if (nearby.empty())
            return;
        int removed = 0;
        for (const std::int32_t pi : points) {
            MeshNode& p = origPoints.points[static_cast<std::size_t>(pi)];
            const double threshold = p.weight == 1 ? clearance : 0.05;
            for (const std::int32_t k : nearby) {
                if (segments[static_cast<std::size_t>(k)].distance(p.location) < threshold) {
                    p.removed = 1;
                    ++removed;
                    break;
                }
            }
        }
        removedInCell[static_cast<std::size_t>(c)] = removed;
    };
    parallel::inOrderedBatches<Scratch>(cellCount, 1 << 14, 16, clearCell, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t c = begin; c < end; ++c)
            progress.tick(static_cast<int>(c), false);
    });
    long long removed = 0;
    for (const int n : removedInCell)
        removed += n;

    std::ostringstream text;
    text << "Removed " << removed << " from elevation points closer to breaklines than " << clearance << " m";
    PhaseNote note(1, text.str(), true);
}

void TavuMod::findOrigPoints(OrigPointList& points, NodeBinGrid& grid)
{
    std::cout << "first find orig_points for each triangle" << std::endl;

    // The points of every cell that are not removed, side by side in the
    // order of the cell's list (x, y and number apart), so that a triangle
    // tests the points of its cells against its box two at a time.
    const auto& list = points.points;
    const std::size_t cellCount = grid.cells.size();
    // Where the points of every cell start; then every cell fills its own
    // part, on every core.
    std::vector<std::size_t> first(cellCount + 1, 0);
    parallel::forEach(static_cast<std::int64_t>(cellCount), 1024, [&](std::int64_t c) {
        std::size_t kept = 0;
        for (const std::int32_t pi : grid.cells[static_cast<std::size_t>(c)].pointList)
            kept += list[static_cast<std::size_t>(pi)].removed == 0 ? 1 : 0;
        first[static_cast<std::size_t>(c) + 1] = kept;
    });
    for (std::size_t c = 0; c < cellCount; ++c)
        first[c + 1] += first[c];
    const std::size_t listed = first[cellCount];
    largeblocks::Vector<double> xs(listed);
    largeblocks::Vector<double> ys(listed);
    largeblocks::Vector<std::int32_t> numbers(listed + 16);
    std::fill(numbers.begin() + static_cast<std::ptrdiff_t>(listed), numbers.end(), 0);
    parallel::forEach(static_cast<std::int64_t>(cellCount), 1024, [&](std::int64_t c) {
        std::size_t at = first[static_cast<std::size_t>(c)];
        for (const std::int32_t pi : grid.cells[static_cast<std::size_t>(c)].pointList) {
            const MeshNode& p = list[static_cast<std::size_t>(pi)];
            if (p.removed != 0)
                continue;
            xs[at] = p.location.x;
            ys[at] = p.location.y;
            numbers[at] = pi;
            ++at;
        }
    });

    // The points of a triangle are gathered first, then given to it at once;
    // the triangles go to the threads, each filling its own list.
    const PointsInTriangle test = wideKernelsAvailable() ? &pointsInTriangleWide : &pointsInTriangle;
    std::vector<std::vector<std::int32_t>> scratch(static_cast<std::size_t>(parallel::threadCount()));
    TriangleList& triangles = triangleNet.triangleList;
    const auto findPoints = [&](std::vector<std::int32_t>& inside, std::int64_t i) {
        MeshTriangle& t = triangles[static_cast<std::size_t>(i)];
        const Triangle2D corners = t.getCornerPoints(triangleNet.nodeList);
        std::size_t most = 16;
        for (const std::int32_t cell : t.cells)
            most += first[static_cast<std::size_t>(cell) + 1] - first[static_cast<std::size_t>(cell)];
        if (inside.size() < most)
            inside.resize(std::max(most, 2 * inside.size()));
        std::size_t count = 0;
        for (const std::int32_t cell : t.cells) {
            const std::size_t begin = first[static_cast<std::size_t>(cell)];
            const std::size_t end = first[static_cast<std::size_t>(cell) + 1];
            count += test(xs.data() + begin, ys.data() + begin, numbers.data() + begin, end - begin, t.boxMin,
                          t.boxMax, corners, inside.data() + count);
        }
        t.origPoints.insert(t.origPoints.end(), inside.begin(), inside.begin() + static_cast<std::ptrdiff_t>(count));
    };
    parallel::forEachWithStates(static_cast<std::int64_t>(triangles.size()), 256, scratch, findPoints);
}
