// Test helper: an independent read of a written file geodatabase (or, with
// another driver, a shapefile) through GDAL's own C API.
#pragma once

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace gdbtest {

// One vertex of a ring, with the three coordinates exactly as GDAL returns them.
struct XYZ {
  double x, y, z;
};

// The member order must match the brace list in readLayer, which fills these positionally.
// precision has a default, so a shorter brace list would still compile.
struct FieldInfo {
  std::string name;
  OGRFieldType type;
  std::string defaultValue;
  std::string alias;
  OGRFieldSubType subType;
  int width;
  bool nullable;
  int precision = 0;
};

// Only fields that are set and not null get a key, so a missing key means null or unset. A test's
// .at() then throws instead of comparing.
struct Feature {
  std::map<std::string, std::string> values; // as GDAL formats them
  std::map<std::string, double> numbers;     // the integer and real values
  // The rings of all polygons in the feature, flattened into one list, so it no longer shows which
  // polygon a ring came from.
  std::vector<std::vector<XYZ>> rings;
  bool hasM = false;
  bool hasGeometry = false;
};

// found stays false, and every other member keeps its default, both when the dataset does not open
// and when it has no layer of that name.
struct LayerInfo {
  bool found = false;
  OGRwkbGeometryType geometryType = wkbUnknown;
  std::string fidColumn, geometryColumn;
  std::vector<FieldInfo> fields;
  std::vector<Feature> features;
};

// The names of the layers of a dataset, in GDAL's order; empty when it does
// not open.
inline std::vector<std::string> layerNames(const std::filesystem::path &path,
                                           const char *driver = "OpenFileGDB") {
  // Called on each use so that callers need no GDAL setup before asking for a driver by name.
  GDALAllRegister();
  std::vector<std::string> names;
  // The quiet handler covers only the open, so a missing or unreadable dataset prints nothing. It
  // is popped right after, so later errors reach the usual handler.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // A null-terminated list that restricts GDALOpenEx to the one named driver.
  const char *const drivers[] = {driver, nullptr};
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                               nullptr, nullptr);
  CPLPopErrorHandler();
  if (!ds)
    return names;
  for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i)
    names.push_back(OGR_L_GetName(GDALDatasetGetLayer(ds, i)));
  GDALClose(ds);
  return names;
}

// Reads one layer of a geodatabase with GDAL's OpenFileGDB driver (or of
// another dataset with the given driver, e.g. "ESRI Shapefile").
inline LayerInfo readLayer(const std::filesystem::path &gdb, const std::string &name,
                           const char *driver = "OpenFileGDB") {
  GDALAllRegister();
  LayerInfo info;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const char *const drivers[] = {driver, nullptr};
  GDALDatasetH ds = GDALOpenEx(gdb.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                               nullptr, nullptr);
  CPLPopErrorHandler();
  if (!ds)
    return info;
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, name.c_str());
  if (layer) {
    info.found = true;
    info.geometryType = OGR_L_GetGeomType(layer);
    info.fidColumn = OGR_L_GetFIDColumn(layer);
    info.geometryColumn = OGR_L_GetGeometryColumn(layer);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
      OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
      // The default is null when the field has none, and it is stored as an empty string then.
      const char *def = OGR_Fld_GetDefault(f);
      info.fields.push_back({OGR_Fld_GetNameRef(f), OGR_Fld_GetType(f), def ? def : "",
                             OGR_Fld_GetAlternativeNameRef(f), OGR_Fld_GetSubType(f),
                             OGR_Fld_GetWidth(f), OGR_Fld_IsNullable(f) != 0,
                             OGR_Fld_GetPrecision(f)});
    }
    OGR_L_ResetReading(layer);
    // Each feature comes back owned by the caller. It is copied into out and destroyed at the end
    // of the loop body.
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      Feature out;
      for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
        if (OGR_F_IsFieldSetAndNotNull(feature, i)) {
          OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
          out.values[OGR_Fld_GetNameRef(f)] = OGR_F_GetFieldAsString(feature, i);
          // Only integer, 64-bit integer and real fields get a double in numbers. Strings and
          // dates appear in values alone.
          if (OGR_Fld_GetType(f) == OFTInteger || OGR_Fld_GetType(f) == OFTInteger64 ||
              OGR_Fld_GetType(f) == OFTReal)
            out.numbers[OGR_Fld_GetNameRef(f)] = OGR_F_GetFieldAsDouble(feature, i);
        }
      // The geometry is borrowed from the feature and is released with it, not separately.
      OGRGeometryH g = OGR_F_GetGeometryRef(feature);
      if (g) {
        out.hasGeometry = true;
        out.hasM = OGR_G_IsMeasured(g);
        std::vector<OGRGeometryH> polygons;
        // A multipolygon is split into its polygons. Anything else is taken as one polygon whose
        // sub-geometries are its rings. For example, a multipolygon holding one closed triangle
        // gives one ring of 4 points.
        if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbMultiPolygon)
          for (int p = 0; p < OGR_G_GetGeometryCount(g); ++p)
            polygons.push_back(OGR_G_GetGeometryRef(g, p));
        else
          polygons.push_back(g);
        for (OGRGeometryH poly : polygons)
          for (int r = 0; r < OGR_G_GetGeometryCount(poly); ++r) {
            OGRGeometryH ring = OGR_G_GetGeometryRef(poly, r);
            std::vector<XYZ> points;
            for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
              points.push_back({OGR_G_GetX(ring, i), OGR_G_GetY(ring, i), OGR_G_GetZ(ring, i)});
            out.rings.push_back(points);
          }
      }
      info.features.push_back(out);
      OGR_F_Destroy(feature);
    }
  }
  GDALClose(ds);
  return info;
}

} // namespace gdbtest
