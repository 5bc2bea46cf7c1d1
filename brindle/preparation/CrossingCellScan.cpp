#include "brindle/preparation/CrossingCellScan.h"

#include "brindle/preparation/CrossingMeeting.h"
#include "brindle/preparation/RepairSupport.h"
#include "brindle/preparation/ShapeGroups.h"
#include "brindle/readers/PolygonFileReader.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

using shapegroups::ShapeKey;
using shapegroups::ShapeHash;

// With fewer entries after i, or more than a quarter as many groups as
// entries, the pairs of i are visited one by one.
constexpr int kGroupedFrom = 32;

using Positions = std::set<int>;

// The members of a group that hold one node at one end.
struct NodeMembers {
    Positions positions;
    std::unordered_map<int, int> perPolygon;  // polygon index -> members
};

struct Group {
    LineSegment shape;
    Positions positions;
    std::unordered_map<int, NodeMembers> byStart;
    std::unordered_map<int, NodeMembers> byEnd;
    int alivePosition = -1;  // place in the list of groups with members; -1 none
};

// How entry i meets the members of a group.
struct Outcome {
    enum Kind : std::uint8_t { nothing, always, byNode };
    Kind kind = nothing;
    bool atEnd = false;        // byNode: the end of the member that is compared (its end, else its start)
    int node = -1;             // byNode: the node of i's segment it is compared with
    bool keepOnEqual = false;  // byNode: equal nodes keep `node` (else nothing happens)
};

// An entry of the heap of visits: one member, or the members of a group (or
// of those with one node at one end) from a position on.
struct Candidate {
    enum Kind : std::uint8_t { single, group, startNode, endNode };
    int position;
    int groupIndex;
    int node;
    Kind kind;
    bool operator>(const Candidate& o) const { return position > o.position; }
};

class CellScan {
public:
    CellScan(MeetingHandler& handler, const PolygonFileReader& reader, std::vector<PolygonNode>& nodes, AidGrid& grid,
             int cell, const std::vector<std::pair<int, int>>& entries)
        : handler_(handler), reader_(reader), nodes_(nodes), grid_(grid), cell_(cell),
          n_(static_cast<int>(entries.size())), entries_(entries), nodeA_(entries.size()), nodeB_(entries.size()),
          groupOf_(entries.size(), -1)
    {
    }

    void run()
    {
        for (int e = 0; e < n_; ++e) {
            lookup_.emplace(keyOf(entries_[static_cast<std::size_t>(e)].first, entries_[static_cast<std::size_t>(e)].second), e);
            addMember(e);
        }
        struct Listening {
            MeetingHandler& handler;
            ~Listening() { handler.segmentChanged = nullptr; }
        } listening{handler_};
        handler_.segmentChanged = [this](int p, int s) { segmentChanged(p, s); };
        for (i_ = 0; i_ + 1 < n_; ++i_) {
            removeMember(i_);
            const int remaining = n_ - 1 - i_;
            if (remaining < kGroupedFrom || 4 * static_cast<int>(alive_.size()) > remaining) {
                for (pos_ = i_ + 1; pos_ < n_; ++pos_)
                    visit(pos_);
            } else {
                runGrouped();
            }
        }
    }

private:
    static std::int64_t keyOf(int polygon, int segment)
    {
        return (static_cast<std::int64_t>(polygon) << 32) | static_cast<std::uint32_t>(segment);
    }

    int polygonOf(int e) const { return entries_[static_cast<std::size_t>(e)].first; }

    const LineSegment& segmentOf(int e) const
    {
        const std::pair<int, int>& entry = entries_[static_cast<std::size_t>(e)];
        return reader_.polygons[static_cast<std::size_t>(entry.first)].segments[static_cast<std::size_t>(entry.second)];
    }

    void visit(int j)
    {
        const std::pair<int, int>& first = entries_[static_cast<std::size_t>(i_)];
        const std::pair<int, int>& second = entries_[static_cast<std::size_t>(j)];
        handler_.visit(grid_, cell_, first.first, first.second, second.first, second.second);
    }

    // --- groups

    void addMember(int e)
    {
        const LineSegment& s = segmentOf(e);
        const auto found = byShape_.emplace(shapegroups::keyOf(s), static_cast<int>(groups_.size()));
        if (found.second) {
            groups_.emplace_back();
            groups_.back().shape = s;
            outcomes_.emplace_back();
            outcomeEpoch_.push_back(-1);
        }
        const int g = found.first->second;
        Group& group = groups_[static_cast<std::size_t>(g)];
        nodeA_[static_cast<std::size_t>(e)] = s.nodeA;
        nodeB_[static_cast<std::size_t>(e)] = s.nodeB;
        groupOf_[static_cast<std::size_t>(e)] = g;
        group.positions.insert(e);
        for (auto* byNode : {&group.byStart, &group.byEnd}) {
            NodeMembers& members = (*byNode)[byNode == &group.byStart ? s.nodeA : s.nodeB];
            members.positions.insert(e);
            ++members.perPolygon[polygonOf(e)];
        }
        if (group.alivePosition < 0) {
            group.alivePosition = static_cast<int>(alive_.size());
            alive_.push_back(g);
        }
    }

    void removeMember(int e)
    {
        const int g = groupOf_[static_cast<std::size_t>(e)];
        if (g < 0)
            return;
        groupOf_[static_cast<std::size_t>(e)] = -1;
        Group& group = groups_[static_cast<std::size_t>(g)];
        group.positions.erase(e);
        for (auto* byNode : {&group.byStart, &group.byEnd}) {
            const int node = byNode == &group.byStart ? nodeA_[static_cast<std::size_t>(e)] : nodeB_[static_cast<std::size_t>(e)];
            const auto members = byNode->find(node);
            members->second.positions.erase(e);
            if (members->second.positions.empty()) {
                byNode->erase(members);
            } else {
                const auto count = members->second.perPolygon.find(polygonOf(e));
                if (--count->second == 0)
                    members->second.perPolygon.erase(count);
            }
        }
        if (group.positions.empty()) {
            const int place = group.alivePosition;
            alive_[static_cast<std::size_t>(place)] = alive_.back();
            groups_[static_cast<std::size_t>(alive_.back())].alivePosition = place;
            alive_.pop_back();
            group.alivePosition = -1;
        }
    }

    // A ring entry was redirected: the entry of that segment in this cell, if
    // any, moves to the group of its new shape.
    void segmentChanged(int polygon, int segment)
    {
        const auto found = lookup_.find(keyOf(polygon, segment));
        if (found == lookup_.end())
            return;
        const int e = found->second;
        changed_ = true;
        if (e == i_) {
            iChanged_ = true;
            return;
        }
        if (groupOf_[static_cast<std::size_t>(e)] < 0)
            return;
        removeMember(e);
        addMember(e);
        if (grouped_ && e > pos_ && productive(e))
            heap_.push(Candidate{e, groupOf_[static_cast<std::size_t>(e)], -1, Candidate::single});
    }

    // --- the pairs of i, group by group

    const Outcome& outcomeOf(int g)
    {
        Outcome& o = outcomes_[static_cast<std::size_t>(g)];
        if (outcomeEpoch_[static_cast<std::size_t>(g)] == epoch_)
            return o;
        outcomeEpoch_[static_cast<std::size_t>(g)] = epoch_;
        o = Outcome();
        const Meeting m = handler_.meetingOf(first_, groups_[static_cast<std::size_t>(g)].shape, grid_, cell_);
        switch (m.kind) {
        case Meeting::none:
            break;
        case Meeting::newCrossing:
        case Meeting::newForFirst:
        case Meeting::newForSecond:
            o.kind = Outcome::always;
            break;
        case Meeting::commonEnd:
        case Meeting::nearestEnds:
            o.kind = Outcome::byNode;
            o.atEnd = m.secondAtEnd;
            o.node = m.firstAtEnd ? first_.nodeB : first_.nodeA;
            o.keepOnEqual = m.kind == Meeting::commonEnd;
            if (o.keepOnEqual)
                keepGroups_.push_back(g);
            break;
        }
        return o;
    }

    // Whether the pair of i with member e changes something.
    bool productive(int e)
    {
        const Outcome& o = outcomeOf(groupOf_[static_cast<std::size_t>(e)]);
        if (o.kind != Outcome::byNode)
            return o.kind == Outcome::always;
        return (o.atEnd ? nodeB_[static_cast<std::size_t>(e)] : nodeA_[static_cast<std::size_t>(e)]) != o.node;
    }

    // The candidate's next member from position `from` on, onto the heap.
    void advance(const Candidate& c, int from)
    {
        const Group& group = groups_[static_cast<std::size_t>(c.groupIndex)];
        const Positions* positions = &group.positions;
        if (c.kind != Candidate::group) {
            const auto& byNode = c.kind == Candidate::startNode ? group.byStart : group.byEnd;
            const auto members = byNode.find(c.node);
            if (members == byNode.end())
                return;
            positions = &members->second.positions;
        }
        const auto next = positions->lower_bound(from);
        if (next != positions->end())
            heap_.push(Candidate{*next, c.groupIndex, c.node, c.kind});
    }

    // For i's segment as it now stands: the outcome of every group, and the
    // members that change something onto the heap, from pos_ on.
    void beginEpoch()
    {
        ++epoch_;
        first_ = segmentOf(i_);
        firstPolygon_ = polygonOf(i_);
        keepGroups_.clear();
        heap_ = decltype(heap_)();
        for (const int g : alive_) {
            const Outcome& o = outcomeOf(g);
            if (o.kind == Outcome::always) {
                advance(Candidate{0, g, -1, Candidate::group}, pos_);
            } else if (o.kind == Outcome::byNode) {
                const Group& group = groups_[static_cast<std::size_t>(g)];
                const Candidate::Kind kind = o.atEnd ? Candidate::endNode : Candidate::startNode;
                for (const auto& members : o.atEnd ? group.byEnd : group.byStart)
                    if (members.first != o.node)
                        advance(Candidate{0, g, members.first, kind}, pos_);
            }
        }
    }

    // The first member from pos_ on whose pair with i changes something, n_
    // when there is none; it stays on top of the heap.
    int nextProductive()
    {
        while (!heap_.empty()) {
            const Candidate c = heap_.top();
            if (c.position >= pos_ && groupOf_[static_cast<std::size_t>(c.position)] >= 0 && productive(c.position))
                return c.position;
            heap_.pop();
            if (c.kind != Candidate::single)
                advance(c, std::max(pos_, c.position + 1));
        }
        return n_;
    }

    // The pairs of i with the members in [from, to), none of which changes
    // anything: where a member holds i's node at the compared end of a
    // common end, that node is kept (remove 0), and shared (equalp 1) when
    // the member belongs to another polygon.
    void keepBetween(int from, int to)
    {
        for (const int g : keepGroups_) {
            const Group& group = groups_[static_cast<std::size_t>(g)];
            const Outcome& o = outcomes_[static_cast<std::size_t>(g)];
            const auto& byNode = o.atEnd ? group.byEnd : group.byStart;
            const auto members = byNode.find(o.node);
            if (members == byNode.end())
                continue;
            const NodeMembers& holding = members->second;
            auto at = holding.positions.lower_bound(from);
            if (at == holding.positions.end() || *at >= to)
                continue;
            PolygonNode& kept = nodes_[static_cast<std::size_t>(o.node)];
            kept.remove = 0;
            if (kept.equalp != 0)
                continue;
            const auto own = holding.perPolygon.find(firstPolygon_);
            if (own != holding.perPolygon.end() && own->second == static_cast<int>(holding.positions.size()))
                continue;
            for (; at != holding.positions.end() && *at < to; ++at) {
                if (polygonOf(*at) != firstPolygon_) {
                    kept.equalp = 1;
                    break;
                }
            }
        }
    }

    void runGrouped()
    {
        grouped_ = true;
        pos_ = i_ + 1;
        iChanged_ = false;
        beginEpoch();
        while (pos_ < n_) {
            const int next = nextProductive();
            if (next - pos_ <= 2 * static_cast<int>(keepGroups_.size()) + 8) {
                // A short stretch: its pairs one by one, up to the next change.
                const int last = std::min(next, n_ - 1);
                changed_ = false;
                while (pos_ <= last && !changed_) {
                    visit(pos_);
                    ++pos_;
                }
            } else {
                keepBetween(pos_, next);
                pos_ = next;
                if (next == n_)
                    break;
                const Candidate c = heap_.top();
                heap_.pop();
                visit(next);
                ++pos_;
                if (c.kind != Candidate::single)
                    advance(c, pos_);
            }
            if (iChanged_) {
                iChanged_ = false;
                beginEpoch();
            }
        }
        grouped_ = false;
    }

    MeetingHandler& handler_;
    const PolygonFileReader& reader_;
    std::vector<PolygonNode>& nodes_;
    AidGrid& grid_;
    const int cell_;
    const int n_;
    const std::vector<std::pair<int, int>>& entries_;

    std::unordered_map<std::int64_t, int> lookup_;  // (polygon, segment) -> entry
    std::vector<int> nodeA_;                        // per entry, its segment's nodes
    std::vector<int> nodeB_;
    std::vector<int> groupOf_;                      // per entry after i, its group; -1 otherwise
    std::vector<Group> groups_;
    std::unordered_map<ShapeKey, int, ShapeHash> byShape_;
    std::vector<int> alive_;                        // the groups with members

    int i_ = 0;
    int pos_ = 0;  // the next member whose pair with i is due
    bool grouped_ = false;
    bool changed_ = false;
    bool iChanged_ = false;
    LineSegment first_;  // i's segment as the outcomes take it
    int firstPolygon_ = -1;
    int epoch_ = 0;
    std::vector<Outcome> outcomes_;
    std::vector<int> outcomeEpoch_;
    std::vector<int> keepGroups_;  // groups of this epoch with a common end that may only keep
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> heap_;
};

} // namespace

void scanCrossingCell(MeetingHandler& handler, const PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                      AidGrid& grid, int cell, const std::vector<std::pair<int, int>>& entries, PairScan scan)
{
    // With debug lines, every pair writes its own; with few entries, no i is
    // worked through group by group.
    if (scan != PairScan::grouped || handler.debug() || entries.size() <= static_cast<std::size_t>(kGroupedFrom)) {
        forEachPair(entries.size(), [&](std::size_t i, std::size_t j) {
            handler.visit(grid, cell, entries[i].first, entries[i].second, entries[j].first, entries[j].second);
        });
        return;
    }
    CellScan(handler, reader, nodes, grid, cell, entries).run();
}
