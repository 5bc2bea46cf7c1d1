/*
 * Builds the workspace XML data elements of feature classes by joining strings: element and
 * typedElement make the tags, Field writes one field's children in a fixed order, and
 * buildFeatureClassDefinition puts OBJECTID, Shape, the user fields, Shape_Length and Shape_Area,
 * then the indexes, into one single-line document. No character is escaped, so names and texts
 * must hold no XML markup. The four constants at the end are built during dynamic initialization,
 * so another translation unit must not read them from its own static initializers.
 */
#include "brindle/output/exporters/FeatureClassDefinitions.h"

namespace {

// <name>text</name>, or <name/> for an empty text.
std::string element(const std::string& name, const std::string& text)
{
    // An empty text gives a self-closing tag; for example, the empty ConfigurationKeyword is
    // written as <ConfigurationKeyword/>.
    if (text.empty())
        return "<" + name + "/>";
    return "<" + name + ">" + text + "</" + name + ">";
}

// The same with the attribute xsi:type.
std::string typedElement(const std::string& name, const std::string& type, const std::string& content)
{
    // The opening tag is left unterminated so that either the self-closing or the full form can
    // finish it.
    const std::string open = "<" + name + " xsi:type=\"" + type + "\"";
    if (content.empty())
        return open + "/>";
    return open + ">" + content + "</" + name + ">";
}

// One fixed text for the unknown coordinate system, written into every GeometryDef and again at
// the end of the data element.
std::string spatialReference()
{
    return typedElement("SpatialReference", "esri:UnknownCoordinateSystem",
                        element("XOrigin", "-2147483647") + element("YOrigin", "-2147483647") +
                            element("XYScale", "10000") + element("ZOrigin", "-20000") +
                            element("ZScale", "10000") + element("MOrigin", "-100000") +
                            element("MScale", "10000") + element("XYTolerance", "0.001") +
                            element("ZTolerance", "0.001") + element("MTolerance", "0.001") +
                            element("HighPrecision", "true"));
}

// Polygon geometry; with z and m for the shape field, without for its index.
std::string geometryDefinition(bool withZAndM)
{
    // HasM and HasZ always take the same value here, and GridSize0 changes with them.
    const std::string zm = withZAndM ? "true" : "false";
    return typedElement("GeometryDef", "esri:GeometryDef",
                        element("AvgNumPoints", "0") + element("GeometryType", "esriGeometryPolygon") +
                            element("HasM", zm) + element("HasZ", zm) + spatialReference() +
                            element("GridSize0", withZAndM ? "11" : "0"));
}

// A field element; the optional children are left out where empty.
struct Field {
    std::string name;
    std::string type;
    std::string nullable;
    std::string length;
    std::string required;   // "" none
    std::string editable;   // "" none
    std::string geometry;   // "" none
    std::string alias;      // "" none
    std::string modelName;

    // The children always follow the same order: Name, Type, IsNullable, Length, Precision 0,
    // Scale 0, then Required, Editable, the geometry, AliasName and ModelName; the optional ones
    // are left out where empty.
    std::string xml() const
    {
        std::string content = element("Name", name) + element("Type", type) + element("IsNullable", nullable) +
                              element("Length", length) + element("Precision", "0") + element("Scale", "0");
        if (!required.empty())
            content += element("Required", required);
        if (!editable.empty())
            content += element("Editable", editable);
        // geometry is element text that is already built and is appended as it stands; it is empty
        // for every field except the shape fields.
        content += geometry;
        if (!alias.empty())
            content += element("AliasName", alias);
        content += element("ModelName", modelName);
        return typedElement("Field", "esri:Field", content);
    }
};

Field objectIdField()
{
    // The braced values follow the member order: name, type, nullable, length, required, editable,
    // geometry, alias, modelName.
    return {"OBJECTID", "esriFieldTypeOID", "false", "4", "true", "false", "", "", "OBJECTID"};
}

Field shapeField()
{
    // The shape field carries the geometry with z and m and has no Editable child.
    return {"Shape", "esriFieldTypeGeometry", "true", "0", "true", "", geometryDefinition(true), "", "Shape"};
}

Field userField(const FeatureClassField& f)
{
    // An integer field gets length 4 and a double gets 8; the alias repeats the name. For example,
    // {"Z", false} becomes esriFieldTypeDouble, length 8, alias Z.
    return {f.name, f.isInteger ? "esriFieldTypeInteger" : "esriFieldTypeDouble", "true", f.isInteger ? "4" : "8",
            "", "", "", f.name, f.name};
}

Field geodatabaseField(const std::string& name)
{
    return {name, "esriFieldTypeDouble", "true", "8", "true", "false", "", "", name};
}

// Used both for the class's own field list and for the single field inside each index.
std::string fieldArray(const std::string& fields)
{
    return typedElement("Fields", "esri:Fields", typedElement("FieldArray", "esri:ArrayOfField", fields));
}

// comment is raw text placed before Name, such as an XML comment.
std::string index(const std::string& name, bool unique, const Field& field, const std::string& comment = "")
{
    return typedElement("Index", "esri:Index",
                        comment + element("Name", name) + element("IsUnique", unique ? "true" : "false") +
                            element("IsAscending", "true") + fieldArray(field.xml()));
}

} // namespace

std::string buildFeatureClassDefinition(const std::string& name, const std::vector<FeatureClassField>& userFields,
                                        bool idIndex)
{
    // The fields of the class appear in this order: OBJECTID, Shape, the user fields in the given
    // order, then Shape_Length and Shape_Area.
    std::string fields = objectIdField().xml() + shapeField().xml();
    for (const FeatureClassField& f : userFields)
        fields += userField(f).xml();
    fields += geodatabaseField("Shape_Length").xml() + geodatabaseField("Shape_Area").xml();

    // The fields inside the indexes differ from the class's fields: OBJECTID gets an alias, and
    // the shape is named SHAPE, with a geometry that has no z and no m.
    Field objectIdIndexField = objectIdField();
    objectIdIndexField.alias = "OBJECTID";
    const Field shapeIndexField{"SHAPE", "esriFieldTypeGeometry", "true", "0", "true", "",
                                geometryDefinition(false), "SHAPE", "SHAPE"};
    std::string indexes = index("FDO_OBJECTID", true, objectIdIndexField);
    // The ID index describes ID as an integer field; the builder does not check that userFields
    // contains one.
    if (idIndex)
        indexes += index("FDO_ID", true, userField({"ID", true}), "<!--unique index on the record number-->");
    indexes += index("FDO_SHAPE", false, shapeIndexField);

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<esri:DataElement xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:esri=\"http://www.esri.com/schemas/ArcGIS/10.1\" "
           "xsi:type=\"esri:DEFeatureClass\">" +
           element("CatalogPath", "\\" + name) + element("Name", name) + element("ChildrenExpanded", "false") +
           element("DatasetType", "esriDTFeatureClass") + element("Versioned", "false") +
           element("CanVersion", "false") + element("ConfigurationKeyword", "") + element("HasOID", "true") +
           element("OIDFieldName", "OBJECTID") + fieldArray(fields) +
           typedElement("Indexes", "esri:Indexes", typedElement("IndexArray", "esri:ArrayOfIndex", indexes)) +
           element("CLSID", "{52353152-891A-11D0-BEC6-00805F7C4268}") + element("EXTCLSID", "") +
           typedElement("RelationshipClassNames", "esri:Names", "") + element("AliasName", name) +
           element("ModelName", "") + element("HasGlobalID", "false") + element("GlobalIDFieldName", "") +
           element("RasterFieldName", "") +
           typedElement("ExtensionProperties", "esri:PropertySet",
                        typedElement("PropertyArray", "esri:ArrayOfPropertySetProperty", "")) +
           typedElement("ControllerMemberships", "esri:ArrayOfControllerMembership", "") +
           element("FeatureType", "esriFTSimple") + element("ShapeType", "esriGeometryPolygon") +
           element("ShapeFieldName", "SHAPE") + element("HasM", "false") + element("HasZ", "false") +
           element("HasSpatialIndex", "true") + element("AreaFieldName", "") + element("LengthFieldName", "") +
           "<Extent xsi:nil=\"true\"/>" + spatialReference() + "</esri:DataElement>";
}

const std::string TopoDefinitionXml = buildFeatureClassDefinition(
    "Topo", {{"ID", true}, {"Z", false}, {"AClass", true}, {"Overflow1", true}, {"Overflow2", true}, {"Overflow3", true}},
    false);
const std::string Topo4DefinitionXml = buildFeatureClassDefinition("Topo4", {{"Z", false}}, false);
const std::string TopoDecimatedDefinitionXml =
    buildFeatureClassDefinition("Topo_decimated", {{"ID", true}, {"Z", false}}, true);
const std::string HousesDefinitionXml = buildFeatureClassDefinition("Houses", {}, false);
