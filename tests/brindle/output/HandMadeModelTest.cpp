// A small model made by hand, from the sewer description to the model files:
// every file is compared byte for byte with its content derived by hand from
// the file formats, and mesh.ply is read back by an independent reader.
//
// The mesh (mesh frame; the net origin is (1000, 2000), the shift (100, 200)):
//
//   3(0,10)------4(10,10)------5(20,10)       T0 = 0 1 4   T1 = 0 4 3
//     |  T1   /   ||  T3    /  |              T2 = 1 2 5   T3 = 1 5 4
//     |    /  T0  ||    /  T2  |              edge 1-4: polygon 7, class 9
//   0(0,0)-------1(10,0)-------2(20,0)        edge 4-5: polygon 12, class 11
//
// Manholes MH1 (3, 2) in T0 with 120 m2 (its region T0, T1 has only 100) and
// MH2 (17, 3) in T2 with 40 m2; inlets IN1 (12, 8) in T3 with 60 m2, naming
// MH1 although MH2 is nearer; IN2 (2, 8) in T1 with 0 m2 and no manhole name
// (nearest MH1); IN3 far outside. Inlets lower their triangles by 0.05.
#include "brindle/driver/TavuMod.h"

#include "PlyReadBack.h"
#include "brindle/output/exporters/AbstractTriangleNetExporter.h"
#include "brindle/sewer/ExchangeNode.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "support/MeshFixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace hand_made_model_test {

namespace {

using e2e::InFolder;

// The sewer description the hydro step reads from town.def/city.xml, in net coordinates: MH1's
// xloc 1103 minus the origin 1000 and the shift 100 gives the mesh x of 3 in the header's drawing,
// and IN3's xloc of 1e300 is the inlet that lies far outside the mesh.
const char* const city = R"(<?xml version="1.0" encoding="utf-8"?>
<MERONDAL>
  <HydrologicAreas>
    <area name="A1" size="150.5" hclass="0.3" drainagepoint="MH1" slopeclass="2" distfromdrain="12"/>
    <area name="A2" size="80" hclass="1.5" drainagepoint="MH2" slopeclass="1" distfromdrain="7.25"/>
    <area name="A3" size="1234567" hclass="0.7" drainagepoint="HC1" slopeclass="3" distfromdrain="0.5"/>
    <area name="A4" size="0.0001" hclass="2" drainagepoint="HD1" slopeclass="0" distfromdrain="100"/>
  </HydrologicAreas>
  <HouseConnections>
    <HouseConnection name="HC1" xloc="1105" yloc="2205" qmaxtosewer="0.004"/>
  </HouseConnections>
  <HydrologicDrains>
    <HydrologicDrain name="HD1" xloc="1115" yloc="2205" elength="35"/>
  </HydrologicDrains>
  <Manholes>
    <Manhole name="MH1" xloc="1103" yloc="2202" elevsurface="10.2" elevinvert="8" size="120" qmaxtosewer="0.5"/>
    <Manhole name="MH2" xloc="1117" yloc="2203" elevsurface="11" elevinvert="9" size="40" qmaxtosewer="0.25"/>
  </Manholes>
  <Inlets_tavusurf>
    <Inlet name="IN1" xloc="1112" yloc="2208" elevsurface="10.4" elevinvert="9" size="60" qmaxtosewer="0.125">
      <nearestmanhole>MH1</nearestmanhole>
    </Inlet>
    <Inlet name="IN2" xloc="1102" yloc="2208" elevsurface="10" elevinvert="9" size="0" qmaxtosewer="0"/>
    <Inlet name="IN3" xloc="1e300" yloc="2200" elevsurface="10" elevinvert="9" size="1" qmaxtosewer="0.01">
      <nearestmanhole>MH2</nearestmanhole>
    </Inlet>
  </Inlets_tavusurf>
  <Sewersystem>
    <connect from="MH1" to="MH2" hlength="14.5" profile="circle" profilesize1="DN300" elevinvertfrom="8" elevinvertto="7.5"/>
  </Sewersystem>
</MERONDAL>
)";

// The expected files, derived by hand.
const char* const hydromodelM = "m\n"
                                "2\n"
                                "MH1 1 0.01\n"
                                "   A1 0.3 2 150.5 12\n"
                                "MH2 1 0.01\n"
                                "   A2 1.5 1 80 7.25\n";
// The house connection form lists HC1 and HD1 in place of the manholes; A3's size of 1234567 comes
// out with six significant digits as 1.23457e+06.
const char* const hydromodelH = "h\n"
                                "2\n"
                                "HC1 1 0.004\n"
                                "   A3 0.7 3 1.23457e+06 0.5\n"
                                "HD1 1 9999.\n"
                                "   A4 2 0 0.0001 100\n";
// Between the % signs each manhole line holds its triangle's elevation, the surface elevation and
// their difference (MH1: 10.000 - 10.200 = -0.200; MH2: T2's 11.25 - 11.0 = 0.250), then its
// triangles with 50 m2 each, the area of one half of a 10 by 10 square.
const char* const sewerSurf =
    "# 2\n"
    "MH1    1103.000    2202.000 1 0.500000    120.000  % 10.000 10.200 -0.200 % 2 0    50.000000    1    50.000000    \n"
    "MH2    1117.000    2203.000 2 0.250000    40.000  % 11.250 11.000 0.250 % 1 2    50.000000    \n";
// Only the inlets that were located appear, so IN3 is absent. IN2's 10.450 is T1's 10.5 lowered by
// 0.05, IN1's 11.200 is T2's 11.25 lowered by 0.05, and the last value between the % signs is the
// first minus the second (11.200 - 9999.990 = -9988.790).
const char* const surfSewer =
    "# 2 TavuSurf\n"
    "IN1    1112.000    2208.000 1 0.125000    60.000  % 11.200 9999.990 -9988.790 %  MH1 2 2    50.000000    3    50.000000    \n"
    "IN2    1102.000    2208.000 2 0.000000    0.000  % 10.450 9999.990 -9989.540 %  MH1 1 1    50.000000    \n";
// The header gives the node count three times, and each node is written with the origin added back
// by translate: node 1 at (10, 0) becomes (1010, 2000), with z 10.25.
const char* const xDat = "6 6 6\n"
                         " 1000.00000  2000.00000       10.00000\n"
                         " 1010.00000  2000.00000       10.25000\n"
                         " 1020.00000  2000.00000       11.50000\n"
                         " 1000.00000  2010.00000       -0.12500\n"
                         " 1010.00000  2010.00000       9.87500\n"
                         " 1020.00000  2010.00000       1234.50000\n";
// One row per triangle: its elevation after the inlets' lowering (only T0 keeps its value), its
// class code, its three edge classes with -1 on free edges, and its puddle number last; T3 touches
// both constrained edges, so it carries 11 and 9.
const char* const ztriang = " 10.000 102    9   -1   -1   1    0\n"
                            " 10.450   4   -1   -1   -1   2    0\n"
                            " 11.200 305   -1   -1   -1   2    1\n"
                            "  9.825   1   11    9   -1   1    2\n";
// Each row holds three groups: the neighbour triangles, the matching edge of each neighbour, and
// the edge polygons. T0 borders T3 across edge 1-4, which carries polygon 7, and T3's outer edge
// 4-5 carries polygon 12.
const char* const trimod1 = "3 1 -1   1 2 -1    7 -1 -1    \n"
                            "-1 -1 0   -1 -1 1    -1 -1 -1    \n"
                            "-1 3 -1   -1 2 -1    -1 -1 -1    \n"
                            "-1 0 2   -1 0 1    12 7 -1    \n";
// The header repeats the triangle count, and the rows give the corners in the order buildMesh
// passes them.
const char* const trimod2 = "4 4 4\n"
                            "0 1 4\n"
                            "0 4 3\n"
                            "1 2 5\n"
                            "1 5 4\n";
// Every triangle that is not merged has "-1 0"; T2's row carries its merge into T3.
const char* const decim = "-1 0\n-1 0\n3 1 3\n-1 0\n";
// Each value is a position in the boundary list {2, 1}, not a polygon index. T0's and T1's
// centroids, near x 1006.7 and 1003.3, lie in polygon 2 and get 0. T2's centroid at x 1016.7 lies
// past both boundaries and gets -1. T3's at x 1013.3 lies only in polygon 1 and gets 1.
const char* const triboundary = "0\n0\n-1\n1\n";
// The areas come out in name order, although K2 was set first.
const char* const kalvor = "A7 0 1\nK2 3\n";
// Each section name is followed by triangle, edge and side for each triangle that carries it, in
// triangle order. CS1 comes before cs0, and cs0 was given no side, so its side is 0.
const char* const controlSections = "CS1 1 1 -1 2 0 1\ncs0 0 2 0\n";
// Node 1 lies only on segment s0, and nodes 4 and 5 lie on s1. Node 4 also ends s0 but takes the
// colour of s1, the later segment, the same colour as node 5.
const char* const meshPly = "ply\n"
                            "format ascii 1.0\n"
                            "element vertex 6\n"
                            "property float32 x\n"
                            "property float32 y\n"
                            "property float32 z\n"
                            "property uint8 red\n"
                            "property uint8 green\n"
                            "property uint8 blue\n"
                            "element face 4\n"
                            "property uint8 intensity\n"
                            "property list uint8 int32 vertex_indices\n"
                            "end_header\n"
                            "1000.0000 2000.0000  10.0000 0 0 0 \n"
                            "1010.0000 2000.0000  10.2500 255 0 0 \n"
                            "1020.0000 2000.0000  11.5000 0 0 0 \n"
                            "1000.0000 2010.0000  -0.1250 0 0 0 \n"
                            "1010.0000 2010.0000   9.8750 0 0 255 \n"
                            "1020.0000 2010.0000 1234.5000 0 0 255 \n"
                            "128 3 0 1 4 \n"
                            "128 3 0 4 3 \n"
                            "128 3 1 2 5 \n"
                            "128 3 1 5 4 \n";
// Written only in debug runs: three corner rows per triangle, each with a contrast to a neighbour.
// T0's 0.45 is T1's 10.45 minus T0's 10.0, and T2's -1.375 is T3's 9.825 minus T2's 11.2.
const char* const topocontrast = "       1000        2000 0.45   3  0\n"
                                 "       1010        2000 0.45   3  0\n"
                                 "       1010        2010 0.45   3  0\n"
                                 "       1000        2000 -0.45   3  0\n"
                                 "       1010        2010 -0.45   3  0\n"
                                 "       1000        2010 -0.45   3  0\n"
                                 "       1010        2000 -1.375   3  0\n"
                                 "       1020        2000 -1.375   3  0\n"
                                 "       1020        2010 -1.375   3  0\n"
                                 "       1010        2000 1.375   3  0\n"
                                 "       1020        2010 1.375   3  0\n"
                                 "       1010        2010 1.375   3  0\n";

// Fills the builder's mesh and polygons as the earlier steps leave them.
void buildMesh(TavuMod& mod)
{
    // Fills the mesh in the mesh frame of the header's drawing, after processHydroModel and before
    // the exchange nodes are located.
    TriangleNet& net = mod.getTriangleNet();
    meshfixture::buildNet(net, {{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}},
                          {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}});
    // The origin is added to every node only later, by translate in build, so the mesh is still at
    // (0, 0) .. (20, 10) while the exchange nodes are placed.
    net.origin = Point2D(1000, 2000);
    net.upperCorner = Point2D(1020, 2010);
    // The node elevations include a negative value and a four-digit one, which X.dat and mesh.ply
    // must fit into their columns.
    const double nodeZ[] = {10.0, 10.25, 11.5, -0.125, 9.875, 1234.5};
    for (int i = 0; i < 6; ++i) net.nodeList[static_cast<std::size_t>(i)].z = nodeZ[i];
    // These are the two constrained edges of the drawing. Their polygons end up in TRIMOD1 and
    // their classes in Ztriang.
    meshfixture::constrain(net, 1, 4, 7, 9);
    meshfixture::constrain(net, 4, 5, 12, 11);
    // These segments decide the vertex colours of mesh.ply.
    LineSegment s0, s1;
    s0.setWithNodes(1, 4, net.nodeList[1].location, net.nodeList[4].location);
    s0.segmentCode = 709;
    s1.setWithNodes(4, 5, net.nodeList[4].location, net.nodeList[5].location);
    s1.segmentCode = 1211;
    net.segmentList = {s0, s1};
    // The elevations before the inlets lower T1, T2 and T3 by 0.05 each.
    const double z[] = {10.0, 10.5, 11.25, 9.875};
    const std::int16_t classCode[] = {102, 4, 305, 1};
    const std::int16_t puddle[] = {0, 0, 1, 2};
    for (int t = 0; t < 4; ++t) {
        MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        tri.z = z[t];
        tri.classCode = classCode[t];
        tri.puddleNumber = puddle[t];
    }
    // T2 merges into T3, which gives the one row of decim.dat that is not "-1 0".
    net.triangleList[2].mergeTarget = 3;
    net.triangleList[2].mergeTriangle[1] = 3;
    net.kalvorAreaTriangles["K2"] = {3};
    net.kalvorAreaTriangles["A7"] = {0, 1};
    // CS1 lies on the edge that T1 and T2 share, with a side for each of them; cs0 gets no side.
    net.triangleList[2].edgeName[0] = "CS1";
    net.triangleList[2].edgeSide[0] = 1;
    net.triangleList[1].edgeName[1] = "CS1";
    net.triangleList[1].edgeSide[1] = -1;
    net.triangleList[0].edgeName[2] = "cs0";

    // Polygons in model coordinates: a house first, then two boundaries; the
    // boundary list names the left one first.
    std::vector<PolygonNode>& nodes = mod.getPolygonNodes();
    PolygonFileReader& reader = mod.getPolygonReader();
    const auto addRectangle = [&](int type, double x0, double y0, double x1, double y1) {
        Polygon p = meshfixture::ringPolygon(nodes, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        p.type = type;
        reader.polygons.push_back(p);
    };
    // The house (type 1) encloses the whole mesh, yet only type 0 polygons named in numBpolygons
    // count as boundaries.
    addRectangle(1, 990, 1990, 1030, 2020);
    addRectangle(0, 999, 1999, 1015, 2011);
    addRectangle(0, 999.5, 1999.5, 1010.5, 2010.5);
    // Lists the smaller boundary (index 2) first, so its triangles get position 0 in TRIBOUNDARY.
    reader.numBpolygons = {2, 1};
}

// Holds the status of each step, left at -1 for a step that did not run, together with the
// captured standard output and the "caution" and fault notes.
struct BuildResult {
    int hydro = -1;
    int exchange = -1;
    int files = -1;
    std::string out;
    std::vector<std::string> warnings;
    std::vector<std::string> faults;
};

// The steps of the mesh processing that this model goes through, in their order.
BuildResult build(TavuMod& mod, const std::string& mode, int debuglevel)
{
    BuildResult r;
    // Gathers the notes of every step for the warnings and faults taken at the end.
    tidewell::Recorder rec;
    // Captures standard output so that the warnings printed there can be compared too.
    testing::internal::CaptureStdout();
    mod.setModelNames("town", "town", mode);
    ExchangeNodeLists lists;
    // Fills lists with the sewer's exchange nodes, which processExchangeNodes then places in the
    // mesh.
    r.hydro = mod.processHydroModel("town.model", lists);
    buildMesh(mod);
    NodeBinGrid grid;
    // The grid origin (-1, -1), a cell size of 10 and the corner (21, 11) cover the untranslated
    // mesh. The same origin and cell size go to processExchangeNodes.
    meshfixture::buildGrid(grid, mod.getTriangleNet(), Point2D(-1, -1), 10.0, Point2D(21, 11));
    time_t stamp = 0;
    r.exchange = mod.processExchangeNodes(lists, grid, Point2D(-1, -1), 10.0, "town.model", stamp);
    // Moves the mesh into model coordinates after the exchange nodes are located and before the
    // boundary polygons are assigned, because those polygons are given in model coordinates.
    mod.getTriangleNet().translate(mod.getTriangleNet().origin);
    mod.assignBoundaryPolygons(mod.getPolygonReader(), mod.getTriangleNet());
    // town.model must exist beforehand; the fixture makes it.
    r.files = mod.writeModelFiles("town.model", debuglevel);
    r.out = testing::internal::GetCapturedStdout();
    r.warnings = e2e::noteTexts(rec, "caution");
    r.faults = e2e::faults(rec);
    return r;
}

class HandMadeModel : public testing::Test {
protected:
    // dir is declared before in, so the folder exists when it becomes the current directory.
    HandMadeModel() : in(dir.path())
    {
        dir.write("town.def/city.xml", city);
        dir.mkdir("town.model");
    }
    // Reads one written file of the model folder.
    std::string file(const std::string& name) const { return e2e::readFile(dir / "town.model" / name); }

    e2e::TempDir dir;
    InFolder in;
};

TEST_F(HandMadeModel, ManholeModelFilesByteForByte)
{
    TavuMod mod(0, 100, 200, 0);
    const BuildResult r = build(mod, "m", 0);
    EXPECT_EQ(r.hydro, 0);
    EXPECT_EQ(r.exchange, 0);
    EXPECT_EQ(r.files, 0);
    EXPECT_TRUE(r.faults.empty());
    // IN2 with 0 m2 is only a warning, and its line is still written; IN3 cannot be located and is
    // left out.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Inlet IN2 has not a positive surface area",
                                                    "Exchange node IN3 could not be located in the triangle mesh."}));
    EXPECT_EQ(r.out, "Inlet IN2 has not a positive surface area\n"
                     "Exchange node IN3 could not be located in the triangle mesh.\n");

    // Without a debug level there is no Topocontrast.xyz, and kalvor.dat and control_sections.dat
    // exist because buildMesh fills them.
    EXPECT_EQ(e2e::listFiles(dir / "town.model"),
              (std::vector<std::string>{"HYDROMODEL.DAT", "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat",
                                        "TRIBOUNDARY.dat", "TRIMOD1.dat", "TRIMOD2.dat", "X.dat", "Ztriang.dat",
                                        "control_sections.dat", "decim.dat", "kalvor.dat", "mesh.ply"}));
    // The manhole form lists MH1 and MH2 with their areas.
    EXPECT_EQ(file("HYDROMODEL.DAT"), hydromodelM);
    EXPECT_EQ(file("SEWER-SURF_NODES.dat"), sewerSurf);
    EXPECT_EQ(file("SURF-SEWER_NODES.dat"), surfSewer);
    EXPECT_EQ(file("X.dat"), xDat);
    EXPECT_EQ(file("Ztriang.dat"), ztriang);
    EXPECT_EQ(file("TRIMOD1.dat"), trimod1);
    EXPECT_EQ(file("TRIMOD2.dat"), trimod2);
    EXPECT_EQ(file("decim.dat"), decim);
    EXPECT_EQ(file("TRIBOUNDARY.dat"), triboundary);
    EXPECT_EQ(file("kalvor.dat"), kalvor);
    EXPECT_EQ(file("control_sections.dat"), controlSections);
    EXPECT_EQ(file("mesh.ply"), meshPly);
}

TEST_F(HandMadeModel, HouseConnectionModelAndDebugRun)
{
    TavuMod mod(1, 100, 200, 0);
    // Sets six significant digits so that the debug output prints the distance as 6.08276, and
    // sets them again afterwards in case the run changed them.
    std::cout.precision(6);
    const BuildResult r = build(mod, "h", 1);
    std::cout.precision(6);
    EXPECT_EQ(r.files, 0);
    EXPECT_EQ(file("HYDROMODEL.DAT"), hydromodelH);
    // The sewer nodes do not depend on the form.
    EXPECT_EQ(file("SEWER-SURF_NODES.dat"), sewerSurf);
    EXPECT_EQ(file("SURF-SEWER_NODES.dat"), surfSewer);
    EXPECT_EQ(file("Topocontrast.xyz"), topocontrast);
    EXPECT_EQ(file("X.dat"), xDat);
    EXPECT_EQ(file("mesh.ply"), meshPly);
    // IN2 at (2, 8) and MH1 at (3, 2) are sqrt(1 + 36) = 6.08276 apart.
    EXPECT_NE(r.out.find("manhole MH1 found as nearest manhole to inlet IN2 , distance = 6.08276\n"),
              std::string::npos)
        << r.out;
}

TEST_F(HandMadeModel, IndependentReaderCountsMatchTheNodeAndTriangleFiles)
{
    TavuMod mod(0, 100, 200, 0);
    ASSERT_EQ(build(mod, "m", 0).files, 0);
    // A reader that shares no code with the writer, so the counts and values below check mesh.ply
    // against the text files.
    const plyback::Mesh m = plyback::read(dir / "town.model/mesh.ply", dir.path());

    std::istringstream x(file("X.dat"));
    std::istringstream t(file("TRIMOD2.dat"));
    std::size_t nodes = 0, triangles = 0, again = 0;
    // The count appears three times in the header, so the repeats are read into again and dropped.
    x >> nodes >> again >> again;
    t >> triangles >> again >> again;
    // Three positions and four colour values per vertex, as the reader stores them.
    EXPECT_EQ(m.positions.size(), 3 * nodes);
    EXPECT_EQ(m.colours.size(), 4 * nodes);
    EXPECT_EQ(m.faces.size(), triangles);
    // The same nodes and triangles as the text files hold.
    for (std::size_t i = 0; i < nodes; ++i) {
        double px, py, pz;
        x >> px >> py >> pz;
        // Exact comparison holds because every coordinate and elevation here, such as 1234.5 or
        // -0.125, fits a float32 exactly.
        EXPECT_DOUBLE_EQ(m.positions[3 * i], px);
        EXPECT_DOUBLE_EQ(m.positions[3 * i + 1], py);
        EXPECT_DOUBLE_EQ(m.positions[3 * i + 2], pz);
    }
    std::string header;
    // Takes the end of the header line that the >> reads left behind, so the corner reads start on
    // the first triangle.
    std::getline(t, header);
    for (std::size_t i = 0; i < triangles; ++i) {
        std::vector<int> v(3);
        t >> v[0] >> v[1] >> v[2];
        EXPECT_EQ(m.faces[i], v);
    }
}

} // namespace

} // namespace hand_made_model_test
