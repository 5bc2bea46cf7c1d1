#include "brindle/sewer/NearestManholeIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// Leaves hold at most this many manholes.
constexpr std::uint32_t kLeafSize = 8;

// Coordinates up to this size keep every squared distance finite.
constexpr double kLargest = 1e150;

bool usable(Point2D p)
{
    return std::fabs(p.x) <= kLargest && std::fabs(p.y) <= kLargest;
}

double coordinate(Point2D p, int axis)
{
    return axis == 0 ? p.x : p.y;
}

} // namespace

NearestManholeIndex::NearestManholeIndex(const std::vector<ExchangeNode>& manholes) : manholes_(manholes)
{
    if (manholes.empty() || manholes.size() > 0xFFFFFFFFu / 4)
        return;
    for (const ExchangeNode& m : manholes)
        if (!usable(m.position))
            return;
    order_.resize(manholes.size());
    for (std::uint32_t k = 0; k < order_.size(); ++k)
        order_[k] = k;
    // A complete tree over ranges halved at their middle: enough nodes for
    // every level down to the leaves.
    std::size_t leaves = 1;
    while (leaves * kLeafSize < order_.size())
        leaves *= 2;
    nodes_.resize(2 * leaves - 1);
    build(0, 0, static_cast<std::uint32_t>(order_.size()));
    indexed_ = true;
}

void NearestManholeIndex::build(std::uint32_t node, std::uint32_t begin, std::uint32_t end)
{
    Node& n = nodes_[node];
    n.begin = begin;
    n.end = end;
    n.split = 0.0;
    if (end - begin <= kLeafSize || 2 * static_cast<std::size_t>(node) + 2 >= nodes_.size()) {
        n.axis = 2;
        return;
    }
    double lo[2] = {HUGE_VAL, HUGE_VAL};
    double hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (std::uint32_t k = begin; k < end; ++k) {
        const Point2D p = manholes_[order_[k]].position;
        for (int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], coordinate(p, a));
            hi[a] = std::max(hi[a], coordinate(p, a));
        }
    }
    const int axis = hi[1] - lo[1] > hi[0] - lo[0] ? 1 : 0;
    const std::uint32_t middle = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                     [&](std::uint32_t a, std::uint32_t b) {
                         return coordinate(manholes_[a].position, axis) < coordinate(manholes_[b].position, axis);
                     });
    // Every manhole before the middle lies at or below the split, every one
    // from the middle on at or above it.
    n.axis = static_cast<std::uint8_t>(axis);
    n.split = coordinate(manholes_[order_[middle]].position, axis);
    build(2 * node + 1, begin, middle);
    build(2 * node + 2, middle, end);
}

void NearestManholeIndex::search(std::uint32_t node, Point2D p, double& best, std::size_t& bestIndex) const
{
    const Node& n = nodes_[node];
    if (n.axis == 2) {
        for (std::uint32_t k = n.begin; k < n.end; ++k) {
            const std::size_t m = order_[k];
            const double d = (manholes_[m].position - p).squaredLength();
            if (d < best || (d == best && m < bestIndex)) {
                best = d;
                bestIndex = m;
            }
        }
        return;
    }
    const double q = coordinate(p, n.axis);
    const bool below = q < n.split;
    const std::uint32_t nearSide = below ? 2 * node + 1 : 2 * node + 2;
    const std::uint32_t farSide = below ? 2 * node + 2 : 2 * node + 1;
    search(nearSide, p, best, bestIndex);
    // The far side's manholes lie beyond the split line: their coordinate
    // difference is at least the split's, and so, rounded, is its square.
    const double gap = below ? n.split - q : q - n.split;
    if (gap * gap <= best)
        search(farSide, p, best, bestIndex);
}

std::size_t NearestManholeIndex::plainNearest(Point2D p) const
{
    std::size_t best = 0;
    double bestDistance = (manholes_[0].position - p).squaredLength();
    for (std::size_t m = 1; m < manholes_.size(); ++m) {
        const double d = (manholes_[m].position - p).squaredLength();
        if (d < bestDistance) {
            bestDistance = d;
            best = m;
        }
    }
    return best;
}

std::size_t NearestManholeIndex::nearest(Point2D p) const
{
    if (!indexed_ || !usable(p))
        return plainNearest(p);
    double best = HUGE_VAL;
    std::size_t bestIndex = manholes_.size();
    search(0, p, best, bestIndex);
    return bestIndex;
}
