#pragma once
// The default triangulator, on the cm2 mesher layer (platform/cm2).
//
// First pass: the active input nodes go to the mesher as hard nodes and the
// pieces of the input segments as hard edges, meshed to one target edge
// length derived from the maximum triangle area. The mesher's domain follows
// from the orientation of its hard edges; they are given so that it is the
// model domain of the nesting of the rings (ModelDomain.h) at any nesting
// and overlap: the pieces with the domain on one side once, with the domain
// on their left, in closed contours, every other piece in both directions, so
// that it constrains without bounding (SegmentDomain::orientedEdges). No hole
// points are needed. Second pass: the desired areas of the net's nodes
// become a size map over the first mesh, bounded in its gradation, and the
// mesher meshes the input edges again to those sizes, with neighbours.
//
// The net's segments are the input segments in their order (with their
// codes), as buildMesherInput lists them for such a mesher.
//
// What the mesher could not keep (coincident nodes, nodes on edges, crossing
// edges, entities outside the domain) is listed on standard output and sent
// to the host as two shape notes; a mesher warning is reported as a warning,
// a mesher error as an error with the mesher's (negative) code.
//
// Progress goes to the host through mesherGauge: 2.5 to 4.5 % while the first
// pass meshes, 4.5 to 7 % while the second one does.
//
// With a debug level above 0 the mesher record is saved before and after
// each run ("before_buildMesh.dat", "after_buildMesh.dat",
// "before_refineMesh.dat", "after_refineMesh.dat") and each result mesh is
// written as a flat PLY ("buildMesh.ply", "refineMesh.ply"), all in the
// working directory; a file that cannot be written fails the pass.

#include "brindle/mesh/triangulators/AbstractTriangulator.h"
#include "platform/cm2/Dense.h"
#include "platform/cm2/TriaMesh.h"
#include "platform/tidewell/Tidewell.h"

#include <memory>
#include <string>
#include <vector>

// The squared side of the equilateral triangle of unit area (4 / sqrt(3)):
// the mesher refines a triangle while its area exceeds that of the
// equilateral triangle whose side is the target edge length at its centroid.
constexpr double kSquaredSizeOfUnitArea = 2.309401076758503;
// The target edge length of a target area: sqrt(kSquaredSizeOfUnitArea * area).
double edgeLengthOfArea(double area);
// How fast the sizes of the second pass may grow along the edges of the first
// mesh: by this much per metre (computeSizeMap).
constexpr double kSizeGradation = 0.5;

// What the triangulator keeps between its passes.
struct CM2MeshData {
    std::vector<unsigned> edgeTags;           // segment code of every column of edgeMatrix
    cm2::DoubleMat nodeMatrix;                // 2 x active nodes (model coordinates)
    cm2::UIntMat edgeMatrix;                  // 2 x input edges, 0-based node numbers
    cm2::UIntMat domainEdges;                 // 2 x the mesher's hard edges (SegmentDomain::orientedEdges)
    cm2::DoubleVec sizeMap;                   // target edge length per node (second pass)
    cm2::triamesh::mesher::data_type data;    // the record of every mesher run
};

// Progress of the mesher runs, for the whole program run. It exists before
// the host connection is acquired; it sends nothing until it is ticked, and
// the mesher's progress handler ticks it only once the connection exists.
extern GaugeNote mesherGauge;

class CM2Triangulator : public AbstractTriangulator {
public:
    // The lists of left-out edges and nodes are capped at these counts on
    // standard output and in the shape notes; a longer list is announced to
    // the host with its full count.
    static constexpr std::size_t maxListedEdges = 15000;
    static constexpr std::size_t maxListedNodes = 5000;

    CM2Triangulator(int debugLevel, bool verbose);
    ~CM2Triangulator() override;
    CM2Triangulator(const CM2Triangulator&) = delete;
    CM2Triangulator& operator=(const CM2Triangulator&) = delete;

    // First pass. 0; 1 after a reported input or debug-file failure (the
    // mesher does not run on a partial input); or the mesher's negative error
    // code. The net receives whatever the mesher left, also after a failed run.
    int buildMesh(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, TriangleNet& net, double maxArea,
                  std::string modelName) override;
    // Second pass over the first pass's mesh with the desired areas of the
    // net's nodes. 0; 1 after a reported failure (no first mesh, a net whose
    // nodes are not those of the first mesh, a debug file); or the mesher's
    // negative error code.
    int refineMesh(TriangleNet& net, double maxArea, std::string modelName) override;

    // The active nodes (numbered from 0), the input edges with their codes
    // and the mesher's hard edges. 0, or 1 after a reported error; the input
    // edges gathered before the error stay.
    int fillMesherInput(CM2MeshData& block, PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);
    // Makes block.data a fresh record holding only the input of the first run.
    void prepareMesherData(CM2MeshData& block);
    // One mesher run on block.data, shifted by its first node while it runs.
    // Prints the mesher's summary and reports what it left out. 0, the
    // mesher's error code, or 1 when a run without error left no triangle.
    int runMesher(CM2MeshData& block, double maxArea);
    // Sizes per node of the first mesh from the net's desired areas, the
    // edge lengths along the input edges, gradation bounded; set as the
    // background of the next run. 0, or the nonzero result of the mesh tools.
    int computeSizeMap(CM2MeshData& block, const TriangleNet& net);
    // The mesher's result into the net; the second also sets the neighbours.
    void copyMesherResult(const CM2MeshData& block, TriangleNet& net);
    void copyMesherResultWithNeighbours(const CM2MeshData& block, TriangleNet& net);

    CM2MeshData& meshBlock() { return *meshData; }

private:
    int saveRecord(const std::string& path) const;
    int writeResultFiles(const std::string& recordPath, const std::string& plyPath) const;

    int debugLevel;
    bool verbose;
    std::unique_ptr<CM2MeshData> meshData;
};

// The mesher's progress handler: ticks mesherGauge (progress 0..1 as 0..100
// steps) once the host connection exists. Always 0 (never stops the run).
int meshProgressHandler(void* passThrough, double progress);
// The mesher's message handler: the text to standard output unchanged.
void printMesherInfo(void* passThrough, unsigned level, const char* text);
// The record's mesh as a flat white PLY (model coordinates, z 0). 0, or 1
// when the file could not be written (not reported here).
int writeMesherPly(const std::string& fileName, const cm2::triamesh::mesher::data_type& record);
