#pragma once
// Conflict search among the hard nodes and edges of a mesher run (the rules
// are those of TriaMesh.h, CONFLICTS). Indexed by a uniform grid: each entity
// is compared only with the entities in the grid cells it touches.

#include "platform/cm2/Dense.h"

#include <cstdint>
#include <vector>

namespace cm2 {
namespace detail {

// Why a hard entity is left out of the mesh.
enum class Drop : std::uint8_t {
    Kept = 0,
    Coincident,    // node: another node of higher priority lies within the tolerance
    OnEdge,        // node on an edge, or edge through a node, of higher priority
    Crossing,      // edge crosses an edge of higher priority
    Degenerate,    // edge from a node to itself
    NodeLeftOut,   // edge whose end node was left out
    Outside,       // outside the domain
    NotConforming, // the triangulation could not keep the edge whole
};

struct HardEntities {
    std::vector<Drop> nodes; // one per column of pos
    std::vector<Drop> edges; // one per column of connectB
};

// Fills result with the entities that conflict (result is resized; entries
// already not Kept stay left out and take part in nothing).
void findConflicts(const DoubleMat& pos, const UIntMat& connectB, double tolerance, HardEntities& result);

} // namespace detail
} // namespace cm2
