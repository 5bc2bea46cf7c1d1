#pragma once
// The memory check of the surface build. Before every step whose memory grows
// with the mesh it estimates what that step and the steps after it still take
// beyond what the process holds, and weighs that, with what is held already,
// against the tightest limit on the memory of the run (MemoryRoom:
// the physical memory, ulimit -v, the memory limit of the process's cgroups).
// A build that cannot fit is refused with a message that names the need, the
// room and the smallest maxtrianglesize that fits, instead of being ended by
// the kernel without a word halfway.
//
// The estimate counts the triangles of the finished mesh (estimated before it
// exists), the elevation points and the cells of the bin grid of the mesh
// processing; its figures, per triangulator and step, are the largest growth
// measured on the example town, the 1 km² town, the city of the benchmarks
// and a town of dense points (see MemoryCheck.cpp), with a margin on top.

#include "brindle/driver/CgroupLimits.h"

#include <functional>

struct AreaGrid;
class TriangleNet;

// The steps of the build whose memory grows with the mesh, in build order;
// the check runs before each.
enum class MemoryStep {
    FirstTriangulation,
    SecondTriangulation,
    MeshProcessing, // topology, area polygons, bin grid, elevation points of the triangles
    Elevations,     // "Calculating Z values", up to the exchange nodes
    ModelFiles,     // display decimation, boundary polygons, model files
    Exports,        // the exporters' output of the mesh
};

// What the build is made of, as far as its memory goes; known before meshing.
struct BuildSize {
    int triangulator = 2;          // 1 Triangle library, 2 CM2 triangulator
    double maxArea = 0.0;          // maxtrianglesize
    double domainArea = 0.0;       // the model domain, m²
    double boundTriangles = 0.0;   // the domain over its target areas (boundTrianglesOfRaster)
    double constraintNodes = 0.0;  // the polygon nodes handed to the mesher
    double points = 0.0;           // elevation points
    double boxArea = 0.0;          // the box of the model, m²: the bin grid covers it
    double smoothingLength = 0.0;  // the bin grid's cells are at least half of it wide
    bool geodatabase = false;      // the geodatabase export runs
};

class MemoryCheck {
public:
    using RoomReader = std::function<MemoryRoom()>;

    // The room is read with memoryRoom() at every check; tests give their own.
    MemoryCheck();
    explicit MemoryCheck(RoomReader reader);

    // Before meshing. Until then every check passes.
    void start(const BuildSize& size);
    // After the first triangulation has its target areas: the bound
    // triangles anew from them (boundTrianglesOfMesh); the finished mesh has
    // at least the first mesh's triangles.
    void firstMeshMade(double boundTriangles, double firstTriangles);
    // After the second triangulation: the triangles of the finished mesh.
    void meshFinished(double triangles);

    // 0 when the steps from step to the end of the build fit into the room
    // that the tightest limit leaves; otherwise reports the memory message and
    // returns 1.
    int check(MemoryStep step);

    // The triangles of the finished mesh, as far as they are known now.
    double triangles() const;
    // The bytes the steps from step on take beyond what the process holds
    // when step starts, margin included.
    double need(MemoryStep step) const;
    // The smallest maxtrianglesize (rounded up to two significant digits)
    // whose build would fit into room at step with the spread of the
    // estimate, where the process holds meshHeld bytes for the mesh made so
    // far; 0 when none up to 1000 does.
    double smallestFittingArea(MemoryStep step, double room, double meshHeld) const;
    // need(step) for the mesh of maxArea * stretch, its triangles spread
    // times the estimate.
    double needAt(MemoryStep step, double stretch, double spread = 1.0) const;
    // How far the triangles may lie above their estimate as far as the mesh
    // is known now (1 once it is finished): a size named as the smallest
    // that fits must fit with it, so that the checks after, which know the
    // mesh better, pass too.
    double spread() const;

private:
    double trianglesAt(double stretch) const;

    RoomReader reader_;
    BuildSize size_;
    bool started_ = false;
    bool meshKnown_ = false;     // triangles_ is the finished mesh's count
    double triangles_ = 0.0;     // the estimate, or the count
    double firstTriangles_ = 0.0;
    double startHeld_ = 0.0;     // what the process held at the check before meshing
};

// The triangles of maxArea that the domain holds, each part of it at its
// target area: domainArea times the mean of 1 / value over the target-area
// raster, over maxArea.
double boundTrianglesOfRaster(const AreaGrid& grid, double domainArea, double maxArea);

// The same from a mesh whose triangles have their target areas: the sum of
// area / target area.
double boundTrianglesOfMesh(const TriangleNet& net);

// A size for a message: three significant digits in MiB, from 1 GiB on in
// GiB ("4.52 MiB", "452 MiB", "44.7 GiB"), rounded as asked (a need up, a
// room down, so that the message never shows a need that seems to fit).
enum class SizeRounding { Nearest, Up, Down };
std::string memorySizeText(double bytes, SizeRounding rounding);
