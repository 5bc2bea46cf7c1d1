#pragma once
// Domain of a mesher run from the orientation of its hard edges (the rules are
// those of TriaMesh.h, DOMAIN).

#include "platform/cm2/Dense.h"

#include <vector>

namespace cm2 {
namespace detail {

// Contour number of every column of connectB (walks and contours, steps 1
// and 2 of the rule); -1 for the columns of open chains. nodeCount bounds the
// node numbers.
std::vector<int> findContours(const UIntMat& connectB, std::size_t nodeCount, int& contourCount);

// A hard edge of one triangulation call, in that call's node numbers: a < b,
// winding = bounding columns a->b minus bounding columns b->a.
struct RunEdge {
    int a;
    int b;
    int winding;
};

// Finds a RunEdge by its two nodes (in either order).
class EdgeIndex {
public:
    EdgeIndex(int nodeCount, const std::vector<RunEdge>& edges);
    // Index into edges, or -1.
    int find(int p, int q) const;

private:
    std::vector<int> start_;
    std::vector<int> other_;
    std::vector<int> index_;
};

// A triangulation as the Triangle library returns it (0-based, corners
// counter-clockwise, neighbour k across the edge opposite corner k, -1 none).
struct Triangulation {
    const double* points;
    int pointCount;
    const int* triangles;
    const int* neighbours;
    int triangleCount;
};

struct DomainSplit {
    std::vector<char> triangleInside; // winding number > 0
    std::vector<char> nodeInside;     // corner of a triangle inside
    std::vector<char> edgeInside;     // per RunEdge: a triangle inside on one side
    std::vector<char> edgeFound;      // per RunEdge: an edge of the triangulation
    int insideCount = 0;
};

// Winding numbers by a walk over the triangles from the convex hull (where it
// is 0); crossing the edge p->q from its right to its left adds the winding
// of p->q.
void splitDomain(const Triangulation& mesh, const std::vector<RunEdge>& edges, const EdgeIndex& index,
                 DomainSplit& split);

} // namespace detail
} // namespace cm2
