#pragma once
// Fixtures of the terrain tests: hand-made triangle nets on a square grid,
// and small models that are meshed with the Triangle-library triangulator and
// then processed like a model build does.

#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/driver/MeshProcessing.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "brindle/preparation/AreaGrid.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/sewer/ExchangeNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace terrain {

namespace fs = std::filesystem;

// ---- Hand-made nets --------------------------------------------------------

// A net of the given nodes (relative to origin) and counter-clockwise
// triangles, with neighbours across edges as the topology pass leaves them;
// triangles not renumbered.
inline TriangleNet makeNet(const std::vector<Point2D>& nodes, const std::vector<std::array<int, 3>>& triangles,
                           Point2D origin = Point2D(0.0, 0.0))
{
    TriangleNet net;
    for (Point2D p : nodes) {
        MeshNode node;
        node.location = p;
        net.nodeList.push_back(node);
    }
    BoundingBox box;
    box.initEmpty(1e10);
    for (Point2D p : nodes)
        box.extend(p);
    for (const auto& c : triangles) {
        MeshTriangle t;
        for (int k = 0; k < 3; ++k)
            t.vertices[k] = c[static_cast<std::size_t>(k)] + 1;
        t.reset();
        t.updateGeometry(net.nodeList);
        net.totalArea += t.area;
        net.triangleList.push_back(t);
    }
    // Neighbours listed in any order, as a mesher does.
    std::map<std::pair<int, int>, std::vector<int>> edges;
    for (int t = 0; t < static_cast<int>(net.triangleList.size()); ++t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            int a = tri.vertices[k];
            int b = tri.vertices[(k + 1) % 3];
            if (a > b)
                std::swap(a, b);
            edges[{a, b}].push_back(t);
        }
    }
    for (const auto& e : edges) {
        if (e.second.size() != 2)
            continue;
        for (int s = 0; s < 2; ++s) {
            MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(e.second[static_cast<std::size_t>(s)])];
            for (int k = 0; k < 3; ++k) {
                if (tri.neighbours[k] < 0) {
                    tri.neighbours[k] = e.second[static_cast<std::size_t>(1 - s)];
                    break;
                }
            }
        }
    }
    net.triangleCount = static_cast<int>(net.triangleList.size());
    net.nodeCount = static_cast<int>(net.nodeList.size());
    net.computeNeighbourEdges();
    net.origin = origin;
    net.upperCorner = origin + box.max;
    net.averageArea = net.triangleCount > 0 ? net.totalArea / net.triangleCount : 0.0;
    return net;
}

// nx * ny squares of side h, each cut into two counter-clockwise triangles:
// square (i, j) gives triangle 2 * (i + j * nx) with the corners (i, j),
// (i + 1, j), (i + 1, j + 1) and triangle 2 * (i + j * nx) + 1 with (i, j),
// (i + 1, j + 1), (i, j + 1). Node (i, j) is i + j * (nx + 1).
inline TriangleNet gridNet(int nx, int ny, double h, Point2D origin = Point2D(0.0, 0.0))
{
    std::vector<Point2D> nodes;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            nodes.push_back(Point2D(i * h, j * h));
    auto nodeAt = [nx](int i, int j) { return i + j * (nx + 1); };
    std::vector<std::array<int, 3>> triangles;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            triangles.push_back({nodeAt(i, j), nodeAt(i + 1, j), nodeAt(i + 1, j + 1)});
            triangles.push_back({nodeAt(i, j), nodeAt(i + 1, j + 1), nodeAt(i, j + 1)});
        }
    }
    return makeNet(nodes, triangles, origin);
}

// The triangle of a grid net across whose edge k lies neighbour n; -1 none.
inline int edgeTo(const MeshTriangle& t, int n)
{
    for (int k = 0; k < 3; ++k)
        if (t.neighbours[k] == n)
            return k;
    return -1;
}

// Puts the shared edge of the neighbours a and b on an input segment of
// polygon, on both sides.
inline void constrainBetween(TriangleNet& net, int a, int b, int polygon)
{
    MeshTriangle& ta = net.triangleList[static_cast<std::size_t>(a)];
    MeshTriangle& tb = net.triangleList[static_cast<std::size_t>(b)];
    ASSERT_GE(edgeTo(ta, b), 0);
    ta.edgePolygon[edgeTo(ta, b)] = polygon;
    tb.edgePolygon[edgeTo(tb, a)] = polygon;
}

inline LineSegment netSegment(const TriangleNet& net, int a, int b, int code)
{
    if (a > b)
        std::swap(a, b);
    LineSegment s;
    s.setWithNodes(a, b, net.nodeList[static_cast<std::size_t>(a)].location,
                   net.nodeList[static_cast<std::size_t>(b)].location);
    s.segmentCode = code;
    return s;
}

inline MeshNode elevationPoint(Point2D p, double z, int weight = 1)
{
    MeshNode n;
    n.location = p;
    n.z = z;
    n.weight = static_cast<std::int16_t>(weight);
    return n;
}

inline void setPoints(OrigPointList& list, const std::vector<MeshNode>& points)
{
    list.points.assign(points.begin(), points.end());
    list.count = static_cast<std::int32_t>(points.size());
}

// A class table with the given segment classes (class -> overflow height)
// and ground classes 0 to 9, written into dir and read.
inline void loadClassTable(ClassTable& table, const e2e::TempDir& dir, const std::map<int, double>& segmentClasses)
{
    std::string text = "<?xml version=\"1.0\"?>\n<TavuSim_table>\n<groundclasses>";
    for (int g = 0; g < 10; ++g)
        text += "<class num=\"" + std::to_string(g) + "\"/>";
    text += "</groundclasses>\n<segmentclasses>";
    for (const auto& c : segmentClasses)
        text += "<class num=\"" + std::to_string(c.first) + "\" overflowh=\"" + std::to_string(c.second) + "\"/>";
    text += "</segmentclasses>\n</TavuSim_table>\n";
    const std::string path = dir.write("table.xml", text).string();
    ASSERT_EQ(table.setTableFile(path), 0);
    ASSERT_EQ(table.readTable(), 0);
}

// ---- Meshed models -----------------------------------------------------------

struct Settings {
    double smoothingLength = 2.0;
    double smoothingStretch = 1.0;
    double curbUncertainty = 0.3;
    double deletePeaks = 0.0;
    double sinkDepth = 0.0;
};

struct Outcome {
    int status = -1;
    std::string out;
    std::vector<tidewell::Note> notes;
    std::vector<std::string> faults;
};

// One model: polygons in the builder's reader (in the shifted frame, as the
// model preparation leaves them), elevation points, a class table, meshed in
// two passes and processed in a temporary working directory.
class TerrainModel {
public:
    explicit TerrainModel(int debuglevel = 0, Point2D shift = Point2D(0.0, 0.0))
        : cwd_(dir.path()), mod(debuglevel, shift.x, shift.y, 0.0), shift_(shift)
    {
        modelDirectory = (dir.path() / "m.model").string();
        fs::create_directories(modelDirectory);
        loadClassTable(mod.classTable, dir, {{0, 0.2}, {1, 0.5}, {2, 0.1}});
    }

    // Input coordinates: the shift is subtracted as the readers do.
    Point2D shifted(Point2D p) const { return p - shift_; }

    int node(Point2D input)
    {
        const Point2D p = shifted(input);
        for (std::size_t i = 0; i < mod.polygonNodes.size(); ++i)
            if (mod.polygonNodes[i].x == p.x && mod.polygonNodes[i].y == p.y)
                return static_cast<int>(i);
        appendPolygonNode(p, mod.polygonNodes);
        return static_cast<int>(mod.polygonNodes.size()) - 1;
    }

    // A polygon (input coordinates) with nodes every spacing metres along its
    // segments; rings are closed. Registered in the index list of its type.
    Polygon& add(int type, const std::vector<Point2D>& corners, int cls, double spacing = 2.0)
    {
        PolygonFileReader& reader = mod.polygonReader;
        Polygon p;
        p.type = type;
        p.id = static_cast<int>(reader.polygons.size()) + 1;
        p.listIndex = static_cast<int>(reader.polygons.size());
        p.valid = true;
        p.active = true;
        std::vector<Point2D> chain = corners;
        const bool closed = isClosedType(type);
        if (closed)
            chain.push_back(corners.front());
        for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
            const Point2D a = chain[k];
            const Point2D d = chain[k + 1] - a;
            const int parts = std::max(1, static_cast<int>(std::ceil(d.length() / spacing - 1e-9)));
            for (int i = 0; i < parts; ++i) {
                p.ring.push_back(node(Point2D(a.x + d.x * i / parts, a.y + d.y * i / parts)));
                p.segmentClasses.push_back(cls);
            }
        }
        p.ring.push_back(node(chain.back()));
        p.segmentClasses.push_back(closed ? -1 : cls);
        for (int n : p.ring)
            mod.polygonNodes[static_cast<std::size_t>(n)].polygonIndices.push_back(p.listIndex);
        const int index = p.listIndex;
        switch (type) {
        case PolygonBoundary: reader.numBpolygons.push_back(index); break;
        case PolygonStreet:
            reader.breaklinePolygonIndices.push_back(index);
            mod.breaklineIds.push_back(p.id);
            break;
        case PolygonFill: reader.fillPolygonIndices.push_back(index); break;
        case PolygonControlSection: reader.controlSectionPolygonIndices.push_back(index); break;
        default: break;
        }
        reader.polygons.push_back(p);
        return reader.polygons.back();
    }

    // An area polygon (ground-type or kalvor area) as the polygon reader keeps
    // it: a point list in the shifted frame.
    Polygon& addArea(int type, const std::vector<Point2D>& corners, int groundClass, const std::string& name = "")
    {
        Polygon p;
        p.type = type;
        p.groundClass = groundClass;
        p.kalvorAreaName = name;
        for (Point2D c : corners)
            p.points.push_back(shifted(c));
        mod.areaPolygons.push_back(p);
        return mod.areaPolygons.back();
    }

    void rectangleBoundary(double x0, double y0, double x1, double y1)
    {
        add(PolygonBoundary, {Point2D(x0, y0), Point2D(x1, y0), Point2D(x1, y1), Point2D(x0, y1)}, 0);
    }

    void pointsOnGrid(double x0, double y0, double x1, double y1, double step,
                      const std::function<double(Point2D)>& z, int weight = 1)
    {
        for (double y = y0; y <= y1 + 1e-9; y += step)
            for (double x = x0; x <= x1 + 1e-9; x += step)
                point(Point2D(x, y), z(Point2D(x, y)), weight);
    }

    void point(Point2D input, double z, int weight = 1)
    {
        mod.origPoints.points.push_back(elevationPoint(shifted(input), z, weight));
        mod.origPoints.count = static_cast<std::int32_t>(mod.origPoints.points.size());
    }

    // Both triangulation passes under a uniform target area.
    int triangulate(double maxArea)
    {
        calculateXyBoxes(mod.polygonReader, mod.polygonNodes);
        calculateSegments(mod.polygonReader, mod.polygonNodes);
        BoundingBox box;
        box.initEmpty(1e10);
        for (const PolygonNode& n : mod.polygonNodes)
            box.extend(n.point());
        AreaGrid grid;
        grid.nx = 2;
        grid.ny = 2;
        grid.cellSize = std::max(box.size().x, box.size().y) / 2.0 + 1.0;
        grid.min = box.min;
        grid.max = box.min + Point2D(2 * grid.cellSize, 2 * grid.cellSize);
        grid.values.assign(4, 1.0);
        testing::internal::CaptureStdout();
        int status = 0;
        {
            TriangleTriangulator triangulator(0, false);
            status = triangulator.buildMesh(mod.polygonReader, mod.polygonNodes, mod.triangleNet, maxArea, "m");
            if (status == 0)
                status = mod.triangleNet.assignGridValues(grid, mod.polygonReader, {}, {}, "", maxArea, false);
            if (status == 0)
                status = triangulator.refineMesh(mod.triangleNet, maxArea, "m");
        }
        testing::internal::GetCapturedStdout();
        return status;
    }

    Outcome process(const Settings& s)
    {
        return recorded([&] {
            return mod.processMeshTerrain(state, mod.getDebuglevel(), s.smoothingLength, s.smoothingStretch,
                                          s.curbUncertainty, modelDirectory, s.deletePeaks, s.sinkDepth,
                                          mod.breaklineIds);
        });
    }

    // The whole processing as the build calls it.
    Outcome processWhole(const Settings& s)
    {
        ExchangeNodeLists lists;
        return recorded([&] {
            return mod.processTriangleMesh("m", mod.getDebuglevel(), s.smoothingLength, s.smoothingStretch,
                                           s.curbUncertainty, modelDirectory, s.deletePeaks, s.sinkDepth,
                                           mod.breaklineIds, lists);
        });
    }

    // Centroid of a triangle in input coordinates (before the mesh is moved
    // back, centroids are relative to the mesh origin).
    Point2D centroid(const MeshTriangle& t) const { return t.centroidPoint + mod.triangleNet.origin + shift_; }

    e2e::TempDir dir;

private:
    // The status of run, with the console and the host notes it produced.
    template <typename Run>
    Outcome recorded(Run run)
    {
        Outcome o;
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        o.status = run();
        o.out = testing::internal::GetCapturedStdout();
        o.notes = rec.notes();
        o.faults = e2e::faults(rec);
        return o;
    }

    e2e::InFolder cwd_;

public:
    TavuMod mod;
    MeshProcessingState state;
    std::string modelDirectory;

private:
    Point2D shift_;
};

// The texts of the notes of one type, in the order sent.
using e2e::noteTexts;

} // namespace terrain
