#pragma once
// The mesh as the model files hold it. X.dat gives every node's x and y with
// kCoordinateDecimals decimals (ModelRange.h), and a solver computes the
// triangle areas from those values and divides by them: two nodes at one
// written point, or a triangle whose written corners give it no area or turn
// it clockwise, make the model unusable, whatever the doubles in memory say.
// These checks look at the values as written, exactly (integers of the
// written step, no rounding of their own).

#include "Common/Point2D.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TriangleNet;

struct WrittenMeshFault {
    enum class Kind {
        None,
        SharedPoint,   // two nodes are written as one point
        FlatTriangle,  // a triangle's written corners lie on one line
        TurnedTriangle, // a triangle's written corners run clockwise
        MissingCorner   // a triangle's corner is no node of the mesh
    };
    Kind kind = Kind::None;
    std::int32_t triangle = -1;             // the triangle of a triangle fault
    std::int32_t nodes[3] = {-1, -1, -1};   // its corners; the two nodes of a shared point
};

// The first fault of the mesh as written, its node locations moved by offset
// (the mesh's origin while the locations are relative to it, else (0, 0)):
// of the nodes written as one point, the two of lowest number at the point
// that comes first by x, then y; else the triangle of lowest number with a
// corner that is no node of the mesh or whose written area is not positive. Every node location plus offset must lie in
// the coordinate range of ModelRange.h. The same result on any number of
// threads.
WrittenMeshFault findWrittenMeshFault(const TriangleNet& net, Point2D offset);

// Mends the triangles without positive area as written, moving no node
// that ends an input segment (net.segmentList) and none by more than four
// written steps. Where a chain of input segments bends by less than a
// written step (a street line given twice, its copy's nodes a few
// micrometres off the line, now split into one chain), a mesher may leave a
// triangle on three nodes of the chain; and a refinement by size alone puts
// the circumcentre of a right triangle on a segment a hair's breadth beside
// it. Such a triangle's doubles have an area, its written corners lie on
// one line. Its longest edge as written, when that is no input segment, is
// flipped: the triangle and its neighbour across that edge become the two
// triangles on the other diagonal of their quadrilateral, when both have a
// positive area in memory and as written. Else the corner opposite that
// edge, when it ends no segment (a node the mesher added), moves to the
// nearest written point where every triangle around it has a positive area
// in memory and as written. Corners, geometry and neighbour lists follow;
// the rounds repeat while a triangle is mended. Node locations are relative
// to the net's origin, as the triangulators leave them. Returns the number
// of triangles mended; what cannot be mended is left for
// findWrittenMeshFault to name.
std::size_t mendWrittenSlivers(TriangleNet& net);

// "ERROR: ..." naming the fault's nodes or triangle and its place as written.
std::string writtenMeshFaultMessage(const TriangleNet& net, Point2D offset, const WrittenMeshFault& fault);
