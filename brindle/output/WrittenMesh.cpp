/*
 * Checks and repairs a triangle mesh as it will look once its coordinates are rounded to the fixed
 * decimals written to X.dat. Every test works on integer written points, in steps of the last
 * decimal, so areas and coincidences are exact. findWrittenMeshFault reports the first problem:
 * two nodes sharing a written point, or otherwise the lowest-numbered triangle with an invalid
 * corner or a non-positive written area. writtenMeshFaultMessage turns that fault into an error
 * text. mendWrittenSlivers removes flat or turned triangles by edge flips or by moving
 * mesher-added nodes a few steps, then refreshes the smallest-triangle record.
 */
#include "brindle/output/WrittenMesh.h"

#include "Common/ExactGeometry.h"
#include "Common/IndexHelpers.h"
#include "Common/ParallelLoops.h"
#include "Common/TextOutput.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/readers/ModelRange.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

// A node as X.dat writes it, in steps of the last decimal.
struct WrittenPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

WrittenPoint writtenPoint(const TriangleNet& net, std::int32_t node, Point2D offset)
{
    // The offset is added before each axis is rounded to kCoordinateDecimals decimals.
    const Point2D p = net.nodeList[static_cast<std::size_t>(node)].location + offset;
    WrittenPoint w;
    fixedUnits(p.x, kCoordinateDecimals, w.x);
    fixedUnits(p.y, kCoordinateDecimals, w.y);
    return w;
}

// Twice the written area in squared steps: exact, as the differences of
// coordinates in range stay below 2^48 steps.
__int128 twiceWrittenArea(const WrittenPoint& a, const WrittenPoint& b, const WrittenPoint& c)
{
    // Cross product of b - a and c - a: positive for counter-clockwise corners, zero for collinear
    // ones and negative for turned ones. For example, a = (0,0), b = (2,0), c = (0,1) gives 2*1 -
    // 0*0 = 2.
    return static_cast<__int128>(b.x - a.x) * (c.y - a.y) - static_cast<__int128>(b.y - a.y) * (c.x - a.x);
}

// The coordinate as X.dat writes it.
std::string writtenText(double v)
{
    TextBuffer b;
    b.appendFixed(v, kCoordinateDecimals);
    return b.text();
}

std::string writtenPlace(const TriangleNet& net, std::int32_t node, Point2D offset)
{
    // Formats the node's written location as "(x, y)" for the messages.
    const Point2D p = net.nodeList[static_cast<std::size_t>(node)].location + offset;
    return "(" + writtenText(p.x) + ", " + writtenText(p.y) + ")";
}

} // namespace

WrittenMeshFault findWrittenMeshFault(const TriangleNet& net, Point2D offset)
{
    WrittenMeshFault fault;
    const std::int32_t nodeCount = net.listedNodeCount();
    std::vector<WrittenPoint> points(static_cast<std::size_t>(nodeCount));
    // Each node's written point is computed once, in parallel, into its own slot.
    parallel::forEach(nodeCount, parallel::kCheapItems, [&](std::int64_t i) {
        points[static_cast<std::size_t>(i)] = writtenPoint(net, static_cast<std::int32_t>(i), offset);
    });

    // Nodes at one written point meet in the order by x, y and number.
    std::vector<std::int32_t> order(static_cast<std::size_t>(nodeCount));
    for (std::int32_t i = 0; i < nodeCount; ++i)
        order[static_cast<std::size_t>(i)] = i;
    // Ties on both coordinates are broken by node number, so the order is fully determined.
    std::sort(order.begin(), order.end(), [&points](std::int32_t a, std::int32_t b) {
        const WrittenPoint& p = points[static_cast<std::size_t>(a)];
        const WrittenPoint& q = points[static_cast<std::size_t>(b)];
        if (p.x != q.x)
            return p.x < q.x;
        if (p.y != q.y)
            return p.y < q.y;
        return a < b;
    });
    // After sorting, equal written points are adjacent, so one pass finds a shared point; the
    // first pair found is returned and the triangle checks are skipped.
    for (std::size_t k = 1; k < order.size(); ++k) {
        const WrittenPoint& p = points[static_cast<std::size_t>(order[k - 1])];
        const WrittenPoint& q = points[static_cast<std::size_t>(order[k])];
        if (p.x == q.x && p.y == q.y) {
            fault.kind = WrittenMeshFault::Kind::SharedPoint;
            fault.nodes[0] = order[k - 1];
            fault.nodes[1] = order[k];
            return fault;
        }
    }

    // The triangle of lowest number without a positive written area.
    struct First {
        std::int32_t triangle = std::numeric_limits<std::int32_t>::max();
    };
    // One slot per thread keeps each worker's lowest failing triangle without locking; the minimum
    // over all slots is the lowest overall, however the work was split.
    std::vector<First> first(static_cast<std::size_t>(parallel::threadCount()));
    const auto corner = [nodeCount](std::int32_t v) { return v >= 0 && v < nodeCount; };
    const auto twiceArea = [&points](const std::int32_t* v) {
        return twiceWrittenArea(points[static_cast<std::size_t>(v[0])], points[static_cast<std::size_t>(v[1])],
                                points[static_cast<std::size_t>(v[2])]);
    };
    parallel::forEachWithStates(net.listedTriangleCount(), parallel::kCheapItems / 4, first,
                                [&](First& own, std::int64_t t) {
                                    const std::int32_t* v = net.triangleList[static_cast<std::size_t>(t)].vertices;
                                    // Corners are range-checked before twiceArea indexes points,
                                    // and the short-circuit keeps a bad index from reaching it.
                                    if (!corner(v[0]) || !corner(v[1]) || !corner(v[2]) || twiceArea(v) <= 0)
                                        own.triangle = std::min(own.triangle, static_cast<std::int32_t>(t));
                                });
    std::int32_t triangle = std::numeric_limits<std::int32_t>::max();
    for (const First& own : first)
        triangle = std::min(triangle, own.triangle);
    // With no failing triangle, fault is returned as it was constructed.
    if (triangle == std::numeric_limits<std::int32_t>::max())
        return fault;
    const std::int32_t* v = net.triangleList[static_cast<std::size_t>(triangle)].vertices;
    fault.triangle = triangle;
    std::copy(v, v + 3, fault.nodes);
    // The corner check comes first because twiceArea must not run on an invalid index.
    if (!corner(v[0]) || !corner(v[1]) || !corner(v[2]))
        fault.kind = WrittenMeshFault::Kind::MissingCorner;
    else
        fault.kind = twiceArea(v) == 0 ? WrittenMeshFault::Kind::FlatTriangle : WrittenMeshFault::Kind::TurnedTriangle;
    return fault;
}

std::size_t mendWrittenSlivers(TriangleNet& net)
{
    const std::int32_t nodeCount = net.listedNodeCount();
    const std::int32_t triangleCount = net.listedTriangleCount();
    std::vector<WrittenPoint> points(static_cast<std::size_t>(nodeCount));
    parallel::forEach(nodeCount, parallel::kCheapItems, [&](std::int64_t i) {
        // net.origin is the offset here, so these written points match what findWrittenMeshFault
        // computes when it is given net.origin.
        points[static_cast<std::size_t>(i)] = writtenPoint(net, static_cast<std::int32_t>(i), net.origin);
    });
    const auto valid = [nodeCount](const std::int32_t* v) {
        return v[0] >= 0 && v[0] < nodeCount && v[1] >= 0 && v[1] < nodeCount && v[2] >= 0 && v[2] < nodeCount;
    };
    const auto writtenArea = [&points](std::int32_t a, std::int32_t b, std::int32_t c) {
        return twiceWrittenArea(points[static_cast<std::size_t>(a)], points[static_cast<std::size_t>(b)],
                                points[static_cast<std::size_t>(c)]);
    };
    const auto flatAsWritten = [&](std::int32_t t) {
        const std::int32_t* v = net.triangleList[static_cast<std::size_t>(t)].vertices;
        return valid(v) && writtenArea(v[0], v[1], v[2]) <= 0;
    };
    // flat marks each triangle whose written area is zero or negative; triangles with invalid
    // corners fail valid and are never mended.
    std::vector<char> flat(static_cast<std::size_t>(triangleCount), 0);
    parallel::forEach(triangleCount, parallel::kCheapItems / 4, [&](std::int64_t t) {
        flat[static_cast<std::size_t>(t)] = flatAsWritten(static_cast<std::int32_t>(t)) ? 1 : 0;
    });
    std::vector<std::int32_t> candidates;
    for (std::int32_t t = 0; t < triangleCount; ++t) {
        if (flat[static_cast<std::size_t>(t)] != 0)
            candidates.push_back(t);
    }
    if (candidates.empty())
        return 0;

    // The ends of input segments stay where the mesher put them.
    std::set<std::pair<std::int32_t, std::int32_t>> segments;
    std::vector<char> segmentEnd(static_cast<std::size_t>(nodeCount), 0);
    for (const LineSegment& s : net.segmentList) {
        segments.insert(std::minmax(s.nodeA, s.nodeB));
        for (const std::int32_t v : {s.nodeA, s.nodeB}) {
            if (v >= 0 && v < nodeCount)
                segmentEnd[static_cast<std::size_t>(v)] = 1;
        }
    }
    const auto location = [&net](std::int32_t v) { return net.nodeList[static_cast<std::size_t>(v)].location; };
    const auto positive = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        // A new or moved triangle must be positive both as rounded and in memory; exactOrientation
        // tests the unrounded locations.
        return writtenArea(a, b, c) > 0 && rings::exactOrientation(location(a), location(b), location(c)) > 0;
    };
    const auto holds = [&net](std::int32_t t, std::int32_t v) {
        const std::int32_t* w = net.triangleList[static_cast<std::size_t>(t)].vertices;
        return w[0] == v || w[1] == v || w[2] == v;
    };
    // The neighbour of t across the edge of nodes a and b, -1 for none.
    const auto across = [&](std::int32_t t, std::int32_t a, std::int32_t b) {
        for (const std::int32_t n : net.triangleList[static_cast<std::size_t>(t)].neighbours) {
            if (n >= 0 && n < triangleCount && holds(n, a) && holds(n, b))
                return n;
        }
        return -1;
    };
    // Relinks t's entry that named from so it names to; t = -1 means there is no neighbour on that
    // side.
    const auto replaceNeighbour = [&](std::int32_t t, std::int32_t from, std::int32_t to) {
        if (t < 0)
            return;
        for (std::int32_t& n : net.triangleList[static_cast<std::size_t>(t)].neighbours) {
            if (n == from)
                n = to;
        }
    };
    const auto setTriangle = [&](std::int32_t t, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t na,
                                 std::int32_t nb, std::int32_t nc) {
        MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        tri.vertices[0] = a;
        tri.vertices[1] = b;
        tri.vertices[2] = c;
        tri.neighbours[0] = na;
        tri.neighbours[1] = nb;
        tri.neighbours[2] = nc;
        // Keeps the cached lowest and highest vertex and the measured geometry in step with the
        // new corners.
        tri.lowestVertex = std::min({a, b, c});
        tri.highestVertex = std::max({a, b, c});
        tri.measureGeometry(net.nodeList);
    };

    // A triangle t = (m, p, q) flat as written, its longest edge p-q no
    // segment, and its neighbour n = (q, p, a) across it become (m, p, a)
    // and (m, a, q).
    const auto flip = [&](std::int32_t t, std::int32_t m, std::int32_t p, std::int32_t q) {
        if (segments.count(std::minmax(p, q)) != 0)
            return false;
        // n is found by its shared nodes, not by neighbour position; a boundary edge has no n and
        // cannot be flipped.
        const std::int32_t n = across(t, p, q);
        if (n < 0)
            return false;
        std::int32_t a = -1;
        for (const std::int32_t w : net.triangleList[static_cast<std::size_t>(n)].vertices) {
            if (w != p && w != q)
                a = w;
        }
        // The flip is applied only when both new triangles are positive, so it never creates
        // another flat or turned triangle.
        if (a < 0 || !positive(m, p, a) || !positive(m, a, q))
            return false;
        // The outer neighbours are read before either triangle is overwritten; pa and qm, the two
        // that change owner, are relinked afterwards.
        const std::int32_t mp = across(t, m, p), qm = across(t, q, m);
        const std::int32_t pa = across(n, p, a), aq = across(n, a, q);
        setTriangle(t, m, p, a, pa, n, mp);
        setTriangle(n, m, a, q, aq, qm, t);
        replaceNeighbour(pa, n, t);
        replaceNeighbour(qm, t, n);
        return true;
    };

    // The triangles around each node, for the nodes that may move.
    std::vector<std::vector<std::int32_t>> around;
    std::vector<std::int32_t> aroundIndex(static_cast<std::size_t>(nodeCount), -1);
    // Built on first request by scanning all triangles and then cached per node; the cache is
    // dropped after each flip, since a flip changes triangle corners.
    const auto trianglesAround = [&](std::int32_t v) -> const std::vector<std::int32_t>& {
        std::int32_t& k = aroundIndex[static_cast<std::size_t>(v)];
        if (k < 0) {
            k = static_cast<std::int32_t>(around.size());
            around.emplace_back();
            for (std::int32_t t = 0; t < triangleCount; ++t) {
                if (holds(t, v))
                    around.back().push_back(t);
            }
        }
        return around[static_cast<std::size_t>(k)];
    };
    // A node the mesher added (no end of a segment) goes to the nearest
    // written point, within four steps on either axis, where every triangle
    // around it has a positive area in memory and as written and no other
    // node of those triangles is written.
    const auto nudge = [&](std::int32_t m) {
        if (segmentEnd[static_cast<std::size_t>(m)] != 0)
            return false;
        const std::vector<std::int32_t>& star = trianglesAround(m);
        const WrittenPoint from = points[static_cast<std::size_t>(m)];
        const Point2D kept = location(m);
        std::vector<std::pair<std::int64_t, std::pair<int, int>>> steps;
        // The 80 offsets of the 9 by 9 square without its centre, sorted by squared distance so
        // nearer points are tried first; (1,0) at 1 comes before (1,1) at 2.
        for (int dx = -4; dx <= 4; ++dx)
            for (int dy = -4; dy <= 4; ++dy)
                if (dx != 0 || dy != 0)
                    steps.push_back({dx * dx + dy * dy, {dx, dy}});
        std::sort(steps.begin(), steps.end());
        for (const auto& step : steps) {
            WrittenPoint to{from.x + step.second.first, from.y + step.second.second};
            // The target is rebuilt from the step count and the origin, then rounded again; a
            // candidate is skipped unless it rounds back to exactly the target.
            const Point2D at(static_cast<double>(to.x) * kCoordinateStep - net.origin.x,
                             static_cast<double>(to.y) * kCoordinateStep - net.origin.y);
            WrittenPoint check;
            if (!fixedUnits(at.x + net.origin.x, kCoordinateDecimals, check.x) ||
                !fixedUnits(at.y + net.origin.y, kCoordinateDecimals, check.y) || check.x != to.x || check.y != to.y)
                continue;
            // The node is moved tentatively so that positive sees its new location; after the loop
            // it is restored when no step fits.
            net.nodeList[static_cast<std::size_t>(m)].location = at;
            points[static_cast<std::size_t>(m)] = to;
            bool fits = true;
            for (const std::int32_t t : star) {
                const std::int32_t* v = net.triangleList[static_cast<std::size_t>(t)].vertices;
                for (int k = 0; k < 3 && fits; ++k) {
                    const WrittenPoint& w = points[static_cast<std::size_t>(v[k])];
                    // Fails when another corner of the triangle rounds to the target point.
                    fits = v[k] == m || w.x != to.x || w.y != to.y;
                }
                fits = fits && positive(v[0], v[1], v[2]);
                if (!fits)
                    break;
            }
            if (fits) {
                // The geometry of the star's triangles is refreshed only after every one of them
                // passes.
                for (const std::int32_t t : star)
                    net.triangleList[static_cast<std::size_t>(t)].measureGeometry(net.nodeList);
                return true;
            }
        }
        net.nodeList[static_cast<std::size_t>(m)].location = kept;
        points[static_cast<std::size_t>(m)] = from;
        return false;
    };

    std::size_t mended = 0;
    // Rounds repeat while any triangle was mended, because one flip or move can make a leftover
    // triangle fixable; each round keeps only the triangles that failed again.
    for (bool progress = true; progress && !candidates.empty();) {
        progress = false;
        std::vector<std::int32_t> left;
        for (const std::int32_t t : candidates) {
            // A triangle already fixed as a side effect of another repair is dropped.
            if (!flatAsWritten(t))
                continue;
            // The longest edge as written, opposite corner k.
            const std::int32_t* v = net.triangleList[static_cast<std::size_t>(t)].vertices;
            int k = 0;
            __int128 longest = -1;
            for (int i = 0; i < 3; ++i) {
                const WrittenPoint& p = points[static_cast<std::size_t>(v[(i + 1) % 3])];
                const WrittenPoint& q = points[static_cast<std::size_t>(v[(i + 2) % 3])];
                const __int128 dx = q.x - p.x, dy = q.y - p.y;
                // Squared written lengths in 128 bits, with ties kept at the lower corner. For
                // corners (0,0), (4,0), (2,0), the edge opposite corner 2 has length 16, so m is
                // the node at (2,0).
                if (dx * dx + dy * dy > longest) {
                    longest = dx * dx + dy * dy;
                    k = i;
                }
            }
            const std::int32_t m = v[k], p = v[(k + 1) % 3], q = v[(k + 2) % 3];
            // A flip is tried first; only when the flip is refused is the middle corner m moved.
            if (flip(t, m, p, q)) {
                // The flip changed the triangles around m and a.
                around.clear();
                std::fill(aroundIndex.begin(), aroundIndex.end(), -1);
            } else if (!nudge(m)) {
                left.push_back(t);
                continue;
            }
            ++mended;
            progress = true;
        }
        candidates.swap(left);
    }

    // The smallest triangle follows the new ones (the last of equal areas,
    // as the copy of a mesher's result finds it).
    if (mended > 0) {
        for (std::int32_t t = 0; t < triangleCount; ++t) {
            const float area = net.triangleList[static_cast<std::size_t>(t)].area;
            // smallestArea is rebuilt over all triangles; smallestTriangle moves to each later
            // area within 1e-12 of the running minimum, so the last of equal areas wins.
            net.smallestArea = t == 0 ? area : std::min(net.smallestArea, area);
            if (fuzzyEqual(net.smallestArea, area, 1e-12))
                net.smallestTriangle = t;
        }
    }
    return mended;
}

std::string writtenMeshFaultMessage(const TriangleNet& net, Point2D offset, const WrittenMeshFault& fault)
{
    // precision is appended only to the shared-point and area messages.
    const std::string precision = " in the coordinates written to X.dat (" + std::to_string(kCoordinateDecimals) +
                                  " decimals)";
    const auto node = [&](int k) { return std::to_string(fault.nodes[k]); };
    switch (fault.kind) {
    case WrittenMeshFault::Kind::None:
        break;
    case WrittenMeshFault::Kind::SharedPoint:
        return "ERROR: the mesh cannot be written as a valid model: nodes " + node(0) + " and " + node(1) +
               " of the mesh lie at one point " + writtenPlace(net, fault.nodes[0], offset) + precision;
    case WrittenMeshFault::Kind::MissingCorner: {
        int k = 0;
        // Stops at the first out-of-range corner among the first two; if both are valid, k reaches
        // 2, the corner that must be invalid.
        while (k < 2 && fault.nodes[k] >= 0 && fault.nodes[k] < net.listedNodeCount())
            ++k;
        return "ERROR: the mesh cannot be written as a valid model: triangle " + std::to_string(fault.triangle) +
               " of the mesh names node " + node(k) + " as a corner, which is no node of the mesh (it holds " +
               std::to_string(net.listedNodeCount()) + ")";
    }
    case WrittenMeshFault::Kind::FlatTriangle:
    case WrittenMeshFault::Kind::TurnedTriangle: {
        const std::string what = fault.kind == WrittenMeshFault::Kind::FlatTriangle
                                     ? " has no area"
                                     : " is turned over (its area is negative)";
        return "ERROR: the mesh cannot be written as a valid model: triangle " + std::to_string(fault.triangle) +
               " of the mesh, with the nodes " + node(0) + " " + writtenPlace(net, fault.nodes[0], offset) + ", " +
               node(1) + " " + writtenPlace(net, fault.nodes[1], offset) + " and " + node(2) + " " +
               writtenPlace(net, fault.nodes[2], offset) + "," + what + precision;
    }
    }
    // Kind::None yields an empty string.
    return std::string();
}
