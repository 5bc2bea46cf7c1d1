#pragma once
// The area a finished mesh must cover, and the checks around meshing that
// keep a run from passing off a partial mesh, or one it cannot hold, as a
// model.
//
// The prepared domain follows the nesting of the rings (ModelDomain.h):
// inside a boundary; a house, wall or river takes its area out, a courtyard
// inside it gives it back, at any depth. The rings are those of the active
// polygons (after the recount of their activity) through their active nodes.

#include "Common/PolygonNode.h"

#include <cstdint>
#include <vector>

class SegmentDomain;
struct Polygon;
class PolygonFileReader;
class TriangleNet;

// Area of the prepared domain in square metres, integrated along rows
// (fine enough that the error stays far below one per cent).
double preparedDomainArea(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

// Before meshing. Recounts polygon activity, sets domainArea and returns 0
// when the domain can be meshed. Otherwise reports why and returns 1: the
// boundary polygon that encloses no area or the hole polygon that covers it
// all. (Whether its mesh fits into memory is the memory check's part,
// brindle/memorycheck/MemoryCheck.h.)
int checkMeshableDomain(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, double& domainArea);

// After the last pass: whether the mesh covers the model domain of the
// mesher's input (SegmentDomain.h), region by region. Every triangle counts
// for the region its centroid lies in: the ring that decides there
// (ModelDomain::Place), or the land outside every boundary. Then
//   - a house, wall or river, and the land outside the boundaries, may lie
//     under triangles only in a strip of the generalization distance along
//     the edges where the mesh ends over it: a house meshed over within the
//     mesh is found at any size;
//   - of the domain that a boundary or courtyard decides, at most a strip of
//     the generalization distance along the edges where the mesh ends with
//     that domain beyond them may be left out.
// The generalization distance is that of the resolution area a polygon lies
// in (resolutionPolygons, by its resolution index), as the preparation
// simplified it, else generalizationDistance; the strip is at least 0.1 mm
// wide, and every
// region may be off by that along its whole outline (far below any detail of
// a model, far above the written precision of coordinates). So the check
// sees a region at its own size, whatever the size of the model.
// 0 when every region passes. Otherwise reports the region that is off by
// the most (its kind, id, place, the area against what may be) and the cause
// that the mesh shows (an outline the mesher did not keep, an edge where the
// mesh ends with domain beyond it, or an outline kept and the region still
// decided wrongly), and returns 1. The triangles are located on every core;
// the result is the same for any number of threads.
int checkMeshCoverage(const TriangleNet& net, const SegmentDomain* domain, double generalizationDistance,
                      const std::vector<Polygon>& resolutionPolygons = {});
