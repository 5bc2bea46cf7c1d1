#pragma once
// Conflicts among the hard nodes and edges of a mesher run (the rules are
// those of TriaMesh.h, CONFLICTS): they are resolved by merging and
// splitting, so that every closed contour stays closed.

#include "platform/cm2/Dense.h"

#include <cstdint>
#include <vector>

namespace cm2 {
namespace detail {

// Why a hard entity is not kept as given.
enum class Drop : std::uint8_t {
    Kept = 0,
    Coincident,    // node: merged into a node of lower number within the tolerance
    Split,         // edge: kept as a chain of pieces through hard nodes or crossings
    Merged,        // edge: both ends merged into one node; nothing is left of it
    Degenerate,    // edge from a node to itself
    Outside,       // outside the domain
    NotConforming, // the triangulation could not keep the edge whole
};

struct HardEntities {
    std::vector<Drop> nodes; // one per column of pos
    std::vector<Drop> edges; // one per column of connectB
};

// The hard input made clean: nodes closer than the tolerance merged into the
// one of lower number, edges split at the nodes within the tolerance of them
// and at new nodes where edges cross.
struct Resolution {
    std::vector<unsigned> representative; // per column of pos: the node it was merged into
    std::vector<double> crossings;        // x, y of the new nodes, numbered after the columns of pos
    std::vector<unsigned> crossingKept;   // per new node: 1 when it was not merged into another
    // The pieces of every column of connectB, in its direction: pieceStart[j]
    // to pieceStart[j + 1] index pieces (two node numbers each).
    std::vector<std::size_t> pieceStart;
    std::vector<unsigned> pieces;
    bool clean = true;      // false: conflicts were left after the last round
    double unresolved[2] = {0.0, 0.0};
    // An internal fault (clean is false too): the crossing of the columns
    // faultEdges of connectB did not come out as a finite point.
    bool faulted = false;
    std::size_t faultEdges[2] = {0, 0};
};

// Resolves the conflicts and sets the reasons of result (resized; nodes
// merged away Coincident, edges Split, Merged or Degenerate).
Resolution resolveConflicts(const DoubleMat& pos, const UIntMat& connectB, double tolerance, HardEntities& result);

} // namespace detail
} // namespace cm2
