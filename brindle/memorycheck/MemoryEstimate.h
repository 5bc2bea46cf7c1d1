#pragma once
// The estimate of the memory check (MemoryCheck.h): the triangles of the
// finished mesh, before it exists and at any maxtrianglesize, and the bytes
// the steps of the build still take beyond what the process holds.
//
// The triangles follow from the input mesh (InputMesh.h): the triangulation
// of the polygons' nodes and segments alone, refined to the meshers' angle
// bound, whose triangles the target areas refine further, at any size.
// Until it is made (where it decides a check), the nodes are weighed at the
// most they can make. After the first triangulation the finished mesh holds
// at least its triangles, and once the mesh is finished its count stands.
// The bytes are per triangle, per elevation point, per cell of the bin grid
// and fixed, per triangulator and step, measured on builds of towns of
// towngen, a square of dense points and the city of the benchmarks (see
// MemoryEstimate.cpp).

#include "brindle/memorycheck/InputMesh.h"

#include <cstddef>
#include <memory>
#include <vector>

struct AreaGrid;
struct Polygon;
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
    // The resolution areas, whose own target areas do not follow
    // maxtrianglesize: their area and target area, m².
    struct Zone {
        double area;
        double targetArea;
    };
    std::vector<Zone> zones;
    double constraintNodes = 0.0;  // the polygon nodes handed to the mesher
    // The input mesh where it is known (makeInputMesh); without it the nodes
    // are weighed at the most they can make (kMostPerNode each).
    std::shared_ptr<const InputMesh> inputMesh;
    double points = 0.0;           // elevation points
    double boxArea = 0.0;          // the box of the model, m²: the bin grid covers it
    double smoothingLength = 0.0;  // the bin grid's cells are at least half of it wide
    bool geodatabase = false;      // the geodatabase export runs
    bool shapefiles = false;       // the shapefile export runs
    bool memoryFiles = false;      // the model folder lies on a memory file system (isMemoryFileSystem)
    int threads = 1;               // the threads of the build's loops
};

class MemoryEstimate {
public:
    // Before meshing.
    void start(const BuildSize& size);
    // The input mesh, made later (makeInputMesh).
    void inputMeshFound(std::shared_ptr<const InputMesh> mesh);
    bool inputMeshKnown() const { return size_.inputMesh != nullptr; }
    // After the first triangulation has its target areas: the bound
    // triangles anew from them (boundTrianglesOfMesh), for the nodes weighed
    // at the most; the finished mesh has at least the first mesh's
    // triangles.
    void firstMeshMade(double boundTriangles, double firstTriangles);
    // After the second triangulation: the triangles of the finished mesh.
    void meshFinished(double triangles);

    const BuildSize& size() const { return size_; }
    bool meshKnown() const { return meshKnown_; }

    // The triangles of the finished mesh, as far as they are known now.
    double triangles() const { return triangles_; }
    // The triangles of the finished mesh of maxtrianglesize area, as far as
    // the mesh is known now; upper: at the top of the estimate's measured
    // spread (as many as the mesh may have), else the estimate itself. Once
    // the mesh is finished, its count at its own size either way, and at
    // another size that count in the proportion of the estimate (upper: of
    // the top of its spread) at the two sizes. Without the input mesh, the
    // most the nodes can make, either way.
    double trianglesAt(double area, bool upper = false) const;
    // The bytes the steps from step on take beyond what the process holds
    // when step starts, for the mesh of maxtrianglesize area with
    // trianglesAt(area, upper) triangles; margin: with 10 % on top, for what
    // the builds measured did not show. Files on a memory file system count
    // where filesHoldRoom (under a limit of the address space they take none);
    // addressSpace: under a limit of the address space, which the steps up to
    // the model files fill beyond what they make resident.
    double needAt(MemoryStep step, double area, bool upper, bool filesHoldRoom, bool addressSpace,
                  bool margin = true) const;

    // What the check before step weighs, beyond what the process holds
    // (as needAt, for the mesh of area). held: what the process holds for
    // that mesh beyond what it held before the first triangulation, where
    // it is known (else negative). The need from the first triangulation on
    // covers the whole build: where the process holds no more than
    // heldAt(step) says for a mesh at the top of the estimate's spread, a
    // later check weighs no more than that need less held, so that it weighs
    // the run as the first check did; else, and before the first
    // triangulation, needAt(step).
    double stepNeed(MemoryStep step, double area, bool upper, bool filesHoldRoom, bool addressSpace,
                    double held) const;
    // What the process holds at most for the mesh of area when step starts
    // beyond what it held before the first triangulation, margin included.
    double heldAt(MemoryStep step, double area, bool upper) const;

    // What the steps from step to the end of the build take beyond what the
    // process holds when step starts, as the checks of the steps after it
    // weigh it (stepNeed): the most of what each of them weighs and what the
    // process holds more when it starts (heldAt), for the mesh of area. held
    // as for stepNeed; the growth up to a later step is weighed from the
    // less of it and heldAt(step).
    double restNeed(MemoryStep step, double area, bool upper, bool filesHoldRoom, bool addressSpace,
                    double held = -1.0) const;

    // What the threads beyond the first add to needAt under a limit of the
    // address space, margin included.
    double threadsAddressSpace(MemoryStep step) const;
    // The least that a build at any size certainly needs from the first
    // triangulation on beyond what the process holds before meshing: the
    // net's triangles of a mesh of the polygon nodes alone.
    double leastNeed() const;

private:
    // The triangles the target areas bound at area: the raster's, and after
    // the first pass in the proportion its target areas tell.
    double boundAt(double area) const;
    // The estimate of the mesh at area from the input mesh (upper: at the
    // top of its spread), without it the most the nodes can make.
    double modelAt(double area, bool upper) const;

    BuildSize size_;
    bool meshKnown_ = false;     // triangles_ is the finished mesh's count
    double triangles_ = 0.0;     // the estimate, or the count
    double firstTriangles_ = 0.0;
    double firstBound_ = 0.0;    // the first mesh's bound triangles (0 before it)
};

// What the model preparation takes beyond what the process holds once the
// elevation points and the polygons are read, for that many points and
// polygon nodes (their segments split as the preparation splits them);
// margin: with 10 % on top, as needAt.
double preparationNeed(double points, double nodes, bool margin = true);

// What the reading of the node files takes beyond what the process holds
// before it, for that many points on that many threads, margin included;
// and what it holds once the points are read.
double readingNeed(double points, int threads);
double readingHeld(double points, int threads);
// What the process holds more before the first triangulation than once the
// points and the polygons are read (nodes split as the preparation splits
// them), margin included.
double preparationGrowth(double points, double nodes);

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
