#pragma once
// TavuMod: the builder of the two-dimensional surface model of one run. It owns
// the data that the build steps share: the polygons and their node list, the
// class table, the mesh, the area and resolution polygons, the elevation
// points, the exporters, shifts, names, paths, debug level and the spacing
// block. InitSim runs the build; the steps of the build are operations of
// this object or receive it and work on its members directly.

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/driver/BuildStageRecorder.h"
#include "brindle/memorycheck/MemoryCheck.h"
#include "brindle/driver/RunStop.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/output/exporters/AbstractTriangleNetExporter.h"
#include "brindle/preparation/AreaGrid.h"
#include "brindle/preparation/BaseGrid.h"
#include "brindle/preparation/PolygonRepair.h"
#include "brindle/preparation/SpacingParameters.h"
#include "brindle/readers/ClassTable.h"
#include "brindle/readers/NodeFileReader.h"
#include "brindle/readers/OrigPointList.h"
#include "brindle/readers/PolygonFileReader.h"
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/sewer/ExchangeNode.h"

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The polygon repair passes that the model preparation runs between its
// cleaning passes: the crossing pass (segment intersections, run three times)
// and the snapping pass (nodes onto segments, run twice). Each ends with the
// merge of coincident nodes. Tests may put recording passes in their place.
struct PolygonRepairPasses {
    using CrossingPass = void (*)(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                  SpacingParameters spacing, double tolerance, BoundingBox box, Point2D offset,
                                  int debuglevel);
    using SnappingPass = void (*)(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                  SpacingParameters spacing, double tolerance, BoundingBox box, int debuglevel);

    CrossingPass resolveSegmentIntersections = ::resolveSegmentIntersections;
    SnappingPass resolveNodesOnSegments = ::resolveNodesOnSegments;
};

struct LineSegment;
struct MeshProcessingState;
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

    // Model preparation: reads the class table, the elevation points and the
    // polygons, cleans the polygons into the triangulation input, fills the
    // area raster and writes boundary.xy. 0, or 1 after a reported failure.
    // Hands over polygonNodes, origPoints, the area raster corners and the
    // model box in the shifted frame (input minus xshift and yshift), which is
    // the frame of the mesh.
    int prepareModel(SpacingParameters spacing, double zShift, bool triangleTriangulator, AreaGrid& areaGrid);

    // Steps of the model preparation.
    int locateInputFiles(BoundingBox& box, PolygonFileReader& reader, ClassTable& table);
    Point2D shiftToLocalOrigin(BoundingBox& box, NodeFileReader& points);
    // Debug dump "pol<stage>.dat" of every ring in the input frame; only with
    // debuglevel > 0. 1 (reported) when the file cannot be written.
    int writePolygonDump(int stage, Point2D origin);
    void binNodesAndGradient(NodeFileReader& points, BoundingBox box, BaseGrid& vertexGrid, BaseGrid& pointGrid,
                             int& nx, int& ny, SpacingParameters& spacing, std::int16_t mode);
    void determineHoleHeights(const BaseGrid& vertexGrid, const BaseGrid& pointGrid,
                              const std::vector<int>& indices, NodeFileReader& points, int nx, int ny,
                              double searchDistance);
    int outputTriangulationData(AreaGrid& grid, int nx, int ny, double cellSize, BoundingBox box,
                                const BaseGrid& pointGrid, Point2D origin);
    // Writes boundary.xy into the model directory and hands the houses and
    // walls to every exporter. 1 when the file cannot be written (reported) or
    // an exporter fails.
    int writeBoundary(std::vector<int>& houseIndices, const std::vector<int>& boundaryIndices,
                      const std::vector<int>& courtyardIndices);

    // Breakline dump: the number of ids, then every id followed by two blanks.
    // 1 (reported) when the file cannot be written.
    int writeBreaklineIds(const std::string& path) const;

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

    // The model data, in construction order. The build steps read and write it.
    std::vector<AbstractTriangleNetExporter*> exporters; // owned; shapefile exporter first
    PolygonFileReader polygonReader;        // input polygons and their index lists by kind
    ClassTable classTable;                  // ground and segment classes
    std::vector<PolygonNode> polygonNodes;  // vertices of all rings: the triangulation input
    TriangleNet triangleNet;                // the mesh
    std::vector<std::int32_t> breaklineIds; // ids of the street polygons
    std::vector<Polygon> areaPolygons;      // ground-type, kalvor and fill areas, street boundaries
    std::vector<Polygon> resolutionPolygons;
    OrigPointList origPoints;               // input elevation points
    BoundingBox modelBox;                   // box of the model input; set by the model preparation
    Point2D shift;                          // (xshift, yshift), subtracted from every input x and y
    double zshift;                          // added to every input elevation
    double largeValue;                      // magnitude with which empty boxes are started
    double holeStartHeight;                 // height of hole vertices until they get one
    Point2D extraOffset;                    // added when points move back to model coordinates
    std::string modelName;                  // the input folder is modelName + ".def"
    std::string elevationDataDirectory;
    std::string houseConnectionMode;        // "m" or "h"
    std::string exchangeLabel;              // header label of the inlet exchange-node file
    std::string modelDirectory;             // the folder the model files go to: buildDirectory, or else
                                            // the model output name + ".model"
    std::string buildDirectory;             // set by the job: the unfinished folder of the model directory,
                                            // as a path through its descriptor (Common/OutputFiles.h)
    std::string modelOutputName;
    int32_t debuglevel;
    SpacingParameters spacing;

    // The polygon repair passes the preparation runs.
    PolygonRepairPasses repairPasses;

    // The step of the build that runs now, as a user reads it ("the first
    // triangulation"): a failure that the step cannot report itself, such as
    // running out of memory, is reported with it by the caller of InitSim.
    const char* currentStep = "the surface model build";

    // The memory check before every step whose memory grows with the mesh:
    // InitSim starts it before meshing; until then (a step run on its own)
    // every check passes.
    MemoryCheck memoryCheck;
    // What InitSim knows of the build before the preparation (triangulator,
    // maxtrianglesize, smoothing length, exports, where the model goes, the
    // threads), for the memory check's advice before meshing; maxArea 0
    // (a preparation run on its own): not known.
    BuildSize plannedBuild;
    // The build after the preparation as far as the polygons as read, the
    // elevation points (none: not read yet) and plannedBuild tell it
    // (MemoryCheck::AheadReader), its input mesh made, whole or in strips, where its memory
    // fits into available (addressSpace: under a limit of the address space,
    // makeInputMeshWithin); none where plannedBuild is not known. For a
    // refusal, which ends the run: the points, once their raster is taken,
    // are released to make room for the input mesh.
    std::optional<BuildSize> buildAhead(OriginalPoints* points, double available, bool addressSpace) const;

    // Told the end of every step of the build when set; none by default.
    // The end of a step is also where a stop asked for by SIGINT or SIGTERM
    // ends the build (RunStopped is thrown).
    BuildStageRecorder* stageRecorder = nullptr;
    void endStage(const char* stage)
    {
        if (stageRecorder != nullptr)
            stageRecorder->stageEnded(stage, *this);
        runstop::throwIfRequested();
    }

    // Sewer coupling and model output (brindle/sewer, brindle/output).
    // Reads the sewer description of the model's input folder into the lists
    // and writes HYDROMODEL.DAT into modelDirectory. 0, or 1 when
    // HYDROMODEL.DAT cannot be written (reported with its path). Errors in the
    // description raise MsgException.
    int processHydroModel(std::string modelDirectory, ExchangeNodeLists& lists);
    // Gives every inlet whose manhole name is "_" or names no manhole the
    // nearest manhole. 1 after "Inlets but no manholes given in city.xml file".
    int assignNearestManholes(std::vector<ExchangeNode>& inlets, std::vector<ExchangeNode>& manholes);
    // Attaches the nodes to the mesh triangles around them and writes one
    // exchange-node file to out (mode 1 manholes, 2 inlets, which also lowers
    // their triangles). 0, or 1 when out failed; the caller names the file.
    int localizeExchangeNodes(std::vector<ExchangeNode>& nodes, NodeBinGrid& grid, Point2D& gridOrigin,
                              double cellSize, std::ostream& out, std::int16_t mode, std::string label);
    // The walk of one node from the triangle that contains point outward over
    // unconstrained edges until the summed area reaches 0.9 * nodeArea;
    // collected receives the marked triangles.
    void collectExchangeTriangles(Point2D point, double nodeArea, double& summedArea, std::vector<std::int32_t>& marks,
                                  int& located, int triangle, NodeBinGrid& grid, int cell,
                                  std::vector<std::int32_t>& collected);
    // The exchange-node step of the mesh processing: moves the nodes into the
    // mesh frame, creates both exchange-node files, assigns the nearest
    // manholes and locates both lists, then checks every value of the model
    // (checkModelValues) before the files receive their lines. 0, or 1 after
    // a reported failure.
    int processExchangeNodes(ExchangeNodeLists& lists, NodeBinGrid& grid, Point2D gridOrigin, double cellSize,
                             std::string modelDirectory, time_t& stamp);
    // Sets every triangle's boundary polygon: the position in the reader's
    // boundary list of the first boundary polygon containing its centroid.
    void assignBoundaryPolygons(PolygonFileReader& reader, TriangleNet& net);
    // The last check before a model file receives data: every elevation and
    // position of the mesh (positions moved by offset into the model frame)
    // and every located manhole's surface elevation lies in the range of the
    // model files. Reports the first value beyond it, naming its triangle,
    // node or manhole; 0, or 1.
    int checkModelValues(Point2D offset, const ExchangeNodeLists* lists = nullptr) const;
    // Warns when the refined mesh holds triangles of more than twice the
    // target area set for them (TriangleNet::findOversizedTriangles), naming
    // the one furthest above it. resolutionNodes: the nodes of the
    // resolution areas' rings, in model coordinates; maxArea: maxtrianglesize.
    void warnOversizedTriangles(const std::vector<PolygonNode>& resolutionNodes, double maxArea) const;
    // Writes the model files and mesh.ply into modelDirectory and runs the
    // exporters' mesh exports; nothing when checkModelValues fails. 0, or 1 after a file could not be written
    // (reported with its path) or an exporter failed.
    int writeModelFiles(std::string modelDirectory, int debuglevel);

    // Mesh processing and terrain attributes (brindle/driver/MeshProcessing.cpp, brindle/mesh).
    // The processing of the refined mesh, up to the written model. 0, or 1
    // after a reported failure.
    int processTriangleMesh(std::string modelName, int debuglevel, double smoothingLength, double smoothingStretch,
                            double curbUncertainty, std::string modelDirectory, double deletePeaksValue,
                            double sinkSmoothDepth, std::vector<std::int32_t>& breaklineIds, ExchangeNodeLists& lists);
    // Its steps from the stretch check to the puddles; state keeps the bin
    // grid, the lookup and the area nodes for the steps after them.
    int processMeshTerrain(MeshProcessingState& state, int debuglevel, double smoothingLength,
                           double smoothingStretch, double curbUncertainty, std::string modelDirectory,
                           double deletePeaksValue, double sinkSmoothDepth, std::vector<std::int32_t>& breaklineIds);
    // The attribute pass over the mesh. 0, or 1 after a reported failure.
    int calculateAttributes(double cellSize, NodeBinGrid& grid, Point2D gridMin, Point2D gridMax,
                            double smoothingLength, double smoothingStretch, double clearance,
                            PolygonNumberLookup& lookup, Point2D flightDirection, double deletePeaksValue,
                            std::string circleFile, std::string ellipseFile, std::string exceptionFile,
                            double sinkDepth, std::vector<PolygonNode>& areaNodes, int debuglevel);
    void findConstrainingSegments(NodeBinGrid& grid, PolygonNumberLookup& lookup);
    void removeOrigPointsNearBreaklines(NodeBinGrid& grid, SegmentList& segments, double clearance,
                                        PolygonNumberLookup& lookup);
    void findOrigPoints(OrigPointList& points, NodeBinGrid& grid);
    // 0, or 1 when a debug file cannot be written (reported).
    int computeSmoothingEllipses(SegmentList& segments, NodeBinGrid& grid, double smoothingLength,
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

    TriangleNet& getTriangleNet() { return triangleNet; }
    PolygonFileReader& getPolygonReader() { return polygonReader; }
    std::vector<PolygonNode>& getPolygonNodes() { return polygonNodes; }
    std::vector<AbstractTriangleNetExporter*>& getExporters() { return exporters; }
    // Sets the names that the build otherwise takes from the control file.
    void setModelNames(std::string modelName_, std::string modelOutputName_, std::string houseConnectionMode_);

};

// Moves every node by -offset, whatever its flags.
void translatePolygonNodes(Point2D offset, std::vector<PolygonNode>& nodes);

// The ids of the polygons of the index list (indices outside the polygon list
// are skipped).
void collectBreaklineIds(PolygonFileReader& reader, const std::vector<int>& indices, std::vector<std::int32_t>& out);
