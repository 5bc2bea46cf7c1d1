// The steps of the attribute pass one by one, on hand-made nets and grids:
// elevation samples, smoothing shapes, constrained edges, breakline
// clearance, elevation points of triangles and triangle elevations.

#include "brindle/geometry/NodeBinGrid.h"
#include "brindle/mesh/ElevationSample.h"
#include "brindle/mesh/SmoothingEllipses.h"
#include "brindle/readers/AreaPolygons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "TerrainFixture.h"

namespace elevation_passes_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace terrain;

namespace {

const double kPi = 3.14159265358979323846;

double degrees(double d)
{
    return d * kPi / 180.0;
}

// ---- Elevation samples -------------------------------------------------------

ElevationSample samplesOf(const std::vector<double>& zs)
{
    ElevationSample s;
    for (double z : zs)
        s.add(Point2D(0.0, 0.0), z, 1.0, 1);
    return s;
}

std::vector<double> elevations(const ElevationSample& s)
{
    std::vector<double> zs;
    for (const auto& e : s.samples)
        zs.push_back(e.z);
    return zs;
}

TEST(ElevationSample, PeakReplacedThreeTimesThenSweep)
{
    // 10, 10, 10, 10, 20 with factor 1: mean 12, variance 16, 64 > 48.
    ElevationSample s = samplesOf({10, 10, 10, 10, 20});
    const double expectedMeans[3] = {12.0, 10.4, 10.08};
    const double expectedVariances[3] = {16.0, 0.64, 0.0256};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s.computeMean(3));
        EXPECT_NEAR(s.mean, expectedMeans[i], 1e-12);
        ASSERT_TRUE(s.computeVariance());
        EXPECT_NEAR(s.variance, expectedVariances[i], 1e-12);
        EXPECT_TRUE(s.clampOutliers(1.0, 1));
        EXPECT_NEAR(s.samples[4].z, expectedMeans[i], 1e-12);
    }
    // The sweep with mean 10.08 and variance 0.0256 changes nothing.
    EXPECT_FALSE(s.clampOutliers(1.0, 2));
    EXPECT_NEAR(s.samples[4].z, 10.08, 1e-12);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.samples[static_cast<std::size_t>(i)].z, 10.0);
}

TEST(ElevationSample, MeanVarianceAndModes)
{
    ElevationSample two = samplesOf({1.0, 3.0});
    EXPECT_FALSE(two.computeMean(3));  // too few samples for a usable mean
    EXPECT_TRUE(two.computeMean(2));
    EXPECT_EQ(two.mean, 2.0);
    EXPECT_FALSE(samplesOf({}).computeVariance());

    // No sample beyond 3 * factor * variance: nothing changes.
    ElevationSample flat = samplesOf({5.0, 5.0, 5.0});
    flat.computeMean(3);
    flat.computeVariance();
    EXPECT_FALSE(flat.clampOutliers(1.0, 1));

    // Mode 2 lowers every high sample beyond factor * variance, never a low one.
    ElevationSample s = samplesOf({0.0, 0.0, 10.0, 10.0});
    s.computeMean(0);
    s.computeVariance();  // mean 5, variance 25
    EXPECT_FALSE(s.clampOutliers(0.5, 2));
    EXPECT_EQ(elevations(s), (std::vector<double>{0.0, 0.0, 5.0, 5.0}));
    ElevationSample t = samplesOf({0.0, 0.0, 10.0, 10.0});
    t.computeMean(0);
    t.computeVariance();
    t.clampOutliers(1.0, 2);  // 25 is not above 25
    EXPECT_EQ(elevations(t), (std::vector<double>{0.0, 0.0, 10.0, 10.0}));
}

// ---- Smoothing shapes --------------------------------------------------------

TEST(SmoothingShape, CoefficientsAndWeights)
{
    SmoothingEllipse e;
    e.angle = 0.0f;
    setSmoothingEllipse(e, 2.0, 4.0);  // half axes 2 along x, 0.5 across
    EXPECT_DOUBLE_EQ(e.A, 0.25);
    EXPECT_DOUBLE_EQ(e.B, 4.0);
    EXPECT_DOUBLE_EQ(e.C, 0.0);
    const Point2D c(10.0, 20.0);
    EXPECT_EQ(ellipseWeight(e, c, c, 1.0), 1.0);
    EXPECT_NEAR(ellipseWeight(e, c + Point2D(2.0, 0.0), c, 1.0), 0.0, 1e-12);
    EXPECT_NEAR(ellipseWeight(e, c + Point2D(0.0, 0.5), c, 1.0), 0.0, 1e-12);
    EXPECT_NEAR(ellipseWeight(e, c + Point2D(4.0, 0.0), c, 2.0), 0.0, 1e-12);  // enlarged by 2
    EXPECT_LT(ellipseWeight(e, c + Point2D(0.0, 0.6), c, 1.0), 0.0);

    // Along 30 degrees: L * sqrt(s) along the angle and L / sqrt(s) across it.
    const double L = 3.0;
    const double s = 4.0;
    e.angle = static_cast<float>(degrees(30.0));
    setSmoothingEllipse(e, L * std::sqrt(s), s);
    const Point2D along(std::cos(degrees(30.0)), std::sin(degrees(30.0)));
    const Point2D across(-along.y, along.x);
    EXPECT_NEAR(ellipseWeight(e, c + along * (L * std::sqrt(s)), c, 1.0), 0.0, 1e-6);
    EXPECT_NEAR(ellipseWeight(e, c + across * (L / std::sqrt(s)), c, 1.0), 0.0, 1e-6);
    EXPECT_NEAR(ellipseWeight(e, c + across * (0.5 * L / std::sqrt(s)), c, 1.0), 0.75, 1e-6);

    // A half axis of 0 is taken as 1e-6.
    setSmoothingEllipse(e, 0.0, 1.0);
    EXPECT_NEAR(e.A + e.B, 2e12, 2e12 * 1e-7);  // the angle enters in single precision
}

// A grid of 5 x 5 cells of size 2 whose centre cell (12) sees the segments
// put into the cells around it; polygon 3 is a break line, polygon 4 not.
struct ShapeGrid {
    NodeBinGrid grid;
    SegmentList segments;
    PolygonNumberLookup lookup;
    TavuMod mod{0};

    ShapeGrid()
    {
        grid.init(5, 5, 2.0, Point2D(0.0, 0.0));
        lookup.numbers = {3};
    }
    void add(int cell, double angleDegrees, int polygon = 3)
    {
        LineSegment s;
        const Point2D start = grid.cells[static_cast<std::size_t>(cell)].centre;
        s.set(start, start + Point2D(std::cos(degrees(angleDegrees)), std::sin(degrees(angleDegrees))));
        s.segmentCode = polygon * 100 + 1;
        grid.cells[static_cast<std::size_t>(cell)].segmentList.push_back(static_cast<std::int32_t>(segments.size()));
        segments.push_back(s);
    }
    int run(double L, double s, int debuglevel = 0, const std::string& circle = "", const std::string& ellipse = "")
    {
        return mod.computeSmoothingEllipses(segments, grid, L, s, 2.0, Point2D(0.0, 0.0), Point2D(0.0, 0.0), lookup,
                                            circle, ellipse, debuglevel);
    }
    const SmoothingEllipse& centre() const { return grid.cells[12].ellipse; }
};

TEST(SmoothingShape, DirectionOfTheBreakLinesAroundACell)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> segments;  // ring cell, angle in degrees
        int polygon;
        int flag;
        double angle;  // degrees
    };
    const Case cases[] = {
        // -89.5 lies within 15 degrees of -90 and counts as 90: mean 89.75.
        {"nearly vertical", {{6, 89.5}, {8, -89.5}}, 3, 1, 89.75},
        // Four of five (0.8) within 30 degrees of the mean 12: not above 0.8.
        {"one apart", {{6, 0}, {7, 0}, {8, 0}, {11, 0}, {13, 60}}, 3, 0, 0.0},
        {"five agree", {{6, 0}, {7, 10}, {8, 20}, {11, 25}, {13, 5}}, 3, 1, 12.0},
        {"none", {}, 3, 0, 0.0},
        {"walls only", {{6, 0}, {7, 0}, {8, 0}}, 4, 0, 0.0},
        // The centre cell itself and cells two rings away are not searched.
        {"outside the rings", {{12, 45}, {0, 45}, {24, 45}}, 3, 0, 0.0},
    };
    for (const Case& c : cases) {
        ShapeGrid g;
        for (const auto& s : c.segments)
            g.add(s.first, s.second, c.polygon);
        ASSERT_EQ(g.run(2.0, 4.0), 0);
        EXPECT_EQ(g.centre().ellipseFlag, c.flag) << c.name;
        EXPECT_EQ(g.centre().angle, static_cast<float>(degrees(c.angle))) << c.name;
        // An ellipse has the half axes 2 * 2 along and 2 / 2 across its angle,
        // a circle the radius 2.
        const double along = c.flag == 1 ? 4.0 : 2.0;
        const double across = c.flag == 1 ? 1.0 : 2.0;
        const double a = static_cast<double>(g.centre().angle);
        const Point2D centre = g.grid.cells[12].centre;
        EXPECT_NEAR(ellipseWeight(g.centre(), centre + Point2D(std::cos(a), std::sin(a)) * along, centre, 1.0), 0.0,
                    1e-6)
            << c.name;
        EXPECT_NEAR(ellipseWeight(g.centre(), centre + Point2D(-std::sin(a), std::cos(a)) * across, centre, 1.0),
                    0.0, 1e-6)
            << c.name;
    }
}

TEST(SmoothingShape, RingsFollowTheSmoothingLengthAndZeroLengthUsesTheCellSize)
{
    // L = 4 on cells of 2: two rings; cell 0 is two rings from the centre.
    ShapeGrid far;
    far.add(0, 45);
    ASSERT_EQ(far.run(4.0, 1.0), 0);
    EXPECT_EQ(far.centre().ellipseFlag, 1);
    // s = 1: the ellipse is the circle of radius L, the direction recorded.
    EXPECT_EQ(far.centre().angle, static_cast<float>(degrees(45.0)));
    const Point2D c = far.grid.cells[12].centre;
    EXPECT_NEAR(ellipseWeight(far.centre(), c + Point2D(4.0, 0.0), c, 1.0), 0.0, 1e-6);

    ShapeGrid zero;
    ASSERT_EQ(zero.run(0.0, 1.0), 0);
    EXPECT_NEAR(ellipseWeight(zero.centre(), c + Point2D(2.0, 0.0), c, 1.0), 0.0, 1e-12);  // radius = cell size
}

TEST(SmoothingShape, DebugFilesListCirclesAndStrokes)
{
    e2e::TempDir dir;
    TavuMod mod(1);
    NodeBinGrid grid;
    grid.init(2, 1, 2.0, Point2D(1.0, 2.0));
    // A horizontal break line in cell 0 makes cell 1 an ellipse along x.
    SegmentList segments(1);
    segments[0].set(Point2D(1.5, 2.5), Point2D(2.5, 2.5));
    segments[0].segmentCode = 301;
    grid.cells[0].segmentList.push_back(0);
    PolygonNumberLookup lookup;
    lookup.numbers = {3};
    const std::string circle = (dir / "alphas_circle.dat").string();
    const std::string ellipse = (dir / "alphas_ellipse.dat").string();
    CaptureStdout();
    const int status = mod.computeSmoothingEllipses(segments, grid, 2.0, 4.0, 2.0, Point2D(1.0, 2.0),
                                                    Point2D(100.0, 200.0), lookup, circle, ellipse, 1);
    EXPECT_EQ(GetCapturedStdout(), "computing smoothing ellipses ...\n");
    EXPECT_EQ(status, 0);
    // Centres in model coordinates: (1 + 100 + 1, 2 + 200 + 1) and (104, 203).
    EXPECT_EQ(e2e::readFile(circle), "        102         203\n\n");
    EXPECT_EQ(e2e::readFile(ellipse), "        103         203\n        105         203\n\n");

    // Files that cannot be written fail the step, naming the file.
    const std::string missing = (dir / "no" / "alphas_ellipse.dat").string();
    tidewell::Recorder rec;
    CaptureStdout();
    EXPECT_EQ(mod.computeSmoothingEllipses(segments, grid, 2.0, 4.0, 2.0, Point2D(1.0, 2.0), Point2D(100.0, 200.0),
                                           lookup, circle, missing, 1),
              1);
    GetCapturedStdout();
    EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{"ERROR: could not create file " + missing});
}

// ---- Constrained edges -------------------------------------------------------

// Two squares of side 1 at origin (100, 200): triangles 0 (nodes 0, 1, 4),
// 1 (0, 4, 3), 2 (1, 2, 5) and 3 (1, 5, 4). Edge (1, 4) lies between 0 and 3.
struct EdgeNet {
    e2e::TempDir dir;
    TavuMod mod{0};
    NodeBinGrid grid;
    PolygonNumberLookup lookup;

    EdgeNet()
    {
        mod.triangleNet = gridNet(2, 1, 1.0, Point2D(100.0, 200.0));
        loadClassTable(mod.classTable, dir, {{1, 0.5}, {2, 0.2}, {3, 0.1}});
        grid.init(1, 1, 10.0, Point2D(0.0, 0.0));
        for (int t = 0; t < 4; ++t)
            grid.cells[0].triangleList.push_back(t);
    }
    void segment(int a, int b, int polygon, int cls)
    {
        LineSegment s = netSegment(mod.triangleNet, a, b, polygon * 100 + cls);
        s.cells.push_back(0);
        mod.triangleNet.segmentList.push_back(s);
    }
    // A control-section polygon (id) whose ring runs through the given model
    // points; a point with remove set stands for a node the mesher did not get.
    void controlSection(int id, const std::string& name, const std::vector<std::pair<Point2D, int>>& ring)
    {
        Polygon p;
        p.type = PolygonControlSection;
        p.id = id;
        p.controlSectionName = name;
        for (const auto& point : ring) {
            appendPolygonNode(point.first, mod.polygonNodes);
            mod.polygonNodes.back().remove = static_cast<std::int16_t>(point.second);
            p.ring.push_back(static_cast<std::int32_t>(mod.polygonNodes.size() - 1));
            p.segmentClasses.push_back(3);
        }
        lookup.controlSections[id] = static_cast<int>(mod.polygonReader.polygons.size());
        mod.polygonReader.polygons.push_back(p);
    }
    void controlSection(int id, const std::string& name, Point2D from, Point2D to)
    {
        controlSection(id, name, {{from, 0}, {to, 0}});
    }
    void run() { mod.findConstrainingSegments(grid, lookup); }
    const MeshTriangle& tri(int t) const { return mod.triangleNet.triangleList[static_cast<std::size_t>(t)]; }
    // Polygon and class of the edge of t towards triangle n.
    std::pair<int, int> edge(int t, int n) const
    {
        const int k = edgeTo(tri(t), n);
        return {tri(t).edgePolygon[k], tri(t).edgeClass[k]};
    }
};

TEST(ConstrainingSegments, HigherOverflowWinsInEitherOrder)
{
    for (bool wallFirst : {true, false}) {
        EdgeNet n;
        if (wallFirst) {
            n.segment(1, 4, 5, 1);  // wall, overflow 0.5
            n.segment(1, 4, 6, 2);  // street, overflow 0.2
        } else {
            n.segment(1, 4, 6, 2);
            n.segment(1, 4, 5, 1);
        }
        n.run();
        EXPECT_EQ(n.edge(0, 3), std::make_pair(5, 1)) << wallFirst;
        EXPECT_EQ(n.edge(3, 0), std::make_pair(5, 1)) << wallFirst;
        // Both end nodes name the last segment that claimed an edge.
        const int last = wallFirst ? 0 : 1;
        EXPECT_EQ(n.mod.triangleNet.nodeList[1].segmentIndex, last);
        EXPECT_EQ(n.mod.triangleNet.nodeList[4].segmentIndex, last);
        EXPECT_EQ(n.mod.triangleNet.nodeList[0].segmentIndex, -1);
    }

    // The same class twice: the first polygon stays. A class missing from the
    // table (overflow -1) never takes an edge over.
    EdgeNet same;
    same.segment(1, 4, 5, 2);
    same.segment(4, 1, 6, 2);
    same.segment(1, 4, 7, 9);
    same.run();
    EXPECT_EQ(same.edge(0, 3), std::make_pair(5, 2));
    EXPECT_EQ(same.edge(3, 0), std::make_pair(5, 2));
}

TEST(ConstrainingSegments, ControlSectionNamesAndSides)
{
    // The section runs from model point (101, 200) to (101, 201), node 1 to
    // node 4: triangle 0 has it on edge 1 -> 4 (left of the section), triangle 3
    // on edge 4 -> 1.
    EdgeNet n;
    n.controlSection(9, "control_section-9", Point2D(101.0, 200.0), Point2D(101.0, 201.0));
    n.segment(1, 4, 9, 3);
    n.run();
    const int k0 = edgeTo(n.tri(0), 3);
    const int k3 = edgeTo(n.tri(3), 0);
    EXPECT_EQ(n.tri(0).edgeName[k0], "control_section-9");
    EXPECT_EQ(n.tri(3).edgeName[k3], "control_section-9");
    EXPECT_EQ(n.tri(0).edgeSide[k0], 1);
    EXPECT_EQ(n.tri(3).edgeSide[k3], -1);
    EXPECT_EQ(n.edge(0, 3), std::make_pair(9, 3));

    // Drawn the other way round, the sides swap.
    EdgeNet reversed;
    reversed.controlSection(9, "cs", Point2D(101.0, 201.0), Point2D(101.0, 200.0));
    reversed.segment(1, 4, 9, 3);
    reversed.run();
    EXPECT_EQ(reversed.tri(0).edgeSide[k0], -1);
    EXPECT_EQ(reversed.tri(3).edgeSide[k3], 1);

    // The section's ring as the mesher got it: a longer ring whose pieces
    // meet at nodes (here the net's nodes 4 and 1, from the far end), and a
    // node in between that was removed before meshing.
    EdgeNet ring;
    ring.controlSection(9, "cs",
                        {{Point2D(101.0, 203.0), 0}, {Point2D(101.0, 201.0), 0}, {Point2D(101.0, 200.4), 2},
                         {Point2D(101.0, 200.0), 0}, {Point2D(104.0, 200.0), 0}});
    ring.segment(1, 4, 9, 3);
    ring.run();
    EXPECT_EQ(ring.tri(0).edgeSide[k0], -1);
    EXPECT_EQ(ring.tri(3).edgeSide[k3], 1);

    // Pieces split differently from the net segment: name, but side 0.
    EdgeNet split;
    split.controlSection(9, "cs", {{Point2D(101.0, 200.0), 0}, {Point2D(101.0, 200.5), 0}, {Point2D(101.0, 202.0), 0}});
    split.segment(1, 4, 9, 3);
    split.run();
    EXPECT_EQ(split.tri(0).edgeName[k0], "cs");
    EXPECT_EQ(split.tri(0).edgeSide[k0], 0);
    EXPECT_EQ(split.tri(3).edgeSide[k3], 0);

    // Claimed before by a class of lower overflow: number and class change,
    // name and side stay empty.
    EdgeNet taken;
    taken.controlSection(9, "cs", Point2D(101.0, 200.0), Point2D(101.0, 201.0));
    taken.segment(1, 4, 6, 3);  // overflow 0.1
    taken.segment(1, 4, 9, 2);  // control section, overflow 0.2
    taken.run();
    EXPECT_EQ(taken.edge(0, 3), std::make_pair(9, 2));
    EXPECT_EQ(taken.tri(0).edgeName[k0], "");
    EXPECT_EQ(taken.tri(0).edgeSide[k0], 0);
}

TEST(ConstrainingSegments, BoundarySegmentClaimsOneEdgeAndUnmatchedNone)
{
    EdgeNet n;
    n.segment(0, 1, 5, 1);   // bottom of triangle 0, on the mesh boundary
    n.segment(0, 2, 6, 1);   // no edge of the net
    n.run();
    int claimed = 0;
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k)
            if (n.tri(t).edgePolygon[k] != -1)
                ++claimed;
    EXPECT_EQ(claimed, 1);
    const int k = 2;  // triangle 0 = (0, 1, 4): edge 2 runs from node 0 to node 1
    EXPECT_EQ(n.tri(0).edgePolygon[k], 5);
    EXPECT_EQ(n.tri(0).edgeClass[k], 1);
}

// ---- Breakline clearance and the points of the triangles --------------------

TEST(ElevationPoints, ClearanceOfBreakLines)
{
    struct Case {
        const char* name;
        double clearance;
        Point2D point;
        int weight;
        bool removed;
    };
    // A street segment from (4.5, 4) to (4.5, 6), a wall segment from
    // (6.5, 4) to (6.5, 6) and a street segment from (8.5, 0) to (8.5, 10),
    // binned in the cells of their start points.
    const Case cases[] = {
        {"ordinary point inside", 0.25, Point2D(4.625, 5.0), 1, true},
        {"exactly at the clearance", 0.25, Point2D(4.75, 5.0), 1, false},
        {"weighted point inside", 0.25, Point2D(4.375, 5.0), 2, false},
        {"weighted point on the line", 0.25, Point2D(4.53125, 5.0), 2, true},
        {"near a wall", 0.25, Point2D(6.5625, 5.0), 1, false},
        // Next to a long street segment binned two rows away (its start point):
        // one ring does not reach it, two rings (clearance 2.5) do.
        {"start two rows away", 0.25, Point2D(8.625, 5.0), 1, false},
        {"two rings", 2.5, Point2D(8.625, 5.0), 1, true},
    };
    for (const Case& c : cases) {
        TavuMod mod(0);
        NodeBinGrid grid;
        grid.init(5, 5, 2.0, Point2D(0.0, 0.0));
        SegmentList segments(3);
        segments[0].set(Point2D(4.5, 4.0), Point2D(4.5, 6.0));
        segments[0].segmentCode = 301;
        segments[1].set(Point2D(6.5, 4.0), Point2D(6.5, 6.0));
        segments[1].segmentCode = 401;
        segments[2].set(Point2D(8.5, 0.0), Point2D(8.5, 10.0));
        segments[2].segmentCode = 302;
        for (int k = 0; k < 3; ++k)
            grid.addPoint(segments[static_cast<std::size_t>(k)].start, 4, k);
        setPoints(mod.origPoints, {elevationPoint(c.point, 10.0, c.weight)});
        grid.addPoint(c.point, 1, 0);
        PolygonNumberLookup lookup;
        lookup.numbers = {7, 3};
        tidewell::Recorder rec;
        CaptureStdout();
        mod.removeOrigPointsNearBreaklines(grid, segments, c.clearance, lookup);
        EXPECT_EQ(GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(mod.origPoints.points[0].removed, c.removed ? 1 : 0) << c.name;
        std::ostringstream text;
        text << "Removed " << (c.removed ? 1 : 0) << " from elevation points closer to breaklines than "
             << c.clearance << " m";
        EXPECT_EQ(e2e::noteTexts(rec, "phase"), std::vector<std::string>{text.str()}) << c.name;
    }

    TavuMod verbose(1);
    NodeBinGrid grid;
    grid.init(1, 1, 2.0, Point2D(0.0, 0.0));
    SegmentList none;
    PolygonNumberLookup lookup;
    tidewell::Recorder rec;
    CaptureStdout();
    verbose.removeOrigPointsNearBreaklines(grid, none, 0.3, lookup);
    EXPECT_EQ(GetCapturedStdout(), "remove orig_points with distance from polygons < dist_crit\n");
    EXPECT_EQ(e2e::noteTexts(rec, "phase"),
              std::vector<std::string>{"Removed 0 from elevation points closer to breaklines than 0.3 m"});
}

TEST(ElevationPoints, PointsInsideTheirTriangles)
{
    TavuMod mod(0);
    mod.triangleNet = gridNet(2, 1, 1.0);
    NodeBinGrid grid;
    grid.init(1, 1, 10.0, Point2D(0.0, 0.0));
    for (MeshTriangle& t : mod.triangleNet.triangleList)
        t.cells = {0};
    setPoints(mod.origPoints, {
                                  elevationPoint(Point2D(0.9, 0.5), 1.0),   // inside triangle 0 only
                                  elevationPoint(Point2D(0.5, 0.5), 2.0),   // on the diagonal of 0 and 1
                                  elevationPoint(Point2D(1.0, 1.0), 3.0),   // on a vertex of 0, 1, 2 and 3
                                  elevationPoint(Point2D(0.8, 0.2), 4.0),   // removed
                                  elevationPoint(Point2D(3.0, 0.5), 5.0),   // outside the net
                              });
    mod.origPoints.points[3].removed = 1;
    for (int i = 0; i < 5; ++i)
        grid.cells[0].pointList.push_back(i);
    CaptureStdout();
    mod.findOrigPoints(mod.origPoints, grid);
    EXPECT_EQ(GetCapturedStdout(), "first find orig_points for each triangle\n");
    const std::vector<std::vector<std::int32_t>> expected = {{0, 1, 2}, {1, 2}, {}, {2}};
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(mod.triangleNet.triangleList[static_cast<std::size_t>(t)].origPoints,
                  expected[static_cast<std::size_t>(t)])
            << "triangle " << t;
}

// ---- Triangle elevations ----------------------------------------------------

// A grid net of squares of side 10 with one bin cell whose smoothing shape is
// the circle of radius L; the points are given to the triangles that hold them.
struct ElevationNet {
    TavuMod mod{0};
    NodeBinGrid grid;
    double L;

    ElevationNet(int nx, int ny, double smoothingLength, const std::vector<MeshNode>& points) : L(smoothingLength)
    {
        mod.triangleNet = gridNet(nx, ny, 10.0);
        grid.init(1, 1, 1000.0, Point2D(0.0, 0.0));
        setSmoothingEllipse(grid.cells[0].ellipse, L > 0.0 ? L : 1e-3, 1.0);
        for (MeshTriangle& t : mod.triangleNet.triangleList) {
            t.cells = {0};
            t.centroidCell = 0;
        }
        setPoints(mod.origPoints, points);
        for (int i = 0; i < static_cast<int>(points.size()); ++i)
            grid.cells[0].pointList.push_back(i);
        CaptureStdout();
        mod.findOrigPoints(mod.origPoints, grid);
        GetCapturedStdout();
    }
    double z(int t, double peaks = 0.0)
    {
        int exceptions = 0;
        CaptureStdout();
        mod.calculateTriangleZ(mod.origPoints, grid, L, 20.0, Point2D(0.0, 0.0), t, exceptions, peaks, 0, nullptr);
        GetCapturedStdout();
        return mod.triangleNet.triangleList[static_cast<std::size_t>(t)].z;
    }
};

TEST(TriangleElevation, OwnPointsWeighedByTheirClass)
{
    // Triangle 0 (corners (0,0), (10,0), (10,10)); neighbour centroids lie
    // 4.71 away, beyond (halfRootArea + L) = 4.54 with L = 1.
    ElevationNet n(2, 2, 1.0, {elevationPoint(Point2D(8.0, 2.0), 10.0, 1), elevationPoint(Point2D(9.0, 3.0), 13.0, 3),
                               elevationPoint(Point2D(2.0, 8.0), 50.0, 1)});
    EXPECT_EQ(n.z(0), (1 * 10.0 + 3 * 13.0) / 4.0);
}

TEST(TriangleElevation, PlaneOfWeightedPointsFiltersOrdinaryOnes)
{
    // Weight class 2 points on the plane z = 10, ordinary points 0.15 (out)
    // and 0.05 (in) above it, and a class 12 point used but not fitted.
    ElevationNet n(2, 2, 1.0,
                   {elevationPoint(Point2D(9.0, 1.0), 10.0, 2), elevationPoint(Point2D(9.0, 8.0), 10.0, 2),
                    elevationPoint(Point2D(5.0, 1.0), 10.0, 2), elevationPoint(Point2D(8.0, 2.0), 10.15, 1),
                    elevationPoint(Point2D(8.0, 3.0), 10.05, 1), elevationPoint(Point2D(7.0, 2.0), 11.0, 12)});
    EXPECT_NEAR(n.z(0), (2 * 10.0 * 3 + 10.05 + 12 * 11.0) / (6 + 1 + 12), 1e-12);

    // Fewer than two plane points: every sample counts.
    ElevationNet m(2, 2, 1.0, {elevationPoint(Point2D(9.0, 1.0), 10.0, 2), elevationPoint(Point2D(8.0, 2.0), 10.15, 1)});
    EXPECT_NEAR(m.z(0), (2 * 10.0 + 10.15) / 3.0, 1e-12);
}

TEST(TriangleElevation, ClassZeroAndZeroLength)
{
    // Weight class 0: weight 0 in both passes, the elevation stays unset.
    ElevationNet zero(2, 2, 1.0, {elevationPoint(Point2D(8.0, 2.0), 10.0, 0)});
    EXPECT_EQ(zero.z(0), -411.0);

    // L = 0: only the first accepted point counts.
    ElevationNet first(2, 2, 0.0, {elevationPoint(Point2D(8.0, 2.0), 7.0), elevationPoint(Point2D(9.0, 3.0), 8.0)});
    EXPECT_EQ(first.z(0), 7.0);
}

TEST(TriangleElevation, ConstrainedEdgesHoldTheSearch)
{
    // Triangle 9 (square (1, 1) of a 3 x 3 grid, upper-left half) has no
    // points. Across its diagonal lies triangle 8 with a point at 20 inside
    // the circle of radius 8; the points at 10 on the diagonals of the other
    // squares lie beyond it.
    std::vector<MeshNode> points = {elevationPoint(Point2D(18.0, 12.0), 20.0)};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            if (!(i == 1 && j == 1))
                points.push_back(elevationPoint(Point2D(10.0 * i + 5.0, 10.0 * j + 5.0), 10.0));
    // Unconstrained, the point in triangle 8 is the only one with weight.
    {
        ElevationNet n(3, 3, 8.0, points);
        EXPECT_NEAR(n.z(9), 20.0, 1e-12);
    }
    // With the diagonal constrained, triangle 8 is not reached: the triangles
    // found have only points beyond the circle, which the lenient pass takes.
    {
        ElevationNet n(3, 3, 8.0, points);
        constrainBetween(n.mod.triangleNet, 9, 8, 7);
        EXPECT_NEAR(n.z(9), 10.0, 1e-12);
    }
    // Enclosed by constrained edges, the search grows until it may cross them.
    {
        std::vector<MeshNode> high = points;
        for (MeshNode& p : high)
            p.z = 30.0;
        ElevationNet n(3, 3, 8.0, high);
        constrainBetween(n.mod.triangleNet, 9, 8, 7);
        constrainBetween(n.mod.triangleNet, 9, 6, 7);
        constrainBetween(n.mod.triangleNet, 9, 14, 7);
        EXPECT_NEAR(n.z(9), 30.0, 1e-12);
    }
}

TEST(TriangleElevation, OverlongSearchFrontIsAnException)
{
    // Squares of side 10 with L = 1000: the front passes 1000 entries long
    // before anything is found. The line names the centroid and the count.
    ElevationNet n(30, 30, 1000.0, {});
    std::ostringstream exceptions;
    int count = 4;
    CaptureStdout();
    n.mod.calculateTriangleZ(n.mod.origPoints, n.grid, 1000.0, 20.0, Point2D(0.0, 0.0), 0, count, 0.0, 1,
                             &exceptions);
    EXPECT_EQ(GetCapturedStdout(), "warning: exception 5\n");
    EXPECT_EQ(count, 5);
    EXPECT_EQ(exceptions.str(), "    6.66667     3.33333  0\n");
    EXPECT_EQ(n.mod.triangleNet.triangleList[0].z, -411.0);
}

TEST(TriangleElevation, EmptyTrianglesTakeTheNearestCellsAndAreReported)
{
    // Three cells of 10 in a row; only removed points, in cells 0 (mean 4)
    // and 2 (mean 9), so no triangle has points of its own.
    TavuMod mod(0);
    mod.triangleNet = gridNet(3, 1, 10.0);
    NodeBinGrid grid;
    grid.init(3, 1, 10.0, Point2D(0.0, 0.0));
    for (BinCell& cell : grid.cells)
        setSmoothingEllipse(cell.ellipse, 2.0, 1.0);
    std::vector<MeshNode> points = {elevationPoint(Point2D(2.0, 5.0), 3.0), elevationPoint(Point2D(3.0, 5.0), 5.0),
                                    elevationPoint(Point2D(25.0, 5.0), 9.0)};
    for (MeshNode& p : points)
        p.removed = 1;
    setPoints(mod.origPoints, points);
    for (int i = 0; i < 3; ++i)
        grid.addPoint(points[static_cast<std::size_t>(i)].location, 1, i);
    for (std::size_t t = 0; t < mod.triangleNet.triangleList.size(); ++t) {
        MeshTriangle& tri = mod.triangleNet.triangleList[t];
        const int cell = static_cast<int>(t / 2);
        tri.cells = {cell};
        tri.centroidCell = cell;
    }
    CaptureStdout();
    mod.findOrigPoints(mod.origPoints, grid);
    tidewell::Recorder rec;
    EXPECT_EQ(mod.calculateZValues(mod.origPoints, grid, 2.0, 10.0, Point2D(0.0, 0.0), 0.0, "", 0), 0);
    const std::string out = GetCapturedStdout();
    // Cell 1 looks at its ring: cell 2, then cell 0; the last one counts.
    const std::vector<double> expected = {4.0, 4.0, 4.0, 4.0, 9.0, 9.0};
    for (std::size_t t = 0; t < expected.size(); ++t)
        EXPECT_EQ(mod.triangleNet.triangleList[t].z, expected[t]) << "triangle " << t;
    const std::string warning = "6 of  6  triangles with elevation calculated from neighbor grid cells\n";
    EXPECT_EQ(e2e::noteTexts(rec, "caution"), std::vector<std::string>{warning});
    EXPECT_EQ(e2e::noteTexts(rec, "phase"), std::vector<std::string>{"Calculating Z values"});
    EXPECT_EQ(out, "first find orig_points for each triangle\nCalculating Z values\n" + warning + "\n");
}

} // namespace

} // namespace elevation_passes_test
