// The shapefile wrapper, read back with GDAL's shapefile driver.
#include "brindle/output/exporters/ShapeFile.h"

#include "ExporterFixtures.h"
#include "support/EndToEnd.h"
#include "tests/vaultlink/GdbTestSupport.h"

#include <gtest/gtest.h>

#include <shapefil.h>

#include <sstream>
#include <string>
#include <vector>

namespace shape_file_test {

namespace {

namespace fs = std::filesystem;

// GDAL's driver name for shapefiles, passed to readLayer.
const char* const shapeDriver = "ESRI Shapefile";

// A clockwise closed triangle ring at (x, y) with z values z, z + 1, z + 2, z.
struct Ring {
    // The points are (0,0), (0,1), (1,0), (0,0) offset by the base: up, then down to the right,
    // which makes the ring clockwise.
    double x[4], y[4], z[4];
    Ring(double bx, double by, double bz)
    {
        const double dx[4] = {0, 0, 1, 0}, dy[4] = {0, 1, 0, 0}, dz[4] = {0, 1, 2, 0};
        for (int i = 0; i < 4; ++i) {
            x[i] = bx + dx[i];
            y[i] = by + dy[i];
            z[i] = bz + dz[i];
        }
    }
};

TEST(ShapeFile, LayerClosedRightAfterCreationHasOnlyTheIdField)
{
    e2e::TempDir dir;
    ShapeFile layer;
    // createPolygonZ returns 0 on success and a nonzero code that says which file failed, as the
    // failure test below checks.
    ASSERT_EQ(layer.createPolygonZ((dir / "empty.shp").string()), 0);
    EXPECT_EQ(layer.close(), 0);
    // Closing right after creation still writes all three files.
    EXPECT_EQ(e2e::listFiles(dir.path()), (std::vector<std::string>{"empty.dbf", "empty.shp", "empty.shx"}));
    gdbtest::LayerInfo info = gdbtest::readLayer(dir / "empty.shp", "empty", shapeDriver);
    ASSERT_TRUE(info.found);
    EXPECT_EQ(info.geometryType, wkbPolygonZM);  // GDAL's name for shape type 15 (z, optional m)
    ASSERT_EQ(info.fields.size(), 1u);
    EXPECT_EQ(info.fields[0].name, "ID");
    EXPECT_EQ(info.fields[0].type, OFTInteger);
    // The ID field is added by createPolygonZ itself, as an integer of width 8.
    EXPECT_EQ(info.fields[0].width, 8);
    EXPECT_TRUE(info.features.empty());
}

TEST(ShapeFile, RecordsCarryTheirNumberAndStayNullUntilWritten)
{
    e2e::TempDir dir;
    ShapeFile layer;
    ASSERT_EQ(layer.createPolygonZ((dir / "rec.shp").string()), 0);
    layer.addField("Z", "d");
    layer.addField("AClass", "i");
    layer.addField("Name", "s");
    for (int r = 0; r < 3; ++r) {
        Ring ring(10.0 * r, 0.0, 100.0 + r);
        // writeShape returns the number of the record it wrote, counting from 0.
        ASSERT_EQ(layer.writeShape(4, ring.x, ring.y, ring.z), r);
        if (r < 2) {
            // writeDouble writes to the record just written and returns 1 when the value was
            // stored.
            EXPECT_EQ(layer.writeDouble("Z", 12.3456 + r), 1);
        }
    }
    // Record 2: Z is never written; ID cannot be overwritten; unknown names are dropped.
    EXPECT_EQ(layer.writeInt("ID", 99), 0);
    // Unknown field names return 0 and change nothing.
    EXPECT_EQ(layer.writeInt("Missing", 1), 0);
    EXPECT_EQ(layer.writeDouble("Missing", 1.0), 0);
    // Values wider than the field are kept shortened to its width, as shapelib does.
    EXPECT_EQ(layer.writeInt("AClass", 123456789), 0);
    EXPECT_EQ(layer.close(), 0);

    gdbtest::LayerInfo info = gdbtest::readLayer(dir / "rec.shp", "rec", shapeDriver);
    ASSERT_TRUE(info.found);
    ASSERT_EQ(info.fields.size(), 4u);
    const struct {
        const char* name;
        OGRFieldType type;
        int width, precision;
    } fields[] = {{"ID", OFTInteger, 8, 0}, {"Z", OFTReal, 12, 4}, {"AClass", OFTInteger, 8, 0}, {"Name", OFTString, 50, 0}};
    for (std::size_t f = 0; f < 4; ++f) {
        EXPECT_EQ(info.fields[f].name, fields[f].name);
        EXPECT_EQ(info.fields[f].type, fields[f].type) << fields[f].name;
        EXPECT_EQ(info.fields[f].width, fields[f].width) << fields[f].name;
        EXPECT_EQ(info.fields[f].precision, fields[f].precision) << fields[f].name;
    }
    ASSERT_EQ(info.features.size(), 3u);
    using Values = std::map<std::string, std::string>;
    // Only fields that were written appear. Name is never written, and record 2 has no Z, so both
    // read back as null.
    EXPECT_EQ(info.features[0].values, (Values{{"ID", "0"}, {"Z", "12.3456"}}));
    EXPECT_EQ(info.features[1].values, (Values{{"ID", "1"}, {"Z", "13.3456"}}));
    EXPECT_EQ(info.features[2].values, (Values{{"ID", "2"}, {"AClass", "12345678"}}));
    for (int r = 0; r < 3; ++r) {
        Ring ring(10.0 * r, 0.0, 100.0 + r);
        ASSERT_EQ(info.features[static_cast<std::size_t>(r)].rings.size(), 1u);
        const auto& points = info.features[static_cast<std::size_t>(r)].rings[0];
        ASSERT_EQ(points.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            // Compared exactly: the coordinates are small sums of integers and read back as
            // stored.
            EXPECT_EQ(points[static_cast<std::size_t>(i)].x, ring.x[i]);
            EXPECT_EQ(points[static_cast<std::size_t>(i)].y, ring.y[i]);
            EXPECT_EQ(points[static_cast<std::size_t>(i)].z, ring.z[i]);
        }
    }
}

// Enough records that every file goes through several buffer flushes, with
// shapelib moving back over the table's end mark after each record.
TEST(ShapeFile, LargeLayerReadsBackCompletely)
{
    e2e::TempDir dir;
    const int count = 20000;
    ShapeFile layer;
    ASSERT_EQ(layer.createPolygonZ((dir / "big.shp").string()), 0);
    layer.addField("Z", "d");
    for (int r = 0; r < count; ++r) {
        // The steps 0.5, 0.25 and 0.0625 are exact binary fractions, so the coordinates and Z can
        // be compared with ==.
        Ring ring(2500000.0 + r * 0.5, 6500000.0 - r * 0.25, r * 0.0625);
        ASSERT_EQ(layer.writeShape(4, ring.x, ring.y, ring.z), r);
        layer.writeDouble("Z", r * 0.0625);
    }
    ASSERT_EQ(layer.close(), 0);
    // shapeIoBufferSize is the buffer size the comment above refers to. Without this check the
    // test would not prove that flushes happened.
    ASSERT_GT(fs::file_size(dir / "big.shp"), 3 * shapeIoBufferSize);

    gdbtest::LayerInfo info = gdbtest::readLayer(dir / "big.shp", "big", shapeDriver);
    ASSERT_EQ(info.features.size(), static_cast<std::size_t>(count));
    int mismatches = 0;
    for (int r = 0; r < count; ++r) {
        const gdbtest::Feature& f = info.features[static_cast<std::size_t>(r)];
        Ring ring(2500000.0 + r * 0.5, 6500000.0 - r * 0.25, r * 0.0625);
        // One check per record, counted as mismatches, keeps a failure to a single report.
        bool same = f.numbers.at("ID") == r && f.numbers.at("Z") == r * 0.0625 && f.rings.size() == 1 &&
                    f.rings[0].size() == 4;
        for (int i = 0; same && i < 4; ++i)
            same = f.rings[0][static_cast<std::size_t>(i)].x == ring.x[i] &&
                   f.rings[0][static_cast<std::size_t>(i)].y == ring.y[i] &&
                   f.rings[0][static_cast<std::size_t>(i)].z == ring.z[i];
        mismatches += same ? 0 : 1;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ShapeFile, LayersThatCannotBeCreatedSayWhy)
{
    e2e::TempDir dir;
    // A folder named like the table file makes the .dbf the part that fails to open.
    dir.mkdir("blocked.dbf");  // a folder where the table should go
    const struct {
        std::string name;
        int result;
        std::string reason;
    } cases[] = {
        {(dir / "missing/m.shp").string(), 1, "Cannot open " + (dir / "missing/m.shp").string() + ": No such file"},
        {(dir / "blocked.shp").string(), 2, "Cannot open " + (dir / "blocked.dbf").string() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeFile layer;
        EXPECT_EQ(layer.createPolygonZ(c.name), c.result);
        // A failed layer stays failed. After it, writeShape gives -1, writeDouble 0 and close 1,
        // without touching any file.
        EXPECT_TRUE(layer.failed());
        // Only the start of the reason is fixed; the system's message may continue after it.
        EXPECT_EQ(layer.failureReason().rfind(c.reason, 0), 0u) << layer.failureReason();
        Ring ring(0, 0, 0);
        EXPECT_EQ(layer.writeShape(4, ring.x, ring.y, ring.z), -1);
        EXPECT_EQ(layer.writeDouble("Z", 1.0), 0);
        EXPECT_EQ(layer.close(), 1);
    }
}

// A write that fails when a buffer reaches the disk: writeShape answers -1
// and writes no attributes, so the record before keeps its ID; close fails.
TEST(ShapeFile, FailedWriteLeavesThePreviousRecordIntact)
{
    e2e::TempDir dir;
    const std::string path = (dir / "full.shp").string();
    exporterfixtures::IsolatedRun run = exporterfixtures::runIsolated(
        [&] {
            ShapeFile layer;
            if (layer.createPolygonZ(path) != 0)
                return 2;
            layer.addField("V", "i");
            int written = 0;
            // The loop writes until writeShape fails, with a cap so that it always ends.
            for (; written < 100000; ++written) {
                Ring ring(written, 0, 0);
                if (layer.writeShape(4, ring.x, ring.y, ring.z) < 0)
                    break;
                layer.writeInt("V", written);
            }
            // The value of the failed shape has no record to go to.
            const int stored = layer.writeInt("V", -7);
            // The lambda runs isolated, so its findings are printed and parsed back from run.out.
            std::cout << written << "\n" << stored << "\n" << layer.close() << "\n" << layer.failureReason() << "\n";
            return 0;
        },
        false, 300000);
    ASSERT_EQ(run.result, 0) << run.out;
    std::istringstream out(run.out);
    int written = 0, stored = 0, closed = 0;
    std::string reason;
    out >> written >> stored >> closed;
    // The reason contains spaces, so it is read as the rest of the line after skipping the
    // preceding newline.
    std::getline(out >> std::ws, reason);
    // Many records are written before the failure, so it strikes during a later buffer flush and
    // not at once.
    EXPECT_GT(written, 1000);
    EXPECT_LT(written, 100000);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(reason, "Cannot write " + path + ": File too large");

    // The table is read directly with shapelib, bypassing the wrapper.
    DBFHandle table = DBFOpen((dir / "full.dbf").c_str(), "rb");
    ASSERT_NE(table, nullptr);
    // The failed shape left no table record, so the record count equals the number of shapes
    // written.
    EXPECT_EQ(DBFGetRecordCount(table), written);
    for (int r : {written - 2, written - 1}) {
        // Field 0 is ID and field 1 is V. Both equal the record number, so the last good record
        // kept its values and the -7 went nowhere.
        EXPECT_EQ(DBFReadIntegerAttribute(table, r, 0), r);
        EXPECT_EQ(DBFReadIntegerAttribute(table, r, 1), r);
    }
    DBFClose(table);
}

} // namespace

} // namespace shape_file_test
