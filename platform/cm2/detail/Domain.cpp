/*
 * Derives the inside of a mesher run from its oriented hard edges. findContours groups the columns
 * of a two-row edge matrix into closed contours. EdgeIndex buckets RunEdges by their lower node so
 * that an edge can be found from its two corners. splitDomain spreads winding numbers from the
 * hull triangles across neighbours and marks what lies inside, using an EdgeIndex built from the
 * same edges vector it is given.
 */
#include "platform/cm2/detail/Domain.h"

#include <climits>
#include <cstddef>

namespace cm2 {
namespace detail {

// One pass over the columns keeps a walk of nodes. A column continues the walk when it starts at
// the walk's last node, and closes a loop when its end is already on the walk. Every node number
// must be below nodeCount.
std::vector<int> findContours(const UIntMat& connectB, std::size_t nodeCount, int& contourCount)
{
    const std::size_t e = connectB.cols();
    std::vector<int> contour(e, -1);
    contourCount = 0;
    std::vector<int> place(nodeCount, -1); // position of a node on the walk
    std::vector<unsigned> walkNodes;
    std::vector<std::size_t> walkColumns; // column that led to the node at the same position

    for (std::size_t j = 0; j < e; ++j) {
        const unsigned a = connectB(0, j);
        const unsigned b = connectB(1, j);
        // A column that does not start at the walk's end begins a new walk. Clearing the old
        // places keeps later columns from closing loops through nodes that are no longer on it.
        if (walkNodes.empty() || walkNodes.back() != a) {
            for (unsigned v : walkNodes) {
                place[v] = -1;
            }
            walkNodes.assign(1, a);
            walkColumns.assign(1, e);
            place[a] = 0;
        }
        const int seen = place[b];
        // Example: columns 0->1, 1->2, 2->0 build the walk 0, 1, 2. The third column finds node 0
        // at place 0, so columns 0, 1 and 2 get contour 0. A column a->a closes a one-column
        // contour.
        if (seen >= 0) {
            const int id = contourCount++;
            for (std::size_t k = static_cast<std::size_t>(seen) + 1; k < walkNodes.size(); ++k) {
                contour[walkColumns[k]] = id;
                place[walkNodes[k]] = -1;
            }
            contour[j] = id;
            // The walk shrinks back to the node at seen, which is b, so a next column starting at
            // b carries on the same walk.
            walkNodes.resize(static_cast<std::size_t>(seen) + 1);
            walkColumns.resize(static_cast<std::size_t>(seen) + 1);
        } else {
            place[b] = static_cast<int>(walkNodes.size());
            walkNodes.push_back(b);
            walkColumns.push_back(j);
        }
    }
    return contour;
}

// Counts shifted by one place, then prefix sums, give each node's bucket start; a second pass
// fills every bucket in input order. Every a must lie in [0, nodeCount).
EdgeIndex::EdgeIndex(int nodeCount, const std::vector<RunEdge>& edges)
    : start_(static_cast<std::size_t>(nodeCount) + 1, 0), other_(edges.size()), index_(edges.size())
{
    for (const RunEdge& edge : edges) {
        ++start_[static_cast<std::size_t>(edge.a) + 1];
    }
    for (std::size_t k = 0; k + 1 < start_.size(); ++k) {
        start_[k + 1] += start_[k];
    }
    std::vector<int> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const int slot = next[static_cast<std::size_t>(edges[i].a)]++;
        other_[static_cast<std::size_t>(slot)] = edges[i].b;
        index_[static_cast<std::size_t>(slot)] = static_cast<int>(i);
    }
}

// RunEdges keep a < b, so only the bucket of the lower node is scanned. With duplicate pairs, the
// first one in input order answers.
int EdgeIndex::find(int p, int q) const
{
    const int lo = p < q ? p : q;
    const int hi = p < q ? q : p;
    for (int s = start_[static_cast<std::size_t>(lo)]; s < start_[static_cast<std::size_t>(lo) + 1]; ++s) {
        if (other_[static_cast<std::size_t>(s)] == hi) {
            return index_[static_cast<std::size_t>(s)];
        }
    }
    return -1;
}

void splitDomain(const Triangulation& mesh, const std::vector<RunEdge>& edges, const EdgeIndex& index,
                 DomainSplit& split)
{
    const std::size_t t = static_cast<std::size_t>(mesh.triangleCount);
    const int* tri = mesh.triangles;
    const int* nb = mesh.neighbours;

    // Edge opposite corner k of triangle s, as it runs counter-clockwise
    // around s (s lies on its left): RunEdge index and winding of p->q.
    auto edgeOf = [&](std::size_t s, int k, int& which) {
        const int p = tri[3 * s + static_cast<std::size_t>((k + 1) % 3)];
        const int q = tri[3 * s + static_cast<std::size_t>((k + 2) % 3)];
        which = index.find(p, q);
        // An edge that is no RunEdge gives 0, so crossing it keeps the winding.
        if (which < 0) {
            return 0;
        }
        const RunEdge& edge = edges[static_cast<std::size_t>(which)];
        return edge.a == p ? edge.winding : -edge.winding;
    };

    constexpr int unset = INT_MIN;
    std::vector<int> winding(t, unset);
    std::vector<std::size_t> queue;
    queue.reserve(t);
    // Seeds: each triangle with a hull edge takes that edge's winding, as crossed from the
    // outside; only its first hull edge counts. Example: a hull edge p->q stored with a = p and
    // winding 1 gives 1 (inside), while with a = q it gives -1.
    for (std::size_t s = 0; s < t; ++s) {
        for (int k = 0; k < 3 && winding[s] == unset; ++k) {
            if (nb[3 * s + static_cast<std::size_t>(k)] < 0) {
                int which;
                winding[s] = edgeOf(s, k, which); // from the outside, where it is 0
                queue.push_back(s);
            }
        }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t s = queue[head];
        for (int k = 0; k < 3; ++k) {
            const int other = nb[3 * s + static_cast<std::size_t>(k)];
            if (other < 0 || winding[static_cast<std::size_t>(other)] != unset) {
                continue;
            }
            int which;
            // Leaving s (on the left of p->q) to its right side.
            winding[static_cast<std::size_t>(other)] = winding[s] - edgeOf(s, k, which);
            queue.push_back(static_cast<std::size_t>(other));
        }
    }

    split.triangleInside.assign(t, 0);
    split.nodeInside.assign(static_cast<std::size_t>(mesh.pointCount), 0);
    split.edgeInside.assign(edges.size(), 0);
    split.edgeFound.assign(edges.size(), 0);
    split.insideCount = 0;
    for (std::size_t s = 0; s < t; ++s) {
        // Triangles that no walk from the hull reaches stay unset and count as outside.
        const bool inside = winding[s] != unset && winding[s] > 0;
        split.triangleInside[s] = inside;
        split.insideCount += inside;
        for (int k = 0; k < 3; ++k) {
            int which;
            edgeOf(s, k, which);
            if (which >= 0) {
                split.edgeFound[static_cast<std::size_t>(which)] = 1;
                if (inside) {
                    split.edgeInside[static_cast<std::size_t>(which)] = 1;
                }
            }
            if (inside) {
                split.nodeInside[static_cast<std::size_t>(tri[3 * s + static_cast<std::size_t>(k)])] = 1;
            }
        }
    }
}

} // namespace detail
} // namespace cm2
