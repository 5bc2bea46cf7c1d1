// The GIS exports of a run of the brindle program with both export flags on:
// GDAL's ogrinfo opens every geodatabase and shapefile layer without a
// warning and lists the specified layers, geometry types, fields and feature
// counts; the counts and the triangles read back through GDAL are checked
// against the model files of the same run. An output name with a folder part
// writes into its own model directory.
#include "TwoTriangleModel.h"

#include "tests/vaultlink/GdbTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace export_end_to_end_test {

namespace {

using namespace smallmodel;

const char* const kOgrinfo = "/usr/bin/ogrinfo";

struct LayerSummary {
    std::string geometry;
    int features = -1;
    std::vector<std::string> fields;  // "name: Type (width.precision)"

    bool operator==(const LayerSummary& o) const
    {
        return geometry == o.geometry && features == o.features && fields == o.fields;
    }
};

std::ostream& operator<<(std::ostream& os, const LayerSummary& s)
{
    os << "{" << s.geometry << ", " << s.features << ", [";
    for (const std::string& f : s.fields)
        os << f << "; ";
    return os << "]}";
}

using Summaries = std::map<std::string, LayerSummary>;

// Runs ogrinfo on one output in the model directory: it must open the output
// without a word on standard error and without a warning or error line.
Summaries ogrinfo(const fs::path& directory, const std::string& output)
{
    const e2e::RunResult r = e2e::run(kOgrinfo, {"-ro", "-al", "-so", output}, directory);
    EXPECT_EQ(r.exitCode, 0) << output;
    EXPECT_EQ(r.err, "") << output;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    Summaries layers;
    std::istringstream in(r.out);
    static const std::regex field("^(\\w+): (Integer|Integer64|Real|String|Date) \\((\\d+\\.\\d+)\\).*");
    LayerSummary* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.rfind("Layer name: ", 0) == 0)
            current = &layers[line.substr(12)];
        else if (!current)
            continue;
        else if (line.rfind("Geometry: ", 0) == 0)
            current->geometry = line.substr(10);
        else if (line.rfind("Feature Count: ", 0) == 0)
            current->features = std::stoi(line.substr(15));
        else if (std::regex_match(line, m, field))
            current->fields.push_back(m[1].str() + ": " + m[2].str() + " (" + m[3].str() + ")");
    }
    return layers;
}

// The counts that the model files give for the exported layers.
struct MeshCounts {
    int triangles = 0;
    int neighbourPairs = 0;        // every shared edge once
    int pairsAtSegments = 0;       // shared edges on an input segment or with an end node on one
    int houseSides = 0;            // triangle edges of segment class 1
};

// The nodes on an input segment: those at which a constrained edge ends.
std::set<int> nodesOnSegments(const ModelMesh& mesh)
{
    std::set<int> onSegment;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            if (mesh.neighbours[t][6 + k] >= 0) {
                onSegment.insert(mesh.triangles[t][(k + 1) % 3]);
                onSegment.insert(mesh.triangles[t][(k + 2) % 3]);
            }
    return onSegment;
}

MeshCounts countsOf(const ModelMesh& mesh)
{
    MeshCounts c;
    c.triangles = static_cast<int>(mesh.triangles.size());
    const std::set<int> onSegment = nodesOnSegments(mesh);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            if (mesh.values[t][2 + k] == 1)
                ++c.houseSides;
            if (mesh.neighbours[t][k] <= static_cast<int>(t))
                continue;
            ++c.neighbourPairs;
            if (mesh.neighbours[t][6 + k] >= 0 || onSegment.count(mesh.triangles[t][(k + 1) % 3]) ||
                onSegment.count(mesh.triangles[t][(k + 2) % 3]))
                ++c.pairsAtSegments;
        }
    return c;
}

// The Topo layer of either export against the model files: one feature per
// triangle in triangle order, its values, and the ring v0, v2, v1, v0. The
// geodatabase puts every corner at the triangle's elevation; the shapefile
// only the corners on an input segment, the others at their node's elevation.
void expectTopoMatchesTheMesh(const gdbtest::LayerInfo& layer, const ModelMesh& mesh, bool shapefile)
{
    ASSERT_TRUE(layer.found);
    ASSERT_EQ(layer.features.size(), mesh.triangles.size());
    const std::set<int> onSegment = nodesOnSegments(mesh);
    int cornersAtNodeLevel = 0;  // and not at the triangle's
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        SCOPED_TRACE("triangle " + std::to_string(t));
        const gdbtest::Feature& f = layer.features[t];
        const std::vector<double>& v = mesh.values[t];
        std::vector<double> classes = {v[2], v[3], v[4]};
        std::sort(classes.begin(), classes.end());
        EXPECT_EQ(f.numbers.at("ID"), static_cast<double>(t));
        EXPECT_NEAR(f.numbers.at("Z"), v[0], 5.5e-4);  // three decimals in Ztriang.dat, four in the layer
        EXPECT_EQ(f.numbers.at("AClass"), v[1]);
        EXPECT_EQ(f.numbers.at("Overflow1"), classes[0]);
        EXPECT_EQ(f.numbers.at("Overflow2"), classes[1]);
        EXPECT_EQ(f.numbers.at("Overflow3"), classes[2]);
        ASSERT_EQ(f.rings.size(), 1u);
        ASSERT_EQ(f.rings[0].size(), 4u);
        const int corners[] = {0, 2, 1, 0};
        for (int i = 0; i < 4; ++i) {
            const int k = corners[i];
            const int node = mesh.triangles[t][static_cast<std::size_t>(k)];
            const std::vector<double>& n = mesh.nodes[static_cast<std::size_t>(node)];
            const gdbtest::XYZ& p = f.rings[0][static_cast<std::size_t>(i)];
            EXPECT_NEAR(p.x, n[0], 2e-4);
            EXPECT_NEAR(p.y, n[1], 2e-4);
            const bool atTriangleLevel = !shapefile || mesh.neighbours[t][6 + (k + 1) % 3] >= 0 ||
                                         mesh.neighbours[t][6 + (k + 2) % 3] >= 0 || onSegment.count(node) > 0;
            EXPECT_NEAR(p.z, atTriangleLevel ? f.numbers.at("Z") : n[2], 2e-4) << "corner " << k;
            if (!atTriangleLevel && std::fabs(n[2] - f.numbers.at("Z")) > 0.01)
                ++cornersAtNodeLevel;
        }
    }
    if (shapefile) {
        EXPECT_GT(cornersAtNodeLevel, 0);
    }
}

TEST(ExportEndToEnd, BothExportsWriteEveryLayer)
{
    e2e::TempDir dir;
    // A tilted plane, so that node and triangle elevations differ.
    write(dir, block([](double x, double y) { return 10.0 + 0.05 * (x - 1000) + 0.03 * (y - 2000); },
                     key("shapefile_export", "1") + key("geodatabase_export", "1")));
    const e2e::RunResult r = run(dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(e2e::filterMessages(r.messages, {"caution", "fault", "abort", "done"}),
              std::vector<HostMessage>{HostMessage("done", 1, "Model generation ready.")});
    EXPECT_EQ(consoleAfterMeshing(r.out), kConsoleOfTheMeshProcessing);

    const fs::path directory = dir / "out.model";
    std::vector<std::string> expected = {"HYDROMODEL.DAT", "Model2D.gdb", "Result2D.gdb", "SEWER-SURF_NODES.dat",
                                         "SURF-SEWER_NODES.dat", "TRIBOUNDARY.dat", "TRIMOD1.dat", "TRIMOD2.dat",
                                         "X.dat", "Ztriang.dat", "boundary.xy", "city.xml", "config.xml",
                                         "decim.dat", "mesh.ply", "polyg.xml", "table.xml"};
    for (const char* layer : {"Houses_Roofs", "Houses_Walls", "Topo", "Topo4", "Topo_decimated"})
        for (const char* ending : {".dbf", ".shp", ".shx"})
            expected.push_back(std::string("out_") + layer + ending);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(topLevel(directory), expected);

    const ModelMesh mesh = readModelMesh(directory);
    const MeshCounts n = countsOf(mesh);
    ASSERT_GT(n.triangles, 30);
    EXPECT_GT(n.pairsAtSegments, 0);
    EXPECT_LT(n.pairsAtSegments, n.neighbourPairs);
    EXPECT_GE(n.houseSides, 4);

    const std::string gdb = "3D Measured Multi Polygon";
    const std::string shp = "3D Polygon";
    const std::vector<std::string> measures = {"Shape_Length: Real (0.0)", "Shape_Area: Real (0.0)"};
    const auto with = [&measures](std::vector<std::string> fields) {
        fields.insert(fields.end(), measures.begin(), measures.end());
        return fields;
    };
    const std::vector<std::string> shpTopo = {"ID: Integer (8.0)",        "Z: Real (12.4)",
                                              "AClass: Integer (8.0)",    "Overflow1: Integer (8.0)",
                                              "Overflow2: Integer (8.0)", "Overflow3: Integer (8.0)"};
    const std::vector<std::string> shpValues = {"ID: Integer (8.0)", "Z: Real (12.4)", "AClass: Integer (8.0)"};
    const std::vector<std::string> shpId = {"ID: Integer (8.0)"};
    const std::map<std::string, Summaries> outputs = {
        {"Model2D.gdb",
         {{"Houses", {gdb, n.houseSides + 1, measures}},
          {"Topo",
           {gdb, n.triangles,
            with({"ID: Integer (0.0)", "Z: Real (0.0)", "AClass: Integer (0.0)", "Overflow1: Integer (0.0)",
                  "Overflow2: Integer (0.0)", "Overflow3: Integer (0.0)"})}},
          {"Topo4", {gdb, n.neighbourPairs, with({"Z: Real (0.0)"})}}}},
        {"Result2D.gdb", {{"Topo_decimated", {gdb, n.triangles, with({"ID: Integer (0.0)", "Z: Real (0.0)"})}}}},
        {"out_Topo.shp", {{"out_Topo", {shp, n.triangles, shpTopo}}}},
        {"out_Topo4.shp", {{"out_Topo4", {shp, n.pairsAtSegments, shpValues}}}},
        {"out_Topo_decimated.shp", {{"out_Topo_decimated", {shp, n.triangles, shpValues}}}},
        {"out_Houses_Walls.shp", {{"out_Houses_Walls", {shp, n.houseSides, shpId}}}},
        {"out_Houses_Roofs.shp", {{"out_Houses_Roofs", {shp, 1, shpId}}}},
    };
    for (const auto& output : outputs)
        EXPECT_EQ(ogrinfo(directory, output.first), output.second) << output.first;

    {
        SCOPED_TRACE("geodatabase");
        expectTopoMatchesTheMesh(gdbtest::readLayer(directory / "Model2D.gdb", "Topo"), mesh, false);
    }
    {
        SCOPED_TRACE("shapefile");
        expectTopoMatchesTheMesh(gdbtest::readLayer(directory / "out_Topo.shp", "out_Topo", "ESRI Shapefile"), mesh,
                                 true);
    }
}

TEST(ExportEndToEnd, OutputNameWithAFolderPartWritesIntoItsModelDirectory)
{
    e2e::TempDir dir;
    Model m = twotriangles::model("m");
    m.keys += key("shapefile_export", "1") + key("geodatabase_export", "1");
    write(dir, m);
    dir.mkdir("runs");
    const e2e::RunResult r = run(dir, "runs/m1");

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(maskTimings(r.out), fixture("two_triangles.stdout"));
    EXPECT_EQ(r.messages.back(), HostMessage("done", 1, "Model generation ready."));
    EXPECT_EQ(topLevel(dir / "runs"), std::vector<std::string>{"m1.model"});
    const fs::path directory = dir / "runs/m1.model";
    std::vector<std::string> expected = twotriangles::kModelFiles;
    expected.insert(expected.end(), {"Model2D.gdb", "Result2D.gdb"});
    for (const char* layer : {"Houses_Roofs", "Houses_Walls", "Topo", "Topo4", "Topo_decimated"})
        for (const char* ending : {".dbf", ".shp", ".shx"})
            expected.push_back(std::string("m1_") + layer + ending);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(topLevel(directory), expected);
    EXPECT_EQ(e2e::readFile(directory / "X.dat"), twotriangles::kX);
    EXPECT_EQ(ogrinfo(directory, "m1_Topo.shp").begin()->first, "m1_Topo");
    EXPECT_EQ(gdbtest::layerNames(directory / "Model2D.gdb"), (std::vector<std::string>{"Houses", "Topo", "Topo4"}));
}

} // namespace

} // namespace export_end_to_end_test
