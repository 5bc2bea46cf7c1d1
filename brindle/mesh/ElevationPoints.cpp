// Breakline clearance of the elevation points and the elevation points of
// every triangle.

#include "Common/LineSegment.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/readers/AreaPolygons.h"
#include "platform/tidewell/Tidewell.h"

#include <algorithm>
#include <iostream>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sstream>

void TavuMod::removeOrigPointsNearBreaklines(NodeBinGrid& grid, std::vector<LineSegment>& segments, double clearance,
                                             PolygonNumberLookup& lookup)
{
    if (debuglevel > 0)
        std::cout << "remove orig_points with distance from polygons < dist_crit" << std::endl;
    const int rings = static_cast<int>(clearance / grid.cellSize) + 1;
    const int cellCount = static_cast<int>(grid.cells.size());
    const std::vector<char> breakline = meshpass::breaklineFlags(segments, lookup);

    GaugeNote progress(11.0, 14.0, cellCount);
    std::vector<int> ring;
    std::vector<std::int32_t> nearby;  // breakline segments of the searched cells, in search order
    int removed = 0;
    for (int c = 0; c < cellCount; ++c) {
        progress.tick(c, false);
        const std::vector<std::int32_t>& points = grid.cells[static_cast<std::size_t>(c)].pointList;
        if (points.empty())
            continue;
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
            continue;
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
    }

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
    const std::vector<MeshNode>& list = points.points;
    const std::size_t cellCount = grid.cells.size();
    std::vector<std::size_t> first(cellCount + 1, 0);
    for (std::size_t c = 0; c < cellCount; ++c) {
        std::size_t kept = 0;
        for (const std::int32_t pi : grid.cells[c].pointList)
            kept += list[static_cast<std::size_t>(pi)].removed == 0 ? 1 : 0;
        first[c + 1] = first[c] + kept;
    }
    const std::size_t total = first[cellCount];
    std::vector<double> xs(total);
    std::vector<double> ys(total);
    std::vector<std::int32_t> numbers(total);
    for (std::size_t c = 0; c < cellCount; ++c) {
        std::size_t at = first[c];
        // The points of a cell lie anywhere in the list: those of a cell
        // further on are fetched early.
        if (c + 2 < cellCount) {
            for (const std::int32_t pi : grid.cells[c + 2].pointList)
                __builtin_prefetch(&list[static_cast<std::size_t>(pi)], 0);
        }
        for (const std::int32_t pi : grid.cells[c].pointList) {
            const MeshNode& p = list[static_cast<std::size_t>(pi)];
            if (p.removed != 0)
                continue;
            xs[at] = p.location.x;
            ys[at] = p.location.y;
            numbers[at] = pi;
            ++at;
        }
    }

    // The points of a triangle are gathered first, then given to it at once.
    // Two points at a time, without branches: the box test (bounds
    // inclusive, as isInBoundingBox) and the corner test (as
    // Triangle2D::contains: no two of the three cross products of opposite
    // sign) together decide whether the gathered count moves on.
    std::vector<std::int32_t> inside;
    for (MeshTriangle& t : triangleNet.triangleList) {
        const Triangle2D corners = t.getCornerPoints(triangleNet.nodeList);
        std::size_t most = 2;
        for (const std::int32_t cell : t.cells)
            most += first[static_cast<std::size_t>(cell) + 1] - first[static_cast<std::size_t>(cell)];
        if (inside.size() < most)
            inside.resize(std::max(most, 2 * inside.size()));
        std::size_t count = 0;
        for (const std::int32_t cell : t.cells) {
            const std::size_t begin = first[static_cast<std::size_t>(cell)];
            const std::size_t end = first[static_cast<std::size_t>(cell) + 1];
            std::size_t k = begin;
#if defined(__SSE2__)
            const __m128d loX = _mm_set1_pd(t.boxMin.x);
            const __m128d hiX = _mm_set1_pd(t.boxMax.x);
            const __m128d loY = _mm_set1_pd(t.boxMin.y);
            const __m128d hiY = _mm_set1_pd(t.boxMax.y);
            const __m128d ax = _mm_set1_pd(corners.a.x);
            const __m128d ay = _mm_set1_pd(corners.a.y);
            const __m128d bx = _mm_set1_pd(corners.b.x);
            const __m128d by = _mm_set1_pd(corners.b.y);
            const __m128d cx = _mm_set1_pd(corners.c.x);
            const __m128d cy = _mm_set1_pd(corners.c.y);
            const __m128d zero = _mm_setzero_pd();
            for (; k + 2 <= end; k += 2) {
                const __m128d x = _mm_loadu_pd(&xs[k]);
                const __m128d y = _mm_loadu_pd(&ys[k]);
                const __m128d inBox = _mm_and_pd(_mm_and_pd(_mm_cmple_pd(loX, x), _mm_cmple_pd(x, hiX)),
                                                 _mm_and_pd(_mm_cmple_pd(loY, y), _mm_cmple_pd(y, hiY)));
                const __m128d pax = _mm_sub_pd(ax, x);
                const __m128d pay = _mm_sub_pd(ay, y);
                const __m128d pbx = _mm_sub_pd(bx, x);
                const __m128d pby = _mm_sub_pd(by, y);
                const __m128d pcx = _mm_sub_pd(cx, x);
                const __m128d pcy = _mm_sub_pd(cy, y);
                const __m128d c1 = _mm_sub_pd(_mm_mul_pd(pax, pby), _mm_mul_pd(pay, pbx));
                const __m128d c2 = _mm_sub_pd(_mm_mul_pd(pbx, pcy), _mm_mul_pd(pby, pcx));
                const __m128d c3 = _mm_sub_pd(_mm_mul_pd(pcx, pay), _mm_mul_pd(pcy, pax));
                const __m128d opposite = _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(_mm_mul_pd(c1, c2), zero),
                                                             _mm_cmplt_pd(_mm_mul_pd(c2, c3), zero)),
                                                   _mm_cmplt_pd(_mm_mul_pd(c1, c3), zero));
                const unsigned take = static_cast<unsigned>(_mm_movemask_pd(_mm_andnot_pd(opposite, inBox)));
                inside[count] = numbers[k];
                count += take & 1u;
                inside[count] = numbers[k + 1];
                count += take >> 1;
            }
#endif
            for (; k < end; ++k) {
                const Point2D p(xs[k], ys[k]);
                if (t.isInBoundingBox(p) && corners.contains(p))
                    inside[count++] = numbers[k];
            }
        }
        t.origPoints.insert(t.origPoints.end(), inside.begin(), inside.begin() + static_cast<std::ptrdiff_t>(count));
    }
}
