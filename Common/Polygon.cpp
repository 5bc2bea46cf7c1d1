/*
 * Works on a ring of indices into a shared PolygonNode list. Cleaning steps mark nodes through
 * their remove field, and filterNodes then compacts the ring, so a mark set through one polygon is
 * seen by every ring that filters the same list later. Segments are only as current as the last
 * buildSegments or rebuildSegmentsAt, and boxContains, hence contains, reads the box left by the
 * last computeBoundingBox. A closed ring repeats its first index at the end, and the vertex walks
 * skip that repeat. Containment counts crossings of a ray along +x and excludes inner rings, and
 * findInnerPoint draws its candidates from the shared random sequence.
 */
#include "Common/Polygon.h"

#include "Common/Random.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

int signOf(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

} // namespace

void Polygon::clear()
{
    ring.clear();
    dedupRing.clear();
    segmentClasses.clear();
    insertions.clear();
    binCells.clear();
    vertexHeights.clear();
    segments.clear();
    points.clear();
    triangles.clear();
}

std::vector<Point2D> Polygon::ringPoints(const std::vector<PolygonNode>& nodes) const
{
    std::vector<Point2D> result;
    result.reserve(ring.size());
    for (const std::int32_t index : ring)
        result.push_back(nodePoint(nodes, index));
    return result;
}

// An empty outer ring leaves its own box as it was but still recomputes the inner rings' boxes,
// which contains needs for its hole tests.
void Polygon::computeBoundingBox(const std::vector<PolygonNode>& nodes)
{
    if (!ring.empty()) {
        box.set(nodePoint(nodes, ring[0]));
        for (std::size_t k = 1; k < ring.size(); ++k)
            box.extend(nodePoint(nodes, ring[k]));
    }
    for (Polygon& inner : innerRings)
        inner.computeBoundingBox(nodes);
}

// Closing is by index, not by coordinates; the added closing entry gets class -1.
void Polygon::closeRing()
{
    if (!ring.empty() && ring.back() != ring.front()) {
        ring.push_back(ring.front());
        segmentClasses.push_back(-1);
    }
}

// A last entry lying within tol of the first but being a different node is marked merged (1) and
// replaced by the first index, so isClosedRing, which compares indices, sees the ring as closed.
void Polygon::mergeClosingNode(std::vector<PolygonNode>& nodes, double tol)
{
    if (ring.empty())
        return;
    const std::int32_t first = ring.front();
    const std::int32_t last = ring.back();
    if (last != first && nodePoint(nodes, first).equals(nodePoint(nodes, last), tol)) {
        nodes[static_cast<std::size_t>(last)].remove = 1;
        ring.back() = first;
    }
}

// Every entry after position start whose point matches p to 1e-12 is marked merged and made to
// refer to newIndex; a negative start scans from entry 0.
void Polygon::mergeMatchingNodes(std::vector<PolygonNode>& nodes, int newIndex, int start, Point2D p)
{
    const int n = static_cast<int>(ring.size());
    for (int k = std::max(start + 1, 0); k < n; ++k) {
        if (nodePoint(nodes, ring[k]).equals(p, 1e-12)) {
            nodes[static_cast<std::size_t>(ring[k])].remove = 1;
            ring[k] = newIndex;
        }
    }
}

// Keeps an entry only when it lies more than d from the last kept point and from the ring's last
// point, so an entry exactly d away is dropped. With d = 1 and the last kept point at (0,0), an
// entry at (0.5,0) goes unless another rule keeps it. The first entry is never marked, and the
// last entry is always kept.
void Polygon::thinByDistance(std::vector<PolygonNode>& nodes, double d)
{
    if (ring.empty())
        return;
    const int n = static_cast<int>(ring.size());
    const double d2 = d * d;
    Point2D kept = nodePoint(nodes, ring[0]);
    const Point2D lastPoint = nodePoint(nodes, ring[n - 1]);
    for (int k = 1; k < n; ++k) {
        PolygonNode& node = nodes[static_cast<std::size_t>(ring[k])];
        const Point2D p = node.point();
        bool keep = (p - kept).squaredLength() > d2 && (p - lastPoint).squaredLength() > d2;
        // A shared node that would be dropped stays when either neighbour is unshared, so the ends
        // of a stretch shared with another polygon survive.
        if (!keep && node.equalp >= 1) {
            // Clamped, so the last entry compares with itself.
            const int next = std::min(k + 1, n - 1);
            keep = nodes[static_cast<std::size_t>(ring[k - 1])].equalp == 0 ||
                   nodes[static_cast<std::size_t>(ring[next])].equalp == 0;
        }
        if (!keep)
            keep = k == n - 1;
        if (keep)
            kept = p;
        else
            node.remove = 2;
    }
    // Level 0 drops every marked node, including nodes merged or dropped before this call, not
    // only those marked here.
    filterNodes(nodes, 0);
    setActiveByCount(static_cast<int>(ring.size()));
}

// Keeps the entries whose node has remove at most level, and also drops an index equal to the one
// just kept; each kept entry carries its own class along. For example, [5,6,5] with node 6 marked
// becomes [5]. Level 0 drops every marked node, while level 3 keeps merged and thinned nodes and
// drops only the simplification marks.
void Polygon::filterNodes(const std::vector<PolygonNode>& nodes, std::int16_t level)
{
    std::vector<std::int32_t> oldRing;
    std::vector<std::int32_t> oldClasses;
    oldRing.swap(ring);
    oldClasses.swap(segmentClasses);
    ring.reserve(oldRing.size());
    segmentClasses.reserve(oldClasses.size());
    for (std::size_t k = 0; k < oldRing.size(); ++k) {
        const std::int32_t index = oldRing[k];
        if (nodes[static_cast<std::size_t>(index)].remove > level)
            continue;
        if (!ring.empty() && ring.back() == index)
            continue;
        ring.push_back(index);
        // A ring built without classes keeps an empty class list.
        if (k < oldClasses.size())
            segmentClasses.push_back(oldClasses[k]);
    }
    setActiveByCount(static_cast<int>(ring.size()));
}

void Polygon::setActiveByCount(int count)
{
    // A line needs at least two entries and any other kind at least three, counting a closed
    // ring's repeated last entry.
    active = isLineType() ? count > 1 : count > 2;
}

// Copies the entries up to and including each pair's position, then the new node with the class of
// the segment it splits. Pairs that share a position go in the given order: ring [a,b,c,d,e] with
// pairs (20,1), (21,1), (22,3) becomes [a,b,20,21,c,d,22,e].
void Polygon::insertNodes(const std::vector<std::pair<int, int>>& pairs, std::vector<PolygonNode>& nodes)
{
    // Check every position first so that a failure leaves ring and nodes untouched.
    for (const auto& pair : pairs) {
        const int position = pair.second;
        if (position < 0 || static_cast<std::size_t>(position) >= segmentClasses.size() ||
            static_cast<std::size_t>(position) >= ring.size())
            throw std::out_of_range("Polygon::insertNodes: ring position out of range");
    }
    std::vector<std::int32_t> newRing;
    std::vector<std::int32_t> newClasses;
    newRing.reserve(ring.size() + pairs.size());
    newClasses.reserve(segmentClasses.size() + pairs.size());
    int next = 0;
    for (const auto& pair : pairs) {
        const int node = pair.first;
        const int position = pair.second;
        for (int k = next; k <= position; ++k) {
            newRing.push_back(ring.at(static_cast<std::size_t>(k)));
            newClasses.push_back(segmentClasses.at(static_cast<std::size_t>(k)));
        }
        nodes.at(static_cast<std::size_t>(node)).polygonIndices.push_back(listIndex);
        newRing.push_back(node);
        newClasses.push_back(segmentClasses[static_cast<std::size_t>(position)]);
        // max keeps a repeated position from copying entries twice.
        next = std::max(next, position + 1);
    }
    for (std::size_t k = static_cast<std::size_t>(next); k < ring.size(); ++k) {
        newRing.push_back(ring[k]);
        newClasses.push_back(segmentClasses.at(k));
    }
    ring.swap(newRing);
    segmentClasses.swap(newClasses);
}

// Needs built segments. A non-line ring is marked invalid when it has a single segment, or when
// all its consecutive segment directions are parallel within 1e-6. Ring (0,0),(1,0),(2,0),(0,0)
// has directions +x, +x, -x, with |dot| equal to 1 throughout, so it is marked.
void Polygon::checkDegenerate()
{
    if (!valid)
        return;
    if (segments.empty() || isLineType())
        return;
    if (segments.size() == 1) {
        valid = false;
        return;
    }
    for (std::size_t k = 1; k < segments.size(); ++k) {
        const double dot = segments[k].unitDirection.dot(segments[k - 1].unitDirection);
        if (std::fabs(std::fabs(dot) - 1.0) > 1e-6)
            return;
    }
    valid = false;
}

int Polygon::orientation(const std::vector<PolygonNode>& nodes) const
{
    const int n = static_cast<int>(ring.size());
    // Fewer than four entries cannot hold three corners of a closed ring, so the answer is 0.
    if (n < 4)
        return 0;
    // b is the first entry with the smallest x; a closed ring's repeated last entry never wins,
    // because it only ties with entry 0.
    int b = 0;
    double minX = nodePoint(nodes, ring[0]).x;
    for (int k = 1; k < n; ++k) {
        const double x = nodePoint(nodes, ring[k]).x;
        if (x < minX) {
            minX = x;
            b = k;
        }
    }
    const bool closed = isClosedRing();
    // These are the neighbours of b, skipping a closed ring's repeated last entry.
    const int a = b > 0 ? b - 1 : (closed ? n - 2 : n - 1);
    const int c = b < n - 1 ? b + 1 : (closed ? 1 : 0);
    const Point2D pa = nodePoint(nodes, ring[a]);
    const Point2D pb = nodePoint(nodes, ring[b]);
    const Point2D pc = nodePoint(nodes, ring[c]);
    // The preparation's direction; where the leftmost corner is a spike's tip
    // and this goes wrong, the mesher's input decides again by the walk's area.
    if (std::fabs(pb.x - pa.x) > 1e-14) {
        // v is the height of line a–b above c at c's x, so a positive v means c lies below that
        // line. Triangle (0,0),(2,-1),(2,1),(0,0) gives b=(0,0), a=(2,1) and c=(2,-1), slope 0.5
        // and v = 1 + 0.5*2 = 2, hence +1, matching its positive area.
        const double v = (pb.y - pc.y) + (pb.y - pa.y) / (pb.x - pa.x) * (pc.x - pb.x);
        if (v != 0.0)
            return signOf(v);
    } else {
        // For a vertical a–b, a above b means the walk comes down the left side,
        // counter-clockwise, as in square (0,0),(1,0),(1,1),(0,1),(0,0), where w = 1.
        const double w = pa.y - pb.y;
        if (w != 0.0)
            return signOf(w);
    }
    return signOf(signedArea(nodes));
}

double Polygon::signedArea(const std::vector<PolygonNode>& nodes) const
{
    const int n = static_cast<int>(ring.size());
    if (n == 0)
        return 0.0;
    // Heights are measured from the lowest vertex. Over a closed walk the x differences sum to
    // zero, so the shift leaves the sum unchanged.
    double ymin = nodePoint(nodes, ring[0]).y;
    for (int k = 1; k < n; ++k)
        ymin = std::min(ymin, nodePoint(nodes, ring[k]).y);
    double sum = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        const Point2D p = nodePoint(nodes, ring[k]);
        const Point2D q = nodePoint(nodes, ring[k + 1]);
        // The trapezoid terms are positive for a counter-clockwise ring: the unit square
        // (0,0),(1,0),(1,1),(0,1),(0,0) sums to 2, giving an area of 1.
        sum += (p.x - q.x) * ((p.y - ymin) + (q.y - ymin));
    }
    // An open ring is closed implicitly by the edge from its last entry back to the first.
    if (!isClosedRing()) {
        const Point2D first = nodePoint(nodes, ring[0]);
        const Point2D last = nodePoint(nodes, ring[n - 1]);
        sum += (last.x - first.x) * ((first.y - ymin) + (last.y - ymin));
    }
    return 0.5 * sum;
}

void Polygon::reverse()
{
    std::reverse(ring.begin(), ring.end());
    std::reverse(dedupRing.begin(), dedupRing.end());
    // Segment k runs from entry k to k+1, so reversing every class but the closing entry's keeps
    // each class on its segment. Ring [a,b,c,a] with classes [c0,c1,c2,-1] becomes [a,c,b,a] with
    // [c2,c1,c0,-1].
    if (!segmentClasses.empty())
        std::reverse(segmentClasses.begin(), segmentClasses.end() - 1);
}

void Polygon::simplify(double tol, std::vector<PolygonNode>& nodes)
{
    const int n = static_cast<int>(ring.size());
    if (n > 0)
        simplifySection(0, n - 1, tol, nodes);
    // Level 3 drops only the simplification marks, so nodes marked by other steps stay in the
    // ring.
    filterNodes(nodes, 3);
    setActiveByCount(static_cast<int>(ring.size()));
}

void Polygon::simplifySection(int first, int last, double tol, std::vector<PolygonNode>& nodes)
{
    auto classAt = [this](int k) {
        return static_cast<std::size_t>(k) < segmentClasses.size() ? segmentClasses[static_cast<std::size_t>(k)] : -1;
    };
    // Sections waiting to be split, worked off in the order of the recursive
    // description (first part before second part); an explicit stack keeps
    // long rings from exhausting the call stack.
    std::vector<std::pair<int, int>> pending;
    pending.emplace_back(first, last);
    LineSegment chord;
    while (!pending.empty()) {
        const int lo = pending.back().first;
        const int hi = pending.back().second;
        pending.pop_back();
        // A section with no interior entry has nothing to drop.
        if (hi - lo <= 1)
            continue;
        chord.set(nodePoint(nodes, ring[lo]), nodePoint(nodes, ring[hi]));
        double largest = 0.0;
        int farthest = lo + 1;
        for (int k = lo + 1; k < hi; ++k) {
            const double d = chord.distance(nodePoint(nodes, ring[k]));
            if (d > largest) {
                largest = d;
                farthest = k;
            }
        }
        if (largest > tol) {
            pending.emplace_back(farthest, hi);
            // The first part is pushed last, so it is worked off first.
            pending.emplace_back(lo, farthest);
        } else {
            // Every interior entry lies within tol of the chord. With tol 0.5, (1,0.2) between
            // (0,0) and (2,0) lies 0.2 away and is dropped. Shared nodes and entries where the
            // class changes are kept.
            for (int k = lo + 1; k < hi; ++k) {
                PolygonNode& node = nodes[static_cast<std::size_t>(ring[k])];
                if (node.equalp == 0 && classAt(k) == classAt(k - 1))
                    node.remove = 4;
            }
        }
    }
}

void Polygon::buildSegment(std::size_t k, const std::vector<PolygonNode>& nodes)
{
    // Elements are reused, so the code and the cell list are reset before the ends are set.
    LineSegment& segment = segments[k];
    segment.segmentCode = 0;
    segment.cells.clear();
    segment.setWithNodes(ring[k], ring[k + 1], nodePoint(nodes, ring[k]), nodePoint(nodes, ring[k + 1]));
}

void Polygon::buildSegments(const std::vector<PolygonNode>& nodes)
{
    if (ring.size() < 2) {
        segments.clear();
        return;
    }
    // Existing elements are reset to fresh segments in place, which spares
    // the allocations when the list is rebuilt for an unchanged ring length.
    segments.resize(ring.size() - 1);
    for (std::size_t k = 0; k + 1 < ring.size(); ++k)
        buildSegment(k, nodes);
}

void Polygon::rebuildSegmentsAt(int position, const std::vector<PolygonNode>& nodes)
{
    if (ring.size() < 2 || segments.size() != ring.size() - 1 || position < 0 ||
        static_cast<std::size_t>(position) >= ring.size()) {
        buildSegments(nodes);
        return;
    }
    const std::size_t k = static_cast<std::size_t>(position);
    // Segment k-1 ends at ring[k] and segment k starts there; for the last entry only segment k-1
    // exists.
    if (k > 0)
        buildSegment(k - 1, nodes);
    if (k < segments.size())
        buildSegment(k, nodes);
}

double Polygon::distanceToRing(Point2D p, const std::vector<PolygonNode>& nodes)
{
    // Every call rebuilds all segments, which resets their codes and cells and takes time linear
    // in the ring.
    buildSegments(nodes);
    if (segments.empty())
        return -1.0;
    double best = segments[0].distance(p);
    for (std::size_t k = 1; k < segments.size(); ++k)
        best = std::min(best, segments[k].distance(p));
    return best;
}

bool Polygon::findInnerPoint(const std::vector<PolygonNode>& nodes, double minDistance)
{
    return findInnerPoint(nodes, minDistance, nullptr);
}

bool Polygon::findInnerPoint(const std::vector<PolygonNode>& nodes, double minDistance,
                             const std::function<bool(Point2D)>& accept)
{
    if (ring.empty())
        return false;
    // The box is recomputed here because contains reads it.
    computeBoundingBox(nodes);
    const Point2D size = box.size();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int r1 = nextRandom();
        // Dividing by 32767 maps r = 0 to box.min.x and r = 32767 to the box's right edge. Earlier
        // draws from the shared sequence change which points are tried.
        const double x = r1 / 32767.0 * size.x + box.min.x;
        const int r2 = nextRandom();
        const double y = r2 / 32767.0 * size.y + box.min.y;
        const Point2D candidate(x, y);
        // The distance is measured to this ring's segments only, not to the inner rings'.
        if (contains(candidate, nodes) && distanceToRing(candidate, nodes) > minDistance) {
            innerPoint = candidate;
            if (!accept || accept(candidate))
                return true;
        }
    }
    return false;
}

int Polygon::classifyPoint(Point2D p, const std::vector<PolygonNode>& nodes) const
{
    const int n = static_cast<int>(ring.size());
    // m counts the distinct entries, leaving out a closed ring's repeat.
    const int m = isClosedRing() ? n - 1 : n;
    if (m < 1)
        return -1;
    if (m == 1) {
        const Point2D v = nodePoint(nodes, ring[0]);
        return (v.x == p.x && v.y == p.y) ? 0 : -1;
    }
    if (m == 2) {
        double d;
        // Built segments are used as they stand; otherwise a local segment spans the first two
        // entries.
        if (!segments.empty()) {
            d = segments[0].distance(p);
        } else {
            LineSegment first;
            first.set(nodePoint(nodes, ring[0]), nodePoint(nodes, ring[1]));
            d = first.distance(p);
        }
        return d == 0.0 ? 0 : -1;
    }

    int s = 0;
    // The walk must start at a vertex off p's horizontal, so that every run along that horizontal
    // is entered and left within the walk. A ring lying wholly on it is reported as on the ring.
    if (nodePoint(nodes, ring[0]).y == p.y) {
        s = n - 1;
        for (int k = 1; k < n; ++k) {
            if (nodePoint(nodes, ring[k]).y != p.y) {
                s = k;
                break;
            }
        }
        if (nodePoint(nodes, ring[s]).y == p.y)
            return 0;
    }

    const PolygonNode* const nodeData = nodes.data();
    const std::int32_t* const ringData = ring.data();
    const double px = p.x;
    const double py = p.y;
    double prevX = nodeData[ringData[s]].x;
    double prevY = nodeData[ringData[s]].y;
    double runX = prevX;
    bool onRay = false;
    int crossings = 0;
    // The walk of nextRingIndex, unrolled: after the last entry a closed ring
    // continues at 1 and an open one at 0.
    const int last = n - 1;
    const int wrapTo = isClosedRing() ? 1 : 0;
    int position = s;
    // The m steps visit each distinct vertex once and end back at s.
    for (int step = 0; step < m; ++step) {
        position = position < last ? position + 1 : wrapTo;
        const PolygonNode& vertex = nodeData[ringData[position]];
        const double x = vertex.x;
        const double y = vertex.y;
        if (!onRay) {
            // A vertex on the horizontal left of p is handled as an ordinary vertex, because an
            // edge ending there meets the horizontal left of p and is never counted.
            if (y != py || !(x >= px)) {
                // An edge that crosses the horizontal through p.
                if ((prevY < py) == (py < y)) {
                    // When both ends lie right of p, the edge crosses without the crossing point
                    // being computed.
                    if (std::min(x, prevX) > px) {
                        ++crossings;
                    } else if (!(px > std::max(x, prevX))) {
                        // The ring test's own rule: the rounded crossing decides
                        // (callers that need a point exactly on an edge ask
                        // onSegmentExact, as Containment does).
                        const double xi = prevX + (py - prevY) * (x - prevX) / (y - prevY);
                        if (xi > px)
                            ++crossings;
                        else if (xi == px)
                            return 0;
                    }
                }
                prevX = x;
                prevY = y;
                runX = x;
            } else {
                // A vertex on the ray starts a run along the horizontal.
                if (x == px)
                    return 0;
                // prevY keeps the last vertex before the run, so the run is judged by the side it
                // came from and the side it leaves to.
                runX = x;
                onRay = true;
            }
        } else if (y == py) {
            // p lying strictly between two run vertices is on a horizontal edge, so a run that is
            // not reported always lies right of p.
            if ((runX < px) == (px < x))
                return 0;
            if (x == px)
                return 0;
            runX = x;
        } else {
            // The run ends: it crossed when it left to the other side.
            if ((prevY < py) == (py < y))
                ++crossings;
            prevX = x;
            prevY = y;
            runX = x;
            onRay = false;
        }
    }
    return (crossings % 2 == 1) ? 1 : -1;
}

bool Polygon::contains(Point2D p, const std::vector<PolygonNode>& nodes) const
{
    if (ring.empty())
        return false;
    // The box test is a cheap reject with a 1e-6 margin.
    if (!boxContains(p))
        return false;
    // A point on the outer ring counts as inside.
    if (classifyPoint(p, nodes) == -1)
        return false;
    for (const Polygon& inner : innerRings) {
        // A point inside or on a hole's ring is excluded; the hole boxes must be current too.
        if (inner.contains(p, nodes))
            return false;
    }
    return true;
}

bool Polygon::nextRingIndex(int& position) const
{
    const int last = static_cast<int>(ring.size()) - 1;
    if (position < last) {
        ++position;
        return true;
    }
    if (position > last)
        return false;
    // A closed ring wraps to entry 1, since its last entry repeats entry 0. In a closed ring of
    // five entries, 3 becomes 4 and returns true, while 4 becomes 1 and returns false. A position
    // beyond the ring is left as it is.
    position = isClosedRing() ? 1 : 0;
    return false;
}
