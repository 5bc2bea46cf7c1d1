#pragma once
// An exporter writes the model in a format for display in a GIS. The builder
// owns a list of them and calls each in list order: init once at the start,
// exportHouses during the model preparation, and the three mesh exports after
// the model files. Every operation returns 0 on success; any other value is a
// failure the exporter has already reported. Arguments are passed by
// reference and nothing of them is kept after a call.

#include "Common/PolygonNode.h"

#include <string>
#include <vector>

class TriangleNet;
class PolygonFileReader;

class AbstractTriangleNetExporter {
public:
    virtual ~AbstractTriangleNetExporter() {}

    // modelDirectory is the model output name followed by ".model".
    virtual int init(const std::string& modelDirectory, const std::string& modelOutputName) = 0;
    // One feature per triangle.
    virtual int exportTopo(TriangleNet& net) = 0;
    // Features for pairs of neighbouring triangles along their shared edge.
    virtual int exportTopo4(TriangleNet& net) = 0;
    // The polygons of the decimated mesh.
    virtual int exportTopoDecimated(TriangleNet& net) = 0;
    // Walls and roofs of the polygons listed by houseIndices (houses and walls).
    virtual int exportHouses(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                             std::vector<int>& houseIndices) = 0;
};
