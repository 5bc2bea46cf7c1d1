/*
 * Implements both passes of the triangulator interface on the cm2 triangle mesher, keeping the
 * mesher data in meshData between them. buildMesh fills the node matrix, coded input edges and
 * domain boundary from the reader, rebuilds the data record, runs the mesher under the maximum
 * area and copies the result into the net. refineMesh reuses that record: it turns the net's
 * per-node desired areas into a size map on the first mesh, which also serves as background, runs
 * the mesher again and copies the result with neighbours. runMesher serves both passes and reports
 * left-out constraints. When debugLevel is above 0, the record is saved before each run, and the
 * record and a PLY file after it.
 */
#include "brindle/mesh/triangulators/CM2Triangulator.h"

#include "Common/Reporting.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/SegmentDomain.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/output/PlyMeshWriter.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/ParallelLoops.h"
#include "platform/cm2/MeshTools.h"

#include <cmath>
#include <iomanip>
#include <iostream>

// A single global gauge. Each pass retargets it to its own range before running, and the progress
// handler ticks it.
GaugeNote mesherGauge(2.5, 4.5, 100);

namespace {

const char* const mismatchText = "Error in code: the number of segments and points do not correspond !";

} // namespace

double edgeLengthOfArea(double area)
{
    // The mesher takes an edge length, not an area. The length grows with the square root of the
    // area, so four times the area doubles the length.
    return std::sqrt(kSquaredSizeOfUnitArea * area);
}

namespace {

// Lists the hard edges the mesher left out and sends them as spans.
void reportUnenforcedEdges(const CM2MeshData& block)
{
    // Entries are columns of connectB, whose two rows name columns of the input node matrix; any
    // index out of range is skipped.
    const cm2::UIntVec& list = block.data.unenforced_edges;
    const cm2::UIntMat& edges = block.data.connectB;
    const cm2::DoubleMat& nodes = block.nodeMatrix;
    std::cout << std::setprecision(3);
    std::cout << "Unenforced boundaries:" << "\n" << "id;x;y;be" << "\n";
    std::vector<ShapeNote::Span> spans;
    // At most maxListedEdges edges are printed and sent; the caution note below gives the full
    // count when more were left out.
    const std::size_t listed = std::min(list.size(), CM2Triangulator::maxListedEdges);
    spans.reserve(listed);
    for (std::size_t k = 0; k < listed; ++k) {
        const unsigned e = list[k];
        if (e >= edges.cols())
            continue;
        const unsigned a = edges(0, e);
        const unsigned b = edges(1, e);
        if (a >= nodes.cols() || b >= nodes.cols())
            continue;
        const double xa = nodes(0, a), ya = nodes(1, a);
        const double xb = nodes(0, b), yb = nodes(1, b);
        // Each edge is printed as two rows, one per end, marked 1 and 2 in the last column.
        std::cout << std::fixed << e << ";" << xa << ";" << ya << ";1" << "\n";
        std::cout << std::fixed << e << ";" << xb << ";" << yb << ";2" << "\n";
        spans.push_back(ShapeNote::Span{ShapeNote::Spot{xa, ya, 0.0}, ShapeNote::Spot{xb, yb, 0.0}});
    }
    std::cout.flush();
    if (list.size() > CM2Triangulator::maxListedEdges)
        CautionNote(3, "Unenforced boundaries count = " + std::to_string(list.size()) + " was reduced to " +
                           std::to_string(CM2Triangulator::maxListedEdges));
    ShapeNote(5, "Input segments not considered in model", std::move(spans));
}

// Lists the hard nodes the mesher left out and sends them as spots.
void reportUnenforcedNodes(const CM2MeshData& block)
{
    // Unlike the edges, node numbers here are read against the mesher's pos, not the input node
    // matrix.
    const cm2::UIntVec& list = block.data.unenforced_nodes;
    const cm2::DoubleMat& pos = block.data.pos;
    std::cout << "Unenforced nodes:" << "\n" << "id;x;y" << "\n";
    std::vector<ShapeNote::Spot> spots;
    const std::size_t listed = std::min(list.size(), CM2Triangulator::maxListedNodes);
    spots.reserve(listed);
    for (std::size_t k = 0; k < listed; ++k) {
        const unsigned n = list[k];
        if (n >= pos.cols())
            continue;
        const double x = pos(0, n), y = pos(1, n);
        std::cout << std::fixed << n << ";" << x << ";" << y << "\n";
        spots.push_back(ShapeNote::Spot{x, y, 0.0});
    }
    std::cout.flush();
    if (list.size() > CM2Triangulator::maxListedNodes)
        CautionNote(3, "Unenforced nodes count = " + std::to_string(list.size()) + " was reduced to " +
                           std::to_string(CM2Triangulator::maxListedNodes));
    ShapeNote(5, "Input nodes not considered in model", std::move(spots));
}

// A successful run must leave a mesh: an empty one means that everything was
// left out, which is no model.
int checkMeshLeft(const CM2MeshData& block)
{
    // connectM has one column per triangle; zero columns means no triangle was built.
    if (block.data.connectM.cols() == 0)
        return reportError("Error: the mesh generator left no triangle", 1);
    return 0;
}

} // namespace

// Progress is a fraction: 0.257 becomes tick 25 after truncation.
int meshProgressHandler(void* /*passThrough*/, double progress)
{
    // Before the host connection exists there is no one to report to.
    if (Beacon::isAcquired())
        mesherGauge.tick(static_cast<int>(progress * 100.0), false);
    return 0;
}

void printMesherInfo(void* /*passThrough*/, unsigned /*level*/, const char* text)
{
    if (text != nullptr)
        std::cout << text;
}

int writeMesherPly(const std::string& fileName, const cm2::triamesh::mesher::data_type& record)
{
    const cm2::DoubleMat& pos = record.pos;
    const cm2::UIntMat& triangles = record.connectM;
    // A matrix of the wrong shape gives an empty PLY file instead of reading rows that are not
    // there.
    const std::size_t nodeCount = pos.rows() == 2 ? pos.cols() : 0;
    const std::size_t triangleCount = triangles.rows() == 3 ? triangles.cols() : 0;
    PlyMeshWriter ply(fileName, static_cast<int>(nodeCount), static_cast<int>(triangleCount));
    for (std::size_t i = 0; i < nodeCount; ++i)
        ply.addVertex(pos(0, i), pos(1, i), 0.0, 255, 255, 255);
    for (std::size_t t = 0; t < triangleCount; ++t)
        ply.addTriangle(static_cast<int>(triangles(0, t)), static_cast<int>(triangles(1, t)),
                        static_cast<int>(triangles(2, t)));
    return ply.close();
}

CM2Triangulator::CM2Triangulator(int debugLevel_, bool verbose_)
    : debugLevel(debugLevel_), verbose(verbose_), meshData(new CM2MeshData())
{
    // meshData is created here, so both passes can always dereference it.
    meshData->data.clear();
}

CM2Triangulator::~CM2Triangulator() = default;

int CM2Triangulator::buildMesh(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, TriangleNet& net,
                               double maxArea, std::string /*modelName*/)
{
    PhaseNote(1, "Building triangle mesh", true);
    // The first pass always reports over its own range, also when a
    // triangulator of an earlier build moved the gauge on.
    mesherGauge.retarget(2.5, 4.5, 100);

    CM2MeshData& block = *meshData;
    // A partial input would give a model without some of its constraints.
    if (fillMesherInput(block, reader, nodes) != 0)
        return 1;
    // The record is rebuilt from scratch, which drops any mesh, metrics or background mesh of an
    // earlier run.
    prepareMesherData(block);
    if (debugLevel > 0 && saveRecord("before_buildMesh.dat") != 0)
        return 1;

    const int status = runMesher(block, maxArea);
    // Debug files are written and the result is copied even when the run failed. A mesher status
    // takes precedence over a file failure.
    const int files = debugLevel > 0 ? writeResultFiles("after_buildMesh.dat", "buildMesh.ply") : 0;
    copyMesherResult(block, net);
    return status != 0 ? status : files;
}

int CM2Triangulator::refineMesh(TriangleNet& net, double maxArea, std::string /*modelName*/)
{
    PhaseNote(1, "Refining triangle mesh", true);
    mesherGauge.retarget(4.5, 7.0, 100);

    CM2MeshData& block = *meshData;
    // There is no first mesh when buildMesh was never called or left no triangles.
    if (block.data.connectM.cols() == 0 || block.data.pos.cols() == 0)
        return reportError("Error: the refinement has no mesh of a first triangulation", 1);
    // Node i of the net must be node i of the first mesh.
    if (net.nodeCount < 0 || static_cast<std::size_t>(net.nodeCount) != block.data.pos.cols() ||
        net.nodeList.size() != block.data.pos.cols())
        return reportError("Could not read areas from TriangleNET to the mesher data", 1);

    // The size map is set on the first mesh's nodes, so nothing may change block.data between the
    // passes.
    computeSizeMap(block, net);
    if (debugLevel > 0 && saveRecord("before_refineMesh.dat") != 0)
        return 1;

    // This run sees the metrics and background mesh set by computeSizeMap in addition to target_h.
    const int status = runMesher(block, maxArea);
    const int files = debugLevel > 0 ? writeResultFiles("after_refineMesh.dat", "refineMesh.ply") : 0;
    copyMesherResultWithNeighbours(block, net);
    return status != 0 ? status : files;
}

int CM2Triangulator::fillMesherInput(CM2MeshData& block, PolygonFileReader& reader,
                                     const std::vector<PolygonNode>& nodes)
{
    block.edgeTags.clear();
    block.edgeMatrix.clear();
    block.domainEdges.clear();
    // The domain of an earlier call is dropped first, so inputDomain stays null when this input
    // has none.
    inputDomain_.reset();
    MesherInput input;
    // The matrices are filled even when the input reports a failure; buildMesh then returns before
    // meshing.
    const int status = buildMesherInput(reader, nodes, true, mismatchText, debugLevel, input);
    block.nodeMatrix.resize(2, input.points.size());
    for (std::size_t k = 0; k < input.points.size(); ++k) {
        block.nodeMatrix(0, k) = input.points[k].x;
        block.nodeMatrix(1, k) = input.points[k].y;
    }
    for (const MeshEdgeCode& segment : input.segments) {
        block.edgeMatrix.push_back({static_cast<unsigned>(segment.first), static_cast<unsigned>(segment.second)});
        block.edgeTags.push_back(static_cast<unsigned>(segment.code));
    }
    if (input.domain) {
        // Only the domain edges become the mesher's hard boundary in connectB. The coded segments
        // are kept apart in edgeMatrix and edgeTags, for the size map and the copy into the net.
        for (const std::pair<int, int>& edge : input.domain->orientedEdges())
            block.domainEdges.push_back({static_cast<unsigned>(edge.first), static_cast<unsigned>(edge.second)});
        inputDomain_ = std::move(input.domain);
    }
    return status;
}

void CM2Triangulator::prepareMesherData(CM2MeshData& block)
{
    cm2::triamesh::mesher::data_type fresh;
    fresh.clear();
    fresh.pos = block.nodeMatrix;
    fresh.connectB = block.domainEdges;
    block.data = fresh;
}

int CM2Triangulator::runMesher(CM2MeshData& block, double maxArea)
{
    cm2::triamesh::mesher mesher;
    // The same maxArea sets target_h in both passes.
    mesher.settings.target_h = edgeLengthOfArea(maxArea);
    mesher.settings.progress_handler = meshProgressHandler;
    // Conflicting hard entities are left out and listed instead of failing
    // the run; the second pass needs the neighbours.
    mesher.settings.strict_constraints = false;
    mesher.settings.compute_neighbours = true;

    cm2::triamesh::mesher::data_type& data = block.data;
    cm2::DoubleMat& pos = data.pos;
    double shiftX = 0.0;
    double shiftY = 0.0;
    // The first node is moved to the origin for the run. Nodes at (1000, 2000) and (1010, 2000)
    // run as (0, 0) and (10, 0). The shift back loops over pos after the run, so it also covers
    // nodes the mesher added.
    if (pos.rows() == 2 && pos.cols() > 0) {
        shiftX = pos(0, 0);
        shiftY = pos(1, 0);
    }
    const auto shift = [&pos](double dx, double dy) {
        if (pos.rows() != 2)
            return;
        for (std::size_t j = 0; j < pos.cols(); ++j) {
            pos(0, j) += dx;
            pos(1, j) += dy;
        }
    };
    shift(-shiftX, -shiftY);
    mesher.run(data);
    shift(shiftX, shiftY);

    data.print_info(printMesherInfo);
    std::cout.flush();

    // Even a clean run fails when it leaves no triangle.
    if (data.error_code == cm2::CM2_NO_ERROR && data.warning_code == cm2::CM2_NO_WARNING)
        return checkMeshLeft(block);
    if (!data.unenforced_edges.empty())
        reportUnenforcedEdges(block);
    if (!data.unenforced_nodes.empty())
        reportUnenforcedNodes(block);
    if (data.warning_code != cm2::CM2_NO_WARNING)
        reportWarning("Internal mesh generator warning: " + data.message);
    // Warnings and left-out entities alone still count as success; only an error code fails the
    // run.
    if (data.error_code == cm2::CM2_NO_ERROR)
        return checkMeshLeft(block);
    return reportError(data.message, data.error_code);
}

int CM2Triangulator::computeSizeMap(CM2MeshData& block, const TriangleNet& net)
{
    cm2::triamesh::mesher::data_type& data = block.data;
    // Only nodes present in both the mesher data and the net take sizes from desired areas.
    const std::size_t nodeCount = std::min(data.pos.cols(), net.nodeList.size());
    const auto areaSize = [&net](std::size_t i) {
        return edgeLengthOfArea(static_cast<double>(net.nodeList[i].desiredArea));
    };

    block.sizeMap.resize(data.pos.cols());
    // A value of -1 marks a node not yet sized: metrics_gen_iso fills the edge nodes, and the loop
    // below sizes any still left.
    block.sizeMap.fill(-1.0);
    // Nodes from the highest one of an input edge on take their own sizes;
    // the nodes of the input edges get theirs from the edge lengths.
    const std::size_t first = cm2::meshtools::max_ID(block.edgeMatrix);
    // If edgeMatrix's highest node number is 7, nodes 7 and up are sized from their own desired
    // areas here.
    for (std::size_t i = first; i < nodeCount; ++i)
        block.sizeMap[i] = areaSize(i);

    const int status =
        cm2::meshtools::metrics_gen_iso(data.pos, block.edgeMatrix, cm2::CM2_EDGE2, block.sizeMap, 1.0);
    if (status != 0)
        return status;

    for (std::size_t i = 0; i < nodeCount; ++i) {
        if (block.sizeMap[i] < 0.0)
            block.sizeMap[i] = areaSize(i);
    }
    cm2::meshtools::bound_metric_gradations(data.pos, data.connectM, cm2::CM2_FACET3, block.edgeMatrix, true, 0,
                                            kSizeGradation, block.sizeMap);
    // A copy of its own: the run replaces connectM.
    data.background_mesh = data.connectM;
    // The gradation-bounded size map is handed to the next run as metrics.
    data.metrics = block.sizeMap;
    return 0;
}

void CM2Triangulator::copyMesherResult(const CM2MeshData& block, TriangleNet& net)
{
    const cm2::triamesh::mesher::data_type& data = block.data;
    // A pos or connectM of the wrong shape gives zero points or triangles.
    const int pointCount = data.pos.rows() == 2 ? static_cast<int>(data.pos.cols()) : 0;
    const int triangleCount = data.connectM.rows() == 3 ? static_cast<int>(data.connectM.cols()) : 0;
    // Node numbers are far below 2^31: the unsigned entries read as int.
    const int* corners = reinterpret_cast<const int*>(data.connectM.data());

    std::vector<MeshEdgeCode> edges;
    const cm2::UIntMat& input = block.edgeMatrix;
    // An edge is copied only if it has a tag: a tag list shorter than the edge matrix leaves the
    // remaining edges out.
    const std::size_t edgeCount = input.rows() == 2 ? std::min(input.cols(), block.edgeTags.size()) : 0;
    edges.reserve(edgeCount);
    for (std::size_t j = 0; j < edgeCount; ++j) {
        edges.push_back(MeshEdgeCode{static_cast<std::int32_t>(input(0, j)), static_cast<std::int32_t>(input(1, j)),
                                     static_cast<std::int32_t>(block.edgeTags[j])});
    }
    copyMeshToNet(net, pointCount, data.pos.data(), triangleCount, corners, 3, 0, edges);
}

void CM2Triangulator::copyMesherResultWithNeighbours(const CM2MeshData& block, TriangleNet& net)
{
    copyMesherResult(block, net);
    const cm2::UIntMat& neighbours = block.data.neighbours;
    // Neighbours are copied only when there is exactly one column per triangle of the net;
    // otherwise the net keeps what copyMeshToNet set.
    if (neighbours.rows() != 3 || neighbours.cols() != static_cast<std::size_t>(net.triangleCount))
        return;
    // Each triangle writes only its own entry, so the triangles are split among threads.
    parallel::forEach(static_cast<std::int64_t>(neighbours.cols()), 8192, [&](std::int64_t t) {
        MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k)
            tri.neighbours[k] =
                static_cast<std::int32_t>(neighbours(static_cast<std::size_t>(k), static_cast<std::size_t>(t)));
    });
}

int CM2Triangulator::saveRecord(const std::string& path) const
{
    // A failed save is reported with the path and gives 1.
    if (!meshData->data.save(path, 16))
        return reportError("ERROR: could not write file " + path, 1);
    return 0;
}

int CM2Triangulator::writeResultFiles(const std::string& recordPath, const std::string& plyPath) const
{
    if (saveRecord(recordPath) != 0)
        return 1;
    // The record is saved first; when that fails, no PLY file is attempted.
    if (writeMesherPly(plyPath, meshData->data) != 0)
        return reportError("ERROR: could not write file " + plyPath, 1);
    return 0;
}
