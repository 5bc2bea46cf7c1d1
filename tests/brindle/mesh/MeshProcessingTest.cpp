// The processing of the refined mesh on small models meshed by the
// Triangle-library triangulator: terrain elevations, classes, fills, peaks,
// street boundaries and puddles, messages, debug files and failures.

#include "brindle/readers/NodeFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "TerrainFixture.h"

namespace mesh_processing_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace terrain;

namespace {

// A model of 40 m x 30 m with elevation points on the 1 m grid of cell
// centres (0.5 to 39.5, 0.5 to 29.5), meshed with triangles of at most 4 m2.
struct Box40x30 : TerrainModel {
    explicit Box40x30(int debuglevel = 0, Point2D shift = Point2D(0.0, 0.0), Point2D at = Point2D(0.0, 0.0))
        : TerrainModel(debuglevel, shift), at_(at)
    {
        rectangleBoundary(at.x, at.y, at.x + 40.0, at.y + 30.0);
    }
    // A street line across the model at x = 20, ending on the boundary.
    void streetAcross() { add(PolygonStreet, {at_ + Point2D(20.0, 0.0), at_ + Point2D(20.0, 30.0)}, 0); }
    void terrain(const std::function<double(Point2D)>& z, int weight = 1)
    {
        pointsOnGrid(at_.x + 0.5, at_.y + 0.5, at_.x + 39.5, at_.y + 29.5, 1.0,
                     [&](Point2D p) { return z(p - at_); }, weight);
    }
    void mesh()
    {
        ASSERT_EQ(triangulate(4.0), 0);
        mod.triangleNet.outputDirectory = modelDirectory;
    }
    // Centroid relative to the model's lower-left corner.
    Point2D local(const MeshTriangle& t) const { return centroid(t) - at_; }

private:
    Point2D at_;
};

double flat(Point2D)
{
    return 10.0;
}

TEST(MeshProcessing, ConstantTerrainEverywhere)
{
    Box40x30 m;
    m.streetAcross();
    m.terrain([](Point2D) { return 12.34; });
    m.mesh();
    const Outcome o = m.process(Settings());
    ASSERT_EQ(o.status, 0) << o.out;
    const TriangleNet& net = m.mod.triangleNet;
    ASSERT_GT(net.triangleCount, 300);
    for (const MeshTriangle& t : net.triangleList)
        ASSERT_NEAR(t.z, 12.34, 1e-9);
    for (const MeshNode& n : net.nodeList)
        ASSERT_NEAR(n.z, 12.34, 1e-9);
    // The console at debug level 0 and the host notes.
    EXPECT_EQ(o.out, "resort the vector of triangles\n"
                     "Groe\xDF"
                     "e von numFpolygons = 0\n"
                     "first find orig_points for each triangle\n"
                     "Calculating Z values\n");
    EXPECT_TRUE(o.faults.empty());
    EXPECT_TRUE(noteTexts(o.notes, "caution").empty());
    EXPECT_EQ(noteTexts(o.notes, "phase"),
              (std::vector<std::string>{"Removed 0 from elevation points closer to breaklines than 0.3 m",
                                        "Calculating Z values"}));
    // Progress from the breakline clearance (11-14) over the elevations
    // (14-80) to the area polygons (82-88), never backwards.
    double last = 0.0;
    for (const auto& n : o.notes) {
        if (n.type != "progress")
            continue;
        EXPECT_GE(n.percent, last);
        EXPECT_GE(n.percent, 11.0);
        EXPECT_LE(n.percent, 88.0);
        last = n.percent;
    }
    EXPECT_GE(last, 79.0);
    // Without street boundaries every triangle is dry.
    for (const MeshTriangle& t : net.triangleList) {
        ASSERT_EQ(t.waterDepth, 0.0);
        ASSERT_EQ(t.puddleNumber, 0);
    }
}

TEST(MeshProcessing, PlaneStaysOnThePlane)
{
    for (double L : {2.0, 4.0}) {
        Box40x30 m;
        m.terrain([](Point2D p) { return 10.0 + 0.01 * p.x; });
        m.mesh();
        Settings s;
        s.smoothingLength = L;
        ASSERT_EQ(m.process(s).status, 0);
        for (const MeshTriangle& t : m.mod.triangleNet.triangleList)
            ASSERT_LE(std::fabs(t.z - (10.0 + 0.01 * m.local(t).x)), 0.01 * L) << "L " << L;
    }
}

TEST(MeshProcessing, PlateausSplitAlongAStreetKeepTheirHeights)
{
    Box40x30 m;
    m.streetAcross();
    m.terrain([](Point2D p) { return p.x < 20.0 ? 10.0 : 11.0; });
    m.mesh();
    const Outcome o = m.process(Settings());
    ASSERT_EQ(o.status, 0);
    int left = 0;
    int right = 0;
    for (const MeshTriangle& t : m.mod.triangleNet.triangleList) {
        const bool isLeft = m.local(t).x < 20.0;
        ASSERT_NEAR(t.z, isLeft ? 10.0 : 11.0, 1e-6) << m.local(t);
        (isLeft ? left : right)++;
    }
    EXPECT_GT(left, 100);
    EXPECT_GT(right, 100);
    // The street edges carry the street's number and class.
    int streetEdges = 0;
    for (const MeshTriangle& t : m.mod.triangleNet.triangleList)
        for (int k = 0; k < 3; ++k)
            if (t.edgePolygon[k] == 2) {
                EXPECT_EQ(t.edgeClass[k], 0);
                ++streetEdges;
            }
    EXPECT_EQ(streetEdges, 2 * 15);  // 15 segments of 2 m, each between two triangles
}

TEST(MeshProcessing, SpikeNextToAStreetDependsOnItsWeightClass)
{
    for (int weight : {1, 2}) {
        Box40x30 m;
        m.streetAcross();
        m.terrain(flat);
        m.point(Point2D(20.1, 15.3), 15.0, weight);
        m.mesh();
        const Outcome o = m.process(Settings());
        ASSERT_EQ(o.status, 0);
        const std::string removed = weight == 1 ? "1" : "0";
        EXPECT_EQ(noteTexts(o.notes, "phase").front(),
                  "Removed " + removed + " from elevation points closer to breaklines than 0.3 m");
        EXPECT_EQ(m.mod.origPoints.points.back().removed, weight == 1 ? 1 : 0);
        double highest = 0.0;
        for (const MeshTriangle& t : m.mod.triangleNet.triangleList)
            highest = std::max(highest, t.z);
        if (weight == 1)
            EXPECT_NEAR(highest, 10.0, 1e-9);
        else
            EXPECT_GT(highest, 11.0);
    }

    // A curb uncertainty of 0: no removal step at all.
    Box40x30 m;
    m.streetAcross();
    m.terrain(flat);
    m.point(Point2D(20.1, 15.3), 15.0, 1);
    m.mesh();
    Settings s;
    s.curbUncertainty = 0.0;
    const Outcome o = m.process(s);
    EXPECT_EQ(noteTexts(o.notes, "phase"), std::vector<std::string>{"Calculating Z values"});
    EXPECT_EQ(m.mod.origPoints.points.back().removed, 0);
}

TEST(MeshProcessing, GroundTypeSlopeClassesAndKalvorAreas)
{
    for (bool tilted : {true, false}) {
        Box40x30 m;
        // 15 m x 15 m: 1 m of relief over it gives a slope of about 0.062.
        m.addArea(PolygonGroundType,
                  {Point2D(10.0, 10.0), Point2D(25.0, 10.0), Point2D(25.0, 25.0), Point2D(10.0, 25.0)}, 7);
        m.addArea(PolygonKalvorArea, {Point2D(30.0, 5.0), Point2D(38.0, 5.0), Point2D(38.0, 12.0), Point2D(30.0, 12.0)},
                  0, "K1");
        m.terrain([tilted](Point2D p) { return tilted ? 10.0 + p.x / 15.0 : 10.0; });
        m.mesh();
        ASSERT_EQ(m.process(Settings()).status, 0);
        std::vector<std::int32_t> inside;
        std::vector<std::int32_t> kalvor;
        const auto& tris = m.mod.triangleNet.triangleList;
        for (std::size_t t = 0; t < tris.size(); ++t) {
            const Point2D c = m.local(tris[t]);
            const bool in = c.x > 10.0 && c.x < 25.0 && c.y > 10.0 && c.y < 25.0;
            if (in)
                inside.push_back(static_cast<std::int32_t>(t));
            if (c.x > 30.0 && c.x < 38.0 && c.y > 5.0 && c.y < 12.0)
                kalvor.push_back(static_cast<std::int32_t>(t));
            EXPECT_EQ(tris[t].classCode, in ? (tilted ? 207 : 7) : 0) << c;
        }
        EXPECT_EQ(m.mod.areaPolygons[0].triangles, inside);
        EXPECT_EQ(m.mod.areaPolygons[0].slopeClass, tilted ? 2 : 0);
        ASSERT_EQ(m.mod.triangleNet.kalvorAreaTriangles.count("K1"), 1u);
        EXPECT_EQ(m.mod.triangleNet.kalvorAreaTriangles.at("K1"), kalvor);
        EXPECT_FALSE(kalvor.empty());
    }
}

TEST(MeshProcessing, FillsSetAddOrReplaceTheElevation)
{
    Box40x30 m;
    auto square = [](double x, double y, double size) {
        return std::vector<Point2D>{Point2D(x, y), Point2D(x + size, y), Point2D(x + size, y + size),
                                    Point2D(x, y + size)};
    };
    struct FillCase {
        double x, y, size, zPert;
        bool absolute;
    };
    const FillCase fills[] = {
        {2, 2, 6, 12.5, true},                  // absolute
        {12, 2, 6, 0.75, false},                // relative
        {22, 2, 6, 1000000.0 + 3.25, false},    // above one million: set to the rest
        {32, 2, 6, 1000000.0, false},           // exactly one million: added
        {2, 14, 6, 20.0, true},                 // then a relative one overlapping it
        {6, 14, 6, 1.0, false},
    };
    for (const FillCase& f : fills) {
        Polygon& p = m.add(PolygonFill, square(f.x, f.y, f.size), 0);
        p.zPert = f.zPert;
        p.zPertIsAbsolute = f.absolute;
    }
    m.terrain(flat);
    m.mesh();
    ASSERT_EQ(m.process(Settings()).status, 0);
    int counted[6] = {0, 0, 0, 0, 0, 0};
    for (const MeshTriangle& t : m.mod.triangleNet.triangleList) {
        const Point2D c = m.local(t);
        double expected = 10.0;
        for (int k = 0; k < 6; ++k) {
            const FillCase& f = fills[k];
            if (c.x > f.x && c.x < f.x + f.size && c.y > f.y && c.y < f.y + f.size) {
                ++counted[k];
                if (f.zPert > 1000000.0)
                    expected = f.zPert - 1000000.0;
                else if (f.absolute)
                    expected = f.zPert;
                else
                    expected += f.zPert;
            }
        }
        ASSERT_NEAR(t.z, expected, 1e-9) << c;
    }
    for (int k = 0; k < 6; ++k)
        EXPECT_GT(counted[k], 4) << "fill " << k;
}

TEST(MeshProcessing, DeletePeaksKeepsALoneSpikeOut)
{
    for (double peaks : {0.0, 1.0}) {
        Box40x30 m;
        m.terrain(flat);
        m.point(Point2D(15.3, 15.7), 20.0);
        m.mesh();
        Settings s;
        s.deletePeaks = peaks;
        ASSERT_EQ(m.process(s).status, 0);
        double highest = 0.0;
        for (const MeshTriangle& t : m.mod.triangleNet.triangleList)
            highest = std::max(highest, t.z);
        if (peaks > 0.0)
            EXPECT_LT(highest, 10.01);
        else
            EXPECT_GT(highest, 10.5);
    }
}

TEST(MeshProcessing, ShiftedModelGivesTheSameElevations)
{
    // The same input, far from the origin, read without and with a shift:
    // two plateaus split along a street, and a ground-type area across both.
    // (Unshifted, the mesher's new nodes lose their last bits far from the
    // origin, so positions agree to rounding only.)
    const Point2D at(500000.0, 6000000.0);
    std::vector<std::vector<double>> results;
    for (Point2D shift : {Point2D(0.0, 0.0), at}) {
        Box40x30 m(0, shift, at);
        m.streetAcross();
        m.addArea(PolygonGroundType, {at + Point2D(5, 5), at + Point2D(35, 5), at + Point2D(35, 25), at + Point2D(5, 25)},
                  3);
        // The elevation points come through the node-file reader, which
        // subtracts the shift.
        std::string text = "x;y;z\n";
        for (double y = 0.5; y < 30.0; y += 1.0)
            for (double x = 0.5; x < 40.0; x += 1.0) {
                std::ostringstream line;
                line.precision(12);
                line << at.x + x << ";" << at.y + y << ";" << (x < 20.0 ? 10.0 : 11.0) << "\n";
                text += line.str();
            }
        m.dir.write("nodes/points.xyz", text);
        NodeFileReader reader;
        CaptureStdout();
        ASSERT_EQ(reader.readNodeFilesFromDirectory((m.dir / "nodes").string(), shift, 0.0), 0);
        reader.outputOriginalPoints(m.mod.origPoints, Point2D(0.0, 0.0));
        GetCapturedStdout();
        m.mesh();
        ASSERT_EQ(m.process(Settings()).status, 0);
        std::vector<double> z;
        for (const MeshTriangle& t : m.mod.triangleNet.triangleList) {
            z.push_back(m.local(t).x);
            z.push_back(m.local(t).y);
            z.push_back(t.z);
            z.push_back(t.classCode);
        }
        results.push_back(z);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t i = 0; i < results[0].size(); i += 4) {
        ASSERT_NEAR(results[0][i], results[1][i], 1e-6) << "triangle " << i / 4;
        ASSERT_NEAR(results[0][i + 1], results[1][i + 1], 1e-6) << "triangle " << i / 4;
        ASSERT_NEAR(results[0][i + 2], results[1][i + 2], 1e-9) << "triangle " << i / 4;
        ASSERT_NEAR(results[0][i + 2], results[0][i] < 20.0 ? 10.0 : 11.0, 1e-9) << "triangle " << i / 4;
        // 1 m of relief over about 600 m2: slope class 1 (g = 0.04).
        ASSERT_EQ(results[0][i + 3], results[1][i + 3]) << "triangle " << i / 4;
    }
    EXPECT_NE(std::find(results[0].begin(), results[0].end(), 103.0), results[0].end());
}

TEST(MeshProcessing, StreetBoundariesAndPuddles)
{
    // A bowl; the street boundary covers its middle. Outside it the ground is
    // higher than the street edge, so the water rises in the street area
    // until it reaches a triangle outside it.
    for (bool withFile : {true, false}) {
        Box40x30 m;
        m.terrain([](Point2D p) { return 10.0 + 0.01 * ((p.x - 20.0) * (p.x - 20.0) + (p.y - 15.0) * (p.y - 15.0)); });
        m.mesh();
        if (withFile)
            m.dir.write("strasse.boundary", "1\n4\n10 8\n30 8\n30 22\n10 22\n");
        const std::size_t areas = m.mod.areaPolygons.size();
        ASSERT_EQ(m.process(Settings()).status, 0);
        EXPECT_EQ(m.mod.areaPolygons.size(), areas + (withFile ? 1 : 0));
        int wet = 0;
        double level = 0.0;
        for (const MeshTriangle& t : m.mod.triangleNet.triangleList) {
            const Point2D c = m.local(t);
            const bool street = c.x > 10.0 && c.x < 30.0 && c.y > 8.0 && c.y < 22.0;
            if (!withFile || !street) {
                ASSERT_EQ(t.puddleNumber, 0);
                ASSERT_EQ(t.waterDepth, 0.0);
            }
            if (t.waterDepth > 0.0) {
                ASSERT_EQ(t.puddleNumber, 1);
                if (wet == 0)
                    level = t.z + t.waterDepth;
                // One water level over the whole puddle.
                ASSERT_NEAR(t.z + t.waterDepth, level, 1e-9);
                ++wet;
            }
        }
        if (withFile) {
            EXPECT_GT(wet, 20);
            // The level lies about the street edge (z = 10.49 at y = 8 and 22).
            EXPECT_GT(level, 10.3);
            EXPECT_LT(level, 10.6);
        }
    }
}

TEST(MeshProcessing, DebugConsoleAndFiles)
{
    Box40x30 m(1);
    m.streetAcross();
    m.terrain(flat);
    m.mesh();
    Settings s;
    s.smoothingStretch = -4.0;  // used as 4, without a warning
    const Outcome o = m.process(s);
    ASSERT_EQ(o.status, 0);
    EXPECT_TRUE(noteTexts(o.notes, "caution").empty());
    for (const char* line :
         {"\nmore smoothing in flight direction: ?????\n"
          "enter x-component of flight direction:     disabled!!!enter y-component of flight direction:     "
          "disabled!!!\n"
          "smooothing ellipse with half axes 4  and  1\n\n",
          "\n##############################################\nfinished updating topology og triangle grid ",
          "\n##############################################\nfinished resorting triangle grid ",
          "\n##############################################\nstart calculating attributes for triangles ",
          "\n##############################################\nfinished calculating attributes for triangles ",
          "\n--> preparation for calculating attributes\n    binning ...\n    finding constraining segments ...\n"
          "computing smoothing ellipses ...\n--> calculating attributes started\n"
          "remove orig_points with distance from polygons < dist_crit\nfirst find orig_points for each triangle\n"
          "Calculating Z values\nEmpty triangles get their height now\ntriangle    assign ground-classes to "
          "triangles ...\n      .. and triangles to ground-classes\n         and apply z-perturbations\n   "
          "loop over triangles\n  finalizing calculation of z ...\n   loop over triangles\n   loop over points\n"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n---\n" << o.out;
    // Debug files in the model directory; no exception in this model.
    EXPECT_TRUE(fs::exists(fs::path(m.modelDirectory) / "TinyTriangles.dat"));
    EXPECT_EQ(e2e::readFile(fs::path(m.modelDirectory) / "zexception.dat"), "");
    const std::string circles = e2e::readFile(fs::path(m.modelDirectory) / "alphas_circle.dat");
    const std::string ellipses = e2e::readFile(fs::path(m.modelDirectory) / "alphas_ellipse.dat");
    EXPECT_FALSE(circles.empty());
    // Cells along the street at x = 20 are ellipses along y: strokes of one
    // cell size in y through their centres.
    ASSERT_FALSE(ellipses.empty());
    std::istringstream strokes(ellipses);
    double x1, y1, x2, y2;
    ASSERT_TRUE(static_cast<bool>(strokes >> x1 >> y1 >> x2 >> y2));
    EXPECT_NEAR(x1, x2, 1e-6);  // the angle is kept in single precision
    EXPECT_NEAR(y2 - y1, m.state.cellSize, 1e-6);
}

TEST(MeshProcessing, StretchOutOfRangeIsReplacedWithAWarning)
{
    struct Case {
        double stretch;
        bool warned;
        double used;
    };
    for (const Case& c : {Case{0.05, true, 1.0}, Case{12.0, true, 1.0}, Case{0.1, false, 0.1}, Case{10.0, false, 10.0},
                          Case{-2.0, false, 2.0}}) {
        Box40x30 m;
        m.terrain(flat);
        m.mesh();
        Settings s;
        s.smoothingStretch = c.stretch;
        s.smoothingLength = 4.0;
        const Outcome o = m.process(s);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(noteTexts(o.notes, "caution"),
                  c.warned ? std::vector<std::string>{"stretch changed to 1"} : std::vector<std::string>{})
            << c.stretch;
        EXPECT_EQ(m.state.stretch, c.used);
        // The clearance is capped by the shorter half axis.
        EXPECT_DOUBLE_EQ(m.state.clearance, std::min(0.3, 4.0 / std::sqrt(c.used)));
        EXPECT_DOUBLE_EQ(m.state.cellSize,
                         std::max(2.0, std::sqrt(2.0 * m.mod.triangleNet.averageArea)));
    }
}

TEST(MeshProcessing, FailuresEndTheProcessingWithTheirMessage)
{
    struct Case {
        const char* name;
        std::function<void(Box40x30&)> spoil;
        int debuglevel;
        std::string fault;  // {dir} for the model directory
    };
    const Case cases[] = {
        {"empty mesh", [](Box40x30& m) { m.mod.triangleNet.clear(); m.mod.triangleNet.triangleCount = 0; }, 0,
         "Error: the triangle mesh holds no triangles"},
        {"mean area not a number",
         [](Box40x30& m) { m.mod.triangleNet.averageArea = std::nan(""); }, 0,
         "Error: the mean triangle area of the mesh is not a positive number: nan"},
        {"mean area zero", [](Box40x30& m) { m.mod.triangleNet.averageArea = 0.0; }, 0,
         "Error: the mean triangle area of the mesh is not a positive number: 0"},
        {"no elevation points", [](Box40x30& m) { m.mod.origPoints.clear(); }, 0, "No original elevation points found"},
        {"fill in the area list",
         [](Box40x30& m) { m.addArea(PolygonFill, {Point2D(1, 1), Point2D(2, 1), Point2D(2, 2)}, 0); }, 0,
         "Only groundtype, kalvor and resolution area polygons allowed"},
        {"debug files not writable",
         [](Box40x30& m) { m.modelDirectory = (m.dir / "missing").string(); }, 1,
         "ERROR: could not create file {dir}/alphas_circle.dat"},
    };
    for (const Case& c : cases) {
        Box40x30 m(c.debuglevel);
        m.terrain(flat);
        m.mesh();
        c.spoil(m);
        const Outcome o = m.process(Settings());
        EXPECT_EQ(o.status, 1) << c.name;
        std::string fault = c.fault;
        const auto at = fault.find("{dir}");
        if (at != std::string::npos)
            fault.replace(at, 5, m.modelDirectory);
        EXPECT_EQ(o.faults, std::vector<std::string>{fault}) << c.name;
        EXPECT_NE(o.out.find(fault + "\n"), std::string::npos) << c.name;
    }
}

TEST(MeshProcessing, GridThatCannotBeBuiltFailsTheAttributePass)
{
    // A box narrower than a tenth of the cell size has no column.
    TavuMod mod(0);
    mod.triangleNet = gridNet(1, 10, 0.5);
    NodeBinGrid grid;
    PolygonNumberLookup lookup;
    std::vector<PolygonNode> areaNodes;
    tidewell::Recorder rec;
    CaptureStdout();
    EXPECT_EQ(mod.calculateAttributes(10.0, grid, Point2D(0.0, 0.0), Point2D(0.5, 5.0), 2.0, 1.0, 0.3, lookup,
                                      Point2D(0.0, 0.0), 0.0, "", "", "", 0.0, areaNodes, 0),
              1);
    EXPECT_EQ(GetCapturedStdout(), "Failed to initialize grid\n");
    EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{"Failed to initialize grid"});
    EXPECT_TRUE(grid.cells.empty());
}

TEST(MeshProcessing, SinkSmoothingRunsOnlyAboveItsThreshold)
{
    // One low point makes a sink in a plane; with a sink depth it is raised.
    std::vector<double> lowest;
    for (double depth : {0.0, 1e-7, 0.2}) {
        Box40x30 m;
        m.terrain([](Point2D p) { return 10.0 + 0.05 * p.x; });
        m.point(Point2D(20.2, 15.3), 9.0);
        m.mesh();
        Settings s;
        s.sinkDepth = depth;
        const Outcome o = m.process(s);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.out.find("smooth out small scale oscillations") != std::string::npos, depth > 1e-6);
        double low = 1e9;
        for (const MeshTriangle& t : m.mod.triangleNet.triangleList)
            low = std::min(low, t.z - (10.0 + 0.05 * m.local(t).x));
        lowest.push_back(low);
    }
    EXPECT_EQ(lowest[0], lowest[1]);
    EXPECT_GT(lowest[2], lowest[0]);
}

TEST(MeshProcessing, WholeProcessingWritesTheModelFiles)
{
    // Every step runs: the puddles, the exchange nodes (none here), the shift
    // back and the model files.
    Box40x30 m;
    m.terrain(flat);
    m.mesh();
    m.dir.write("strasse.boundary", "1\n4\n10 8\n30 8\n30 22\n10 22\n");
    const Point2D origin = m.mod.triangleNet.origin;
    const Outcome o = m.processWhole(Settings());
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(o.faults.empty());
    EXPECT_EQ(m.mod.areaPolygons.size(), 1u);  // the street boundary was read
    for (const MeshTriangle& t : m.mod.triangleNet.triangleList)
        ASSERT_NEAR(t.z, 10.0, 1e-9);
    // The mesh stands in model coordinates again: every centroid lies in the
    // model box, not in the box moved to the mesh origin.
    for (const MeshTriangle& t : m.mod.triangleNet.triangleList) {
        ASSERT_GE(t.centroidPoint.x, origin.x);
        ASSERT_GE(t.centroidPoint.y, origin.y);
    }
    for (const char* name : {"SEWER-SURF_NODES.dat", "SURF-SEWER_NODES.dat", "X.dat", "Ztriang.dat", "TRIMOD1.dat",
                             "TRIMOD2.dat", "decim.dat", "TRIBOUNDARY.dat", "mesh.ply"})
        EXPECT_TRUE(e2e::fs::exists(m.dir.path() / "m.model" / name)) << name;
    // Without kalvor areas and control sections their files are not written.
    EXPECT_FALSE(e2e::fs::exists(m.dir.path() / "m.model/kalvor.dat"));
    EXPECT_FALSE(e2e::fs::exists(m.dir.path() / "m.model/control_sections.dat"));

    // A failure before that stage is the only message.
    Box40x30 empty;
    empty.terrain(flat);
    empty.mesh();
    empty.mod.origPoints.clear();
    const Outcome e = empty.processWhole(Settings());
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.faults, std::vector<std::string>{"No original elevation points found"});
}

} // namespace

} // namespace mesh_processing_test
