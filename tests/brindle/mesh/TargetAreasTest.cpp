/*
 * Tests TriangleNet::assignGridValues, which gives each triangle and node a desired area equal to
 * the target-area raster value at its position times the target area of the last resolution
 * polygon covering it, or times the maximum area when none does. Holes exclude positions from
 * their polygon. The helpers build rasters, closed resolution polygons and nets where triangle k
 * and node k sit at the same place, so both lists are checked per index. Further cases cover the
 * optional area file, and bad rasters or unwritable paths returning 1 with one fault note.
 */
#include "brindle/mesh/TriangleNet.h"

#include "brindle/preparation/AreaGrid.h"
#include "brindle/readers/AreaPolygons.h"
#include "brindle/readers/PolygonFileReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/EndToEnd.h"
#include "support/HostNotes.h"

namespace target_areas_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

AreaGrid grid(Point2D min, double cell, int nx, int ny, std::vector<double> values)
{
    AreaGrid g;
    g.nx = nx;
    g.ny = ny;
    g.cellSize = cell;
    g.min = min;
    // The upper corner follows from the cell count, e.g. (100, 200) + 2 * 10 gives (120, 220).
    g.max = Point2D(min.x + nx * cell, min.y + ny * cell);
    g.values = values;
    return g;
}

Polygon resolutionArea(std::vector<Point2D> ring, double target, std::vector<Point2D> hole = {})
{
    Polygon p;
    p.type = PolygonResolutionArea;
    p.triangleTargetArea = target;
    // Rings are closed by repeating the first point; the hole is closed the same way and kept as
    // an inner ring.
    ring.push_back(ring.front());
    p.points = ring;
    if (!hole.empty()) {
        Polygon inner;
        hole.push_back(hole.front());
        inner.points = hole;
        p.innerRings.push_back(inner);
    }
    return p;
}

std::vector<Point2D> square(double x0, double y0, double x1, double y1)
{
    return {Point2D(x0, y0), Point2D(x1, y0), Point2D(x1, y1), Point2D(x0, y1)};
}

// Triangles with these centroids and nodes at these locations (both relative
// to the origin).
TriangleNet netAt(Point2D origin, const std::vector<Point2D>& places)
{
    TriangleNet net;
    net.origin = origin;
    for (Point2D p : places) {
        MeshTriangle t;
        t.centroidPoint = p;
        net.triangleList.push_back(t);
        MeshNode n;
        n.location = p;
        net.nodeList.push_back(n);
    }
    // The counts are set alongside the lists so assignGridValues sees every place.
    net.triangleCount = static_cast<int>(places.size());
    net.nodeCount = static_cast<int>(places.size());
    return net;
}

struct Place {
    const char* what;
    Point2D relative;
    float expected;
};

TEST(AssignGridValues, RasterValueTimesTheLastResolutionAreaOrTheMaximumArea)
{
    // Raster at (100, 200), cells of 10: row 0 holds 1 and 2, row 1 holds 3 and 4.
    const AreaGrid raster = grid(Point2D(100, 200), 10.0, 2, 2, {1, 2, 3, 4});
    std::vector<Polygon> areas = {
        resolutionArea(square(102, 202, 108, 208), 0.5, square(104, 204, 106, 206)),
        resolutionArea(square(106, 206, 109, 209), 0.25),
    };
    std::vector<PolygonNode> areaNodes;
    // With origin (0, 0) the polygons stay absolute, while the net places are relative to (100,
    // 200), so (3, 3) lies at (103, 203), inside the first square.
    prepareResolutionPolygons(areaNodes, areas, Point2D(0, 0));

    // Worked values with maximum area 5: (15, 5) is in column 1, value 2, giving 10; (25, 31) is
    // past the raster and takes the last cell, value 4, giving 20; (-5, 15) is in row 1, column 0,
    // value 3, giving 15.
    const std::vector<Place> places = {
        {"in no area", Point2D(1, 1), 5.0f},
        {"in the first area", Point2D(3, 3), 0.5f},
        {"in the hole of the first area", Point2D(5, 5), 5.0f},
        {"in both areas: the later decides", Point2D(7, 7), 0.25f},
        {"second column", Point2D(15, 5), 10.0f},
        {"second row", Point2D(5, 15), 15.0f},
        {"left of and below the raster", Point2D(-3, -4), 5.0f},
        {"right of and above the raster", Point2D(25, 31), 20.0f},
        {"half a cell left of the raster", Point2D(-5, 15), 15.0f},
    };
    std::vector<Point2D> at;
    for (const Place& p : places)
        at.push_back(p.relative);
    TriangleNet net = netAt(Point2D(100, 200), at);
    PolygonFileReader reader;
    EXPECT_EQ(net.assignGridValues(raster, reader, areas, areaNodes, "unused", 5.0, false), 0);
    for (std::size_t k = 0; k < places.size(); ++k) {
        // Exact float comparison holds because every expected value is exactly representable.
        EXPECT_EQ(net.triangleList[k].desiredArea, places[k].expected) << places[k].what;
        EXPECT_EQ(net.nodeList[k].desiredArea, places[k].expected) << places[k].what;
    }
}

TEST(AssignGridValues, AreaFileListsTheTrianglesOnly)
{
    e2e::TempDir dir;
    const AreaGrid raster = grid(Point2D(0, 0), 10.0, 4, 1, {2.5, 4, 0.125, 1});
    TriangleNet net = netAt(Point2D(0, 0), {Point2D(5, 5), Point2D(15, 5), Point2D(25, 5)});
    PolygonFileReader reader;
    const std::string path = (dir / "1.area").string();
    EXPECT_EQ(net.assignGridValues(raster, reader, {}, {}, path, 1.0, true), 0);
    // The file has the triangle count, then each 1-based triangle number with its value times 1.0;
    // the fourth raster cell is never sampled and nodes are not listed.
    EXPECT_EQ(e2e::readFile(path), "3\n1 2.5\n2 4\n3 0.125\n");

    const std::string untouched = (dir / "2.area").string();
    EXPECT_EQ(net.assignGridValues(raster, reader, {}, {}, untouched, 1.0, false), 0);
    // With the write flag false, nothing is created even though a path is given.
    EXPECT_FALSE(std::filesystem::exists(untouched));
}

TEST(AssignGridValues, FailuresAreReported)
{
    e2e::TempDir dir;
    TriangleNet net = netAt(Point2D(0, 0), {Point2D(5, 5)});
    PolygonFileReader reader;
    struct Case {
        AreaGrid raster;
        std::string path;
        std::string error;
    };
    const AreaGrid fine = grid(Point2D(0, 0), 10.0, 1, 1, {1});
    const std::string missing = (dir / "missing" / "1.area").string();
    // The three bad rasters have no cells, fewer values than nx * ny, and a zero cell size.
    std::vector<Case> cases = {
        {fine, missing, "ERROR: could not create file " + missing},
        {grid(Point2D(0, 0), 10.0, 0, 0, {}), "", "Error: the target-area raster is empty or incomplete"},
        {grid(Point2D(0, 0), 10.0, 2, 1, {1}), "", "Error: the target-area raster is empty or incomplete"},
        {grid(Point2D(0, 0), 0.0, 1, 1, {1}), "", "Error: the target-area raster is empty or incomplete"},
    };
    // Only where /dev/full exists, since writes there fail for lack of space.
    if (std::filesystem::exists("/dev/full"))
        cases.push_back({fine, "/dev/full", "ERROR: could not write file /dev/full"});
    for (const Case& c : cases) {
        tidewell::Recorder rec;
        CaptureStdout();
        // The write flag is set only for a path, so the raster cases fail on validation alone.
        EXPECT_EQ(net.assignGridValues(c.raster, reader, {}, {}, c.path, 1.0, !c.path.empty()), 1) << c.error;
        GetCapturedStdout();
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{c.error});
    }
}

} // namespace

} // namespace target_areas_test
