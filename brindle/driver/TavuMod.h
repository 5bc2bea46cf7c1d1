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
#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/readers/PolygonFileReader.h"
#include "brindle/sewer/ExchangeNode.h"

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <vector>

class AbstractTriangleNetExporter;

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

    // ---- Sewer coupling and model output (brindle/sewer, brindle/output) ----
public:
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
    // manholes and locates both lists. 0, or 1 after a reported failure.
    int processExchangeNodes(ExchangeNodeLists& lists, NodeBinGrid& grid, Point2D gridOrigin, double cellSize,
                             std::string modelDirectory, time_t& stamp);
    // Sets every triangle's boundary polygon: the position in the reader's
    // boundary list of the first boundary polygon containing its centroid.
    void assignBoundaryPolygons(PolygonFileReader& reader, TriangleNet& net);
    // Writes the model files and mesh.ply into modelDirectory and runs the
    // exporters' mesh exports. 0, or 1 after a file could not be written
    // (reported with its path) or an exporter failed.
    int writeModelFiles(std::string modelDirectory, int debuglevel);

    TriangleNet& getTriangleNet() { return triangleNet; }
    PolygonFileReader& getPolygonReader() { return polygonReader; }
    std::vector<PolygonNode>& getPolygonNodes() { return polygonNodes; }
    std::vector<AbstractTriangleNetExporter*>& getExporters() { return exporters; }
    // Sets the names that the build otherwise takes from the control file.
    void setModelNames(std::string modelName_, std::string modelOutputName_, std::string houseConnectionMode_);

private:
    TriangleNet triangleNet;
    PolygonFileReader polygonReader;
    std::vector<PolygonNode> polygonNodes;
    std::vector<AbstractTriangleNetExporter*> exporters; // owned; deleted by InitSim
    // ---- end of sewer coupling and model output ----
};
