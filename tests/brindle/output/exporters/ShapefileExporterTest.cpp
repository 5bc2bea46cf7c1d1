// The shapefile exporter on hand-made meshes and houses; every layer is read
// back with GDAL's shapefile driver and compared with values derived by hand.
#include "brindle/output/exporters/ShapefileExporter.h"
#include "brindle/output/ModelFileNames.h"

#include "ExpectedFeatures.h"
#include "ExporterFixtures.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace shapefile_exporter_test {

namespace {

namespace fs = std::filesystem;
using namespace exporterfixtures;

const char* const shapeDriver = "ESRI Shapefile";

// A model directory "m.model" of the model "m" in a fresh folder.
struct Model {
    e2e::TempDir dir;
    fs::path directory = dir.mkdir("m.model");
    ShapefileExporter exporter;

    Model() { EXPECT_EQ(exporter.init(directory.string(), "m"), 0); }

    gdbtest::LayerInfo layer(const std::string& suffix) const
    {
        return gdbtest::readLayer(directory / ("m" + suffix + ".shp"), "m" + suffix, shapeDriver);
    }
};

using Fields = std::vector<std::pair<std::string, OGRFieldType>>;

TEST(ShapefileExporter, TopoHasOneRecordPerTriangleWithCornerElevations)
{
    Model model;
    TriangleNet net = smallNet();
    tidewell::Recorder rec;
    EXPECT_EQ(model.exporter.exportTopo(net), 0);
    EXPECT_TRUE(rec.notes().empty());
    gdbtest::LayerInfo info = model.layer("_Topo");
    ASSERT_TRUE(info.found);
    EXPECT_EQ(info.geometryType, wkbPolygon25D);  // z without m values
    EXPECT_EQ(fieldsOf(info), (Fields{{"ID", OFTInteger}, {"Z", OFTReal}, {"AClass", OFTInteger},
                                      {"Overflow1", OFTInteger}, {"Overflow2", OFTInteger}, {"Overflow3", OFTInteger}}));
    EXPECT_EQ(info.fields[1].width, 12);
    EXPECT_EQ(info.fields[1].precision, 4);
    // Rings corner 0, 2, 1, 0. A corner shows the node's height unless an edge
    // meeting there carries an input segment or its node lies on one.
    expectFeatures(
        info,
        {
            // T0: segment on edge 0 only: its ends (corners 1, 2) at the triangle's level.
            {{{0, 0, 10.0}, {0, 10, 10.5}, {10, 0, 10.5}, {0, 0, 10.0}},
             {{"ID", 0}, {"Z", 10.5}, {"AClass", 102}, {"Overflow1", -1}, {"Overflow2", -1}, {"Overflow3", 4}}},
            // T1: segments on edges 0 and 2 touch every corner; classes 5, -1, 2 sorted.
            {{{10, 0, 12.25}, {0, 10, 12.25}, {10, 10, 12.25}, {10, 0, 12.25}},
             {{"ID", 1}, {"Z", 12.25}, {"AClass", 203}, {"Overflow1", -1}, {"Overflow2", 2}, {"Overflow3", 5}}},
            // T2: only its corner 2 (node n2) lies on a segment.
            {{{10, 0, 11.0}, {10, 10, 13.125}, {20, 5, 14.0}, {10, 0, 11.0}},
             {{"ID", 2}, {"Z", 13.125}, {"AClass", 301}, {"Overflow1", -1}, {"Overflow2", -1}, {"Overflow3", -1}}},
            // T3: free of segments: node heights everywhere.
            {{{0, 0, 10.0}, {10, 0, 11.0}, {5, -10, 9.0}, {0, 0, 10.0}},
             {{"ID", 3}, {"Z", 9.75}, {"AClass", 7}, {"Overflow1", -1}, {"Overflow2", -1}, {"Overflow3", -1}}},
        },
        0.0);
}

TEST(ShapefileExporter, Topo4HasFacesOnlyAlongSegments)
{
    struct Case {
        const char* name;
        TriangleNet net;
        std::vector<ExpectedFeature> expected;
    };
    TriangleNet free = smallNet();
    for (MeshTriangle& t : free.triangleList)
        for (int k = 0; k < 3; ++k)
            t.edgePolygon[k] = -1;
    for (MeshNode& n : free.nodeList)
        n.segmentIndex = -1;
    const Case cases[] = {
        // T0|T1 across the segment n1-n3; T1|T2 because n2 lies on a segment;
        // T0|T3 (n0-n1) touches no segment. Boundary edges have no neighbour.
        {"segments",
         smallNet(),
         {{{{10, 0, 10.5}, {0, 10, 10.5}, {0, 10, 12.25}, {10, 0, 12.25}, {10, 0, 10.5}},
           {{"ID", 0}, {"Z", 11.375}, {"AClass", -1}}},
          {{{10, 0, 12.25}, {10, 10, 12.25}, {10, 10, 13.125}, {10, 0, 13.125}, {10, 0, 12.25}},
           {{"ID", 1}, {"Z", 12.6875}, {"AClass", -1}}}}},
        {"no segments", free, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        TriangleNet net = c.net;
        EXPECT_EQ(model.exporter.exportTopo4(net), 0);
        gdbtest::LayerInfo info = model.layer("_Topo4");
        EXPECT_EQ(fieldsOf(info), (Fields{{"ID", OFTInteger}, {"Z", OFTReal}, {"AClass", OFTInteger}}));
        expectFeatures(info, c.expected, 0.0);
    }
}

TEST(ShapefileExporter, DecimatedLayerFollowsTheDisplayMerges)
{
    struct Case {
        const char* name;
        TriangleNet net;
        std::vector<ExpectedFeature> expected;
    };
    const ExpectedFeature t1 = {{{10, 10, 12.25}, {10, 0, 12.25}, {0, 10, 12.25}, {10, 10, 12.25}},
                                {{"ID", 1}, {"Z", 12.25}, {"AClass", 203}}};
    auto t2 = [](int id) {
        return ExpectedFeature{{{20, 5, 14.0}, {10, 0, 11.0}, {10, 10, 13.125}, {20, 5, 14.0}},
                               {{"ID", id}, {"Z", 13.125}, {"AClass", 301}}};
    };
    auto t3 = [](int id) {
        return ExpectedFeature{{{5, -10, 9.0}, {0, 0, 10.0}, {10, 0, 11.0}, {5, -10, 9.0}},
                               {{"ID", id}, {"Z", 9.75}, {"AClass", 7}}};
    };
    const Case cases[] = {
        // Without merges: corners 1, 0, 2, 1 of every triangle, with corner elevations.
        {"no merges",
         smallNet(),
         {{{{10, 0, 10.5}, {0, 0, 10.0}, {0, 10, 10.5}, {10, 0, 10.5}}, {{"ID", 0}, {"Z", 10.5}, {"AClass", 102}}},
          t1,
          t2(2),
          t3(3)}},
        // T1 joined to T0 across T0's edge 0: the quad gets T1's corner n2 at
        // T1's corner elevation; T1 has no record of its own and uses no ID.
        {"T1 merged into T0",
         mergedNet(),
         {{{{10, 0, 10.5}, {0, 0, 10.0}, {0, 10, 10.5}, {10, 10, 12.25}, {10, 0, 10.5}},
           {{"ID", 0}, {"Z", 10.5}, {"AClass", 102}}},
          t2(1),
          t3(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        TriangleNet net = c.net;
        EXPECT_EQ(model.exporter.exportTopoDecimated(net), 0);
        gdbtest::LayerInfo info = model.layer("_Topo_decimated");
        EXPECT_EQ(fieldsOf(info), (Fields{{"ID", OFTInteger}, {"Z", OFTReal}, {"AClass", OFTInteger}}));
        expectFeatures(info, c.expected, 0.0);
    }
}

TEST(ShapefileExporter, HousesGiveWallsAndRoofs)
{
    Model model;
    HouseFixture houses;
    fillHouses(houses);
    EXPECT_EQ(model.exporter.exportHouses(houses.reader, houses.nodes, houses.houseIndices), 0);
    gdbtest::LayerInfo walls = model.layer("_Houses_Walls");
    gdbtest::LayerInfo roofs = model.layer("_Houses_Roofs");
    EXPECT_EQ(fieldsOf(walls), (Fields{{"ID", OFTInteger}}));
    EXPECT_EQ(fieldsOf(roofs), (Fields{{"ID", OFTInteger}}));
    EXPECT_EQ(walls.geometryType, wkbPolygon25D);

    auto wall = [](int id, double ax, double ay, double bx, double by, double low, double high) {
        return ExpectedFeature{{{ax, ay, low}, {ax, ay, high}, {bx, by, high}, {bx, by, low}, {ax, ay, low}},
                               {{"ID", id}}};
    };
    // A (heights 10 to 12): walls from 9.5 to 14; B: none; C (one height): none;
    // D (no elevation found, -13000): from -13000.5 to -12998.
    expectFeatures(walls,
                   {wall(0, 0, 0, 0, 8, 9.5, 14.0), wall(1, 0, 8, 6, 8, 9.5, 14.0), wall(2, 6, 8, 6, 0, 9.5, 14.0),
                    wall(3, 6, 0, 0, 0, 9.5, 14.0), wall(4, 50, 0, 56, 0, -13000.5, -12998.0),
                    wall(5, 56, 0, 53, 6, -13000.5, -12998.0), wall(6, 53, 6, 50, 0, -13000.5, -12998.0)},
                   0.0);
    expectFeatures(roofs,
                   {{{{0, 0, 14.0}, {0, 8, 14.0}, {6, 8, 14.0}, {6, 0, 14.0}, {0, 0, 14.0}}, {{"ID", 0}}},
                    {{}, {{"ID", 1}}},
                    {{{40, 0, 9.25}}, {{"ID", 2}}},
                    {{{50, 0, -12998.0}, {56, 0, -12998.0}, {53, 6, -12998.0}, {50, 0, -12998.0}}, {{"ID", 3}}}},
                   0.0);
}

TEST(ShapefileExporter, EmptyHouseListGivesTwoEmptyLayers)
{
    Model model;
    HouseFixture houses;
    fillHouses(houses);
    houses.houseIndices.clear();
    EXPECT_EQ(model.exporter.exportHouses(houses.reader, houses.nodes, houses.houseIndices), 0);
    EXPECT_EQ(model.layer("_Houses_Walls").features.size(), 0u);
    EXPECT_EQ(model.layer("_Houses_Roofs").features.size(), 0u);
    EXPECT_TRUE(model.layer("_Houses_Roofs").found);
}

// Every value and z of a larger mesh, against the mesh itself.
TEST(ShapefileExporter, GridMeshReadsBackAsTheMesh)
{
    Model model;
    TriangleNet net = gridNet(30, 20);
    ASSERT_EQ(model.exporter.exportTopo(net), 0);
    ASSERT_EQ(model.exporter.exportTopoDecimated(net), 0);
    for (const char* suffix : {"_Topo", "_Topo_decimated"}) {
        SCOPED_TRACE(suffix);
        const bool topo = std::string(suffix) == "_Topo";
        gdbtest::LayerInfo info = model.layer(suffix);
        ASSERT_EQ(info.features.size(), net.triangleList.size());
        int mismatches = 0;
        for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
            const MeshTriangle& tri = net.triangleList[t];
            const gdbtest::Feature& f = info.features[t];
            bool same = f.numbers.at("ID") == static_cast<double>(t) && f.numbers.at("Z") == tri.z &&
                        f.numbers.at("AClass") == tri.classCode && f.rings.size() == 1 && f.rings[0].size() == 4;
            const int topoOrder[4] = {0, 2, 1, 0}, decimatedOrder[4] = {1, 0, 2, 1};
            for (int i = 0; same && i < 4; ++i) {
                const int k = topo ? topoOrder[i] : decimatedOrder[i];
                const MeshNode& node = net.nodeList[static_cast<std::size_t>(tri.vertices[k])];
                const bool onSegment = tri.edgePolygon[(k + 1) % 3] >= 0 || tri.edgePolygon[(k + 2) % 3] >= 0 ||
                                       node.segmentIndex >= 0;
                const gdbtest::XYZ& p = f.rings[0][static_cast<std::size_t>(i)];
                same = p.x == node.location.x && p.y == node.location.y && p.z == (onSegment ? tri.z : node.z);
            }
            mismatches += same ? 0 : 1;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Layer names come from the last path component of the output name, so that
// a name with a folder part writes into its own model directory.
TEST(ShapefileExporter, OutputNameWithAFolderPartWritesIntoItsModelDirectory)
{
    e2e::TempDir dir;
    dir.mkdir("runs/m1.model");
    e2e::InFolder inFolder(dir.path());
    ShapefileExporter exporter;
    ASSERT_EQ(exporter.init("runs/m1.model", "runs/m1"), 0);
    EXPECT_EQ(exporter.layerPath(modelfile::topoLayer), "runs/m1.model/m1_Topo.shp");
    TriangleNet net = smallNet();
    HouseFixture houses;
    fillHouses(houses);
    tidewell::Recorder rec;
    EXPECT_EQ(exporter.exportHouses(houses.reader, houses.nodes, houses.houseIndices), 0);
    EXPECT_EQ(exporter.exportTopo(net), 0);
    EXPECT_EQ(exporter.exportTopo4(net), 0);
    EXPECT_EQ(exporter.exportTopoDecimated(net), 0);
    EXPECT_TRUE(e2e::faults(rec).empty());
    std::vector<std::string> expected = {"runs", "runs/m1.model"};
    for (const char* layer : {"_Houses_Roofs", "_Houses_Walls", "_Topo", "_Topo4", "_Topo_decimated"})
        for (const char* extension : {".dbf", ".shp", ".shx"})
            expected.push_back(std::string("runs/m1.model/m1") + layer + extension);
    EXPECT_EQ(e2e::listFiles(dir.path()), expected);
    EXPECT_EQ(gdbtest::readLayer(dir / "runs/m1.model/m1_Topo.shp", "m1_Topo", shapeDriver).features.size(), 4u);
}

// A layer that cannot be created fails its operation with the layer's path.
TEST(ShapefileExporter, ReadOnlyModelDirectoryFailsEveryOperation)
{
    const struct {
        const char* name;
        const char* firstLayer;
        std::function<int(ShapefileExporter&)> call;
    } operations[] = {
        {"exportTopo", "_Topo.shp", [](ShapefileExporter& e) { TriangleNet n = smallNet(); return e.exportTopo(n); }},
        {"exportTopo4", "_Topo4.shp", [](ShapefileExporter& e) { TriangleNet n = smallNet(); return e.exportTopo4(n); }},
        {"exportTopoDecimated", "_Topo_decimated.shp",
         [](ShapefileExporter& e) { TriangleNet n = smallNet(); return e.exportTopoDecimated(n); }},
        {"exportHouses", "_Houses_Walls.shp",
         [](ShapefileExporter& e) {
             HouseFixture h;
             fillHouses(h);
             return e.exportHouses(h.reader, h.nodes, h.houseIndices);
         }},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        e2e::TempDir dir;
        const fs::path modelDirectory = dir.mkdir("m.model");
        ASSERT_EQ(::chmod(modelDirectory.c_str(), 0555), 0);
        IsolatedRun run = runIsolated(
            [&] {
                ShapefileExporter exporter;
                exporter.init(modelDirectory.string(), "m");
                return op.call(exporter);
            },
            true);
        const std::string layer = (modelDirectory / "m").string() + op.firstLayer;
        const std::string text = "Cannot write shapefile layer " + layer + " : Cannot open " + layer + ": Permission denied";
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, text + "\n");
        EXPECT_EQ(run.faults, std::vector<std::string>{text});
        EXPECT_TRUE(fs::is_empty(modelDirectory));
    }
}

// A layer that cannot be written completely (here: no file may grow beyond
// 300 kB) is reported and fails, also when the failure shows only while the
// records are written.
TEST(ShapefileExporter, LayerThatCannotBeWrittenFails)
{
    Model model;
    const std::string layer = (model.directory / "m_Topo.shp").string();
    IsolatedRun run = runIsolated(
        [&] {
            TriangleNet net = gridNet(60, 60);
            return model.exporter.exportTopo(net);
        },
        false, 300000);
    const std::string text = "Cannot write shapefile layer " + layer + " : Cannot write " + layer + ": File too large";
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, text + "\n");
    EXPECT_EQ(run.faults, std::vector<std::string>{text});
}

} // namespace

} // namespace shapefile_exporter_test
