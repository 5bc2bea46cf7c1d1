#pragma once
// The entries that a run writes at the top of its model folder <name>.model,
// each named here once. The writers take their names from here, and what a
// folder at the model's name holds is told from the same list
// (writtenEntry): an entry of another name, or of another kind, no run
// wrote.

#include <string>

namespace modelfile {

// Files, each written by the step named.
inline constexpr const char controlCopy[] = "config.xml";          // the run: a copy of its control file
// The copies of the three input files are named by cityFileName,
// tableFileName and polygonFileName (brindle/services/DefaultNames.h).
inline constexpr const char boundary[] = "boundary.xy";            // the model preparation
inline constexpr const char nodes[] = "X.dat";                     // the model files
inline constexpr const char triangleValues[] = "Ztriang.dat";
inline constexpr const char neighbours[] = "TRIMOD1.dat";
inline constexpr const char vertices[] = "TRIMOD2.dat";
inline constexpr const char decimation[] = "decim.dat";
inline constexpr const char triangleBoundaries[] = "TRIBOUNDARY.dat";
inline constexpr const char contrast[] = "Topocontrast.xyz";       // with a debug level above 0
inline constexpr const char kalvor[] = "kalvor.dat";
inline constexpr const char mesh[] = "mesh.ply";
inline constexpr const char controlSections[] = "control_sections.dat";
inline constexpr const char smoothingCircles[] = "alphas_circle.dat";    // the elevations, with a debug level above 0
inline constexpr const char smoothingEllipses[] = "alphas_ellipse.dat";
inline constexpr const char elevationExceptions[] = "zexception.dat";
inline constexpr const char tinyTriangles[] = "TinyTriangles.dat";  // the mesh statistics, with a debug level above 0
inline constexpr const char manholes[] = "SEWER-SURF_NODES.dat";    // the exchange nodes of the sewer coupling
inline constexpr const char inlets[] = "SURF-SEWER_NODES.dat";
inline constexpr const char hydroModel[] = "HYDROMODEL.DAT";        // the sewer model

// The shapefile layers: <model name><layer>.shp, with the index .shx and the
// table .dbf that shapelib writes beside it (the model name is that of the
// model folder without ".model").
inline constexpr const char topoLayer[] = "_Topo";
inline constexpr const char topo4Layer[] = "_Topo4";
inline constexpr const char topoDecimatedLayer[] = "_Topo_decimated";
inline constexpr const char wallsLayer[] = "_Houses_Walls";
inline constexpr const char roofsLayer[] = "_Houses_Roofs";
inline constexpr const char shapefileMain[] = ".shp";

// The geodatabases: folders.
inline constexpr const char modelDatabase[] = "Model2D.gdb";
inline constexpr const char resultDatabase[] = "Result2D.gdb";

// What a run writes under a name at the top of a model folder.
enum class Kind { None, File, Folder };

// What a run writes under name at the top of the model folder directoryName
// ("<model name>.model"): a file, a folder, or nothing.
Kind writtenEntry(const std::string& name, const std::string& directoryName);

} // namespace modelfile
