#pragma once
// Reads the polygon files of a model (listed in the polygon meta file) and
// the river polygon file, numbers the polygons, turns the rings and lines into
// node chains in the model's PolygonNode list and sorts the registered
// polygons into index lists by type. Ground-type, kalvor and resolution areas
// stay point lists and go to the caller's area and resolution lists.

#include <fstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Common/BoundingBox.h"
#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/readers/ClassTable.h"

struct SpacingParameters;

class PolygonFileReader {
public:
    PolygonFileReader();
    ~PolygonFileReader();
    PolygonFileReader(const PolygonFileReader&) = delete;
    PolygonFileReader& operator=(const PolygonFileReader&) = delete;

    // 0 when the meta file can be opened, else 1 (reported).
    int setInputFiles(std::string inputFolderName, std::string metaFilePath);
    // Mode 0: the polygon files of the meta file; mode 1: the river polygon
    // file, when there is one. 0 on success, 1 after a reported error.
    int readPolygonFiles(std::string folder, BoundingBox& modelBox, ClassTable& classTable, Point2D shift,
                         std::vector<PolygonNode>& nodes, int debugLevel, int mode,
                         std::vector<Polygon>& areaPolygons, std::vector<Polygon>& resolutionPolygons);
    // Appends the listed file names; 1 when the list element was found, else 0.
    int readPolygonMetaFile(std::string path, std::vector<std::string>& fileNames);
    // Reads one polygon file; 0, or 1 after a reported error.
    int readPolygonXml(std::string path, std::vector<Polygon>& polygons, ClassTable& classTable);
    // Appends the point children of element to the polygon; throws MsgException.
    void readPolygonPoints(const pugi::xml_node& element, ClassTable& classTable, Polygon& polygon, int gisOid,
                           std::string layerName);
    // More than 1 point for the line types (3, 11), more than 2 for the others.
    static bool hasMinimumPointCount(int type, int pointCount);
    int clear();

    // Switches off polygons whose rings run through the same aid-grid cells as
    // the ring of an earlier polygon of the same index list.
    void removeDuplicatePolygons(BoundingBox box, SpacingParameters spacing, std::vector<PolygonNode>& nodes,
                                 std::vector<int> list1, std::vector<int> list2, std::vector<int> list3,
                                 std::vector<int> list4, std::vector<int> list5);
    void deactivateDuplicateRings(std::vector<int> indexList);
    int maxRingSize(std::vector<int> indexList);

    std::string metaFileName;
    std::string riverFileName;
    std::ifstream metaFileStream;
    std::ifstream riverFileStream;
    std::vector<Polygon> polygons;
    std::vector<int> numBpolygons;
    std::vector<int> housePolygonIndices;
    std::vector<int> breaklinePolygonIndices;
    std::vector<int> fillPolygonIndices;
    std::vector<int> riverPolygonIndices;
    std::vector<int> courtyardPolygonIndices;
    std::vector<int> controlSectionPolygonIndices;

private:
    // Reads one polygon file; the river polygon file also knows the group
    // type "rivers" (river polygons).
    int readPolygonFile(const std::string& path, std::vector<Polygon>& polygons, ClassTable& classTable,
                        bool riverFile);

    // The shift of the run being read; the points of every polygon read must
    // lie in the model's range after it.
    Point2D shift_ = Point2D(0.0, 0.0);

    // Polygon numbers continue across the runs of one build, so that no two
    // polygons share a segment code.
    int numberedPolygons_ = 0;
};

// True when b holds the entries of a in the same cyclic order, in either direction.
bool isSameCycle(std::vector<int> a, std::vector<int> b);
