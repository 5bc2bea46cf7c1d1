// The model files writer: the worked lines of the file formats, optional
// files, boundary polygons, the exporters' mesh exports and files that cannot
// be written.
#include "brindle/driver/TavuMod.h"

#include "brindle/output/exporters/AbstractTriangleNetExporter.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "support/MeshFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace model_files_writer_test {

namespace {

using e2e::InFolder;

// Splits text into lines without their newlines; a final newline adds no empty line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

// Drops the printed output, and returns the writer's status along with the faults when they are
// asked for.
int writeFiles(TavuMod& mod, const std::string& directory, int debuglevel, std::vector<std::string>* faults = nullptr)
{
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    const int status = mod.writeModelFiles(directory, debuglevel);
    testing::internal::GetCapturedStdout();
    if (faults != nullptr) *faults = e2e::faults(rec);
    return status;
}

TEST(ModelFiles, WorkedLinesOfEachFormat)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    dir.mkdir("w.model");
    TavuMod mod(0);
    TriangleNet& net = mod.getTriangleNet();
    // A valid mesh as written: 44 nodes in two rows 10 m apart, triangle 0
    // on nodes 4, 9 and 5, the others a strip along the rows.
    net.nodeList.resize(44);
    net.nodeCount = 44;
    for (int k = 0; k < 44; ++k)
        net.nodeList[static_cast<std::size_t>(k)].location = Point2D(512.25 + 10.0 * (k / 2), 1033.5 + 10.0 * (k % 2));
    net.nodeList[0].z = 35.125;
    net.triangleList.resize(41);
    net.triangleCount = 41;
    // For k of 1 and more, c = 2 * ((k - 1) / 2): odd k takes (c, c + 2, c + 1) and even k takes
    // (c + 1, c + 2, c + 3). For example, k = 40 gives (39, 40, 41), so nodes 42 and 43 belong to
    // no triangle.
    for (int k = 1; k < 41; ++k) {
        const int c = 2 * ((k - 1) / 2);
        const int corners[2][3] = {{c, c + 2, c + 1}, {c + 1, c + 2, c + 3}};
        const int* own = corners[(k - 1) % 2];
        std::copy(own, own + 3, net.triangleList[static_cast<std::size_t>(k)].vertices);
    }
    // Each field set here shows up in one column of Ztriang, TRIMOD1, TRIMOD2 or TRIBOUNDARY.
    MeshTriangle& t = net.triangleList[0];
    t.z = 35.125;
    t.classCode = 102;
    t.edgeClass[1] = 3;
    t.neighbours[0] = 12;
    t.neighbours[1] = 40;
    t.neighbours[2] = 7;
    t.neighbourEdges[0] = 2;
    t.neighbourEdges[1] = 0;
    t.neighbourEdges[2] = 1;
    t.edgePolygon[2] = 3;
    t.vertices[0] = 4;
    t.vertices[1] = 9;
    t.vertices[2] = 5;
    t.boundaryPolygon = 0;
    net.triangleList[1].z = -411.0;
    net.kalvorAreaTriangles["A7"] = {12, 13, 40};
    net.triangleList[12].edgeName[0] = "CS1";
    net.triangleList[12].edgeSide[0] = 1;
    net.triangleList[13].edgeName[2] = "CS1";
    net.triangleList[13].edgeSide[2] = -1;
    // Nothing calls assignBoundaryPolygons here, so the boundaryPolygon of 0 reaches TRIBOUNDARY
    // as it is.
    ASSERT_EQ(writeFiles(mod, "w.model", 0), 0);

    const auto x = lines(e2e::readFile(dir / "w.model/X.dat"));
    EXPECT_EQ(x[0], "44 44 44");
    EXPECT_EQ(x[1], "  512.25000  1033.50000       35.12500");
    const auto z = lines(e2e::readFile(dir / "w.model/Ztriang.dat"));
    // The edge class of 3 sits in the middle of the three edge columns because it was set on edge
    // 1.
    EXPECT_EQ(z[0], " 35.125 102   -1    3   -1   0    0");
    EXPECT_EQ(z[1], "-411.000   0   -1   -1   -1   0    0") << "-411.000 is wider than its 7 places";
    // Neighbours 12 40 7, their edges 2 0 1, and the edge polygons with 3 on edge 2.
    EXPECT_EQ(lines(e2e::readFile(dir / "w.model/TRIMOD1.dat"))[0], "12 40 7   2 0 1    -1 -1 3    ");
    EXPECT_EQ(lines(e2e::readFile(dir / "w.model/TRIMOD2.dat"))[1], "4 9 5");
    const auto decim = lines(e2e::readFile(dir / "w.model/decim.dat"));
    EXPECT_EQ(decim.size(), 41u);
    for (const std::string& line : decim) EXPECT_EQ(line, "-1 0");
    const auto boundary = lines(e2e::readFile(dir / "w.model/TRIBOUNDARY.dat"));
    EXPECT_EQ(boundary[0], "0");
    EXPECT_EQ(boundary[1], "-1");
    EXPECT_EQ(e2e::readFile(dir / "w.model/kalvor.dat"), "A7 12 13 40\n");
    // CS1 lies on edge 0 of triangle 12 with side 1, and on edge 2 of triangle 13 with side -1.
    EXPECT_EQ(e2e::readFile(dir / "w.model/control_sections.dat"), "CS1 12 0 1 13 2 -1\n");
    EXPECT_FALSE(e2e::fs::exists(dir / "w.model/Topocontrast.xyz")) << "debug runs only";
    // One line per node or triangle after the header lines.
    EXPECT_EQ(x.size(), 45u);
    EXPECT_EQ(z.size(), 41u);
    EXPECT_EQ(lines(e2e::readFile(dir / "w.model/TRIMOD2.dat")).size(), 42u);
    EXPECT_EQ(lines(e2e::readFile(dir / "w.model/mesh.ply")).size(), 13u + 44u + 41u);

    // Topocontrast: vertex (512.25, 1033.5) with contrast -0.125.
    TavuMod debug(1);
    meshfixture::buildNet(debug.getTriangleNet(), {{512.25, 1033.5}, {600, 1033.5}, {600, 1100}, {512.25, 1100}},
                          {{0, 1, 2}, {0, 2, 3}});
    // Triangle 0's corners carry 2.875 - 3.0 = -0.125 and triangle 1's carry +0.125, which gives
    // six rows. Node 0 is the first corner of both triangles, so it appears in rows 0 and 3.
    debug.getTriangleNet().triangleList[0].z = 3.0;
    debug.getTriangleNet().triangleList[1].z = 2.875;
    ASSERT_EQ(writeFiles(debug, "w.model", 1), 0);
    const auto contrast = lines(e2e::readFile(dir / "w.model/Topocontrast.xyz"));
    ASSERT_EQ(contrast.size(), 6u);
    EXPECT_EQ(contrast[0], "     512.25      1033.5 -0.125   3  0");
    EXPECT_EQ(contrast[3], "     512.25      1033.5 0.125   3  0");
}

TEST(ModelFiles, OptionalFilesAndOrderingRules)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    dir.mkdir("o.model");
    TavuMod mod(0);
    TriangleNet& net = mod.getTriangleNet();
    // A plain 2 by 1 grid has no kalvor areas, no sections and no debug level, so the optional
    // files are left out.
    meshfixture::buildGridNet(net, 2, 1, 1.0);
    ASSERT_EQ(writeFiles(mod, "o.model", 0), 0);
    EXPECT_EQ(e2e::listFiles(dir / "o.model"),
              (std::vector<std::string>{"TRIBOUNDARY.dat", "TRIMOD1.dat", "TRIMOD2.dat", "X.dat", "Ztriang.dat",
                                        "decim.dat", "mesh.ply"}));

    // Names that differ in case are two entries, upper case first; a node where
    // two segments meet takes the colour of the later one.
    net.triangleList[3].edgeName[0] = "cs";
    net.triangleList[0].edgeName[1] = "CS";
    net.triangleList[2].edgeName[2] = "cs";
    net.triangleList[2].edgeSide[2] = 1;
    // Node 0 lies only on a and gets its green; node 1 lies on both segments and takes b's red,
    // like node 2; node 3 lies on neither and stays black.
    LineSegment a, b;
    a.setWithNodes(0, 1, Point2D(0, 0), Point2D(1, 0));
    a.segmentCode = 110;
    b.setWithNodes(1, 2, Point2D(1, 0), Point2D(2, 0));
    b.segmentCode = 209;
    net.segmentList = {a, b};
    ASSERT_EQ(writeFiles(mod, "o.model", 0), 0);
    EXPECT_EQ(e2e::readFile(dir / "o.model/control_sections.dat"), "CS 0 1 0\ncs 2 2 1 3 0 0\n");
    const auto ply = lines(e2e::readFile(dir / "o.model/mesh.ply"));
    // Index 13 is the first line after the 13 header lines.
    EXPECT_EQ(ply[13], "  0.0000   0.0000   0.0000 0 255 0 ");
    EXPECT_EQ(ply[14], "  1.0000   0.0000   0.0000 255 0 0 ");
    EXPECT_EQ(ply[15], "  2.0000   0.0000   0.0000 255 0 0 ");
    EXPECT_EQ(ply[16], "  0.0000   1.0000   0.0000 0 0 0 ");
}

TEST(ModelFiles, FirstBoundaryPolygonOfTheListContainingTheCentroid)
{
    TavuMod mod(0);
    TriangleNet& net = mod.getTriangleNet();
    // Each value in the result is a position in numBpolygons, so triangle 2 in polygon 3 gets 0,
    // and the house never counts because it is not listed.
    meshfixture::buildGridNet(net, 3, 1, 10.0);  // centroids at x = 6.7, 3.3, 16.7, 13.3, 26.7, 23.3
    std::vector<PolygonNode>& nodes = mod.getPolygonNodes();
    PolygonFileReader& reader = mod.getPolygonReader();
    const auto add = [&](int type, std::vector<Point2D> ring, std::vector<std::vector<Point2D>> holes) {
        Polygon p = meshfixture::ringPolygon(nodes, ring);
        p.type = type;
        for (const auto& h : holes) p.innerRings.push_back(meshfixture::ringPolygon(nodes, h));
        reader.polygons.push_back(p);
    };
    add(1, {{-5, -5}, {50, -5}, {50, 50}, {-5, 50}}, {});                      // a house around all
    add(0, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {{{2, 4}, {5, 4}, {5, 9}, {2, 9}}});  // hole around (3.3, 6.7)
    add(0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {});
    // The left side at x = 40/3 runs through triangle 3's centroid.
    add(0, {{40.0 / 3.0, 0}, {30, 0}, {30, 10}, {40.0 / 3.0, 10}}, {});
    reader.numBpolygons = {3, 1, 2};
    // Presets an odd value so that the result shows every triangle being overwritten.
    for (MeshTriangle& t : net.triangleList) t.boundaryPolygon = 77;
    mod.assignBoundaryPolygons(reader, net);
    std::vector<int> got;
    for (const MeshTriangle& t : net.triangleList) got.push_back(t.boundaryPolygon);
    // Triangle 1's centroid lies in the hole of the second entry, then in the third;
    // triangle 3's centroid lies on the first entry's outer ring.
    EXPECT_EQ(got, (std::vector<int>{1, 2, 0, 0, 0, 0}));

    // With no boundary list, every triangle is set to -1, replacing the earlier result.
    reader.numBpolygons.clear();
    mod.assignBoundaryPolygons(reader, net);
    for (const MeshTriangle& t : net.triangleList) EXPECT_EQ(t.boundaryPolygon, -1);
}

// Records the calls of the exporter interface; fails at the call named.
class RecordingExporter : public AbstractTriangleNetExporter {
public:
    // Every call adds "name.call" to the shared list, and only the call named in failAt returns 1.
    RecordingExporter(std::string name, std::vector<std::string>& calls, std::string failAt = "")
        : name_(std::move(name)), calls_(calls), failAt_(std::move(failAt))
    {
    }
    int init(const std::string&, const std::string&) override { return call("init"); }
    int exportTopo(TriangleNet&) override { return call("exportTopo"); }
    int exportTopo4(TriangleNet&) override { return call("exportTopo4"); }
    int exportTopoDecimated(TriangleNet&) override { return call("exportTopoDecimated"); }
    int exportHouses(PolygonFileReader&, std::vector<PolygonNode>&, std::vector<int>&) override
    {
        return call("exportHouses");
    }

private:
    int call(const std::string& what)
    {
        calls_.push_back(name_ + "." + what);
        return what == failAt_ ? 1 : 0;
    }
    std::string name_;
    std::vector<std::string>& calls_;
    std::string failAt_;
};

// Only the three topography exports are called, each exporter in turn, after the model files are
// written; the first failure ends the run with status 1 and the later exporters are not called.
TEST(ModelFiles, ExportersRunInListOrderAfterTheFilesAndTheFirstFailureStops)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    dir.mkdir("e.model");
    TavuMod mod(0);
    meshfixture::buildGridNet(mod.getTriangleNet(), 1, 1, 1.0);
    std::vector<std::string> calls;
    RecordingExporter first("shape", calls), second("gdb", calls);
    mod.getExporters() = {&first, &second};
    EXPECT_EQ(writeFiles(mod, "e.model", 0), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"shape.exportTopo", "shape.exportTopo4", "shape.exportTopoDecimated",
                                               "gdb.exportTopo", "gdb.exportTopo4", "gdb.exportTopoDecimated"}));
    const std::string completePly = e2e::readFile(dir / "e.model/mesh.ply");

    calls.clear();
    e2e::fs::remove_all(dir / "e.model");
    dir.mkdir("e.model");
    RecordingExporter failing("shape", calls, "exportTopo4");
    mod.getExporters() = {&failing, &second};
    EXPECT_EQ(writeFiles(mod, "e.model", 0), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"shape.exportTopo", "shape.exportTopo4"}));
    // mesh.ply is complete even though an exporter failed, and all seven model files are there.
    EXPECT_EQ(e2e::readFile(dir / "e.model/mesh.ply"), completePly) << "closed complete before the result";
    EXPECT_EQ(e2e::listFiles(dir / "e.model").size(), 7u);
    // Clears the pointers to exporters that are destroyed before mod.
    mod.getExporters().clear();
}

TEST(ModelFiles, FilesThatCannotBeWrittenAreReportedWithTheirPaths)
{
    struct Row {
        std::string blocked;     // made a folder so that the file cannot be created
        bool kalvor;
        bool sections;
        int debuglevel;
    };
    const Row rows[] = {{"X.dat", false, false, 0},           {"TRIMOD1.dat", false, false, 0},
                        {"TRIBOUNDARY.dat", false, false, 0}, {"Topocontrast.xyz", false, false, 1},
                        {"kalvor.dat", true, false, 0},       {"mesh.ply", false, false, 0},
                        {"control_sections.dat", false, true, 0}};
    for (const Row& r : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        // A folder stands at the file's own path, so the writer cannot open that file.
        dir.mkdir("f.model/" + r.blocked);
        TavuMod mod(0);
        meshfixture::buildGridNet(mod.getTriangleNet(), 1, 1, 1.0);
        if (r.kalvor) mod.getTriangleNet().kalvorAreaTriangles["K"] = {0};
        if (r.sections) mod.getTriangleNet().triangleList[0].edgeName[0] = "C";
        std::vector<std::string> calls;
        RecordingExporter exporter("shape", calls);
        mod.getExporters() = {&exporter};
        std::vector<std::string> faults;
        // Each blocked file yields exactly one fault with its path, and the exporter is never
        // reached.
        EXPECT_EQ(writeFiles(mod, "f.model", r.debuglevel, &faults), 1) << r.blocked;
        EXPECT_EQ(faults, std::vector<std::string>{"Cannot write file f.model/" + r.blocked});
        EXPECT_TRUE(calls.empty()) << "no export of an incomplete model: " << r.blocked;
        mod.getExporters().clear();
    }

    e2e::TempDir dir;
    InFolder in(dir.path());
    TavuMod mod(0);
    std::vector<std::string> faults;
    // The folder is not made by the writer; X.dat, as the first file, fails and nothing is
    // created.
    EXPECT_EQ(writeFiles(mod, "absent.model", 0, &faults), 1);
    EXPECT_EQ(faults, std::vector<std::string>{"Cannot write file absent.model/X.dat"});
    EXPECT_TRUE(e2e::listFiles(dir.path()).empty());
}

TEST(ModelFiles, ValuesBeyondTheRangeOfTheFilesFailBeforeAnythingIsWritten)
{
    // Two triangles over (0, 0) .. (1, 1); triangle 1 has its centroid at
    // (1/3, 2/3), node 2 lies at (0, 1).
    struct Row {
        const char* name;
        std::function<void(TriangleNet&)> spoil;
        std::string fault;
    };
    // NaN and -HUGE_VAL appear as nan and -inf in the faults.
    const double nan = std::nan("");
    const Row rows[] = {
        {"triangle not a number", [nan](TriangleNet& n) { n.triangleList[1].z = nan; },
         "ERROR: elevation out of range in triangle 1 at (0.3333333333, 0.6666666667): z = nan (elevations must "
         "lie from -10000 to 10000 m)"},
        {"triangle too high", [](TriangleNet& n) { n.triangleList[1].z = 10000.5; },
         "ERROR: elevation out of range in triangle 1 at (0.3333333333, 0.6666666667): z = 10000.5 (elevations must "
         "lie from -10000 to 10000 m)"},
        {"node infinite", [](TriangleNet& n) { n.nodeList[2].z = -HUGE_VAL; },
         "ERROR: elevation out of range in node 2 of the mesh at (0, 1): z = -inf (elevations must lie from -10000 "
         "to 10000 m)"},
        {"node far away", [](TriangleNet& n) { n.nodeList[3].location.y = -1.5e9; },
         "ERROR: coordinates too large for the model's grids in node 3 of the mesh: y - yshift = -1500000000 (x and "
         "y minus xshift and yshift must lie from -1000000000 to 1000000000 m)"},
        // As X.dat writes them (5 decimals): node 3 at node 2's point, and
        // node 2 on the diagonal of triangle 1 = (0, 3, 2).
        {"two nodes at one written point", [](TriangleNet& n) { n.nodeList[3].location = Point2D(0.000004, 1.000004); },
         "ERROR: the mesh cannot be written as a valid model: nodes 2 and 3 of the mesh lie at one point (0.00000, "
         "1.00000) in the coordinates written to X.dat (5 decimals)"},
        {"triangle without written area", [](TriangleNet& n) { n.nodeList[2].location = Point2D(0.499996, 0.500004); },
         "ERROR: the mesh cannot be written as a valid model: triangle 1 of the mesh, with the nodes 0 (0.00000, "
         "0.00000), 3 (1.00000, 1.00000) and 2 (0.50000, 0.50000), has no area in the coordinates written to X.dat "
         "(5 decimals)"},
    };
    for (const Row& r : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        dir.mkdir("v.model");
        TavuMod mod(0);
        meshfixture::buildGridNet(mod.getTriangleNet(), 1, 1, 1.0);
        // Every triangle at +10000 and every node at -10000 is accepted, so each spoil alone
        // brings about its fault.
        for (MeshTriangle& t : mod.getTriangleNet().triangleList) t.z = 10000.0;
        for (MeshNode& n : mod.getTriangleNet().nodeList) n.z = -10000.0;
        std::vector<std::string> calls;
        RecordingExporter exporter("shape", calls);
        mod.getExporters() = {&exporter};
        std::vector<std::string> faults;
        ASSERT_EQ(writeFiles(mod, "v.model", 0, &faults), 0) << "the bounds themselves are in the range";

        // A fresh folder, so that the empty listing below shows the spoiled write left nothing.
        e2e::fs::remove_all(dir / "v.model");
        dir.mkdir("v.model");
        calls.clear();
        r.spoil(mod.getTriangleNet());
        // In the rows of written points, 0.000004 and 1.000004 round to 0.00000 and 1.00000 at
        // five decimals, the same as node 2 at (0, 1). Likewise (0.499996, 0.500004) rounds to
        // (0.50000, 0.50000) on the diagonal from (0, 0) to (1, 1), so triangle 1 has no area.
        EXPECT_EQ(writeFiles(mod, "v.model", 0, &faults), 1) << r.name;
        EXPECT_EQ(faults, std::vector<std::string>{r.fault}) << r.name;
        EXPECT_TRUE(e2e::listFiles(dir / "v.model").empty()) << r.name;
        EXPECT_TRUE(calls.empty()) << r.name;
        mod.getExporters().clear();
    }
}

TEST(ModelFiles, EmptyMeshWritesHeadersOnly)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    dir.mkdir("n.model");
    TavuMod mod(1);
    // An empty mesh still writes every file, in a debug run too: the two counted headers read "0 0
    // 0" and the rest are empty.
    EXPECT_EQ(writeFiles(mod, "n.model", 1), 0);
    EXPECT_EQ(e2e::readFile(dir / "n.model/X.dat"), "0 0 0\n");
    EXPECT_EQ(e2e::readFile(dir / "n.model/TRIMOD2.dat"), "0 0 0\n");
    for (const char* name : {"Ztriang.dat", "TRIMOD1.dat", "decim.dat", "TRIBOUNDARY.dat", "Topocontrast.xyz"}) {
        EXPECT_EQ(e2e::readFile(dir / "n.model" / name), "") << name;
    }
}

} // namespace

} // namespace model_files_writer_test
