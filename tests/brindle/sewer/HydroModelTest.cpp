// The sewer model of the build: exchange-node lists, warnings and the
// hydrologic model file in its manhole ("m") and house-connection ("h") forms;
// the nearest manholes of the inlets.
#include "brindle/driver/TavuMod.h"

#include "Common/MsgException.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hydro_model_test {

namespace {

using e2e::InFolder;

// Drives TavuMod's hydrologic-model step and its nearest-manhole search. The fixture writes a city
// description to m.def/city.xml in a temporary folder and creates an empty out.model folder. Each
// test picks the form with the third name given to setModelNames and runs processHydroModel
// through a helper that gathers stdout, caution notes and faults. It then compares the
// HYDROMODEL.DAT text and the exchange-node lists the step fills. The shared description holds a
// duplicated MH1, an area draining to an unknown point and an inlet of size zero, so one run
// covers several edge cases; the assignNearestManholes tests build their nodes in memory and need
// no files.
const char* const city = R"(<?xml version="1.0"?>
<MERONDAL>
  <HydrologicAreas>
    <area name="A1" size="150.5" hclass="0.3" drainagepoint="MH1" slopeclass="2" distfromdrain="12"/>
    <area name="A2" size="80" hclass="1.5" drainagepoint="MH2" slopeclass="1" distfromdrain="7.25"/>
    <area name="A3" size="1234567" hclass="0.7" drainagepoint="HC1" slopeclass="3" distfromdrain="0.5"/>
    <area name="A4" size="0.0001" hclass="2" drainagepoint="HD1" slopeclass="0" distfromdrain="100"/>
    <area name="A5" size="3" hclass="1" drainagepoint="nowhere" slopeclass="1" distfromdrain="1"/>
  </HydrologicAreas>
  <HouseConnections>
    <HouseConnection name="HC1" xloc="10" yloc="20" qmaxtosewer="0.004"/>
  </HouseConnections>
  <HydrologicDrains>
    <HydrologicDrain name="HD1" xloc="30" yloc="40" elength="35"/>
  </HydrologicDrains>
  <Manholes>
    <Manhole name="MH1" xloc="1103" yloc="2202" elevsurface="10.2" elevinvert="8" size="120" qmaxtosewer="0.5"/>
    <Manhole name="MH1" xloc="5" yloc="5" elevsurface="5" elevinvert="5" size="5" qmaxtosewer="5"/>
    <Manhole name="MH2" xloc="1117" yloc="2203" elevsurface="11" elevinvert="9" size="40" qmaxtosewer="0.25"/>
  </Manholes>
  <Inlets_tavusurf>
    <Inlet name="IN1" xloc="1112" yloc="2208" elevsurface="10.4" elevinvert="9" size="60" qmaxtosewer="0.125">
      <nearestmanhole>MH1</nearestmanhole>
    </Inlet>
    <Inlet name="IN2" xloc="1102" yloc="2208" elevsurface="10" elevinvert="9" size="0" qmaxtosewer="0"/>
  </Inlets_tavusurf>
  <Sewersystem>
    <connect from="MH1" to="MH2" hlength="14.5" profile="circle" profilesize1="DN300" elevinvertfrom="8" elevinvertto="7.5"/>
  </Sewersystem>
</MERONDAL>
)";

// Result of one processHydroModel call; status starts at -1 so a call that never stored a result
// cannot pass as 0 or 1.
struct StepRun {
    int status = -1;
    std::string out;
    std::vector<std::string> warnings;
    std::vector<std::string> faults;
};

// The Recorder is created before the call so it holds every note the step emits. CaptureStdout
// must be closed by GetCapturedStdout before anything else reads stdout. Warnings are the notes of
// type "caution" and faults come from the same recorder.
StepRun processHydroModel(TavuMod& mod, ExchangeNodeLists& lists, const std::string& directory = "out.model")
{
    tidewell::Recorder rec;
    StepRun r;
    testing::internal::CaptureStdout();
    r.status = mod.processHydroModel(directory, lists);
    r.out = testing::internal::GetCapturedStdout();
    r.warnings = e2e::noteTexts(rec, "caution");
    r.faults = e2e::faults(rec);
    return r;
}

class HydroModelTest : public testing::Test {
protected:
    // in can be built from dir.path() only because dir is declared first and members are
    // constructed in declaration order.
    HydroModelTest() : in(dir.path())
    {
        dir.write("m.def/city.xml", city);
        dir.mkdir("out.model");
    }
    e2e::TempDir dir;
    InFolder in;
};

TEST_F(HydroModelTest, ManholeModelWritesEveryManholeWithItsAreas)
{
    TavuMod mod(0);
    mod.setModelNames("m", "out", "m");
    ExchangeNodeLists lists;
    const StepRun r = processHydroModel(mod, lists);
    EXPECT_EQ(r.status, 0);
    // Layout: the form letter, the number of nodes, then per node its name, its count of areas and
    // a value, followed by each area indented three spaces with hclass, slopeclass, size and
    // distfromdrain. Only areas draining to a manhole appear here, so A3, A4 and A5 are left out,
    // and the duplicated MH1 is written once.
    EXPECT_EQ(e2e::readFile(dir / "out.model/HYDROMODEL.DAT"),
              "m\n"
              "2\n"
              "MH1 1 0.01\n"
              "   A1 0.3 2 150.5 12\n"
              "MH2 1 0.01\n"
              "   A2 1.5 1 80 7.25\n");
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Inlet IN2 has not a positive surface area"});
    // The warning is also printed to stdout, even with debug level 0.
    EXPECT_EQ(r.out, "Inlet IN2 has not a positive surface area\n");

    ASSERT_EQ(lists.manholes.size(), 2u);
    // Of the two MH1 entries the first is kept: its position is 1103/2202, not 5/5.
    const ExchangeNode& mh1 = lists.manholes[0];
    EXPECT_EQ(mh1.name, "MH1");
    EXPECT_DOUBLE_EQ(mh1.position.x, 1103);
    EXPECT_DOUBLE_EQ(mh1.position.y, 2202);
    EXPECT_EQ(mh1.surfaceArea, 120.0f);
    EXPECT_EQ(mh1.inflowCapacity, 0.5f);
    EXPECT_EQ(mh1.elevation, 10.2f);
    // Manholes carry no manhole name of their own, and no triangles are assigned by this step.
    EXPECT_EQ(mh1.manholeName, "");
    EXPECT_TRUE(mh1.triangles.empty());
    EXPECT_EQ(lists.manholes[1].name, "MH2");
    ASSERT_EQ(lists.inlets.size(), 2u);
    EXPECT_EQ(lists.inlets[0].name, "IN1");
    EXPECT_EQ(lists.inlets[0].manholeName, "MH1");
    EXPECT_EQ(lists.inlets[0].elevation, 9999.990234375f);
    EXPECT_EQ(lists.inlets[0].surfaceArea, 60.0f);
    EXPECT_EQ(lists.inlets[0].inflowCapacity, 0.125f);
    // IN2 has no nearestmanhole element, so it gets the placeholder "_". This step leaves it in
    // place; assignNearestManholes is what replaces it.
    EXPECT_EQ(lists.inlets[1].manholeName, "_");
}

TEST_F(HydroModelTest, HouseConnectionModelWritesConnectionsThenDrains)
{
    TavuMod mod(0);
    mod.setModelNames("m", "out", "h");
    ExchangeNodeLists lists;
    EXPECT_EQ(processHydroModel(mod, lists).status, 0);
    // House connections come first, then drains. For HC1 the third value is its qmaxtosewer. Size
    // 1234567 shows as 1.23457e+06 because the stream keeps its default six significant digits.
    EXPECT_EQ(e2e::readFile(dir / "out.model/HYDROMODEL.DAT"),
              "h\n"
              "2\n"
              "HC1 1 0.004\n"
              "   A3 0.7 3 1.23457e+06 0.5\n"
              "HD1 1 9999.\n"
              "   A4 2 0 0.0001 100\n");
    // The nodes are built in this form too.
    EXPECT_EQ(lists.manholes.size(), 2u);
    EXPECT_EQ(lists.inlets.size(), 2u);
}

TEST_F(HydroModelTest, PointsWithoutAreasAndAreasOfTwoPoints)
{
    dir.write("m.def/city.xml", R"(<MERONDAL>
      <HydrologicAreas>
        <area name="S" size="2" hclass="1" drainagepoint="P" slopeclass="1" distfromdrain="3"/>
        <area name="T" size="4" hclass="1" drainagepoint="P" slopeclass="1" distfromdrain="3"/>
        <area name="U" size="5" hclass="1" drainagepoint="Q" slopeclass="1" distfromdrain="3"/>
      </HydrologicAreas>
      <HouseConnections><HouseConnection name="P" xloc="0" yloc="0" qmaxtosewer="1.5"/>
        <HouseConnection name="R" xloc="0" yloc="0" qmaxtosewer="2"/></HouseConnections>
      <HydrologicDrains><HydrologicDrain name="P" xloc="0" yloc="0" elength="1"/></HydrologicDrains>
      <Manholes>
        <Manhole name="Q" xloc="0" yloc="0" elevsurface="1" elevinvert="0" size="1" qmaxtosewer="1"/>
        <Manhole name="Z" xloc="0" yloc="0" elevsurface="1" elevinvert="0" size="1" qmaxtosewer="1"/>
      </Manholes>
    </MERONDAL>)");
    TavuMod m(0);
    m.setModelNames("m", "out", "m");
    ExchangeNodeLists lists;
    processHydroModel(m, lists);
    // Z has no areas but is still written, as "Z 0 0". S and T drain to P, which is not a manhole,
    // so in this form only U under Q is written.
    EXPECT_EQ(e2e::readFile(dir / "out.model/HYDROMODEL.DAT"), "m\n2\nQ 1 0.01\n   U 1 1 5 3\nZ 0 0\n");

    TavuMod h(0);
    h.setModelNames("m", "out", "h");
    ExchangeNodeLists hl;
    processHydroModel(h, hl);
    // P is both a house connection and a drain, so S and T are written under each. R is listed
    // with zero areas, which makes the node count 3.
    EXPECT_EQ(e2e::readFile(dir / "out.model/HYDROMODEL.DAT"),
              "h\n3\nP 2 1.5\n   S 1 1 2 3\n   T 1 1 4 3\nR 0 2\nP 2 9999.\n   S 1 1 2 3\n   T 1 1 4 3\n");
}

TEST_F(HydroModelTest, ImplausibleNodesAreWarnedAndKept)
{
    dir.write("m.def/city.xml", R"(<MERONDAL><Manholes>
        <Manhole name="Z" xloc="0" yloc="0" elevsurface="1" elevinvert="0" size="0" qmaxtosewer="-1"/>
        <Manhole name="T" xloc="0" yloc="0" elevsurface="1" elevinvert="0" size="1e-50" qmaxtosewer="0"/>
      </Manholes><Inlets_tavusurf>
        <Inlet name="I" xloc="0" yloc="0" elevsurface="1" elevinvert="0" size="-2" qmaxtosewer="-0.5"/>
      </Inlets_tavusurf></MERONDAL>)");
    TavuMod mod(0);
    mod.setModelNames("m", "out", "m");
    ExchangeNodeLists lists;
    const StepRun r = processHydroModel(mod, lists);
    // Warnings follow file order, manholes before inlets, and the surface check comes before the
    // capacity check. A capacity of 0 draws no warning, only a negative one does. A size of 1e-50
    // is warned like 0.
    const std::vector<std::string> expected = {
        "Manhole Z has not a positive surface area", "Manhole Z has a negative inflow capacity",
        "Manhole T has not a positive surface area", "Inlet I has not a positive surface area",
        "Inlet I has a negative inflow capacity"};
    EXPECT_EQ(r.warnings, expected);
    EXPECT_EQ(lists.manholes.size(), 2u);
    EXPECT_EQ(lists.inlets.size(), 1u);
    // Warned nodes stay in both the lists and the file.
    EXPECT_EQ(e2e::readFile(dir / "out.model/HYDROMODEL.DAT"), "m\n2\nZ 0 0\nT 0 0\n");
}

TEST_F(HydroModelTest, GroupsOfTheOtherFormAreNotReadAndMalformedGroupsStopTheBuild)
{
    // House connections are not read in the manhole form, even when malformed.
    dir.write("m.def/city.xml", "<MERONDAL><HouseConnections><HouseConnection name=\"x\"/></HouseConnections>"
                                "<HydrologicDrains><HydrologicDrain/></HydrologicDrains></MERONDAL>");
    TavuMod m(0);
    m.setModelNames("m", "out", "m");
    ExchangeNodeLists lists;
    EXPECT_EQ(processHydroModel(m, lists).status, 0);
    // In the manhole form the malformed house connection and the drain with no attributes are
    // never parsed, so the step succeeds with zero nodes.
    EXPECT_EQ(e2e::readFile(dir / "out.model/HYDROMODEL.DAT"), "m\n0\n");

    TavuMod h(0);
    h.setModelNames("m", "out", "h");
    // The house-connection form does read those groups, so the same description throws.
    EXPECT_THROW(h.processHydroModel("out.model", lists), MsgException);

    // A malformed connection stops the build; nothing is written.
    e2e::fs::remove(dir / "out.model/HYDROMODEL.DAT");
    // The same TavuMod m rereads the description on each call, so the new text is used.
    dir.write("m.def/city.xml", "<MERONDAL><Sewersystem><connect from=\"a\"/></Sewersystem></MERONDAL>");
    try {
        m.processHydroModel("out.model", lists);
        ADD_FAILURE() << "no exception";
    } catch (const MsgException& e) {
        // The message names the group and the line of the bad element.
        EXPECT_EQ(std::string(e.what()), "Sewersystem at line-no__1");
    }
    EXPECT_FALSE(e2e::fs::exists(dir / "out.model/HYDROMODEL.DAT"));
}

TEST_F(HydroModelTest, MissingDescriptionAndUnwritableFile)
{
    // A missing description is not an error: the step returns 0, fills nothing and writes no file.
    e2e::fs::remove(dir / "m.def/city.xml");
    TavuMod quiet(0);
    quiet.setModelNames("m", "out", "m");
    ExchangeNodeLists lists;
    StepRun r = processHydroModel(quiet, lists);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(lists.manholes.empty() && lists.inlets.empty());
    EXPECT_FALSE(e2e::fs::exists(dir / "out.model/HYDROMODEL.DAT"));

    TavuMod talking(1);
    talking.setModelNames("m", "out", "m");
    r = processHydroModel(talking, lists);
    // At debug level 1 the missing description is reported on stdout, and the build carries on.
    EXPECT_EQ(r.out, "process hydromodel ...\nno _city file found \n   continue model generation for TavuSurf\n");

    // The file cannot be created: reported with its path, and the step fails.
    dir.write("m.def/city.xml", city);
    // A directory in the place of HYDROMODEL.DAT makes opening the file for writing fail.
    dir.mkdir("out.model/HYDROMODEL.DAT");
    r = processHydroModel(quiet, lists, "out.model");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.faults, std::vector<std::string>{"Cannot write file out.model/HYDROMODEL.DAT"});
    // The lists were filled by the run just before, so they are emptied before the next run.
    lists.clear();
    // The output folder is not created by the step, so a missing one also gives status 1.
    r = processHydroModel(quiet, lists, "missing.model");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.faults, std::vector<std::string>{"Cannot write file missing.model/HYDROMODEL.DAT"});
}

TEST_F(HydroModelTest, DebugRunShowsTheConnections)
{
    TavuMod mod(1);
    mod.setModelNames("m", "out", "m");
    ExchangeNodeLists lists;
    const StepRun r = processHydroModel(mod, lists);
    EXPECT_EQ(r.out, "process hydromodel ...\n"
                     "Inlet IN2 has not a positive surface area\n"
                     "MH1 MH2 14.5 circle DN300\r\n");
}

TEST(ExchangeNodeLists, TranslateMovesBothListsAndClearEmptiesThem)
{
    ExchangeNodeLists lists;
    lists.manholes.resize(1);
    lists.inlets.resize(2);
    lists.manholes[0].position = Point2D(1103, 2202);
    lists.inlets[1].position = Point2D(-5, 0.5);
    // Both offsets are subtracted from every position: 1103 - 1000 - 100 = 3 and 2202 - 2000 - 200
    // = 2. The default inlet at 0/0 goes to -1100, and 0.5 - 2000 - 200 = -2199.5.
    lists.translate(Point2D(1000, 2000), Point2D(100, 200));
    EXPECT_DOUBLE_EQ(lists.manholes[0].position.x, 3);
    EXPECT_DOUBLE_EQ(lists.manholes[0].position.y, 2);
    EXPECT_DOUBLE_EQ(lists.inlets[0].position.x, -1100);
    EXPECT_DOUBLE_EQ(lists.inlets[1].position.y, -2199.5);
    lists.clear();
    EXPECT_TRUE(lists.manholes.empty() && lists.inlets.empty());
}

// ---- nearest manholes ----

ExchangeNode node(const std::string& name, double x, double y, const std::string& manhole = "")
{
    // The default manhole name is "", not the placeholder "_", so whether "" counts as a name
    // matters for nodes built here.
    ExchangeNode n;
    n.name = name;
    n.position = Point2D(x, y);
    n.manholeName = manhole;
    return n;
}

TEST(NearestManholes, NamedManholeStaysOtherwiseTheNearestEarliestWins)
{
    // The unnamed manhole at 100/100 lets an inlet's empty manholeName match a real manhole.
    std::vector<ExchangeNode> manholes = {node("A", 0, 0), node("B", 10, 0), node("", 100, 100), node("C", 20, 0)};
    struct Row {
        ExchangeNode inlet;
        std::string expected;
    };
    // Rules checked: a name that matches a manhole is kept. Any other name, "_" included, gets the
    // nearest manhole. Names are case-sensitive and "__" is no placeholder. For example, "unknown"
    // at 1/1 is about 1.4 from A and about 9.1 from B, so it gets A.
    const std::vector<Row> rows = {
        {node("named far", 19, 0, "A"), "A"},        // kept although C is closer
        {node("none", 19, 0, "_"), "C"},
        {node("unknown", 1, 1, "Q"), "A"},
        {node("halfway", 5, 0, "_"), "A"},           // A and B at equal distance: the earlier
        {node("halfway 2", 15, 0, "_"), "B"},
        {node("empty name", 99, 99, ""), ""},        // an empty name matches the manhole named ""
        {node("two underscores", 11, 0, "__"), "B"},
        {node("case", 11, 0, "c"), "B"},
    };
    std::vector<ExchangeNode> inlets;
    for (const Row& r : rows) inlets.push_back(r.inlet);
    TavuMod mod(0);
    tidewell::Recorder rec;
    EXPECT_EQ(mod.assignNearestManholes(inlets, manholes), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(inlets[i].manholeName, rows[i].expected) << rows[i].inlet.name;
    }
    // Progress from 88 to 98 over the inlets; no other note.
    ASSERT_FALSE(rec.notes().empty());
    // Only progress notes are emitted, starting at 88 percent.
    for (const auto& n : rec.notes()) EXPECT_EQ(n.type, "progress");
    EXPECT_DOUBLE_EQ(rec.notes().front().percent, 88.0);

    // Without a manhole named "", an empty name leads to the nearest one.
    std::vector<ExchangeNode> noEmpty = {node("A", 0, 0), node("B", 10, 0)};
    std::vector<ExchangeNode> one = {node("e", 9, 0, "")};
    EXPECT_EQ(mod.assignNearestManholes(one, noEmpty), 0);
    // The inlet at 9/0 is 1 from B and 9 from A.
    EXPECT_EQ(one[0].manholeName, "B");
}

TEST(NearestManholes, EmptyListsAndASingleManhole)
{
    TavuMod mod(0);
    std::vector<ExchangeNode> none;
    std::vector<ExchangeNode> manholes = {node("M", 0, 0)};
    std::vector<ExchangeNode> inlets = {node("i", 5, 5, "_"), node("j", -5, 5, "x"), node("k", 0, 0, "M")};
    {
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        // With no inlets nothing is printed or noted, not even progress, whether or not manholes
        // exist.
        EXPECT_EQ(mod.assignNearestManholes(none, none), 0);
        EXPECT_EQ(mod.assignNearestManholes(none, manholes), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(rec.notes().empty());
    }
    // With one manhole every inlet ends up with it: by nearness for "_" and "x", by name for "M".
    EXPECT_EQ(mod.assignNearestManholes(inlets, manholes), 0);
    for (const ExchangeNode& i : inlets) EXPECT_EQ(i.manholeName, "M");

    // Inlets without any manhole: the error, names untouched.
    std::vector<ExchangeNode> orphans = {node("i", 5, 5, "_"), node("j", 1, 1, "x")};
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    // Inlets with no manholes give status 1, the message on stdout and as a fault, and leave every
    // name unchanged.
    EXPECT_EQ(mod.assignNearestManholes(orphans, none), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Inlets but no manholes given in city.xml file\n");
    EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{"Inlets but no manholes given in city.xml file"});
    EXPECT_EQ(orphans[0].manholeName, "_");
    EXPECT_EQ(orphans[1].manholeName, "x");
}

TEST(NearestManholes, DebugLineNamesManholeInletAndDistance)
{
    TavuMod mod(1);
    std::vector<ExchangeNode> manholes = {node("M1", 0, 0), node("M2", 3, 4)};
    std::vector<ExchangeNode> inlets = {node("I1", 6, 8, "_"), node("I2", 0, 1, "M2")};
    testing::internal::CaptureStdout();
    // I1 at 6/8 is 10 from M1 and 5 from M2, so M2 wins. I2 keeps its existing M2, so no debug
    // line is printed for it; only searched inlets are reported.
    EXPECT_EQ(mod.assignNearestManholes(inlets, manholes), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "manhole M2 found as nearest manhole to inlet I1 , distance = 5\n");
}

} // namespace

} // namespace hydro_model_test
