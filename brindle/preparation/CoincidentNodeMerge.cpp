// Ring vertices closer together than the tolerance become one node. Entries
// are gathered per grid cell, polygon by polygon and position by position, so
// the vertex of the earlier polygon (or the earlier position of one ring)
// keeps its node and every later coinciding entry is redirected to it.
//
// Whether two entries of a cell coincide depends on their nodes alone. Where
// many entries of a cell hold the same node (rings that share their vertices,
// as the copies of one outline do), the entries after a are grouped by node:
// one comparison per group stands for all its members, and redirecting a
// group moves all its members to the group of a's node at once.

#include "brindle/preparation/PolygonRepair.h"

#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/CellEntries.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace {

// With fewer entries after a, or more than a quarter as many groups as
// entries, the entries after a are compared one by one.
constexpr std::size_t kGroupedFrom = 32;

class MergeCell {
public:
    MergeCell(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, double tolerance, const CellEntries& entries,
              const CellEntries::Group& group)
        : reader_(reader), nodes_(nodes), tolerance_(tolerance), entries_(entries), begin_(group.begin),
          end_(group.end)
    {
    }

    void run(PairScan scan)
    {
        const bool grouping = scan == PairScan::grouped && end_ - begin_ >= kGroupedFrom;
        if (grouping)
            for (std::size_t b = begin_; b < end_; ++b)
                byNode_[ringEntry(b)].insert(b);
        for (std::size_t a = begin_; a + 1 < end_; ++a) {
            const int X = ringEntry(a);
            if (grouping)
                leave(X, a);
            const std::size_t remaining = end_ - a - 1;
            if (grouping && remaining >= kGroupedFrom && 4 * byNode_.size() <= remaining)
                mergeGroups(X);
            else
                mergeOneByOne(a, X, grouping);
        }
    }

private:
    int& ringEntry(std::size_t item)
    {
        const std::pair<std::int32_t, std::int32_t>& entry = entries_.entry(item);
        return reader_.polygons[static_cast<std::size_t>(entry.first)].ring[static_cast<std::size_t>(entry.second)];
    }

    Point2D point(int node) const { return nodes_[static_cast<std::size_t>(node)].point(); }

    void leave(int node, std::size_t item)
    {
        const auto found = byNode_.find(node);
        found->second.erase(item);
        if (found->second.empty())
            byNode_.erase(found);
    }

    // The entries after a compared with a's node X (read once), one by one:
    // a coinciding entry's node is merged away and the entry takes X.
    void mergeOneByOne(std::size_t a, int X, bool grouping)
    {
        const Point2D A = point(X);
        for (std::size_t b = a + 1; b < end_; ++b) {
            int& entry = ringEntry(b);
            if (!A.equals(point(entry), tolerance_))
                continue;
            nodes_[static_cast<std::size_t>(entry)].remove = 2;
            nodes_[static_cast<std::size_t>(X)].equalp = 1;
            nodes_[static_cast<std::size_t>(X)].remove = 0;
            if (grouping && entry != X) {
                leave(entry, b);
                byNode_[X].insert(b);
            }
            entry = X;
        }
    }

    // The same, a group of entries with one node at a time. Within a's turn
    // only X is written remove 0, so a merged-away node keeps remove 2
    // whatever the order of the groups.
    void mergeGroups(int X)
    {
        const Point2D A = point(X);
        bool merged = false;
        redirected_.clear();
        for (const auto& group : byNode_) {
            if (!A.equals(point(group.first), tolerance_))
                continue;
            merged = true;
            if (group.first != X)
                redirected_.push_back(group.first);
        }
        for (const int Y : redirected_) {
            nodes_[static_cast<std::size_t>(Y)].remove = 2;
            std::set<std::size_t> moving;
            moving.swap(byNode_[Y]);
            byNode_.erase(Y);
            for (const std::size_t b : moving)
                ringEntry(b) = X;
            std::set<std::size_t>& into = byNode_[X];
            if (into.size() < moving.size())
                into.swap(moving);
            into.insert(moving.begin(), moving.end());
        }
        if (merged) {
            nodes_[static_cast<std::size_t>(X)].equalp = 1;
            nodes_[static_cast<std::size_t>(X)].remove = 0;
        }
    }

    PolygonFileReader& reader_;
    std::vector<PolygonNode>& nodes_;
    const double tolerance_;
    const CellEntries& entries_;
    const std::size_t begin_;
    const std::size_t end_;
    std::unordered_map<int, std::set<std::size_t>> byNode_;  // the entries after a, by their node
    std::vector<int> redirected_;
};

} // namespace

void mergeCoincidentNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                          double tolerance, BoundingBox box)
{
    mergeCoincidentNodes(reader, nodes, spacing, tolerance, box, PairScan::grouped);
}

void mergeCoincidentNodes(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                          double tolerance, BoundingBox box, PairScan scan)
{
    // The vertex aid grid: its entries are kept by cell apart from the grid,
    // in the grid's cell order and append order.
    AidGrid grid;
    grid.initGeometry(box, spacing.resolution);
    CellEntries entries;
    entries.reset(grid.cellCount());
    // The cells to examine: those that hold a vertex of their own.
    std::vector<bool> examined(static_cast<std::size_t>(std::max(grid.cellCount(), 0)), false);
    std::vector<int> near;

    forEachRepairPolygon(reader, [&](int u, const Polygon& polygon) {
        const int ringSize = static_cast<int>(polygon.ring.size());
        for (int k = 0; k < ringSize; ++k) {
            const Point2D p = nodes[static_cast<std::size_t>(polygon.ring[static_cast<std::size_t>(k)])].point();
            grid.cellsNear(p, tolerance, near);
            if (near.empty())
                continue;
            examined[static_cast<std::size_t>(near.front())] = true;
            const int entry = entries.newEntry(u, k);
            for (int cell : near)
                entries.add(cell, entry);
        }
    });
    entries.group();

    // Entries that reach into a cell without a vertex of its own are not
    // compared there.
    for (const CellEntries::Group& group : entries.groups()) {
        if (examined[static_cast<std::size_t>(group.cell)])
            MergeCell(reader, nodes, tolerance, entries, group).run(scan);
    }

    entries.release();
    grid.release();
    for (Polygon& polygon : reader.polygons)
        polygon.filterNodes(nodes, 0);
    refreshSegments(reader, nodes);
    calculateXyBoxes(reader, nodes);
}
