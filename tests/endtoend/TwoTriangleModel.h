#pragma once
// A model of two triangles with two manholes and two inlets, built end to end
// by the brindle program, and its files derived by hand from the file formats.
//
// The mesh (model coordinates; the boundary's corners are the only nodes, in
// input order, and the net's origin is (1000, 2000)):
//
//   3 (1001,2008) ------------ 2 (1010,2009)        T0 = 3 0 1, area 48
//     |  .               T1      /                   T1 = 1 2 3, area 41.5
//     |  T0    .                /                    the diagonal 1-3 is the only
//     |              .         /                     unconstrained edge: edge 1
//   0 (1000,2000) ------------ 1 (1012,2000)         of both triangles
//
// The terrain is flat at 12.34. MH1 (1003, 2002) lies in T0 and drains
// 10 m2: T0 alone covers nine tenths. MH2 (1009, 2006) lies in T1 and drains
// 80 m2: the walk crosses the diagonal into T0 (41.5 + 48 >= 72). IN1
// (1010, 2001) lies in T0 and names MH1, although MH2 is nearer; IN2
// (1008, 2008) lies in T1 without a name and gets the nearest manhole, MH2.
// Each inlet lowers its triangle by 0.05 once, after the manhole file has been
// written. The boundary is polygon number 1 with segment class 0 on every
// side. One hydrologic area drains to each manhole, house connection and drain.

#include "SmallModels.h"

#include <string>
#include <vector>

namespace twotriangles {

using namespace smallmodel;

const char* const kCity = R"(<?xml version="1.0" encoding="utf-8"?>
<MERONDAL>
  <HydrologicAreas>
    <area name="A1" size="150.5" hclass="0.3" drainagepoint="MH1" slopeclass="2" distfromdrain="12"/>
    <area name="A2" size="80" hclass="1.5" drainagepoint="MH2" slopeclass="1" distfromdrain="7.25"/>
    <area name="A3" size="25" hclass="0.7" drainagepoint="HC1" slopeclass="3" distfromdrain="0.5"/>
    <area name="A4" size="12.5" hclass="2" drainagepoint="HD1" slopeclass="0" distfromdrain="100"/>
  </HydrologicAreas>
  <HouseConnections>
    <HouseConnection name="HC1" xloc="1004" yloc="2004" qmaxtosewer="0.004"/>
  </HouseConnections>
  <HydrologicDrains>
    <HydrologicDrain name="HD1" xloc="1006" yloc="2005" elength="35"/>
  </HydrologicDrains>
  <Manholes>
    <Manhole name="MH1" xloc="1003" yloc="2002" elevsurface="12.5" elevinvert="10" size="10" qmaxtosewer="0.5"/>
    <Manhole name="MH2" xloc="1009" yloc="2006" elevsurface="12" elevinvert="9" size="80" qmaxtosewer="0.25"/>
  </Manholes>
  <Inlets_tavusurf>
    <Inlet name="IN1" xloc="1010" yloc="2001" elevsurface="12.4" elevinvert="11" size="5" qmaxtosewer="0.125">
      <nearestmanhole>MH1</nearestmanhole>
    </Inlet>
    <Inlet name="IN2" xloc="1008" yloc="2008" elevsurface="12.3" elevinvert="11" size="2" qmaxtosewer="0.1"/>
  </Inlets_tavusurf>
  <Sewersystem>
    <connect from="MH1" to="MH2" hlength="7.2" profile="circle" profilesize1="DN300" elevinvertfrom="10" elevinvertto="9"/>
  </Sewersystem>
</MERONDAL>
)";

inline Model model(const std::string& mode)
{
    Model m;
    // Large enough that neither pass adds a node.
    m.keys = key("modus_houseconnections", mode) + key("maxtrianglesize", "100") +
             key("interpolation_spacing", "100");
    m.polygons = group("boundaries", polygon(1, {{1000, 2000}, {1012, 2000}, {1010, 2009}, {1001, 2008}}, 0));
    m.city = kCity;
    m.nodeFiles["points.xyz"] = gridPoints(999, 1013, 1999, 2010, [](double, double) { return 12.34; });
    return m;
}

// The expected files.
const char* const kHydromodelM = "m\n"
                                 "2\n"
                                 "MH1 1 0.01\n"
                                 "   A1 0.3 2 150.5 12\n"
                                 "MH2 1 0.01\n"
                                 "   A2 1.5 1 80 7.25\n";
const char* const kHydromodelH = "h\n"
                                 "2\n"
                                 "HC1 1 0.004\n"
                                 "   A3 0.7 3 25 0.5\n"
                                 "HD1 1 9999.\n"
                                 "   A4 2 0 12.5 100\n";
const char* const kSewerSurf =
    "# 2\n"
    "MH1    1003.000    2002.000 1 0.500000    10.000  % 12.340 12.500 -0.160 % 1 0    48.000000    \n"
    "MH2    1009.000    2006.000 2 0.250000    80.000  % 12.340 12.000 0.340 % 2 0    48.000000    1    41.500000    \n";
const char* const kSurfSewer =
    "# 2 TavuSurf\n"
    "IN1    1010.000    2001.000 1 0.125000    5.000  % 12.290 9999.990 -9987.700 %  MH1 1 0    48.000000    \n"
    "IN2    1008.000    2008.000 2 0.100000    2.000  % 12.290 9999.990 -9987.700 %  MH2 1 1    41.500000    \n";
const char* const kX = "4 4 4\n"
                       " 1000.00000  2000.00000       12.34000\n"
                       " 1012.00000  2000.00000       12.34000\n"
                       " 1010.00000  2009.00000       12.34000\n"
                       " 1001.00000  2008.00000       12.34000\n";
// Edges 0 and 2 of each triangle lie on the boundary (class 0), edge 1 is the
// diagonal. T0 drains MH1, MH2 and IN1; T1 drains MH2 and IN2.
const char* const kZtriang = " 12.290   0    0   -1    0   3    0\n"
                             " 12.290   0    0   -1    0   2    0\n";
const char* const kTrimod1 = "-1 1 -1   -1 1 -1    1 -1 1    \n"
                             "-1 0 -1   -1 1 -1    1 -1 1    \n";
const char* const kTrimod2 = "2 2 2\n"
                             "3 0 1\n"
                             "1 2 3\n";
const char* const kDecim = "-1 0\n-1 0\n";
const char* const kTriboundary = "0\n0\n";
// Segment class 0 colours no node.
const char* const kMeshPly = "ply\n"
                             "format ascii 1.0\n"
                             "element vertex 4\n"
                             "property float32 x\n"
                             "property float32 y\n"
                             "property float32 z\n"
                             "property uint8 red\n"
                             "property uint8 green\n"
                             "property uint8 blue\n"
                             "element face 2\n"
                             "property uint8 intensity\n"
                             "property list uint8 int32 vertex_indices\n"
                             "end_header\n"
                             "1000.0000 2000.0000  12.3400 0 0 0 \n"
                             "1012.0000 2000.0000  12.3400 0 0 0 \n"
                             "1010.0000 2009.0000  12.3400 0 0 0 \n"
                             "1001.0000 2008.0000  12.3400 0 0 0 \n"
                             "128 3 3 0 1 \n"
                             "128 3 1 2 3 \n";

// The mesh files in the model directory hold their expected content.
inline void expectMeshFiles(const e2e::fs::path& directory)
{
    EXPECT_EQ(e2e::readFile(directory / "X.dat"), kX);
    EXPECT_EQ(e2e::readFile(directory / "Ztriang.dat"), kZtriang);
    EXPECT_EQ(e2e::readFile(directory / "TRIMOD1.dat"), kTrimod1);
    EXPECT_EQ(e2e::readFile(directory / "TRIMOD2.dat"), kTrimod2);
    EXPECT_EQ(e2e::readFile(directory / "decim.dat"), kDecim);
    EXPECT_EQ(e2e::readFile(directory / "TRIBOUNDARY.dat"), kTriboundary);
    EXPECT_EQ(e2e::readFile(directory / "mesh.ply"), kMeshPly);
}

const std::vector<std::string> kModelFiles = {
    "HYDROMODEL.DAT", "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat", "TRIBOUNDARY.dat", "TRIMOD1.dat",
    "TRIMOD2.dat",    "X.dat",                "Ztriang.dat",          "boundary.xy",     "city.xml",
    "config.xml",     "decim.dat",            "mesh.ply",             "polyg.xml",       "table.xml"};

// The console up to the start of the exchange nodes: the same in every run of
// this model, at debug level 0.
inline std::string consoleUpToExchangeNodes()
{
    const std::string all = fixture("two_triangles.stdout");
    const std::string end = "Calculating Z values\n";
    return all.substr(0, all.find(end) + end.size());
}

inline std::vector<HostMessage> notesUpToExchangeNodes()
{
    return {HostMessage("acquire", 0, ""),
            phase("Model generator started"),
            phase("Reading node file"),
            phase("Reading polygon file"),
            phase("Removed 0 from elevation points closer to breaklines than 0.3 m"),
            phase("Calculating Z values")};
}

} // namespace twotriangles
