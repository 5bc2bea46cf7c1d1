// The geodatabase exporter through Vaultlink, read back with GDAL's
// OpenFileGDB driver; failures injected between the exporter and Vaultlink
// show what the exporter gives back after each.
#include "brindle/output/exporters/GeodatabaseExporter.h"

#include "ExpectedFeatures.h"
#include "ExporterFixtures.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "vaultlink/Vaultlink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace geodatabase_exporter_test {

namespace {

namespace fs = std::filesystem;
using namespace exporterfixtures;

using Fields = std::vector<std::pair<std::string, OGRFieldType>>;

// The geodatabase keeps these two itself.
const Fields shapeMeasures = {{"Shape_Length", OFTReal}, {"Shape_Area", OFTReal}};

// Takes the list by value and appends the two measure fields at its end, where the read-back
// layers list them after the user fields. For example, {Z} becomes {Z, Shape_Length, Shape_Area}.
Fields withMeasures(Fields fields)
{
    fields.insert(fields.end(), shapeMeasures.begin(), shapeMeasures.end());
    return fields;
}

// The layer without the values of Shape_Length and Shape_Area.
gdbtest::LayerInfo userValues(gdbtest::LayerInfo info)
{
    // Drops the two computed measures from each feature so that expectFeatures compares only
    // values the exporter itself wrote. Topo's area is still checked on its own against the
    // unfiltered layer.
    for (gdbtest::Feature& f : info.features) {
        f.numbers.erase("Shape_Length");
        f.numbers.erase("Shape_Area");
    }
    return info;
}

// Sorts a copy, for comparisons where only the set of layer names counts and not the order in
// which they are read back.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A model directory with both geodatabases initialised.
struct Model {
    // Members are built in declaration order: dir, then the folder made inside it, then the
    // exporter. They are destroyed in reverse, so the exporter goes before the temporary folder is
    // removed.
    e2e::TempDir dir;
    fs::path directory = dir.mkdir("m.model");
    GeodatabaseExporter exporter;

    // The factory is handed to the exporter as is. The failure tests pass &proxyDatabase here, so
    // init also runs through the proxies.
    explicit Model(GeodatabaseExporter::DatabaseFactory factory = nullptr) : exporter(factory)
    {
        EXPECT_EQ(exporter.init(directory.string(), "m"), 0);
    }
    // Both geodatabase names are fixed under the model directory and do not depend on the model
    // name passed to init.
    fs::path model() const { return directory / "Model2D.gdb"; }
    fs::path result() const { return directory / "Result2D.gdb"; }
};

TEST(GeodatabaseExporter, InitReplacesBothGeodatabases)
{
    Model model;
    // The exporter reports its paths as wide strings, so the expected paths are compared as
    // wstring.
    EXPECT_EQ(model.exporter.getModelDatabasePath(), model.model().wstring());
    EXPECT_EQ(model.exporter.getResultDatabasePath(), model.result().wstring());
    EXPECT_TRUE(fs::is_directory(model.model()));
    EXPECT_TRUE(fs::is_directory(model.result()));
    // Both geodatabases get a layer first, so the second init has something to clear.
    // Topo_decimated goes to the result geodatabase, which leaves only Topo in the model one.
    TriangleNet net = smallNet();
    ASSERT_EQ(model.exporter.exportTopo(net), 0);
    ASSERT_EQ(model.exporter.exportTopoDecimated(net), 0);
    EXPECT_EQ(gdbtest::layerNames(model.model()), std::vector<std::string>{"Topo"});

    // A second init starts both anew.
    tidewell::Recorder rec;
    EXPECT_EQ(model.exporter.init(model.directory.string(), "m"), 0);
    // The recorder is created just before the second init, so an empty note list shows that
    // replacing existing geodatabases raises no note.
    EXPECT_TRUE(rec.notes().empty());
    EXPECT_TRUE(gdbtest::layerNames(model.model()).empty());
    EXPECT_TRUE(gdbtest::layerNames(model.result()).empty());
    // The folder holds a geodatabase table file again, so init re-created each geodatabase rather
    // than only emptying its folder.
    EXPECT_TRUE(fs::is_regular_file(model.model() / "a00000001.gdbtable"));
}

// Bytes above 0x7F in the model directory reach the library widened one by
// one and name the same folder.
TEST(GeodatabaseExporter, ModelDirectoryWithBytesAbove127)
{
    e2e::TempDir dir;
    // The literal is split in two because a hex escape takes every hex digit after it. Written as
    // one string, the 'd' and 'e' of "del" would join the escape.
    const fs::path directory = dir.mkdir("m\xc3\xb6" "del.model");
    GeodatabaseExporter exporter;
    ASSERT_EQ(exporter.init(directory.string(), "m\xc3\xb6" "del"), 0);
    TriangleNet net = smallNet();
    ASSERT_EQ(exporter.exportTopo(net), 0);
    // smallNet has four triangles (IDs 0 to 3 in the Topo test below), so four features show the
    // export went into the folder that was created.
    EXPECT_EQ(gdbtest::readLayer(directory / "Model2D.gdb", "Topo").features.size(), 4u);
    // No second folder under another spelling.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(GeodatabaseExporter, MeshFeatureClassesReadBack)
{
    Model model;
    TriangleNet net = smallNet();
    tidewell::Recorder rec;
    EXPECT_EQ(model.exporter.exportTopo(net), 0);
    EXPECT_EQ(model.exporter.exportTopo4(net), 0);
    EXPECT_EQ(model.exporter.exportTopoDecimated(net), 0);
    // None of the three exports leaves a note when all goes well.
    EXPECT_TRUE(rec.notes().empty());
    EXPECT_EQ(sorted(gdbtest::layerNames(model.model())), (std::vector<std::string>{"Topo", "Topo4"}));
    EXPECT_EQ(gdbtest::layerNames(model.result()), std::vector<std::string>{"Topo_decimated"});

    // Topo: vertices 0, 2, 1, 0 at the triangle's elevation; classes sorted.
    const gdbtest::LayerInfo topo = gdbtest::readLayer(model.model(), "Topo");
    // Triangles are read back as multipolygons with Z and M, not as plain polygons.
    EXPECT_EQ(topo.geometryType, wkbMultiPolygonZM);
    // The fields come in the order ID, Z, AClass, Overflow1 to Overflow3, followed by the two
    // measures the geodatabase adds.
    EXPECT_EQ(fieldsOf(topo), withMeasures({{"ID", OFTInteger}, {"Z", OFTReal}, {"AClass", OFTInteger},
                                            {"Overflow1", OFTInteger}, {"Overflow2", OFTInteger},
                                            {"Overflow3", OFTInteger}}));
    // Overflow1 to Overflow3 hold the triangle's three edge classes in ascending order, the rule
    // the grid test checks per triangle. For example, triangle 1 reads back as -1, 2, 5.
    expectFeatures(
        userValues(topo),
        {
            {{{0, 0, 10.5}, {0, 10, 10.5}, {10, 0, 10.5}, {0, 0, 10.5}},
             {{"ID", 0}, {"Z", 10.5}, {"AClass", 102}, {"Overflow1", -1}, {"Overflow2", -1}, {"Overflow3", 4}}},
            {{{10, 0, 12.25}, {0, 10, 12.25}, {10, 10, 12.25}, {10, 0, 12.25}},
             {{"ID", 1}, {"Z", 12.25}, {"AClass", 203}, {"Overflow1", -1}, {"Overflow2", 2}, {"Overflow3", 5}}},
            {{{10, 0, 13.125}, {10, 10, 13.125}, {20, 5, 13.125}, {10, 0, 13.125}},
             {{"ID", 2}, {"Z", 13.125}, {"AClass", 301}, {"Overflow1", -1}, {"Overflow2", -1}, {"Overflow3", -1}}},
            {{{0, 0, 9.75}, {10, 0, 9.75}, {5, -10, 9.75}, {0, 0, 9.75}},
             {{"ID", 3}, {"Z", 9.75}, {"AClass", 7}, {"Overflow1", -1}, {"Overflow2", -1}, {"Overflow3", -1}}},
        },
        1e-9);
    // Every smallNet triangle has area 50. For example, (0,0), (0,10), (10,0) has legs 10 and 10,
    // giving 10*10/2 = 50. Triangle 2 has base 10 from (10,0) to (10,10) and height 10 to x = 20.
    for (const gdbtest::Feature& f : topo.features)
        EXPECT_NEAR(f.numbers.at("Shape_Area"), 50.0, 1e-6);

    // Topo4: a face for every pair of neighbours, flat, so read back reversed.
    const gdbtest::LayerInfo topo4 = gdbtest::readLayer(model.model(), "Topo4");
    // Topo4 carries only Z, besides the measures.
    EXPECT_EQ(fieldsOf(topo4), withMeasures({{"Z", OFTReal}}));
    // Each face stands on the edge that two triangles share, rising from one elevation to the
    // other. Its Z is their mean: triangles 0 and 1 give (10.5 + 12.25) / 2 = 11.375, triangles 0
    // and 3 give 10.125, and triangles 1 and 2 give 12.6875. Triangles 2 and 3 share no edge, so
    // there are three faces.
    expectFeatures(userValues(topo4),
                   {
                       {reversed({{10, 0, 10.5}, {0, 10, 10.5}, {0, 10, 12.25}, {10, 0, 12.25}, {10, 0, 10.5}}),
                        {{"Z", 11.375}}},
                       {reversed({{0, 0, 10.5}, {10, 0, 10.5}, {10, 0, 9.75}, {0, 0, 9.75}, {0, 0, 10.5}}),
                        {{"Z", 10.125}}},
                       {reversed({{10, 0, 12.25}, {10, 10, 12.25}, {10, 10, 13.125}, {10, 0, 13.125}, {10, 0, 12.25}}),
                        {{"Z", 12.6875}}},
                   },
                   1e-9);

    // Topo_decimated: vertices 1, 0, 2, 1 at the triangle's elevation.
    const gdbtest::LayerInfo decimated = gdbtest::readLayer(model.result(), "Topo_decimated");
    // The decimated layer keeps ID and Z but none of the class fields.
    EXPECT_EQ(fieldsOf(decimated), withMeasures({{"ID", OFTInteger}, {"Z", OFTReal}}));
    expectFeatures(userValues(decimated),
                   {
                       {{{10, 0, 10.5}, {0, 0, 10.5}, {0, 10, 10.5}, {10, 0, 10.5}}, {{"ID", 0}, {"Z", 10.5}}},
                       {{{10, 10, 12.25}, {10, 0, 12.25}, {0, 10, 12.25}, {10, 10, 12.25}}, {{"ID", 1}, {"Z", 12.25}}},
                       {{{20, 5, 13.125}, {10, 0, 13.125}, {10, 10, 13.125}, {20, 5, 13.125}},
                        {{"ID", 2}, {"Z", 13.125}}},
                       {{{5, -10, 9.75}, {0, 0, 9.75}, {10, 0, 9.75}, {5, -10, 9.75}}, {{"ID", 3}, {"Z", 9.75}}},
                   },
                   1e-9);
}

TEST(GeodatabaseExporter, MergedTrianglesAreSkippedAndUseNoId)
{
    Model model;
    // In mergedNet, triangle T1 is merged into T0. The expected IDs run 0, 1, 2 rather than 0, 2,
    // 3, so the merged triangle uses up no ID.
    TriangleNet net = mergedNet();
    EXPECT_EQ(model.exporter.exportTopoDecimated(net), 0);
    // T0 with T1's corner n2 at T1's elevation; then T2 and T3.
    expectFeatures(userValues(gdbtest::readLayer(model.result(), "Topo_decimated")),
                   {
                       {{{10, 0, 10.5}, {0, 0, 10.5}, {0, 10, 10.5}, {10, 10, 12.25}, {10, 0, 10.5}},
                        {{"ID", 0}, {"Z", 10.5}}},
                       {{{20, 5, 13.125}, {10, 0, 13.125}, {10, 10, 13.125}, {20, 5, 13.125}},
                        {{"ID", 1}, {"Z", 13.125}}},
                       {{{5, -10, 9.75}, {0, 0, 9.75}, {10, 0, 9.75}, {5, -10, 9.75}}, {{"ID", 2}, {"Z", 9.75}}},
                   },
                   1e-9);
}

TEST(GeodatabaseExporter, HousesGiveWallsThenRoofPerHouse)
{
    Model model;
    HouseFixture houses;
    fillHouses(houses);
    // Every house gets its walls first and then its roof, in the order of houseIndices.
    EXPECT_EQ(model.exporter.exportHouses(houses.reader, houses.nodes, houses.houseIndices), 0);
    const gdbtest::LayerInfo info = gdbtest::readLayer(model.model(), "Houses");
    // Houses have no user fields, so every expected feature below has an empty value list.
    EXPECT_EQ(fieldsOf(info), shapeMeasures);
    // Walls are flat and read back reversed; so does D's counter-clockwise roof.
    auto wall = [](double ax, double ay, double bx, double by, double low, double high) {
        // A wall runs from a's bottom to a's top, across to b's top, down to b and back. For
        // example, house A's first wall is the quad from (0,0) to (0,8) between heights 9.5 and
        // 14.
        return ExpectedFeature{
            reversed({{ax, ay, low}, {ax, ay, high}, {bx, by, high}, {bx, by, low}, {ax, ay, low}}), {}};
    };
    // The expected heights follow bottom = lowest height - 0.5 and top = highest height + 2. For
    // A, that gives 10 - 0.5 = 9.5 and 12 + 2 = 14. For D, it gives -13000.5 and -12998. B and C
    // still give one feature each, so there are 5 + 1 + 1 + 4 = 11 features.
    expectFeatures(userValues(info),
                   {
                       // A: heights 10 to 12, walls from 9.5 to 14.
                       wall(0, 0, 0, 8, 9.5, 14.0),
                       wall(0, 8, 6, 8, 9.5, 14.0),
                       wall(6, 8, 6, 0, 9.5, 14.0),
                       wall(6, 0, 0, 0, 9.5, 14.0),
                       {{{0, 0, 14.0}, {0, 8, 14.0}, {6, 8, 14.0}, {6, 0, 14.0}, {0, 0, 14.0}}, {}},
                       // B without heights and C with a single one: a roof without points.
                       {{}, {}},
                       {{}, {}},
                       // D: no elevation found (-13000): walls from -13000.5 to -12998.
                       wall(50, 0, 56, 0, -13000.5, -12998.0),
                       wall(56, 0, 53, 6, -13000.5, -12998.0),
                       wall(53, 6, 50, 0, -13000.5, -12998.0),
                       {reversed({{50, 0, -12998.0}, {56, 0, -12998.0}, {53, 6, -12998.0}, {50, 0, -12998.0}}), {}},
                   },
                   1e-9);

    // An empty list still creates the feature class.
    Model empty;
    // Reuses the filled fixture but with no house to export.
    houses.houseIndices.clear();
    EXPECT_EQ(empty.exporter.exportHouses(houses.reader, houses.nodes, houses.houseIndices), 0);
    const gdbtest::LayerInfo none = gdbtest::readLayer(empty.model(), "Houses");
    // found separates a feature class with no features from no feature class at all.
    EXPECT_TRUE(none.found);
    EXPECT_TRUE(none.features.empty());
}

TEST(GeodatabaseExporter, GridMeshReadsBackAsTheMesh)
{
    Model model;
    // A larger mesh checks the triangle-to-feature mapping beyond the hand-written smallNet.
    TriangleNet net = gridNet(30, 20);
    ASSERT_EQ(model.exporter.exportTopo(net), 0);
    const gdbtest::LayerInfo topo = gdbtest::readLayer(model.model(), "Topo");
    // Features are read back in the order of triangleList, so feature t belongs to triangle t.
    ASSERT_EQ(topo.features.size(), net.triangleList.size());
    int mismatches = 0;
    for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
        const MeshTriangle& tri = net.triangleList[t];
        const gdbtest::Feature& f = topo.features[t];
        // The edge classes are sorted because Overflow1 to Overflow3 hold them in ascending order.
        int classes[3] = {tri.edgeClass[0], tri.edgeClass[1], tri.edgeClass[2]};
        std::sort(classes, classes + 3);
        // Integer fields come back as doubles, so ID is compared against t converted to double. Z
        // is compared exactly, since it is stored unchanged.
        bool same = f.numbers.at("ID") == static_cast<double>(t) && f.numbers.at("Z") == tri.z &&
                    f.numbers.at("AClass") == tri.classCode && f.numbers.at("Overflow1") == classes[0] &&
                    f.numbers.at("Overflow2") == classes[1] && f.numbers.at("Overflow3") == classes[2] &&
                    f.rings.size() == 1 && f.rings[0].size() == 4;
        // Rings start at vertex 0 and go to vertex 2, then 1, and close at 0, as in the smallNet
        // Topo expectations.
        const int order[4] = {0, 2, 1, 0};
        for (int i = 0; same && i < 4; ++i) {
            // Each ring point must lie at its node's location and at the triangle's single
            // elevation tri.z.
            const Point2D p = net.nodeList[static_cast<std::size_t>(tri.vertices[order[i]])].location;
            const gdbtest::XYZ& q = f.rings[0][static_cast<std::size_t>(i)];
            same = std::fabs(q.x - p.x) < 1e-9 && std::fabs(q.y - p.y) < 1e-9 && std::fabs(q.z - tri.z) < 1e-9;
        }
        // Mismatches are counted instead of asserted per triangle, so a broken mapping gives one
        // failure rather than hundreds.
        mismatches += same ? 0 : 1;
    }
    EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------
// A layer between the exporter and Vaultlink that logs every call and makes
// the chosen occurrence of one operation fail with its own text (the real
// objects stay behind it, so what the exporter leaves open stays open).

struct Injection {
    std::string operation;  // "" none
    // Counts from 1: the occurrence-th call of the chosen operation is the one that fails.
    int occurrence = 1;
    // seen is advanced only for calls of the chosen operation, because || stops at the name
    // comparison when the names differ.
    int seen = 0;
    std::vector<std::string> calls;  // a failed call is marked with "!"

    Injection() = default;
    Injection(std::string op, int n) : operation(std::move(op)), occurrence(n) {}

    // Every call is logged, failing or not. Only the exact chosen occurrence fails; later calls of
    // the same operation pass again. For example, ("SetInteger", 6) fails only the sixth
    // SetInteger.
    bool fails(const char* operation_)
    {
        calls.push_back(operation_);
        if (operation != operation_ || ++seen != occurrence)
            return false;
        calls.back() += "!";
        return true;
    }
    // The text depends only on the operation, so a test can rebuild the expected message on its
    // own.
    static std::string text(const std::string& operation) { return "injected failure of " + operation + ": 100% sure"; }
};

// Global because the proxies hold no pointer to it. Each case resets it before and after its
// export.
Injection injection;

// Wraps a library row. The proxy owns itself and is deleted in Release along with the real row.
struct ProxyRow final : IRow {
    IRow* real;
    std::string error;
    explicit ProxyRow(IRow* r) : real(r) {}
    // Keeps the injected text for GetLastErrorText and returns false, as a failing library call
    // does.
    bool fail(const char* operation)
    {
        error = Injection::text(operation);
        return false;
    }
    bool SetInteger(const wchar_t* field, std::int32_t value) override
    {
        return injection.fails("SetInteger") ? fail("SetInteger") : real->SetInteger(field, value);
    }
    bool SetDouble(const wchar_t* field, double value) override
    {
        return injection.fails("SetDouble") ? fail("SetDouble") : real->SetDouble(field, value);
    }
    // Passed through without logging, so it never appears in the expected call lists.
    bool SetDate(const wchar_t* field, const std::tm* value) override { return real->SetDate(field, value); }
    // Logged as "ReleaseRow" to tell it apart from the database's "Release". After delete this,
    // the object must not be touched.
    void Release() override
    {
        injection.calls.push_back("ReleaseRow");
        real->Release();
        delete this;
    }
    // Once a failure was injected, its text wins over whatever the library reports.
    const char* GetLastErrorText() override { return error.empty() ? real->GetLastErrorText() : error.c_str(); }
};

struct ProxyTable final : ITable {
    ITable* real;
    std::string error;
    explicit ProxyTable(ITable* t) : real(t) {}
    bool fail(const char* operation)
    {
        error = Injection::text(operation);
        return false;
    }
    bool AddField(const char* definition) override { return real->AddField(definition); }
    bool AddDoubleField(const char* name) override { return real->AddDoubleField(name); }
    // Not logged and never failed. A null row from the library stays null instead of being
    // wrapped.
    bool CreateRowObject(IRow** row) override
    {
        IRow* r = nullptr;
        const bool ok = real->CreateRowObject(&r);
        *row = r ? new ProxyRow(r) : nullptr;
        return ok;
    }
    bool Insert(IRow* row) override
    {
        // The library knows only its own rows, so the proxy is unwrapped first. This cast assumes
        // every row came from this table proxy.
        return injection.fails("Insert") ? fail("Insert") : real->Insert(static_cast<ProxyRow*>(row)->real);
    }
    // When injected, the real call is skipped and a plain row from CreateRow is handed out
    // instead. The exporter then still has a row to release, which is where "ReleaseRow" follows
    // "CreatePolygonRow!".
    bool CreatePolygonRow(int count, const double* x, const double* y, const double* z, IRow** row) override
    {
        IRow* r = nullptr;
        // As the library does, the row object exists also after a failure.
        const bool injected = injection.fails("CreatePolygonRow");
        const bool ok = injected ? (r = CreateRow()) != nullptr : real->CreatePolygonRow(count, x, y, z, &r);
        *row = r ? new ProxyRow(r) : nullptr;
        return injected ? fail("CreatePolygonRow") : ok;
    }
    bool SetWriteLock() override
    {
        return injection.fails("SetWriteLock") ? fail("SetWriteLock") : real->SetWriteLock();
    }
    bool FreeWriteLock() override
    {
        return injection.fails("FreeWriteLock") ? fail("FreeWriteLock") : real->FreeWriteLock();
    }
    bool CopyGeometry(IRow* source, IRow* target) override
    {
        // Unwraps both rows before handing them to the library.
        return real->CopyGeometry(static_cast<ProxyRow*>(source)->real, static_cast<ProxyRow*>(target)->real);
    }
    bool Search(const wchar_t* subfields, const wchar_t* where, bool recycling, IEnumRows* rows) override
    {
        return real->Search(subfields, where, recycling, rows);
    }
    const char* GetLastErrorText() override { return error.empty() ? real->GetLastErrorText() : error.c_str(); }
};

struct ProxyDatabase final : IDatabase {
    IDatabase* real;
    std::string error;
    explicit ProxyDatabase(IDatabase* d) : real(d) {}
    bool fail(const char* operation)
    {
        error = Injection::text(operation);
        return false;
    }
    // Not logged. The logged calls of an export therefore begin at OpenGeodatabase.
    bool CreateGeodatabase(const wchar_t* path) override { return real->CreateGeodatabase(path); }
    bool OpenGeodatabase(const wchar_t* path) override
    {
        return injection.fails("OpenGeodatabase") ? fail("OpenGeodatabase") : real->OpenGeodatabase(path);
    }
    bool DeleteGeodatabase(const wchar_t* path) override { return real->DeleteGeodatabase(path); }
    bool CloseGeodatabase() override
    {
        return injection.fails("CloseGeodatabase") ? fail("CloseGeodatabase") : real->CloseGeodatabase();
    }
    bool CreateTable(const char* definition, ITable** table, const wchar_t* parentPath) override
    {
        // The real table is created even when a failure is injected. That is why the CreateTable
        // case expects a CloseTable and a Topo class with no features.
        const bool injected = injection.fails("CreateTable");
        ITable* t = nullptr;
        // The library's own result is kept but overridden by an injected failure.
        const bool ok = real->CreateTable(definition, &t, parentPath);
        *table = t ? new ProxyTable(t) : nullptr;
        return injected ? fail("CreateTable") : ok;
    }
    bool OpenTable(const wchar_t* path, ITable** table) override
    {
        ITable* t = nullptr;
        const bool ok = real->OpenTable(path, &t);
        *table = t ? new ProxyTable(t) : nullptr;
        return ok;
    }
    bool CloseTable(ITable* table) override
    {
        // The real close and the proxy's deletion happen even when a failure is injected, so the
        // table is closed either way.
        const bool injected = injection.fails("CloseTable");
        auto* proxy = static_cast<ProxyTable*>(table);
        const bool ok = real->CloseTable(proxy->real);  // the table goes in any case
        delete proxy;
        return injected ? fail("CloseTable") : ok;
    }
    void Release() override
    {
        // Logged as "Release", the last call expected in every case.
        injection.calls.push_back("Release");
        real->Release();
        delete this;
    }
    const char* GetLastErrorText() override { return error.empty() ? real->GetLastErrorText() : error.c_str(); }
};

// The factory handed to Model. It wraps a fresh library object and passes a null result through
// unwrapped.
IDatabase* proxyDatabase()
{
    IDatabase* real = CreateDatabase();
    return real ? new ProxyDatabase(real) : nullptr;
}

TEST(GeodatabaseExporter, AfterAFailureWhatIsOpenIsGivenBack)
{
    // The tail of a successful export, checked after the loop.
    const std::vector<std::string> finish = {"FreeWriteLock", "CloseTable", "CloseGeodatabase", "Release"};
    // The counts follow from where each failure strikes. Each Topo row sets five integers (ID,
    // AClass, Overflow1 to Overflow3), so the sixth SetInteger is the first of row 2, and only one
    // row was inserted. The third CreatePolygonRow leaves two rows, and the fourth Insert leaves
    // three.
    const struct {
        const char* operation;
        int occurrence;
        std::vector<std::string> after;  // the calls from the failing one on
        // std::size_t(-1) wraps to the type's largest value and serves as the marker for no class.
        std::size_t inserted;            // features in the feature class afterwards; -1: no class
    } cases[] = {
        {"OpenGeodatabase", 1, {"OpenGeodatabase!", "Release"}, std::size_t(-1)},
        {"CreateTable", 1, {"CreateTable!", "CloseTable", "CloseGeodatabase", "Release"}, 0},
        {"SetWriteLock", 1, {"SetWriteLock!", "CloseTable", "CloseGeodatabase", "Release"}, 0},
        {"CreatePolygonRow", 3, {"CreatePolygonRow!", "ReleaseRow", "FreeWriteLock", "CloseTable", "CloseGeodatabase", "Release"}, 2},
        {"SetDouble", 1, {"SetDouble!", "ReleaseRow", "FreeWriteLock", "CloseTable", "CloseGeodatabase", "Release"}, 0},
        {"SetInteger", 6, {"SetInteger!", "ReleaseRow", "FreeWriteLock", "CloseTable", "CloseGeodatabase", "Release"}, 1},
        {"Insert", 4, {"Insert!", "ReleaseRow", "FreeWriteLock", "CloseTable", "CloseGeodatabase", "Release"}, 3},
        {"FreeWriteLock", 1, {"FreeWriteLock!", "CloseTable", "CloseGeodatabase", "Release"}, 4},
        {"CloseTable", 1, {"CloseTable!", "CloseGeodatabase", "Release"}, 4},
        {"CloseGeodatabase", 1, {"CloseGeodatabase!", "Release"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Each case gets a new model. The injection is set only after construction, so init's
        // calls neither fail nor land in this case's log.
        Model model(&proxyDatabase);
        injection = Injection{c.operation, c.occurrence};
        TriangleNet net = smallNet();
        tidewell::Recorder rec;
        // The exporter prints its failure to stdout, which is captured here to compare it with the
        // expected text.
        testing::internal::CaptureStdout();
        const int result = model.exporter.exportTopo(net);
        const std::string out = testing::internal::GetCapturedStdout();
        // The first error text, unchanged (its percent sign included).
        const std::string text = Injection::text(c.operation);
        EXPECT_EQ(result, 1);
        // Exactly one line, the first error. The cleanup calls that follow add no further output.
        EXPECT_EQ(out, text + "\n");
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{text});
        // The marked call is found in the log, and everything from it to the end must match the
        // case's expected tail.
        const auto failed = std::find(injection.calls.begin(), injection.calls.end(), std::string(c.operation) + "!");
        ASSERT_NE(failed, injection.calls.end());
        EXPECT_EQ(std::vector<std::string>(failed, injection.calls.end()), c.after);
        // Reset before the next Model is built, so its init cannot hit a leftover failure.
        injection = Injection{};
        const gdbtest::LayerInfo topo = gdbtest::readLayer(model.model(), "Topo");
        // The class must exist exactly when the case expects inserted rows, including the zero-row
        // cases.
        EXPECT_EQ(topo.found, c.inserted != std::size_t(-1));
        if (topo.found) {
            EXPECT_EQ(topo.features.size(), c.inserted);
        }
    }
    // Without a failure, every row is given back and everything closed once.
    Model model(&proxyDatabase);
    // No operation is chosen, so every call passes and is only logged.
    injection = Injection{};
    TriangleNet net = smallNet();
    // Topo4 writes one row per face: three rows, each with a single SetDouble for Z.
    EXPECT_EQ(model.exporter.exportTopo4(net), 0);
    std::vector<std::string> expected = {"OpenGeodatabase", "CreateTable", "SetWriteLock"};
    for (int row = 0; row < 3; ++row)
        expected.insert(expected.end(), {"CreatePolygonRow", "SetDouble", "Insert", "ReleaseRow"});
    expected.insert(expected.end(), finish.begin(), finish.end());
    EXPECT_EQ(injection.calls, expected);
}

// A factory that never provides a database object.
IDatabase* noDatabase()
{
    return nullptr;
}

TEST(GeodatabaseExporter, MissingDatabaseObjectIsAFailure)
{
    e2e::TempDir dir;
    const fs::path directory = dir.mkdir("m.model");
    // The exporter is never initialised with a database object, so each call below must fail on
    // its own.
    GeodatabaseExporter exporter(&noDatabase);
    HouseFixture houses;
    fillHouses(houses);
    TriangleNet net = smallNet();
    const std::string model = (directory / "Model2D.gdb").string();
    const std::string result = (directory / "Result2D.gdb").string();
    // Each call reports the geodatabase it would use: the decimated mesh names Result2D.gdb, and
    // every other call names Model2D.gdb.
    const struct {
        const char* name;
        std::function<int()> call;
        std::string path;
    } operations[] = {
        {"init", [&] { return exporter.init(directory.string(), "m"); }, model},
        {"exportTopo", [&] { return exporter.exportTopo(net); }, model},
        {"exportTopo4", [&] { return exporter.exportTopo4(net); }, model},
        {"exportTopoDecimated", [&] { return exporter.exportTopoDecimated(net); }, result},
        {"exportHouses", [&] { return exporter.exportHouses(houses.reader, houses.nodes, houses.houseIndices); }, model},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        // Each call fails with 1 rather than crashing on the missing object.
        EXPECT_EQ(op.call(), 1);
        const std::string text = "Failed to create a database object for " + op.path + " : out of memory";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{text});
    }
    // Not even init created a file or folder.
    EXPECT_TRUE(fs::is_empty(directory));
}

TEST(GeodatabaseExporter, FailuresReportTheLibraryText)
{
    // A read-only model directory: the geodatabases cannot be created.
    e2e::TempDir dir;
    const fs::path directory = dir.mkdir("m.model");
    // Mode 0555 gives read and execute but no write permission, so the geodatabase folder cannot
    // be created inside.
    ASSERT_EQ(::chmod(directory.c_str(), 0555), 0);
    IsolatedRun run = runIsolated(
        [&] {
            GeodatabaseExporter exporter;
            return exporter.init(directory.string(), "m");
        },
        true);
    // The part after the prefix is the library's own text and is not fixed, so only the prefix is
    // checked.
    const std::string prefix = "Failed to create the geodatabase " + (directory / "Model2D.gdb").string() + " : ";
    EXPECT_EQ(run.result, 1);
    // rfind(prefix, 0) == 0 is true only when the output begins with prefix.
    EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
    ASSERT_EQ(run.faults.size(), 1u);
    // The single fault and the printed line carry the same text.
    EXPECT_EQ(run.faults[0] + "\n", run.out);
    EXPECT_TRUE(fs::is_empty(directory));

    // An export into a geodatabase that is not there.
    Model model;
    // The model geodatabase is removed after init, so the next export finds no geodatabase to
    // open.
    fs::remove_all(model.model());
    TriangleNet net = smallNet();
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    EXPECT_EQ(model.exporter.exportTopo(net), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string openPrefix = "Failed to open geodatabase from directory " + model.model().string() + " : ";
    // Opening is the first step to fail, and its message names the missing folder.
    EXPECT_EQ(out.rfind(openPrefix, 0), 0u) << out;
    // One report, even though the export stops at its very first step.
    EXPECT_EQ(e2e::faults(rec).size(), 1u);
}

// Files that cannot grow: the export fails with one report and gives back
// what it holds.
TEST(GeodatabaseExporter, GeodatabaseThatCannotBeWrittenFails)
{
    Model model;
    IsolatedRun run = runIsolated(
        [&] {
            // A mesh large enough that the geodatabase files must grow during the export.
            TriangleNet net = gridNet(100, 100);
            return model.exporter.exportTopo(net);
        },
        false, 200000);
    EXPECT_EQ(run.result, 1);
    // Only one fault, although the exporter goes on to give back what it holds after the write
    // fails.
    ASSERT_EQ(run.faults.size(), 1u) << run.out;
    // The library chooses the text, so the test checks only that there is one.
    EXPECT_FALSE(run.faults[0].empty());
    EXPECT_EQ(run.out, run.faults[0] + "\n");
}

} // namespace

} // namespace geodatabase_exporter_test
