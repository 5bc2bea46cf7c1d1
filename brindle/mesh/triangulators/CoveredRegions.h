#pragma once
// Houses and walls are holes in the surface mesh. The Triangle library removes
// the region around each hole point, up to the segments that surround it. Where
// segments split a house into several regions (a street line running across
// it, an annex overlapping it), only the region holding the hole point goes and
// the others stay meshed inside the house. A house without a hole point stays
// meshed altogether.
//
// HoleCover holds the outlines of the holes as the mesher sees them, and
// removeCoveredRegions takes every region of a first-pass result that lies in
// a house or wall, outside any courtyard, out of the result. A region whose
// hole point the library already carved has no triangles left, so a model
// without such splits keeps its result unchanged.

#include "Common/Point2D.h"
#include "Common/PolygonNode.h"

#include "platform/triangle/TriangleCall.h"

#include <vector>

class PolygonFileReader;

class HoleCover {
public:
    // The rings of the active nodes of every active house and wall and of
    // every active courtyard of the reader, in ring order; a ring entry whose
    // node is not active is bridged, as the input segments bridge it. The
    // active flags must be those of the recount before meshing.
    HoleCover(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

    // No house or wall to cover.
    bool empty() const { return holes.rings.empty(); }

    // Strictly inside a house or wall ring (even-odd rule) and inside no
    // courtyard ring.
    bool covers(Point2D p) const;

private:
    struct Ring {
        std::vector<Point2D> points; // without the repeated first point
        double x0, y0, x1, y1;
    };
    // The rings with a uniform grid over their boxes.
    struct RingSet {
        std::vector<Ring> rings;
        double gx0 = 0.0, gy0 = 0.0, cell = 1.0;
        int nx = 0, ny = 0;
        std::vector<std::vector<int>> cells;

        void add(std::vector<Point2D> points);
        void index();
        bool inside(Point2D p) const;
    };

    RingSet holes;
    RingSet courtyards;
};

// Splits the triangles of a Triangle-library result into regions: triangles
// joined across edges that are not segments. Every region whose largest
// triangle (the first of equal ones) has its centroid where the cover covers
// is removed: its triangles (with their attributes, areas and neighbour
// entries, neighbours renumbered, -1 towards a removed one), and the edges and
// segments that no remaining triangle has. Points stay, as the library keeps
// the points of the holes it carves. The result must carry its neighbours
// (switch n) and its segments (switch p).
// Returns the number of triangles removed, or -1 when the result has no
// neighbour list (nothing is changed then).
int removeCoveredRegions(triangulateio& out, const HoleCover& cover);
