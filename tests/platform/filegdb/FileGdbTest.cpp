/*
 * Tests the filegdb layer, which creates geodatabases and feature tables from XML definitions,
 * writes rows and geometry, and reports failures as codes with a matching text from ErrorInfo.
 * Small helpers build the XML definitions as strings, and the Gdb fixture makes a fresh
 * geodatabase in a temporary folder. Most tests close the geodatabase and then read the folder
 * back with gdbtest::readLayer, comparing the result in OGR terms such as field types, subtypes
 * and geometry types. Error tests call description(code) right after the failing call, because the
 * expected text changes from one failure to the next even when the code is the same.
 */
#include "platform/filegdb/FileGdb.h"
#include "platform/filegdb/GeodatabaseFiles.h"

#include "tests/vaultlink/GdbTestSupport.h"
#include "support/EndToEnd.h"
#include "support/FuseFolders.h"
#include "tests/vaultlink/TopoDefinition.h"

#include <gtest/gtest.h>

#include <fstream>

namespace file_gdb_test {

namespace fs = std::filesystem;
using gdbtest::readLayer;
using e2e::TempDir;

namespace {

// Fetches the library's text for a code and keeps only the low byte of each wide unit. ASCII
// messages therefore compare exactly, and a unit such as 0x141 would lose its high bits.
std::string description(int code) {
  std::wstring d;
  filegdb::ErrorInfo::GetErrorDescription(code, d);
  std::string out;
  for (wchar_t c : d)
    out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

// A small polygon class; fields are inserted as given.
std::string classDefinition(const std::string &name, const std::string &xyScale,
                            const std::string &zScale, const std::string &fields = "") {
  // Names and values are pasted in without escaping, so tests can feed invalid names such as "1
  // bad". Extra fields always follow OBJECTID and Shape, and the Shape field says HasZ true while
  // the class level says false.
  return R"(<?xml version="1.0"?><esri:DataElement xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:esri="http://www.esri.com/schemas/ArcGIS/10.1" xsi:type="esri:DEFeatureClass"><Name>)" +
         name +
         R"(</Name><Fields xsi:type="esri:Fields"><FieldArray xsi:type="esri:ArrayOfField"><Field xsi:type="esri:Field"><Name>OBJECTID</Name><Type>esriFieldTypeOID</Type></Field><Field xsi:type="esri:Field"><Name>Shape</Name><Type>esriFieldTypeGeometry</Type><GeometryDef xsi:type="esri:GeometryDef"><GeometryType>esriGeometryPolygon</GeometryType><HasM>false</HasM><HasZ>true</HasZ><SpatialReference xsi:type="esri:UnknownCoordinateSystem"><XOrigin>0</XOrigin><YOrigin>0</YOrigin><XYScale>)" +
         xyScale + "</XYScale><ZOrigin>0</ZOrigin><ZScale>" + zScale +
         "</ZScale></SpatialReference></GeometryDef></Field>" + fields +
         "</FieldArray></Fields><ShapeType>esriGeometryPolygon</ShapeType><HasZ>false</HasZ></esri:DataElement>";
}

// extra is raw XML placed after Type; tests use it for IsNullable, DefaultValue, AliasName and
// Length.
std::string field(const std::string &name, const std::string &type, const std::string &extra = "") {
  return "<Field xsi:type=\"esri:Field\"><Name>" + name + "</Name><Type>" + type + "</Type>" +
         extra + "</Field>";
}

// A class with an integer ID and an index on it.
std::string indexed(const std::string &indexName) {
  // The same ID field appears in both the field list and the index, so the index names an existing
  // field.
  std::string d = classDefinition("P", "1000", "1000", field("ID", "esriFieldTypeInteger"));
  const std::string index =
      "<Indexes><IndexArray><Index><Name>" + indexName +
      "</Name><IsUnique>true</IsUnique><Fields><FieldArray>" + field("ID", "esriFieldTypeInteger") +
      "</FieldArray></Fields></Index></IndexArray></Indexes>";
  // classDefinition always contains "<ShapeType>", so find never returns npos here; the Indexes
  // block lands just before it, and the modified string is returned by copy.
  return d.insert(d.find("<ShapeType>"), index);
}

// Members initialise in declaration order, so dir must stay above path, which is built from it. A
// failed creation is recorded by EXPECT_EQ but does not stop the test.
struct Gdb {
  TempDir dir;
  fs::path path = dir / "t.gdb";
  filegdb::Geodatabase gdb;
  Gdb() { EXPECT_EQ(filegdb::CreateGeodatabase(path.wstring(), gdb), 0); }
};

// Inserts one polygon with z.
int insertRing(filegdb::Table &table, const std::vector<gdbtest::XYZ> &points) {
  // Each step runs only while every earlier one returned 0, so the first nonzero code is what
  // comes back. The caller must close the ring itself by repeating the first point.
  filegdb::Row row;
  filegdb::MultiPartShapeBuffer shape;
  int rc = shape.Setup(filegdb::shapePolygonZ, 1, static_cast<int>(points.size()));
  filegdb::Point *p = nullptr;
  double *z = nullptr;
  rc = rc ? rc : shape.GetPoints(p);
  rc = rc ? rc : shape.GetZs(z);
  // The rc == 0 guard keeps p and z from being written while they are still null after a failed
  // Setup or getter.
  for (size_t i = 0; rc == 0 && i < points.size(); ++i) {
    p[i] = {points[i].x, points[i].y};
    z[i] = points[i].z;
  }
  rc = rc ? rc : table.CreateRowObject(row);
  rc = rc ? rc : row.SetGeometry(shape);
  return rc ? rc : table.Insert(row);
}

TEST(FileGdbTable, TopoDefinitionBecomesLayerWithFieldsInOrder) {
  Gdb g;
  filegdb::Table table;
  // If creation fails, the failure message shows the current invalid-argument text.
  ASSERT_EQ(g.gdb.CreateTable(kTopoDefinition, L"", table), 0) << description(filegdb::kInvalidArgument);
  ASSERT_EQ(insertRing(table, {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}, {0, 0, 5}}), 0);
  ASSERT_EQ(g.gdb.CloseTable(table), 0);
  ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);

  // readLayer runs only after CloseGeodatabase, reading the table back from the folder.
  gdbtest::LayerInfo info = readLayer(g.path, "Topo");
  ASSERT_TRUE(info.found);
  // The Shape field's definition (z and m) wins over the class-level flags.
  EXPECT_EQ(info.geometryType, wkbMultiPolygonZM);
  EXPECT_EQ(info.fidColumn, "OBJECTID");
  EXPECT_EQ(info.geometryColumn, "Shape");
  std::vector<std::string> names;
  for (const auto &f : info.fields)
    names.push_back(f.name);
  // The definition's own field order is kept, and OBJECTID and Shape appear as fidColumn and
  // geometryColumn instead of as fields.
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "Z", "AClass", "Overflow1", "Overflow2",
                                             "Overflow3", "Shape_Length", "Shape_Area"}));
  EXPECT_EQ(info.fields[0].type, OFTInteger);
  EXPECT_EQ(info.fields[1].type, OFTReal);
  // Length and area are maintained by the geodatabase.
  ASSERT_EQ(info.features.size(), 1u);
  // The triangle (0,0),(0,1),(1,0) has two unit legs, so its area is 1 × 1 / 2 = 0.5, filled in
  // without any value being set.
  EXPECT_EQ(info.features[0].values["Shape_Area"], "0.5");
  // insertRing sets only the geometry, so ID is null and absent from the values map.
  EXPECT_EQ(info.features[0].values.count("ID"), 0u);
}

TEST(FileGdbTable, FieldDefinitionsAreMapped) {
  Gdb g;
  filegdb::Table table;
  const std::string fields =
      field("S", "esriFieldTypeInteger", "<IsNullable>false</IsNullable><DefaultValue>3</DefaultValue>") +
      field("F", "esriFieldTypeSingle", "<AliasName>Float value</AliasName>") +
      field("SI", "esriFieldTypeSmallInteger") +
      field("T", "esriFieldTypeString", "<Length>12</Length><DefaultValue>it's</DefaultValue>") +
      field("B", "esriFieldTypeBlob");
  // The five fields are S, F, SI, T and B; Later is added afterwards, giving the six fields
  // checked below.
  ASSERT_EQ(g.gdb.CreateTable(classDefinition("P", "1000", "1000", fields), L"", table), 0)
      << description(filegdb::kInvalidArgument);
  ASSERT_EQ(table.AddField(field("Later", "esriFieldTypeDouble")), 0);
  ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);
  gdbtest::LayerInfo info = readLayer(g.path, "P");
  ASSERT_EQ(info.fields.size(), 6u);
  auto f = info.fields;
  EXPECT_EQ(f[0].type, OFTInteger);
  EXPECT_FALSE(f[0].nullable);
  EXPECT_EQ(f[0].defaultValue, "3");
  EXPECT_EQ(f[1].subType, OFSTFloat32);
  EXPECT_EQ(f[1].alias, "Float value");
  EXPECT_EQ(f[2].type, OFTInteger);
  EXPECT_EQ(f[2].subType, OFSTInt16);
  // After SI is erased, f[1] is F (nullable, since no IsNullable was given), f[2] is T, f[3] is B
  // and f[4] is Later.
  f.erase(f.begin() + 2);
  EXPECT_TRUE(f[1].nullable);
  EXPECT_EQ(f[2].type, OFTString);
  EXPECT_EQ(f[2].width, 12);
  // The string default comes back as a quoted literal with its apostrophe doubled.
  EXPECT_EQ(f[2].defaultValue, "'it''s'");
  EXPECT_EQ(f[3].type, OFTBinary);
  EXPECT_EQ(f[4].name, "Later");
}

TEST(FileGdbTable, DefinitionIndexesBecomeAttributeIndexes) {
  Gdb g;
  filegdb::Table table;
  ASSERT_EQ(g.gdb.CreateTable(indexed("FDO_ID"), L"", table), 0)
      << description(filegdb::kFailure) << description(filegdb::kInvalidArgument);
  ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);
  bool found = false;
  for (const auto &entry : fs::directory_iterator(g.path))
    found = found || entry.path().filename().string().find(".FDO_ID.atx") != std::string::npos;
  EXPECT_TRUE(found);
}

// What a geodatabase holds is what the list of its files names, and the list
// names nothing else that a user might put beside them.
TEST(FileGdbTable, EveryFileOfAGeodatabaseIsOnItsList) {
  Gdb g;
  filegdb::Table indexedTable, polygons;
  // A table with an index and a table holding a row together make the folder hold several kinds of
  // files for the check below.
  ASSERT_EQ(g.gdb.CreateTable(indexed("FDO_ID"), L"", indexedTable), 0);
  ASSERT_EQ(g.gdb.CreateTable(classDefinition("Roofs", "1000", "1000"), L"", polygons), 0);
  ASSERT_EQ(insertRing(polygons, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 0, 1}}), 0);
  ASSERT_EQ(g.gdb.CloseTable(polygons), 0);
  ASSERT_EQ(g.gdb.CloseTable(indexedTable), 0);
  ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);
  std::size_t files = 0;
  for (const auto &entry : fs::directory_iterator(g.path)) {
    EXPECT_TRUE(filegdb::isGeodatabaseFile(entry.path().filename().string())) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 10u);
  // Compared with a name like a00000001.gdbtable, each entry differs in one way: too few digits,
  // upper case, a wrong or extra extension, a non-hex digit, an empty part between dots, or a name
  // of another form altogether.
  for (const char *name : {"notes.txt", "a0000001.gdbtable", "A00000001.gdbtable", "a00000001.txt",
                           "a0000000g.gdbtable", "gdb.bak", "a00000001.gdbtable.bak", "a00000001..atx"})
    EXPECT_FALSE(filegdb::isGeodatabaseFile(name)) << name;
}

TEST(FileGdbTable, CoordinatesAreStoredOnTheDefinitionsGrid) {
  struct Case {
    const char *xyScale, *zScale;
    double x, y, z;          // written
    double ex, ey, ez, tol;  // expected back
  };
  // Origins are 0, so a scale of 100 is a 0.01 grid: 1.234 × 100 = 123.4 rounds to 123, giving
  // 1.23, and 5.678 gives 5.68. A z scale of 10 turns 9.87 into 99 × 0.1 = 9.9.
  const Case cases[] = {
      // Coarse grids prove that the definition's scales are used.
      {"100", "10", 1.234, 5.678, 9.87, 1.23, 5.68, 9.9, 1e-9},
      // The exporter's grid: values on it come back as written.
      {"10000", "10000", 2500123.4567, 6500456.7891, 123.4567, 2500123.4567, 6500456.7891,
       123.4567, 1e-9},
  };
  for (const Case &c : cases) {
    Gdb g;
    filegdb::Table table;
    ASSERT_EQ(g.gdb.CreateTable(classDefinition("P", c.xyScale, c.zScale), L"", table), 0);
    // A clockwise triangle.
    ASSERT_EQ(insertRing(table, {{c.x, c.y, c.z}, {c.x, c.y + 1, c.z}, {c.x + 1, c.y, c.z},
                                 {c.x, c.y, c.z}}),
              0);
    ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);
    gdbtest::LayerInfo info = readLayer(g.path, "P");
    ASSERT_EQ(info.features.size(), 1u);
    ASSERT_EQ(info.features[0].rings.size(), 1u);
    const auto &ring = info.features[0].rings[0];
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_NEAR(ring[0].x, c.ex, c.tol) << c.xyScale;
    EXPECT_NEAR(ring[0].y, c.ey, c.tol) << c.xyScale;
    EXPECT_NEAR(ring[0].z, c.ez, c.tol) << c.zScale;
    // Points 1 and 2 are checked at their written positions, so this ring's point order is kept.
    EXPECT_NEAR(ring[1].y, c.ey + 1, c.tol);
    EXPECT_NEAR(ring[2].x, c.ex + 1, c.tol);
  }
}

TEST(FileGdbTable, FlatRingReadsBackReversed) {
  // A vertical face has no area; the geodatabase stores it in its own ring
  // orientation, so the points come back in reverse order.
  Gdb g;
  filegdb::Table table;
  ASSERT_EQ(g.gdb.CreateTable(classDefinition("P", "1000", "1000"), L"", table), 0);
  // Every point has x equal to y, so the ring projects onto a line with zero area.
  ASSERT_EQ(insertRing(table, {{0, 0, 1}, {1, 1, 1}, {1, 1, 3}, {0, 0, 3}, {0, 0, 1}}), 0);
  ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);
  gdbtest::LayerInfo info = readLayer(g.path, "P");
  ASSERT_EQ(info.features.size(), 1u);
  const auto &ring = info.features[0].rings.at(0);
  ASSERT_EQ(ring.size(), 5u);
  // Written points 0,1,2,3,4 read back in the order 0,3,2,1,4: the same closing point, with the
  // middle reversed.
  const double expected[5][3] = {{0, 0, 1}, {0, 0, 3}, {1, 1, 3}, {1, 1, 1}, {0, 0, 1}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(ring[i].x, expected[i][0]);
    EXPECT_DOUBLE_EQ(ring[i].y, expected[i][1]);
    EXPECT_DOUBLE_EQ(ring[i].z, expected[i][2]);
  }
}

TEST(FileGdbTable, DefinitionsThatGdalWouldChangeAreRefused) {
  struct Case {
    std::string definition;
    int code;
    std::string text;
  };
  // Each case gives the expected code and the prefix the error text must start with; the table
  // name "1 bad" would become _1_bad.
  const Case cases[] = {
      {classDefinition("1 bad", "1000", "1000"), filegdb::kInvalidArgument,
       "table name 1 bad is not valid in a file geodatabase (it would be stored as _1_bad)"},
      {classDefinition("P", "1000", "1000", field("bad name", "esriFieldTypeDouble")),
       filegdb::kInvalidArgument, "field bad name cannot be created: Failed to add field named 'bad name'"},
      {classDefinition("P", "1000", "1000", field("R", "esriFieldTypeRaster")),
       filegdb::kInvalidArgument, "field R: type \"esriFieldTypeRaster\" is not supported"},
      {classDefinition("P", "1000", "1000", field("D", "esriFieldTypeDouble", "<DefaultValue>x</DefaultValue>")),
       filegdb::kInvalidArgument, "field D: default value \"x\" is not a number"},
      {classDefinition("P", "1000", "1000", field("S", "esriFieldTypeSmallInteger", "<DefaultValue>1</DefaultValue>")),
       filegdb::kNotSupported,
       "field S: a default value for type esriFieldTypeSmallInteger is not stored by this geodatabase layer"},
      {classDefinition("P", "0", "1000"), filegdb::kInvalidArgument,
       "field Shape: a scale of the spatial reference is not positive"},
      {indexed("FDO\"x"), filegdb::kInvalidArgument,
       "index name FDO\"x is not valid (letters, digits and _ only)"},
      {"<Field/>", filegdb::kInvalidArgument,
       "the table definition has the root element Field, not DataElement"},
      {"<DataElement", filegdb::kInvalidArgument, "the definition is not well-formed XML"},
  };
  for (const Case &c : cases) {
    Gdb g;
    filegdb::Table table;
    EXPECT_EQ(g.gdb.CreateTable(c.definition, L"", table), c.code) << c.text;
    // rfind(text, 0) finds a match only at position 0, so this checks that the description starts
    // with the expected text.
    EXPECT_EQ(description(c.code).rfind(c.text, 0), 0u) << description(c.code);
    ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);
    // Nothing half-made stays behind.
    EXPECT_FALSE(readLayer(g.path, "P").found);
    EXPECT_FALSE(readLayer(g.path, "_1_bad").found);
  }
}

TEST(FileGdbTable, RowsRejectValuesThatDoNotFit) {
  Gdb g;
  filegdb::Table table;
  ASSERT_EQ(g.gdb.CreateTable(kTopoDefinition, L"", table), 0);
  filegdb::Row row;
  // A row not yet bound to a table by CreateRowObject reports kNotOpen.
  EXPECT_EQ(row.SetDouble(L"Z", 1.0), filegdb::kNotOpen);
  ASSERT_EQ(table.CreateRowObject(row), 0);
  EXPECT_EQ(row.SetDouble(L"Shape_Area", 1.0), filegdb::kInvalidArgument);
  // Each failed setter replaces the text, so every description is read right after its call.
  EXPECT_EQ(description(filegdb::kInvalidArgument), "field Shape_Area is maintained by the geodatabase");
  EXPECT_EQ(row.SetInteger(L"Z", 1), filegdb::kInvalidArgument);
  EXPECT_EQ(description(filegdb::kInvalidArgument), "field Z is not an integer field");
  EXPECT_EQ(row.SetDouble(L"Nope", 1.0), filegdb::kNotFound);
  EXPECT_EQ(description(filegdb::kNotFound), "the table has no field Nope");
  EXPECT_EQ(row.SetInteger(L"aclass", 4), 0); // names match without regard to case
  filegdb::MultiPartShapeBuffer open;
  ASSERT_EQ(open.Setup(filegdb::shapePolygonZ, 1, 4), 0);
  filegdb::Point *p = nullptr;
  // The return is unchecked; p[0] is left as Setup made it, and only points 1 to 3 are set.
  open.GetPoints(p);
  p[1] = {0, 1};
  p[2] = {1, 0};
  p[3] = {1, 1}; // not back at the start
  EXPECT_EQ(row.SetGeometry(open), filegdb::kInvalidArgument);
  EXPECT_EQ(description(filegdb::kInvalidArgument),
            "ring 0 of the polygon is not closed or has fewer than 4 points");
  // Copying p[0] closes the ring, giving 4 points with the last equal to the first, which is
  // accepted.
  p[3] = p[0];
  EXPECT_EQ(row.SetGeometry(open), 0);
  filegdb::MultiPartShapeBuffer line;
  ASSERT_EQ(line.Setup(filegdb::shapePolylineZ, 1, 2), 0);
  // A polyline buffer is refused for this polygon table even though its points were never filled
  // in.
  EXPECT_EQ(row.SetGeometry(line), filegdb::kInvalidArgument);
}

TEST(FileGdbTable, DatesAreStoredAsGiven) {
  Gdb g;
  filegdb::Table table;
  ASSERT_EQ(g.gdb.CreateTable(classDefinition("P", "1000", "1000"), L"", table), 0);
  ASSERT_EQ(table.AddField(field("When", "esriFieldTypeDate")), 0);
  filegdb::Row row;
  ASSERT_EQ(table.CreateRowObject(row), 0);
  std::tm when{};
  // tm_mon is zero-based, so 1 means February, and 2024 is a leap year, so the 29th is valid.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 1;
  when.tm_mday = 29;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  ASSERT_EQ(row.SetDate(L"When", when), 0);
  ASSERT_EQ(table.Insert(row), 0);
  // 12 is past the 0 to 11 month range; the row was already inserted, so the stored value stays
  // February.
  when.tm_mon = 12;
  EXPECT_EQ(row.SetDate(L"When", when), filegdb::kInvalidArgument);
  ASSERT_EQ(filegdb::CloseGeodatabase(g.gdb), 0);
  gdbtest::LayerInfo info = readLayer(g.path, "P");
  ASSERT_EQ(info.features.size(), 1u);
  // Only the first 19 characters are compared, ignoring anything the reader appends after the
  // seconds.
  EXPECT_EQ(info.features[0].values["When"].substr(0, 19), "2024/02/29 23:59:58");
}

TEST(FileGdbTable, SearchWalksTheRowsAndReadsGeometryBack) {
  Gdb g;
  filegdb::Table table;
  ASSERT_EQ(g.gdb.CreateTable(kTopoDefinition, L"", table), 0);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(insertRing(table, {{0, 0, 1.5}, {0, 1, 2.5}, {1.0 + i, 0, 3.5}, {0, 0, 1.5}}), 0);
  filegdb::EnumRows rows;
  // L"*" asks for all fields and the empty where clause matches every row.
  ASSERT_EQ(table.Search(L"*", L"", true, rows), 0);
  filegdb::Row row;
  int count = 0;
  while (rows.Next(row) == 0) {
    filegdb::MultiPartShapeBuffer shape;
    ASSERT_EQ(row.GetGeometry(shape), 0);
    int type = 0, n = 0;
    shape.GetShapeType(type);
    shape.GetNumPoints(n);
    EXPECT_EQ(type, filegdb::shapePolygonZ);
    ASSERT_EQ(n, 4);
    filegdb::Point *p = nullptr;
    double *z = nullptr;
    shape.GetPoints(p);
    shape.GetZs(z);
    // Rows come back in insert order: the third point's x was 1 + i on insert.
    EXPECT_DOUBLE_EQ(p[2].x, 1.0 + count);
    EXPECT_DOUBLE_EQ(z[1], 2.5);
    ++count;
  }
  EXPECT_EQ(count, 3);
  // An exhausted enumeration keeps returning kNoMoreRows on further calls.
  EXPECT_EQ(rows.Next(row), filegdb::kNoMoreRows);
  // A list naming an unknown field fails the whole search with kNotFound.
  EXPECT_EQ(table.Search(L"ID,Nope", L"", true, rows), filegdb::kNotFound);
}

TEST(FileGdbDatabase, OpenAndCreateFailuresExplainThemselves) {
  TempDir dir;
  filegdb::Geodatabase gdb;
  const fs::path missing = dir / "missing.gdb";
  EXPECT_EQ(filegdb::OpenGeodatabase(missing.wstring(), gdb), filegdb::kNotFound);
  EXPECT_EQ(description(filegdb::kNotFound), "the geodatabase " + missing.string() + " does not exist");
  // A Geodatabase that never opened reports kNotOpen on close.
  EXPECT_EQ(filegdb::CloseGeodatabase(gdb), filegdb::kNotOpen);
  EXPECT_EQ(description(filegdb::kNotOpen), "no geodatabase is open");
  const fs::path made = dir / "a.gdb";
  ASSERT_EQ(filegdb::CreateGeodatabase(made.wstring(), gdb), 0);
  filegdb::Geodatabase other;
  EXPECT_EQ(filegdb::CreateGeodatabase(made.wstring(), other), filegdb::kAlreadyExists);
  // A second object can open a geodatabase that the first still holds open.
  EXPECT_EQ(filegdb::OpenGeodatabase(made.wstring(), other), 0);
  std::wstring unknown;
  EXPECT_NE(filegdb::ErrorInfo::GetErrorDescription(12345, unknown), 0);
}

// A write that fails is put down to a full disk only where the file system
// says that no space is left: one that tells no sizes (0 blocks, as some
// FUSE file systems do) is not full. The file system here takes folders but
// no files, so creating a geodatabase in it fails.
TEST(FileGdbDatabase, OnlyADiskWithoutSpaceIsFull) {
  struct Case {
    const char *name;
    e2e::FuseFolders::Sizes sizes;
    bool full;
  };
  // Only the case named no space left expects the full-disk text; the other two must still report
  // the creation failure without it.
  for (const Case &c : {Case{"no sizes told", {0, 0}, false}, Case{"no space left", {1000, 0}, true},
                        Case{"space left", {1000, 10}, false}}) {
    SCOPED_TRACE(c.name);
    const e2e::FuseFolders disk(c.sizes);
    // The test is skipped, not failed, where such a file system cannot be mounted.
    if (!disk.mounted())
      GTEST_SKIP() << "no file system that tells sizes as asked: " << disk.reason();
    const std::string path = (disk / "a.gdb").string();
    filegdb::Geodatabase gdb;
    // Each char is widened one to one, which keeps an ASCII path unchanged.
    const int rc = filegdb::CreateGeodatabase(std::wstring(path.begin(), path.end()), gdb);
    ASSERT_EQ(rc, filegdb::kFailure);
    const std::string text = description(rc);
    const std::string created = "cannot create the geodatabase " + path;
    const std::string full = created + ": the disk holding the geodatabase " + path + " is full";
    // compare against the first created.size() characters checks that the text begins with the
    // creation failure.
    EXPECT_EQ(text.compare(0, created.size(), created), 0) << text;
    EXPECT_EQ(text == full, c.full) << text;
  }
}

TEST(FileGdbDatabase, GdalPrintsNothing) {
  TempDir dir;
  // Both streams are captured around three failing calls: opening an empty folder, creating under
  // missing parents, and creating a table with a bad name. Only the output is checked, not the
  // codes.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    filegdb::Geodatabase gdb;
    fs::create_directories(dir / "empty.gdb");
    filegdb::OpenGeodatabase((dir / "empty.gdb").wstring(), gdb);
    filegdb::CreateGeodatabase((dir / "no" / "such" / "x.gdb").wstring(), gdb);
    Gdb g;
    filegdb::Table table;
    g.gdb.CreateTable(classDefinition("1 bad", "1000", "1000"), L"", table);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FileGdbDatabase, DeleteRemovesOnlyRealGeodatabaseFolders) {
  TempDir dir;
  {
    filegdb::Geodatabase gdb;
    // gdb goes out of scope before the folder is changed around it.
    ASSERT_EQ(filegdb::CreateGeodatabase((dir / "real.gdb").wstring(), gdb), 0);
  }
  fs::create_directories(dir / "outside");
  std::ofstream(dir / "outside" / "keep.txt") << "keep";
  // A link inside the geodatabase points outside it; deleting must not follow it into outside.
  fs::create_directory_symlink(dir / "outside", dir / "real.gdb" / "link");
  fs::create_directory_symlink(dir / "real.gdb", dir / "alias.gdb");
  fs::create_directories(dir / "plain.gdb");
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "folder" / "a00000001.gdbtable") << "x";
  std::ofstream(dir / "file.gdb") << "x";

  struct Case {
    std::string name;
    int code;
    std::string text; // after the path
  };
  // Each folder or file is refused for a different reason, and none.gdb does not exist at all.
  const Case refused[] = {
      {"alias.gdb", filegdb::kInvalidArgument, " is a link; only a geodatabase folder itself is deleted"},
      {"plain.gdb", filegdb::kInvalidArgument, " holds no geodatabase system table"},
      {"folder", filegdb::kInvalidArgument, " is not named like a geodatabase (*.gdb)"},
      {"file.gdb", filegdb::kInvalidArgument, " is not a folder"},
      {"none.gdb", filegdb::kNotFound, ""},
  };
  for (const Case &c : refused) {
    const fs::path p = dir / c.name;
    EXPECT_EQ(filegdb::DeleteGeodatabase(p.wstring()), c.code) << c.name;
    // none.gdb has no suffix text, so its full message is checked after the loop.
    if (!c.text.empty()) {
      EXPECT_EQ(description(c.code), p.string() + c.text);
    }
  }
  EXPECT_EQ(description(filegdb::kNotFound), "the geodatabase " + (dir / "none.gdb").string() + " does not exist");
  // After all refusals, every target is still in place.
  EXPECT_TRUE(fs::exists(dir / "real.gdb" / "a00000001.gdbtable"));
  EXPECT_TRUE(fs::exists(dir / "plain.gdb"));
  EXPECT_TRUE(fs::exists(dir / "folder" / "a00000001.gdbtable"));

  // A trailing slash on the path is still accepted.
  EXPECT_EQ(filegdb::DeleteGeodatabase((dir / "real.gdb/").wstring()), 0);
  // symlink_status looks at the path itself without following links, so this also fails if a link
  // were left there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "real.gdb")));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep.txt")); // the link was not followed
}

TEST(FileGdbPaths, WideUnitsBecomeBytesOrUtf8) {
  // Sign-extended bytes map back to the bytes; other units are UTF-8.
  EXPECT_EQ(filegdb::toNarrowPath(std::wstring{L'a', wchar_t(0xFFE4), L'b'}), "a\xE4" "b");
  // U+00E4 and U+0141 each take two bytes in UTF-8.
  EXPECT_EQ(filegdb::toNarrowPath(std::wstring{wchar_t(0xE4), wchar_t(0x141)}), "\xC3\xA4\xC5\x81");
}

} // namespace

} // namespace file_gdb_test
