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

class PolygonFileReader;

// Area of the prepared domain in square metres, integrated along rows
// (fine enough that the error stays far below one per cent).
double preparedDomainArea(const PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

// Memory the process can still get, in bytes: the least of the physical
// memory, the address-space limit less what is mapped, and the memory limit
// of the control group.
std::uint64_t availableMemory();

// Bytes a build needs per triangle of the finished mesh (measured on the
// example town with both triangulators: 510 to 570, from the meshers'
// records to the written model).
constexpr double kBytesPerTriangle = 600.0;

// Before meshing. Recounts polygon activity, sets domainArea and returns 0
// when the domain can be meshed. Otherwise reports why and returns 1: the
// boundary polygon that encloses no area or the hole polygon that covers it
// all; a maxArea (the key maxtrianglesize) that asks for more triangles than
// memory can hold (availableBytes), with the estimate.
int checkMeshableDomain(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, double maxArea,
                        std::uint64_t availableBytes, double& domainArea);

// After the last pass: 0 when the mesh's area is the domain's area within
// 1 % either way; otherwise reports both areas and the likely cause (a mesh
// short of the domain: an opened contour; a mesh beyond it: a house, wall or
// river left meshed) and returns 1.
int checkMeshCoverage(double meshArea, double domainArea);
