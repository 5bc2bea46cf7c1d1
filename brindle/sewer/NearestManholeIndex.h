#pragma once
// Finds the nearest manhole of a list for many inlets without comparing every
// inlet with every manhole. The answer is the plain walk's: the first manhole
// of the list among those at the smallest squared distance, the distances
// computed as (manhole - inlet).squaredLength().
//
// The manholes are kept in a k-d tree. A subtree is passed over only when the
// squared distance to its splitting line, computed the same way, already
// exceeds the best distance found: rounding is monotone, so every manhole
// beyond that line then has a larger computed distance too. Positions that are
// not finite or so large that their squares overflow are left to the plain
// walk.

#include "Common/Point2D.h"
#include "brindle/sewer/ExchangeNode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class NearestManholeIndex {
public:
    explicit NearestManholeIndex(const std::vector<ExchangeNode>& manholes);

    // The position in the list of the nearest manhole to p; on equal
    // distances the earlier one. The list must not be empty.
    std::size_t nearest(Point2D p) const;

private:
    struct Node {
        double split;         // the splitting coordinate (inner nodes)
        std::uint32_t begin;  // range of order_
        std::uint32_t end;
        std::uint8_t axis;    // 0 x, 1 y; 2 for a leaf
    };

    void build(std::uint32_t node, std::uint32_t begin, std::uint32_t end);
    void search(std::uint32_t node, Point2D p, double& best, std::size_t& bestIndex) const;
    std::size_t plainNearest(Point2D p) const;

    const std::vector<ExchangeNode>& manholes_;
    bool indexed_ = false;
    std::vector<std::uint32_t> order_;  // manhole positions, grouped by leaf
    std::vector<Node> nodes_;           // implicit tree: children of k at 2k + 1 and 2k + 2
};
