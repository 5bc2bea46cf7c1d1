// The model preparation as a whole: the sequence of its steps on a small
// model, what it hands over (nodes, elevation points, area raster, boundary
// file, hole heights and inner points), its failures and its debug files.
#include "brindle/driver/TavuMod.h"

#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "support/PreparationFixtures.h"

#include "Common/Random.h"
#include "platform/tidewell/Tidewell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace prepare_model_test {

namespace {

using e2e::InFolder;
using prepfix::PolygonInput;

// The model: a 40 x 30 boundary, a 10 x 10 house with a 4 x 4 courtyard, all
// given counter-clockwise, moved by the given amount. Elevation points on a 5 m
// lattice inside the boundary at z 10, three points on house corners a little
// higher, and three points outside the boundary (one of them inside the model
// box, which is the boundary's box grown by 1.1 m).
std::vector<PolygonInput> townPolygons(Point2D d)
{
    auto at = [d](double x, double y) { return Point2D(x + d.x, y + d.y); };
    return {prepfix::boundary(1, {at(100, 200), at(140, 200), at(140, 230), at(100, 230)}),
            prepfix::house(2, {at(110, 210), at(120, 210), at(120, 220), at(110, 220)}),
            prepfix::courtyard(3, {at(113, 213), at(117, 213), at(117, 217), at(113, 217)})};
}

std::string townPoints(Point2D d)
{
    std::string text = "x;y;z\n";
    auto line = [&](double x, double y, const char* z) {
        text += std::to_string(x + d.x) + ";" + std::to_string(y + d.y) + ";" + z + "\n";
    };
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 6; ++j)
            line(102.5 + 5 * i, 202.5 + 5 * j, "10");
    line(110, 210, "10.0001");
    line(120, 210, "10.0002");
    line(120, 220, "10.0003");
    line(95, 195, "10");
    line(99.5, 220, "10");
    line(145, 220, "10");
    return text;
}

struct Prepared {
    int status;
    std::string out;
    std::vector<tidewell::Note> notes;
};

Prepared prepare(TavuMod& mod, AreaGrid& grid, bool triangleTriangulator = true)
{
    tidewell::Recorder rec;
    restartRandom();
    testing::internal::CaptureStdout();
    const int status = mod.prepareModel(prepfix::spacing(), mod.zshift, triangleTriangulator, grid);
    return Prepared{status, testing::internal::GetCapturedStdout(), rec.notes()};
}

std::vector<std::string> faultTexts(const Prepared& p)
{
    return e2e::noteTexts(p.notes, "fault");
}

TEST(PrepareModel, HandsOverTheCleanedModelInTheFrameOfTheMesh)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    prepfix::writeModel(dir, townPolygons(Point2D(0, 0)), townPoints(Point2D(0, 0)));
    TavuMod mod(0);
    prepfix::setUp(mod, dir);
    AreaGrid grid;
    const Prepared p = prepare(mod, grid);

    ASSERT_EQ(p.status, 0) << p.out;
    // At debug level 0 only the lines written at every level.
    EXPECT_EQ(p.out, "\n--> start reading node_file\nstart make_output_spacing\n--> output of original points\n");
    ASSERT_GE(p.notes.size(), 3u);
    EXPECT_EQ(p.notes[0].text, "Reading node file");
    EXPECT_EQ(p.notes[1].text, "Reading polygon file");
    // One house: the hole-height progress starts at 1.5.
    EXPECT_EQ(p.notes[2].type, "progress");
    EXPECT_DOUBLE_EQ(p.notes[2].percent, 1.5);
    EXPECT_EQ(p.notes.size(), 3u);

    // The repair passes: crossing, snapping, crossing, snapping with half the
    // tolerance, crossing with none; on the box at the local origin.
    const std::vector<prepfix::RepairCall>& calls = prepfix::repairCalls();
    ASSERT_EQ(calls.size(), 5u);
    const std::string kinds = {calls[0].pass, calls[1].pass, calls[2].pass, calls[3].pass, calls[4].pass};
    EXPECT_EQ(kinds, "cscsc");
    const double expectedTolerance[] = {0.3, 0.3, 0.3, 0.15, 0.0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_DOUBLE_EQ(calls[k].tolerance, expectedTolerance[k]) << k;
        EXPECT_DOUBLE_EQ(calls[k].box.min.x, -1.1);
        EXPECT_DOUBLE_EQ(calls[k].box.min.y, -1.1);
        EXPECT_DOUBLE_EQ(calls[k].box.max.x, 41.1);
        EXPECT_DOUBLE_EQ(calls[k].box.max.y, 31.1);
        if (calls[k].pass == 'c') {
            EXPECT_EQ(calls[k].offset.x, 100.0);
            EXPECT_EQ(calls[k].offset.y, 200.0);
        }
    }

    // Boundary with a node in the middle of each side (spacing 25), then the
    // courtyard; each ring without its closing repeat.
    const std::string expectedBoundary = "        100         200\n"
                                         "        120         200\n"
                                         "        140         200\n"
                                         "        140         215\n"
                                         "        140         230\n"
                                         "        120         230\n"
                                         "        100         230\n"
                                         "        100         215\n"
                                         "        113         213\n"
                                         "        117         213\n"
                                         "        117         217\n"
                                         "        113         217\n";
    EXPECT_EQ(e2e::readFile(dir.path() / "out.model/boundary.xy"), expectedBoundary);

    // The model box grown by 1.1 m, back in model coordinates.
    EXPECT_DOUBLE_EQ(mod.modelBox.min.x, 98.9);
    EXPECT_DOUBLE_EQ(mod.modelBox.min.y, 198.9);
    EXPECT_DOUBLE_EQ(mod.modelBox.max.x, 141.1);
    EXPECT_DOUBLE_EQ(mod.modelBox.max.y, 231.1);

    // Area raster of the second binning run: the first run limited the cell to
    // 32.2 / 10; the second sizes 42.2 x 32.2 with it: 11 rows of 32.2 / 11 and
    // the 15 columns that reach across the box. Nearly flat ground: every value 1.
    EXPECT_EQ(grid.nx, 15);
    EXPECT_EQ(grid.ny, 11);
    EXPECT_NEAR(grid.cellSize, 32.2 / 11, 1e-12);
    EXPECT_DOUBLE_EQ(grid.min.x, 98.9);
    EXPECT_DOUBLE_EQ(grid.min.y, 198.9);
    EXPECT_DOUBLE_EQ(grid.max.x, 141.1);
    EXPECT_DOUBLE_EQ(grid.max.y, 231.1);
    EXPECT_EQ(grid.values, std::vector<double>(15 * 11, 1.0));

    // The 51 points inside the boundary, in model coordinates, in file order.
    ASSERT_EQ(mod.origPoints.getCount(), 51);
    ASSERT_EQ(mod.origPoints.points.size(), 51u);
    EXPECT_EQ(mod.origPoints.points[0].location.x, 102.5);
    EXPECT_EQ(mod.origPoints.points[0].location.y, 202.5);
    EXPECT_EQ(mod.origPoints.points[50].location.x, 120.0);
    EXPECT_EQ(mod.origPoints.points[50].location.y, 220.0);
    EXPECT_DOUBLE_EQ(mod.origPoints.points[50].z, 10.0003);
    EXPECT_EQ(mod.origPoints.points[50].weight, 1);

    // The house: reversed to clockwise, one height per ring entry; its corner
    // (110, 220) has no point within a tenth of the cell and takes the height
    // of the next corner along the ring.
    const Polygon& house = mod.polygonReader.polygons[1];
    ASSERT_EQ(house.ring.size(), 5u);
    const std::vector<Point2D> corners = house.ringPoints(mod.polygonNodes);
    const std::vector<Point2D> expectedCorners = {{110, 210}, {110, 220}, {120, 220}, {120, 210}, {110, 210}};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(corners[k].x, expectedCorners[k].x) << k;
        EXPECT_EQ(corners[k].y, expectedCorners[k].y) << k;
    }
    EXPECT_EQ(house.vertexHeights,
              (std::vector<float>{10.0001f, 10.0003f, 10.0003f, 10.0002f, 10.0001f}));

    // Its inner point lies in the house, outside the courtyard.
    ASSERT_TRUE(house.hasInnerPoint);
    const Point2D q = house.innerPoint;
    EXPECT_TRUE(q.x > 110 && q.x < 120 && q.y > 210 && q.y < 220) << q.x << " " << q.y;
    EXPECT_FALSE(q.x >= 113 && q.x <= 117 && q.y >= 213 && q.y <= 217) << q.x << " " << q.y;

    // Only rings of the boundary carry nodes of the output spacing, each with
    // the boundary's number.
    const Polygon& boundary = mod.polygonReader.polygons[0];
    ASSERT_EQ(boundary.ring.size(), 9u);
    const PolygonNode& middle = mod.polygonNodes[static_cast<std::size_t>(boundary.ring[1])];
    EXPECT_EQ(middle.polygonIndices, std::vector<int>{0});
    EXPECT_EQ(middle.remove, 0);
    EXPECT_EQ(middle.equalp, 0);
    EXPECT_TRUE(mod.breaklineIds.empty());
}

// The same model moved by the configured shift gives the same result once the
// shift is taken off: the hand-over is in the frame of the mesh.
TEST(PrepareModel, ShiftedInputGivesTheSameModel)
{
    struct Run {
        TavuMod mod;
        AreaGrid grid;
        std::string boundary;
        Run(double sx, double sy) : mod(0, sx, sy, 0.0) {}
    };
    auto build = [](Run& run, Point2D d) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        prepfix::writeModel(dir, townPolygons(d), townPoints(d));
        prepfix::setUp(run.mod, dir);
        const Prepared p = prepare(run.mod, run.grid);
        ASSERT_EQ(p.status, 0) << p.out;
        run.boundary = e2e::readFile(dir.path() / "out.model/boundary.xy");
    };
    Run plain(0, 0);
    Run shifted(1000, -2000);
    build(plain, Point2D(0, 0));
    build(shifted, Point2D(1000, -2000));

    EXPECT_EQ(shifted.boundary, plain.boundary);
    ASSERT_EQ(shifted.mod.polygonNodes.size(), plain.mod.polygonNodes.size());
    for (std::size_t k = 0; k < plain.mod.polygonNodes.size(); ++k) {
        const PolygonNode& a = plain.mod.polygonNodes[k];
        const PolygonNode& b = shifted.mod.polygonNodes[k];
        EXPECT_EQ(a.x, b.x) << k;
        EXPECT_EQ(a.y, b.y) << k;
        EXPECT_EQ(a.remove, b.remove) << k;
        EXPECT_EQ(a.equalp, b.equalp) << k;
    }
    ASSERT_EQ(shifted.mod.origPoints.points.size(), plain.mod.origPoints.points.size());
    for (std::size_t k = 0; k < plain.mod.origPoints.points.size(); ++k) {
        EXPECT_EQ(shifted.mod.origPoints.points[k].location.x, plain.mod.origPoints.points[k].location.x) << k;
        EXPECT_EQ(shifted.mod.origPoints.points[k].location.y, plain.mod.origPoints.points[k].location.y) << k;
        EXPECT_EQ(shifted.mod.origPoints.points[k].z, plain.mod.origPoints.points[k].z) << k;
    }
    EXPECT_EQ(shifted.grid.min.x, plain.grid.min.x);
    EXPECT_EQ(shifted.grid.min.y, plain.grid.min.y);
    EXPECT_EQ(shifted.grid.max.x, plain.grid.max.x);
    EXPECT_EQ(shifted.grid.max.y, plain.grid.max.y);
    EXPECT_EQ(shifted.grid.values, plain.grid.values);
    EXPECT_EQ(shifted.mod.modelBox.min.x, plain.mod.modelBox.min.x);
    EXPECT_EQ(shifted.mod.modelBox.max.y, plain.mod.modelBox.max.y);
    const Polygon& a = plain.mod.polygonReader.polygons[1];
    const Polygon& b = shifted.mod.polygonReader.polygons[1];
    EXPECT_EQ(a.innerPoint.x, b.innerPoint.x);
    EXPECT_EQ(a.innerPoint.y, b.innerPoint.y);
    EXPECT_EQ(a.vertexHeights, b.vertexHeights);
}

// Each failure of the preparation: the message (console and host error) and
// the result 1.
TEST(PrepareModel, FailuresReportAndReturnOne)
{
    struct Row {
        const char* name;
        std::vector<PolygonInput> polygons;
        std::string nodeFile;
        std::vector<std::string> faults;
        std::string repairPasses;  // the passes run before the failure
    };
    const std::vector<PolygonInput> town = townPolygons(Point2D(0, 0));
    // A pair of weighted points one on top of the other with elevations 1 m
    // apart: both are dropped, and nothing else lies inside the boundary.
    const std::string droppedPair = "x;y;z;g\n120;215;10;3\n120;215;11;3\n95;195;10;3\n";
    const std::vector<Row> rows = {
        {"HeaderOnly", town, "x;y;z\n", {"No elevation data points provided"}, ""},
        {"NoBoundary",
         {prepfix::house(2, {{110, 210}, {120, 210}, {120, 220}, {110, 220}})},
         townPoints(Point2D(0, 0)),
         {"Input ERROR: no boundary polygon found", "Input polygons must contain at least one boundary polygon"},
         ""},
        {"AllPointsOutside", town, "x;y;z\n95;195;10\n99.5;220;10\n150;250;10\n",
         {"No elevation points found within the model boundary"}, "c"},
        {"AllInsidePointsDropped", town, droppedPair,
         {"No elevation point left because all elevation points are either outside the boundary or cannot be "
          "processed"},
         "cscsc"},
    };
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        prepfix::writeModel(dir, row.polygons, row.nodeFile);
        TavuMod mod(0);
        prepfix::setUp(mod, dir);
        AreaGrid grid;
        const Prepared p = prepare(mod, grid);
        EXPECT_EQ(p.status, 1) << row.name;
        EXPECT_EQ(faultTexts(p), row.faults) << row.name;
        for (const std::string& fault : row.faults)
            EXPECT_NE(p.out.find(fault + "\n"), std::string::npos) << row.name;
        std::string passes;
        for (const prepfix::RepairCall& call : prepfix::repairCalls())
            passes += call.pass;
        EXPECT_EQ(passes, row.repairPasses) << row.name;
        EXPECT_FALSE(e2e::fs::exists(dir.path() / "out.model/boundary.xy")) << row.name;
    }
}

TEST(PrepareModel, MissingNodeDirectoryAndTableAreReported)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    prepfix::writeModel(dir, townPolygons(Point2D(0, 0)), "x;y;z\n1;1;1\n");
    {
        TavuMod mod(0);
        prepfix::setUp(mod, dir);
        mod.elevationDataDirectory = "nothing";
        AreaGrid grid;
        const Prepared p = prepare(mod, grid);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(faultTexts(p), (std::vector<std::string>{
                                     "Could not read from nodefile directory nothing",
                                     "Error in modelprep: Could not read nodefiles from directory nothing"}));
    }
    {
        e2e::fs::remove(dir.path() / "m.def/polyg.xml");
        TavuMod mod(0);
        prepfix::setUp(mod, dir);
        AreaGrid grid;
        const Prepared p = prepare(mod, grid);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(faultTexts(p), std::vector<std::string>{"ERROR: polygonfile m.def/polyg.xml not found"});
        // Nothing is read before the input files are located.
        for (const auto& n : p.notes)
            EXPECT_NE(n.type, "phase");
    }
}


// With the CM2 triangulator no inner point is sought.
TEST(PrepareModel, InnerPointsOnlyForTheTriangleLibrary)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    prepfix::writeModel(dir, townPolygons(Point2D(0, 0)), townPoints(Point2D(0, 0)));
    TavuMod mod(0);
    prepfix::setUp(mod, dir);
    AreaGrid grid;
    const Prepared p = prepare(mod, grid, false);
    ASSERT_EQ(p.status, 0);
    EXPECT_FALSE(mod.polygonReader.polygons[1].hasInnerPoint);
    EXPECT_EQ(mod.polygonReader.polygons[1].innerPoint.x, 0.0);
    EXPECT_EQ(mod.polygonReader.polygons[1].innerPoint.y, 0.0);
}

// Debug level 1: banner, time stamps in order and the ten polygon dumps, all
// in the input frame.
TEST(PrepareModel, DebugLevelWritesStampsAndDumps)
{
    e2e::TempDir dir;
    InFolder in(dir.path());
    prepfix::writeModel(dir, townPolygons(Point2D(5, 7)), townPoints(Point2D(5, 7)));
    TavuMod mod(1, 5, 7, 0);
    prepfix::setUp(mod, dir);
    AreaGrid grid;
    const Prepared p = prepare(mod, grid);
    ASSERT_EQ(p.status, 0) << p.out;

    EXPECT_EQ(p.out.rfind("\n preparation of model before triangulation \n\n", 0), 0u) << p.out.substr(0, 80);
    const std::vector<std::string> stamps = {"start reading node file ...",
                                             "finished reading node file ...",
                                             "finished reading polygon file ...",
                                             "finished reading polygon file, second run, ...",
                                             "finished binning ...",
                                             "finished markin equal points ...",
                                             "finished simplifying polygons ...",
                                             "finished calculating xy box ...",
                                             "finished calculating segments ...",
                                             "finished check for degeneracy ...",
                                             "start making output spacing ...",
                                             "finished making output spacing ...",
                                             "correcting orientation of polygons ... ",
                                             "determination of heights for hole-polygons ...",
                                             "finished determination of heights for hole-polygons ...",
                                             "start outputting data for triangulation ...",
                                             "finished outputting data for triangulation..."};
    std::size_t at = 0;
    for (const std::string& stamp : stamps) {
        // Each stamp: the line of '#', then the text directly followed by the date.
        const std::string head = std::string(46, '#') + "\n" + stamp;
        const std::size_t found = p.out.find(head, at);
        ASSERT_NE(found, std::string::npos) << stamp;
        EXPECT_NE(p.out[found + head.size()], ' ') << stamp;
        at = found + head.size();
    }
    for (const char* line : {"--> binning polygon nodes\n", "--> mark identical points\n", "--> binning nodes\n",
                             "--> calculating the (directional-independent) z-gradient\n",
                             "minimal area = 1 maximum gradient is 0\n", "\n--> determine heights for hole polygons\n",
                             " -> find inner points of hole (h/q) polygons\n"})
        EXPECT_NE(p.out.find(line), std::string::npos) << line;

    std::vector<std::string> dumps;
    for (const std::string& name : e2e::listFiles(dir.path()))
        if (name.rfind("pol", 0) == 0)
            dumps.push_back(name);
    EXPECT_EQ(dumps, (std::vector<std::string>{"pol100.dat", "pol102.dat", "pol103.dat", "pol104.dat", "pol107.dat",
                                               "pol108.dat", "pol110.dat", "pol111.dat", "pol112.dat", "pol114.dat"}));

    // First lines of the first dump: input coordinates with 12 decimals, node,
    // ring position, polygon id, flags and the polygon numbers of the node.
    const std::string first = e2e::readFile(dir.path() / "pol100.dat");
    const std::string firstLines =
        "105.000000000000 207.000000000000           0   0    1      remove=0      equalp=0      __0__\n"
        "145.000000000000 207.000000000000           1   1    1      remove=0      equalp=0      __0__\n";
    EXPECT_EQ(first.substr(0, firstLines.size()), firstLines);
    // Two empty lines after each polygon's lines.
    EXPECT_NE(first.find("__0__\n\n\n115.000000000000 217.000000000000"), std::string::npos);

    // A house corner that no pass moves reads the same in the first and the
    // last dump; by then the ring is clockwise and the closing node merged.
    const std::string last = e2e::readFile(dir.path() / "pol114.dat");
    EXPECT_NE(last.find("115.000000000000 217.000000000000           5   0    2      remove=0      equalp=1      __1__\n"
                        "115.000000000000 227.000000000000           8   1    2      remove=0      equalp=0      __1__\n"),
              std::string::npos)
        << last;
}

// An output file that cannot be written fails the preparation with its path.
TEST(PrepareModel, UnwritableFilesFailWithTheirPath)
{
    struct Row {
        int debuglevel;
        std::string blocked;   // a folder in the place of the file
        std::string modelDirectory;
        std::string fault;
    };
    const std::vector<Row> rows = {
        {1, "pol100.dat", "out.model", "Cannot write file pol100.dat"},
        {1, "pol112.dat", "out.model", "Cannot write file pol112.dat"},
        {0, "out.model/boundary.xy", "out.model", "Cannot write file out.model/boundary.xy"},
        {0, "", "missing.model", "Cannot write file missing.model/boundary.xy"},
    };
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        prepfix::writeModel(dir, townPolygons(Point2D(0, 0)), townPoints(Point2D(0, 0)));
        TavuMod mod(row.debuglevel);
        prepfix::setUp(mod, dir);
        mod.modelDirectory = row.modelDirectory;
        if (!row.blocked.empty())
            dir.mkdir(row.blocked);
        AreaGrid grid;
        const Prepared p = prepare(mod, grid);
        EXPECT_EQ(p.status, 1) << row.fault;
        EXPECT_EQ(faultTexts(p), std::vector<std::string>{row.fault});
    }
}

// An exporter of the list that records the house output it is given.
class RecordingExporter : public AbstractTriangleNetExporter {
public:
    RecordingExporter(std::vector<std::string>& log, std::string name, int result)
        : log_(log), name_(std::move(name)), result_(result)
    {
    }
    int init(const std::string&, const std::string&) override { return 0; }
    int exportTopo(TriangleNet&) override { return 0; }
    int exportTopo4(TriangleNet&) override { return 0; }
    int exportTopoDecimated(TriangleNet&) override { return 0; }
    int exportHouses(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, std::vector<int>& houses) override
    {
        std::string entry = name_ + ":";
        for (int h : houses) {
            const Polygon& polygon = reader.polygons[static_cast<std::size_t>(h)];
            entry += " " + std::to_string(h) + "/" + std::to_string(polygon.vertexHeights.size());
            // The rings are in model coordinates by now.
            entry += "@" + std::to_string(static_cast<int>(nodes[static_cast<std::size_t>(polygon.ring[0])].x));
        }
        log_.push_back(entry);
        return result_;
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
    int result_;
};

TEST(PrepareModel, ExportersReceiveTheHousesInListOrderUntilOneFails)
{
    struct Row {
        std::vector<int> results;
        int status;
        std::vector<std::string> log;
    };
    const std::vector<Row> rows = {
        {{}, 0, {}},
        {{0, 0}, 0, {"e0: 1/5@110", "e1: 1/5@110"}},
        {{0, 1, 0}, 1, {"e0: 1/5@110", "e1: 1/5@110"}},
    };
    for (const Row& row : rows) {
        e2e::TempDir dir;
        InFolder in(dir.path());
        prepfix::writeModel(dir, townPolygons(Point2D(0, 0)), townPoints(Point2D(0, 0)));
        std::vector<std::string> log;
        TavuMod mod(0);
        prepfix::setUp(mod, dir);
        for (std::size_t k = 0; k < row.results.size(); ++k)
            mod.exporters.push_back(new RecordingExporter(log, "e" + std::to_string(k), row.results[k]));
        AreaGrid grid;
        const Prepared p = prepare(mod, grid);
        EXPECT_EQ(p.status, row.status);
        EXPECT_EQ(log, row.log);
        // The boundary file is written before the exporters run.
        EXPECT_TRUE(e2e::fs::exists(dir.path() / "out.model/boundary.xy"));
        EXPECT_TRUE(faultTexts(p).empty());
    }
}

} // namespace

} // namespace prepare_model_test
