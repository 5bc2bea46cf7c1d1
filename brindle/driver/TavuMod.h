#pragma once
// TavuMod: the builder of the two-dimensional surface model of one run. It owns
// the data that the build steps share: shifts, names, paths, debug level and
// the spacing block. InitSim runs the build.
//
// This version checks and copies the model's input files into the model
// directory and then stops: the rest of the surface model build (sewer model,
// model preparation, triangulation, mesh processing and output) is not
// available yet, and InitSim reports that and fails.

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"
#include "brindle/preparation/SpacingParameters.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/readers/ClassTable.h"
#include "brindle/readers/OrigPointList.h"
#include "brindle/readers/PolygonFileReader.h"

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <vector>

struct ExchangeNodeLists;
struct LineSegment;
struct MeshProcessingState;
struct NodeBinGrid;
struct PolygonNumberLookup;

class TavuMod {
public:
    TavuMod(int debuglevel, double xshift, double yshift, double zshift);
    explicit TavuMod(int debuglevel);
    ~TavuMod();
    TavuMod(const TavuMod&) = delete;
    TavuMod& operator=(const TavuMod&) = delete;

    // The whole surface model build; 0 when the model was built and written,
    // 1 after a reported failure.
    int InitSim(int triangulator, int shapefileExport, int geodatabaseExport, std::string modelName,
                std::string elevationDataDirectory, std::string modelOutputName, double resolution,
                double superbinSpacing, double criticalNodeShiftDistance, double generalizationDistance,
                double generalizationDistanceEdges, double interpolationSpacing, double maxTriangleSize,
                double smoothingLength, double smoothingStretch, double curbUncertainty, double deletePeaksValue,
                double sinkSmoothDepth, std::string houseConnectionMode);

    // With debuglevel > 0: stores the current time in lastTime and writes a line
    // of 46 '#', then text directly followed by the ctime text, then an empty line.
    void logTime(std::string text, time_t& lastTime) const;

    // Copies a file into the model directory under fileName, replacing an existing
    // one. A failed copy raises the file-system error.
    void copyToModelDirectory(std::string sourcePath, std::string fileName) const;

    // Read access for the steps of the build and for tests.
    Point2D getShift() const { return shift; }
    double getZshift() const { return zshift; }
    int getDebuglevel() const { return debuglevel; }
    const std::string& getModelName() const { return modelName; }
    const std::string& getElevationDataDirectory() const { return elevationDataDirectory; }
    const std::string& getHouseConnectionMode() const { return houseConnectionMode; }
    const std::string& getExchangeLabel() const { return exchangeLabel; }
    const std::string& getModelDirectory() const { return modelDirectory; }
    const std::string& getModelOutputName() const { return modelOutputName; }
    const SpacingParameters& getSpacing() const { return spacing; }

    // ---- Mesh processing and terrain attributes (brindle/driver/MeshProcessing.cpp, brindle/mesh) ----
    // The processing of the refined mesh, up to the written model. 0, or 1
    // after a reported failure.
    int processTriangleMesh(std::string modelName, int debuglevel, double smoothingLength, double smoothingStretch,
                            double curbUncertainty, std::string modelDirectory, double deletePeaksValue,
                            double sinkSmoothDepth, std::vector<std::int32_t>& breaklineIds, ExchangeNodeLists& lists);
    // Its steps from the stretch check to the puddles; state keeps the bin
    // grid, the lookup and the area nodes for the steps after them.
    int processMeshTerrain(MeshProcessingState& state, std::string modelName, int debuglevel, double smoothingLength,
                           double smoothingStretch, double curbUncertainty, std::string modelDirectory,
                           double deletePeaksValue, double sinkSmoothDepth, std::vector<std::int32_t>& breaklineIds);
    // The attribute pass over the mesh. 0, or 1 after a reported failure.
    int calculateAttributes(double cellSize, NodeBinGrid& grid, Point2D gridMin, Point2D gridMax,
                            double smoothingLength, double smoothingStretch, double clearance,
                            PolygonNumberLookup& lookup, Point2D flightDirection, double deletePeaksValue,
                            std::string circleFile, std::string ellipseFile, std::string exceptionFile,
                            double sinkDepth, std::vector<PolygonNode>& areaNodes, int debuglevel);
    void findConstrainingSegments(NodeBinGrid& grid, PolygonNumberLookup& lookup);
    void removeOrigPointsNearBreaklines(NodeBinGrid& grid, std::vector<LineSegment>& segments, double clearance,
                                        PolygonNumberLookup& lookup);
    void findOrigPoints(OrigPointList& points, NodeBinGrid& grid);
    // 0, or 1 when a debug file cannot be written (reported).
    int computeSmoothingEllipses(std::vector<LineSegment>& segments, NodeBinGrid& grid, double smoothingLength,
                                 double smoothingStretch, double cellSize, Point2D gridMin, Point2D origin,
                                 PolygonNumberLookup& lookup, std::string circleFile, std::string ellipseFile,
                                 int debuglevel);
    // 0, or 1 when the exception file cannot be written (reported).
    int calculateZValues(OrigPointList& points, NodeBinGrid& grid, double smoothingLength, double cellSize,
                         Point2D flightDirection, double deletePeaksValue, std::string exceptionFile, int debuglevel);
    // exceptionFile: the open zexception.dat, or null when none is written.
    void calculateTriangleZ(OrigPointList& points, NodeBinGrid& grid, double smoothingLength, double cellSize,
                            Point2D flightDirection, int triangle, int& exceptionCount, double deletePeaksValue,
                            int debuglevel, std::ostream* exceptionFile);
    void fillPuddles(std::vector<PolygonNode>& areaNodes, std::vector<Polygon> areaPolygons);

    // Model data the mesh processing reads and writes.
    PolygonFileReader polygonReader;        // input polygons and their index lists by kind
    ClassTable classTable;                  // ground and segment classes
    std::vector<PolygonNode> polygonNodes;  // vertices of all rings: the triangulation input
    TriangleNet triangleNet;                // the mesh
    std::vector<std::int32_t> breaklineIds; // ids of the street polygons
    std::vector<Polygon> areaPolygons;      // ground-type, kalvor and fill areas, street boundaries
    OrigPointList origPoints;               // input elevation points
    // ---- end of mesh processing ----

private:
    BoundingBox modelBox;           // box of the model input; set by the model preparation
    Point2D shift;                  // (xshift, yshift), subtracted from every input x and y
    double zshift;                  // added to every input elevation
    double largeValue;              // magnitude with which empty boxes are started
    double holeStartHeight;         // height of hole polygons until they get one
    Point2D extraOffset;            // added when points move back to model coordinates
    std::string modelName;          // the input folder is modelName + ".def"
    std::string elevationDataDirectory;
    std::string houseConnectionMode; // "m" or "h"
    std::string exchangeLabel;      // header label of the inlet exchange-node file
    std::string modelDirectory;     // model output name + ".model"
    std::string modelOutputName;
    int32_t debuglevel;
    SpacingParameters spacing;
};
