#include "brindle/output/WrittenMesh.h"

#include "Common/ParallelLoops.h"
#include "Common/TextOutput.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/readers/ModelRange.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// A node as X.dat writes it, in steps of the last decimal.
struct WrittenPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

WrittenPoint writtenPoint(const TriangleNet& net, std::int32_t node, Point2D offset)
{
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
    const Point2D p = net.nodeList[static_cast<std::size_t>(node)].location + offset;
    return "(" + writtenText(p.x) + ", " + writtenText(p.y) + ")";
}

} // namespace

WrittenMeshFault findWrittenMeshFault(const TriangleNet& net, Point2D offset)
{
    WrittenMeshFault fault;
    const std::int32_t nodeCount = net.listedNodeCount();
    std::vector<WrittenPoint> points(static_cast<std::size_t>(nodeCount));
    parallel::forEach(nodeCount, parallel::kCheapItems, [&](std::int64_t i) {
        points[static_cast<std::size_t>(i)] = writtenPoint(net, static_cast<std::int32_t>(i), offset);
    });

    // Nodes at one written point meet in the order by x, y and number.
    std::vector<std::int32_t> order(static_cast<std::size_t>(nodeCount));
    for (std::int32_t i = 0; i < nodeCount; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [&points](std::int32_t a, std::int32_t b) {
        const WrittenPoint& p = points[static_cast<std::size_t>(a)];
        const WrittenPoint& q = points[static_cast<std::size_t>(b)];
        if (p.x != q.x)
            return p.x < q.x;
        if (p.y != q.y)
            return p.y < q.y;
        return a < b;
    });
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
    std::vector<First> first(static_cast<std::size_t>(parallel::threadCount()));
    const auto corner = [nodeCount](std::int32_t v) { return v >= 0 && v < nodeCount; };
    const auto twiceArea = [&points](const std::int32_t* v) {
        return twiceWrittenArea(points[static_cast<std::size_t>(v[0])], points[static_cast<std::size_t>(v[1])],
                                points[static_cast<std::size_t>(v[2])]);
    };
    parallel::forEachWithStates(net.listedTriangleCount(), parallel::kCheapItems / 4, first,
                                [&](First& own, std::int64_t t) {
                                    const std::int32_t* v = net.triangleList[static_cast<std::size_t>(t)].vertices;
                                    if (!corner(v[0]) || !corner(v[1]) || !corner(v[2]) || twiceArea(v) <= 0)
                                        own.triangle = std::min(own.triangle, static_cast<std::int32_t>(t));
                                });
    std::int32_t triangle = std::numeric_limits<std::int32_t>::max();
    for (const First& own : first)
        triangle = std::min(triangle, own.triangle);
    if (triangle == std::numeric_limits<std::int32_t>::max())
        return fault;
    const std::int32_t* v = net.triangleList[static_cast<std::size_t>(triangle)].vertices;
    fault.triangle = triangle;
    std::copy(v, v + 3, fault.nodes);
    if (!corner(v[0]) || !corner(v[1]) || !corner(v[2]))
        fault.kind = WrittenMeshFault::Kind::MissingCorner;
    else
        fault.kind = twiceArea(v) == 0 ? WrittenMeshFault::Kind::FlatTriangle : WrittenMeshFault::Kind::TurnedTriangle;
    return fault;
}

std::string writtenMeshFaultMessage(const TriangleNet& net, Point2D offset, const WrittenMeshFault& fault)
{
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
        while (k < 2 && fault.nodes[k] >= 0 && fault.nodes[k] < net.listedNodeCount())
            ++k;
        return "ERROR: the mesh cannot be written as a valid model: triangle " + std::to_string(fault.triangle) +
               " of the mesh names node " + node(k) + " as a corner, which is no node of the mesh (it holds " +
               std::to_string(net.listedNodeCount()) + ")";
    }
    case WrittenMeshFault::Kind::FlatTriangle:
    case WrittenMeshFault::Kind::TurnedTriangle: {
        const std::string what =
            fault.kind == WrittenMeshFault::Kind::FlatTriangle ? " has no area" : " is turned over (its area is negative)";
        return "ERROR: the mesh cannot be written as a valid model: triangle " + std::to_string(fault.triangle) +
               " of the mesh, with the nodes " + node(0) + " " + writtenPlace(net, fault.nodes[0], offset) + ", " +
               node(1) + " " + writtenPlace(net, fault.nodes[1], offset) + " and " + node(2) + " " +
               writtenPlace(net, fault.nodes[2], offset) + "," + what + precision;
    }
    }
    return std::string();
}
