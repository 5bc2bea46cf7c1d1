// The two exporters on a mesh of 1,000,000 triangles, each beside plain GDAL
// writing the same features:
//   shapefile   ShapefileExporter::exportTopo   vs GDAL's "ESRI Shapefile" driver
//   geodatabase GeodatabaseExporter::exportTopo vs GDAL's "OpenFileGDB" driver
// The four runs alternate, round after round, so that a change in the
// machine's load hits all of them; the ratios are taken per round.
//
//   exporter_bench [rounds (3)] [columns (1000)] [rows (500)]
#include "brindle/output/exporters/GeodatabaseExporter.h"
#include "brindle/output/exporters/ShapefileExporter.h"

#include "tests/brindle/output/exporters/ExporterFixtures.h"

#include "Common/TextHelpers.h"

#include "BenchSupport.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using benchsupport::median;

// The folder is named after the process id, so two benchmarks running at once never share it; main
// removes it with everything in it at the end.
fs::path workFolder()
{
    return fs::temp_directory_path() / ("exporter_bench_" + std::to_string(::getpid()));
}

// A fresh, empty model directory.
fs::path freshModelDirectory()
{
    // Every call returns the same path, so the remove_all wipes whatever the previous run wrote
    // there before the new run starts.
    const fs::path dir = workFolder() / "m.model";
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// run() is evaluated before ok in the conjunction, so the run always happens and is timed even
// after an earlier failure; the failure only sticks in ok.
double seconds(const std::function<bool()>& run, bool& ok)
{
    const auto start = benchsupport::Clock::now();
    ok = run() && ok;
    return benchsupport::secondsSince(start);
}

// The caller owns the returned definition and must destroy it with OGR_Fld_Destroy.
OGRFieldDefnH field(const char* name, OGRFieldType type, int width, int precision)
{
    OGRFieldDefnH f = OGR_Fld_Create(name, type);
    OGR_Fld_SetWidth(f, width);
    OGR_Fld_SetPrecision(f, precision);
    return f;
}

// The Topo features through GDAL: the same rings, z values and fields as
// the exporter writes. The shapefile has corners at their own levels and
// sized fields; the geodatabase has every corner at the triangle's level and
// the shape length and area fields.
bool gdalTopo(GDALDatasetH ds, const TriangleNet& net, OGRwkbGeometryType type, char** options, bool shapefile)
{
    // The shapefile layer takes the name of its file, m_Topo.shp, made in gdalWrite.
    OGRLayerH layer = GDALDatasetCreateLayer(ds, shapefile ? "m_Topo" : "Topo", nullptr, type, options);
    if (!layer)
        return false;
    // A width of 0 leaves the geodatabase fields unsized; the shapefile gets 8-digit integers and
    // a 12.4 real for Z.
    const int integerWidth = shapefile ? 8 : 0;
    std::vector<OGRFieldDefnH> fields = {field("ID", OFTInteger, integerWidth, 0),
                                         field("Z", OFTReal, shapefile ? 12 : 0, shapefile ? 4 : 0),
                                         field("AClass", OFTInteger, integerWidth, 0),
                                         field("Overflow1", OFTInteger, integerWidth, 0),
                                         field("Overflow2", OFTInteger, integerWidth, 0),
                                         field("Overflow3", OFTInteger, integerWidth, 0)};
    if (!shapefile) {
        fields.push_back(field("Shape_Length", OFTReal, 0, 0));
        // The special default string is what marks the field as the geodatabase's computed shape
        // length, and below the shape area; these two fields are never set per feature.
        OGR_Fld_SetDefault(fields.back(), "FILEGEODATABASE_SHAPE_LENGTH");
        fields.push_back(field("Shape_Area", OFTReal, 0, 0));
        OGR_Fld_SetDefault(fields.back(), "FILEGEODATABASE_SHAPE_AREA");
    }
    for (OGRFieldDefnH f : fields) {
        // OGR_L_CreateField copies the definition (TRUE allows the driver to adjust it), so each
        // one is destroyed right after.
        OGR_L_CreateField(layer, f, TRUE);
        OGR_Fld_Destroy(f);
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    // Corners 0, 2, 1 and then 0 again to close the ring, so the ring runs opposite to the
    // triangle's vertex order.
    const int order[4] = {0, 2, 1, 0};
    for (int t = 0; t < net.triangleCount; ++t) {
        const MeshTriangle& tri = net.triangleList[static_cast<std::size_t>(t)];
        OGRFeatureH feature = OGR_F_Create(defn);
        OGRGeometryH poly = OGR_G_CreateGeometry(wkbPolygon25D);
        OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
        for (int i = 0; i < 4; ++i) {
            const Point2D p = net.nodeList[static_cast<std::size_t>(tri.vertices[order[i]])].location;
            OGR_G_AddPoint(ring, p.x, p.y, shapefile ? ShapefileExporter::cornerElevation(net, t, order[i]) : tri.z);
        }
        // The Directly calls hand over ownership: the ring belongs to the polygon and the polygon
        // to the feature, so destroying the feature frees all three.
        OGR_G_AddGeometryDirectly(poly, ring);
        OGR_F_SetGeometryDirectly(feature, poly);
        int low = 0, middle = 0, high = 0;
        // The three edge classes in ascending order fill Overflow1..3. Field indices 0..5 follow
        // the order in which the fields were created above.
        sortThree(tri.edgeClass[0], tri.edgeClass[1], tri.edgeClass[2], low, middle, high);
        OGR_F_SetFieldInteger(feature, 0, t);
        OGR_F_SetFieldDouble(feature, 1, tri.z);
        OGR_F_SetFieldInteger(feature, 2, tri.classCode);
        OGR_F_SetFieldInteger(feature, 3, low);
        OGR_F_SetFieldInteger(feature, 4, middle);
        OGR_F_SetFieldInteger(feature, 5, high);
        const bool ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        // The feature is destroyed before ok is tested, so a failed write does not leak it.
        OGR_F_Destroy(feature);
        if (!ok)
            return false;
    }
    return true;
}

// The Topo layer written through GDAL into a fresh model directory: a
// shapefile, or a geodatabase with the exporter's layer settings.
bool gdalWrite(const TriangleNet& net, bool shapefile)
{
    const fs::path dir = freshModelDirectory();
    // Zero size and GDT_Unknown make a vector-only dataset. The shapefile path names the .shp
    // itself, while the geodatabase path names the .gdb folder.
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName(shapefile ? "ESRI Shapefile" : "OpenFileGDB"),
                                 (dir / (shapefile ? "m_Topo.shp" : "Model2D.gdb")).c_str(), 0, 0, 0, GDT_Unknown,
                                 nullptr);
    if (!ds)
        return false;
    char** options = nullptr;
    if (!shapefile) {
        for (const auto& kv : std::vector<std::pair<const char*, const char*>>{
                 {"GEOMETRY_NAME", "Shape"}, {"XORIGIN", "-2147483647"}, {"YORIGIN", "-2147483647"},
                 {"XYSCALE", "10000"}, {"ZORIGIN", "-20000"}, {"ZSCALE", "10000"}, {"MORIGIN", "-100000"},
                 {"MSCALE", "10000"}, {"XYTOLERANCE", "0.001"}, {"ZTOLERANCE", "0.001"}, {"MTOLERANCE", "0.001"}})
            options = CSLSetNameValue(options, kv.first, kv.second);
    }
    // The geodatabase layer is declared as multipolygon with z and m, although gdalTopo builds 25D
    // polygons for both formats.
    const bool ok = gdalTopo(ds, net, shapefile ? wkbPolygon25D : wkbMultiPolygonZM, options, shapefile);
    CSLDestroy(options);
    // Closing flushes the dataset, so writing the files to disk is part of the timed run.
    GDALClose(ds);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for a non-numeric argument, and max lifts that and any negative value to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int columns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int rows = argc > 3 ? std::max(1, std::atoi(argv[3])) : 500;
    GDALAllRegister();
    // GDAL messages are silenced so they do not print during the timed runs. The handler is popped
    // once the rounds are done.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const TriangleNet net = exporterfixtures::gridNet(columns, rows);
    std::printf("mesh: %d triangles, %d nodes; %d rounds\n", net.triangleCount, net.nodeCount, rounds);
    std::printf("%5s %12s %12s %7s %12s %12s %7s\n", "round", "gdal shp s", "export shp s", "ratio", "gdal gdb s",
                "export gdb s", "ratio");
    std::vector<double> shapeRatios, gdbRatios, times[4];
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        // A new copy each round, shared by both exporters of the round, so no change exportTopo
        // might make to its argument carries into the next round.
        TriangleNet copy = net;
        const double gdalShp = seconds([&] { return gdalWrite(net, true); }, ok);
        const double ourShp = seconds(
            [&] {
                // The directory is made inside the timed lambda here and inside gdalWrite for
                // GDAL, so both shapefile times include it.
                const fs::path dir = freshModelDirectory();
                ShapefileExporter exporter;
                return exporter.init(dir.string(), "m") == 0 && exporter.exportTopo(copy) == 0;
            },
            ok);
        const double gdalGdb = seconds([&] { return gdalWrite(net, false); }, ok);
        // For the geodatabase exporter the directory and init are made outside the timing, so only
        // exportTopo is measured, against a GDAL time that includes creating the dataset.
        const fs::path dir = freshModelDirectory();
        GeodatabaseExporter exporter;
        // A failed init is folded into ok, but exportTopo is still run and timed.
        ok = exporter.init(dir.string(), "m") == 0 && ok;
        const double ourGdb = seconds([&] { return exporter.exportTopo(copy) == 0; }, ok);
        // A ratio above 1 means the exporter is slower; for example 2.4 s against 2.0 s gives
        // 1.20.
        shapeRatios.push_back(ourShp / gdalShp);
        gdbRatios.push_back(ourGdb / gdalGdb);
        times[0].push_back(gdalShp), times[1].push_back(ourShp), times[2].push_back(gdalGdb), times[3].push_back(ourGdb);
        std::printf("%5d %12.3f %12.3f %7.2f %12.3f %12.3f %7.2f\n", r + 1, gdalShp, ourShp, ourShp / gdalShp, gdalGdb,
                    ourGdb, ourGdb / gdalGdb);
    }
    // The last row takes the median of the per-round ratios, which need not equal the ratio of the
    // median times.
    std::printf("%5s %12.3f %12.3f %7.2f %12.3f %12.3f %7.2f\n", "med", median(times[0]), median(times[1]),
                median(shapeRatios), median(times[2]), median(times[3]), median(gdbRatios));
    CPLPopErrorHandler();
    // The error_code overload keeps a failed cleanup from throwing, and it does not change the
    // exit status.
    std::error_code ec;
    fs::remove_all(workFolder(), ec);
    // The table is printed in full even when a run failed; only the exit status reports the
    // failure.
    if (!ok) {
        std::printf("a run failed\n");
        return 1;
    }
    return 0;
}
