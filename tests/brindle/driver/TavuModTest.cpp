// The surface model builder object: construction, time stamps, copies into the
// model directory, and the build sequence up to the processing of the mesh.
#include "brindle/driver/TavuMod.h"
#include "brindle/driver/GenerationJob.h"

#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "support/PreparationFixtures.h"

#include "brindle/mesh/triangulators/CM2Triangulator.h"
#include "brindle/mesh/triangulators/TriangleTriangulator.h"
#include "brindle/output/exporters/GeodatabaseExporter.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/output/exporters/ShapefileExporter.h"
#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

namespace tavu_mod_test {

namespace {

using e2e::InFolder;

TEST(TavuMod, ConstructorsSetShiftsAndFixedValues)
{
    TavuMod a(1, 10.0, 20.0, 0.5);
    EXPECT_DOUBLE_EQ(a.getShift().x, 10.0);
    EXPECT_DOUBLE_EQ(a.getShift().y, 20.0);
    EXPECT_DOUBLE_EQ(a.getZshift(), 0.5);
    EXPECT_EQ(a.getDebuglevel(), 1);
    EXPECT_EQ(a.getExchangeLabel(), "TavuSurf");
    EXPECT_EQ(a.getModelDirectory(), "");

    TavuMod b(3);
    EXPECT_DOUBLE_EQ(b.getShift().x, 0.0);
    EXPECT_DOUBLE_EQ(b.getShift().y, 0.0);
    EXPECT_DOUBLE_EQ(b.getZshift(), 0.0);
    EXPECT_EQ(b.getDebuglevel(), 3);
}

TEST(TavuMod, LogTimeOnlyWithDebugLevel)
{
    time_t stamp = 42;
    testing::internal::CaptureStdout();
    TavuMod(0).logTime("start model preparation at ", stamp);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(stamp, 42);

    testing::internal::CaptureStdout();
    TavuMod(1).logTime("start model preparation at ", stamp);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(stamp, 42);
    const std::string expected = std::string(46, '#') + "\nstart model preparation at " + std::ctime(&stamp) + "\n";
    EXPECT_EQ(out, expected);
}

TEST(TavuMod, CopyReplacesAndMissingSourceRaises)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    dir.write("src.xml", "new");
    dir.write("out.model/table.xml", "old content");
    // The model directory is known once the build has set its names.
    TavuMod mod(0);
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    mod.InitSim(2, 0, 1, "m", "", "out", 1, 20, 0.1, 1, 0.1, 4, 50, 4, 1, 0.3, 0, 0, "m");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mod.getModelDirectory(), "out.model");

    mod.copyToModelDirectory("src.xml", "table.xml");
    EXPECT_EQ(e2e::readFile(dir.path() / "out.model/table.xml"), "new");
    EXPECT_THROW(mod.copyToModelDirectory("nothing.xml", "city.xml"), boost::filesystem::filesystem_error);
}

// The exporters come after the copies and the spacing block: the shapefile
// exporter first, then the geodatabase exporter, each initialised; then the
// preparation runs (and fails here on the class table).
TEST(TavuMod, InitSimCreatesTheRequestedExportersInListOrder)
{
    struct Row {
        int shapefile;
        int geodatabase;
        std::vector<std::string> kinds;
    };
    const std::vector<Row> rows = {{1, 0, {"shape"}}, {0, 1, {"gdb"}}, {1, 1, {"shape", "gdb"}}, {-1, 0, {"shape"}},
                                   {0, 0, {}}};
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        dir.write("m.def/city.xml", "<MERONDAL/>\n");
        dir.write("m.def/table.xml", "t");
        dir.write("m.def/polyg.xml", "p");
        dir.mkdir("out.model");
        TavuMod mod(0, 1, 2, 3);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        const int status = mod.InitSim(1, row.shapefile, row.geodatabase, "m", "dgm", "out", 0.5, 30, 0.05, 0.2, 0.3,
                                       2.5, 50, 4, 1, 0.3, 0, 0, "h");
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(status, 1);
        std::vector<std::string> kinds;
        for (AbstractTriangleNetExporter* e : mod.exporters) {
            if (dynamic_cast<ShapefileExporter*>(e))
                kinds.push_back("shape");
            else if (dynamic_cast<GeodatabaseExporter*>(e))
                kinds.push_back("gdb");
        }
        EXPECT_EQ(kinds, row.kinds);
        // Initialised: the geodatabase exporter has created both geodatabases.
        const bool gdb = row.geodatabase != 0;
        EXPECT_EQ(e2e::fs::exists(dir.path() / "out.model/Model2D.gdb"), gdb);
        EXPECT_EQ(e2e::fs::exists(dir.path() / "out.model/Result2D.gdb"), gdb);
        // The preparation ran and failed on the class table; nothing was read.
        ASSERT_FALSE(e2e::faults(rec).empty());
        for (const auto& n : rec.notes())
            EXPECT_NE(n.type, "phase");
        EXPECT_EQ(mod.triangleNet.outputDirectory, "out.model");
        EXPECT_EQ(mod.getModelName(), "m");
        EXPECT_EQ(mod.getElevationDataDirectory(), "dgm");
        EXPECT_EQ(mod.getHouseConnectionMode(), "h");
        EXPECT_EQ(mod.getModelOutputName(), "out");
        const SpacingParameters& s = mod.getSpacing();
        EXPECT_DOUBLE_EQ(s.resolution, 0.5);
        EXPECT_DOUBLE_EQ(s.superbinSpacing, 30);
        EXPECT_DOUBLE_EQ(s.criticalNodeShiftDistance, 0.05);
        EXPECT_DOUBLE_EQ(s.generalizationDistance, 0.2);
        EXPECT_DOUBLE_EQ(s.generalizationDistanceEdges, 0.3);
        EXPECT_DOUBLE_EQ(s.interpolationSpacing, 2.5);
        EXPECT_DOUBLE_EQ(s.holePointDistance, 0.01);
    }
}

TEST(TavuMod, InitSimStopsAtFirstMissingInputInFixedOrder)
{
    struct Row {
        std::vector<std::string> present;
        std::string missing;
    };
    const std::vector<Row> rows = {{{}, "city.xml"},
                                   {{"table.xml", "polyg.xml"}, "city.xml"},
                                   {{"city.xml", "polyg.xml"}, "table.xml"},
                                   {{"city.xml", "table.xml"}, "polyg.xml"}};
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        for (const std::string& f : row.present) dir.write("m.def/" + f, "x");
        dir.mkdir("out.model");
        TavuMod mod(0);
        tidewell::Recorder rec;
        testing::internal::CaptureStdout();
        EXPECT_EQ(mod.InitSim(2, 0, 1, "m", "", "out", 1, 20, 0.1, 1, 0.1, 4, 50, 4, 1, 0.3, 0, 0, "m"), 1);
        const std::string text = "The file m.def/" + row.missing + " is expected but does not exist";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");
        ASSERT_EQ(rec.notes().size(), 1u);
        EXPECT_EQ(rec.notes()[0].type, "fault");
        EXPECT_EQ(rec.notes()[0].text, text);
        EXPECT_TRUE(e2e::listFiles(dir.path() / "out.model").empty()) << row.missing;
    }
}

} // namespace

namespace {

// A small model with a boundary and one house, prepared with the stand-in
// repair passes; the build then reaches the choice of the triangulator.
struct Built {
    int status;
    std::string out;
    std::vector<tidewell::Note> notes;
};

Built buildSmallModel(TavuMod& mod, e2e::TempDir& dir, int triangulator, bool street = false)
{
    std::vector<prepfix::PolygonInput> polygons = {prepfix::boundary(1, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}),
                                                  prepfix::house(2, {{10, 10}, {20, 10}, {20, 20}, {10, 20}})};
    if (street)
        polygons.push_back(prepfix::PolygonInput{"streets", 3, {{2, 25}, {8, 25}}, 2, ""});
    prepfix::writeModel(dir, polygons, "x;y;z\n5;5;10\n35;25;11\n15;15;12\n");
    dir.mkdir("out.model");
    mod.repairPasses = prepfix::standInRepairPasses();
    prepfix::repairCalls().clear();
    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    const int status =
        mod.InitSim(triangulator, 0, 0, "m", "dgm", "out", 1.0, 20, 0.1, 0.3, 0.3, 25, 50, 4, 1, 0.3, 0, 0, "m");
    return Built{status, testing::internal::GetCapturedStdout(), rec.notes()};
}

std::vector<std::string> faultsOf(const Built& b)
{
    return e2e::noteTexts(b.notes, "fault");
}

TEST(TavuMod, InitSimPreparesTheModelThenStopsWithoutAUsableTriangulator)
{
    // The stop is the last line of standard output and the host's error.
    struct Row {
        int triangulator;
        std::string stop;
        bool innerPoint;    // inner points are sought for the Triangle library only
    };
    const std::vector<Row> rows = {
        {3, "no valid triangulator chosen", false},
        {0, "no valid triangulator chosen", false},
    };
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        TavuMod mod(0);
        const Built b = buildSmallModel(mod, dir, row.triangulator);
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.out, "\n--> start reading node_file\nstart make_output_spacing\n--> output of original points\n" +
                             row.stop + "\n");
        EXPECT_EQ(faultsOf(b), std::vector<std::string>{row.stop});
        // The whole preparation ran: its boundary file and its data are there.
        EXPECT_EQ(e2e::listFiles(dir.path() / "out.model"),
                  (std::vector<std::string>{"HYDROMODEL.DAT", "boundary.xy", "city.xml", "polyg.xml", "table.xml"}));
        EXPECT_EQ(mod.origPoints.getCount(), 3);
        ASSERT_EQ(mod.polygonReader.polygons.size(), 2u);
        EXPECT_EQ(mod.polygonReader.polygons[1].hasInnerPoint, row.innerPoint) << row.triangulator;
        EXPECT_EQ(prepfix::repairCalls().size(), 5u);
        // The preparation limited the superbin spacing in its own copy only.
        EXPECT_DOUBLE_EQ(mod.getSpacing().superbinSpacing, 20.0);
    }
}

TEST(TavuMod, InitSimDebugLinesAndStampsAroundThePreparation)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    TavuMod mod(1);
    const Built b = buildSmallModel(mod, dir, 3);
    EXPECT_EQ(b.status, 1);
    const std::string head = "[TavuMod::InitSim] Building the model for the sewer system\n"
                             "process hydromodel ...\n\n"
                             "[TavuMod::InitSim] Ready building the model for the sewer system\n"
                             "[TavuMod::InitSim] Building 2D surface model\n" +
                             std::string(46, '#') + "\nstart model preparation at ...";
    EXPECT_EQ(b.out.substr(0, head.size()), head);
    const std::string tail = "finish model preparation at ...";
    const std::size_t finish = b.out.find(std::string(46, '#') + "\n" + tail);
    ASSERT_NE(finish, std::string::npos);
    EXPECT_GT(finish, b.out.find("finished outputting data for triangulation..."));
    // The stamp (date and empty line) and then the stop.
    const std::string end = "\n\nno valid triangulator chosen\n";
    ASSERT_GT(b.out.size(), end.size());
    EXPECT_EQ(b.out.substr(b.out.size() - end.size()), end);
    EXPECT_TRUE(e2e::fs::exists(dir.path() / "pol114.dat"));
}

// Exporters already in the list are initialised in list order; the first
// failure stops the build before the preparation.
class InitExporter : public AbstractTriangleNetExporter {
public:
    InitExporter(std::vector<std::string>& log, int result) : log_(log), result_(result) {}
    int init(const std::string& directory, const std::string& name) override
    {
        log_.push_back(directory + " " + name);
        return result_;
    }
    int exportTopo(TriangleNet&) override { return 0; }
    int exportTopo4(TriangleNet&) override { return 0; }
    int exportTopoDecimated(TriangleNet&) override { return 0; }
    int exportHouses(PolygonFileReader&, std::vector<PolygonNode>&, std::vector<int>&) override { return 0; }

private:
    std::vector<std::string>& log_;
    int result_;
};

TEST(TavuMod, InitSimStopsAtTheFirstExporterThatFailsToInitialise)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    std::vector<std::string> log;
    TavuMod mod(0);
    mod.exporters = {new InitExporter(log, 0), new InitExporter(log, 2), new InitExporter(log, 0)};
    const Built b = buildSmallModel(mod, dir, 3);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"out.model out", "out.model out"}));
    EXPECT_EQ(b.out, "Intialization of export failed\n");
    EXPECT_EQ(faultsOf(b), std::vector<std::string>{"Intialization of export failed"});
    EXPECT_TRUE(prepfix::repairCalls().empty());
}

} // namespace

namespace {

// With either triangulator the prepared model is meshed, refined, processed
// and written. The house is a hole: the Triangle library gets its
// inner point, the cm2 mesher its clockwise ring. The written mesh covers the
// boundary without the house.
TEST(TavuMod, InitSimBuildsTheModelWithEitherTriangulator)
{
    // Progress reaches the host once the connection exists.
    if (!Beacon::isAcquired())
        Beacon::acquire(false);
    struct Row {
        int triangulator;
        std::vector<std::string> phases;
        const char* debugFile;  // written only with a debug level
    };
    const std::string kRemoved = "Removed 0 from elevation points closer to breaklines than 0.3 m";
    const std::vector<Row> rows = {
        {1,
         {"Reading node file", "Reading polygon file", kRemoved, "Calculating Z values", "Processing exchange nodes"},
         "m.poly"},
        {2,
         {"Reading node file", "Reading polygon file", "Building triangle mesh", "Refining triangle mesh", kRemoved,
          "Calculating Z values", "Processing exchange nodes"},
         "before_buildMesh.dat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.triangulator);
        e2e::TempDir dir;
        InFolder in(dir.path());
        TavuMod mod(0);
        const Built b = buildSmallModel(mod, dir, row.triangulator);
        EXPECT_EQ(b.status, 0) << b.out;
        EXPECT_TRUE(faultsOf(b).empty());
        for (const char* f : {"X.dat", "Ztriang.dat", "TRIMOD1.dat", "TRIMOD2.dat", "decim.dat", "TRIBOUNDARY.dat",
                              "mesh.ply", "SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat", "HYDROMODEL.DAT",
                              "boundary.xy"})
            EXPECT_TRUE(e2e::fs::exists(dir.path() / "out.model" / f)) << f;

        // The mesh as written: node coordinates of X.dat, corners of TRIMOD2.dat.
        std::istringstream nodesText(e2e::readFile(dir.path() / "out.model/X.dat"));
        std::istringstream trianglesText(e2e::readFile(dir.path() / "out.model/TRIMOD2.dat"));
        int nodeCount = 0;
        int triangleCount = 0;
        int skip = 0;
        nodesText >> nodeCount >> skip >> skip;
        trianglesText >> triangleCount >> skip >> skip;
        ASSERT_GT(triangleCount, 0);
        std::vector<Point2D> nodes(static_cast<std::size_t>(nodeCount));
        double z = 0.0;
        for (Point2D& p : nodes)
            nodesText >> p.x >> p.y >> z;
        double area = 0.0;
        for (int t = 0; t < triangleCount; ++t) {
            int v[3];
            trianglesText >> v[0] >> v[1] >> v[2];
            for (int k : v)
                ASSERT_TRUE(k >= 0 && k < nodeCount);
            const Point2D a = nodes[v[0]], bb = nodes[v[1]], c = nodes[v[2]];
            const double twice = (bb - a).cross(c - a);
            EXPECT_GT(twice, 0.0);
            const Point2D centre((a.x + bb.x + c.x) / 3.0, (a.y + bb.y + c.y) / 3.0);
            EXPECT_FALSE(centre.x > 10 && centre.x < 20 && centre.y > 10 && centre.y < 20) << centre;
            area += 0.5 * twice;
        }
        EXPECT_NEAR(area, 40.0 * 30.0 - 10.0 * 10.0, 1e-3);

        std::vector<std::string> phases;
        std::vector<double> progress;
        for (const tidewell::Note& n : b.notes) {
            if (n.type == "phase")
                phases.push_back(n.text);
            if (n.type == "progress" && n.percent > 2.5 - 1e-12 && n.percent < 7.0 + 1e-12)
                progress.push_back(n.percent);
        }
        EXPECT_EQ(phases, row.phases);
        if (row.triangulator == 2) {
            // The meshing reports from 2.5 to 4.5 %, the refinement on to 7 %.
            ASSERT_GE(progress.size(), 4u);
            EXPECT_DOUBLE_EQ(progress.back(), 7.0);
            EXPECT_NE(std::find(progress.begin(), progress.end(), 4.5), progress.end());
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        }
        // The last note is the progress of 100 per cent.
        ASSERT_FALSE(b.notes.empty());
        EXPECT_EQ(b.notes.back().type, "progress");
        EXPECT_DOUBLE_EQ(b.notes.back().percent, 100.0);
        // After a successful build the model data is released.
        EXPECT_TRUE(mod.triangleNet.triangleList.empty());
        EXPECT_TRUE(mod.polygonReader.polygons.empty());
        EXPECT_TRUE(mod.polygonNodes.empty());
        EXPECT_EQ(mod.origPoints.getCount(), 0);
        EXPECT_TRUE(mod.exporters.empty());
        // Debug files only with a debug level.
        for (const char* f : {"m.def/1.area", "m.def/myareas.txt", "m.def/opolys.txt", row.debugFile})
            EXPECT_FALSE(e2e::fs::exists(dir.path() / f)) << f;
    }
}

// With the cm2 mesher and a debug level its records and meshes are written;
// one that cannot be written fails its pass and the build.
TEST(TavuMod, InitSimCm2DebugFilesAndAFailedPass)
{
    struct Row {
        const char* blocked;  // a folder in the place of this file
        std::vector<std::string> faults;
    };
    const std::vector<Row> rows = {
        {"", {}},
        {"before_buildMesh.dat", {"ERROR: could not write file before_buildMesh.dat", "Error during triangulation"}},
        {"refineMesh.ply", {"ERROR: could not write file refineMesh.ply", "Error during triangulation"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.blocked);
        e2e::TempDir dir;
        InFolder in(dir.path());
        if (*row.blocked)
            dir.mkdir(row.blocked);
        TavuMod mod(1);
        const Built b = buildSmallModel(mod, dir, 2);
        EXPECT_EQ(b.status, *row.blocked ? 1 : 0);
        EXPECT_EQ(faultsOf(b), row.faults);
        if (*row.blocked)
            continue;
        for (const char* f : {"before_buildMesh.dat", "after_buildMesh.dat", "buildMesh.ply", "before_refineMesh.dat",
                              "after_refineMesh.dat", "refineMesh.ply", "m.def/1.area", "m.def/opolys.txt"})
            EXPECT_TRUE(e2e::fs::exists(dir.path() / f)) << f;
        EXPECT_FALSE(e2e::fs::exists(dir.path() / "m.poly"));
    }
}

} // namespace

namespace {

// Debug level 1: the pass lines, the area file of the first pass, the raster
// and the breakline dump; each of them that cannot be written fails the build
// with its path.
TEST(TavuMod, InitSimDebugFilesOfTheTriangulationPasses)
{
    struct Row {
        const char* blocked;  // a folder in the place of this file
        std::vector<std::string> faults;
    };
    const std::vector<Row> rows = {
        {"", {}},
        {"m.def/1.area", {"ERROR: could not create file m.def/1.area", "Error: asigning target Areas to Triangle mesh failed"}},
        {"m.def/myareas.txt", {"Cannot write file m.def/myareas.txt"}},
        {"m.def/opolys.txt", {"Cannot write file m.def/opolys.txt"}},
        {"m.1.node", {"Error during triangulation"}},
    };
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        if (*row.blocked)
            dir.mkdir(row.blocked);
        TavuMod mod(1);
        const Built b = buildSmallModel(mod, dir, 1, true);
        EXPECT_EQ(b.status, *row.blocked ? 1 : 0) << row.blocked;
        const std::vector<std::string> faults = faultsOf(b);
        ASSERT_GE(faults.size(), row.faults.size()) << row.blocked;
        // The last faults; a blocked debug file of the triangulator is reported
        // by the triangulator first.
        EXPECT_EQ(std::vector<std::string>(faults.end() - static_cast<long>(row.faults.size()), faults.end()),
                  row.faults)
            << row.blocked;
        if (*row.blocked)
            continue;

        std::size_t at = 0;
        for (const std::string& line : {std::string("triangulation: iteration 1 of  2\n"),
                                        std::string(46, '#') + "\nstart triangulation at ...",
                                        std::string(46, '#') + "\nfinish triangulation at ...",
                                        std::string(46, '#') + "\nstart working with triangle mesh at ...",
                                        std::string(46, '#') + "\nfinish working with triangle mesh at ...",
                                        std::string("triangulation: iteration 2 of  2\n"),
                                        std::string(46, '#') + "\nstart triangulation at ...",
                                        std::string(46, '#') + "\nfinish triangulation at ...",
                                        std::string(46, '#') + "\nstart working with triangle mesh at ...",
                                        std::string(46, '#') + "\nfinish working with triangle mesh at ..."}) {
            const std::size_t found = b.out.find(line, at);
            ASSERT_NE(found, std::string::npos) << line;
            at = found + line.size();
        }
        // The street's id, each followed by two blanks.
        EXPECT_EQ(e2e::readFile(dir.path() / "m.def/opolys.txt"), "1\n3  \n");
        const std::string areas = e2e::readFile(dir.path() / "m.def/myareas.txt");
        EXPECT_EQ(areas.substr(0, 6), "15 11 ");
        const std::string perTriangle = e2e::readFile(dir.path() / "m.def/1.area");
        const int count = std::stoi(perTriangle);
        EXPECT_GT(count, 0);
        EXPECT_EQ(std::count(perTriangle.begin(), perTriangle.end(), '\n'), count + 1);
        EXPECT_TRUE(e2e::fs::exists(dir.path() / "m.poly"));
        EXPECT_TRUE(e2e::fs::exists(dir.path() / "m.2.ele"));
    }
}

} // namespace

namespace {

// ---- The example town with both triangulators --------------------------------

struct TownBuild {
    int status = -1;
    std::vector<tidewell::Note> notes;
    std::unique_ptr<TavuMod> mod;
};

// The example town, meshed in process with the control file's settings and the
// given triangulator: the steps of the build up to the refined mesh (the build
// itself releases the mesh once it has written the model).
TownBuild buildExampleTown(int triangulator)
{
    TownBuild b;
    e2e::TempDir dir;
    dir.copyIn(std::string(SOURCE_ROOT_DIR) + "/examples/town", "town");
    InFolder in(dir.path() / "town");
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file("control.xml"));
    GenerationJob job;
    job.setModelOutputName("out");
    job.setDefaults();
    EXPECT_EQ(job.readControlFile(doc.child("MERONDAL").child("modules").child("TavuModModule")), 0);
    EXPECT_EQ(job.createModelDirectory("out.model"), 0);
    b.mod.reset(new TavuMod(job.debuglevel, job.xshift, job.yshift, job.zshift));
    TavuMod& mod = *b.mod;
    mod.modelName = job.modelname;
    mod.elevationDataDirectory = job.elevation_data_directory;
    mod.houseConnectionMode = job.modus_houseconnections;
    mod.modelOutputName = "out";
    mod.modelDirectory = "out.model";
    mod.triangleNet.outputDirectory = "out.model";
    SpacingParameters spacing;
    setDefaultSpacings(spacing, job.resolution);
    spacing.superbinSpacing = job.spacing.superbinSpacing;
    spacing.criticalNodeShiftDistance = job.spacing.criticalNodeShiftDistance;
    spacing.generalizationDistance = job.spacing.generalizationDistance;
    spacing.generalizationDistanceEdges = job.spacing.generalizationDistanceEdges;
    spacing.interpolationSpacing = job.spacing.interpolationSpacing;

    tidewell::Recorder rec;
    testing::internal::CaptureStdout();
    AreaGrid grid;
    b.status = mod.prepareModel(spacing, job.zshift, triangulator == 1, grid);
    std::unique_ptr<AbstractTriangulator> mesher;
    if (triangulator == 1)
        mesher.reset(new TriangleTriangulator(0, false));
    else
        mesher.reset(new CM2Triangulator(0, false));
    if (b.status == 0)
        b.status = mesher->buildMesh(mod.polygonReader, mod.polygonNodes, mod.triangleNet, job.maxtrianglesize,
                                     mod.modelName);
    if (b.status == 0) {
        std::vector<PolygonNode> resolutionNodes;
        prepareResolutionPolygons(resolutionNodes, mod.resolutionPolygons, Point2D(0.0, 0.0));
        b.status = mod.triangleNet.assignGridValues(grid, mod.polygonReader, mod.resolutionPolygons, resolutionNodes,
                                                    mod.modelName + ".def/1.area", job.maxtrianglesize, false);
    }
    if (b.status == 0)
        b.status = mesher->refineMesh(mod.triangleNet, job.maxtrianglesize, mod.modelName);
    testing::internal::GetCapturedStdout();
    b.notes = rec.notes();
    return b;
}

// The example town meshed by both triangulators. The domain is the inside of
// the boundary without the houses and walls, courtyards meshed (the rings'
// own crossing numbers tell). The cm2 mesh covers exactly that. The Triangle
// library carves each house from its hole point only as far as segments let
// it, so pockets cut off inside a house (by an overlapping annex, by a curb
// through it) stay meshed there; its triangles in the domain cover the same
// area as the cm2 mesh.
TEST(TavuMod, ExampleTownDomainOfTheCm2TriangulatorAgreesWithTheTriangleLibrary)
{
    if (!Beacon::isAcquired())
        Beacon::acquire(false);
    const TownBuild library = buildExampleTown(1);
    const TownBuild cm2 = buildExampleTown(2);
    for (const TownBuild* b : {&library, &cm2}) {
        EXPECT_EQ(b->status, 0);
        EXPECT_TRUE(e2e::noteTexts(b->notes, "fault").empty());
    }

    const TavuMod& mod = *cm2.mod;
    const std::vector<PolygonNode>& nodes = mod.polygonNodes;
    // Crossing number of p over the ring's nodes (the closed rings hold only
    // nodes in use, in the frame of the mesh).
    auto inRing = [&nodes](const Polygon& polygon, Point2D p) {
        bool in = false;
        for (std::size_t k = 0; k + 1 < polygon.ring.size(); ++k) {
            const PolygonNode& a = nodes[static_cast<std::size_t>(polygon.ring[k])];
            const PolygonNode& b = nodes[static_cast<std::size_t>(polygon.ring[k + 1])];
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
                in = !in;
        }
        return in;
    };
    auto inside = [&mod, &inRing](Point2D p, std::initializer_list<int> types) {
        for (const Polygon& polygon : mod.polygonReader.polygons) {
            if (!polygon.active || polygon.ring.size() < 4)
                continue;
            if (std::find(types.begin(), types.end(), polygon.type) != types.end() && inRing(polygon, p))
                return true;
        }
        return false;
    };
    auto inDomain = [&inside](Point2D p) {
        return inside(p, {PolygonBoundary}) &&
               (!inside(p, {PolygonHouse, PolygonWall}) || inside(p, {PolygonCourtyard}));
    };

    const TriangleNet& net = mod.triangleNet;
    ASSERT_GT(net.triangleCount, 1000);
    double area = 0.0;
    for (const MeshTriangle& t : net.triangleList) {
        const Point2D c = t.centroidPoint + net.origin;
        EXPECT_TRUE(inDomain(c)) << c;
        EXPECT_GT(t.area, 0.0f);
        area += t.area;
    }
    double libraryArea = 0.0;
    const TriangleNet& other = library.mod->triangleNet;
    for (const MeshTriangle& t : other.triangleList) {
        if (inDomain(t.centroidPoint + other.origin))
            libraryArea += t.area;
    }
    EXPECT_NEAR(area, libraryArea, 1e-6 * libraryArea);

    // Every input edge is a mesh edge, but the ones sent to the host as left
    // out (here: edges inside houses).
    std::set<std::pair<int, int>> edges;
    for (const MeshTriangle& t : net.triangleList) {
        for (int k = 0; k < 3; ++k) {
            const int a = t.vertices[(k + 1) % 3];
            const int b = t.vertices[(k + 2) % 3];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    }
    std::vector<tidewell::Span> leftOut;
    std::size_t shapes = 0;
    for (const tidewell::Note& n : cm2.notes) {
        if (n.type != "shape" || n.text != "Input segments not considered in model")
            continue;
        ++shapes;
        leftOut.insert(leftOut.end(), n.spans.begin(), n.spans.end());
    }
    EXPECT_EQ(shapes, 2u);  // once per pass
    auto listed = [&leftOut](Point2D a, Point2D b) {
        auto at = [](const tidewell::Spot& s, Point2D p) {
            return std::fabs(s.x - p.x) < 1e-6 && std::fabs(s.y - p.y) < 1e-6;
        };
        for (const tidewell::Span& s : leftOut) {
            if ((at(s.start, a) && at(s.end, b)) || (at(s.start, b) && at(s.end, a)))
                return true;
        }
        return false;
    };
    std::size_t kept = 0;
    for (const LineSegment& s : net.segmentList) {
        if (edges.count({s.nodeA, s.nodeB}) != 0) {
            ++kept;
            continue;
        }
        const Point2D a = net.nodeList[static_cast<std::size_t>(s.nodeA)].location + net.origin;
        const Point2D b = net.nodeList[static_cast<std::size_t>(s.nodeB)].location + net.origin;
        EXPECT_TRUE(listed(a, b)) << a << " - " << b;
        EXPECT_FALSE(inDomain(Point2D((a.x + b.x) / 2, (a.y + b.y) / 2))) << a << " - " << b;
    }
    EXPECT_GT(kept, net.segmentList.size() * 9 / 10);
}

} // namespace

} // namespace tavu_mod_test
