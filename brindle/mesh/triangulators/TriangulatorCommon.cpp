/*
 * Turns the reader's polygons and nodes into mesher input and copies a finished mesh into a
 * TriangleNet. gatherMesherInput numbers the active nodes, recounts polygon activity and walks the
 * ring segments. makeMesherInput then passes them through repairConstraints, which merges close
 * nodes and splits segments at nodes and crossings, and renumbers the kept points. In its
 * reporting form it also builds the SegmentDomain, turns each ring into the direction of its kind
 * and rejects boundary walks that run both ways round. recountPolygonActivity must run before
 * walkInputSegments, since the walk trusts polygon.active.
 */
#include "brindle/mesh/triangulators/TriangulatorCommon.h"

#include "brindle/mesh/triangulators/SegmentDomain.h"
#include "Common/IndexHelpers.h"
#include "Common/Reporting.h"
#include "brindle/mesh/TriangleNet.h"
#include "Common/ConstraintRepair.h"
#include "Common/ExactGeometry.h"
#include "brindle/readers/ModelRange.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/ParallelLoops.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

void recountPolygonActivity(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        int count = 0;
        for (const std::int32_t index : polygon.ring) {
            if (isActiveNode(nodes, index))
                ++count;
        }
        // setActiveByCount decides from the number of active ring entries; an invalid polygon is
        // then forced inactive whatever that number was.
        polygon.setActiveByCount(count);
        if (!polygon.valid)
            polygon.active = false;
    }
}

std::vector<Point2D> activeRing(const Polygon& polygon, const std::vector<PolygonNode>& nodes)
{
    std::vector<Point2D> points;
    for (const std::int32_t index : polygon.ring) {
        if (!isActiveNode(nodes, index))
            continue;
        const PolygonNode& node = nodes[static_cast<std::size_t>(index)];
        const Point2D p(node.x, node.y);
        // Consecutive repeats are dropped, so a ring A,B,B,C,A of active nodes first becomes
        // A,B,C,A.
        if (!points.empty() && points.back().x == p.x && points.back().y == p.y)
            continue;
        points.push_back(p);
    }
    // Trailing copies of the first point are removed (A,B,C,A gives A,B,C); the size check keeps
    // at least one point when all points coincide.
    while (points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y)
        points.pop_back();
    return points;
}

std::string placeText(Point2D p)
{
    std::ostringstream text;
    // Three fixed decimals, so the point (12.5, 3) reads "(12.500, 3.000)".
    text << std::fixed << std::setprecision(3) << "(" << p.x << ", " << p.y << ")";
    return text.str();
}

std::string polygonName(const Polygon& polygon)
{
    const char* kind = "";
    switch (polygon.type) {
    case PolygonBoundary:
        kind = "boundary";
        break;
    case PolygonHouse:
        kind = "house";
        break;
    case PolygonWall:
        kind = "wall";
        break;
    case PolygonRiver:
        kind = "river";
        break;
    case PolygonCourtyard:
        kind = "courtyard";
        break;
    // Every other type, such as streets and fills, is named "input".
    default:
        kind = "input";
        break;
    }
    return std::string(kind) + " polygon " + std::to_string(polygon.id) + " (gis-oid " +
           std::to_string(polygon.gisOid) + ")";
}

int numberActiveNodes(const std::vector<PolygonNode>& nodes, int firstNumber, std::vector<int>& numbers)
{
    // Removed nodes keep -1. With remove flags 0,1,0 and firstNumber 1 the numbers are 1,-1,2 and
    // the return is 2, the active count.
    numbers.assign(nodes.size(), -1);
    int next = firstNumber;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].remove == 0)
            numbers[i] = next++;
    }
    return next - firstNumber;
}

int checkActiveNodes(const std::vector<PolygonNode>& nodes)
{
    int count = 0;
    bool spread = false;
    Point2D first(0.0, 0.0);
    for (const PolygonNode& node : nodes) {
        if (node.remove != 0)
            continue;
        // A non-finite coordinate fails at once, before the count is complete.
        if (!std::isfinite(node.x) || !std::isfinite(node.y))
            return reportError("Error: the triangulation input holds a node with a coordinate that is not a finite "
                               "number",
                               1);
        // Spread is judged by exact equality with the first active node, so three active nodes at
        // one spot fail below even though the count is enough.
        if (count == 0)
            first = node.point();
        else if (node.x != first.x || node.y != first.y)
            spread = true;
        ++count;
    }
    if (count < 3)
        return reportError("Error: the triangulation needs at least 3 active nodes, the input has " +
                               std::to_string(count),
                           1);
    // The library cannot handle a point set that collapses to one point.
    if (!spread)
        return reportError("Error: all active nodes of the triangulation input lie at one point", 1);
    return 0;
}

SegmentWalk walkInputSegments(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                              bool skipEqualEnds, const SegmentVisitor& visit)
{
    for (const Polygon& polygon : reader.polygons) {
        if (!polygon.active)
            continue;
        if (polygon.ring.size() != polygon.segmentClasses.size())
            return SegmentWalk::LengthMismatch;
        const int length = static_cast<int>(polygon.ring.size());
        // A segment runs from each active entry to the next active entry after it. The last entry
        // starts none, so a ring closes only where it lists its first node again.
        for (int i = 0; i + 1 < length; ++i) {
            const std::int32_t first = polygon.ring[static_cast<std::size_t>(i)];
            if (!isActiveNode(nodes, first))
                continue;
            for (int j = i + 1; j < length; ++j) {
                const std::int32_t second = polygon.ring[static_cast<std::size_t>(j)];
                // A -1 ends the search, so no segment leaves entry i. With ring 4,5,-1,6 and node
                // 5 inactive, node 4 gets no segment.
                if (second == -1)
                    break;
                if (!isActiveNode(nodes, second))
                    continue;
                // With skipEqualEnds, an entry followed by itself yields no segment, but the
                // search still stops there.
                if (!(skipEqualEnds && first == second)) {
                    // The class comes from the segment's first entry.
                    const int cls = polygon.segmentClasses[static_cast<std::size_t>(i)];
                    // The visitor also sees the negative-class segment before the walk stops, so
                    // it must check the class itself.
                    visit(polygon, first, second, cls);
                    if (cls < 0)
                        return SegmentWalk::NegativeClass;
                }
                break;
            }
        }
    }
    return SegmentWalk::Complete;
}

int reportSegmentWalk(SegmentWalk result, const char* mismatchText)
{
    switch (result) {
    case SegmentWalk::LengthMismatch:
        return reportError(mismatchText, 1);
    case SegmentWalk::NegativeClass:
        return reportError("Error: wrong class segment added to output poly file !", 1);
    case SegmentWalk::Complete:
        break;
    }
    return 0;
}

void copyMeshToNet(TriangleNet& net, int pointCount, const double* points, int triangleCount, const int* corners,
                   int cornersPerTriangle, int cornerBase, const std::vector<MeshEdgeCode>& edges)
{
    // Everything is cleared first, so the net holds only this mesh.
    net.clear();

    net.nodeCount = pointCount;
    net.nodeList.resize(static_cast<std::size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        const Point2D p(points[2 * static_cast<std::size_t>(i)], points[2 * static_cast<std::size_t>(i) + 1]);
        // The bounding box is built in a serial pass; it must be final before the parallel pass
        // below stores each location relative to origin.
        net.origin.updateMin(p, i);
        net.upperCorner.updateMax(p, i);
    }
    parallel::forEach(pointCount, 8192, [&](std::int64_t i) {
        const Point2D p(points[2 * static_cast<std::size_t>(i)], points[2 * static_cast<std::size_t>(i) + 1]);
        net.nodeList[static_cast<std::size_t>(i)].location = p - net.origin;
    });

    // Every triangle is made whole (corners, reset, geometry) on its own, on
    // every core; the statistics and the console lines of turned triangles
    // follow in list order.
    net.triangleCount = triangleCount;
    // A negative triangleCount yields an empty list.
    largeblocks::resizeOnEveryCore(net.triangleList, static_cast<std::size_t>(std::max(triangleCount, 0)));
    std::vector<float> areas(net.triangleList.size());
    std::vector<char> turned(net.triangleList.size());
    parallel::forEach(triangleCount, 4096, [&](std::int64_t t) {
        MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        const int* c = corners + static_cast<std::size_t>(t) * static_cast<std::size_t>(cornersPerTriangle);
        for (int k = 0; k < 3; ++k)
            tri.vertices[k] = c[k] - cornerBase + 1;
        tri.reset();
        turned[static_cast<std::size_t>(t)] = tri.measureGeometry(net.nodeList) ? 1 : 0;
        areas[static_cast<std::size_t>(t)] = tri.area;
    });
    net.totalArea = 0.0;
    net.smallestTriangle = 0;
    net.smallestArea = 0.0f;
    for (int t = 0; t < triangleCount; ++t) {
        // The orientation notices come here, in list order, because the parallel loop only marks
        // the triangles that measureGeometry turned.
        if (turned[static_cast<std::size_t>(t)] != 0)
            MeshTriangle::reportOrientationFix();
        const float area = areas[static_cast<std::size_t>(t)];
        net.totalArea += area;
        if (t == 0)
            net.smallestArea = area;
        net.smallestArea = std::min(net.smallestArea, area);
        // The index follows each triangle within 1e-12 of the running minimum, so among equal
        // smallest areas the last one is kept.
        if (fuzzyEqual(net.smallestArea, area, 1e-12))
            net.smallestTriangle = t;
    }
    // With no triangle the average is 0 instead of a division by zero.
    net.averageArea = triangleCount > 0 ? net.totalArea / triangleCount : 0.0;

    largeblocks::resizeOnEveryCore(net.segmentList, edges.size());
    parallel::forEach(static_cast<std::int64_t>(edges.size()), 4096, [&](std::int64_t e) {
        const MeshEdgeCode& edge = edges[static_cast<std::size_t>(e)];
        int a = edge.first;
        int b = edge.second;
        // Edge ends index nodeList directly, as 0-based numbers, unlike the triangle corners made
        // 1-based above.
        orderPair(a, b, 'm');
        LineSegment& segment = net.segmentList[static_cast<std::size_t>(e)];
        segment.setWithNodes(a, b, net.nodeList[static_cast<std::size_t>(a)].location,
                             net.nodeList[static_cast<std::size_t>(b)].location);
        segment.segmentCode = edge.code;
    });
}

namespace {

// Input nodes closer than two steps of the coordinates that X.dat writes
// are one node to the mesher, and lines so close one line: then the nodes
// the mesh keeps from its input stay apart when written (they move by at
// most half a step on each axis), and so do lines from each other's nodes.
constexpr double kWrittenMergeDistance = 2.0 * kCoordinateStep;

// Winding number of the closed walks made of the pieces around p.
int windingNumber(const std::vector<Point2D>& points, const std::vector<const MeshEdgeCode*>& pieces, Point2D p)
{
    int winding = 0;
    for (const MeshEdgeCode* piece : pieces) {
        const Point2D& a = points[static_cast<std::size_t>(piece->first)];
        const Point2D& b = points[static_cast<std::size_t>(piece->second)];
        // A piece crossing p's horizontal line upwards with p on its left counts +1, and downwards
        // with p on its right counts -1. The half-open tests on y count a vertex on the line once.
        if (a.y <= p.y && b.y > p.y && rings::exactOrientation(a, b, p) > 0)
            ++winding;
        else if (a.y > p.y && b.y <= p.y && rings::exactOrientation(a, b, p) < 0)
            --winding;
    }
    return winding;
}

// A point just inside the ring, beside the middle of its longest side (the
// inside of a ring of negative area is on the right of its sides).
Point2D pointInsideRing(const std::vector<Point2D>& ring, double area)
{
    // The longest side gives the longest base to step off from, so the point stays close beside
    // the ring. The ring must be non-empty and that side must have non-zero length.
    std::size_t longest = 0;
    double best = -1.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const Point2D d = ring[(k + 1) % ring.size()] - ring[k];
        if (d.x * d.x + d.y * d.y > best) {
            best = d.x * d.x + d.y * d.y;
            longest = k;
        }
    }
    const Point2D a = ring[longest];
    const Point2D b = ring[(longest + 1) % ring.size()];
    const double length = std::sqrt(best);
    // The step is the smaller of 1e-3 of the side and 1% of the area over the side. For side
    // (0,0)-(10,0) with area 100 the step is min(0.01, 0.1) = 0.01 and the point is (5, 0.01).
    const double step = std::min(1e-3 * length, std::fabs(area) / length * 1e-2);
    const double sign = area < 0.0 ? -1.0 : 1.0;
    return Point2D(0.5 * (a.x + b.x) - sign * step * (b.y - a.y) / length,
                   0.5 * (a.y + b.y) + sign * step * (b.x - a.x) / length);
}

// 0, or 1 after reporting a boundary whose walk crosses or touches itself so
// that a part of it runs the other way round: that part would bound no
// domain (a bow-tie). A loop of opposite direction inside the rest (a ring
// that runs round an island through a slit) is a hole and is fine.
int checkBoundaryWalk(const Polygon& polygon, const std::vector<Point2D>& points,
                      const std::vector<const MeshEdgeCode*>& pieces)
{
    // The walk split into loops where it comes back to a point it passed.
    struct Loop {
        std::vector<int> points;
        int closedAt;
    };
    std::vector<Loop> loops;
    std::vector<int> stack;
    std::map<int, std::size_t> place;
    // A new path starts whenever a piece does not continue from the top of the stack.
    const auto closeOpen = [&]() {
        stack.clear();
        place.clear();
    };
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const MeshEdgeCode& piece = *pieces[k];
        if (stack.empty() || stack.back() != piece.first) {
            closeOpen();
            stack.push_back(piece.first);
            place[piece.first] = 0;
        }
        // A piece reaching a point already on the stack closes a loop from that point to the top.
        // The loop's points, other than the meeting point, leave the stack and the map, so the
        // walk can go on from the meeting point.
        const auto seen = place.find(piece.second);
        if (seen == place.end()) {
            place[piece.second] = stack.size();
            stack.push_back(piece.second);
            continue;
        }
        Loop loop{std::vector<int>(stack.begin() + static_cast<std::ptrdiff_t>(seen->second), stack.end()),
                  piece.second};
        for (std::size_t j = seen->second + 1; j < stack.size(); ++j)
            place.erase(stack[j]);
        stack.resize(seen->second + 1);
        // Loops of fewer than three points, such as a piece walked back and forth, bound no area
        // and are dropped.
        if (loop.points.size() >= 3)
            loops.push_back(std::move(loop));
    }

    double largest = 0.0;
    std::vector<std::vector<Point2D>> rings;
    std::vector<double> areas;
    for (const Loop& loop : loops) {
        rings.emplace_back();
        for (const int v : loop.points)
            rings.back().push_back(points[static_cast<std::size_t>(v)]);
        areas.push_back(signedRingArea(rings.back()));
        // The loop of largest absolute area fixes the walk's main direction.
        if (std::fabs(areas.back()) > std::fabs(largest))
            largest = areas.back();
    }
    // Areas against a tolerance: a loop within rounding of no area is passed over.
    for (std::size_t k = 0; k < loops.size(); ++k) {
        // Loops turning the main way are skipped, as is the largest itself. So is any loop within
        // 1e-6 of the largest's magnitude plus 1e-6, too small to call.
        if (areas[k] * largest >= 0.0 || std::fabs(areas[k]) <= 1e-6 * std::fabs(largest) + 1e-6)
            continue;
        const Point2D inside = pointInsideRing(rings[k], areas[k]);
        const int winding = windingNumber(points, pieces, inside);
        // An opposite loop lying inside the rest has winding 0, since the outer +1 and its own -1
        // cancel: a hole. The opposite lobe of a figure eight has winding -1, against the main
        // sign, and is reported.
        if (winding * (largest > 0.0 ? 1 : -1) >= 0)
            continue;
        // The crossing: where the loop meets another one.
        int at = loops[k].closedAt;
        // The first point that the loop shares with another loop names the crossing; the search
        // goes on while only the loop's own closing point has been found.
        for (std::size_t other = 0; other < loops.size() && at == loops[k].closedAt; ++other) {
            if (other == k)
                continue;
            for (const int v : loops[k].points) {
                if (std::find(loops[other].points.begin(), loops[other].points.end(), v) !=
                    loops[other].points.end()) {
                    at = v;
                    break;
                }
            }
        }
        return reportError("the " + polygonName(polygon) + " crosses itself at " +
                               placeText(points[static_cast<std::size_t>(at)]) +
                               ": its parts on either side of that point run round in opposite directions; give "
                               "its points in one order round the area",
                           1);
    }
    return 0;
}

} // namespace

GatheredInput gatherMesherInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, bool orientedDomain)
{
    GatheredInput gathered;
    std::vector<int> numbers;
    // Numbers start at 0 in node order, as do the points pushed below, so a node's number is its
    // index into points.
    numberActiveNodes(nodes, 0, numbers);
    std::vector<Point2D>& points = gathered.points;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    for (const PolygonNode& node : nodes) {
        if (node.remove != 0)
            continue;
        // The first active node seeds the bounding box.
        if (points.empty()) {
            x0 = x1 = node.x;
            y0 = y1 = node.y;
        }
        x0 = std::min(x0, node.x);
        x1 = std::max(x1, node.x);
        y0 = std::min(y0, node.y);
        y1 = std::max(y1, node.y);
        points.push_back(node.point());
    }

    // Activity is recounted before the walk, which skips inactive polygons.
    recountPolygonActivity(reader, nodes);
    std::vector<RepairSegment>& segments = gathered.segments;
    std::vector<const Polygon*>& polygonOf = gathered.polygonOf;
    gathered.walk =
        walkInputSegments(reader, nodes, true, [&](const Polygon& polygon, int first, int second, int cls) {
            // A negative class adds no segment; the walk itself then stops with NegativeClass.
            if (cls < 0)
                return;
            const int a = numbers[static_cast<std::size_t>(first)];
            const int b = numbers[static_cast<std::size_t>(second)];
            const int code = segmentCode(polygon, cls);
            segments.push_back({a, b, code});
            polygonOf.push_back(&polygon);
            // For an oriented domain, street and fill segments are also entered reversed, one
            // entry per direction, each tied to its polygon.
            if (orientedDomain && (polygon.type == PolygonStreet || polygon.type == PolygonFill)) {
                segments.push_back({b, a, code});
                polygonOf.push_back(&polygon);
            }
        });
    gathered.finite = std::all_of(points.begin(), points.end(),
                                  [](const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    // The tolerance is never below two coordinate steps; repairTolerance gets the larger extent of
    // the active nodes' bounding box.
    gathered.tolerance = std::max(kWrittenMergeDistance, repairTolerance(std::max(x1 - x0, y1 - y0)));
    return gathered;
}

namespace {

// buildMesherInput; quiet: without a word (an error is 1 alone) and without
// the model domain and the checks that only the direction of the rings needs.
int makeMesherInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, bool orientedDomain,
                    const char* mismatchText, int debugLevel, MesherInput& input, bool quiet)
{
    // Quiet mode fails with 1 and no message.
    const auto fail = [quiet](const std::string& text) { return quiet ? 1 : reportError(text, 1); };
    input.points.clear();
    input.segments.clear();

    GatheredInput gathered = gatherMesherInput(reader, nodes, orientedDomain);
    const std::vector<Point2D>& points = gathered.points;
    const std::vector<RepairSegment>& segments = gathered.segments;
    const std::vector<const Polygon*>& polygonOf = gathered.polygonOf;
    const SegmentWalk walk = gathered.walk;
    // On a walk fault or a non-finite point the input holds what was gathered. The reporting form
    // returns the walk's error, or 0 for non-finite points, leaving those to the mesher's own
    // checks.
    if (walk != SegmentWalk::Complete || !gathered.finite) {
        // As gathered: what came before a fault, or coordinates that only the
        // mesher's own checks name.
        input.points = points;
        for (const RepairSegment& segment : segments)
            input.segments.push_back({segment.first, segment.second, segment.code});
        if (quiet)
            return 1;
        return walk != SegmentWalk::Complete ? reportSegmentWalk(walk, mismatchText) : 0;
    }

    const double tolerance = gathered.tolerance;
    // The repair works on the gathered numbering; its results are renumbered below.
    const ConstraintRepair repair = repairConstraints(points, segments, tolerance);
    if (repair.faulted) {
        const auto segmentText = [&](std::size_t k) {
            const RepairSegment& segment = segments[k];
            return "the segment from " + placeText(points[static_cast<std::size_t>(segment.first)]) + " to " +
                   placeText(points[static_cast<std::size_t>(segment.second)]) + " of the " +
                   polygonName(*polygonOf[k]);
        };
        return fail("internal error in the repair of the triangulation input: the crossing of " +
                    segmentText(repair.faultSegmentA) + " and " + segmentText(repair.faultSegmentB) +
                    " did not come out as a finite point; no mesh is built");
    }
    // The repair may end unresolved without a fault; this is also a failure, reported at the place
    // it names.
    if (!repair.clean)
        return fail("the input segments near " + placeText(repair.unresolvedAt) +
                    " cross or touch in a way that could not be resolved into a valid triangulation input");
    if (debugLevel > 0 && (repair.mergedPoints > 0 || repair.splitSegments > 0))
        std::cout << " -> triangulation input: " << repair.mergedPoints
                  << " nodes merged into a node closer than the tolerance, " << repair.splitSegments
                  << " segments split at a node or crossing (" << repair.crossings.size() << " crossings)"
                  << std::endl;

    // The points that stay, in order: nodes first, then crossing points.
    const std::size_t total = points.size() + repair.added.size();
    std::vector<int> number(total, -1);
    // Only points that are their own representative are kept. With 3 nodes, 1 added point and
    // representatives {0,0,2,3}, the numbers are 0,-1,1,2.
    for (std::size_t i = 0; i < total; ++i) {
        if (repair.representative[i] != static_cast<int>(i))
            continue;
        number[i] = static_cast<int>(input.points.size());
        input.points.push_back(i < points.size() ? points[i] : repair.added[i - points.size()]);
    }
    input.segments.reserve(repair.segments.size());
    for (const RepairSegment& segment : repair.segments)
        input.segments.push_back({number[static_cast<std::size_t>(segment.first)],
                                  number[static_cast<std::size_t>(segment.second)], segment.code});

    // Quiet mode stops here, without the domain, the ring directions or the boundary check.
    if (quiet)
        return 0;
    std::vector<const Polygon*> polygonOfPiece(input.segments.size());
    // repair.origin maps each repaired piece to the gathered segment it came from, and so to its
    // polygon.
    for (std::size_t k = 0; k < input.segments.size(); ++k)
        polygonOfPiece[k] = polygonOf[repair.origin[k]];
    auto domain = std::make_shared<SegmentDomain>();
    if (!domain->build(input.points, input.segments, polygonOfPiece, tolerance))
        return fail("internal error in the repair of the triangulation input: the outline of the model domain "
                    "does not close at " +
                    placeText(domain->openAt()) + "; no mesh is built");
    // The domain is stored only after it builds; on failure input.domain is left unset.
    input.domain = std::move(domain);

    // The segment list of a mesher whose domain follows the direction of its
    // edges keeps the rings in the direction of their kind: boundaries and
    // courtyards round counter-clockwise, holes clockwise. The preparation
    // decides a ring's direction at its leftmost corner, which goes wrong
    // where that corner is the tip of a spike; the walk's area (relative to
    // its first point) decides here. A whole ring's area, not one corner's
    // turn: only a ring of no area worth the name comes within rounding of
    // 0, and such a ring bounds nothing in either direction.
    if (orientedDomain) {
        // The segments are taken in runs of one polygon each; a polygon whose pieces are split
        // across runs has each run judged alone.
        std::size_t start = 0;
        while (start < input.segments.size()) {
            const Polygon* polygon = polygonOf[repair.origin[start]];
            std::size_t end = start;
            double twice = 0.0;
            const Point2D o = input.points[static_cast<std::size_t>(input.segments[start].first)];
            while (end < input.segments.size() && polygonOf[repair.origin[end]] == polygon) {
                const Point2D& a = input.points[static_cast<std::size_t>(input.segments[end].first)];
                const Point2D& b = input.points[static_cast<std::size_t>(input.segments[end].second)];
                // Twice the signed area, by cross products from the run's first point. A unit
                // square given counter-clockwise sums to 2, so as a house it is reversed.
                twice += (a - o).cross(b - o);
                ++end;
            }
            const bool counterClockwise =
                polygon->type == PolygonBoundary || polygon->type == PolygonCourtyard;
            const bool clockwise =
                polygon->type == PolygonHouse || polygon->type == PolygonWall || polygon->type == PolygonRiver;
            // Types outside both lists, such as streets and fills, keep their direction.
            if ((counterClockwise && twice < 0.0) || (clockwise && twice > 0.0)) {
                std::reverse(input.segments.begin() + static_cast<std::ptrdiff_t>(start),
                             input.segments.begin() + static_cast<std::ptrdiff_t>(end));
                // Reversing the run's order and swapping each piece's ends walks the same ring the
                // other way.
                for (std::size_t k = start; k < end; ++k)
                    std::swap(input.segments[k].first, input.segments[k].second);
            }
            start = end;
        }
    }

    // Every boundary walk must keep one direction round its area.
    // The pieces of each boundary polygon, by its place in the reader's list.
    std::vector<std::vector<const MeshEdgeCode*>> boundaryPieces(reader.polygons.size());
    for (std::size_t k = 0; k < input.segments.size(); ++k) {
        const Polygon* polygon = polygonOf[repair.origin[k]];
        if (polygon->type == PolygonBoundary)
            boundaryPieces[static_cast<std::size_t>(polygon - reader.polygons.data())].push_back(&input.segments[k]);
    }
    for (std::size_t p = 0; p < reader.polygons.size(); ++p) {
        // The first boundary that fails stops the check, so at most one bow-tie is reported per
        // call.
        if (!boundaryPieces[p].empty() && checkBoundaryWalk(reader.polygons[p], input.points, boundaryPieces[p]) != 0)
            return 1;
    }
    return 0;
}

} // namespace

int buildMesherInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, bool orientedDomain,
                     const char* mismatchText, int debugLevel, MesherInput& input)
{
    // The reporting form builds the domain, orients the rings and checks the boundaries.
    return makeMesherInput(reader, nodes, orientedDomain, mismatchText, debugLevel, input, false);
}

bool cleanMesherInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, MesherInput& input)
{
    // True only when input was built without a fault; after a failure input may still hold the raw
    // gathered points, but this returns false.
    return makeMesherInput(reader, nodes, false, "", 0, input, true) == 0;
}
