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
// exists, at any maxtrianglesize, from what decides them: the target areas
// of the raster and of the resolution areas and the polygons' nodes), the
// elevation points, the cells of the bin grid of the mesh processing and,
// where the model folder lies on a memory file system, the model files; its
// figures, per triangulator and step, are the largest growth measured on the
// example town, the 1 km² town, the city of the benchmarks and a town of
// dense points (see MemoryCheck.cpp), with a margin on top. A size is named
// only where the build at it fits with its triangles at the top of the
// estimate's measured spread, so that the checks after, which know the mesh
// better, pass too.
#include "brindle/driver/MemoryRoom.h"

#include <functional>
#include <string>
#include <vector>

struct AreaGrid;
struct Polygon;
class TriangleNet;

// What the threads of the build's loops beyond the first map that one thread
// would not: their stacks, and the address space the memory allocator has
// reserved for arenas of their own and not used yet.
double threadAddressSpace();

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
    // The resolution areas, whose own target areas do not follow
    // maxtrianglesize: their area and target area, m².
    struct Zone {
        double area;
        double targetArea;
    };
    std::vector<Zone> zones;
    double constraintNodes = 0.0;  // the polygon nodes handed to the mesher
    double points = 0.0;           // elevation points
    double boxArea = 0.0;          // the box of the model, m²: the bin grid covers it
    double smoothingLength = 0.0;  // the bin grid's cells are at least half of it wide
    bool geodatabase = false;      // the geodatabase export runs
    bool shapefiles = false;       // the shapefile export runs
    bool memoryFiles = false;      // the model folder lies on a memory file system (isMemoryFileSystem)
    int threads = 1;               // the threads of the build's loops
};

class MemoryCheck {
public:
    using RoomReader = std::function<MemoryRoom()>;
    using ThreadSpaceReader = std::function<double()>;

    // The room is read with memoryRoom() at every check, and what the
    // threads beyond the first map that one thread would not with
    // threadAddressSpace() where a build is refused under a limit of the
    // address space; tests give their own.
    MemoryCheck();
    explicit MemoryCheck(RoomReader reader, ThreadSpaceReader threadSpace = threadAddressSpace);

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
    // The triangles of the finished mesh of maxtrianglesize area, as far as
    // the mesh is known now; upper: at the top of the estimate's measured
    // spread (as many as the mesh may have), else the estimate itself.
    double trianglesAt(double area, bool upper = false) const;
    // need(step) for the mesh of maxtrianglesize area, its triangles
    // trianglesAt(area, upper).
    double needAt(MemoryStep step, double area, bool upper = false) const;
    // The smallest maxtrianglesize (rounded up to two significant digits)
    // whose build fits into room at step with its triangles at the top of
    // the spread (trianglesAt(area, true)), where the process holds meshHeld
    // bytes for the mesh made so far; 0 when none up to 1000 does.
    double smallestFittingArea(MemoryStep step, double room, double meshHeld) const;
    // Whether the build at maxtrianglesize 1000, the largest, fits into room
    // by the estimate itself (not at the top of its spread, without the
    // margin).
    bool largestMayFit(MemoryStep step, double room, double meshHeld) const;

private:
    // Whether the build at area fits into room with the share of meshHeld
    // that its mesh holds and 3 % of the room left free.
    bool fitsAt(MemoryStep step, double area, bool upper, double room, double meshHeld) const;
    double boundAt(double area) const;   // the triangles the target areas bound at area
    double nodeTriangles() const;        // the triangles the polygons' nodes make, at any size
    double firstMeshBeyondBound() const; // the first mesh's triangles beyond those its target areas bound
    bool firstMeshShowsNodes() const;    // whether they tell what the nodes make
    double modelAt(double area, bool upper) const;
    // What the message advises after the need and the room.
    std::string advice(MemoryStep step, const MemoryRoom& room, double available, double meshHeld) const;

    RoomReader reader_;
    ThreadSpaceReader threadSpace_;
    BuildSize size_;
    bool started_ = false;
    bool meshKnown_ = false;     // triangles_ is the finished mesh's count
    double triangles_ = 0.0;     // the estimate, or the count
    double firstTriangles_ = 0.0;
    double firstBound_ = 0.0;    // the first mesh's bound triangles (0 before it)
    double startHeld_ = 0.0;     // what the process held at the check before meshing
    bool filesHoldRoom_ = true;  // files on a memory file system hold the room of the last check's limit
};

// Whether folder lies on a file system whose files are kept in memory (tmpfs,
// ramfs): under a cgroup's limit they are charged as shared memory.
bool isMemoryFileSystem(const std::string& folder);

// The area of the resolution areas, as BuildSize holds them: each polygon
// of type 9 with a target area, its area less that of its inner rings.
std::vector<BuildSize::Zone> resolutionZones(const std::vector<Polygon>& polygons);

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
