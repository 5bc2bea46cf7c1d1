/*
 * Reads a model's polygon XML files, either the files listed in the meta file or the river polygon
 * file with its fixed name, and turns them into area polygons and node chains. readPolygonFile
 * checks each group and polygon for required attributes, class-table entries and coordinate range,
 * and turns every failure into a reported error. readPolygonFiles then numbers the polygons and
 * hands area types to the caller's lists with shifted points. For the other types it builds node
 * chains in the shared nodes vector and records them in polygons and the per-type index lists.
 * setInputFiles must run first, because it fixes both file names; the lists and the numbering
 * carry over between calls until clear.
 */
#include "brindle/readers/PolygonFileReader.h"

#include <iomanip>
#include <iostream>

#include "Common/InputFileAccess.h"
#include "Common/MsgException.h"
#include "Common/Reporting.h"
#include "Common/XMLReader.h"
#include "brindle/readers/ModelRange.h"
#include "brindle/services/InputFiles.h"

namespace {

// Pairs the type attribute of a polygon group with the numeric type code used everywhere else in
// this reader.
struct GroupType {
    const char* name;
    int code;
};

// The group types of a polygon file.
const GroupType kGroupTypes[] = {
    {"boundaries", 0}, {"houses", 1}, {"walls", 2}, {"streets", 3}, {"groundtypes", 4}, {"fills", 5},
    {"kalvor_areas", 7}, {"resolution_areas", 9}, {"courtyards", 10}, {"control_sections", 11},
};

// The group of river polygons (code 6), known only in the river polygon file.
const GroupType kRiverGroupType = {"rivers", 6};

// Only ground types, fills, kalvor_areas and resolution_areas read inner_ring elements; the inner
// rings of any other group type are ignored.
bool hasInnerRings(int type)
{
    return type == 4 || type == 5 || type == 7 || type == 9;
}

// The check is case-sensitive and needs at least four characters, so "a.XML" and "xml" both fail.
bool endsWithXml(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

// Builds the message suffix that locates a polygon, for example " with gis-oid = 12 in layer
// roads".
std::string where(int gisOid, const std::string& layer)
{
    return " with gis-oid = " + std::to_string(gisOid) + " in layer " + layer;
}

// A missing or unreadable attribute is thrown as a MsgException, which readPolygonFile turns into
// a reported error for the whole file.
void readRequiredDouble(const pugi::xml_node& element, const char* name, double& value, int gisOid,
                        const std::string& layer)
{
    if (!XMLReader::getAttributeDouble(element, name, value))
        throw MsgException(std::string(name) + " information is missing for a polygon" + where(gisOid, layer) + "\n");
}

// Raises the message of the first point of the polygon or of its inner rings
// that lies beyond the model's range after the shift.
void checkPointRange(const Polygon& polygon, Point2D shift, const std::string& name)
{
    for (const Point2D& p : polygon.points)
        if (!coordinatesInRange(p - shift))
            throw MsgException(coordinateRangeMessage(name, p - shift));
    // Recurses, so rings nested inside inner rings are checked as well.
    for (const Polygon& inner : polygon.innerRings)
        checkPointRange(inner, shift, name);
}

// Shifts only the outer points; callers shift the inner rings themselves with separate calls.
void shiftPoints(Polygon& polygon, Point2D shift)
{
    for (Point2D& p : polygon.points)
        p = p - shift;
}

} // namespace

PolygonFileReader::PolygonFileReader() = default;

// Empties the polygon lists and resets the numbering.
PolygonFileReader::~PolygonFileReader()
{
    clear();
}

// Opens the meta file only to prove that it can be opened. A failure is reported either as
// unreadable, with the system's reason, or as not found when the file is missing or the error
// cannot be told.
int PolygonFileReader::setInputFiles(std::string inputFolderName, std::string metaFilePath)
{
    metaFileName = metaFilePath;
    metaFileStream.open(metaFileName);
    if (!metaFileStream.is_open()) {
        // Resets the stream's error state so the same stream can be opened again later.
        metaFileStream.clear();
        const int error = openForReadingError(metaFileName);
        if (error != 0 && !isMissingError(error))
            return reportError("ERROR: polygonfile " + metaFileName + " cannot be read: " + systemErrorText(error), 1);
        return reportError("ERROR: polygonfile " + metaFileName + " not found", 1);
    }
    metaFileStream.close();
    // The river file name is formed by appending to the folder name without a separator, so
    // "model" gives "model.def/exchange_nodes.mod".
    riverFileName = inputFolderName + ".def/exchange_nodes.mod";
    return 0;
}

// Streets (3) and control sections (11) are lines and need at least 2 points; every other type
// needs at least 3.
bool PolygonFileReader::hasMinimumPointCount(int type, int pointCount)
{
    if (type == 3 || type == 11)
        return pointCount > 1;
    return pointCount > 2;
}

// Returns 1 when the file list element was found, and 0 when the file does not load (reported) or
// has no such element. The names are appended to fileNames in document order.
int PolygonFileReader::readPolygonMetaFile(std::string path, std::vector<std::string>& fileNames)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result loaded = doc.load_file(path.c_str());
    // Runs before the load result is checked, so memory that runs out is thrown rather than
    // reported as a bad format.
    throwIfOutOfMemory(path, loaded);
    if (!loaded) {
        reportError("Polygon meta file, named " + metaFileName + " not found or not in proper format\n", 1);
        return 0;
    }
    const pugi::xml_node list = doc.child("MERONDAL").child("TavuDGMInputCombination");
    if (!list)
        return 0;
    for (pugi::xml_node file = list.child("file"); file; file = file.next_sibling("file"))
        fileNames.push_back(file.child_value());
    return 1;
}

// Each point needs x, y and segmenttype, and its segment class must exist in table category 2.
// points and segmentClasses grow together, so index j of one matches index j of the other.
void PolygonFileReader::readPolygonPoints(const pugi::xml_node& element, ClassTable& classTable, Polygon& polygon,
                                          int gisOid, std::string layerName)
{
    for (pugi::xml_node point = element.child("point"); point; point = point.next_sibling("point")) {
        double x = 0.0;
        double y = 0.0;
        int segmentType = 0;
        if (!XMLReader::getAttributeDouble(point, "x", x) || !XMLReader::getAttributeDouble(point, "y", y) ||
            !XMLReader::getAttributeInt(point, "segmenttype", segmentType))
            throw MsgException("cannot read point in polygon" + where(gisOid, layerName) + "\n");
        if (!classTable.isClassAvailable(segmentType, 2))
            throw MsgException("Segment class " + std::to_string(segmentType) + " used for polygon" +
                               where(gisOid, layerName) + " is not available in table file");
        polygon.points.push_back(Point2D(x, y));
        polygon.segmentClasses.push_back(segmentType);
    }
}

// Reads the file as a non-river file, so a "rivers" group in it is rejected as an unknown type.
int PolygonFileReader::readPolygonXml(std::string path, std::vector<Polygon>& polygonList, ClassTable& classTable)
{
    return readPolygonFile(path, polygonList, classTable, false);
}

// Returns 1 after reporting the first MsgException and 0 otherwise. Polygons appended before the
// failing one stay in polygonList. Memory shortage leaves as InputOutOfMemory naming path, and one
// already thrown passes through unchanged.
int PolygonFileReader::readPolygonFile(const std::string& path, std::vector<Polygon>& polygonList,
                                       ClassTable& classTable, bool riverFile)
{
    try {
        if (isNonRegularFile(path))
            throw MsgException(notRegularFileText("The polygon file", path));
        pugi::xml_document doc;
        const pugi::xml_parse_result loaded = doc.load_file(path.c_str());
        if (!loaded)
            throw MsgException("Polygon file named " + path + xmlLoadFailure(path, loaded) + "\n");
        const pugi::xml_node dgm = doc.child("MERONDAL").child("TavuDGM");
        if (!dgm)
            throw MsgException("Could not find the TavuDGM tag in the polygon file " + path + "\n");

        for (pugi::xml_node group = dgm.child("group"); group; group = group.next_sibling("group")) {
            const pugi::xml_attribute typeAttribute = group.attribute("type");
            if (!typeAttribute)
                throw MsgException("Unknown polygon group without type\n");
            const std::string typeName = typeAttribute.value();
            int type = -1;
            // Compares the name with every table entry; a name that matches none leaves type at
            // -1.
            for (const GroupType& g : kGroupTypes)
                if (typeName == g.name)
                    type = g.code;
            // The rivers group is accepted only when reading the river file.
            if (riverFile && typeName == kRiverGroupType.name)
                type = kRiverGroupType.code;
            if (type < 0)
                throw MsgException("Unknown polygon group type " + typeName + ".\n");

            for (pugi::xml_node element = group.child("polygon"); element;
                 element = element.next_sibling("polygon")) {
                Polygon polygon;
                polygon.type = type;
                polygon.kalvorAreaName.clear();
                polygon.controlSectionName.clear();
                std::string layer;
                XMLReader::getAttributeString(element, "themelayername", layer);
                int gisOid = 0;
                // The gis-oid is required because every later message names the polygon by it.
                if (!XMLReader::getAttributeInt(element, "gis-oid", gisOid))
                    throw MsgException("Cannot find the gis-oid of a polygon in layer " + layer + "\n");
                polygon.gisOid = gisOid;
                int fileId = 0;
                // The id must be present, but its value is not kept; readPolygonFiles assigns its
                // own ids.
                if (!XMLReader::getAttributeInt(element, "id", fileId))
                    throw MsgException("Cannot find the id of a polygon in layer " + layer +
                                       ", gis-oid: " + std::to_string(gisOid) + ")\n");

                // Ground types, kalvor areas, control sections, fills and resolution areas each
                // need their own attributes, and a missing one fails the file.
                if (type == 4) {
                    int groundType = 0;
                    if (!XMLReader::getAttributeInt(element, "groundtype", groundType))
                        throw MsgException("Cannot find the groundtype for the polygon" + where(gisOid, layer) + "\n");
                    if (!classTable.isClassAvailable(groundType, 1))
                        throw MsgException("Groundclass " + std::to_string(groundType) + " specified in polygon file " +
                                           path + " is not available in table file");
                    polygon.groundClass = groundType;
                } else if (type == 7) {
                    if (!XMLReader::getAttributeString(element, "kalvor-id", polygon.kalvorAreaName) ||
                        polygon.kalvorAreaName.empty())
                        throw MsgException("Cannot find the kalvor area name of the polygon" + where(gisOid, layer) +
                                           "\n");
                } else if (type == 11) {
                    if (!XMLReader::getAttributeString(element, "control_section-id", polygon.controlSectionName) ||
                        polygon.controlSectionName.empty())
                        throw MsgException("Cannot find the control section name of the polygon" +
                                           where(gisOid, layer) + "\n");
                } else if (type == 5) {
                    readRequiredDouble(element, "z_pert", polygon.zPert, gisOid, layer);
                    int absolute = 0;
                    // The flag is optional: a missing attribute or a value of 0 means false, and
                    // any other integer means true.
                    polygon.zPertIsAbsolute =
                        XMLReader::getAttributeInt(element, "z_pert_is_absolute", absolute) && absolute != 0;
                    if (!fillInRange(polygon.zPert, polygon.zPertIsAbsolute))
                        throw MsgException("ERROR: z_pert " + rangeNumber(polygon.zPert) + " of the polygon" +
                                           where(gisOid, layer) + " of polygon file " + path +
                                           " leads to elevations beyond the range of the model files (-" +
                                           rangeNumber(kElevationLimit) + " to " + rangeNumber(kElevationLimit) +
                                           " m)");
                } else if (type == 9) {
                    // Resolution areas need all three values; the first one missing ends the file
                    // with its name in the message.
                    readRequiredDouble(element, "triangle_target_area", polygon.triangleTargetArea, gisOid, layer);
                    readRequiredDouble(element, "output_spacing", polygon.outputSpacing, gisOid, layer);
                    readRequiredDouble(element, "generalization_distance", polygon.generalizationDistance, gisOid,
                                       layer);
                }

                readPolygonPoints(element, classTable, polygon, gisOid, layer);
                if (hasInnerRings(type)) {
                    for (pugi::xml_node inner = element.child("inner_ring"); inner;
                         inner = inner.next_sibling("inner_ring")) {
                        Polygon ring;
                        readPolygonPoints(inner, classTable, ring, gisOid, layer);
                        polygon.innerRings.push_back(ring);
                    }
                }
                // The polygon's points stay unshifted here; shift_ is applied only for the range
                // check, and readPolygonFiles shifts the points later.
                checkPointRange(polygon, shift_, "the polygon" + where(gisOid, layer) + " of polygon file " + path);
                polygonList.push_back(polygon);
            }
        }
    } catch (const MsgException& e) {
        return reportError(e.what(), 1);
    } catch (const InputOutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw InputOutOfMemory(path);
    }
    return 0;
}

// mode 1 reads the river file; any other mode reads the XML files listed in the meta file,
// relative to folder. Later calls add to the node and index lists and continue the numbering.
int PolygonFileReader::readPolygonFiles(std::string folder, BoundingBox& modelBox, ClassTable& classTable,
                                        Point2D shift, std::vector<PolygonNode>& nodes, int debugLevel, int mode,
                                        std::vector<Polygon>& areaPolygons, std::vector<Polygon>& resolutionPolygons)
{
    std::vector<std::string> fileNames;
    std::vector<Polygon> readPolygons;
    shift_ = shift;

    if (mode == 1) {
        if (debugLevel > 0)
            std::cout << std::endl << "--> start reading polygon_Riverfile" << std::endl;
        // A river path that exists but is not a regular file is an error rather than a missing
        // file.
        if (isNonRegularFile(riverFileName))
            return reportError(notRegularFileText("The river polygon file", riverFileName), 1);
        // The open only tells a missing file, which is accepted and returns 0, from other open
        // failures, which fall through and are then reported by readPolygonFile.
        riverFileStream.open(riverFileName);
        if (!riverFileStream.is_open()) {
            riverFileStream.clear();
            // Only a missing file means a model without river polygons; one
            // that is there but cannot be read fails the reading below.
            if (isMissingError(openForReadingError(riverFileName)))
                return 0;
        }
        riverFileStream.close();
        riverFileStream.clear();
        // The river polygon file has a fixed name inside the input folder: it
        // is read from there as it stands.
        if (readPolygonFile(riverFileName, readPolygons, classTable, true) != 0)
            return 1;
    } else {
        if (debugLevel > 0)
            std::cout << std::endl << "--> start reading polygon_file" << std::endl;
        // The result is not checked: a missing or unreadable meta file simply gives an empty list
        // of names.
        readPolygonMetaFile(metaFileName, fileNames);
        for (const std::string& name : fileNames) {
            if (!endsWithXml(name))
                return reportError("File extension for polygon files must be xml", 1);
            // The first file that fails stops the run; polygons of earlier files are dropped along
            // with readPolygons.
            if (readPolygonXml(folder + "/" + name, readPolygons, classTable) != 0)
                return 1;
        }
    }

    // The numbering continues across calls until clear. If the first run numbers 3 polygons 1 to
    // 3, the next run starts at 4.
    for (Polygon& polygon : readPolygons)
        polygon.id = ++numberedPolygons_;

    Polygon p;
    Polygon q;
    for (const Polygon& read : readPolygons) {
        p = read;
        // Polygons handled before the one that passes 999999 keep their nodes and list entries.
        if (p.id > 999999)
            return reportError("ERROR: polygon index larger than 999999 not allowed", 1);
        // Polygons with too few points are skipped without a message.
        if (!hasMinimumPointCount(p.type, static_cast<int>(p.points.size())))
            continue;

        // Area types create no nodes: their outer and inner points are shifted and the copy goes
        // to the caller's resolution or area list.
        if (p.type == 4 || p.type == 7 || p.type == 9) {
            if (p.type == 4 && !classTable.isClassAvailable(p.groundClass, 1))
                return reportError("Groundclass " + std::to_string(p.groundClass) + " that occurs in polygon " +
                                       std::to_string(p.id) + " is not available in table file",
                                   1);
            shiftPoints(p, shift);
            for (Polygon& inner : p.innerRings)
                shiftPoints(inner, shift);
            (p.type == 9 ? resolutionPolygons : areaPolygons).push_back(p);
        } else {
            // Node chain: repeated points are dropped, closed rings end on a
            // node at the place of their first point.
            const int startMark = lastPolygonNodeIndex(nodes);
            // The far-off sentinels make the first point count as new in practice.
            Point2D previous(1e10, 1e10);
            Point2D first(1e10, 1e10);
            q = p;
            q.clear();
            for (Polygon& inner : q.innerRings)
                shiftPoints(inner, shift);
            const std::size_t count = p.points.size();
            for (std::size_t j = 0; j < count; ++j) {
                const Point2D c = p.points[j] - shift;
                // A point is skipped when it equals the previous or the first point, except for
                // the last point, which is always kept. For example, A,B,A,C gives A,B,C, and
                // A,B,C,A gives A,B,C,A.
                const bool isNew = (c - previous).squaredLength() > 0.0 && (c - first).squaredLength() > 0.0;
                if (!isNew && j + 1 != count)
                    continue;
                appendPolygonNode(c, nodes);
                const int index = lastPolygonNodeIndex(nodes);
                // Records the point's index in the source polygon; a closing node added below gets
                // 0.
                nodes[static_cast<std::size_t>(index)].position = static_cast<int>(j);
                q.ring.push_back(index);
                q.segmentClasses.push_back(p.segmentClasses[j]);
                if (j == 0)
                    first = c;
                // Only boundary points widen the model box, and they do so in shifted coordinates.
                if (p.type == 0)
                    modelBox.extend(c);
                previous = c;
            }
            // A closed type whose last node is more than 1e-8 from the first point gets an extra
            // node at the first point, with segment class -1.
            if (q.isClosedType()) {
                const PolygonNode& lastNode = nodes.back();
                if ((Point2D(lastNode.x, lastNode.y) - first).length() > 1e-8) {
                    appendPolygonNode(first, nodes);
                    const int index = lastPolygonNodeIndex(nodes);
                    nodes[static_cast<std::size_t>(index)].position = 0;
                    q.ring.push_back(index);
                    q.segmentClasses.push_back(-1);
                }
            }
            q.active = true;
            q.valid = true;

            // Lines need at least 2 nodes and areas at least 4, counting the closing node. For
            // example, the triangle A,B,C,A gives 4 nodes and is kept.
            const bool isLine = p.type == 3 || p.type == 11;
            const std::size_t needed = isLine ? 1 : 3;
            if (q.ring.size() > needed) {
                polygons.push_back(q);
                // The list index is the polygon's place in the list, also
                // when a second run adds to the polygons of the first.
                Polygon& added = polygons.back();
                added.listIndex = static_cast<int>(polygons.size()) - 1;
                // Each node records every polygon that uses it, through the polygon's list index.
                for (int node : added.ring)
                    nodes[static_cast<std::size_t>(node)].polygonIndices.push_back(added.listIndex);
                const std::size_t before = numBpolygons.size();
                // Houses (1) and walls (2) share one list; types 4, 7 and 9 never reach this
                // point.
                switch (added.type) {
                case 0: numBpolygons.push_back(added.listIndex); break;
                case 1:
                case 2: housePolygonIndices.push_back(added.listIndex); break;
                case 3: breaklinePolygonIndices.push_back(added.listIndex); break;
                case 5: fillPolygonIndices.push_back(added.listIndex); break;
                case 6: riverPolygonIndices.push_back(added.listIndex); break;
                case 10: courtyardPolygonIndices.push_back(added.listIndex); break;
                case 11: controlSectionPolygonIndices.push_back(added.listIndex); break;
                default: break;
                }
                if (added.type == 0 && debugLevel > 0) {
                    std::cout << "Boundary polygon found with id = " << added.id << std::endl;
                    std::cout << "size of numBpolygons before adding index = " << before << std::endl;
                    std::cout << "size of numBpolygons after adding index = " << numBpolygons.size() << std::endl;
                }
            } else {
                // The rejected chain's nodes stay in nodes but are marked with remove = 2.
                for (int k = startMark + 1; k <= lastPolygonNodeIndex(nodes); ++k)
                    nodes[static_cast<std::size_t>(k)].remove = 2;
            }
        }

        if (debugLevel == 2) {
            // The file is truncated for each read polygon, so after the loop it holds only the
            // last ring written.
            std::ofstream dump("Input_polyg.dat", std::ios::trunc);
            dump.precision(16);
            for (int node : q.ring) {
                const PolygonNode& n = nodes[static_cast<std::size_t>(node)];
                dump << Point2D(n.x, n.y) << std::endl;
            }
        }
    }

    if (debugLevel > 0) {
        std::cout << numBpolygons.size() << "  polygons of type boundary" << std::endl;
        std::cout << housePolygonIndices.size() << "  polygons of type bouse" << std::endl;
        std::cout << riverPolygonIndices.size() << "  polygons of type river" << std::endl;
        std::cout << breaklinePolygonIndices.size() << "  polygons of type breakline" << std::endl;
        std::cout << courtyardPolygonIndices.size() << "  polygons of type courtyard" << std::endl;
    }
    // numBpolygons accumulates across calls, so a boundary read in an earlier call also satisfies
    // this check.
    if (numBpolygons.empty())
        reportError("Input ERROR: no boundary polygon found", 1);
    return 0;
}

int PolygonFileReader::clear()
{
    polygons.clear();
    numBpolygons.clear();
    housePolygonIndices.clear();
    breaklinePolygonIndices.clear();
    fillPolygonIndices.clear();
    riverPolygonIndices.clear();
    courtyardPolygonIndices.clear();
    controlSectionPolygonIndices.clear();
    // Resetting the counter makes the next run number its polygons from 1 again.
    numberedPolygons_ = 0;
    return 0;
}
