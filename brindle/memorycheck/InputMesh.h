#pragma once
// What the polygons' nodes and segments alone make of the mesh, known before
// meshing, for the estimate of the memory check (MemoryEstimate.h).
//
// Both meshers triangulate the nodes with the segments as edges, never put a
// node on a segment, and refine to an angle bound of 20 degrees and to the
// target areas. The input mesh is the first two of these alone: the
// constrained triangulation of the mesher's input over the model domain,
// refined to the angle bound. Its triangles follow the input's own spacing:
// where nodes crowd (short segments, rows of houses a few decimetres apart,
// walls beside other lines) they are as small as the gaps, in open ground as
// large as the nodes around leave them. The finished mesh refines each of
// them further where its target area is smaller, and keeps it whole where it
// is not; with the CM2 triangulator it grades the sizes from the lengths of
// the segments at its corners (its size map), and a triangle on a segment
// stays whole within the segment's lens, where no node may go. So the count
// of the finished mesh at any maxtrianglesize follows from the input mesh
// (trianglesAt), with two figures of the meshers alone: how many triangles
// each makes per target area where the target areas decide, measured on a
// plain square.

#include "Common/Point2D.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class PolygonFileReader;
struct Polygon;
struct PolygonNode;

class InputMesh {
public:
    // A triangle of the input mesh and what decides how the finished mesh
    // refines it.
    struct Triangle {
        float area;            // m²
        float raster;          // the target-area raster's value at its centroid
        float zoneTarget;      // the triangle_target_area of the resolution area there; 0: none
        float sizes[3];        // the size of the CM2 triangulator's size map at each corner (see trianglesAt)
        float segmentSides[3]; // the square of its side opposite each corner where that side is an input
                               // segment, else 0
    };

    InputMesh() = default;
    explicit InputMesh(std::vector<Triangle> triangles);

    const std::vector<Triangle>& triangles() const { return triangles_; }

    // The triangles of the finished mesh of maxtrianglesize maxArea with
    // triangulator (1 Triangle library, 2 CM2 triangulator): per triangle of
    // the input mesh at least 1, and where its target area a is smaller,
    // kTrianglesPerTarget times its area over a (with the CM2 triangulator
    // the area of the equilateral triangle of the size, which its size map
    // grades linearly from its corners: the smaller of a's and the corner's
    // size), less what the lens of each of its sides on a segment would hold
    // beyond the one triangle there. The target area: maxArea times the
    // raster's value, in a resolution area its target area times it, at most
    // maxArea.
    double trianglesAt(double maxArea, int triangulator) const;
    // kTrianglesPerTarget of triangulator: the finished mesh's triangles per
    // target area where the target areas decide.
    static double trianglesPerTarget(int triangulator);

    // The most bytes makeInputMesh takes beyond what the process holds, for
    // that many polygon nodes in use.
    static double bytesFor(std::size_t nodes);
    // Whether it is to be made for that many nodes where available bytes are
    // left: where it fits whole or in strips (stripsFor), and under a limit
    // of the address space (addressSpace) where it may (a block the limit
    // refuses ends the making, not the run: makeInputMeshWithin then tries
    // it in more strips, and at last gives none).
    static bool mayBeMade(std::size_t nodes, double available, bool addressSpace);
    // In how many strips it is made for that many nodes with available
    // bytes: 1 (whole) where bytesFor fits, else the fewest (2, 4, .. 64)
    // whose each, beside what the making in strips holds throughout,
    // fits; 0 where none does.
    static unsigned stripsFor(std::size_t nodes, double available);
    // The most bytes its making in that many strips takes beyond what the
    // process holds (bytesFor where 1).
    static double stripBytesFor(std::size_t nodes, unsigned strips);

private:
    double countAt(double maxArea, int triangulator) const;

    std::vector<Triangle> triangles_;
    // The counts asked for so far (size, triangulator, count), the last
    // kRemembered of them: the checks ask again and again at a few sizes.
    struct Counted {
        double maxArea;
        int triangulator;
        double count;
    };
    static constexpr std::size_t kRemembered = 64;
    mutable std::vector<Counted> counted_;
};

// The target-area raster's value at a point of the nodes' coordinates.
using RasterValue = std::function<double(Point2D)>;

// The input mesh of the mesher's input from these polygons and nodes
// (cleanMesherInput) for triangulator, the target areas from the raster and
// the resolution areas (their rings as read, in the nodes' coordinates). With
// the CM2 triangulator the sizes at the corners: the mean length of the
// segments at each node of the input, graded as that triangulator grades its
// size map (kSizeGradation), elsewhere the largest that grading allows (with
// the Triangle library they are not used). std::nullopt where the input
// cannot be made a mesher input (the mesher says why) or the memory runs out.
//
// With strips > 1 it is made in that many vertical strips of the box, each
// holding an equal share of the input's nodes, and their triangles summed:
// each strip gathers the nodes and segments of a window wider than itself by
// a margin on either side (the segments that leave it cut at its bounds, the
// bounds closed by segments along them), makes them a clean input there as
// the whole's is made, meshes it as the whole is meshed, and keeps the
// triangles whose centroid lies within the strip. That takes a share of the
// memory, and gives the whole's count within 1.5 % (see the README): the
// refinement places its points differently wherever the points around
// differ, as the whole's own count moves by half a per cent where two points
// are added outside its domain.
std::optional<InputMesh> makeInputMesh(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                                       int triangulator, const RasterValue& raster,
                                       const std::vector<Polygon>& resolutionPolygons, unsigned strips = 1);
// makeInputMesh where available bytes are left (addressSpace: under a limit
// of the address space) for nodesInUse polygon nodes in use: whole where it
// fits, else in strips (InputMesh::mayBeMade, stripsFor).
std::optional<InputMesh> makeInputMeshWithin(double available, bool addressSpace, std::size_t nodesInUse,
                                             PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                                             int triangulator, const RasterValue& raster,
                                             const std::vector<Polygon>& resolutionPolygons);
