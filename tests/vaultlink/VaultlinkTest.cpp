/*
 * Exercises the Vaultlink geodatabase layer by writing Topo tables through its IDatabase, ITable
 * and IRow interfaces. The results are read back both through Vaultlink's own search and,
 * independently, through GDAL with readLayer. Objects from CreateDatabase, CreateRow and
 * CreateEnumRows are given back with Release, and tables with the database's CloseTable. The
 * wrappers below tie those releases to scope, so that a failing ASSERT that returns early still
 * releases them. Several tests pin exact error texts: each object keeps its own last text, a
 * failure replaces it, and a later success leaves it in place.
 */
#include "vaultlink/Vaultlink.h"

#include "tests/vaultlink/GdbTestSupport.h"
#include "support/EndToEnd.h"
#include "tests/vaultlink/TopoDefinition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace vaultlink_test {

namespace fs = std::filesystem;
using gdbtest::readLayer;
using e2e::TempDir;

namespace {

using Database = std::unique_ptr<IDatabase, void (*)(IDatabase *)>;
// unique_ptr never calls its deleter on null, so a failed CreateDatabase shows up as an empty
// pointer that the tests assert on.
Database makeDatabase() {
  return Database(CreateDatabase(), [](IDatabase *d) { d->Release(); });
}

using Row = std::unique_ptr<IRow, void (*)(IRow *)>;
// Wraps a row handed out by the table or by CreateRow so it is released on every exit. Rows come
// out even when the call that made them fails.
Row own(IRow *row) {
  return Row(row, [](IRow *r) {
    if (r)
      r->Release();
  });
}

// The Vaultlink entry points take wide-character paths.
std::wstring wide(const fs::path &p) { return p.wstring(); }

// Writes one Topo feature as the geodatabase exporter does.
bool insertTriangle(ITable *table, const double (&x)[4], const double (&y)[4], double z, int id) {
  // Each vertex gets the same z, so the ring heights agree with the Z field. The GDAL read-back
  // checks both.
  const double zs[4] = {z, z, z, z};
  IRow *raw = nullptr;
  // Four points: a triangle whose first point is repeated to close the ring.
  bool ok = table->CreatePolygonRow(4, x, y, zs, &raw);
  // The row is owned before ok is checked, because the table hands a row out even when
  // CreatePolygonRow fails.
  Row row = own(raw);
  // The && chain stops at the first failing setter, and then Insert is never reached.
  return ok && row->SetDouble(L"Z", z) && row->SetInteger(L"AClass", 7) &&
         row->SetInteger(L"Overflow1", -1) && row->SetInteger(L"Overflow2", -1) &&
         row->SetInteger(L"Overflow3", 4) && row->SetInteger(L"ID", id) && table->Insert(row.get());
}

// Returns -1 when the Topo table does not open or the search fails; otherwise it returns the
// number of rows that match where.
int countRows(IDatabase *db, const wchar_t *where) {
  ITable *table = nullptr;
  if (!db->OpenTable(L"\\Topo", &table))
    return -1;
  IEnumRows *rows = CreateEnumRows();
  IRow *row = CreateRow();
  int count = -1;
  if (table->Search(L"*", where, true, rows)) {
    count = 0;
    while (rows->Next(row))
      ++count;
    // Checked after Next has returned false.
    EXPECT_STREQ(rows->GetLastErrorText(), ""); // the end of a search stores no text
  }
  row->Release();
  rows->Release();
  db->CloseTable(table);
  return count;
}

TEST(Vaultlink, WritesTopoThatGdalReadsBack) {
  TempDir dir;
  const fs::path gdb = dir / "Model2D.gdb";
  {
    Database db = makeDatabase();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->CreateGeodatabase(wide(gdb).c_str())) << db->GetLastErrorText();
    ITable *table = nullptr;
    ASSERT_TRUE(db->CreateTable(kTopoDefinition, &table, L"")) << db->GetLastErrorText();
    ASSERT_TRUE(table->SetWriteLock());
    // Clockwise triangles (the ring order the exporter writes), closed.
    const double x0[4] = {2500000.5, 2500000.5, 2500001.5, 2500000.5};
    const double y0[4] = {6500000.25, 6500001.25, 6500000.25, 6500000.25};
    // A second triangle with legs of 2, far from the first, with a negative height.
    const double x1[4] = {10.0, 10.0, 12.0, 10.0};
    const double y1[4] = {20.0, 22.0, 20.0, 20.0};
    ASSERT_TRUE(insertTriangle(table, x0, y0, 101.2345, 0)) << table->GetLastErrorText();
    ASSERT_TRUE(insertTriangle(table, x1, y1, -3.5, 1)) << table->GetLastErrorText();
    ASSERT_TRUE(table->FreeWriteLock()) << table->GetLastErrorText();
    ASSERT_TRUE(db->CloseTable(table)) << db->GetLastErrorText();
    ASSERT_TRUE(db->CloseGeodatabase()) << db->GetLastErrorText();
  }
  {
    // Read back through Vaultlink: open, search with and without a filter.
    Database db = makeDatabase();
    ASSERT_TRUE(db->OpenGeodatabase(wide(gdb).c_str())) << db->GetLastErrorText();
    // An empty filter matches both rows, while ID = 1 matches only the second triangle.
    EXPECT_EQ(countRows(db.get(), L""), 2);
    EXPECT_EQ(countRows(db.get(), L"ID = 1"), 1);
  }
  // Read back with GDAL itself.
  gdbtest::LayerInfo info = readLayer(gdb, "Topo");
  ASSERT_TRUE(info.found);
  // Polygon rows with z values come back from GDAL as multipolygons with Z and M.
  EXPECT_EQ(info.geometryType, wkbMultiPolygonZM);
  ASSERT_EQ(info.fields.size(), 8u);
  EXPECT_EQ(info.fields[0].name, "ID");
  EXPECT_EQ(info.fields[7].name, "Shape_Area");
  ASSERT_EQ(info.features.size(), 2u);
  // Features come back in the order they were inserted, so index 0 is the triangle with ID 0.
  const gdbtest::Feature &f = info.features[0];
  EXPECT_EQ(f.values.at("ID"), "0");
  EXPECT_EQ(f.values.at("Z"), "101.2345");
  EXPECT_EQ(f.values.at("AClass"), "7");
  EXPECT_EQ(f.values.at("Overflow1"), "-1");
  EXPECT_EQ(f.values.at("Overflow3"), "4");
  EXPECT_EQ(f.values.at("Shape_Area"), "0.5");
  ASSERT_EQ(f.rings.size(), 1u);
  ASSERT_EQ(f.rings[0].size(), 4u);
  const double x0[4] = {2500000.5, 2500000.5, 2500001.5, 2500000.5};
  const double y0[4] = {6500000.25, 6500001.25, 6500000.25, 6500000.25};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(f.rings[0][i].x, x0[i], 1e-6);
    EXPECT_NEAR(f.rings[0][i].y, y0[i], 1e-6);
    EXPECT_NEAR(f.rings[0][i].z, 101.2345, 1e-6);
  }
  // The third vertex of the second ring, (12, 20), keeps the position it was written in.
  EXPECT_NEAR(info.features[1].rings[0][2].x, 12.0, 1e-6);
  EXPECT_NEAR(info.features[1].rings[0][0].z, -3.5, 1e-6);
}

TEST(Vaultlink, DeleteAndCreateAgainGivesAnEmptyGeodatabase) {
  TempDir dir;
  const std::wstring gdb = wide(dir / "Result2D.gdb");
  // Round 0 finds nothing to delete. Round 1 deletes the geodatabase written in round 0, which was
  // never closed, so only one feature is left at the end.
  for (int round = 0; round < 2; ++round) {
    Database remover = makeDatabase();
    const bool deleted = remover->DeleteGeodatabase(gdb.c_str());
    EXPECT_EQ(deleted, round == 1) << remover->GetLastErrorText();
    Database db = makeDatabase();
    ASSERT_TRUE(db->CreateGeodatabase(gdb.c_str())) << db->GetLastErrorText();
    ITable *table = nullptr;
    ASSERT_TRUE(db->CreateTable(kTopoDefinition, &table, L"")) << db->GetLastErrorText();
    const double x[4] = {0, 0, 1, 0}, y[4] = {0, 1, 0, 0};
    ASSERT_TRUE(insertTriangle(table, x, y, 1.0, round));
    ASSERT_TRUE(db->CloseTable(table));
  }
  EXPECT_EQ(readLayer(dir / "Result2D.gdb", "Topo").features.size(), 1u);
}

TEST(Vaultlink, AddedFieldsAndCopiedGeometryArriveInTheTable) {
  TempDir dir;
  const fs::path gdb = dir / "t.gdb";
  Database db = makeDatabase();
  ASSERT_TRUE(db->CreateGeodatabase(wide(gdb).c_str()));
  ITable *table = nullptr;
  ASSERT_TRUE(db->CreateTable(kTopoDefinition, &table, L""));
  // The added field's default of -1 shows up both in its definition and in rows that never set it.
  ASSERT_TRUE(table->AddDoubleField("Depth")) << table->GetLastErrorText();
  ASSERT_TRUE(table->AddField(
      "<esri:Field xmlns:esri=\"http://www.esri.com/schemas/ArcGIS/10.1\"><Name>When</Name>"
      "<Type>esriFieldTypeDate</Type></esri:Field>"))
      << table->GetLastErrorText();

  const double x[4] = {5, 5, 6, 5}, y[4] = {5, 6, 5, 5}, z[4] = {1, 2, 3, 1};
  IRow *raw = nullptr;
  ASSERT_TRUE(table->CreatePolygonRow(4, x, y, z, &raw));
  Row first = own(raw);
  ASSERT_TRUE(first->SetDouble(L"Depth", 0.25));
  // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 mean December 1999. That gives the
  // "1999/12/31 12:00:00" checked below.
  std::tm when{};
  when.tm_year = 99;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 12;
  ASSERT_TRUE(first->SetDate(L"When", &when)) << first->GetLastErrorText();
  ASSERT_TRUE(table->Insert(first.get()));
  // The copy takes the geometry only.
  Row copy = own(CreateRow());
  ASSERT_TRUE(table->CopyGeometry(first.get(), copy.get())) << table->GetLastErrorText();
  ASSERT_TRUE(table->Insert(copy.get()));
  ASSERT_TRUE(db->CloseTable(table));
  ASSERT_TRUE(db->CloseGeodatabase());

  gdbtest::LayerInfo info = readLayer(gdb, "Topo");
  ASSERT_EQ(info.features.size(), 2u);
  bool found = false;
  for (const auto &f : info.fields)
    if (f.name == "Depth") {
      found = true;
      EXPECT_EQ(f.type, OFTReal);
      EXPECT_EQ(f.defaultValue, "-1");
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(info.features[0].values.at("Depth"), "0.25");
  // Only the first 19 characters, the date and the time, are compared; anything GDAL appends after
  // them is ignored.
  EXPECT_EQ(info.features[0].values.at("When").substr(0, 19), "1999/12/31 12:00:00");
  EXPECT_EQ(info.features[1].values.at("Depth"), "-1"); // the field's default
  ASSERT_EQ(info.features[1].rings.size(), 1u);
  ASSERT_EQ(info.features[1].rings[0].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(info.features[1].rings[0][i].x, x[i]);
    EXPECT_DOUBLE_EQ(info.features[1].rings[0][i].z, z[i]);
  }
}

TEST(Vaultlink, DatabaseFailuresStoreTheirTexts) {
  TempDir dir;
  // The directory as a narrow string, used to build the expected texts.
  const std::string d = dir.path().string();
  fs::create_directories(dir / "plain");
  // U+0141 shows as its low byte 0x41 in the path part of the text; the
  // description carries the path as the layer spelled it (UTF-8).
  std::wstring odd = wide(dir / "x") + wchar_t(0x141) + L".gdb";
  // The same name as odd, spelled in UTF-8 bytes. The directory now exists, so CreateGeodatabase
  // on odd must fail with "already exists".
  fs::create_directories(d + "/x\xC5\x81.gdb");

  // what labels a failure, call must return false, and text is the database's whole last error
  // text afterwards.
  struct Case {
    const char *what;
    std::function<bool(IDatabase *)> call;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"open missing", [&](IDatabase *db) { return db->OpenGeodatabase(wide(dir / "no.gdb").c_str()); },
       "Failed to open geodatabase from directory " + d + "/no.gdb : the geodatabase " + d +
           "/no.gdb does not exist"},
      {"create existing", [&](IDatabase *db) { return db->CreateGeodatabase(odd.c_str()); },
       "Failed to create the geodatabase " + d + "/xA.gdb : " + d + "/x\xC5\x81.gdb already exists"},
      {"delete non-gdb", [&](IDatabase *db) { return db->DeleteGeodatabase(wide(dir / "plain").c_str()); },
       "Failed to delete database " + d + "/plain : " + d + "/plain is not named like a geodatabase (*.gdb)"},
      {"close unopened", [](IDatabase *db) { return db->CloseGeodatabase(); },
       "Failed to close the geodatabase :  : no geodatabase is open"},
      {"table without geodatabase",
       [](IDatabase *db) {
         ITable *t = nullptr;
         // This fails because the database has no geodatabase open.
         bool ok = db->CreateTable(kTopoDefinition, &t, L"");
         EXPECT_NE(t, nullptr); // handed out even on failure
         db->CloseTable(t);
         return ok;
       },
       // CloseTable failed as well and replaced the text.
       "Failed to close the table :  : the table is not open"},
      {"open missing table",
       [](IDatabase *db) {
         ITable *t = nullptr;
         bool ok = db->OpenTable(L"\\Nope", &t);
         EXPECT_NE(t, nullptr);
         EXPECT_STREQ(t->GetLastErrorText(), ""); // the text is in the database
         db->CloseTable(t);
         return ok;
       },
       "Failed to close the table :  : the table is not open"},
  };
  // Each case runs on a new database, which starts with an empty text, so a text can only come
  // from the case itself.
  for (const Case &c : cases) {
    Database db = makeDatabase();
    EXPECT_STREQ(db->GetLastErrorText(), "");
    EXPECT_FALSE(c.call(db.get())) << c.what;
    EXPECT_EQ(std::string(db->GetLastErrorText()), c.text) << c.what;
  }

  // A later success keeps the text of the failure.
  Database db = makeDatabase();
  // The text from this failure must survive the successful create that follows.
  EXPECT_FALSE(db->CloseGeodatabase());
  ASSERT_TRUE(db->CreateGeodatabase(wide(dir / "ok.gdb").c_str()));
  EXPECT_STREQ(db->GetLastErrorText(), "Failed to close the geodatabase :  : no geodatabase is open");
  ITable *t = nullptr;
  EXPECT_FALSE(db->OpenTable(L"\\Nope", &t));
  // The path keeps its backslash in the first part of the text, but the reason names the bare
  // table name.
  EXPECT_STREQ(db->GetLastErrorText(), "Failed to open the table \\Nope : the geodatabase has no table Nope");
  db->CloseTable(t);
  EXPECT_FALSE(db->CreateTable("<DataElement", &t, L""));
  // A prefix check: rfind with position 0 matches only at the start, so the parser details that
  // follow do not matter.
  EXPECT_EQ(std::string(db->GetLastErrorText()).rfind(
                "Failed to create the table :  : the definition is not well-formed XML", 0),
            0u)
      << db->GetLastErrorText();
  db->CloseTable(t);
}

TEST(Vaultlink, TableAndRowFailuresStoreTheirTexts) {
  TempDir dir;
  Database db = makeDatabase();
  ASSERT_TRUE(db->CreateGeodatabase(wide(dir / "t.gdb").c_str()));
  ITable *table = nullptr;
  ASSERT_TRUE(db->CreateTable(kTopoDefinition, &table, L""));

  // Z is already part of the Topo definition.
  EXPECT_FALSE(table->AddDoubleField("Z"));
  EXPECT_STREQ(table->GetLastErrorText(), "Failed to add field :  : the table already has a field Z");
  // Markup characters of a name reach the geodatabase as part of the name.
  for (const std::string name : {"a<b", "a&b>"}) {
    EXPECT_FALSE(table->AddDoubleField(name.c_str()));
    const std::string expected = "Failed to add field :  : field " + name + " cannot be created";
    // A prefix check, since more text may follow the name.
    EXPECT_EQ(std::string(table->GetLastErrorText()).rfind(expected, 0), 0u)
        << table->GetLastErrorText();
  }
  // No SetWriteLock was called on this table.
  EXPECT_FALSE(table->FreeWriteLock());
  EXPECT_STREQ(table->GetLastErrorText(), " : the table holds no write lock");
  IEnumRows *rows = CreateEnumRows();
  // The failed search leaves the enumerator's own text empty; the reason goes to the table.
  EXPECT_FALSE(table->Search(L"ID,Nope", L"", true, rows));
  EXPECT_STREQ(table->GetLastErrorText(), " : the table has no field Nope");
  EXPECT_STREQ(rows->GetLastErrorText(), "");
  rows->Release();

  IRow *raw = nullptr;
  ASSERT_TRUE(table->CreateRowObject(&raw));
  Row row = own(raw);
  EXPECT_FALSE(row->SetDouble(L"Nope", 1.0));
  EXPECT_STREQ(row->GetLastErrorText(), " : the table has no field Nope");
  EXPECT_FALSE(row->SetInteger(L"Z", 1));
  EXPECT_STREQ(row->GetLastErrorText(), " : field Z is not an integer field");
  EXPECT_FALSE(row->SetDate(L"Z", nullptr));
  EXPECT_STREQ(row->GetLastErrorText(), " : a required argument is null or out of range");
  // The row failures above kept their texts on the row, so the table still holds the text from its
  // failed search.
  EXPECT_STREQ(table->GetLastErrorText(), " : the table has no field Nope"); // untouched

  // A polygon row with a bad shape: the row is still handed out.
  const double x[3] = {0, 1, 0}, y[3] = {0, 0, 1}, z[3] = {0, 0, 0};
  IRow *bad = nullptr;
  // A point count of -1 is rejected, yet bad is still set and must be released.
  EXPECT_FALSE(table->CreatePolygonRow(-1, x, y, z, &bad));
  ASSERT_NE(bad, nullptr);
  bad->Release();
  EXPECT_STREQ(table->GetLastErrorText(), " : a required argument is null or out of range");

  // Copying from a row without geometry: the target is still re-created
  // (steps 2 and 3 run) and the text is that of the last failing step.
  Row empty = own(CreateRow());
  Row target = own(CreateRow());
  EXPECT_FALSE(table->CopyGeometry(empty.get(), target.get()));
  EXPECT_STREQ(table->GetLastErrorText(), " : the shape type 0 does not fit the geometry of the table");
  // The target was re-created by the table, so it now takes a Topo field.
  EXPECT_TRUE(target->SetDouble(L"Z", 2.0)) << target->GetLastErrorText();

  // Rows of a table that failed to be created.
  ITable *broken = nullptr;
  // A lone field element is not a table definition, but broken is still handed out.
  EXPECT_FALSE(db->CreateTable("<Field/>", &broken, L""));
  IRow *orphan = nullptr;
  EXPECT_FALSE(broken->CreateRowObject(&orphan));
  ASSERT_NE(orphan, nullptr);
  EXPECT_STREQ(broken->GetLastErrorText(), "Failed to create row :  : the table is not open");
  EXPECT_FALSE(broken->Insert(orphan));
  EXPECT_STREQ(broken->GetLastErrorText(), "Failed to insert row :  : the table is not open");
  orphan->Release();
  // A polygon row stops at its first failing step (the row object), so the
  // geometry step does not replace the text.
  const double rx[4] = {0, 0, 1, 0}, ry[4] = {0, 1, 0, 0}, rz[4] = {1, 1, 1, 1};
  EXPECT_FALSE(broken->CreatePolygonRow(4, rx, ry, rz, &orphan));
  ASSERT_NE(orphan, nullptr);
  EXPECT_STREQ(broken->GetLastErrorText(), " : the table is not open");
  orphan->Release();
  // Closing a table that never opened fails. table is still open and closes normally.
  EXPECT_FALSE(db->CloseTable(broken));
  ASSERT_TRUE(db->CloseTable(table));
}

} // namespace

namespace {

// A row created under one database is kept after that database and its geodatabase are gone.
TEST(Vaultlink, RowOfAClosedGeodatabaseFailsInsteadOfReachingIt) {
  TempDir dir;
  IRow *stale = nullptr;
  {
    Database db = makeDatabase();
    ASSERT_TRUE(db->CreateGeodatabase(wide(dir / "a.gdb").c_str()));
    ITable *table = nullptr;
    ASSERT_TRUE(db->CreateTable(kTopoDefinition, &table, L""));
    ASSERT_TRUE(table->CreateRowObject(&stale));
    ASSERT_TRUE(db->CloseTable(table));
    // The database goes with its geodatabase; the row stays the caller's.
  }
  Row target = own(stale);
  // A table that never opened cannot re-create the target, so the geometry
  // step meets the row as it was.
  Database db = makeDatabase();
  ITable *broken = nullptr;
  // The new database has no geodatabase open, so the table never opens.
  EXPECT_FALSE(db->CreateTable(kTopoDefinition, &broken, L""));
  Row source = own(CreateRow());
  EXPECT_FALSE(broken->CopyGeometry(source.get(), target.get()));
  // The table's text, not the row's, carries the reason.
  EXPECT_STREQ(broken->GetLastErrorText(), " : the table is closed");
  db->CloseTable(broken);
}

// The order of calls of Brindle's exporter: the geodatabase is created by one
// object that is released without a close, and every table is written
// through a new object that opens the geodatabase again.
TEST(Vaultlink, EachTableGoesInThroughItsOwnOpen) {
  TempDir dir;
  const std::wstring gdb = wide(dir / "Model2D.gdb");
  {
    Database db = makeDatabase();
    // The directory does not exist yet, so the delete must fail.
    EXPECT_FALSE(db->DeleteGeodatabase(gdb.c_str())); // nothing there yet
    ASSERT_TRUE(db->CreateGeodatabase(gdb.c_str())) << db->GetLastErrorText();
  }
  // A copy of the definition with its name, catalog path and alias renamed, so that a second table
  // can go into the same geodatabase.
  std::string topo4 = kTopoDefinition;
  for (const std::string from : {"<Name>Topo</Name>", "\\Topo<", "<AliasName>Topo</AliasName>"}) {
    std::string to = from;
    // Only the first "Topo" inside each pattern is replaced; for example, "\\Topo<" becomes
    // "\\Topo4<".
    to.replace(to.find("Topo"), 4, "Topo4");
    const size_t at = topo4.find(from);
    // Every pattern must appear in the definition, or the copy would still be named Topo.
    ASSERT_NE(at, std::string::npos);
    topo4.replace(at, from.size(), to);
  }
  for (const std::string &definition : {std::string(kTopoDefinition), topo4}) {
    Database db = makeDatabase();
    ASSERT_TRUE(db->OpenGeodatabase(gdb.c_str())) << db->GetLastErrorText();
    ITable *table = nullptr;
    ASSERT_TRUE(db->CreateTable(definition.c_str(), &table, L"")) << db->GetLastErrorText();
    ASSERT_TRUE(table->SetWriteLock());
    // A vertical face, as the exporter writes between two triangle levels.
    const double x[5] = {0, 1, 1, 0, 0}, y[5] = {0, 0, 0, 0, 0}, z[5] = {1, 1, 2, 2, 1};
    IRow *raw = nullptr;
    ASSERT_TRUE(table->CreatePolygonRow(5, x, y, z, &raw)) << table->GetLastErrorText();
    Row row = own(raw);
    ASSERT_TRUE(row->SetDouble(L"Z", 1.5));
    ASSERT_TRUE(table->Insert(row.get())) << table->GetLastErrorText();
    ASSERT_TRUE(table->FreeWriteLock()) << table->GetLastErrorText();
    ASSERT_TRUE(db->CloseTable(table)) << db->GetLastErrorText();
    // Each round closes the geodatabase, and the next round opens it again through a new database.
    ASSERT_TRUE(db->CloseGeodatabase()) << db->GetLastErrorText();
  }
  Database db = makeDatabase();
  ASSERT_TRUE(db->OpenGeodatabase(gdb.c_str()));
  ITable *again = nullptr;
  // The Topo table written in the loop is still there after reopening, so a second Topo is
  // refused.
  EXPECT_FALSE(db->CreateTable(kTopoDefinition, &again, L""));
  EXPECT_STREQ(db->GetLastErrorText(), "Failed to create the table :  : a table named Topo already exists");
  db->CloseTable(again);
  // Each of the two tables must hold exactly its own one face.
  for (const char *name : {"Topo", "Topo4"}) {
    gdbtest::LayerInfo info = readLayer(dir / "Model2D.gdb", name);
    ASSERT_EQ(info.features.size(), 1u) << name;
    EXPECT_EQ(info.features[0].values.at("Z"), "1.5") << name;
  }
}

} // namespace

} // namespace vaultlink_test
