#pragma once
// Two-dimensional constrained triangle mesher of the cm2 layer, built on the
// Triangle library (every call goes through platform/triangle/TriangleCall.h).
//
// INPUT (fields of mesher::data_type)
//   pos       2 x N node coordinates. Every column is a hard node: it becomes
//             a mesh node or is listed in unenforced_nodes.
//   connectB  2 x E hard edges, 0-based node numbers. Every column is kept as
//             exactly one edge of the mesh, never split, or is listed in
//             unenforced_edges. Giving the same edge several times (in one or
//             both directions) is allowed; all those columns map to the one
//             mesh edge.
//   background_mesh, metrics
//             optional size map: triangles (3 rows, node numbers into pos)
//             and one size (target edge length) per column of pos. The size
//             at a point is interpolated linearly over the background
//             triangle that contains it, from the corners that have a size
//             (an entry that is not positive and finite means none).
//
// OUTPUT
//   pos       the input columns unchanged, new nodes appended after them.
//   connectB  unchanged.
//   connectM  3 x T triangles, 0-based node numbers, counter-clockwise.
//   neighbours 3 x T (when settings.compute_neighbours): entry k of column t
//             is the triangle across the edge opposite corner k of t, or
//             CM2_NONE (all bits set) on the border of the mesh.
//   unenforced_edges, unenforced_nodes
//             column numbers of connectB and pos that the mesh does not keep,
//             in ascending order.
//   oversized_triangles
//             column numbers of connectM whose area is more than twice that
//             of their size (see SIZES), in ascending order.
//   quality_histogram  shape quality of every triangle, 4*sqrt(3)*area over
//             the sum of its squared edge lengths (1 for an equilateral
//             triangle), in 10 bins over [0, 1].
//   size_histogram  length of every mesh edge over the target size at the
//             centroid of the triangle of higher number beside it (over the
//             mean mesh edge length when there is no target size), in 10 bins
//             over [0, 2].
//   error_code, warning_code, message (see the codes below).
//
// DOMAIN
// The domain follows from the orientation of the hard edges; no hole points
// are given.
//   1. Walks. connectB is read column by column. A column continues the
//      current walk when its first node is the second node of the previous
//      column; otherwise it starts a new walk.
//   2. Contours. Whenever a walk comes back to a node it visited before, the
//      columns since that visit form a closed contour and are taken off the
//      walk, which goes on from that node. Columns still on a walk when it
//      ends form open chains.
//   3. A closed contour bounds the domain unless one of its columns could not
//      be kept by the triangulation (merged and split columns keep it
//      closed, see CONFLICTS); open chains and contours that lost a column
//      are internal constraints only.
//   4. The winding number of a point is the sum over the bounding contours
//      of the number of times each winds around it, counter-clockwise
//      counting +1 and clockwise -1. The domain is the set of points whose
//      winding number is positive.
// So a counter-clockwise outer boundary encloses the domain, a clockwise ring
// inside it is a hole, and a counter-clockwise ring inside that hole is
// meshed again (1, 0 and 1). An edge given once in each direction (the
// contour a->b, b->a) adds nothing, so lines and areas given in both
// directions are internal constraints; where a clockwise ring shares an edge
// with a counter-clockwise one in the opposite direction, the two cancel on
// that edge. Hard entities that lie outside the domain (a node on no domain
// triangle, an edge with the domain on neither side) are left out and
// listed.
// Walks follow the column order: an open chain between two nodes of a ring
// that ends where that ring's columns begin (so that the walk runs on into
// the ring) closes a contour with the part of the ring it meets first. Give
// such chains after the ring, or starting elsewhere.
//
// CONFLICTS
// Two hard nodes closer than the tolerance (coincident), a hard node closer
// than the tolerance to the inside of a hard edge it does not end, and two
// hard edges that cross cannot all be kept as given. They are resolved so
// that every closed contour stays closed: coincident nodes merge into the one
// of lower number, an edge is split at every node that lies on it (so two
// edges on one line, or nearly, that overlap share the overlap) and, at a
// new node, where it crosses another edge (the new nodes come in pos after the
// given ones, like the nodes of the refinement). The pieces of a split edge
// carry its direction, so the domain is the same as with the edge whole. The
// rounds repeat until nothing conflicts (a new node may lie on another edge);
// when they run out the run fails (CM2_CONFLICT_ERROR). A crossing that does
// not come out as a finite point (coordinates too large for the arithmetic)
// fails the run (CM2_INTERNAL_ERROR, naming the two columns of connectB).
// The tolerance is 1e-10 times the larger side of the bounding box of pos.
// A merged node, a split edge, an edge whose two ends merged and an edge from
// a node to itself are not kept as given: they are listed in unenforced_nodes
// and unenforced_edges.
// With settings.strict_constraints (the default) anything listed makes the
// run fail (CM2_CONFLICT_ERROR); otherwise the run goes on and ends with the
// warning CM2_HARD_ENTITIES_DROPPED.
//
// SIZES
// A triangle is refined while its area exceeds sqrt(3)/4 h^2, h being the
// target edge length at its centroid: the smaller of settings.target_h
// (when > 0) and the background size (when there is one). Without either,
// only the angle bound refines. The new nodes are never put on hard edges.
// With the angle bound the Triangle library refuses a new node whenever a
// hard edge on the rim of its cavity is encroached: when an apex on either
// side of the edge lies in its diametral lens (an angle above 180 - 2
// min_angle degrees). So one hard edge with a node close beside it (two hard
// edges a few centimetres apart, a short piece between them) blocks every
// new node whose cavity reaches it, however far on the other side, and the
// triangles around it would stay many times their size. Therefore, when
// that refinement leaves a triangle larger than the area of
// settings.target_h or of more than twice the area of its size, a second
// round refines by size alone, with the angle bound off: a new node is
// refused only where it would lie beyond a hard edge or in the lens of one
// (as the angle bound has it, but for the new node alone). So triangles stay
// larger only beside hard edges longer than the local size: a triangle on a
// hard edge of length L whose circumcentre lies beyond the edge or in its
// lens has an area below (1 / cos a + tan a) L^2 / 4, a being min_angle
// (0.36 L^2 at 20 degrees). Those of more than twice the area of their size
// are listed in oversized_triangles. A mesh that the first
// refinement leaves within target_h and within twice its sizes is the same
// as without that round, and so is one where that round would put no node.
// The round refines only patches of the mesh around the triangles it
// splits (each with the triangles on the way to its circumcentre and a few
// rings of neighbours; the outline of a patch is kept, and no new node goes
// into the lens of an outline edge either), in repeated passes over the new
// triangles that still need it, a pass that could put no node taking a wider
// patch; so its work follows the triangles it mends, not the size of the
// mesh. Its result is not node for node that of the round on the whole mesh
// (the patches take their triangles in another order), but it keeps what
// that round promises: after each patch, edges at its seams are flipped
// until every edge that is not hard is Delaunay again (by the exact
// in-circle test, as the library keeps its meshes); no new node comes within
// the tolerance of another; and every triangle is within its size unless its
// circumcentre lies in the lens of a hard edge or of a patch's outline.
//
// FAILURE
// A failed run leaves pos and connectB as given, connectM, neighbours and the
// histograms empty, error_code negative and message saying why; the
// unenforced lists say what had been left out when the run stopped. Nothing
// in this layer ends the process.

#include "platform/cm2/Dense.h"
#include "platform/cm2/Histogram.h"

#include <climits>
#include <cstddef>
#include <string>

namespace cm2 {

// Marks "no triangle" in the neighbour matrix.
constexpr unsigned CM2_NONE = UINT_MAX;

// data_type::error_code; 0 is success, every error is negative.
enum error_code_type : int {
    CM2_NO_ERROR = 0,
    CM2_DATA_ERROR = -1,       // unusable input: matrix shapes, node numbers, coordinates
    CM2_SETTINGS_ERROR = -2,   // a setting out of its range
    CM2_BOUNDARY_ERROR = -3,   // no closed boundary: the domain is empty
    CM2_BACKGROUND_ERROR = -4, // unusable background mesh or metrics
    CM2_CONFLICT_ERROR = -5,   // strict constraints and a hard entity left out
    CM2_LIBRARY_ERROR = -6,    // the Triangle library failed
    CM2_INTERRUPTED = -7,      // the progress handler asked to stop
    CM2_INTERNAL_ERROR = -8,   // anything else (for example out of memory)
};

// data_type::warning_code; 0 is none, every warning is negative.
enum warning_code_type : int {
    CM2_NO_WARNING = 0,
    CM2_HARD_ENTITIES_DROPPED = -1, // hard edges or nodes left out (listed)
};

// Receives the lines of data_type::print_info; level 1 for the summary.
typedef void (*display_handler_type)(void* pass_thru, unsigned level, const char* msg);
// Receives the progress of a run, from 0 to 1; a nonzero return asks the run
// to stop (it then fails with CM2_INTERRUPTED).
typedef int (*progress_handler_type)(void* pass_thru, double progress);

namespace triamesh {

class mesher {
public:
    struct settings_type {
        // Uniform target edge length; 0 for none. Must be finite and >= 0.
        double target_h = 0.0;
        // true: a hard entity that cannot be kept fails the run; false: it is
        // merged, split or left out and listed, with a warning.
        bool strict_constraints = true;
        // Smallest angle (degrees) the refinement aims at, away from hard
        // edges; 0 switches the angle bound off. At most 33.
        double min_angle = 20.0;
        // Fill data_type::neighbours.
        bool compute_neighbours = false;
        // Called with the progress of the run, first 0, last 1.
        progress_handler_type progress_handler = nullptr;
        void* pass_thru = nullptr;
    };

    class data_type {
    public:
        data_type();

        DoubleMat pos;
        UIntMat connectB;
        UIntMat connectM;
        UIntMat background_mesh;
        DoubleVec metrics;
        UIntMat neighbours;
        UIntVec unenforced_edges;
        UIntVec unenforced_nodes;
        UIntVec oversized_triangles;
        misc::histogram quality_histogram;
        misc::histogram size_histogram;
        // Number of nodes given to the last run (the columns of pos before it).
        unsigned input_node_count = 0;
        // The work of the last run's round by size alone (see SIZES): the
        // Triangle calls it made and the triangles handed to them, in all.
        // For diagnostics; neither saved nor printed.
        unsigned size_round_calls = 0;
        std::size_t size_round_triangles = 0;
        int error_code = CM2_NO_ERROR;
        int warning_code = CM2_NO_WARNING;
        std::string message;

        // Empties every field; the codes become 0.
        void clear();

        // Writes the record as text into file, doubles with precision
        // significant digits (at least 1). false when the file cannot be
        // written.
        bool save(const std::string& file, unsigned precision) const;

        // Sends a summary of the record, line by line (each line ending in
        // "\n"), to handler. Nothing without a handler.
        void print_info(display_handler_type handler, void* pass_thru = nullptr) const;
    };

    settings_type settings;

    // Meshes data in place (see above). Returns data.error_code.
    int run(data_type& data) const;
};

} // namespace triamesh
} // namespace cm2
