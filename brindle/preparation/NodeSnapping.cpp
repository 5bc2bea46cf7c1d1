// The snapping pass: segment end nodes that lie closer than the tolerance to
// another segment are moved onto it. Every test measures against the segments
// as they stood when the grid was filled; a node may move more than once, and
// the last move in scan order wins.
//
// Nothing that a test reads changes during the scan: the stored segments, the
// rings and the cells stay as they were, and a test writes only the position
// of the node it moves. So whether the tests of a pair move a node, and where
// to, depends on the shapes of the two stored segments alone (their end
// points), and the node moved is one of their end nodes. Where many entries of
// a cell lie on segments of one shape (as the copies of one outline do), the
// pairs of two such groups are tested once, and each node takes the position
// of the last pair in scan order that moves it; only moves onto a foot point,
// which queue the node into a ring, are made pair by pair.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/preparation/ShapeGroups.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>

namespace {

// With fewer entries in a cell, or more than a quarter as many groups as
// entries, the pairs are tested one by one.
constexpr std::size_t kGroupedFrom = 32;

// What one test does: moving a node, whose point as the grid saw it is X,
// onto segment S when it lies closer than the tolerance and its foot point
// falls into cell c.
struct Snap {
    bool moves = false;
    bool queued = false;  // moved onto the foot point: queued into S
    Point2D position{0.0, 0.0};
};

Snap snapTest(AidGrid& grid, int c, double tolerance, Point2D X, const LineSegment& S)
{
    Snap snap;
    // Clearly farther than the tolerance from S's box, X is farther from S.
    const double reach = tolerance + 1e-8;
    if (S.box.min.x - X.x > reach || X.x - S.box.max.x > reach || S.box.min.y - X.y > reach || X.y - S.box.max.y > reach)
        return snap;
    Point2D F(0.0, 0.0);
    const double d = S.distanceWithFoot(X, F);
    if (!(d < tolerance) || grid.setCurrentCell(F) != c)
        return snap;
    snap.moves = true;
    if (F.equals(S.start, tolerance)) {
        snap.position = S.start;
    } else if (F.equals(S.end, tolerance)) {
        snap.position = S.end;
    } else {
        snap.position = F;
        snap.queued = true;
    }
    return snap;
}

// The four tests of a pair of segments S1 (of the earlier entry) and S2, in
// their order: S2's start and end onto S1, S1's start and end onto S2.
std::array<Snap, 4> pairTests(AidGrid& grid, int c, double tolerance, const LineSegment& S1, const LineSegment& S2)
{
    std::array<Snap, 4> tests{};
    // A node moves only when it lies closer than the tolerance to the other segment.
    if (segmentBoxesApart(S1, S2, tolerance + 1e-8))
        return tests;
    tests[0] = snapTest(grid, c, tolerance, S2.start, S1);
    tests[1] = snapTest(grid, c, tolerance, S2.end, S1);
    tests[2] = snapTest(grid, c, tolerance, S1.start, S2);
    tests[3] = snapTest(grid, c, tolerance, S1.end, S2);
    return tests;
}

// The node that test k of a pair moves: S2's nodes for the first two tests,
// S1's for the last two.
int movedNode(int k, const LineSegment& S1, const LineSegment& S2)
{
    switch (k) {
    case 0: return S2.nodeA;
    case 1: return S2.nodeB;
    case 2: return S1.nodeA;
    default: return S1.nodeB;
    }
}

class SnapCell {
public:
    SnapCell(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, AidGrid& grid, int cell, double tolerance,
             const std::vector<std::pair<int, int>>& entries)
        : reader_(reader), nodes_(nodes), grid_(grid), cell_(cell), tolerance_(tolerance), entries_(entries)
    {
    }

    // The pairs one by one, in scan order.
    void everyPair()
    {
        forEachPair(entries_.size(), [this](std::size_t i, std::size_t j) { applyPair(i, j); });
    }

    // The pairs group by group; false (nothing done) where that does not pay.
    bool grouped()
    {
        const std::size_t n = entries_.size();
        if (n < kGroupedFrom)
            return false;
        std::unordered_map<shapegroups::ShapeKey, std::size_t, shapegroups::ShapeHash> byShape;
        for (std::size_t e = 0; e < n; ++e) {
            const auto found = byShape.emplace(shapegroups::keyOf(segmentOf(e)), groups_.size());
            if (found.second)
                groups_.emplace_back();
            groups_[found.first->second].push_back(e);
        }
        if (4 * groups_.size() > n)
            return false;
        for (const std::vector<std::size_t>& a : groups_)
            for (const std::vector<std::size_t>& b : groups_)
                testGroups(a, b);
        std::sort(queued_.begin(), queued_.end());
        for (const Queued& q : queued_)
            reader_.polygons[static_cast<std::size_t>(q.polygon)].insertions[q.key].push_back(q.node);
        for (const auto& move : moves_) {
            PolygonNode& node = nodes_[static_cast<std::size_t>(move.first)];
            node.x = move.second.position.x;
            node.y = move.second.position.y;
        }
        return true;
    }

private:
    // A move of a node in scan order: the pair (i, j) and its test k.
    struct Move {
        std::size_t i;
        std::size_t j;
        int k;
        Point2D position;
    };
    struct Queued {
        std::size_t i;
        std::size_t j;
        int k;
        int polygon;
        int key;
        int node;
        bool operator<(const Queued& o) const { return std::tie(i, j, k) < std::tie(o.i, o.j, o.k); }
    };

    const LineSegment& segmentOf(std::size_t e) const
    {
        const std::pair<int, int>& entry = entries_[e];
        return reader_.polygons[static_cast<std::size_t>(entry.first)].segments[static_cast<std::size_t>(entry.second)];
    }

    // The polygon and the queue key of test k's target segment: S1's for the
    // first two tests, S2's for the last two.
    std::pair<int, int> target(int k, std::size_t i, std::size_t j) const
    {
        const std::pair<int, int>& entry = entries_[k < 2 ? i : j];
        return {entry.first, entry.second + 1};
    }

    void applyPair(std::size_t i, std::size_t j)
    {
        const LineSegment& S1 = segmentOf(i);
        const LineSegment& S2 = segmentOf(j);
        const std::array<Snap, 4> tests = pairTests(grid_, cell_, tolerance_, S1, S2);
        for (int k = 0; k < 4; ++k) {
            const Snap& snap = tests[static_cast<std::size_t>(k)];
            if (!snap.moves)
                continue;
            const int moved = movedNode(k, S1, S2);
            if (snap.queued) {
                const std::pair<int, int> queue = target(k, i, j);
                reader_.polygons[static_cast<std::size_t>(queue.first)].insertions[queue.second].push_back(moved);
            }
            PolygonNode& n = nodes_[static_cast<std::size_t>(moved)];
            n.x = snap.position.x;
            n.y = snap.position.y;
        }
    }

    // The node that test k of the pair (i, j) moves.
    int movedBy(int k, std::size_t i, std::size_t j) const { return movedNode(k, segmentOf(i), segmentOf(j)); }

    void move(std::size_t i, std::size_t j, int k, Point2D position)
    {
        const Move m{i, j, k, position};
        const auto found = moves_.emplace(movedBy(k, i, j), m);
        Move& last = found.first->second;
        if (std::tie(i, j, k) > std::tie(last.i, last.j, last.k))
            last = m;
    }

    // The pairs of a member of a with a later member of b: tested once, with
    // the first such pair; each node moved takes the position of its last
    // pair in scan order.
    void testGroups(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b)
    {
        const auto firstAfter = std::upper_bound(b.begin(), b.end(), a.front());
        if (firstAfter == b.end())
            return;
        const std::array<Snap, 4> tests = pairTests(grid_, cell_, tolerance_, segmentOf(a.front()), segmentOf(*firstAfter));
        for (int k = 0; k < 4; ++k) {
            const Snap& snap = tests[static_cast<std::size_t>(k)];
            if (!snap.moves)
                continue;
            if (k < 2) {
                // The node of the later member: its last pair is with the last member of a before it.
                auto before = a.begin();
                for (const std::size_t j : b) {
                    while (before != a.end() && *before < j)
                        ++before;
                    if (before != a.begin())
                        move(*(before - 1), j, k, snap.position);
                }
            } else {
                // The node of the earlier member: its last pair is with the last member of b.
                for (const std::size_t i : a)
                    if (i < b.back())
                        move(i, b.back(), k, snap.position);
            }
            if (!snap.queued)
                continue;
            // Every pair of the two groups queues its node.
            for (const std::size_t i : a) {
                for (auto j = std::upper_bound(b.begin(), b.end(), i); j != b.end(); ++j) {
                    const std::pair<int, int> queue = target(k, i, *j);
                    queued_.push_back(Queued{i, *j, k, queue.first, queue.second, movedBy(k, i, *j)});
                }
            }
        }
    }

    PolygonFileReader& reader_;
    std::vector<PolygonNode>& nodes_;
    AidGrid& grid_;
    const int cell_;
    const double tolerance_;
    const std::vector<std::pair<int, int>>& entries_;
    std::vector<std::vector<std::size_t>> groups_;  // entries of one shape, ascending
    std::unordered_map<int, Move> moves_;           // node -> its last move
    std::vector<Queued> queued_;
};

} // namespace

void resolveNodesOnSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                            double tolerance, BoundingBox box, int debuglevel)
{
    resolveNodesOnSegments(reader, nodes, spacing, tolerance, box, debuglevel, PairScan::grouped);
}

void resolveNodesOnSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                            double tolerance, BoundingBox box, int debuglevel, PairScan scan)
{
    snapNodesToSegments(reader, nodes, spacing, tolerance, box, debuglevel, scan);
    mergeCoincidentNodes(reader, nodes, spacing, tolerance, box, scan);
}

void snapNodesToSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                         double tolerance, BoundingBox box, int debuglevel)
{
    snapNodesToSegments(reader, nodes, spacing, tolerance, box, debuglevel, PairScan::grouped);
}

void snapNodesToSegments(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                         double tolerance, BoundingBox box, int debuglevel, PairScan scan)
{
    scanSegmentCells(reader, nodes, spacing, box, debuglevel,
                     [&](AidGrid& grid, int cell, const std::vector<std::pair<int, int>>& entries) {
                         SnapCell snapping(reader, nodes, grid, cell, tolerance, entries);
                         if (scan != PairScan::grouped || !snapping.grouped())
                             snapping.everyPair();
                     });
    calculateXyBoxes(reader, nodes);
}
