// Reading the groups of the sewer description: records per group, the
// duplicate rule, numbers as the stream reads them and the thrown texts.
#include "brindle/sewer/SewerElementSet.h"

#include "Common/MsgException.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <string>

namespace sewer_element_set_test {

namespace {

// The groups hold cases for every rule. A1 and MH1 appear twice, and one manhole element is
// lowercase. There is a second Manholes group, an xloc with a leading blank, inlets without and
// with an empty nearestmanhole, and two connections from MH1.
const char* const city = R"(<?xml version="1.0"?>
<MERONDAL>
  <HydrologicAreas>
    <area name="A1" size="150.5" hclass="0.3" drainagepoint="MH1" slopeclass="3.7" distfromdrain="12.5m"/>
    <area name="A2" size="80" hclass="1.5" drainagepoint="" slopeclass="1" distfromdrain="7"/>
    <area name="A1" size="1" hclass="1" drainagepoint="X" slopeclass="1" distfromdrain="1"/>
    <other name="O"/>
  </HydrologicAreas>
  <HouseConnections>
    <HouseConnection name="HC1" xloc="10" yloc="20" qmaxtosewer="0.004"/>
  </HouseConnections>
  <HydrologicDrains>
    <HydrologicDrain name="HD1" xloc="30" yloc="40" elength="35"/>
  </HydrologicDrains>
  <Manholes>
    <Manhole name="MH1" xloc="1103" yloc="2202" elevsurface="10.2" elevinvert="8" size="120" qmaxtosewer="0.5"/>
    <manhole name="lower" xloc="0" yloc="0" elevsurface="0" elevinvert="0" size="0" qmaxtosewer="0"/>
    <Manhole name="MH1" xloc="5" yloc="5" elevsurface="5" elevinvert="5" size="5" qmaxtosewer="5"/>
    <Manhole name="MH2" xloc=" 1117" yloc="2203" elevsurface="11" elevinvert="9" size="40" qmaxtosewer="0.25"/>
  </Manholes>
  <Manholes>
    <Manhole name="second group" xloc="0" yloc="0" elevsurface="0" elevinvert="0" size="0" qmaxtosewer="0"/>
  </Manholes>
  <Inlets_tavusurf>
    <Inlet name="IN1" xloc="1112" yloc="2208" elevsurface="10.4" elevinvert="9" size="60" qmaxtosewer="0.125">
      <nearestmanhole>MH1</nearestmanhole>
    </Inlet>
    <Inlet name="IN2" xloc="1102" yloc="2208" elevsurface="10" elevinvert="9" size="0" qmaxtosewer="0"/>
    <Inlet name="IN3" xloc="1" yloc="2" elevsurface="3" elevinvert="4" size="5" qmaxtosewer="6"><nearestmanhole/></Inlet>
  </Inlets_tavusurf>
  <Sewersystem>
    <connect from="MH1" to="MH2" hlength="14.5" profile="circle" profilesize1="DN300" elevinvertfrom="8" elevinvertto="7.5"/>
    <connect from="MH1" to="OUT" hlength="3" profile="" profilesize1="" elevinvertfrom="8" elevinvertto="7"/>
  </Sewersystem>
</MERONDAL>
)";

class SewerElementSetTest : public testing::Test {
protected:
    // Each test gets a fresh temporary folder with the document at m.def/city.xml, and path holds
    // its full text form.
    void SetUp() override { path = dir.write("m.def/city.xml", city).string(); }
    e2e::TempDir dir;
    std::string path;
};

TEST_F(SewerElementSetTest, EachGroupFillsItsOwnListInDocumentOrder)
{
    SewerElementSet set;
    // Only the children of the named group are read, into the list that belongs to that group. The
    // other element is not a record and is skipped.
    set.readGroup(path, "HydrologicAreas");
    ASSERT_EQ(set.areas.size(), 2u) << "the second A1 is dropped";
    EXPECT_EQ(set.areas[0].name, "A1");
    EXPECT_EQ(set.areas[0].drainagepoint, "MH1");
    EXPECT_DOUBLE_EQ(set.areas[0].size, 150.5);
    EXPECT_FLOAT_EQ(set.areas[0].hclass, 0.3f);
    // Numbers are read as a stream reads them: "3.7" read as an integer gives 3, and "12.5m" gives
    // 12.5.
    EXPECT_EQ(set.areas[0].slopeclass, 3) << "integer reading stops at the point";
    EXPECT_DOUBLE_EQ(set.areas[0].distfromdrain, 12.5) << "trailing characters are ignored";
    EXPECT_EQ(set.areas[1].drainagepoint, "") << "a text attribute may be empty";
    EXPECT_TRUE(set.pointLoads.empty() && set.manholes.empty() && set.inlets.empty() && set.connections.empty());

    // Reading more groups into the same set adds to their lists only.
    set.readGroup(path, "HouseConnections");
    set.readGroup(path, "HydrologicDrains");
    ASSERT_EQ(set.pointLoads.size(), 2u);
    EXPECT_EQ(set.pointLoads[0].name, "HC1");
    EXPECT_DOUBLE_EQ(set.pointLoads[0].xloc, 10);
    EXPECT_DOUBLE_EQ(set.pointLoads[0].yloc, 20);
    EXPECT_DOUBLE_EQ(set.pointLoads[0].value, 0.004) << "qmaxtosewer of a house connection";
    EXPECT_EQ(set.pointLoads[1].name, "HD1");
    EXPECT_DOUBLE_EQ(set.pointLoads[1].value, 35) << "elength of a drain";
    EXPECT_EQ(set.areas.size(), 2u);

    set.readGroup(path, "Manholes");
    // Of the four children of the first group, the lowercase manhole is skipped and the second MH1
    // is dropped, which leaves MH1 and MH2. The second Manholes group is not read.
    ASSERT_EQ(set.manholes.size(), 2u) << "first group only, exact element name, duplicate dropped";
    EXPECT_EQ(set.manholes[0].name, "MH1");
    EXPECT_DOUBLE_EQ(set.manholes[0].xloc, 1103) << "the first MH1 keeps its own values";
    EXPECT_DOUBLE_EQ(set.manholes[0].yloc, 2202);
    EXPECT_DOUBLE_EQ(set.manholes[0].elevsurface, 10.2);
    EXPECT_DOUBLE_EQ(set.manholes[0].elevinvert, 8);
    EXPECT_DOUBLE_EQ(set.manholes[0].size, 120);
    EXPECT_DOUBLE_EQ(set.manholes[0].qmaxtosewer, 0.5);
    EXPECT_EQ(set.manholes[1].name, "MH2");
    EXPECT_DOUBLE_EQ(set.manholes[1].xloc, 1117) << "leading blanks are skipped";

    set.readGroup(path, "Inlets_tavusurf");
    ASSERT_EQ(set.inlets.size(), 3u);
    EXPECT_EQ(set.inlets[0].nearestmanhole, "MH1");
    EXPECT_DOUBLE_EQ(set.inlets[0].size, 60);
    EXPECT_DOUBLE_EQ(set.inlets[0].qmaxtosewer, 0.125);
    // A missing nearestmanhole gives "_", while an empty one gives "", so the two cases stay
    // distinct.
    EXPECT_EQ(set.inlets[1].nearestmanhole, "_") << "no nearestmanhole element";
    EXPECT_EQ(set.inlets[2].nearestmanhole, "") << "an empty nearestmanhole element";

    set.readGroup(path, "Sewersystem");
    // Connections are not checked for duplicates.
    ASSERT_EQ(set.connections.size(), 2u) << "connections from one point are all kept";
    EXPECT_EQ(set.connections[0].from, "MH1");
    EXPECT_EQ(set.connections[0].to, "MH2");
    EXPECT_EQ(set.connections[0].profile, "circle");
    EXPECT_EQ(set.connections[0].profilesize1, "DN300");
    EXPECT_DOUBLE_EQ(set.connections[0].hlength, 14.5);
    EXPECT_DOUBLE_EQ(set.connections[0].elevinvertfrom, 8);
    EXPECT_DOUBLE_EQ(set.connections[0].elevinvertto, 7.5);
    EXPECT_EQ(set.connections[1].to, "OUT");
}

TEST_F(SewerElementSetTest, MissingGroupsRootsAndUnknownGroupsLeaveTheSetEmpty)
{
    // Neither group holds an element record, so nothing is read from this file.
    const std::string empty = dir.write("empty.xml", "<MERONDAL><Manholes/><Inlets_tavusurf>x</Inlets_tavusurf></MERONDAL>").string();
    const std::string noRoot = dir.write("noroot.xml", "<OTHER><Manholes><Manhole name=\"a\"/></Manholes></OTHER>").string();
    struct Row {
        std::string file;
        std::string group;
    };
    // Group names are case-sensitive, and the root element is not a group of itself. A file with
    // another root yields nothing, without an error.
    const Row rows[] = {{empty, "Manholes"}, {empty, "Inlets_tavusurf"}, {empty, "HydrologicAreas"},
                        {noRoot, "Manholes"}, {path, "manholes"}, {path, "Nothing"}, {path, "MERONDAL"}};
    for (const Row& r : rows) {
        SewerElementSet set;
        set.readGroup(r.file, r.group);
        // None of these rows throws, and each leaves all five lists empty.
        EXPECT_TRUE(set.areas.empty() && set.pointLoads.empty() && set.manholes.empty() && set.inlets.empty() &&
                    set.connections.empty())
            << r.file << " " << r.group;
    }
}

TEST_F(SewerElementSetTest, BadFilesAndBadAttributesThrowTheirTexts)
{
    const std::string broken = dir.write("broken.xml", "<MERONDAL><Manholes></MERONDAL>").string();
    struct Row {
        std::string content;  // empty: use the path as given
        std::string group;
        std::string text;
    };
    // The line-no counts the records of the group from 1, not the lines of the file. The Inlet row
    // shows that the other element before it is not counted. Each row lacks one attribute or holds
    // one that does not read as a number: m12, an empty size, or x.
    const Row rows[] = {
        {"<MERONDAL><Manholes>"
         "<Manhole name=\"a\" xloc=\"1\" yloc=\"2\" elevsurface=\"3\" elevinvert=\"4\" size=\"5\" qmaxtosewer=\"6\"/>"
         "<Manhole name=\"b\" xloc=\"m12\" yloc=\"2\" elevsurface=\"3\" elevinvert=\"4\" size=\"5\" qmaxtosewer=\"6\"/>"
         "</Manholes></MERONDAL>",
         "Manholes", "Manholes at line-no__2"},
        // The duplicate is read and checked before it is dropped, and still counts.
        {"<MERONDAL><Manholes>"
         "<Manhole name=\"a\" xloc=\"1\" yloc=\"2\" elevsurface=\"3\" elevinvert=\"4\" size=\"5\" qmaxtosewer=\"6\"/>"
         "<Manhole name=\"a\" xloc=\"1\" yloc=\"2\" elevsurface=\"3\" elevinvert=\"4\" size=\"5\" qmaxtosewer=\"6\"/>"
         "<Manhole name=\"a\" xloc=\"1\" yloc=\"2\" elevsurface=\"3\" elevinvert=\"4\" size=\"\" qmaxtosewer=\"6\"/>"
         "</Manholes></MERONDAL>",
         "Manholes", "Manholes at line-no__3"},
        {"<MERONDAL><HydrologicAreas><area name=\"a\" size=\"1\" hclass=\"1\" drainagepoint=\"d\" slopeclass=\"1\"/>"
         "</HydrologicAreas></MERONDAL>",
         "HydrologicAreas", "HydrologicAreas at line-no__1"},
        {"<MERONDAL><HouseConnections><HouseConnection name=\"h\" xloc=\"1\" yloc=\"2\" elength=\"3\"/>"
         "</HouseConnections></MERONDAL>",
         "HouseConnections", "HouseConnections at line-no__1"},
        {"<MERONDAL><HydrologicDrains><HydrologicDrain xloc=\"1\" yloc=\"2\" elength=\"3\"/>"
         "</HydrologicDrains></MERONDAL>",
         "HydrologicDrains", "HydrologicDrains at line-no__1"},
        {"<MERONDAL><Inlets_tavusurf><other/><Inlet name=\"i\" xloc=\"1\" yloc=\"2\" elevsurface=\"3\" "
         "elevinvert=\"4\" size=\"5\"><nearestmanhole>a</nearestmanhole></Inlet></Inlets_tavusurf></MERONDAL>",
         "Inlets_tavusurf", "Inlets_tavusurf at line-no__1"},
        {"<MERONDAL><Sewersystem><connect from=\"a\" to=\"b\" hlength=\"1\" profile=\"p\" profilesize1=\"s\" "
         "elevinvertfrom=\"x\" elevinvertto=\"1\"/></Sewersystem></MERONDAL>",
         "Sewersystem", "Sewersystem at line-no__1"},
    };
    int n = 0;
    for (const Row& r : rows) {
        // Each row gets its own numbered file, so no row reads another row's content.
        const std::string file = dir.write("bad" + std::to_string(++n) + ".xml", r.content).string();
        SewerElementSet set;
        try {
            set.readGroup(file, r.group);
            // ADD_FAILURE records the failure but lets the loop go on to the next row.
            ADD_FAILURE() << "no exception for " << r.text;
        } catch (const MsgException& e) {
            EXPECT_EQ(std::string(e.what()), r.text);
        }
        // Records read before the throw stay in the set. In the duplicate row, the second a was
        // dropped, so one manhole remains there too.
        if (r.group == "Manholes") {
            EXPECT_EQ(set.manholes.size(), 1u) << "elements read before the bad one stay";
        }
    }

    // A document that is not well formed, a missing absolute path and a missing relative path all
    // give the same text, with the path as it was passed in.
    for (const std::string& file : {broken, (dir / "missing.xml").string(), std::string("relative/none.xml")}) {
        SewerElementSet set;
        try {
            set.readGroup(file, "Manholes");
            ADD_FAILURE() << "no exception for " << file;
        } catch (const MsgException& e) {
            EXPECT_EQ(std::string(e.what()), "File " + file + " does not exist or does not have proper xml format");
        }
    }
}

// Names go into the model files as one field of a line: a blank or a control
// character in one would break their layout. The text names the element like
// the other errors and shows control characters as character references.
TEST_F(SewerElementSetTest, NamesWithBlanksOrControlCharactersAreRefused)
{
    // The manholes share these attributes, so only the name or nearestmanhole differs from row to
    // row.
    const std::string manhole = "xloc=\"1\" yloc=\"2\" elevsurface=\"3\" elevinvert=\"4\" size=\"5\" qmaxtosewer=\"6\"";
    const std::string blank = "\" holds a blank or a control character";
    struct Row {
        std::string group;
        std::string elements;
        std::string text;  // empty: read without error
    };
    // Newline, tab and code 127 show as decimal character references. A leading blank is refused.
    // Text inside nearestmanhole is not trimmed, so its newline and indentation are refused.
    const std::vector<Row> rows = {
        {"Manholes", "<Manhole name=\"MH1\" " + manhole + "/><Manhole name=\"MH&#10;1 x\" " + manhole + "/>",
         "Manholes at line-no__2: the name \"MH&#10;1 x" + blank},
        {"Manholes", "<Manhole name=\"MH 1\" " + manhole + "/>", "Manholes at line-no__1: the name \"MH 1" + blank},
        {"HydrologicAreas",
         "<area name=\"A&#9;1\" size=\"1\" hclass=\"1\" drainagepoint=\"d\" slopeclass=\"1\" distfromdrain=\"1\"/>",
         "HydrologicAreas at line-no__1: the name \"A&#9;1" + blank},
        {"HouseConnections", "<HouseConnection name=\"H C\" xloc=\"1\" yloc=\"2\" qmaxtosewer=\"3\"/>",
         "HouseConnections at line-no__1: the name \"H C" + blank},
        {"HydrologicDrains", "<HydrologicDrain name=\"D&#127;\" xloc=\"1\" yloc=\"2\" elength=\"3\"/>",
         "HydrologicDrains at line-no__1: the name \"D&#127;" + blank},
        {"Inlets_tavusurf", "<Inlet name=\" IN1\" " + manhole + "/>",
         "Inlets_tavusurf at line-no__1: the name \" IN1" + blank},
        {"Inlets_tavusurf", "<Inlet name=\"IN1\" " + manhole + "><nearestmanhole>MH 1</nearestmanhole></Inlet>",
         "Inlets_tavusurf at line-no__1: the nearestmanhole \"MH 1" + blank},
        {"Inlets_tavusurf", "<Inlet name=\"IN1\" " + manhole + "><nearestmanhole>\n  MH1\n</nearestmanhole></Inlet>",
         "Inlets_tavusurf at line-no__1: the nearestmanhole \"&#10;  MH1&#10;" + blank},
        // Letters beyond ASCII, signs, and blanks where no name is written are fine.
        {"Manholes", "<Manhole name=\"Schacht-\xC3\x84_1/2\" " + manhole + "/>", ""},
        {"Sewersystem",
         "<connect from=\"MH 1\" to=\"MH 2\" hlength=\"1\" profile=\"egg shape\" profilesize1=\"DN 300\" "
         "elevinvertfrom=\"1\" elevinvertto=\"1\"/>",
         ""},
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string file = dir.write("names" + std::to_string(++n) + ".xml",
                                           "<MERONDAL><" + r.group + ">" + r.elements + "</" + r.group + "></MERONDAL>")
                                     .string();
        SewerElementSet set;
        // When nothing is thrown, text stays empty, which matches the rows that expect a read
        // without error.
        std::string text;
        try {
            set.readGroup(file, r.group);
        } catch (const MsgException& e) {
            text = e.what();
        }
        EXPECT_EQ(text, r.text) << r.elements;
    }
}

// The add operations follow the same keep-the-first rule by exact name as reading does.
TEST(SewerElementSet, AddOperationsKeepTheFirstOfEachName)
{
    SewerElementSet set;
    set.addManhole("M", 1, 2, 3, 4, 5, 6);
    // This second M is ignored, so the first keeps xloc 1, while m counts as another name.
    set.addManhole("M", 9, 9, 9, 9, 9, 9);
    set.addManhole("m", 7, 7, 7, 7, 7, 7);
    set.addInlet("I", 1, 2, 3, 4, 5, 6, "M");
    set.addInlet("I", 1, 2, 3, 4, 5, 6, "x");
    set.addPointLoad("P", 1, 2, 3);
    set.addPointLoad("P", 4, 5, 6);
    set.addHydrologicArea("A", 1, 2, "M", 3, 4);
    set.addHydrologicArea("A", 5, 6, "N", 7, 8);
    set.addConnection("a", "b", 1, 2, 3, "p", "s");
    // Connections are kept twice here as well, just as when they are read.
    set.addConnection("a", "b", 1, 2, 3, "p", "s");
    ASSERT_EQ(set.manholes.size(), 2u);
    EXPECT_DOUBLE_EQ(set.manholes[0].xloc, 1);
    EXPECT_EQ(set.manholes[1].name, "m") << "names are case-sensitive";
    ASSERT_EQ(set.inlets.size(), 1u);
    EXPECT_EQ(set.inlets[0].nearestmanhole, "M");
    ASSERT_EQ(set.pointLoads.size(), 1u);
    EXPECT_DOUBLE_EQ(set.pointLoads[0].value, 3);
    ASSERT_EQ(set.areas.size(), 1u);
    EXPECT_EQ(set.areas[0].drainagepoint, "M");
    EXPECT_EQ(set.connections.size(), 2u);

    // Records put into a list directly count for the rule as well.
    Manhole direct;
    direct.name = "D";
    // The rule looks at the list itself, so a record pushed in directly blocks a later addManhole
    // with its name.
    set.manholes.push_back(direct);
    set.addManhole("D", 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(set.manholes.size(), 3u);
}

} // namespace

} // namespace sewer_element_set_test
