// Inserting triangle rows into a file geodatabase: through Vaultlink as the
// geodatabase exporter does it, and the same features through plain GDAL,
// which is the limit for Vaultlink.
#include "vaultlink/Vaultlink.h"

#include "tests/vaultlink/TopoDefinition.h"

#include <benchmark/benchmark.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>
#include <unistd.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each call wipes and recreates this process's own folder under the temporary directory, so the
// geodatabase left by the previous iteration is gone. Only the folder is created; the returned
// path inside it is left for the database to create.
fs::path freshFolder(const char *name) {
  fs::path dir = fs::temp_directory_path() / ("vaultlink_bench_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir / name;
}

// Triangle t of a strip: corners on a grid of 1 m with some decimals.
void triangle(long t, double *x, double *y, double *z) {
  // x steps with t % 1000 and y with t / 1000, so the triangles fill rows 1000 wide. For example,
  // t = 2345 has its base corner at (2500345.125, 6500002.375).
  const double bx = 2500000.125 + static_cast<double>(t % 1000);
  const double by = 6500000.375 + static_cast<double>(t / 1000);
  // Clockwise, closed.
  x[0] = bx;       y[0] = by;
  // The fourth corner repeats the first to close the ring, which is why both inserters pass or add
  // exactly 4 points.
  x[1] = bx;       y[1] = by + 1.0;
  x[2] = bx + 1.0; y[2] = by;
  x[3] = bx;       y[3] = by;
  // All corners share one height, which also goes into the Z field. It cycles every 97 triangles
  // from 100.00 to 100.96.
  const double h = 100.0 + static_cast<double>(t % 97) * 0.01;
  z[0] = z[1] = z[2] = z[3] = h;
}

// Each iteration times a whole fresh geodatabase: creation, table, write lock, count rows, unlock
// and close. Only the folder cleanup is untimed.
void BM_VaultlinkInsert(benchmark::State &state) {
  const long count = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path path = freshFolder("Model2D.gdb");
    state.ResumeTiming();
    IDatabase *db = CreateDatabase();
    ITable *table = nullptr;
    if (!db->CreateGeodatabase(path.wstring().c_str()) ||
        !db->CreateTable(kTopoDefinition, &table, L"") || !table->SetWriteLock()) {
      state.SkipWithError(db->GetLastErrorText());
      break;
    }
    double x[4], y[4], z[4];
    for (long t = 0; t < count; ++t) {
      triangle(t, x, y, z);
      IRow *row = nullptr;
      // The && chain stops at the first failing call, so a failed setter skips Insert. The row is
      // released below whenever it was created, whether or not the chain succeeded.
      bool ok = table->CreatePolygonRow(4, x, y, z, &row) && row->SetDouble(L"Z", z[0]) &&
                row->SetInteger(L"AClass", 3) && row->SetInteger(L"Overflow1", -1) &&
                row->SetInteger(L"Overflow2", -1) && row->SetInteger(L"Overflow3", 2) &&
                row->SetInteger(L"ID", static_cast<int>(t)) && table->Insert(row);
      if (row)
        row->Release();
      if (!ok) {
        state.SkipWithError(table->GetLastErrorText());
        break;
      }
    }
    // This is reached after an insert failure too, so the table and database are still closed.
    if (!table->FreeWriteLock() || !db->CloseTable(table) || !db->CloseGeodatabase())
      state.SkipWithError(db->GetLastErrorText());
    db->Release();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_GdalInsert(benchmark::State &state) {
  const long count = state.range(0);
  GDALAllRegister();
  // GDAL errors are kept off the console while timing. The last message is still read by
  // CPLGetLastErrorMsg on failure.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path path = freshFolder("Model2D.gdb");
    state.ResumeTiming();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("OpenFileGDB"), path.c_str(), 0, 0, 0,
                                 GDT_Unknown, nullptr);
    char **opts = nullptr;
    opts = CSLSetNameValue(opts, "GEOMETRY_NAME", "Shape");
    // The layer's coordinate grid (origins, scales and tolerances for XY, Z and M) is given as
    // layer creation options.
    opts = CSLSetNameValue(opts, "XORIGIN", "-2147483647");
    opts = CSLSetNameValue(opts, "YORIGIN", "-2147483647");
    opts = CSLSetNameValue(opts, "XYSCALE", "10000");
    opts = CSLSetNameValue(opts, "ZORIGIN", "-20000");
    opts = CSLSetNameValue(opts, "ZSCALE", "10000");
    opts = CSLSetNameValue(opts, "MORIGIN", "-100000");
    opts = CSLSetNameValue(opts, "MSCALE", "10000");
    opts = CSLSetNameValue(opts, "XYTOLERANCE", "0.001");
    opts = CSLSetNameValue(opts, "ZTOLERANCE", "0.001");
    opts = CSLSetNameValue(opts, "MTOLERANCE", "0.001");
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "Topo", nullptr, wkbMultiPolygonZM, opts);
    CSLDestroy(opts);
    const char *ints[] = {"ID", "AClass", "Overflow1", "Overflow2", "Overflow3"};
    // The fields are created in this order, so they get indices 0 to 7. The SetField calls below
    // rely on 0 to 5 being ID, Z, AClass, Overflow1, Overflow2 and Overflow3; reordering this list
    // shifts them.
    for (const char *name : {"ID", "Z", "AClass", "Overflow1", "Overflow2", "Overflow3",
                             "Shape_Length", "Shape_Area"}) {
      bool isInt = false;
      for (const char *i : ints)
        isInt = isInt || std::string(i) == name;
      OGRFieldDefnH f = OGR_Fld_Create(name, isInt ? OFTInteger : OFTReal);
      // Shape_Length and Shape_Area get only the driver's shape defaults and are never set per
      // feature.
      if (std::string(name) == "Shape_Length")
        OGR_Fld_SetDefault(f, "FILEGEODATABASE_SHAPE_LENGTH");
      if (std::string(name) == "Shape_Area")
        OGR_Fld_SetDefault(f, "FILEGEODATABASE_SHAPE_AREA");
      OGR_L_CreateField(layer, f, FALSE);
      OGR_Fld_Destroy(f);
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    double x[4], y[4], z[4];
    for (long t = 0; t < count; ++t) {
      triangle(t, x, y, z);
      OGRFeatureH feature = OGR_F_Create(defn);
      OGRGeometryH poly = OGR_G_CreateGeometry(wkbPolygon25D);
      OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
      for (int i = 0; i < 4; ++i)
        OGR_G_AddPoint(ring, x[i], y[i], z[i]);
      // The ring passes to the polygon and the polygon to the feature, so OGR_F_Destroy frees all
      // three.
      OGR_G_AddGeometryDirectly(poly, ring);
      OGR_F_SetGeometryDirectly(feature, poly);
      OGR_F_SetFieldInteger(feature, 0, static_cast<int>(t));
      OGR_F_SetFieldDouble(feature, 1, z[0]);
      OGR_F_SetFieldInteger(feature, 2, 3);
      OGR_F_SetFieldInteger(feature, 3, -1);
      OGR_F_SetFieldInteger(feature, 4, -1);
      OGR_F_SetFieldInteger(feature, 5, 2);
      if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE) {
        state.SkipWithError(CPLGetLastErrorMsg());
        OGR_F_Destroy(feature);
        break;
      }
      OGR_F_Destroy(feature);
    }
    // The dataset is closed inside the timed loop, so writing the files out counts in each
    // iteration.
    GDALClose(ds);
  }
  CPLPopErrorHandler();
  state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_GdalInsert)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultlinkInsert)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // This removes the per-process folder left by the last freshFolder call. The error_code form
  // keeps a failed removal from throwing.
  fs::remove_all(fs::temp_directory_path() / ("vaultlink_bench_" + std::to_string(::getpid())), ec);
  return 0;
}
