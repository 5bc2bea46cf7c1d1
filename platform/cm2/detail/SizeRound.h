#pragma once
// The sizes a refinement leaves, and the round by size alone that follows
// the refinement with the angle bound (the rules are those of TriaMesh.h,
// SIZES).
//
// The round works in proportion to what it mends. One pass over the
// triangles, on all threads, finds those the round would split: too large
// for the size test, their circumcentre in no lens of a hard edge, and
// reached from them by the library's point location without crossing a hard
// edge. None: no Triangle call at all, and the mesh stays as it is. Else
// only patches of the mesh go to the library: those triangles, the ones the
// location passes on the way to their circumcentres, and a few rings of
// neighbours. A patch's outline is kept as segments, so no node goes on it
// and the patch stays conforming with the rest of the mesh; nor does a new
// node go into the lens of an outline edge (the cavity of such a node would
// reach beyond the patch, and the triangle it makes with that edge would be a
// sliver), nor within the tolerance of a node. The library's result is
// checked first (the given nodes in place, the outline whole), then put back
// in place of the patch (its triangles in the patch's places, the rest and
// the new nodes appended), and the edges at the seams are flipped until the
// mesh is constrained Delaunay again. The round repeats on the changed
// triangles that still need it, a bounded number of times; after a pass that
// put no node, only the triangles whose circumcentre fell in the lens of an
// outline edge go into a wider patch (the library would split the others in
// no patch, and the round ends for them).
//
// The result is not node for node what the round on the whole mesh gives
// (the patches split their triangles in another order, and the node counts
// differ now and then). What holds is what the whole round promises: a
// constrained Delaunay mesh, no node within the tolerance of another, and
// every triangle within its size unless its circumcentre lies in the lens of
// a hard edge or of a patch's outline.
//
// Every pass gives the same result on any number of threads.

#include "platform/cm2/detail/Domain.h"
#include "platform/cm2/detail/SizeField.h"
#include "platform/triangle/TriangleCall.h"

#include <cstddef>
#include <string>
#include <vector>

namespace cm2 {
namespace detail {

// The sizes of the triangles of a mesh.
struct SizeExcess {
    // More than twice the area of their size (at the centroid), ascending.
    std::vector<unsigned> farAbove;
    // Some triangle is larger than the area of the uniform target.
    bool aboveTarget = false;
};

// The work of one round by size alone.
struct SizeRoundWork {
    unsigned calls = 0;          // Triangle calls
    std::size_t triangles = 0;   // triangles handed to them, in all
    std::size_t nodes = 0;       // nodes they inserted
};

// The sizes of every triangle of mesh (the library's output record), on all
// threads. Nothing without sizes. With tooLarge, also the triangles larger
// than the refinement's size test allows, ascending: that takes a size
// lookup for nearly every triangle, so only the round asks for it.
SizeExcess measureSizes(const triangulateio& mesh, const SizeField& sizes, double targetH,
                        std::vector<unsigned>* tooLarge = nullptr);

// What the round needs of the mesh around it.
struct SizeRoundInput {
    const SizeField* sizes;
    double targetH;
    double minAngle;                 // > 0, the angle bound of the refinement before
    int hardNodes;                   // the first points of the mesh, the only ones hard edges join
    const std::vector<int>* segments; // the hard edges, pairs of point numbers
    const EdgeIndex* hardEdges;      // finds them
    double tolerance;                // no new node closer than this to another, in x and in y
    int rings = 2;                   // of neighbours around the triangles to split in the first patch;
                                     // each pass after it adds two
};

// The round by size alone on mesh, the output record of the refinement with
// the angle bound (with its neighbours): refines in place, new nodes after
// the given ones; excess (measureSizes of mesh) has its farAbove brought up
// to date (aboveTarget is left as measured before). test is the refinement's
// size test. false, with error, when the library fails.
bool refineBySize(triangulateio& mesh, const SizeRoundInput& input, const trianglecall::SuitabilityTest& test,
                  SizeExcess& excess, SizeRoundWork& work, std::string& error);

// Whether the round would split triangle t of mesh (with its neighbours) at
// its circumcentre: the prediction the round makes of the library's split
// (see the top of this file).
bool splitsAtCircumcentre(const triangulateio& mesh, const SizeRoundInput& input, unsigned t);

} // namespace detail
} // namespace cm2
