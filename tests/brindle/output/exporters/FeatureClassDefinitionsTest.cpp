// The four feature-class definitions, parsed with pugixml and compared item
// by item with the tables of the feature-class format.
#include "brindle/output/exporters/FeatureClassDefinitions.h"

#include "tests/vaultlink/TopoDefinition.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace feature_class_definitions_test {

namespace {

struct Definition {
    // Points at one of the definition strings from FeatureClassDefinitions.h; the table below does
    // not own it.
    const std::string* text;
    std::string name;
    // Fields the definition adds between Shape and Shape_Length, in document order.
    std::vector<std::pair<std::string, std::string>> userFields;  // name, type
    // Names of the expected indexes, in document order.
    std::vector<std::string> indexes;
};

const std::string integerType = "esriFieldTypeInteger";
const std::string doubleType = "esriFieldTypeDouble";

// Name, user fields and indexes of each of the four definitions. The test that expects all four to
// match Topo once these parts are removed uses the first entry as its reference.
const Definition definitions[] = {
    {&TopoDefinitionXml,
     "Topo",
     {{"ID", integerType},
      {"Z", doubleType},
      {"AClass", integerType},
      {"Overflow1", integerType},
      {"Overflow2", integerType},
      {"Overflow3", integerType}},
     {"FDO_OBJECTID", "FDO_SHAPE"}},
    {&Topo4DefinitionXml, "Topo4", {{"Z", doubleType}}, {"FDO_OBJECTID", "FDO_SHAPE"}},
    {&TopoDecimatedDefinitionXml,
     "Topo_decimated",
     {{"ID", integerType}, {"Z", doubleType}},
     {"FDO_OBJECTID", "FDO_ID", "FDO_SHAPE"}},
    {&HousesDefinitionXml, "Houses", {}, {"FDO_OBJECTID", "FDO_SHAPE"}},
};

// Child elements of an element as (name, text) pairs, in document order.
std::vector<std::pair<std::string, std::string>> children(pugi::xml_node node)
{
    // Comments and text nodes are skipped. child_value gives an element's own text, or "" when it
    // has only child elements.
    std::vector<std::pair<std::string, std::string>> out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.emplace_back(c.name(), c.child_value());
    return out;
}

std::vector<std::string> childNames(pugi::xml_node node)
{
    std::vector<std::string> names;
    for (const auto& c : children(node))
        names.push_back(c.first);
    return names;
}

// pugixml returns "" for an attribute that is absent, so a missing xsi:type compares equal to "".
std::string typeOf(pugi::xml_node node)
{
    return node.attribute("xsi:type").value();
}

using Items = std::vector<std::pair<std::string, std::string>>;

// The spatial reference children, compared in order, so a reordered element also fails.
const Items spatialReferenceItems = {
    {"XOrigin", "-2147483647"}, {"YOrigin", "-2147483647"}, {"XYScale", "10000"},   {"ZOrigin", "-20000"},
    {"ZScale", "10000"},        {"MOrigin", "-100000"},     {"MScale", "10000"},    {"XYTolerance", "0.001"},
    {"ZTolerance", "0.001"},    {"MTolerance", "0.001"},    {"HighPrecision", "true"},
};

void expectSpatialReference(pugi::xml_node node, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(typeOf(node), "esri:UnknownCoordinateSystem");
    EXPECT_EQ(children(node), spatialReferenceItems);
}

void expectGeometryDefinition(pugi::xml_node node, bool withZAndM, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(typeOf(node), "esri:GeometryDef");
    // HasM and HasZ must both be "true" or both be "false", and GridSize0 is "11" or "0" along
    // with them.
    const std::string zm = withZAndM ? "true" : "false";
    EXPECT_EQ(childNames(node),
              (std::vector<std::string>{"AvgNumPoints", "GeometryType", "HasM", "HasZ", "SpatialReference", "GridSize0"}));
    EXPECT_STREQ(node.child_value("AvgNumPoints"), "0");
    EXPECT_STREQ(node.child_value("GeometryType"), "esriGeometryPolygon");
    EXPECT_EQ(node.child_value("HasM"), zm);
    EXPECT_EQ(node.child_value("HasZ"), zm);
    EXPECT_STREQ(node.child_value("GridSize0"), withZAndM ? "11" : "0");
    expectSpatialReference(node.child("SpatialReference"), where + " SpatialReference");
}

// A field element against one row of the field kinds: "-" marks a child the
// kind does not have; "G" / "g" a geometry definition with / without z and m.
struct FieldRow {
    // Each member is the expected text of that child. For required, editable, geometry and alias,
    // "-" means the child must be absent.
    std::string name, type, nullable, length, required, editable, geometry, alias, modelName;
};

void expectField(pugi::xml_node field, const FieldRow& row, const std::string& where)
{
    SCOPED_TRACE(where + " field " + row.name);
    EXPECT_EQ(typeOf(field), "esri:Field");
    // Optional children are inserted in their fixed order: Required, Editable, GeometryDef,
    // AliasName, then ModelName. The whole list is compared in order, so both missing and extra
    // children fail.
    Items expected = {{"Name", row.name}, {"Type", row.type}, {"IsNullable", row.nullable},
                      {"Length", row.length}, {"Precision", "0"}, {"Scale", "0"}};
    if (row.required != "-")
        expected.emplace_back("Required", row.required);
    if (row.editable != "-")
        expected.emplace_back("Editable", row.editable);
    // GeometryDef holds only child elements, so its expected text is "". Its contents are checked
    // separately below.
    if (row.geometry != "-")
        expected.emplace_back("GeometryDef", "");
    if (row.alias != "-")
        expected.emplace_back("AliasName", row.alias);
    expected.emplace_back("ModelName", row.modelName);
    EXPECT_EQ(children(field), expected);
    if (row.geometry != "-")
        expectGeometryDefinition(field.child("GeometryDef"), row.geometry == "G", where + " " + row.name);
}

FieldRow userRow(const std::string& name, const std::string& type)
{
    // Integer fields have length 4 and doubles length 8. Alias and model name repeat the field
    // name. For example, userRow("Z", doubleType) expects Name Z, Type double, IsNullable true,
    // Length 8, AliasName Z and ModelName Z.
    return {name, type, "true", type == integerType ? "4" : "8", "-", "-", "-", name, name};
}

// The class's object id field has no AliasName child. The index on it adds one.
const FieldRow objectIdRow{"OBJECTID", "esriFieldTypeOID", "false", "4", "true", "false", "-", "-", "OBJECTID"};
// The Shape field carries a geometry definition with z and m ("G"), and it has no Editable or
// AliasName child.
const FieldRow shapeRow{"Shape", "esriFieldTypeGeometry", "true", "0", "true", "-", "G", "-", "Shape"};

std::vector<pugi::xml_node> elementsOf(pugi::xml_node node)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

TEST(FeatureClassDefinitions, TopoIsTheDefinitionVaultlinkWasTestedWith)
{
    // The Topo definition must equal, character for character, the string the vaultlink tests use.
    EXPECT_EQ(TopoDefinitionXml, kTopoDefinition);
}

TEST(FeatureClassDefinitions, EachFollowsTheFeatureClassFormat)
{
    for (const Definition& d : definitions) {
        SCOPED_TRACE(d.name);
        const std::string& text = *d.text;
        // The first checks run on the raw text: it must start with the declaration and contain no
        // CR, LF or tab. It must also contain no "> ", which allows no whitespace after a tag.
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        EXPECT_EQ(text.compare(0, declaration.size(), declaration), 0);
        EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos);
        EXPECT_EQ(text.find("> "), std::string::npos);
        // The backreference matches an opening and closing tag with the same name and nothing
        // between them, attributes included. "<Extent></Extent>" fails the test, while "<Extent/>"
        // passes.
        EXPECT_FALSE(std::regex_search(text, std::regex("<([A-Za-z:]+)[^<>]*></\\1>")))
            << "empty elements are self-closing";

        pugi::xml_document doc;
        // Comments must be parsed here, because the FDO_ID index is expected to begin with a
        // comment node.
        ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments));
        pugi::xml_node root = doc.document_element();
        EXPECT_STREQ(root.name(), "esri:DataElement");
        std::vector<std::pair<std::string, std::string>> attributes;
        for (pugi::xml_attribute a : root.attributes())
            attributes.emplace_back(a.name(), a.value());
        // Root attributes are compared in document order, so namespace declarations must come
        // before xsi:type.
        EXPECT_EQ(attributes, (Items{{"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
                                     {"xmlns:xs", "http://www.w3.org/2001/XMLSchema"},
                                     {"xmlns:esri", "http://www.esri.com/schemas/ArcGIS/10.1"},
                                     {"xsi:type", "esri:DEFeatureClass"}}));

        // The 31 items of the data element: name, text ("*": has children), xsi:type.
        const struct {
            const char* name;
            std::string text;
            const char* type;
        } items[] = {
            {"CatalogPath", "\\" + d.name, ""},
            {"Name", d.name, ""},
            {"ChildrenExpanded", "false", ""},
            {"DatasetType", "esriDTFeatureClass", ""},
            {"Versioned", "false", ""},
            {"CanVersion", "false", ""},
            {"ConfigurationKeyword", "", ""},
            {"HasOID", "true", ""},
            {"OIDFieldName", "OBJECTID", ""},
            {"Fields", "*", "esri:Fields"},
            {"Indexes", "*", "esri:Indexes"},
            {"CLSID", "{52353152-891A-11D0-BEC6-00805F7C4268}", ""},
            {"EXTCLSID", "", ""},
            {"RelationshipClassNames", "", "esri:Names"},
            {"AliasName", d.name, ""},
            {"ModelName", "", ""},
            {"HasGlobalID", "false", ""},
            {"GlobalIDFieldName", "", ""},
            {"RasterFieldName", "", ""},
            {"ExtensionProperties", "*", "esri:PropertySet"},
            {"ControllerMemberships", "", "esri:ArrayOfControllerMembership"},
            {"FeatureType", "esriFTSimple", ""},
            {"ShapeType", "esriGeometryPolygon", ""},
            {"ShapeFieldName", "SHAPE", ""},
            {"HasM", "false", ""},
            {"HasZ", "false", ""},
            {"HasSpatialIndex", "true", ""},
            {"AreaFieldName", "", ""},
            {"LengthFieldName", "", ""},
            {"Extent", "", ""},
            {"SpatialReference", "*", "esri:UnknownCoordinateSystem"},
        };
        const std::vector<pugi::xml_node> rootItems = elementsOf(root);
        // The item count is asserted first, because the loop below indexes items by rootItems'
        // positions.
        ASSERT_EQ(rootItems.size(), std::size(items));
        for (std::size_t i = 0; i < rootItems.size(); ++i) {
            const pugi::xml_node item = rootItems[i];
            SCOPED_TRACE(items[i].name);
            EXPECT_STREQ(item.name(), items[i].name);
            EXPECT_EQ(typeOf(item), items[i].type);
            // For items that hold children only their presence is checked; the children themselves
            // are checked further down.
            if (items[i].text == "*")
                EXPECT_TRUE(item.first_child());
            else
                EXPECT_EQ(item.child_value(), items[i].text);
        }
        // Extent has no text but must be marked nil.
        EXPECT_STREQ(root.child("Extent").attribute("xsi:nil").value(), "true");
        pugi::xml_node properties = root.child("ExtensionProperties");
        EXPECT_EQ(childNames(properties), std::vector<std::string>{"PropertyArray"});
        EXPECT_EQ(typeOf(properties.child("PropertyArray")), "esri:ArrayOfPropertySetProperty");
        EXPECT_FALSE(properties.child("PropertyArray").first_child());
        expectSpatialReference(root.child("SpatialReference"), "feature class");

        // Fields: object id, shape, the user fields, Shape_Length, Shape_Area.
        pugi::xml_node fieldArray = root.child("Fields").child("FieldArray");
        EXPECT_EQ(childNames(root.child("Fields")), std::vector<std::string>{"FieldArray"});
        EXPECT_EQ(typeOf(fieldArray), "esri:ArrayOfField");
        // Topo, for example, expects 10 fields: OBJECTID, Shape, its six user fields, Shape_Length
        // and Shape_Area. Houses expects 4.
        std::vector<FieldRow> rows = {objectIdRow, shapeRow};
        for (const auto& f : d.userFields)
            rows.push_back(userRow(f.first, f.second));
        for (const char* name : {"Shape_Length", "Shape_Area"})
            rows.push_back({name, doubleType, "true", "8", "true", "false", "-", "-", name});
        const std::vector<pugi::xml_node> fields = elementsOf(fieldArray);
        ASSERT_EQ(fields.size(), rows.size());
        for (std::size_t f = 0; f < fields.size(); ++f) {
            EXPECT_STREQ(fields[f].name(), "Field");
            expectField(fields[f], rows[f], "class");
        }

        // Indexes, each with exactly one field.
        pugi::xml_node indexArray = root.child("Indexes").child("IndexArray");
        EXPECT_EQ(typeOf(indexArray), "esri:ArrayOfIndex");
        const std::vector<pugi::xml_node> indexes = elementsOf(indexArray);
        ASSERT_EQ(indexes.size(), d.indexes.size());
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            const pugi::xml_node index = indexes[i];
            const std::string name = d.indexes[i];
            SCOPED_TRACE(name);
            EXPECT_STREQ(index.name(), "Index");
            EXPECT_EQ(typeOf(index), "esri:Index");
            EXPECT_EQ(childNames(index), (std::vector<std::string>{"Name", "IsUnique", "IsAscending", "Fields"}));
            EXPECT_EQ(index.child_value("Name"), name);
            // Only the shape index may hold repeated values; the others must be unique.
            EXPECT_STREQ(index.child_value("IsUnique"), name == "FDO_SHAPE" ? "false" : "true");
            EXPECT_STREQ(index.child_value("IsAscending"), "true");
            EXPECT_EQ(typeOf(index.child("Fields")), "esri:Fields");
            EXPECT_EQ(typeOf(index.child("Fields").child("FieldArray")), "esri:ArrayOfField");
            const std::vector<pugi::xml_node> indexFields = elementsOf(index.child("Fields").child("FieldArray"));
            ASSERT_EQ(indexFields.size(), 1u);
            // The default row fits FDO_ID. The two other names replace it.
            FieldRow row = userRow("ID", integerType);
            if (name == "FDO_OBJECTID") {
                row = objectIdRow;
                // The OBJECTID field inside an index has an alias, unlike the same field in the
                // class.
                row.alias = "OBJECTID";
            } else if (name == "FDO_SHAPE") {
                // In an index, the shape field is named SHAPE and has a geometry definition
                // without z and m ("g"). That definition therefore expects HasM and HasZ "false"
                // and GridSize0 "0".
                row = {"SHAPE", "esriFieldTypeGeometry", "true", "0", "true", "-", "g", "SHAPE", "SHAPE"};
            }
            expectField(indexFields[0], row, "index");
            // Only the index on ID carries a comment, before its name.
            const pugi::xml_node first = index.first_child();
            // This holds both ways: FDO_ID must begin with a comment, and no other index may.
            EXPECT_EQ(first.type() == pugi::node_comment, name == "FDO_ID");
        }
    }
}

TEST(FeatureClassDefinitions, TheFourDifferOnlyInNameUserFieldsAndTheIdIndex)
{
    // Taking name, user fields and the index on ID out of each leaves one text.
    auto reduce = [](const Definition& d) {
        pugi::xml_document doc;
        // The text is parsed with the default flags, so comments are dropped and cannot make the
        // reduced texts differ.
        doc.load_string(d.text->c_str());
        pugi::xml_node root = doc.document_element();
        // The three items that carry the class name are set to the same placeholder.
        for (const char* item : {"CatalogPath", "Name", "AliasName"})
            root.child(item).text().set("?");
        pugi::xml_node fields = root.child("Fields").child("FieldArray");
        for (const auto& f : d.userFields)
            EXPECT_TRUE(fields.remove_child(
                fields.find_child([&](pugi::xml_node n) { return f.first == n.child_value("Name"); })));
        pugi::xml_node indexes = root.child("Indexes").child("IndexArray");
        // The result is ignored here, because only Topo_decimated has an FDO_ID index.
        indexes.remove_child(indexes.find_child([](pugi::xml_node n) { return std::string(n.child_value("Name")) == "FDO_ID"; }));
        std::ostringstream out;
        // Raw output has no indentation, so the reduced texts are compared byte for byte.
        doc.save(out, "", pugi::format_raw);
        return out.str();
    };
    const std::string topo = reduce(definitions[0]);
    // Topo is also compared with itself, which checks that reduce gives the same text on every
    // run.
    for (const Definition& d : definitions)
        EXPECT_EQ(reduce(d), topo) << d.name;
}

} // namespace

} // namespace feature_class_definitions_test
