/*
 * Takes out of a Triangle-library result the regions that lie outside the model domain of the
 * rings. HoleCover builds a ModelDomain from the reader's active rings once. removeCoveredRegions
 * indexes the segments by end point and floods the triangles into regions across edges that are
 * not segments. It then tests one centroid per region against the cover, compacts the triangle
 * arrays in place, and drops the segments and edges that no remaining triangle has. Numbers in the
 * result are 1-based, as the library gives them, and are turned 0-based only for lookups.
 */
#include "brindle/mesh/triangulators/CoveredRegions.h"

#include "Common/Polygon.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace {

// An order-independent key of an undirected edge: the smaller node number goes in the high 32
// bits, so (7, 3) and (3, 7) both give 3 << 32 | 7.
std::uint64_t edgeKey(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

} // namespace

// Rings are added in the reader's order, and finish() runs once after the last one, before the
// domain is asked anything.
HoleCover::HoleCover(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (const Polygon& polygon : reader.polygons) {
        DomainRole role;
        if (!polygon.active || !domainRoleOf(polygon.type, role))
            continue;
        domain.add(role, activeRing(polygon, nodes));
    }
    domain.finish();
}

int removeCoveredRegions(triangulateio& out, const HoleCover& cover)
{
    const int count = out.numberoftriangles;
    // With no triangles or no ring nothing can be removed, and 0 is returned before the neighbour
    // list is checked, so such a result without neighbours still gives 0.
    if (count <= 0 || cover.empty())
        return 0;
    if (out.neighborlist == nullptr)
        return -1;
    const int corners = out.numberofcorners;
    // Corner k of triangle t as a 0-based point number; the stride is numberofcorners, but only
    // the first three corners are ever read.
    auto corner = [&](int t, int k) { return out.trianglelist[static_cast<std::size_t>(t) * corners + k] - 1; };
    auto point = [&](int v) {
        const double* p = out.pointlist + 2 * static_cast<std::size_t>(v);
        return Point2D(p[0], p[1]);
    };

    // The segments by end point (both ends), for the test whether a triangle
    // edge is a segment.
    std::vector<int> first(static_cast<std::size_t>(out.numberofpoints) + 1, 0);
    // Each end is counted at its 1-based number, which is the slot after its 0-based one, so the
    // prefix sums leave first[v] as the start of node v's partners and first[v + 1] as their end.
    // Example: segments (1,2) and (2,3) count [0,1,2,1] and sum to [0,1,3,4], giving node 1 the
    // range 1..3.
    for (int s = 0; s < 2 * out.numberofsegments; ++s)
        ++first[static_cast<std::size_t>(out.segmentlist[s])];
    for (std::size_t v = 1; v < first.size(); ++v)
        first[v] += first[v - 1];
    std::vector<int> partner(static_cast<std::size_t>(2 * std::max(out.numberofsegments, 0)));
    // Write cursors, one per node, starting at its range; each segment fills one slot at each of
    // its two ends.
    std::vector<int> next(first.begin(), first.end() - 1);
    for (int s = 0; s < out.numberofsegments; ++s) {
        const int a = out.segmentlist[2 * s] - 1;
        const int b = out.segmentlist[2 * s + 1] - 1;
        partner[static_cast<std::size_t>(next[static_cast<std::size_t>(a)]++)] = b;
        partner[static_cast<std::size_t>(next[static_cast<std::size_t>(b)]++)] = a;
    }
    auto isSegment = [&](int a, int b) {
        for (int k = first[static_cast<std::size_t>(a)]; k < first[static_cast<std::size_t>(a) + 1]; ++k)
            if (partner[static_cast<std::size_t>(k)] == b)
                return true;
        return false;
    };

    // Regions by flooding across the edges that are not segments. The
    // neighbour k of a triangle lies across the edge opposite its corner k.
    std::vector<int> region(static_cast<std::size_t>(count), -1);
    std::vector<int> largest;
    std::vector<double> largestArea;
    std::vector<int> stack;
    // Each triangle not yet reached seeds a new region, which grows with an explicit stack; the
    // region's largest triangle is tracked while the flood visits it.
    for (int seed = 0; seed < count; ++seed) {
        if (region[static_cast<std::size_t>(seed)] >= 0)
            continue;
        const int id = static_cast<int>(largest.size());
        largest.push_back(seed);
        // Below any real area, so the seed, popped first, is always taken as the first largest.
        largestArea.push_back(-1.0);
        region[static_cast<std::size_t>(seed)] = id;
        stack.push_back(seed);
        while (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            const Point2D a = point(corner(t, 0));
            const Point2D b = point(corner(t, 1));
            const Point2D c = point(corner(t, 2));
            const double area = 0.5 * std::fabs((b - a).cross(c - a));
            // The flood visits triangles in stack order, so among equal areas the lower triangle
            // number wins, which keeps the choice independent of that order.
            if (area > largestArea[static_cast<std::size_t>(id)] ||
                (area == largestArea[static_cast<std::size_t>(id)] && t < largest[static_cast<std::size_t>(id)])) {
                largestArea[static_cast<std::size_t>(id)] = area;
                largest[static_cast<std::size_t>(id)] = t;
            }
            for (int k = 0; k < 3; ++k) {
                // A missing neighbour gives n < 0 and is skipped.
                const int n = out.neighborlist[3 * static_cast<std::size_t>(t) + k] - 1;
                if (n < 0 || region[static_cast<std::size_t>(n)] >= 0)
                    continue;
                // The edge opposite corner k runs between corners k + 1 and k + 2; a segment there
                // bounds the region.
                if (isSegment(corner(t, (k + 1) % 3), corner(t, (k + 2) % 3)))
                    continue;
                region[static_cast<std::size_t>(n)] = id;
                stack.push_back(n);
            }
        }
    }

    std::vector<char> removeRegion(largest.size(), 0);
    bool any = false;
    // Only one point is tested per region: the centroid of its largest triangle, which lies inside
    // that triangle and so inside the region.
    for (std::size_t r = 0; r < largest.size(); ++r) {
        const int t = largest[r];
        const Point2D a = point(corner(t, 0));
        const Point2D b = point(corner(t, 1));
        const Point2D c = point(corner(t, 2));
        const Point2D centroid((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0);
        if (cover.covers(centroid)) {
            removeRegion[r] = 1;
            any = true;
        }
    }
    if (!any)
        return 0;

    // New numbers of the remaining triangles; the edges that no remaining
    // triangle has are those of removed triangles towards nothing or towards
    // another removed triangle. Only an edge with both ends on such edges can
    // be one of them.
    std::vector<int> renumber(static_cast<std::size_t>(count), -1);
    std::unordered_set<std::uint64_t> gone;
    std::vector<char> goneEnd(static_cast<std::size_t>(out.numberofpoints), 0);
    int kept = 0;
    for (int t = 0; t < count; ++t) {
        if (!removeRegion[static_cast<std::size_t>(region[static_cast<std::size_t>(t)])]) {
            renumber[static_cast<std::size_t>(t)] = kept++;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int n = out.neighborlist[3 * static_cast<std::size_t>(t) + k] - 1;
            if (n >= 0 && !removeRegion[static_cast<std::size_t>(region[static_cast<std::size_t>(n)])])
                continue;
            const int a = corner(t, (k + 1) % 3);
            const int b = corner(t, (k + 2) % 3);
            gone.insert(edgeKey(a, b));
            goneEnd[static_cast<std::size_t>(a)] = 1;
            goneEnd[static_cast<std::size_t>(b)] = 1;
        }
    }
    auto isGone = [&](int a, int b) {
        return goneEnd[static_cast<std::size_t>(a)] && goneEnd[static_cast<std::size_t>(b)] &&
               gone.count(edgeKey(a, b)) != 0;
    };

    const int attributes = out.numberoftriangleattributes;
    // The compaction works in place: the new number never exceeds the old one, so each row is
    // written only after it has been read.
    for (int t = 0; t < count; ++t) {
        const int to = renumber[static_cast<std::size_t>(t)];
        if (to < 0)
            continue;
        for (int k = 0; k < corners; ++k)
            out.trianglelist[static_cast<std::size_t>(to) * corners + k] =
                out.trianglelist[static_cast<std::size_t>(t) * corners + k];
        if (out.triangleattributelist != nullptr)
            for (int k = 0; k < attributes; ++k)
                out.triangleattributelist[static_cast<std::size_t>(to) * attributes + k] =
                    out.triangleattributelist[static_cast<std::size_t>(t) * attributes + k];
        if (out.trianglearealist != nullptr)
            out.trianglearealist[to] = out.trianglearealist[t];
        for (int k = 0; k < 3; ++k) {
            const int n = out.neighborlist[3 * static_cast<std::size_t>(t) + k] - 1;
            // Neighbours are renumbered and written back 1-based; one that is removed or absent
            // becomes -1.
            const int m = n < 0 ? -1 : renumber[static_cast<std::size_t>(n)];
            out.neighborlist[3 * static_cast<std::size_t>(to) + k] = m < 0 ? -1 : m + 1;
        }
    }
    out.numberoftriangles = kept;

    // Keeps the pairs of a list (1-based ends) that are not gone, with their
    // markers when there are any; returns how many stay.
    auto keepPairs = [&isGone](int* pairs, int* markers, int pairCount) {
        int stay = 0;
        for (int e = 0; e < pairCount; ++e) {
            const int a = pairs[2 * e];
            const int b = pairs[2 * e + 1];
            if (isGone(a - 1, b - 1))
                continue;
            pairs[2 * stay] = a;
            pairs[2 * stay + 1] = b;
            if (markers != nullptr)
                markers[stay] = markers[e];
            ++stay;
        }
        return stay;
    };
    out.numberofsegments = keepPairs(out.segmentlist, out.segmentmarkerlist, out.numberofsegments);
    if (out.edgelist != nullptr)
        out.numberofedges = keepPairs(out.edgelist, out.edgemarkerlist, out.numberofedges);
    // At least 1 here, since a marked region holds at least its seed triangle.
    return count - kept;
}
