#pragma once
// Houses, walls and rivers are holes in the surface mesh. The Triangle
// library removes the region around each hole point, up to the segments that
// surround it. Where segments split a house into several regions (a street
// line running across it, an annex overlapping it), only the region holding
// the hole point goes and the others stay meshed inside the house. A house
// without a hole point stays meshed altogether.
//
// HoleCover decides what is no domain by the nesting of the rings as the
// mesher sees them (ModelDomain.h: a back house in a courtyard is a hole, a
// courtyard in that house domain again), and removeCoveredRegions takes every
// region of a first-pass result that lies outside the domain out of the
// result. A region whose hole point the library already carved has no
// triangles left, so a model without such splits keeps its result unchanged.

#include "Common/ModelDomain.h"
#include "Common/Point2D.h"
#include "Common/PolygonNode.h"

#include "platform/triangle/TriangleCall.h"

#include <vector>

class PolygonFileReader;

class HoleCover {
public:
    // The rings of the active nodes of every active boundary, house, wall,
    // river and courtyard of the reader, in ring order; a ring entry whose
    // node is not active is bridged, as the input segments bridge it. The
    // active flags must be those of the recount before meshing.
    HoleCover(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

    // No ring at all: nothing to tell domain from the rest. (A model without
    // houses, walls and rivers still has what lies outside its boundaries to
    // cover, such as the part of a courtyard that reaches beyond them.)
    bool empty() const { return domain.empty(); }

    // Outside the model domain: in a house, wall or river outside its
    // courtyards, or outside every boundary.
    bool covers(Point2D p) const { return !domain.contains(p); }

private:
    ModelDomain domain;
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
