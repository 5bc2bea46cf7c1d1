#pragma once
// Writes the model as five PolygonZ shapefile layers in the model directory,
// each named after the model (the last path component of the model output
// name) with its suffix:
//   _Topo.shp            one record per triangle: Z, AClass, Overflow1-3
//   _Topo4.shp           the vertical face between two neighbouring triangles
//                        along a shared edge on or touching an input segment:
//                        Z (mean of both levels), AClass -1
//   _Topo_decimated.shp  one record per triangle not merged into another: Z, AClass
//   _Houses_Walls.shp    one record per side of a house or wall polygon
//   _Houses_Roofs.shp    one record per house or wall polygon
// Every record also has ID, its record number. A layer that cannot be
// created or written completely is reported with its path and the operation
// returns 1.

#include "brindle/output/exporters/AbstractTriangleNetExporter.h"

#include <string>
#include <vector>

class ShapefileExporter : public AbstractTriangleNetExporter {
public:
    ShapefileExporter() = default;
    ~ShapefileExporter() override = default;

    // Keeps the model directory and the model's name; always 0.
    int init(const std::string& modelDirectory, const std::string& modelOutputName) override;
    int exportTopo(TriangleNet& net) override;
    int exportTopo4(TriangleNet& net) override;
    int exportTopoDecimated(TriangleNet& net) override;
    int exportHouses(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                     std::vector<int>& houseIndices) override;

    // The path of the main file of a layer (modelfile::topoLayer, ...):
    // <model directory>/<model name><layer>.shp.
    std::string layerPath(const char* layer) const;

    // Elevation shown at corner k of triangle t: the triangle's own level when
    // one of the two edges meeting there lies on an input segment or the
    // corner's node lies on a segment, else the node's elevation.
    static double cornerElevation(const TriangleNet& net, int t, int k);

private:
    std::string outputDirectory;
    std::string modelName;  // the last path component of the model output name
};
