/*
 * Builds and smooths node size maps over meshes of two-node edges or three-node triangles. Both
 * tools first check the element matrix against the node matrix through usable, then walk the
 * element edges through forEachEdge. metrics_gen_iso averages edge lengths at each node to fill
 * the missing sizes. bound_metric_gradations builds a compressed node adjacency once, then lowers
 * sizes either by a fixed number of sweeps or by a smallest-first queue. Its matrix overload
 * flattens the hard nodes and calls the vector overload.
 */
#include "platform/cm2/MeshTools.h"

#include "Common/LargeBlocks.h"
#include "platform/cm2/TriaMesh.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace cm2 {
namespace meshtools {

namespace {

bool hasSize(double h)
{
    // NaN, infinities, zero and negative values all read as no size, so the -1 fill used below
    // marks an empty entry.
    return std::isfinite(h) && h > 0.0;
}

// Number of nodes per element of a type; 0 for an unknown type.
std::size_t nodesPerElement(unsigned type)
{
    switch (type) {
    case CM2_EDGE2:
        return 2;
    case CM2_FACET3:
        return 3;
    default:
        return 0;
    }
}

// Checks the element matrix against its type and the nodes.
bool usable(const DoubleMat& pos, const UIntMat& connect, unsigned type)
{
    const std::size_t rows = nodesPerElement(type);
    // An empty pos passes this test, but any element then refers past its columns and fails below.
    // An empty connect is usable with any pos.
    if (rows == 0 || (pos.rows() != 2 && !pos.empty())) {
        return false;
    }
    if (connect.empty()) {
        return true;
    }
    if (connect.rows() != rows) {
        return false;
    }
    for (std::size_t j = 0; j < connect.cols(); ++j) {
        for (std::size_t r = 0; r < rows; ++r) {
            if (connect(r, j) >= pos.cols()) {
                return false;
            }
        }
    }
    return true;
}

// Calls f(i, j) for every element edge: one per edge element, three per triangle.
template <class F>
void forEachEdge(const UIntMat& connect, F&& f)
{
    const std::size_t rows = connect.rows();
    for (std::size_t j = 0; j < connect.cols(); ++j) {
        // An edge element is visited once, because the modulo walk would give its one edge twice,
        // as (0,1) and (1,0). A triangle gives (0,1), (1,2) and (2,0).
        if (rows == 2) {
            f(connect(0, j), connect(1, j));
        } else {
            for (std::size_t r = 0; r < rows; ++r) {
                f(connect(r, j), connect((r + 1) % rows, j));
            }
        }
    }
}

double distance(const DoubleMat& pos, unsigned i, unsigned j)
{
    // hypot avoids the overflow and underflow that squaring the differences directly could cause.
    return std::hypot(pos(0, i) - pos(0, j), pos(1, i) - pos(1, j));
}

} // namespace

unsigned max_ID(const UIntMat& connect)
{
    unsigned largest = 0;
    // Reads the storage as one flat array of rows*cols entries; for a maximum, the order of the
    // entries does not matter.
    const std::size_t count = connect.rows() * connect.cols();
    for (std::size_t k = 0; k < count; ++k) {
        largest = std::max(largest, connect.data()[k]);
    }
    return largest;
}

int metrics_gen_iso(const DoubleMat& pos, const UIntMat& connect, unsigned FE_type, DoubleVec& metrics,
                    double coeff)
{
    if (!usable(pos, connect, FE_type) || !std::isfinite(coeff) || coeff <= 0.0) {
        return CM2_DATA_ERROR;
    }
    if (metrics.size() < pos.cols()) {
        metrics.resize(pos.cols(), -1.0);
    }
    std::vector<double> sum(pos.cols(), 0.0);
    std::vector<unsigned> count(pos.cols(), 0);
    // An edge shared by two triangles is visited once per triangle, so it weighs twice in the
    // mean. Example: a node on edges of length 1 and 3 with coeff 0.5 gets 0.5*(1+3)/2 = 1.
    forEachEdge(connect, [&](unsigned i, unsigned j) {
        const double d = distance(pos, i, j);
        // Edges of length zero between coincident nodes are skipped; they would pull the mean down
        // and could give a node a size of 0.
        if (d > 0.0 && std::isfinite(d)) {
            sum[i] += d;
            sum[j] += d;
            ++count[i];
            ++count[j];
        }
    });
    for (std::size_t i = 0; i < pos.cols(); ++i) {
        if (count[i] > 0 && !hasSize(metrics[i])) {
            metrics[i] = coeff * sum[i] / count[i];
        }
    }
    return CM2_NO_ERROR;
}

int bound_metric_gradations(const DoubleMat& pos, const UIntMat& connect, unsigned FE_type,
                            const UIntVec& hard_nodes, bool bound_hard_nodes, unsigned max_passes,
                            double max_gradation, DoubleVec& metrics)
{
    if (!usable(pos, connect, FE_type) || metrics.size() != pos.cols() || !std::isfinite(max_gradation) ||
        max_gradation < 0.0) {
        return CM2_DATA_ERROR;
    }
    std::vector<char> fixed(pos.cols(), 0);
    // Every hard node is checked before any size changes, so a bad node number leaves metrics
    // untouched. Duplicate nodes set the same flag.
    for (unsigned v : hard_nodes) {
        if (v >= pos.cols()) {
            return CM2_DATA_ERROR;
        }
        fixed[v] = !bound_hard_nodes;
    }

    // Node adjacency over the element edges (compressed rows).
    const std::size_t n = pos.cols();
    // start[i+1] first counts the neighbours of node i, and the prefix sum then turns it into the
    // end of row i. Example: edges (0,1) and (1,2) give counts [0,1,2,1] and starts [0,1,3,4].
    // Self-loops add nothing.
    std::vector<std::size_t> start(n + 1, 0);
    forEachEdge(connect, [&](unsigned i, unsigned j) {
        if (i != j) {
            ++start[i + 1];
            ++start[j + 1];
        }
    });
    for (std::size_t k = 0; k < n; ++k) {
        start[k + 1] += start[k];
    }
    largeblocks::Vector<std::pair<unsigned, double>> adjacent(start[n]);
    {
        // next[i] is the write cursor of row i, starting at start[i]. This walk must skip exactly
        // the edges the first walk skipped, so that every row fills to its end.
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        forEachEdge(connect, [&](unsigned i, unsigned j) {
            if (i != j) {
                const double d = distance(pos, i, j);
                adjacent[next[i]++] = {j, d};
                adjacent[next[j]++] = {i, d};
            }
        });
    }

    // Lowers node j to the bound set by node i; true when it changed.
    auto relax = [&](unsigned i, unsigned j, double d) {
        // Fixed hard nodes are never lowered, but they still bound their neighbours as node i.
        // Example: gradation 0.5, h(i) = 1, d = 2 and h(j) = 3 give a bound of 2, so h(j) becomes
        // 2.
        if (fixed[j] || !hasSize(metrics[i]) || !hasSize(metrics[j])) {
            return false;
        }
        const double bound = metrics[i] + max_gradation * d;
        if (bound < metrics[j]) {
            metrics[j] = bound;
            return true;
        }
        return false;
    };

    if (max_passes > 0) {
        // Each sweep relaxes the rows in node order. Within one sweep, a lowering can travel
        // several hops toward higher node numbers but only one hop back. The loop ends early after
        // a sweep with no change.
        for (unsigned pass = 0; pass < max_passes; ++pass) {
            bool changed = false;
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t s = start[i]; s < start[i + 1]; ++s) {
                    changed |= relax(static_cast<unsigned>(i), adjacent[s].first, adjacent[s].second);
                }
            }
            if (!changed) {
                break;
            }
        }
        return CM2_NO_ERROR;
    }

    // Smallest sizes first: a node's size is final when it leaves the queue.
    using Entry = std::pair<double, unsigned>;
    // Min-heap on size. A node is pushed again each time it is lowered, so its older entries stay
    // in the heap.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (std::size_t i = 0; i < n; ++i) {
        if (hasSize(metrics[i])) {
            queue.push({metrics[i], static_cast<unsigned>(i)});
        }
    }
    while (!queue.empty()) {
        const Entry top = queue.top();
        queue.pop();
        const unsigned i = top.second;
        // A popped entry is current only if it still equals the node's size. Bounds only grow
        // along edges, so the first current pop of a node carries its final size.
        if (top.first != metrics[i]) {
            continue; // superseded by a smaller size
        }
        for (std::size_t s = start[i]; s < start[i + 1]; ++s) {
            const unsigned j = adjacent[s].first;
            if (relax(i, j, adjacent[s].second)) {
                queue.push({metrics[j], j});
            }
        }
    }
    return CM2_NO_ERROR;
}

int bound_metric_gradations(const DoubleMat& pos, const UIntMat& connect, unsigned FE_type, const UIntMat& hard_nodes,
                            bool bound_hard_nodes, unsigned max_passes, double max_gradation, DoubleVec& metrics)
{
    UIntVec nodes;
    // The matrix entries are read flat, whatever their shape. Range checks and duplicates are left
    // to the vector overload.
    nodes.reserve(hard_nodes.rows() * hard_nodes.cols());
    for (std::size_t k = 0; k < hard_nodes.rows() * hard_nodes.cols(); ++k) {
        nodes.push_back(hard_nodes.data()[k]);
    }
    return bound_metric_gradations(pos, connect, FE_type, nodes, bound_hard_nodes, max_passes, max_gradation,
                                   metrics);
}

} // namespace meshtools
} // namespace cm2
