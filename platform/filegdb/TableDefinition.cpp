/*
 * Turns XML field and data element definitions into the FieldDef and TableDef records used to
 * build tables; each public function returns an empty string on success and an error text
 * otherwise. loadRoot parses the text and checks the root element. parseField reads one field, and
 * parseTableDefinition runs it for every field of the table. It then sorts the fields into the
 * object id, at most one geometry field, the Shape_Length and Shape_Area fields, and the ordinary
 * fields, fills in default names and checks each index against the ordinary fields. Element names
 * are matched case-sensitively without their prefix, and field names are compared ignoring case.
 */
#include "platform/filegdb/TableDefinition.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace filegdb::detail {
namespace {

// Element and attribute names are compared without their namespace prefix.
const char *localName(const char *name) {
  // strrchr finds the last colon, so "esri:DETable" gives "DETable"; a name without a colon is
  // returned whole.
  const char *colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Returns the first element child with that local name, or a null node. A child lookup on a null
// node gives a null node again, so nested lookups on a missing element end in an empty loop.
pugi::xml_node child(pugi::xml_node node, const char *name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && std::strcmp(localName(c.name()), name) == 0)
      return c;
  return pugi::xml_node();
}

// Any attribute whose local name is "type" counts, and the prefix of its value is dropped, so
// xsi:type="esri:DEFeatureClass" gives "DEFeatureClass"; no such attribute gives an empty string.
std::string xsiType(pugi::xml_node node) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (std::strcmp(localName(a.name()), "type") == 0)
      return localName(a.value());
  return std::string();
}

// A missing element reads as an empty string, which callers treat as "not given".
std::string text(pugi::xml_node node, const char *name) {
  return child(node, name).text().get();
}

// Reads a boolean child; missing gives the fallback, anything but true/false
// is an error.
bool readBool(pugi::xml_node node, const char *name, bool fallback, bool &value,
              std::string &error) {
  pugi::xml_node c = child(node, name);
  if (!c) {
    value = fallback;
    return true;
  }
  const char *t = c.text().get();
  // strcasecmp accepts "TRUE" or "True" as well.
  if (strcasecmp(t, "true") == 0) {
    value = true;
    return true;
  }
  if (strcasecmp(t, "false") == 0) {
    value = false;
    return true;
  }
  error = std::string("element ") + name + " holds \"" + t + "\", not true or false";
  return false;
}

bool parseNumber(const char *t, double &value) {
  // strtod would turn an empty text into 0 with end at the terminator, so the empty text is
  // rejected first. Trailing text such as "1.5m" fails because end stops at 'm', and an
  // out-of-range value such as "1e400" fails through errno.
  if (*t == '\0')
    return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtod(t, &end);
  return errno == 0 && end && *end == '\0';
}

bool readOptionalDouble(pugi::xml_node node, const char *name, std::optional<double> &value,
                        std::string &error) {
  pugi::xml_node c = child(node, name);
  // A missing element leaves the optional as it was, so an unset origin or scale stays
  // distinguishable from a given one.
  if (!c)
    return true;
  double v = 0;
  if (!parseNumber(c.text().get(), v)) {
    error = std::string("element ") + name + " holds \"" + c.text().get() + "\", not a number";
    return false;
  }
  value = v;
  return true;
}

bool parseSpatialReference(pugi::xml_node node, SpatialReferenceDef &sr, std::string &error) {
  // No SpatialReference element leaves every value unset and succeeds.
  if (!node)
    return true;
  if (!readOptionalDouble(node, "XOrigin", sr.xOrigin, error) ||
      !readOptionalDouble(node, "YOrigin", sr.yOrigin, error) ||
      !readOptionalDouble(node, "XYScale", sr.xyScale, error) ||
      !readOptionalDouble(node, "ZOrigin", sr.zOrigin, error) ||
      !readOptionalDouble(node, "ZScale", sr.zScale, error) ||
      !readOptionalDouble(node, "MOrigin", sr.mOrigin, error) ||
      !readOptionalDouble(node, "MScale", sr.mScale, error) ||
      !readOptionalDouble(node, "XYTolerance", sr.xyTolerance, error) ||
      !readOptionalDouble(node, "ZTolerance", sr.zTolerance, error) ||
      !readOptionalDouble(node, "MTolerance", sr.mTolerance, error))
    return false;
  // Only the scales that were given are checked; !(x > 0) rejects zero, negative values and NaN.
  for (const double *scale : {sr.xyScale ? &*sr.xyScale : nullptr,
                              sr.zScale ? &*sr.zScale : nullptr,
                              sr.mScale ? &*sr.mScale : nullptr})
    if (scale && !(*scale > 0)) {
      error = "a scale of the spatial reference is not positive";
      return false;
    }
  sr.wkt = text(node, "WKT");
  // LatestWKID wins over WKID. atoi yields 0 for text that is not a number and reports no error.
  std::string wkid = text(node, "LatestWKID");
  if (wkid.empty())
    wkid = text(node, "WKID");
  if (!wkid.empty())
    sr.wkid = std::atoi(wkid.c_str());
  return true;
}

bool parseGeometryKind(const std::string &type, GeometryKind &kind, std::string &error) {
  // Only these four kinds are accepted; any other text, including an empty one, fails.
  if (type == "esriGeometryPolygon")
    kind = GeometryKind::Polygon;
  else if (type == "esriGeometryPolyline")
    kind = GeometryKind::Polyline;
  else if (type == "esriGeometryPoint")
    kind = GeometryKind::Point;
  else if (type == "esriGeometryMultipoint")
    kind = GeometryKind::Multipoint;
  else {
    error = "geometry type \"" + type + "\" is not supported";
    return false;
  }
  return true;
}

bool parseGeometryDef(pugi::xml_node node, GeometryDef &geometry, std::string &error) {
  if (!parseGeometryKind(text(node, "GeometryType"), geometry.kind, error))
    return false;
  if (!readBool(node, "HasZ", false, geometry.hasZ, error) ||
      !readBool(node, "HasM", false, geometry.hasM, error))
    return false;
  return parseSpatialReference(child(node, "SpatialReference"), geometry.spatialReference,
                               error);
}

struct TypeName {
  const char *name;
  FieldKind kind;
};
// parseField looks up type names in this table; a name that is not listed is rejected.
const TypeName kTypes[] = {
    {"esriFieldTypeOID", FieldKind::ObjectId},
    {"esriFieldTypeGeometry", FieldKind::Geometry},
    {"esriFieldTypeSmallInteger", FieldKind::SmallInteger},
    {"esriFieldTypeInteger", FieldKind::Integer},
    {"esriFieldTypeSingle", FieldKind::Single},
    {"esriFieldTypeDouble", FieldKind::Double},
    {"esriFieldTypeString", FieldKind::String},
    {"esriFieldTypeDate", FieldKind::Date},
    {"esriFieldTypeBlob", FieldKind::Blob},
};

bool parseField(pugi::xml_node node, FieldDef &field, std::string &error) {
  field.name = text(node, "Name");
  if (field.name.empty()) {
    error = "a field has no name";
    return false;
  }
  field.typeName = text(node, "Type");
  bool known = false;
  // The loop has no break, but the names differ, so at most one entry matches.
  for (const TypeName &t : kTypes)
    if (field.typeName == t.name) {
      field.kind = t.kind;
      known = true;
    }
  if (!known) {
    error = "field " + field.name + ": type \"" + field.typeName + "\" is not supported";
    return false;
  }
  // IsNullable defaults to true when the element is missing.
  if (!readBool(node, "IsNullable", true, field.nullable, error)) {
    error = "field " + field.name + ": " + error;
    return false;
  }
  std::string length = text(node, "Length");
  double l = 0;
  if (!length.empty()) {
    // Length must parse as a number from 0 to 2147483647. The cast truncates a fraction, so "10.7"
    // gives 10, and a missing Length leaves field.length untouched.
    if (!parseNumber(length.c_str(), l) || l < 0 || l > 2147483647.0) {
      error = "field " + field.name + ": length \"" + length + "\" is not valid";
      return false;
    }
    field.length = static_cast<int>(l);
  }
  field.alias = text(node, "AliasName");
  pugi::xml_node def = child(node, "DefaultValue");
  if (def) {
    // xsi:nil="true" means no default. Otherwise the element's text, even an empty one, becomes
    // the default value.
    bool nil = false;
    for (pugi::xml_attribute a = def.first_attribute(); a; a = a.next_attribute())
      if (std::strcmp(localName(a.name()), "nil") == 0 && strcasecmp(a.value(), "true") == 0)
        nil = true;
    if (!nil)
      field.defaultValue = std::string(def.text().get());
  }
  // GeometryDef is read only for geometry fields. A geometry field without one leaves
  // field.geometry unset, and the table then uses the class-level geometry.
  if (field.kind == FieldKind::Geometry) {
    pugi::xml_node g = child(node, "GeometryDef");
    if (g) {
      GeometryDef geometry;
      if (!parseGeometryDef(g, geometry, error)) {
        error = "field " + field.name + ": " + error;
        return false;
      }
      field.geometry = geometry;
    }
  }
  // Only a Double field named Shape_Length or Shape_Area, in any case, gets these kinds. A field
  // of another type with such a name stays an ordinary field.
  if (field.kind == FieldKind::Double) {
    if (strcasecmp(field.name.c_str(), "Shape_Length") == 0)
      field.kind = FieldKind::ShapeLength;
    else if (strcasecmp(field.name.c_str(), "Shape_Area") == 0)
      field.kind = FieldKind::ShapeArea;
  }
  return true;
}

// Parses a definition and finds its root element, which must be rootName;
// what ("field", "table") names the definition in the error text.
bool loadRoot(const std::string &xml, const char *rootName, const char *what,
              pugi::xml_document &doc, pugi::xml_node &root, std::string &error) {
  // load_buffer takes the size, so the string need not be null-terminated for the parser.
  pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
  if (!result) {
    error = std::string("the definition is not well-formed XML (") + result.description() +
            " at offset " + std::to_string(result.offset) + ")";
    return false;
  }
  root = doc.document_element();
  // The root is matched by its local name, but the error shows the full name.
  if (std::strcmp(localName(root.name()), rootName) != 0) {
    error = std::string("the ") + what + " definition has the root element " + root.name() +
            ", not " + rootName;
    return false;
  }
  return true;
}

} // namespace

std::string parseFieldDefinition(const std::string &xml, FieldDef &field) {
  pugi::xml_document doc;
  pugi::xml_node root;
  std::string error;
  if (!loadRoot(xml, "Field", "field", doc, root, error))
    return error;
  if (!parseField(root, field, error))
    return error;
  return std::string();
}

std::string parseTableDefinition(const std::string &xml, TableDef &table) {
  pugi::xml_document doc;
  pugi::xml_node root;
  std::string error;
  if (!loadRoot(xml, "DataElement", "table", doc, root, error))
    return error;
  // A missing type attribute gives an empty string, which is rejected like any type other than the
  // two names.
  const std::string type = xsiType(root);
  if (type == "DEFeatureClass")
    table.featureClass = true;
  else if (type != "DETable")
    return "data element type \"" + type + "\" is not supported (only DEFeatureClass and DETable)";

  table.name = text(root, "Name");
  if (table.name.empty())
    return "the table definition has no name";
  table.alias = text(root, "AliasName");
  table.configurationKeyword = text(root, "ConfigurationKeyword");
  table.oidName = text(root, "OIDFieldName");

  // Class-level geometry, used only when the shape field has no definition
  // of its own.
  GeometryDef classGeometry;
  // Class-level ShapeType, HasZ, HasM and SpatialReference are read only for a feature class. An
  // empty ShapeType is skipped because parseGeometryKind would reject it.
  if (table.featureClass) {
    std::string shapeType = text(root, "ShapeType");
    if (!shapeType.empty() && !parseGeometryKind(shapeType, classGeometry.kind, error))
      return error;
    if (!readBool(root, "HasZ", false, classGeometry.hasZ, error) ||
        !readBool(root, "HasM", false, classGeometry.hasM, error) ||
        !parseSpatialReference(child(root, "SpatialReference"), classGeometry.spatialReference,
                               error))
      return error;
  }

  bool haveGeometryField = false;
  pugi::xml_node fieldArray = child(child(root, "Fields"), "FieldArray");
  for (pugi::xml_node f = fieldArray.first_child(); f; f = f.next_sibling()) {
    if (f.type() != pugi::node_element)
      continue;
    FieldDef field;
    if (!parseField(f, field, error))
      return error;
    // The check covers the fields kept so far in both lists and ignores case, so "Name" and "NAME"
    // collide.
    for (const auto *list : {&table.fields, &table.shapeFields})
      for (const FieldDef &other : *list)
        if (strcasecmp(other.name.c_str(), field.name.c_str()) == 0)
          return "field " + field.name + " is defined twice";
    switch (field.kind) {
    case FieldKind::ObjectId:
      // A given OIDFieldName must equal the field's name exactly. If none is given, the field's
      // name is taken, so a second object id field with another name fails here too.
      if (!table.oidName.empty() && table.oidName != field.name)
        return "the object id field " + field.name + " differs from OIDFieldName " +
               table.oidName;
      table.oidName = field.name;
      break;
    case FieldKind::Geometry:
      if (!table.featureClass)
        return "field " + field.name + ": a table of type DETable has no geometry field";
      if (haveGeometryField)
        return "the table definition has more than one geometry field";
      haveGeometryField = true;
      table.shapeName = field.name;
      // The field's own GeometryDef wins over the class-level one.
      table.geometry = field.geometry ? *field.geometry : classGeometry;
      break;
    case FieldKind::ShapeLength:
    case FieldKind::ShapeArea:
      table.shapeFields.push_back(field);
      break;
    default:
      table.fields.push_back(field);
    }
  }
  // Without a geometry field, ShapeFieldName names the shape and the class-level geometry applies.
  if (table.featureClass && !haveGeometryField) {
    table.shapeName = text(root, "ShapeFieldName");
    table.geometry = classGeometry;
  }
  // The kind is still None only when neither the shape field nor ShapeType gave a geometry type.
  if (table.featureClass && table.geometry.kind == GeometryKind::None)
    return "the feature class definition gives no geometry type";
  if (table.oidName.empty())
    table.oidName = "OBJECTID";
  if (table.shapeName.empty() && table.featureClass)
    table.shapeName = "SHAPE";

  // Shape_Length needs a line or polygon geometry and Shape_Area a polygon. A point or multipoint
  // class, or a table whose geometry kind was never set, rejects both.
  for (const FieldDef &f : table.shapeFields) {
    const bool fits = f.kind == FieldKind::ShapeLength
                          ? (table.geometry.kind == GeometryKind::Polygon ||
                             table.geometry.kind == GeometryKind::Polyline)
                          : table.geometry.kind == GeometryKind::Polygon;
    if (!fits)
      return "field " + f.name + " needs a " +
             (f.kind == FieldKind::ShapeLength ? "line or polygon" : "polygon") +
             " geometry";
  }

  pugi::xml_node indexArray = child(child(root, "Indexes"), "IndexArray");
  for (pugi::xml_node ix = indexArray.first_child(); ix; ix = ix.next_sibling()) {
    if (ix.type() != pugi::node_element)
      continue;
    IndexDef index;
    index.name = text(ix, "Name");
    if (!readBool(ix, "IsUnique", false, index.unique, error))
      return "index " + index.name + ": " + error;
    pugi::xml_node fields = child(child(ix, "Fields"), "FieldArray");
    int count = 0;
    // Every element child is counted, and the last name is kept, but any count other than 1 fails
    // below.
    for (pugi::xml_node f = fields.first_child(); f; f = f.next_sibling())
      if (f.type() == pugi::node_element) {
        ++count;
        index.field = text(f, "Name");
      }
    if (index.name.empty() || count != 1 || index.field.empty())
      return "index " + index.name + ": an index needs a name and exactly one named field";
    // The object id and the shape are indexed by the geodatabase itself.
    if (strcasecmp(index.field.c_str(), table.oidName.c_str()) == 0 ||
        strcasecmp(index.field.c_str(), table.shapeName.c_str()) == 0)
      continue;
    // Only ordinary fields are searched, ignoring case, so an index on Shape_Length or Shape_Area
    // fails as undefined.
    bool found = false;
    for (const FieldDef &f : table.fields)
      found = found || strcasecmp(f.name.c_str(), index.field.c_str()) == 0;
    if (!found)
      return "index " + index.name + ": field " + index.field + " is not defined";
    // The index keeps the field name as spelled in the index definition, not in the field
    // definition.
    table.indexes.push_back(index);
  }
  return std::string();
}

} // namespace filegdb::detail
