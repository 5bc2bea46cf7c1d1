// The processing of the refined mesh: topology and order, area polygons,
// triangle attributes, street boundaries and puddles, then the sewer coupling
// and the model output.

#include "brindle/driver/MeshProcessing.h"
#include "brindle/output/ModelFileNames.h"

#include "Common/Reporting.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/mesh/Decimation.h"
#include "brindle/preparation/PolygonCleaning.h"
#include "brindle/readers/StreetBoundaryReader.h"

#include <cmath>
#include <iostream>
#include <sstream>

int TavuMod::processTriangleMesh(std::string /*modelName*/, int debuglevel_, double smoothingLength,
                                 double smoothingStretch, double curbUncertainty, std::string modelDirectory_,
                                 double deletePeaksValue, double sinkSmoothDepth,
                                 std::vector<std::int32_t>& breaklineIds_, ExchangeNodeLists& lists)
{
    MeshProcessingState state;
    const int status = processMeshTerrain(state, debuglevel_, smoothingLength, smoothingStretch,
                                          curbUncertainty, modelDirectory_, deletePeaksValue, sinkSmoothDepth,
                                          breaklineIds_);
    if (status != 0)
        return 1;

    int result = 0;
    // Exchange nodes: the nearest manholes, the triangles around every node and
    // the two exchange-node files.
    if (processExchangeNodes(lists, state.grid, state.gridMin, state.cellSize, modelDirectory_, state.stamp) != 0) {
        result = 1;
    } else {
        endStage("exchange nodes");
        result = memoryCheck.check(MemoryStep::ModelFiles);
    }
    if (result == 0) {
        // Display decimation, then the mesh goes back into model coordinates.
        decimateForDisplay(triangleNet);
        endStage("display decimation");
        triangleNet.translate(triangleNet.origin);
        calculateXyBoxes(polygonReader, polygonNodes);
        assignBoundaryPolygons(polygonReader, triangleNet);
        endStage("boundary polygons");
        currentStep = "the output of the model files";
        result = writeModelFiles(modelDirectory_, debuglevel_);
        logTime("finished outputting final modeling results ...", state.stamp);
        if (result == 0)
            endStage("model files");
    }

    state.lookup.numbers.clear();
    state.grid.clearLists();
    return result;
}

int TavuMod::processMeshTerrain(MeshProcessingState& state, int debuglevel_,
                                double smoothingLength, double smoothingStretch, double curbUncertainty,
                                std::string modelDirectory_, double deletePeaksValue, double sinkSmoothDepth,
                                std::vector<std::int32_t>& breaklineIds_)
{
    const double L = smoothingLength;

    // Stretch check: the bounds themselves are accepted.
    double s = std::fabs(smoothingStretch);
    if (s < 0.1 || s > 10.0)
        setValueAndWarn(s, "stretch changed to ", 1.0);
    state.stretch = s;

    // Half axes of the smoothing ellipse, breakline clearance, radius.
    const double a = L * std::sqrt(s);
    const double b = L / std::sqrt(s);
    double clearance = curbUncertainty;
    if (L > 0.0)
        clearance = std::min(b, std::min(a, curbUncertainty));
    state.clearance = clearance;

    // The radius sizes the bin grid: a mesh without triangles or without a
    // usable mean area has none.
    if (triangleNet.triangleCount <= 0 || triangleNet.triangleList.empty())
        return reportError("Error: the triangle mesh holds no triangles", 1);
    const double meanArea = triangleNet.averageArea;
    if (!(std::isfinite(meanArea) && meanArea > 0.0)) {
        std::ostringstream text;
        text << "Error: the mean triangle area of the mesh is not a positive number: " << meanArea;
        return reportError(text.str(), 1);
    }
    const double radius = std::max(0.5 * L, std::sqrt(2.0 * meanArea));
    state.cellSize = radius;

    if (debuglevel_ > 0 && triangleNet.writeStatistics() != 0)
        return 1;

    // Elevation points into the mesh frame.
    const Point2D origin = triangleNet.origin;
    origPoints.subtractOffset(origin);

    // Topology and order.
    triangleNet.computeNeighbourEdges();
    logTime("finished updating topology og triangle grid ...", state.stamp);
    triangleNet.resortTriangles();
    logTime("finished resorting triangle grid ...", state.stamp);
    endStage("topology and order");

    // Rings of the area polygons, relative to the mesh origin.
    if (prepareAreaPolygons(state.lookup, polygonReader, polygonNodes, breaklineIds_, state.areaNodes, areaPolygons,
                            origin) != 0)
        return 1;
    endStage("area polygons");

    if (debuglevel_ > 0) {
        std::cout << "more smoothing in flight direction: ?????" << std::endl;
        std::cout << "enter x-component of flight direction:     disabled!!!"
                  << "enter y-component of flight direction:     disabled!!!" << std::endl;
        std::cout << "smooothing ellipse with half axes " << a << "  and  " << b << std::endl << std::endl;
    }
    const Point2D flightDirection(0.0, 0.0);

    const std::string circleFile = modelDirectory_ + "/" + modelfile::smoothingCircles;
    const std::string ellipseFile = modelDirectory_ + "/" + modelfile::smoothingEllipses;
    const std::string exceptionFile = modelDirectory_ + "/" + modelfile::elevationExceptions;
    logTime("start calculating attributes for triangles ...", state.stamp);

    // Grid box: the elevation points widened to cover the mesh.
    Point2D boxMin;
    Point2D boxMax;
    if (origPoints.getBoundingBox(boxMin, boxMax) != 0)
        return 1;
    const Point2D netExtent = triangleNet.upperCorner - origin;
    boxMin.x = std::min(boxMin.x, 0.0);
    boxMin.y = std::min(boxMin.y, 0.0);
    boxMax.x = std::max(boxMax.x, netExtent.x);
    boxMax.y = std::max(boxMax.y, netExtent.y);
    state.gridMin = boxMin;

    if (calculateAttributes(radius, state.grid, boxMin, boxMax, L, s, clearance, state.lookup, flightDirection,
                            deletePeaksValue, circleFile, ellipseFile, exceptionFile, sinkSmoothDepth,
                            state.areaNodes, debuglevel_) != 0)
        return 1;
    logTime("finished calculating attributes for triangles ...", state.stamp);
    endStage("attributes: areas, nodes, classes");

    // Street boundaries, then the puddles in them; without the file (or
    // without outlines in it) every triangle is dry.
    if (readStreetBoundaries(state.areaNodes, areaPolygons, origin) == 2)
        return 1;
    fillPuddles(state.areaNodes, areaPolygons);
    endStage("street boundaries and puddles");
    return 0;
}
