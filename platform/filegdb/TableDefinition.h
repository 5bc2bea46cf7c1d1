// Reading of the XML table and field definitions of the file geodatabase API
// into plain records that the GDAL layer turns into layers and fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace filegdb::detail {

enum class FieldKind {
  ObjectId,
  Geometry,
  SmallInteger,
  Integer,
  Single,
  Double,
  String,
  Date,
  Blob,
  ShapeLength, // maintained by the geodatabase
  ShapeArea,   // maintained by the geodatabase
};

enum class GeometryKind { None, Point, Multipoint, Polyline, Polygon };

struct SpatialReferenceDef {
  std::optional<double> xOrigin, yOrigin, xyScale;
  std::optional<double> zOrigin, zScale;
  std::optional<double> mOrigin, mScale;
  std::optional<double> xyTolerance, zTolerance, mTolerance;
  std::string wkt;
  int wkid = 0;
};

struct GeometryDef {
  GeometryKind kind = GeometryKind::None;
  bool hasZ = false;
  bool hasM = false;
  SpatialReferenceDef spatialReference;
};

struct FieldDef {
  std::string name;
  FieldKind kind = FieldKind::Integer;
  std::string typeName; // the definition's type text, for messages
  bool nullable = true;
  int length = 0;
  std::string alias;
  std::optional<std::string> defaultValue; // the text of DefaultValue
  std::optional<GeometryDef> geometry;     // only for the geometry field
};

struct IndexDef {
  std::string name;
  std::string field;
  bool unique = false;
};

struct TableDef {
  std::string name;
  std::string alias;
  std::string configurationKeyword;
  bool featureClass = false;
  std::string oidName;            // empty when the table has none
  std::string shapeName;          // name of the geometry field
  GeometryDef geometry;           // kind None for a plain table
  std::vector<FieldDef> fields;   // user fields, in order
  std::vector<FieldDef> shapeFields; // Shape_Length / Shape_Area
  std::vector<IndexDef> indexes;  // besides the object id and shape indexes
};

// Both return an empty text on success, else the reason.
std::string parseTableDefinition(const std::string &xml, TableDef &table);
std::string parseFieldDefinition(const std::string &xml, FieldDef &field);

} // namespace filegdb::detail
