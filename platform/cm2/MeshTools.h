#pragma once
// Mesh tools of the cm2 mesher layer: size maps for the triangle mesher.
//
// A size is a target edge length at a node. An entry that is not a positive
// finite number means "no size at this node".
//
// Element types are given by code:
//   CM2_EDGE2  (3): two-node edges, a matrix of 2 rows;
//   CM2_FACET3 (6): three-node triangles, a matrix of 3 rows.
// The edges of an element are the pairs of its consecutive nodes (an edge
// element has one, a triangle three).
//
// The tools return 0 on success and a negative error code of TriaMesh.h
// (CM2_DATA_ERROR) for unusable arguments, leaving the size map unchanged.

#include "platform/cm2/Dense.h"

namespace cm2 {

enum element_code : unsigned {
    CM2_EDGE2 = 3,
    CM2_FACET3 = 6,
};

namespace meshtools {

// Largest node number in connect; 0 for an empty matrix.
unsigned max_ID(const UIntMat& connect);

// Gives every node of the elements that has no size the mean length of its
// element edges times coeff; edges of length 0 do not count, and a node with
// no edge of positive length keeps its entry. Sizes already set are left as
// they are. metrics is first extended to one entry per column of pos with
// -1 (no size); a longer map keeps its extra entries.
int metrics_gen_iso(const DoubleMat& pos, const UIntMat& connect, unsigned FE_type, DoubleVec& metrics,
                    double coeff);

// Bounds how fast the sizes change along the edges of the elements: after
// the call, for every element edge (i, j) with length d between two nodes
// that have a size,
//     h(j) <= h(i) + max_gradation * d.
// Sizes are only ever lowered, and no more than the bound needs: the result
// is the largest size map not above the given one that meets the bound
// (with max_passes 0). max_passes > 0 stops after that many sweeps over the
// edges, where the bound may still be broken far from the small sizes.
// The nodes in hard_nodes are bounded like all others when bound_hard_nodes
// is true; when it is false they keep their sizes (they still bound their
// neighbours), and the bound may be broken next to them. metrics must have
// one entry per column of pos.
int bound_metric_gradations(const DoubleMat& pos, const UIntMat& connect, unsigned FE_type,
                            const UIntVec& hard_nodes, bool bound_hard_nodes, unsigned max_passes,
                            double max_gradation, DoubleVec& metrics);

// The same, with the hard nodes given as the entries of a matrix (an edge
// matrix read as one list of node numbers).
int bound_metric_gradations(const DoubleMat& pos, const UIntMat& connect, unsigned FE_type, const UIntMat& hard_nodes,
                            bool bound_hard_nodes, unsigned max_passes, double max_gradation, DoubleVec& metrics);

} // namespace meshtools
} // namespace cm2
