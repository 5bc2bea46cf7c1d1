/*
 * Exercises the polygon file reader end to end against XML written into temporary folders. Small
 * string builders turn short point lists into polygon documents. PolygonModel lays out a model
 * folder: a class table, a meta file listing the polygon files, and the files themselves. It calls
 * setInputFiles once and readPolygonFiles on every run, and keeps the stdout and recorded faults
 * of the latest run. Runs on one model share the reader and the node list, so a later river run
 * (mode 1) continues numbering and list places from the earlier one. The file-format cases call
 * readPolygonXml directly on a single file.
 */
#include "brindle/readers/PolygonFileReader.h"

#include <gtest/gtest.h>


#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace polygon_file_reader_test {

using e2e::faults;
using e2e::readFile;
using e2e::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Knows ground class 2 and segment classes 0 and 1 only; any other class in a polygon file is
// reported as missing from the table, as the unknownGroundtype and unknownSegmentClass cases show.
const char* const kTable =
    "<TavuSim_table><groundclasses><class num=\"2\"/></groundclasses>"
    "<segmentclasses><class num=\"0\" overflowh=\"1\"/><class num=\"1\" overflowh=\"2\"/></segmentclasses></TavuSim_table>";

std::string polygonFile(const std::string& groups)
{
    // The groups string is inserted unchanged, so callers may pass several groups, an empty string
    // or a group with no type.
    return "<?xml version=\"1.0\"?>\n<MERONDAL><TavuDGM>" + groups + "</TavuDGM></MERONDAL>\n";
}

// "x,y x,y ..." as point elements with segment class 0 (or the class after a colon: "x,y:1").
std::string points(const std::string& list)
{
    std::string out;
    std::size_t at = 0;
    // Items are split at single spaces, and an optional ":class" overrides segment class 0; for
    // example "1,0:9" becomes x="1" y="0" segmenttype="9".
    while (at < list.size()) {
        std::size_t next = list.find(' ', at);
        if (next == std::string::npos)
            next = list.size();
        std::string item = list.substr(at, next - at);
        std::string cls = "0";
        const auto colon = item.find(':');
        if (colon != std::string::npos) {
            cls = item.substr(colon + 1);
            item = item.substr(0, colon);
        }
        const auto comma = item.find(',');
        out += "<point x=\"" + item.substr(0, comma) + "\" y=\"" + item.substr(comma + 1) + "\" segmenttype=\"" + cls +
               "\"/>";
        // Adding one skips the space; after the last item next equals the size, so at goes past it
        // and the loop ends.
        at = next + 1;
    }
    return out;
}

std::string group(const std::string& type, const std::string& polygons)
{
    // An empty type still writes type="", which the emptyType case relies on.
    return "<group type=\"" + type + "\">" + polygons + "</group>";
}

std::string polygon(const std::string& pts, const std::string& attributes = "", const std::string& extra = "")
{
    // Every polygon carries layer L, gis-oid 5 and id 77, which is why the expected faults name
    // "gis-oid = 5 in layer L". The ids checked after a read (1 for the boundary, 2 next) come
    // from the reader's own numbering, not from this id. Attributes go into the opening tag; extra
    // elements such as inner rings follow the points.
    return "<polygon themelayername=\"L\" gis-oid=\"5\" id=\"77\" " + attributes + ">" + points(pts) + extra +
           "</polygon>";
}

// A model folder "m.def" with a class table, a meta file and polygon files.
class PolygonModel {
public:
    // Each (name, content) pair is written under m.def, and the names are listed in polyg.xml in
    // the given order, which sets the reading order. The table is read at once, so a test fails
    // early if it cannot be loaded; the box is reset with initEmpty before any read.
    explicit PolygonModel(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::string meta = "<MERONDAL><TavuDGMInputCombination>";
        for (const auto& f : files) {
            meta += "<file>" + f.first + "</file>";
            dir_.write("m.def/" + f.first, f.second);
        }
        meta += "</TavuDGMInputCombination></MERONDAL>";
        dir_.write("m.def/polyg.xml", meta);
        dir_.write("m.def/table.xml", kTable);
        classes_.setTableFile(dir_.str() + "/m.def/table.xml");
        EXPECT_EQ(classes_.readTable(), 0);
        box.initEmpty(1e10);
    }

    int read(int mode = 0, Point2D shift = Point2D(0, 0), int debugLevel = 0)
    {
        // setInputFiles runs only on the first read, so a second read reuses the file names and
        // accumulated state of the first.
        if (!initialised_) {
            EXPECT_EQ(reader.setInputFiles(dir_.str() + "/m", dir_.str() + "/m.def/polyg.xml"), 0);
            initialised_ = true;
        }
        // The recorder must exist before the call so the faults raised during it are collected;
        // out and reported are replaced on every call.
        tidewell::Recorder rec;
        CaptureStdout();
        const int result = reader.readPolygonFiles(dir_.str() + "/m.def", box, classes_, shift, nodes, debugLevel,
                                                   mode, areas, resolutions);
        out = GetCapturedStdout();
        reported = faults(rec);
        return result;
    }

    // Maps the polygon's ring of node indices back to coordinates in nodes; every index must be
    // valid for nodes.
    std::vector<Point2D> ringPoints(const Polygon& p) const
    {
        std::vector<Point2D> pts;
        for (int i : p.ring)
            pts.push_back(Point2D(nodes[static_cast<std::size_t>(i)].x, nodes[static_cast<std::size_t>(i)].y));
        return pts;
    }

    const TempDir& dir() const { return dir_; }

    PolygonFileReader reader;
    BoundingBox box;
    // Node chain that readPolygonFiles appends to; it persists across reads of the same model.
    std::vector<PolygonNode> nodes;
    // Receives the ground-type and kalvor area polygons, in file order.
    std::vector<Polygon> areas;
    // Receives the resolution-area polygons.
    std::vector<Polygon> resolutions;
    std::string out;
    std::vector<std::string> reported;

private:
    TempDir dir_;
    ClassTable classes_;
    // Guards the one-time setInputFiles call in read.
    bool initialised_ = false;
};

// A 100 by 100 square; its four points and a closing node become the first five nodes, which
// NodeChains counts on.
const std::string kBoundary = group("boundaries", polygon("0,0 100,0 100,100 0,100"));

// Each case gets a fresh folder, table and reader, so no state carries between cases; every case
// must return 1 and record exactly one fault.
TEST(PolygonFileReader, FileFormatErrors)
{
    struct Case {
        std::string name;
        std::string content;  // empty: no file at all
        std::string fault;    // {path} stands for the file's path
    };
    // The resolution_areas cases each supply the attributes checked before theirs, in the order
    // target area, output spacing, generalization distance, so each case isolates one missing
    // value.
    const Case cases[] = {
        {"missing", "", "Polygon file named {path} not found\n"},
        // "not found" only when nothing is there.
        {"malformed", "<MERONDAL><TavuDGM>",
         "Polygon file named {path} is no well-formed XML: Start-end tags mismatch (at byte 18)\n"},
        {"empty", " ", "Polygon file named {path} is no well-formed XML: No document element found (at byte 1)\n"},
        {"noDgm", "<MERONDAL><Other/></MERONDAL>", "Could not find the TavuDGM tag in the polygon file {path}\n"},
        {"noType", polygonFile("<group/>"), "Unknown polygon group without type\n"},
        {"caseType", polygonFile(group("Houses", "")), "Unknown polygon group type Houses.\n"},
        {"emptyType", polygonFile(group("", "")), "Unknown polygon group type .\n"},
        // River polygons come only from the river polygon file.
        {"riverGroup", polygonFile(group("rivers", "")), "Unknown polygon group type rivers.\n"},
        {"noGisOid", polygonFile(group("houses", "<polygon themelayername=\"L\" id=\"1\"/>")),
         "Cannot find the gis-oid of a polygon in layer L\n"},
        {"noId", polygonFile(group("houses", "<polygon themelayername=\"L\" gis-oid=\"5\" id=\"x\"/>")),
         "Cannot find the id of a polygon in layer L, gis-oid: 5)\n"},
        {"noGroundtype", polygonFile(group("groundtypes", polygon("0,0 1,0 1,1"))),
         "Cannot find the groundtype for the polygon with gis-oid = 5 in layer L\n"},
        {"unknownGroundtype", polygonFile(group("groundtypes", polygon("0,0 1,0 1,1", "groundtype=\"7\""))),
         "Groundclass 7 specified in polygon file {path} is not available in table file"},
        {"emptyKalvor", polygonFile(group("kalvor_areas", polygon("0,0 1,0 1,1", "kalvor-id=\"\""))),
         "Cannot find the kalvor area name of the polygon with gis-oid = 5 in layer L\n"},
        {"noSection", polygonFile(group("control_sections", polygon("0,0 1,0"))),
         "Cannot find the control section name of the polygon with gis-oid = 5 in layer L\n"},
        {"noZPert", polygonFile(group("fills", polygon("0,0 1,0 1,1"))),
         "z_pert information is missing for a polygon with gis-oid = 5 in layer L\n"},
        {"noTargetArea", polygonFile(group("resolution_areas", polygon("0,0 1,0 1,1"))),
         "triangle_target_area information is missing for a polygon with gis-oid = 5 in layer L\n"},
        {"noSpacing",
         polygonFile(group("resolution_areas", polygon("0,0 1,0 1,1", "triangle_target_area=\"1\""))),
         "output_spacing information is missing for a polygon with gis-oid = 5 in layer L\n"},
        {"noGeneralization",
         polygonFile(group("resolution_areas",
                           polygon("0,0 1,0 1,1", "triangle_target_area=\"1\" output_spacing=\"2\""))),
         "generalization_distance information is missing for a polygon with gis-oid = 5 in layer L\n"},
        {"pointWithoutY",
         polygonFile(group("houses", polygon("0,0", "", "<point x=\"1\" segmenttype=\"0\"/>"))),
         "cannot read point in polygon with gis-oid = 5 in layer L\n"},
        {"unknownSegmentClass", polygonFile(group("houses", polygon("0,0 1,0:9 1,1"))),
         "Segment class 9 used for polygon with gis-oid = 5 in layer L is not available in table file"},
        {"innerRingPoint",
         polygonFile(group("fills", polygon("0,0 9,0 9,9", "z_pert=\"1\"", "<inner_ring>" + points("1,1 2,1:4 2,2") +
                                                                                  "</inner_ring>"))),
         "Segment class 4 used for polygon with gis-oid = 5 in layer L is not available in table file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.str() + "/p.xml";
        // An empty content writes no p.xml at all, so the missing case reads a path that does not
        // exist.
        if (!c.content.empty())
            dir.write("p.xml", c.content);
        dir.write("table.xml", kTable);
        ClassTable classes;
        classes.setTableFile(dir.str() + "/table.xml");
        ASSERT_EQ(classes.readTable(), 0);
        PolygonFileReader reader;
        std::vector<Polygon> read;
        tidewell::Recorder rec;
        CaptureStdout();
        // Stdout is captured only to keep the output quiet; only the recorder's faults are
        // compared.
        EXPECT_EQ(reader.readPolygonXml(path, read, classes), 1) << c.name;
        GetCapturedStdout();
        std::string expected = c.fault;
        const auto at = expected.find("{path}");
        if (at != std::string::npos)
            expected.replace(at, 6, path);
        EXPECT_EQ(faults(rec), std::vector<std::string>{expected}) << c.name;
    }
}

TEST(PolygonFileReader, ReadsAttributesAndInnerRings)
{
    // The same hole is given to a ground-type polygon, a fill and a house, to compare how each
    // type treats inner rings.
    const std::string hole = "<inner_ring>" + points("1,1 2,1 2,2") + "</inner_ring>";
    PolygonModel model({{"a.xml", polygonFile(kBoundary +
                                              group("groundtypes", polygon("0,0 9,0 9,9", "groundtype=\"2\"", hole)) +
                                              group("fills", polygon("0,0 9,0 9,9", "z_pert=\"1.5\" z_pert_is_absolute=\"3\"", hole) +
                                                             polygon("0,0 9,0 9,9", "z_pert=\"2\" z_pert_is_absolute=\"0\"")) +
                                              group("kalvor_areas", polygon("0,0 9,0 9,9", "kalvor-id=\"K1\"")) +
                                              group("resolution_areas",
                                                    polygon("0,0 9,0 9,9", "triangle_target_area=\"3\" output_spacing=\"4\" "
                                                                           "generalization_distance=\"5\"")) +
                                              group("control_sections", polygon("0,0 9,0", "control_section-id=\"S\"")) +
                                              group("houses", polygon("20,20 30,20 30,30", "", hole)))}});
    // The shift is subtracted from every coordinate: point (9,0) becomes (-91,-200), and hole
    // point (2,2) becomes (-98,-198).
    ASSERT_EQ(model.read(0, Point2D(100, 200)), 0);
    EXPECT_TRUE(model.reported.empty());

    // The ground-type and kalvor polygons both land in areas; the ground-type polygon gets type 4
    // and id 2, because the boundary took id 1.
    ASSERT_EQ(model.areas.size(), 2u);
    const Polygon& ground = model.areas[0];
    EXPECT_EQ(ground.type, 4);
    EXPECT_EQ(ground.groundClass, 2);
    EXPECT_EQ(ground.id, 2);
    EXPECT_EQ(ground.gisOid, 5);
    ASSERT_EQ(ground.points.size(), 3u);
    EXPECT_EQ(ground.points[1].x, -91.0);
    EXPECT_EQ(ground.points[1].y, -200.0);
    ASSERT_EQ(ground.innerRings.size(), 1u);
    EXPECT_EQ(ground.innerRings[0].points[2].x, -98.0);
    EXPECT_EQ(ground.innerRings[0].points[2].y, -198.0);
    EXPECT_EQ(model.areas[1].kalvorAreaName, "K1");
    ASSERT_EQ(model.resolutions.size(), 1u);
    EXPECT_EQ(model.resolutions[0].triangleTargetArea, 3.0);
    EXPECT_EQ(model.resolutions[0].outputSpacing, 4.0);
    EXPECT_EQ(model.resolutions[0].generalizationDistance, 5.0);

    // Fills stay in the reader's polygon list and are reached through fillPolygonIndices. Their
    // outer points are cleared once read, while their inner rings keep the shifted coordinates.
    // z_pert_is_absolute "3" reads as true and "0" as false.
    ASSERT_EQ(model.reader.fillPolygonIndices.size(), 2u);
    const Polygon& fill = model.reader.polygons[static_cast<std::size_t>(model.reader.fillPolygonIndices[0])];
    EXPECT_EQ(fill.zPert, 1.5);
    EXPECT_TRUE(fill.zPertIsAbsolute);
    ASSERT_EQ(fill.innerRings.size(), 1u);
    EXPECT_EQ(fill.innerRings[0].points[0].x, -99.0);  // inner rings of a fill are shifted too
    EXPECT_TRUE(fill.points.empty());
    EXPECT_FALSE(model.reader.polygons[static_cast<std::size_t>(model.reader.fillPolygonIndices[1])].zPertIsAbsolute);

    ASSERT_EQ(model.reader.controlSectionPolygonIndices.size(), 1u);
    EXPECT_EQ(model.reader.polygons[static_cast<std::size_t>(model.reader.controlSectionPolygonIndices[0])]
                  .controlSectionName,
              "S");
    ASSERT_EQ(model.reader.housePolygonIndices.size(), 1u);
    // Unlike areas and fills, a house keeps no inner rings.
    EXPECT_TRUE(model.reader.polygons[static_cast<std::size_t>(model.reader.housePolygonIndices[0])].innerRings.empty());
    // The boundary grows the box after the shift; the house does not.
    EXPECT_EQ(model.box.min.x, -100.0);
    EXPECT_EQ(model.box.min.y, -200.0);
    EXPECT_EQ(model.box.max.x, 0.0);
    EXPECT_EQ(model.box.max.y, -100.0);
}

// Each case reads the boundary plus one polygon and checks the nodes appended after the boundary's
// five.
TEST(PolygonFileReader, NodeChains)
{
    struct Case {
        std::string name;
        std::string type;
        std::string points;
        bool registered;
        std::vector<Point2D> ring;
        std::vector<int> classes;
        std::vector<int> positions;
    };
    // Positions are indices into the input point list. An open ring gets a closing node repeating
    // the first point with class -1 and position 0. A closing point written out keeps its own
    // class. Consecutive duplicates are dropped, so "0,0 0,0 4,0 0,0" keeps positions 0, 2 and 3.
    // With too few points left, the nodes stay marked remove 2 and the polygon is not listed. A
    // wall's inner repeat of its first point (position 2) is dropped. Streets are never closed and
    // keep equal points.
    const Case cases[] = {
        {"open ring", "houses", "0,0 4,0:1 4,4", true, {{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {0, 1, 0, -1}, {0, 1, 2, 0}},
        {"repeated first", "houses", "0,0 4,0 4,4 0,0:1", true, {{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {0, 0, 0, 1},
         {0, 1, 2, 3}},
        {"too short after drops", "houses", "0,0 0,0 4,0 0,0", false, {{0, 0}, {4, 0}, {0, 0}}, {0, 0, 0}, {0, 2, 3}},
        {"inner repeat of first", "walls", "0,0 4,0 0,0 4,4", true, {{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {0, 0, 0, -1},
         {0, 1, 3, 0}},
        {"street of equal points", "streets", "2,2 2,2", true, {{2, 2}, {2, 2}}, {0, 0}, {0, 1}},
        {"street not closed", "streets", "0,0 1,0 1,1", true, {{0, 0}, {1, 0}, {1, 1}}, {0, 0, 0}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        PolygonModel model({{"a.xml", polygonFile(kBoundary + group(c.type, polygon(c.points)))}});
        ASSERT_EQ(model.read(), 0) << c.name;
        const std::size_t firstNode = 5;  // after the boundary's four points and its closing node
        ASSERT_EQ(model.nodes.size(), firstNode + c.ring.size()) << c.name;
        for (std::size_t k = 0; k < c.ring.size(); ++k) {
            EXPECT_EQ(model.nodes[firstNode + k].x, c.ring[k].x) << c.name << k;
            EXPECT_EQ(model.nodes[firstNode + k].y, c.ring[k].y) << c.name << k;
            EXPECT_EQ(model.nodes[firstNode + k].remove, c.registered ? 0 : 2) << c.name << k;
            EXPECT_EQ(model.nodes[firstNode + k].position, c.positions[k]) << c.name << k;
        }
        // An unlisted polygon leaves only the boundary in polygons.
        ASSERT_EQ(model.reader.polygons.size(), c.registered ? 2u : 1u) << c.name;
        if (!c.registered)
            continue;
        // The listed polygon sits at place 1 with id 2. Its points are cleared once its ring is
        // built, and each of its ring nodes names only polygon 1.
        const Polygon& p = model.reader.polygons[1];
        EXPECT_EQ(p.listIndex, 1);
        EXPECT_EQ(p.id, 2);
        EXPECT_TRUE(p.active);
        EXPECT_TRUE(p.valid);
        EXPECT_TRUE(p.points.empty());
        EXPECT_EQ(p.segmentClasses, c.classes) << c.name;
        ASSERT_EQ(p.ring.size(), c.ring.size());
        for (int node : p.ring)
            EXPECT_EQ(model.nodes[static_cast<std::size_t>(node)].polygonIndices, std::vector<int>{1}) << c.name;
    }
}

TEST(PolygonFileReader, NumbersPolygonsAcrossFilesAndRuns)
{
    const std::string three = group("houses", polygon("10,10 11,10 11,11") + polygon("20,20 21,20 21,21") +
                                                  polygon("30,30 31,30 31,31"));
    // The second boundary has only two points, and a second file lives in a subfolder; both files
    // are read in meta-file order.
    PolygonModel model({{"a.xml", polygonFile(group("boundaries", polygon("0,0 100,0 100,100")) +
                                              group("boundaries", polygon("0,0 1,0")) + group("houses", polygon("5,5 6,5 6,6")))},
                        {"sub/b.xml", polygonFile(three)}});
    // The river file sits beside the meta file as exchange_nodes.mod and is read only in mode 1:
    // the first run lists just five polygons, none of them rivers.
    model.dir().write("m.def/exchange_nodes.mod",
                      polygonFile(group("rivers", polygon("40,40 41,40 41,41")) + group("streets", polygon("0,0 5,5"))));
    ASSERT_EQ(model.read(0), 0);
    std::vector<int> ids;
    for (const Polygon& p : model.reader.polygons)
        ids.push_back(p.id);
    // Id 2 is missing: the two-point boundary takes a number but is not kept.
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 5, 6}));
    EXPECT_EQ(model.reader.housePolygonIndices, (std::vector<int>{1, 2, 3, 4}));

    // The river run goes on with the numbers and the list places of the first run.
    ASSERT_EQ(model.read(1), 0);
    EXPECT_TRUE(model.reported.empty());
    // The river run adds a river (type 6) and turns the street into a breakline, with ids 7 and 8
    // following the first run's 6.
    ASSERT_EQ(model.reader.polygons.size(), 7u);
    EXPECT_EQ(model.reader.polygons[5].id, 7);
    EXPECT_EQ(model.reader.polygons[5].type, 6);
    EXPECT_EQ(model.reader.polygons[6].id, 8);
    EXPECT_EQ(model.reader.riverPolygonIndices, std::vector<int>{5});
    EXPECT_EQ(model.reader.breaklinePolygonIndices, std::vector<int>{6});
    // Across both runs, each polygon's listIndex equals its place in the list, and each of its
    // ring nodes names it last in polygonIndices.
    for (std::size_t k = 0; k < model.reader.polygons.size(); ++k) {
        const Polygon& p = model.reader.polygons[k];
        EXPECT_EQ(p.listIndex, static_cast<int>(k));
        for (int node : p.ring)
            EXPECT_EQ(model.nodes[static_cast<std::size_t>(node)].polygonIndices.back(), p.listIndex);
    }

    // clear empties the polygon list and the index lists but keeps the file names from
    // setInputFiles. The river file name is derived from the "m" prefix as
    // m.def/exchange_nodes.mod.
    EXPECT_EQ(model.reader.clear(), 0);
    EXPECT_TRUE(model.reader.polygons.empty());
    EXPECT_TRUE(model.reader.numBpolygons.empty());
    EXPECT_TRUE(model.reader.riverPolygonIndices.empty());
    EXPECT_EQ(model.reader.riverFileName, model.dir().str() + "/m.def/exchange_nodes.mod");
    EXPECT_EQ(model.reader.metaFileName, model.dir().str() + "/m.def/polyg.xml");
}

TEST(PolygonFileReader, RunWithoutRiverFileChangesNothing)
{
    // A model without a boundary still returns 0 but reports a fault.
    PolygonModel model({{"a.xml", polygonFile(group("houses", polygon("5,5 6,5 6,6")))}});
    ASSERT_EQ(model.read(0), 0);
    EXPECT_EQ(model.reported, std::vector<std::string>{"Input ERROR: no boundary polygon found"});
    const std::size_t nodes = model.nodes.size();
    // With no river file, the mode-1 run at debug level 1 only prints its start line and adds no
    // nodes.
    ASSERT_EQ(model.read(1, Point2D(0, 0), 1), 0);
    EXPECT_TRUE(model.reported.empty());
    EXPECT_EQ(model.out, "\n--> start reading polygon_Riverfile\n");
    EXPECT_EQ(model.nodes.size(), nodes);
}

TEST(PolygonFileReader, MetaFileAndNameErrors)
{
    struct Case {
        std::string name;
        std::string meta;  // written as m.def/polyg.xml
        std::vector<std::string> faults;
        int result;
    };
    // A missing file list, or a missing list element, only leads to the no-boundary fault with
    // result 0. File names must end in lower-case "xml": "A.XML" fails, and so does a name that is
    // just "xml", both with result 1. A malformed meta file reports two faults and still returns
    // 0.
    const Case cases[] = {
        {"no files", "<MERONDAL><TavuDGMInputCombination/></MERONDAL>", {"Input ERROR: no boundary polygon found"}, 0},
        {"no list", "<MERONDAL/>", {"Input ERROR: no boundary polygon found"}, 0},
        {"upper case", "<MERONDAL><TavuDGMInputCombination><file>A.XML</file></TavuDGMInputCombination></MERONDAL>",
         {"File extension for polygon files must be xml"}, 1},
        {"short", "<MERONDAL><TavuDGMInputCombination><file>xml</file></TavuDGMInputCombination></MERONDAL>",
         {"File extension for polygon files must be xml"}, 1},
        {"malformed", "<MERONDAL>",
         {"Polygon meta file, named {meta} not found or not in proper format\n", "Input ERROR: no boundary polygon found"},
         0},
    };
    for (const Case& c : cases) {
        // The model starts with no polygon files, and its polyg.xml is then overwritten with the
        // case's text before the first read.
        PolygonModel model({});
        model.dir().write("m.def/polyg.xml", c.meta);
        EXPECT_EQ(model.read(), c.result) << c.name;
        std::vector<std::string> expected = c.faults;
        for (std::string& f : expected) {
            const auto at = f.find("{meta}");
            if (at != std::string::npos)
                f.replace(at, 6, model.dir().str() + "/m.def/polyg.xml");
        }
        EXPECT_EQ(model.reported, expected) << c.name;
    }

    PolygonFileReader reader;
    tidewell::Recorder rec;
    CaptureStdout();
    // A meta file that is not there makes setInputFiles return 1 and leaves riverFileName unset.
    EXPECT_EQ(reader.setInputFiles("nowhere", "nowhere.def/polyg.xml"), 1);
    GetCapturedStdout();
    EXPECT_EQ(faults(rec), std::vector<std::string>{"ERROR: polygonfile nowhere.def/polyg.xml not found"});
    EXPECT_TRUE(reader.riverFileName.empty());
}

TEST(PolygonFileReader, ValuesBeyondTheModelsRangeAreRefusedWithTheirPolygon)
{
    // Coordinates after the shift (100, 200) lie from -1e9 to 1e9; a fill's
    // z_pert sets an elevation from -1e4 to 1e4 or adds at most 2e4. The
    // bounds themselves are read.
    struct Row {
        std::string polygons;
        std::string fault;  // empty: read
    };
    // Shared tail of every coordinate fault text.
    const std::string beyond = " (x and y minus xshift and yshift must lie from -1000000000 to 1000000000 m)";
    const std::string fills = " leads to elevations beyond the range of the model files (-10000 to 10000 m)";
    const std::string fill = "10,10 20,10 20,20";
    // The accepted x/y row lies exactly on the bounds after the shift: 1000000100-100 = 1e9,
    // -999999900-100 = -1e9 and 1000000200-200 = 1e9. Each refused fill value is half a unit
    // beyond an accepted one. The message shows 1000000000.5 as 1000000000, and -1e300-200 as
    // -1e+300.
    const Row rows[] = {
        {group("houses", polygon("1000000100,10 -999999900,10 20,1000000200")), ""},
        {group("fills", polygon(fill, "z_pert=\"1010000\"") +
                            polygon(fill, "z_pert=\"-10000\" z_pert_is_absolute=\"1\"") +
                            polygon(fill, "z_pert=\"-20000\"")),
         ""},
        {group("houses", polygon("10,10 1000000100.5,10 20,20")),
         "ERROR: coordinates too large for the model's grids in the polygon with gis-oid = 5 in layer L of polygon "
         "file %s: x - xshift = 1000000000" + beyond},
        {group("groundtypes", polygon("10,10 20,10 20,20", "groundtype=\"2\"", "<inner_ring>" +
                                                                                 points("12,12 13,-1e300 13,13") +
                                                                                 "</inner_ring>")),
         "ERROR: coordinates too large for the model's grids in the polygon with gis-oid = 5 in layer L of polygon "
         "file %s: y - yshift = -1e+300" + beyond},
        {group("fills", polygon(fill, "z_pert=\"1010000.5\"")),
         "ERROR: z_pert 1010000.5 of the polygon with gis-oid = 5 in layer L of polygon file %s" + fills},
        {group("fills", polygon(fill, "z_pert=\"-10000.5\" z_pert_is_absolute=\"1\"")),
         "ERROR: z_pert -10000.5 of the polygon with gis-oid = 5 in layer L of polygon file %s" + fills},
        {group("fills", polygon(fill, "z_pert=\"20000.5\"")),
         "ERROR: z_pert 20000.5 of the polygon with gis-oid = 5 in layer L of polygon file %s" + fills},
    };
    for (const Row& r : rows) {
        PolygonModel model({{"a.xml", polygonFile(kBoundary + r.polygons)}});
        const int result = model.read(0, Point2D(100, 200));
        if (r.fault.empty()) {
            EXPECT_EQ(result, 0) << r.polygons;
            EXPECT_TRUE(model.reported.empty()) << r.polygons;
            continue;
        }
        std::string fault = r.fault;
        // The fault names the polygon file's full path in place of %s.
        fault.replace(fault.find("%s"), 2, model.dir().str() + "/m.def/a.xml");
        EXPECT_EQ(result, 1) << r.polygons;
        EXPECT_EQ(model.reported, std::vector<std::string>{fault}) << r.polygons;
    }
}

TEST(PolygonFileReader, PolygonNumberLimit)
{
    // One thousand groups of 1000 polygons, plus the boundary, go past the 999999 limit. The read
    // returns 1 and leaves no polygon listed.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "<polygon gis-oid=\"1\" id=\"1\"/>";
    std::string groups;
    for (int i = 0; i < 1000; ++i)
        groups += group("houses", many);
    PolygonModel model({{"a.xml", polygonFile(groups + kBoundary)}});
    EXPECT_EQ(model.read(), 1);
    EXPECT_EQ(model.reported, std::vector<std::string>{"ERROR: polygon index larger than 999999 not allowed"});
    EXPECT_TRUE(model.reader.polygons.empty());
}

TEST(PolygonFileReader, DebugOutput)
{
    PolygonModel model({{"a.xml", polygonFile(kBoundary + group("walls", polygon("1,1 2,1 2,2")) +
                                              group("groundtypes", polygon("0,0 9,0 9,9", "groundtype=\"2\"")))}});
    // Debug level 2 writes Input_polyg.dat to the current folder; InFolder moves into the model
    // folder for this scope, so the relative readFile finds it there.
    const e2e::InFolder in(model.dir().path());
    const int result = model.read(0, Point2D(0, 0), 2);
    const std::string dump = readFile("Input_polyg.dat");
    ASSERT_EQ(result, 0);
    EXPECT_NE(model.out.find("Boundary polygon found with id = 1\nsize of numBpolygons before adding index = 0\n"
                             "size of numBpolygons after adding index = 1\n"),
              std::string::npos);
    EXPECT_NE(model.out.find("1  polygons of type boundary\n1  polygons of type bouse\n0  polygons of type river\n"
                             "0  polygons of type breakline\n0  polygons of type courtyard\n"),
              std::string::npos);
    // The ground-type area is last and writes the chain built before it: the wall's.
    EXPECT_EQ(dump, "          1           1\n          2           1\n          2           2\n          1           1\n");
}

} // namespace

} // namespace polygon_file_reader_test
