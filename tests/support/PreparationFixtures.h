#pragma once
// Small model inputs for the tests of the model preparation, and stand-ins for
// the polygon repair passes.
//
// The stand-ins do what the crossing and snapping passes do on input in which
// no two segments meet and no two vertices coincide: every ring keeps only its
// nodes in use, a closed ring's first node is marked as shared by its two
// ends, and segments and boxes are rebuilt. Every call is recorded, so a test
// can check when the preparation runs them and with which tolerance.
//
//   e2e::TempDir dir;
//   prepfix::writeModel(dir, {prepfix::boundary(1, {{0, 0}, {40, 0}, {40, 40}, {0, 40}})}, "x;y;z\n1;1;5\n");
//   TavuMod mod(0);
//   prepfix::setUp(mod);          // names of the model, stand-in repair passes
//   mod.prepareModel(prepfix::spacing(), 0.0, true, grid);

#include "support/EndToEnd.h"
#include "support/PolygonFileXml.h"

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/preparation/SpacingParameters.h"
#include "brindle/readers/PolygonFileReader.h"

#include <string>
#include <vector>

namespace prepfix {

struct RepairCall {
    char pass;          // 'c' crossing, 's' snapping
    double tolerance;
    BoundingBox box;
    Point2D offset;     // crossing pass only
};

inline std::vector<RepairCall>& repairCalls()
{
    static std::vector<RepairCall> calls;
    return calls;
}

inline void settleRings(PolygonFileReader& reader, std::vector<PolygonNode>& nodes)
{
    for (Polygon& polygon : reader.polygons) {
        if (polygon.type == 4 || polygon.type == 7 || polygon.type == 9)
            continue;
        if (!polygon.ring.empty() && polygon.ring.front() == polygon.ring.back() && polygon.ring.size() > 1) {
            PolygonNode& first = nodes[static_cast<std::size_t>(polygon.ring.front())];
            first.remove = 0;
            first.equalp = 1;
        }
    }
    for (Polygon& polygon : reader.polygons)
        polygon.filterNodes(nodes, 0);
    calculateSegments(reader, nodes);
    calculateXyBoxes(reader, nodes);
}

inline void crossingStandIn(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters,
                            double tolerance, BoundingBox box, Point2D offset, int)
{
    repairCalls().push_back(RepairCall{'c', tolerance, box, offset});
    settleRings(reader, nodes);
}

inline void snappingStandIn(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters,
                            double tolerance, BoundingBox box, int)
{
    repairCalls().push_back(RepairCall{'s', tolerance, box, Point2D(0.0, 0.0)});
    settleRings(reader, nodes);
}

inline PolygonRepairPasses standInRepairPasses()
{
    PolygonRepairPasses passes;
    passes.resolveSegmentIntersections = crossingStandIn;
    passes.resolveNodesOnSegments = snappingStandIn;
    return passes;
}

// One polygon of a polygon file: its group type, id, points and one segment
// class for all points; extra attributes go into the polygon element.
struct PolygonInput {
    std::string group;
    int id;
    std::vector<Point2D> points;
    int segmentClass = 0;
    std::string extra;
};

inline PolygonInput boundary(int id, std::vector<Point2D> points) { return {"boundaries", id, points, 0, ""}; }
inline PolygonInput house(int id, std::vector<Point2D> points) { return {"houses", id, points, 1, ""}; }
inline PolygonInput courtyard(int id, std::vector<Point2D> points) { return {"courtyards", id, points, 0, ""}; }

// A polygon file with one group per polygon.
inline std::string polygonFileXml(const std::vector<PolygonInput>& polygons)
{
    std::string groups;
    for (const PolygonInput& p : polygons)
        groups += polygonxml::group(p.group, polygonxml::polygon(p.id, p.points, p.segmentClass, p.extra));
    return polygonxml::file(groups);
}

// Writes the input folder m.def (class table, polygon meta file, one polygon
// file, an empty sewer description) and the node file dgm/points.xyz.
inline void writeModel(const e2e::TempDir& dir, const std::vector<PolygonInput>& polygons, const std::string& nodeFile)
{
    dir.write("m.def/table.xml",
              "<?xml version=\"1.0\"?>\n<TavuSim_table>\n  <groundclasses>\n    <class num=\"0\"/>\n"
              "  </groundclasses>\n  <segmentclasses>\n    <class num=\"0\" overflowh=\"0\"/>\n"
              "    <class num=\"1\" overflowh=\"9999\"/>\n    <class num=\"2\" overflowh=\"1\"/>\n"
              "  </segmentclasses>\n</TavuSim_table>\n");
    dir.write("m.def/polyg.xml", polygonxml::kMetaFile);
    dir.write("m.def/areas.xml", polygonFileXml(polygons));
    dir.write("m.def/city.xml", "<MERONDAL/>\n");
    dir.write("dgm/points.xyz", nodeFile);
}

// The builder's names for the model written by writeModel, the model directory
// created, and the stand-in repair passes.
inline void setUp(TavuMod& mod, const e2e::TempDir& dir)
{
    mod.modelName = "m";
    mod.elevationDataDirectory = "dgm";
    mod.modelOutputName = "out";
    mod.modelDirectory = "out.model";
    dir.mkdir("out.model");
    mod.repairPasses = standInRepairPasses();
    repairCalls().clear();
}

// Spacing block of resolution 1 with the given superbin and interpolation spacing.
inline SpacingParameters spacing(double superbin = 20.0, double interpolation = 25.0)
{
    SpacingParameters s;
    setDefaultSpacings(s, 1.0);
    s.halfSpacing = Point2D(0.0, 0.0);
    s.superbinSpacing = superbin;
    s.interpolationSpacing = interpolation;
    return s;
}

} // namespace prepfix
