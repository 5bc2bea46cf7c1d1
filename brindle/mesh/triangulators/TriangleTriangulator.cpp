/*
 * Meshes the prepared polygons with the Triangle library in two passes and hands each result to a
 * TriangleNet. buildMesh turns the active nodes and segments into a library input record, runs a
 * first pass bounded by a largest area, strips covered regions and rejects collapsed triangles,
 * and keeps the output in firstPassOutput. refineMesh must come after it, once the net holds a
 * desired area per triangle: it feeds firstPassOutput back with those areas for a quality pass
 * into secondPassOutput, then inserts points where triangles still exceed the largest area. The
 * two output records can share arrays, so every release names the other record as partner and
 * frees only what is its own.
 */
#include "brindle/mesh/triangulators/TriangleTriangulator.h"

#include "Common/Reporting.h"
#include "brindle/mesh/MeshPassSupport.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/CoveredRegions.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/readers/PolygonFileReader.h"
#include "Common/ParallelLoops.h"
#include "platform/triangle/SegmentLenses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>

namespace {

// The message passed on when the segments walked do not match the points, used by buildMesherInput
// and reportSegmentWalk alike.
const char* const mismatchText = "Error in code: the number of segments and points to not correspond !";

// Arrays handed to the library are plain blocks, released with trifree.
template <class T>
T* allocateArray(std::size_t count)
{
    // An empty list stays null, so a count of 0 and a null pointer agree and release skips it.
    if (count == 0)
        return nullptr;
    void* block = std::malloc(count * sizeof(T));
    // A failed block throws instead of leaving a null array behind a nonzero count.
    if (block == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(block);
}

// Inner points of the active houses, walls and rivers that have one, in
// reader order.
std::vector<Point2D> collectHolePoints(const PolygonFileReader& reader)
{
    std::vector<Point2D> holes;
    for (const Polygon& polygon : reader.polygons) {
        // Both fillTriangleInput and writePolyFile call this, so the hole list in the library
        // input and in the debug file is the same list in the same order.
        if (!polygon.active || !polygon.hasInnerPoint)
            continue;
        // Boundaries and courtyards give no hole point; the library clears triangles from each
        // hole point out to the segments around it.
        if (polygon.type == PolygonHouse || polygon.type == PolygonWall || polygon.type == PolygonRiver)
            holes.push_back(polygon.innerPoint);
    }
    return holes;
}

// The first triangle of the result with two corners at one point, -1 when
// there is none. The refinement cannot handle an edge of length zero.
int findCollapsedTriangle(const triangulateio& out)
{
    for (int t = 0; t < out.numberoftriangles; ++t) {
        // The stride is numberofcorners, but only the first three corners of each triangle are
        // compared.
        const int* c = out.trianglelist + static_cast<std::size_t>(t) * static_cast<std::size_t>(out.numberofcorners);
        for (int k = 0; k < 3; ++k) {
            // Corner numbers are 1-based: corner 1 is pointlist[0] and pointlist[1].
            const double* p = out.pointlist + 2 * static_cast<std::size_t>(c[k] - 1);
            const double* q = out.pointlist + 2 * static_cast<std::size_t>(c[(k + 1) % 3] - 1);
            // Exact equality: two distinct points, however close, do not count as one.
            if (p[0] == q[0] && p[1] == q[1])
                return t;
        }
    }
    return -1;
}

std::string pointText(const double* p)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(4) << "(" << p[0] << ", " << p[1] << ")";
    return text.str();
}

// One result file in the working directory, numbers with three decimals,
// written by body. 0, or 1 after a reported error.
template <class Body>
int writeDebugFile(const std::string& path, Body&& body)
{
    // An open failure is reported by openDebugFile; body itself cannot fail, so the result is that
    // of closing.
    outputfiles::OutputFileStream file;
    if (meshpass::openDebugFile(file, path) != 0)
        return 1;
    file << std::fixed << std::setprecision(3);
    body(file);
    return meshpass::closeDebugFile(file, path);
}

} // namespace

TriangleTriangulator::TriangleTriangulator(int debugLevel, bool writeDebugFiles)
    : debugLevel(debugLevel), writeDebugFiles(writeDebugFiles)
{
    // Clearing both records here lets the destructor release them even when no pass ran.
    initTriangulateio(firstPassOutput);
    initTriangulateio(secondPassOutput);
}

TriangleTriangulator::~TriangleTriangulator()
{
    // The first record is freed first, skipping what it shares with the second; freeing the second
    // first would leave shared pointers in the first to be freed twice.
    freeTriangulateio(firstPassOutput, &secondPassOutput);
    freeTriangulateio(secondPassOutput, nullptr);
}

void TriangleTriangulator::initTriangulateio(triangulateio& io)
{
    trianglecall::clearRecord(io);
}

void TriangleTriangulator::freeTriangulateio(triangulateio& io, const triangulateio* partner)
{
    auto release = [partner](auto*& array, auto* triangulateio::*member) {
        // A pointer equal to the partner's same member belongs to the partner and is only
        // forgotten here; either way the member ends null.
        if (array != nullptr && (partner == nullptr || array != partner->*member))
            trifree(array);
        array = nullptr;
    };
    release(io.pointlist, &triangulateio::pointlist);
    release(io.pointattributelist, &triangulateio::pointattributelist);
    release(io.pointmarkerlist, &triangulateio::pointmarkerlist);
    release(io.trianglelist, &triangulateio::trianglelist);
    release(io.triangleattributelist, &triangulateio::triangleattributelist);
    release(io.trianglearealist, &triangulateio::trianglearealist);
    release(io.neighborlist, &triangulateio::neighborlist);
    release(io.segmentlist, &triangulateio::segmentlist);
    release(io.segmentmarkerlist, &triangulateio::segmentmarkerlist);
    release(io.holelist, &triangulateio::holelist);
    release(io.regionlist, &triangulateio::regionlist);
    release(io.edgelist, &triangulateio::edgelist);
    release(io.edgemarkerlist, &triangulateio::edgemarkerlist);
    release(io.normlist, &triangulateio::normlist);
    // With the counts zeroed the record is an empty one again and can be filled or released anew.
    io.numberofpoints = 0;
    io.numberofpointattributes = 0;
    io.numberoftriangles = 0;
    io.numberofcorners = 0;
    io.numberoftriangleattributes = 0;
    io.numberofsegments = 0;
    io.numberofholes = 0;
    io.numberofregions = 0;
    io.numberofedges = 0;
}

int TriangleTriangulator::buildMesh(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, TriangleNet& net,
                                    double maxArea, std::string modelName)
{
    if (writeDebugFiles && writePolyFile(reader, nodes, modelName) != 0)
        return 1;

    triangulateio input;
    initTriangulateio(input);
    // A previous first-pass result is dropped before a new one is written into the record.
    freeTriangulateio(firstPassOutput, &secondPassOutput);

    int status = fillTriangleInput(reader, nodes, input);
    if (status == 0) {
        // Parts of houses, walls and rivers that no hole point reached (cut
        // off by segments, or a hole without a point), and what lies outside
        // every boundary, go before the refinement, which reads the
        // triangles of this pass.
        const HoleCover cover(reader, nodes);
        // The finish step runs on the output already moved back to its coordinates, and before the
        // debug files are written.
        status = runTriangle(input, firstPassOutput, 1, maxArea, modelName, [&](triangulateio& out) {
            const int removed = removeCoveredRegions(out, cover);
            // A negative count means the output carried no neighbour list.
            if (removed < 0)
                return reportError("Error: triangulation of iteration 1 delivered no triangle neighbours", 1);
            if (removed > 0 && debugLevel > 0)
                std::cout << " -> removed " << removed
                          << " triangles in parts of houses, walls and rivers that no hole point reached or outside "
                             "the boundaries"
                          << std::endl;
            // Triangles already removed are no longer looked at, so only a collapsed triangle that
            // stays is an error.
            const int collapsed = findCollapsedTriangle(out);
            if (collapsed >= 0) {
                const int* c = out.trianglelist + static_cast<std::size_t>(collapsed) * 3;
                return reportError("Error: triangulation of iteration 1 produced a triangle with two corners at one "
                                   "point; input segments cross or touch without a common node near " +
                                       pointText(out.pointlist + 2 * static_cast<std::size_t>(c[0] - 1)),
                                   1);
            }
            return 0;
        });
    }
    // The net is filled only from a complete, accepted first pass.
    if (status == 0)
        copyResultToNet(firstPassOutput, net);
    // The hole list went on to the output record and stays with it.
    freeTriangulateio(input, &firstPassOutput);
    return status;
}

int TriangleTriangulator::fillTriangleInput(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                                            triangulateio& in)
{
    if (checkActiveNodes(nodes) != 0)
        return 1;
    MesherInput mesherInput;
    // A failed build leaves no domain of an earlier run behind.
    inputDomain_.reset();
    if (buildMesherInput(reader, nodes, false, mismatchText, debugLevel, mesherInput) != 0)
        return 1;
    // The domain built from the same points and segments is kept alongside the mesh.
    inputDomain_ = std::move(mesherInput.domain);
    const std::vector<Point2D>& points = mesherInput.points;
    in.numberofpoints = static_cast<int>(points.size());
    in.pointlist = allocateArray<double>(2 * points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        in.pointlist[2 * i] = points[i].x;
        in.pointlist[2 * i + 1] = points[i].y;
    }
    in.numberofpointattributes = 0;

    const std::vector<MeshEdgeCode>& segments = mesherInput.segments;
    in.numberofsegments = static_cast<int>(segments.size());
    in.segmentlist = allocateArray<int>(2 * segments.size());
    in.segmentmarkerlist = allocateArray<int>(segments.size());
    for (std::size_t k = 0; k < segments.size(); ++k) {
        // The library numbers points from 1, the mesher input from 0.
        in.segmentlist[2 * k] = segments[k].first + 1;
        in.segmentlist[2 * k + 1] = segments[k].second + 1;
        // The segment code becomes the library's segment marker; it comes back on the output edges
        // that lie on the segment, where copyResultToNet picks it up.
        in.segmentmarkerlist[k] = segments[k].code;
    }

    const std::vector<Point2D> holes = collectHolePoints(reader);
    in.numberofholes = static_cast<int>(holes.size());
    in.holelist = allocateArray<double>(2 * holes.size());
    for (std::size_t h = 0; h < holes.size(); ++h) {
        // Any earlier hole points are already copied; the record is left as far as it got, and
        // buildMesh frees it.
        if (!std::isfinite(holes[h].x) || !std::isfinite(holes[h].y))
            return reportError("Error: the triangulation input holds a hole point with a coordinate that is not a "
                               "finite number",
                               1);
        in.holelist[2 * h] = holes[h].x;
        in.holelist[2 * h + 1] = holes[h].y;
    }

    in.numberofregions = 0;
    in.regionlist = nullptr;
    return 0;
}

std::string TriangleTriangulator::librarySwitches(int pass, double maxArea)
{
    // Pass 1 meshes the segments (p), keeps region attributes (A), writes neighbours (n) and edges
    // (e), inserts no points on segments (YY) and bounds every triangle by maxArea; std::to_string
    // writes six decimals, so 12.5 becomes a12.500000.
    if (pass == 1)
        return "pAneYYVa" + std::to_string(maxArea);
    // Pass 2 refines an existing mesh (r) with a minimum angle of 20 degrees (q20), takes each
    // triangle's bound from the area list (a without a number) and writes no segments (P), so
    // later steps read them from the first pass.
    return "pParq20neYYV" + std::string(17, ' ');
}

Point2D TriangleTriangulator::shiftToFirstPoint(triangulateio& io)
{
    // The library works on coordinates near zero: with the first point at (500000, 6000000), a
    // point at (500010.5, 6000003.25) is passed as (10.5, 3.25).
    Point2D shift(0.0, 0.0);
    if (io.numberofpoints > 0 && io.pointlist != nullptr)
        shift = Point2D(io.pointlist[0], io.pointlist[1]);
    for (int i = 0; i < io.numberofpoints; ++i) {
        io.pointlist[2 * i] -= shift.x;
        io.pointlist[2 * i + 1] -= shift.y;
    }
    // Hole points are moved by the same shift so they stay inside their polygons; segments hold
    // indices and need no shift.
    if (io.holelist != nullptr) {
        for (int i = 0; i < io.numberofholes; ++i) {
            io.holelist[2 * i] -= shift.x;
            io.holelist[2 * i + 1] -= shift.y;
        }
    }
    return shift;
}

void TriangleTriangulator::shiftBack(triangulateio& io, Point2D shift)
{
    // Only the points are moved back; everything else in the output holds indices or areas.
    for (int i = 0; i < io.numberofpoints; ++i) {
        io.pointlist[2 * i] += shift.x;
        io.pointlist[2 * i + 1] += shift.y;
    }
}

int TriangleTriangulator::runTriangle(triangulateio& in, triangulateio& out, int pass, double maxArea,
                                      const std::string& modelName, const std::function<int(triangulateio&)>& finish)
{
    const std::string suffix = "." + std::to_string(pass);

    const Point2D shift = shiftToFirstPoint(in);
    const std::string switches = librarySwitches(pass, maxArea);

    std::cout << "start triangulation for iteration " << pass << "  .... " << std::endl;
    std::cout << "options  " << switches << std::endl;

    std::string error;
    if (!trianglecall::runTriangulate(switches, &in, &out, nullptr, error))
        return reportError("Error: triangulation of iteration " + std::to_string(pass) + " failed: " + error, 1);
    std::cout << " ... triangulation finished" << std::endl;

    // Output points are moved back before finish and the debug files see them.
    shiftBack(out, shift);

    const int finished = finish ? finish(out) : 0;
    // The debug files are written even when finish rejected the mesh, so the failed result can be
    // looked at.
    if (writeDebugFiles && writeResultFiles(out, modelName + suffix) != 0)
        return 1;
    if (finished != 0)
        return 1;
    if (out.numberoftriangles <= 0)
        return reportError("Error: triangulation of iteration " + std::to_string(pass) + " produced no triangles", 1);
    return 0;
}

int TriangleTriangulator::refineMesh(TriangleNet& net, double maxArea, std::string modelName)
{
    // A result left by an earlier refinement is released first.
    freeTriangulateio(secondPassOutput, nullptr);

    if (firstPassOutput.numberoftriangles <= 0 || firstPassOutput.pointlist == nullptr)
        return reportError("Error: the refinement has no mesh of a first triangulation", 1);
    // Without one area per triangle the refinement must not run.
    if (copyTargetAreas(net, firstPassOutput) != 0)
        return reportError("Could not read areas from TriangleNET to Triangulateio ", 1);

    // Without finish there is no removal step here; the net's triangles are what is refined.
    if (runTriangle(firstPassOutput, secondPassOutput, 2, maxArea, modelName) != 0)
        return 1;
    // The quality pass need not keep every triangle under maxArea; this step catches the rest
    // before the net is filled.
    if (refineAboveMaxArea(maxArea) != 0)
        return 1;
    // The net takes the refined mesh together with its neighbour list.
    copyRefinedResultToNet(secondPassOutput, net);

    freeTriangulateio(firstPassOutput, &secondPassOutput);
    freeTriangulateio(secondPassOutput, nullptr);
    return 0;
}

int TriangleTriangulator::refineAboveMaxArea(double maxArea)
{
    triangulateio& second = secondPassOutput;
    bool above = false;
    // The scan stops at the first triangle found above the bound.
    for (int t = 0; t < second.numberoftriangles && !above; ++t) {
        const int* c = second.trianglelist + 3 * static_cast<std::size_t>(t);
        const double* a = second.pointlist + 2 * static_cast<std::size_t>(c[0] - 1);
        const double* b = second.pointlist + 2 * static_cast<std::size_t>(c[1] - 1);
        const double* d = second.pointlist + 2 * static_cast<std::size_t>(c[2] - 1);
        // Half the absolute cross product: corners (0,0), (4,0) and (0,3) give 0.5 * |4*3 - 0*0| =
        // 6, which is above a maxArea of 5.
        above = 0.5 * std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) > maxArea;
    }
    if (!above)
        return 0;

    // The second pass's mesh with the segments of the first pass (the library
    // keeps the points in order and never splits a segment), on a copy of
    // its points moved by the first one. No hole: the mesh has none to carve.
    const std::size_t given = static_cast<std::size_t>(second.numberofpoints);
    // A copy, because shiftToFirstPoint moves points in place and the second pass's own points
    // must stay as they are.
    std::vector<double> points(second.pointlist, second.pointlist + 2 * given);
    triangulateio in;
    initTriangulateio(in);
    in.pointlist = points.data();
    in.numberofpoints = second.numberofpoints;
    // The triangles and attributes are borrowed from the second pass and the segments from the
    // first; in owns none of its arrays and is never released.
    in.trianglelist = second.trianglelist;
    in.numberoftriangles = second.numberoftriangles;
    in.numberofcorners = second.numberofcorners;
    in.triangleattributelist = second.triangleattributelist;
    in.numberoftriangleattributes = second.numberoftriangleattributes;
    in.segmentlist = firstPassOutput.segmentlist;
    in.segmentmarkerlist = firstPassOutput.segmentmarkerlist;
    in.numberofsegments = firstPassOutput.numberofsegments;
    triangulateio out;
    initTriangulateio(out);
    const Point2D shift = shiftToFirstPoint(in);
    // A triangle above maxArea is split at its circumcentre unless that lies
    // in the lens of a segment, as the second pass's angle bound has it.
    const trianglecall::SegmentLenses lenses(in.pointlist, in.segmentlist,
                                             static_cast<std::size_t>(in.numberofsegments), 1, 20.0);
    const trianglecall::SuitabilityTest aboveMaxArea = [&](const double* o, const double* d, const double* a,
                                                           double area) {
        double x, y;
        // A triangle is split only when it is above maxArea, its circumcentre can be computed and
        // that centre lies in no segment's lens.
        return area > maxArea && trianglecall::circumcentre(o, d, a, x, y) && !lenses.encroaches(x, y);
    };
    std::string error;
    // Unlike the earlier passes, the library asks aboveMaxArea about each triangle (u) and prints
    // nothing (Q).
    if (!trianglecall::runTriangulate("pPArneYYQu", &in, &out, nullptr, error, aboveMaxArea))
        return reportError("Error: triangulation of iteration 2 failed: " + error, 1);
    // Without a new point nothing could be refined, and a result that does
    // not begin with the given points is none to take: the second pass's
    // result stays as it was.
    if (out.numberofpoints <= second.numberofpoints || out.numberoftriangles <= 0 ||
        !std::equal(points.begin(), points.end(), out.pointlist)) {
        // Arrays that out shares with in belong to the passes or to the copy and are skipped.
        freeTriangulateio(out, &in);
        return 0;
    }
    shiftBack(out, shift);
    // The given points exactly as they were, not moved there and back.
    std::copy(second.pointlist, second.pointlist + 2 * given, out.pointlist);
    if (debugLevel > 0)
        std::cout << " -> " << out.numberofpoints - second.numberofpoints
                  << " more points where triangles stayed above the largest area" << std::endl;
    // The result replaces the second pass's; what that shares with the first
    // pass stays with the first.
    freeTriangulateio(second, &firstPassOutput);
    // The record takes over out's arrays; out itself is not released.
    second = out;
    return 0;
}

int TriangleTriangulator::copyTargetAreas(const TriangleNet& net, triangulateio& io)
{
    if (io.numberoftriangles != net.triangleCount ||
        static_cast<std::size_t>(net.triangleCount) > net.triangleList.size())
        return 1;
    // An area list from an earlier call is replaced.
    if (io.trianglearealist != nullptr)
        trifree(io.trianglearealist);
    io.trianglearealist = nullptr;
    io.trianglearealist = allocateArray<double>(static_cast<std::size_t>(io.numberoftriangles));
    for (int t = 0; t < io.numberoftriangles; ++t)
        io.trianglearealist[t] = static_cast<double>(net.triangleList[static_cast<std::size_t>(t)].desiredArea);
    return 0;
}

void TriangleTriangulator::copyResultToNet(const triangulateio& out, TriangleNet& net)
{
    std::vector<MeshEdgeCode> edges;
    if (out.edgelist != nullptr && out.edgemarkerlist != nullptr) {
        for (int e = 0; e < out.numberofedges; ++e) {
            const int marker = out.edgemarkerlist[e];
            // Edges with marker 0 are left out; the others are kept with 0-based point numbers.
            if (marker != 0)
                edges.push_back(MeshEdgeCode{out.edgelist[2 * e] - 1, out.edgelist[2 * e + 1] - 1, marker});
        }
    }
    copyMeshToNet(net, out.numberofpoints, out.pointlist, out.numberoftriangles, out.trianglelist,
                  out.numberofcorners, 1, edges);
}

void TriangleTriangulator::copyRefinedResultToNet(const triangulateio& out, TriangleNet& net)
{
    copyResultToNet(out, net);
    if (out.neighborlist == nullptr)
        return;
    // Each iteration writes only its own triangle, so the triangles can be filled in parallel.
    parallel::forEach(out.numberoftriangles, 8192, [&](std::int64_t t) {
        MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            const int n = out.neighborlist[3 * t + k];
            // The library writes -1 where a side has no neighbour; the others are 1-based.
            tri.neighbours[k] = n == -1 ? -1 : n - 1;
        }
    });
}

int TriangleTriangulator::writePolyFile(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes,
                                        const std::string& modelName)
{
    std::cout << std::endl << std::endl;
    std::cout << "--> output to the file that is input to the triangulator" << std::endl;
    std::cout << "  --> points" << std::endl;

    const std::string path = modelName + ".poly";
    outputfiles::OutputFileStream file;
    if (meshpass::openDebugFile(file, path) != 0)
        return 1;

    std::vector<int> numbers;
    // Active nodes get numbers from 1; inactive ones get a negative number and are left out below.
    const int count = numberActiveNodes(nodes, 1, numbers);
    // The point header: count, two dimensions, no attributes, no boundary markers.
    file << count << " 2 " << "0" << " " << "0" << "\n";
    file << std::fixed << std::setprecision(4);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (numbers[i] < 0)
            continue;
        file << numbers[i] << "  " << std::setw(11) << nodes[i].x << " " << std::setw(11) << nodes[i].y << "\n";
    }

    std::cout << "  --> segments" << std::endl;
    // Activity is recounted before the segments are walked, so they come from the polygons active
    // now.
    recountPolygonActivity(reader, nodes);
    int segmentCount = 0;
    // The first walk only counts, because the segment header must give the count before any
    // segment line.
    walkInputSegments(reader, nodes, false, [&segmentCount](const Polygon&, int, int, int) { ++segmentCount; });
    file << segmentCount << " 1" << "\n";
    int running = 0;
    const SegmentWalk walk =
        walkInputSegments(reader, nodes, false, [&](const Polygon& polygon, int first, int second, int cls) {
            file << ++running << " " << numbers[static_cast<std::size_t>(first)] << " "
                 << numbers[static_cast<std::size_t>(second)] << "   " << segmentCode(polygon, cls) << "\n";
        });
    if (walk != SegmentWalk::Complete) {
        // A partly written file is closed before the walk's error is reported.
        file.close();
        return reportSegmentWalk(walk, mismatchText);
    }

    std::cout << "  --> holes" << std::endl;
    const std::vector<Point2D> holes = collectHolePoints(reader);
    file << holes.size() << "\n";
    for (std::size_t h = 0; h < holes.size(); ++h)
        file << h + 1 << " " << std::setw(11) << holes[h].x << " " << std::setw(11) << holes[h].y << "\n";
    // The final line declares zero regions.
    file << "0" << "\n";
    return meshpass::closeDebugFile(file, path);
}

int TriangleTriangulator::writeResultFiles(const triangulateio& out, const std::string& base)
{
    const int failed =
        writeDebugFile(base + ".node", [&out](std::ostream& file) {
            // Each point line ends with a boundary marker of 1.
            file << out.numberofpoints << " 2 " << out.numberofpointattributes << " 1" << "\n";
            for (int i = 0; i < out.numberofpoints; ++i)
                file << i + 1 << " " << out.pointlist[2 * i] << " " << out.pointlist[2 * i + 1] << " 1 " << "\n";
        }) ||
        writeDebugFile(base + ".ele", [&out](std::ostream& file) {
            file << out.numberoftriangles << " " << out.numberofcorners << " " << out.numberoftriangleattributes
                 << "\n";
            for (int t = 0; t < out.numberoftriangles; ++t) {
                file << t + 1;
                for (int c = 0; c < out.numberofcorners; ++c)
                    file << " " << out.trianglelist[t * out.numberofcorners + c];
                for (int a = 0; a < out.numberoftriangleattributes; ++a)
                    file << " " << out.triangleattributelist[t * out.numberoftriangleattributes + a];
                file << "\n";
            }
        }) ||
        writeDebugFile(base + ".edge", [&out](std::ostream& file) {
            file << out.numberofedges << "  " << "1" << "\n";
            for (int e = 0; e < out.numberofedges; ++e) {
                file << e + 1 << "  " << out.edgelist[2 * e] << " " << out.edgelist[2 * e + 1] << "  "
                     << (out.edgemarkerlist != nullptr ? out.edgemarkerlist[e] : 0) << "\n";
            }
        }) ||
        writeDebugFile(base + ".neigh", [&out](std::ostream& file) {
            file << out.numberoftriangles << "  " << out.numberofcorners << "\n";
            for (int t = 0; t < out.numberoftriangles; ++t) {
                file << t + 1 << "  ";
                if (out.neighborlist != nullptr) {
                    for (int k = 0; k < 3; ++k)
                        file << " " << out.neighborlist[3 * t + k];
                }
                file << "\n";
            }
        });
    return failed ? 1 : 0;
}
