// The memory check of the surface build: the estimate of what the steps
// still to come take (a table of cases worked out by hand from the figures),
// the input mesh the triangles are estimated from (by hand, and made from
// small inputs), the estimate against the meshes of towns it was not
// developed on and of a crowded town (within the spread it states), the
// figures against the builds they were measured on (every one at or above
// its peak and below 1.25 times it), the message of a build that cannot fit
// and the smallest maxtrianglesize it names.

#include "brindle/memorycheck/MemoryCheck.h"

#include "Common/PolygonNode.h"

#include "brindle/driver/GenerationJob.h"
#include "brindle/driver/TavuMod.h"
#include "brindle/mesh/TriangleNet.h"
#include "brindle/mesh/triangulators/TriangulatorCommon.h"
#include "brindle/preparation/AreaGrid.h"
#include "brindle/readers/PolygonFileReader.h"
#include "platform/tidewell/Tidewell.h"
#include "support/EndToEnd.h"
#include "support/HostNotes.h"
#include "support/PolygonFileXml.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace memory_check_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The check, with the console line of a refusal kept off the test's output.
int quietCheck(MemoryCheck& check, MemoryStep step)
{
    CaptureStdout();
    const int status = check.check(step);
    GetCapturedStdout();
    return status;
}

// A check whose room is what the test sets, and that counts the readings.
struct FixedRoom {
    MemoryRoom room;
    int readings = 0;
};

MemoryCheck checkWith(FixedRoom& fixed, double threadSpace = 0.0)
{
    return MemoryCheck(
        [&fixed] {
            ++fixed.readings;
            return fixed.room;
        },
        [threadSpace] { return threadSpace; });
}

MemoryRoom roomOf(MemoryRoom::Kind kind, double limit, double held, double others = 0.0, std::string file = "",
                  double shared = 0.0)
{
    MemoryRoom room;
    room.kind = kind;
    room.limit = static_cast<std::uint64_t>(limit);
    room.held = static_cast<std::uint64_t>(held);
    room.others = static_cast<std::uint64_t>(others);
    room.shared = static_cast<std::uint64_t>(shared);
    room.file = std::move(file);
    return room;
}

// A triangle of an input mesh: its area, the raster's value and the
// resolution area's target there, the sizes at its corners (none: more than
// any) and the squares of its sides on segments.
InputMesh::Triangle inputTriangle(double area, double raster = 1.0, double zoneTarget = 0.0,
                                  std::array<double, 3> sizes = {1e30, 1e30, 1e30},
                                  std::array<double, 3> segmentSides = {0.0, 0.0, 0.0})
{
    InputMesh::Triangle t;
    t.area = static_cast<float>(area);
    t.raster = static_cast<float>(raster);
    t.zoneTarget = static_cast<float>(zoneTarget);
    for (int k = 0; k < 3; ++k) {
        t.sizes[k] = static_cast<float>(sizes[static_cast<std::size_t>(k)]);
        t.segmentSides[k] = static_cast<float>(segmentSides[static_cast<std::size_t>(k)]);
    }
    return t;
}

// An input mesh of one triangle of open ground of that area (the raster's
// value 1 on it: its target area is maxtrianglesize), with a resolution
// area's triangle of zoneArea at zoneTarget where given, and of `whole`
// triangles that stay whole at any size (too small to refine): with the CM2
// triangulator its finished mesh has 1.55 triangles per m² of open ground
// over maxtrianglesize (with the Triangle library 1.54) and `whole` more.
std::shared_ptr<const InputMesh> inputMeshOf(double openArea, double whole, double zoneArea = 0.0,
                                             double zoneTarget = 0.0)
{
    std::vector<InputMesh::Triangle> triangles;
    if (openArea > 0.0)
        triangles.push_back(inputTriangle(openArea));
    if (zoneArea > 0.0)
        triangles.push_back(inputTriangle(zoneArea, 1.0, zoneTarget));
    for (double k = 0; k < whole; ++k)
        triangles.push_back(inputTriangle(0.0));
    return std::make_shared<const InputMesh>(std::move(triangles));
}

// A build of triangulator at maxArea: its domain of domainArea with the
// input mesh of inputMeshOf(domainArea, whole) (none: where whole < 0, the
// nodes weighed at the most they can make), that many polygon nodes,
// elevation points, box of the bin grid and smoothing length, with or
// without the geodatabase export.
BuildSize sizeOf(int triangulator, double maxArea, double domainArea, double whole, double nodes, double points,
                 double box, double smoothingLength, bool geodatabase)
{
    BuildSize size;
    size.triangulator = triangulator;
    size.maxArea = maxArea;
    size.domainArea = domainArea;
    size.boundTriangles = domainArea / maxArea;
    size.constraintNodes = nodes;
    if (whole >= 0.0)
        size.inputMesh = inputMeshOf(domainArea, whole);
    size.points = points;
    size.boxArea = box;
    size.smoothingLength = smoothingLength;
    size.geodatabase = geodatabase;
    return size;
}

// ---- The estimate, worked out by hand ---------------------------------------

// triangles: from the input mesh (inputMeshOf: 1.55 or 1.54 per m² of
// open ground over maxtrianglesize, and the whole triangles), after the
// first triangulation at least its triangles, once finished its count.
// need = 1.1 * (perTriangle * triangles + perPoint * points + perCell *
// cells + fixed + perNode * nodes + 40 * triangles with the geodatabase),
// cells = box / max(smoothingLength² / 4, 2 * domainArea / triangles).
struct EstimateCase {
    const char* name;
    BuildSize size;
    double firstTriangles = -1.0; // >= 0: after the first triangulation, with these
    double finished = -1.0;       // >= 0: the finished mesh's triangles
    MemoryStep step;
    double triangles;
    double need;
};

const std::vector<EstimateCase> kEstimates = {
    // 1.55 * 10000; 1.1 * (570 * 15500 + 9 MiB).
    {"OpenGroundOnly", sizeOf(2, 1, 10000, 0, 0, 0, 0, 4, false), -1, -1, MemoryStep::FirstTriangulation, 15500,
     20099402.4},
    // 4050 triangles that stay whole; 1.1 * (570 * 4050 + 9 MiB).
    {"WholeTrianglesOnly", sizeOf(2, 1, 0, 4050, 0, 0, 0, 4, false), -1, -1, MemoryStep::FirstTriangulation, 4050,
     12920252.4},
    // 1.54 * 6000 / 2 + 1400 = 6020; 10000 cells of 4 m²; 1.1 * ((510 +
    // 40) * 6020 + 24 * 50000 + 170 * 10000 + 7 MiB + 200 * 1000 nodes).
    {"TriangleLibraryInSquaresWithPointsCellsAndGeodatabase", sizeOf(1, 2, 6000, 1400, 1000, 50000, 40000, 4, true),
     -1, -1, MemoryStep::FirstTriangulation, 6020, 15126135.2},
    // The first mesh of 4000 triangles tells nothing beyond the estimate;
    // one of 7000 sets the least. The steps after it: (220 + 40, 20, 160,
    // 9.4, none per node), then with the finished mesh of 5000 triangles
    // (140 + 40, 32, 140, 5.0), (100 + 40, 20, 60, 5.5), (60 + 40, 0, 0,
    // 6.4), (20 + 40, 4, 0, 0.25).
    {"TriangleLibrarySecondTriangulation", sizeOf(1, 2, 6000, 1400, 1000, 50000, 40000, 4, true), 4000, -1,
     MemoryStep::SecondTriangulation, 6020, 15423995.84},
    {"TriangleLibraryFirstMeshHasMore", sizeOf(1, 2, 6000, 1400, 1000, 50000, 40000, 4, true), 7000, -1,
     MemoryStep::SecondTriangulation, 7000, 15704275.84},
    {"TriangleLibraryMeshProcessing", sizeOf(1, 2, 6000, 1400, 1000, 50000, 40000, 4, true), 4000, 5000,
     MemoryStep::MeshProcessing, 5000, 10057168.0},
    {"TriangleLibraryElevations", sizeOf(1, 2, 6000, 1400, 1000, 50000, 40000, 4, true), 4000, 5000,
     MemoryStep::Elevations, 5000, 8873884.8},
    {"TriangleLibraryModelFiles", sizeOf(1, 2, 6000, 1400, 1000, 50000, 40000, 4, true), 4000, 5000,
     MemoryStep::ModelFiles, 5000, 7931975.04},
    {"TriangleLibraryExports", sizeOf(1, 2, 6000, 1400, 1000, 50000, 40000, 4, true), 4000, 5000,
     MemoryStep::Exports, 5000, 838358.4},
    // 1.55 * 20000 + 500 = 31500; 25000 cells; 1.1 * (570 * 31500 + 16 *
    // 200000 + 60 * 25000 + 9 MiB + 600 * 500 nodes); at the second
    // triangulation (340, 16, 100, 11.2 MiB, 300).
    {"CM2FirstTriangulation", sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false), -1, -1,
     MemoryStep::FirstTriangulation, 31500, 35631402.4},
    {"CM2SecondTriangulation", sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false), 25000, -1,
     MemoryStep::SecondTriangulation, 31500, 31134456.32},
    {"CM2FirstMeshHasMore", sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false), 40000, -1,
     MemoryStep::SecondTriangulation, 40000, 34313456.32},
    {"CM2MeshProcessing", sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false), 25000, 31000,
     MemoryStep::MeshProcessing, 31000, 29171739.52},
    {"CM2Elevations", sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false), 25000, 31000, MemoryStep::Elevations,
     31000, 21774396.16},
    {"CM2ModelFiles", sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false), 25000, 31000, MemoryStep::ModelFiles,
     31000, 11865275.84},
    {"CM2Exports", sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false), 25000, 31000, MemoryStep::Exports, 31000,
     1850358.4},
    // Large triangles: the bin grid's cells are as wide as the mean
    // triangle's hypotenuse, 2 * 100000 / 1550 m² (930 cells); 1.1 * (570 *
    // 1550 + 60 * 930 + 9 MiB).
    {"LargeTrianglesWidenTheCells", sizeOf(2, 100, 100000, 0, 0, 0, 120000, 4, false), -1, -1,
     MemoryStep::FirstTriangulation, 1550, 11414132.4},
};

TEST(MemoryEstimate, FollowsTheFiguresOfEveryStep)
{
    for (const EstimateCase& c : kEstimates) {
        FixedRoom fixed;
        MemoryCheck check = checkWith(fixed);
        check.start(c.size);
        if (c.firstTriangles >= 0.0)
            check.firstMeshMade(c.size.boundTriangles, c.firstTriangles);
        if (c.finished >= 0.0)
            check.meshFinished(c.finished);
        EXPECT_NEAR(check.triangles(), c.triangles, 1e-6 * c.triangles) << c.name;
        EXPECT_NEAR(check.trianglesAt(c.size.maxArea), c.triangles, 1e-6 * c.triangles) << c.name;
        EXPECT_NEAR(check.need(c.step), c.need, 1e-6 * c.need) << c.name;
        EXPECT_EQ(fixed.readings, 0) << c.name;
    }
}

// On eight threads each thread beyond the first holds an arena of the
// memory allocator at the build's peak (the crowded towns peak 12.4 and 17.5
// MiB higher on eight threads than on one): the need from the first
// triangulation on, which covers the whole build, holds 2.5 MiB for each,
// 1.1 * 7 * 2.5 MiB more; the later steps' own needs do not (what the
// threads hold then is held). Under a limit of the address space the
// threads are weighed by what they map (0.4 MiB each beyond their stacks).
TEST(MemoryEstimate, OnSeveralThreadsTheNeedFromTheFirstTriangulationOnHoldsTheirArenas)
{
    const BuildSize one = sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false);
    BuildSize eight = one;
    eight.threads = 8;
    MemoryEstimate onOne, onEight;
    onOne.start(one);
    onEight.start(eight);
    const auto more = [&](MemoryStep step, bool addressSpace) {
        return onEight.needAt(step, 1, false, !addressSpace, addressSpace) -
               onOne.needAt(step, 1, false, !addressSpace, addressSpace);
    };
    EXPECT_NEAR(more(MemoryStep::FirstTriangulation, false), 1.1 * 7 * 2.5 * 1048576.0, 1.0);
    EXPECT_NEAR(more(MemoryStep::SecondTriangulation, false), 0.0, 1.0);
    EXPECT_NEAR(more(MemoryStep::Elevations, false), 0.0, 1.0);
    EXPECT_NEAR(more(MemoryStep::FirstTriangulation, true), 1.1 * 7 * 0.4 * 1048576.0, 1.0);
}

// Under a limit of the address space the steps up to the model files need 3
// MiB and 0.4 MiB per thread beyond the first more, and the model files 100
// bytes per triangle on top (the CM2 figures above, on 8 threads).
TEST(MemoryEstimate, UnderALimitOfTheAddressSpaceTheStepsUpToTheModelFilesNeedMore)
{
    MemoryEstimate estimate;
    BuildSize size = sizeOf(2, 1, 20000, 500, 500, 200000, 100000, 4, false);
    size.threads = 8;
    estimate.start(size);
    estimate.meshFinished(31000);
    struct SpaceCase {
        MemoryStep step;
        bool addressSpace;
        double need;
    };
    // 1.1 * (5.8 MiB + 100 * 31000) = 10099915 at the model files, 1.1 * 5.8 MiB before.
    const std::vector<SpaceCase> cases = {
        {MemoryStep::Elevations, false, 21774396.16},   {MemoryStep::Elevations, true, 28464311.04},
        {MemoryStep::ModelFiles, false, 11865275.84},   {MemoryStep::ModelFiles, true, 21965190.72},
        {MemoryStep::Exports, true, 1850358.4},
    };
    for (const SpaceCase& c : cases)
        EXPECT_NEAR(estimate.needAt(c.step, 1, false, !c.addressSpace, c.addressSpace), c.need, 1e-6 * c.need)
            << static_cast<int>(c.step) << " " << c.addressSpace;
}

// At another maxtrianglesize the open ground's part follows it, a resolution
// area's own target area does not (up to where the size falls below it),
// and the triangles that stay whole stay: 8000 m² of open ground, 2000 m² of
// a resolution area at 4 m², 400 whole triangles, the CM2 triangulator. The
// top of the spread: 1.1 times that. Without the input mesh, the most the
// nodes can make: 1.55 times the bound and 32 per node.
TEST(MemoryEstimate, AtAnotherSizeTheResolutionAreasAndTheWholeTrianglesStay)
{
    struct AtCase {
        const char* name;
        double area;
        double triangles;
    };
    const std::vector<AtCase> cases = {
        // 1.55 * (8000 / 10 + 2000 / 4) + 400.
        {"ResolutionArea", 10, 2415},
        // ... below its target area the size holds: 1.55 * 10000 / 2 + 400.
        {"ResolutionAreaAboveTheSize", 2, 8150},
        // 1.55 * (8 + 500) + 400.
        {"LargeSize", 1000, 1187.4},
    };
    BuildSize size = sizeOf(2, 1, 10000, -1, 400, 0, 0, 4, false);
    size.inputMesh = inputMeshOf(8000, 400, 2000, 4);
    for (const AtCase& c : cases) {
        MemoryEstimate estimate;
        estimate.start(size);
        EXPECT_NEAR(estimate.trianglesAt(c.area), c.triangles, 1e-6 * c.triangles) << c.name;
        EXPECT_NEAR(estimate.trianglesAt(c.area, true), 1.1 * c.triangles, 1e-6 * c.triangles) << c.name;
    }
    // 1.55 * 10000 / 10 + 32 * 400, either way.
    MemoryEstimate most;
    size.inputMesh = nullptr;
    most.start(size);
    EXPECT_NEAR(most.trianglesAt(10), 14350, 1e-6);
    EXPECT_NEAR(most.trianglesAt(10, true), 14350, 1e-6);
}

// ---- The input mesh ---------------------------------------------------------

// Each triangle of the input mesh makes kTrianglesPerTarget (1.54 with the
// Triangle library, 1.55 with the CM2 triangulator) times its area over its
// target area a, at least 1; a: maxtrianglesize times the raster's value
// there, in a resolution area its target area times it, at most
// maxtrianglesize, and maxtrianglesize where that is no area. With the CM2
// triangulator over the area of the equilateral triangle of the size,
// graded linearly from its corners (sizes above a's taken as a's): 1.55 *
// (4 / sqrt(3)) * the integral of 1 / h². Each side on a segment takes
// out what its lens (0.12448 times the side's square: the arc of 80
// degrees over it) would hold beyond the one triangle there, at a (with the
// CM2 triangulator at its ends' size where that is smaller).
TEST(InputMesh, EachTriangleMakesItsAreaOverItsTargetAreaAtLeastOne)
{
    struct MeshCase {
        const char* name;
        InputMesh::Triangle triangle;
        double maxArea;
        double triangleLibrary, cm2;
    };
    const std::vector<MeshCase> cases = {
        // a = 2 * 0.5: 154, 155.
        {"RasterHalf", inputTriangle(100, 0.5), 2, 154, 155},
        // a = 0.25 * 0.5.
        {"ResolutionArea", inputTriangle(100, 0.5, 0.25), 2, 1232, 1240},
        // a = min(2, 8 * 1).
        {"ResolutionAreaAboveTheSize", inputTriangle(100, 1, 8), 2, 77, 77.5},
        // No value on the raster: a = 2.
        {"NoRasterValue", inputTriangle(100, 0), 2, 77, 77.5},
        // 1.54 * 0.1 / 2 is below one.
        {"AtLeastOne", inputTriangle(0.1), 2, 1, 1},
        // Sizes of 1 m all over (a of 100 m²): the CM2 triangulator's size
        // map makes 1.55 * (4 / sqrt(3)) * 100.
        {"SizeMap", inputTriangle(100, 1, 0, {1, 1, 1}), 100, 1.54, 357.957},
        // Sizes of 1, 2 and 4 m: the integral is 2 * 100 * the second
        // divided difference of -ln at 1, 2, 4, 23.10491.
        {"GradedSizeMap", inputTriangle(100, 1, 0, {1, 2, 4}), 100, 1.54, 82.70567},
        // A side of 10 m on a segment at a = 1: 77 - (1.54 * 12.447956 - 1),
        // and 77.5 - (1.55 * 12.447956 - 1) (the ends' size above a's).
        {"Lens", inputTriangle(50, 1, 0, {4, 4, 4}, {100, 0, 0}), 1, 58.83015, 59.20567},
        // A lens that holds less than one triangle takes nothing.
        {"SmallLens", inputTriangle(50, 1, 0, {4, 4, 4}, {4, 0, 0}), 1, 77, 77.5},
    };
    for (const MeshCase& c : cases) {
        const InputMesh mesh({c.triangle});
        EXPECT_NEAR(mesh.trianglesAt(c.maxArea, 1), c.triangleLibrary, 1e-5 * c.triangleLibrary) << c.name;
        EXPECT_NEAR(mesh.trianglesAt(c.maxArea, 2), c.cm2, 1e-5 * c.cm2) << c.name;
        // Asked again, the same.
        EXPECT_EQ(mesh.trianglesAt(c.maxArea, 2), mesh.trianglesAt(c.maxArea, 2)) << c.name;
    }
    // The triangles of a mesh add up.
    const InputMesh two({inputTriangle(100, 0.5), inputTriangle(0.1)});
    EXPECT_NEAR(two.trianglesAt(2, 1), 155, 1e-9);
}

// A polygon of the reader: its ring of nodes (appended at the points given,
// the ring closed) with one segment class.
void addPolygon(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, int type,
                const std::vector<Point2D>& points, double targetArea = 0.0)
{
    Polygon polygon;
    polygon.id = static_cast<int>(reader.polygons.size()) + 1;
    polygon.listIndex = polygon.id;
    polygon.type = type;
    polygon.valid = true;
    polygon.triangleTargetArea = targetArea;
    for (const Point2D& p : points) {
        appendPolygonNode(p, nodes);
        nodes.back().polygonIndices = {polygon.listIndex};
        polygon.ring.push_back(lastPolygonNodeIndex(nodes));
    }
    polygon.ring.push_back(polygon.ring.front());
    polygon.segmentClasses.assign(polygon.ring.size(), 0);
    reader.polygons.push_back(polygon);
}

// A resolution area as the readers give it: its points as read.
Polygon resolutionArea(const std::vector<Point2D>& points, double targetArea)
{
    Polygon area;
    area.type = PolygonResolutionArea;
    area.valid = true;
    area.points = points;
    area.triangleTargetArea = targetArea;
    return area;
}

// The input mesh of small inputs: a square of 10 m is two triangles of
// right angles (within the angle bound), each with two sides on the
// boundary (100 m² each) and the mean length of the segments at each
// corner, 10 m; a house in a square of 40 m takes its area out of the
// domain; a resolution area over the left half sets its target in the
// triangles whose centroid it holds; the raster's value is asked at the
// centroids.
TEST(InputMesh, IsTheTriangulationOfTheNodesAndSegmentsOverTheModelDomain)
{
    {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        addPolygon(reader, nodes, PolygonBoundary, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        const std::optional<InputMesh> mesh =
            makeInputMesh(reader, nodes, 2, [](Point2D p) { return p.x < 5.0 ? 0.5 : 0.25; }, {});
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->triangles().size(), 2u);
        double rasters = 0.0;
        for (const InputMesh::Triangle& t : mesh->triangles()) {
            EXPECT_FLOAT_EQ(t.area, 50.0f);
            EXPECT_EQ(t.zoneTarget, 0.0f);
            rasters += t.raster;
            int onSegments = 0;
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(t.sizes[k], 10.0f);
                onSegments += t.segmentSides[k] == 100.0f ? 1 : 0;
                EXPECT_TRUE(t.segmentSides[k] == 100.0f || t.segmentSides[k] == 0.0f) << t.segmentSides[k];
            }
            EXPECT_EQ(onSegments, 2);
        }
        EXPECT_FLOAT_EQ(rasters, 0.75f);
    }
    {
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        addPolygon(reader, nodes, PolygonBoundary, {{0, 0}, {40, 0}, {40, 40}, {0, 40}});
        addPolygon(reader, nodes, PolygonHouse, {{22, 10}, {30, 10}, {30, 18}, {22, 18}});
        const std::vector<Polygon> areas = {resolutionArea({{0, 0}, {20, 0}, {20, 40}, {0, 40}}, 2.0)};
        const std::optional<InputMesh> mesh = makeInputMesh(reader, nodes, 1, [](Point2D) { return 1.0; }, areas);
        ASSERT_TRUE(mesh);
        double area = 0.0, zoned = 0.0;
        for (const InputMesh::Triangle& t : mesh->triangles()) {
            area += t.area;
            EXPECT_TRUE(t.zoneTarget == 0.0f || t.zoneTarget == 2.0f) << t.zoneTarget;
            zoned += t.zoneTarget > 0.0f ? t.area : 0.0;
        }
        EXPECT_NEAR(area, 1600.0 - 64.0, 1e-3);
        EXPECT_GT(zoned, 0.0);
        EXPECT_LT(zoned, area);
    }
    {
        // Fewer than three nodes make no input mesh.
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        appendPolygonNode(Point2D(0, 0), nodes);
        EXPECT_FALSE(makeInputMesh(reader, nodes, 2, [](Point2D) { return 1.0; }, {}));
    }
}

// A boundary drawn far more densely than it needs, in a child process under
// a limit of CPU time and of time (a computation that blows up ends there
// instead of holding the tests): a circle of 40 m in 40,000 segments of 6
// mm, which the triangulation and its refinement take in their stride. (The
// Triangle library's input mesh: the child of a process whose threads have
// run takes no threads of its own.)
TEST(InputMesh, ACurveDrawnInTinySegmentsIsMeshedInTime)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit cpu{60, 60};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::alarm(120);
        PolygonFileReader reader;
        std::vector<PolygonNode> nodes;
        std::vector<Point2D> circle;
        constexpr int kSegments = 40000;
        for (int k = 0; k < kSegments; ++k) {
            const double angle = 2.0 * M_PI * k / kSegments;
            circle.emplace_back(1000.0 + 40.0 * std::cos(angle), 2000.0 + 40.0 * std::sin(angle));
        }
        addPolygon(reader, nodes, PolygonBoundary, circle);
        const std::optional<InputMesh> mesh = makeInputMesh(reader, nodes, 1, [](Point2D) { return 1.0; }, {});
        ::_exit(mesh && mesh->trianglesAt(1000, 1) >= kSegments - 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// A small town drawn as the preparation leaves it, its rings split every 2
// m: a boundary of 240 x 100 m, three rows of eight houses of 10 x 6 m, a
// round house, and a resolution area over its west end.
struct SplitTown {
    PolygonFileReader reader;
    std::vector<PolygonNode> nodes;
    std::vector<Polygon> areas;
};

std::vector<Point2D> splitRing(const std::vector<Point2D>& corners, double spacing)
{
    std::vector<Point2D> ring;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Point2D a = corners[k], b = corners[(k + 1) % corners.size()];
        const int pieces = std::max(1, static_cast<int>(std::ceil((b - a).length() / spacing)));
        for (int j = 0; j < pieces; ++j)
            ring.push_back(a + (b - a) * (static_cast<double>(j) / pieces));
    }
    return ring;
}

void makeSplitTown(SplitTown& town)
{
    addPolygon(town.reader, town.nodes, PolygonBoundary, splitRing({{0, 0}, {240, 0}, {240, 100}, {0, 100}}, 2.0));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 8; ++column) {
            const double x = 7.3 + 27.0 * column, y = 12.1 + 29.0 * row;
            addPolygon(town.reader, town.nodes, PolygonHouse,
                       splitRing({{x, y}, {x, y + 6}, {x + 10, y + 6}, {x + 10, y}}, 2.0));
        }
    }
    std::vector<Point2D> round;
    for (int k = 0; k < 36; ++k)
        round.emplace_back(225.0 + 8.0 * std::cos(-k * M_PI / 18.0), 50.0 + 8.0 * std::sin(-k * M_PI / 18.0));
    addPolygon(town.reader, town.nodes, PolygonHouse, round);
    town.areas = {resolutionArea({{0, 0}, {60, 0}, {60, 100}, {0, 100}}, 2.0)};
}

// Made in strips, the input mesh counts as the whole does (the oracle): at
// fine and coarse sizes, with either triangulator, within the range measured
// on the towns (0.987 to 1.013, see the README), though the strips cut
// houses and the resolution area, and the area summed is the domain's.
TEST(InputMesh, MadeInStripsCountsAsTheWhole)
{
    const auto rasterValue = [](Point2D p) { return p.y < 50.0 ? 1.0 : 0.5; };
    for (const int triangulator : {1, 2}) {
        SplitTown town;
        makeSplitTown(town);
        const std::optional<InputMesh> whole =
            makeInputMesh(town.reader, town.nodes, triangulator, rasterValue, town.areas);
        ASSERT_TRUE(whole);
        for (const unsigned strips : {2u, 4u}) {
            SCOPED_TRACE(testing::Message() << "triangulator " << triangulator << ", " << strips << " strips");
            const std::optional<InputMesh> made =
                makeInputMesh(town.reader, town.nodes, triangulator, rasterValue, town.areas, strips);
            ASSERT_TRUE(made);
            for (const double maxArea : {1.0, 10.0, 1000.0}) {
                const double ratio = made->trianglesAt(maxArea, triangulator) / whole->trianglesAt(maxArea, triangulator);
                EXPECT_GE(ratio, 0.985) << maxArea;
                EXPECT_LE(ratio, 1.015) << maxArea;
            }
            // Each triangle goes to the strip of its centroid: the domain's
            // area, but for what the strips' triangles along the cuts differ.
            double area = 0.0;
            for (const InputMesh::Triangle& t : made->triangles())
                area += t.area;
            EXPECT_NEAR(area, 24000.0 - 24 * 60.0 - 36 * 64.0 * std::sin(M_PI / 18.0) * 0.5, 0.01 * 24000.0);
        }
    }
}

// Where the whole does not fit into the room, the strips that do are chosen:
// the fewest whose each, beside what the making in strips holds, fits; none
// where not even 64 do. A room that takes the strips and not the whole gives
// an input mesh, not the fallback of the most per node.
TEST(InputMesh, ARoomTooSmallForTheWholeTakesItInStrips)
{
    struct RoomCase {
        const char* name;
        double available;
        unsigned strips;
    };
    const std::size_t n = 100000;
    const std::vector<RoomCase> cases = {
        {"TheWhole", InputMesh::bytesFor(n), 1},
        {"JustNotTheWhole", InputMesh::bytesFor(n) - 1, 4},
        {"SixtyFour", InputMesh::stripBytesFor(n, 64), 64},
        {"NotEvenSixtyFour", InputMesh::stripBytesFor(n, 64) - 1, 0},
    };
    for (const RoomCase& c : cases) {
        EXPECT_EQ(InputMesh::stripsFor(n, c.available), c.strips) << c.name;
        EXPECT_EQ(InputMesh::mayBeMade(n, c.available, false), c.strips > 0) << c.name;
        if (c.strips > 1) {
            EXPECT_GT(InputMesh::stripBytesFor(n, c.strips), InputMesh::stripBytesFor(n, 2 * c.strips)) << c.name;
        }
    }

    SplitTown town;
    makeSplitTown(town);
    const std::size_t nodes = town.nodes.size();
    const auto rasterValue = [](Point2D) { return 1.0; };
    const std::optional<InputMesh> whole = makeInputMesh(town.reader, town.nodes, 2, rasterValue, town.areas);
    ASSERT_TRUE(whole);
    const double room = 0.5 * (InputMesh::bytesFor(nodes) + InputMesh::stripBytesFor(nodes, 4));
    ASSERT_GT(InputMesh::stripsFor(nodes, room), 1u);
    const std::optional<InputMesh> made =
        makeInputMeshWithin(room, false, nodes, town.reader, town.nodes, 2, rasterValue, town.areas);
    ASSERT_TRUE(made);
    EXPECT_NEAR(made->trianglesAt(10, 2) / whole->trianglesAt(10, 2), 1.0, 0.015);
    EXPECT_FALSE(makeInputMeshWithin(InputMesh::stripBytesFor(nodes, 64) - 1, false, nodes, town.reader, town.nodes,
                                     2, rasterValue, town.areas));
    // With room for the whole, the whole.
    const std::optional<InputMesh> ample =
        makeInputMeshWithin(InputMesh::bytesFor(nodes), false, nodes, town.reader, town.nodes, 2, rasterValue,
                            town.areas);
    ASSERT_TRUE(ample);
    EXPECT_EQ(ample->trianglesAt(10, 2), whole->trianglesAt(10, 2));
}

// Under a limit of the address space the making is tried, whole first, and
// where the limit refuses a block, in twice as many strips. Each try runs in
// a fresh process (this test run again by itself: a process that has freed
// blocks before would make them from those) whose address space may grow by
// 1 to 16 MiB beyond what it maps once it has the town (11,000 nodes, whose
// whole takes several MiB; measured: 3 to 5 MiB take strips and not the
// whole): below some growth the whole is refused while its strips are
// made, within the range of the whole's count; wherever the whole is made,
// it is what the making gives.
TEST(InputMesh, UnderALimitOfTheAddressSpaceAWholeRefusedIsMadeInStrips)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps shadow memory beyond any such limit";
#else
    SplitTown town;
    addPolygon(town.reader, town.nodes, PolygonBoundary, splitRing({{0, 0}, {1000, 0}, {1000, 400}, {0, 400}}, 2.0));
    for (int row = 0; row < 15; ++row)
        for (int column = 0; column < 40; ++column) {
            const double x = 7.3 + 24.5 * column, y = 12.1 + 25.5 * row;
            addPolygon(town.reader, town.nodes, PolygonHouse,
                       splitRing({{x, y}, {x, y + 6}, {x + 10, y + 6}, {x + 10, y}}, 2.0));
        }
    const auto rasterValue = [](Point2D) { return 1.0; };
    const char* const kGrowth = "BRINDLE_TEST_GROWTH_MIB";
    const char* const kCountFd = "BRINDLE_TEST_COUNT_FD";
    if (const char* growth = std::getenv(kGrowth)) {
        // The try: exits with 1 where the whole is made, 2 where the making
        // within the room gives an input mesh, whose count it writes.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const double room = std::atof(growth) * kMiB;
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                         static_cast<rlim_t>(room);
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(99);
        int made = makeInputMesh(town.reader, town.nodes, 1, rasterValue, {}) ? 1 : 0;
        const std::optional<InputMesh> within =
            makeInputMeshWithin(room, true, town.nodes.size(), town.reader, town.nodes, 1, rasterValue, {});
        if (within) {
            made |= 2;
            const std::string count = std::to_string(within->trianglesAt(10, 1));
            if (::write(std::atoi(std::getenv(kCountFd)), count.data(), count.size()) < 0)
                ::_exit(98);
        }
        ::_exit(made);
    }

    const std::optional<InputMesh> whole = makeInputMesh(town.reader, town.nodes, 1, rasterValue, {});
    ASSERT_TRUE(whole);
    const double count = whole->trianglesAt(10, 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=InputMesh.UnderALimitOfTheAddressSpaceAWholeRefusedIsMadeInStrips";
    bool inStrips = false;
    for (const int growthMiB : {1, 2, 3, 4, 5, 6, 8, 12, 16}) {
        SCOPED_TRACE(testing::Message() << growthMiB << " MiB");
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::setenv(kGrowth, std::to_string(growthMiB).c_str(), 1);
            ::setenv(kCountFd, std::to_string(pipeEnds[1]).c_str(), 1);
            ::alarm(60);
            ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
            ::_exit(97);
        }
        ::close(pipeEnds[1]);
        std::string written;
        char buffer[64];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            written.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int made = WEXITSTATUS(status);
        ASSERT_LT(made, 4) << "the try failed";
        if (made & 2) {
            const double ratio = std::atof(written.c_str()) / count;
            if (made & 1) {
                EXPECT_NEAR(ratio, 1.0, 1e-6);
            } else {
                EXPECT_GE(ratio, 0.985);
                EXPECT_LE(ratio, 1.015);
            }
        }
        // Where the whole is made, the making within the room makes it too.
        EXPECT_NE(made, 1);
        inStrips |= made == 2;
    }
    EXPECT_TRUE(inStrips);
#endif
}

// ---- The estimate against the meshes of towns -------------------------------

// The estimate before meshing and the finished mesh's triangles of the town
// in folder (its control file control.xml) with triangulator at maxArea,
// built in this process: first under a room that holds the input mesh but
// not the build (the check makes the input mesh and refuses the build at the
// first triangulation, with the estimate), then without a limit.
struct MeshCounts {
    double estimate = 0.0;
    double made = 0.0;
};

MeshCounts estimateAndMesh(const e2e::fs::path& folder, int triangulator, double maxArea)
{
    e2e::InFolder in(folder);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file("control.xml"));
    GenerationJob job;
    job.setModelOutputName("out");
    job.setDefaults();
    EXPECT_EQ(job.readControlFile(doc.child("MERONDAL").child("modules").child("TavuModModule")), 0);
    const auto build = [&](TavuMod& mod) {
        e2e::fs::create_directories("out.model");
        tidewell::Recorder rec;
        CaptureStdout();
        const int status =
            mod.InitSim(triangulator, 0, 0, job.modelname, job.elevation_data_directory, "out", job.resolution,
                        job.spacing.superbinSpacing, job.spacing.criticalNodeShiftDistance,
                        job.spacing.generalizationDistance, job.spacing.generalizationDistanceEdges,
                        job.spacing.interpolationSpacing, maxArea, job.smoothing_length, job.smoothing_stretch,
                        job.curb_uncertainty, job.delete_peaks_value, job.sink_smooth_depth,
                        job.modus_houseconnections);
        GetCapturedStdout();
        e2e::fs::remove_all("out.model");
        return status;
    };
    MeshCounts counts;
    {
        // Ample room until the build is known, then the input mesh's memory
        // and 4 MiB.
        TavuMod mod(0, job.xshift, job.yshift, job.zshift);
        mod.memoryCheck = MemoryCheck(
            [&mod] {
                MemoryRoom room;
                room.kind = MemoryRoom::Kind::Physical;
                room.limit = std::uint64_t{1} << 40;
                if (mod.memoryCheck.need(MemoryStep::FirstTriangulation) > 0.0) {
                    std::size_t nodes = 0;
                    for (const PolygonNode& node : mod.polygonNodes)
                        nodes += node.remove == 0 ? 1 : 0;
                    room.limit = static_cast<std::uint64_t>(InputMesh::bytesFor(nodes) + 4 * kMiB);
                }
                return room;
            },
            [] { return 0.0; });
        EXPECT_EQ(build(mod), 1);
        counts.estimate = mod.memoryCheck.triangles();
    }
    TavuMod mod(0, job.xshift, job.yshift, job.zshift);
    EXPECT_EQ(build(mod), 0);
    counts.made = mod.memoryCheck.triangles();
    return counts;
}

// The finished mesh over the estimate before meshing of the town in folder
// at each size, with either triangulator, lies within the spread stated
// (lowest, highest for the Triangle library and the CM2 triangulator), and
// the top of the spread (1.1 times the estimate) covers it.
void expectWithinTheSpread(const e2e::fs::path& folder, const std::vector<double>& sizes, const double spread[2][2])
{
    for (const int triangulator : {1, 2}) {
        for (const double maxArea : sizes) {
            SCOPED_TRACE("triangulator " + std::to_string(triangulator) + " at " + std::to_string(maxArea));
            const MeshCounts counts = estimateAndMesh(folder, triangulator, maxArea);
            ASSERT_GT(counts.estimate, 0.0);
            const double ratio = counts.made / counts.estimate;
            EXPECT_GE(ratio, spread[triangulator - 1][0] - 0.005) << counts.made << " of " << counts.estimate;
            EXPECT_LE(ratio, spread[triangulator - 1][1] + 0.005) << counts.made << " of " << counts.estimate;
            EXPECT_LE(ratio, 1.1) << counts.made << " of " << counts.estimate;
        }
    }
}

// A town of another generator than the towns the estimate was developed on
// (tests/fixtures/endtoend/other-town-small-21.tar.xz: 0.08 km², walls,
// fills, curves drawn in short segments, a resolution area at 2 m², 49,000
// elevation points): the finished mesh over the estimate lies within the
// spread measured on the towns held out (the README).
TEST(MemoryEstimate, HoldsOnTownsHeldOutWithinItsMeasuredSpread)
{
    e2e::TempDir dir;
    const e2e::RunResult unpacked = e2e::run(
        "/bin/tar", {"-xJf", std::string(TEST_FIXTURES_DIR) + "/endtoend/other-town-small-21.tar.xz"}, dir.path());
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    const double heldOut[2][2] = {{0.70, 1.02}, {0.97, 1.02}};
    expectWithinTheSpread(dir.path() / "small-21", {2, 20, 200}, heldOut);
}

// A crowded town made for the test, of a kind the estimate was not built
// on: 293 row houses of 5 to 7 m by 9 m in 8 rows, in terraces of 2 to 5
// sharing their walls, the terraces 0.4 to 1 m apart, the rows 6 m apart,
// in a boundary of 250 x 150 m over 38,000 elevation points. The count the
// estimate takes from the nodes' own spacing holds there as on the crowded
// towns it was developed on: the finished mesh over it lies within the
// spread measured on the towns developed on (the README; measured here 1.00
// to 1.02 with the Triangle library and 0.93 to 1.03 with the CM2
// triangulator).
TEST(MemoryEstimate, HoldsOnACrowdedTownOfRowHousesWithinItsMeasuredSpread)
{
    e2e::TempDir dir;
    std::string houses;
    unsigned seed = 7;
    const auto draw = [&seed](double low, double high) {
        seed = seed * 1103515245u + 12345u;
        return low + (high - low) * static_cast<double>((seed >> 8) % 1000) / 999.0;
    };
    int id = 2, count = 0;
    for (int row = 0; row < 8; ++row) {
        const double y0 = 10.0 + 15.0 * row, y1 = y0 + 9.0;
        double x = 5.0;
        while (true) {
            const int terrace = 2 + static_cast<int>(draw(0.0, 3.99));
            std::vector<double> walls = {x};
            for (int k = 0; k < terrace; ++k)
                walls.push_back(walls.back() + draw(5.0, 7.0));
            if (walls.back() > 245.0)
                break;
            for (int k = 0; k < terrace; ++k, ++count)
                houses += polygonxml::polygon(
                    id++, {{walls[k], y0}, {walls[k + 1], y0}, {walls[k + 1], y1}, {walls[k], y1}, {walls[k], y0}}, 1);
            x = walls.back() + draw(0.4, 1.0);
        }
    }
    ASSERT_EQ(count, 293);
    dir.write("town/control.xml", "<?xml version=\"1.0\"?>\n<MERONDAL>\n  <modules>\n    <TavuModModule>\n"
                                  "      <modelname>m</modelname>\n"
                                  "      <elevation_data_directory>dgm</elevation_data_directory>\n"
                                  "      <interpolation_spacing>4.0</interpolation_spacing>\n"
                                  "    </TavuModModule>\n  </modules>\n</MERONDAL>\n");
    dir.write("town/m.def/table.xml",
              "<?xml version=\"1.0\"?>\n<TavuSim_table>\n  <groundclasses>\n    <class num=\"0\"/>\n"
              "  </groundclasses>\n  <segmentclasses>\n    <class num=\"0\" overflowh=\"0\"/>\n"
              "    <class num=\"1\" overflowh=\"9999\"/>\n  </segmentclasses>\n</TavuSim_table>\n");
    dir.write("town/m.def/polyg.xml", polygonxml::kMetaFile);
    dir.write("town/m.def/areas.xml",
              polygonxml::file(polygonxml::group(
                                   "boundaries", polygonxml::polygon(1, {{0, 0}, {250, 0}, {250, 150}, {0, 150}, {0, 0}}, 0)) +
                               polygonxml::group("houses", houses)));
    dir.write("town/m.def/city.xml", "<MERONDAL/>\n");
    std::ostringstream points;
    points << "x;y;z;g\n";
    for (int x = -1; x <= 251; ++x)
        for (int y = -1; y <= 151; ++y)
            points << x << ';' << y << ';' << 30.0 + 0.01 * x + 0.02 * y + 0.5 * std::sin(0.1 * x) << ";1\n";
    dir.write("town/dgm/points.xyz", points.str());
    const double developedOn[2][2] = {{0.90, 1.04}, {0.90, 1.04}};
    expectWithinTheSpread(dir.path() / "town", {1, 10, 100}, developedOn);
}

// ---- The estimate against the builds it was measured on ---------------------

struct MeasuredBuild {
    const char* town;
    double maxArea;
    int triangulator;
    int threads;
    bool geodatabase;
    double domainArea, bound, nodes, crowded, points, box, smoothingLength;
    double firstBound, firstTriangles, triangles;
    double held[6]; // KiB, at the start of every step (the exports: with the geodatabase only)
    double peak[6]; // KiB, the peak from then on
};

// brindle on the example town, the 1 km² town of towngen, the example town
// with 15 times its points, the city of the benchmarks (build_bench's town)
// and a plain square of 200 m with a house: the resident set read at the
// start of each step and its peak (VmHWM, reset at each step) after it.
const MeasuredBuild kMeasured[] = {
    // town, maxtrianglesize, triangulator, threads, geodatabase; domain area, bound triangles of the raster,
    // polygon nodes, points, box area, smoothing length; bound of the first mesh, its triangles, the
    // finished mesh's triangles; per step: the resident set at its start and the peak from it on, KiB.
    {"square", 5, 2, 8, false, 39400.0, 12993.558, 232, 0, 40401, 40884.8, 4, 12995.032, 12212, 19684,
     {37796, 41796, 47624, 49432, 50636, 0},
     {55324, 55324, 55324, 55324, 55324, 0}},
    {"square", 5, 1, 8, false, 39400.0, 12993.558, 232, 0, 40401, 40884.8, 4, 12995.381, 12278, 19878,
     {37800, 42284, 46352, 48252, 49912, 0},
     {54644, 54644, 54644, 54644, 54644, 0}},
    {"square", 2, 2, 8, false, 39400.0, 32483.895, 232, 0, 40401, 40884.8, 4, 32486.801, 30394, 49370,
     {37952, 49924, 57800, 60464, 66648, 0},
     {76956, 76956, 76956, 76956, 76956, 0}},
    {"square", 2, 1, 8, false, 39400.0, 32483.895, 232, 0, 40401, 40884.8, 4, 32486.687, 30574, 49756,
     {37956, 50412, 59988, 62704, 65100, 0},
     {74540, 74540, 74540, 74540, 74540, 0}},
    {"square", 1, 2, 8, false, 39400.0, 64967.789, 232, 0, 40401, 40884.8, 4, 64974.276, 60430, 98686,
     {38068, 58144, 81252, 85376, 93216, 0},
     {103444, 103444, 103444, 103444, 103444, 0}},
    {"square", 1, 1, 8, false, 39400.0, 64967.789, 232, 0, 40401, 40884.8, 4, 64974.945, 61052, 99824,
     {38120, 64636, 83680, 87936, 91272, 0},
     {101188, 101188, 101188, 101188, 101188, 0}},
    {"square", 0.5, 2, 8, false, 39400.0, 129935.578, 232, 0, 40401, 40884.8, 4, 129951.219, 120758, 197940,
     {37920, 79008, 120372, 126956, 135200, 0},
     {146888, 146888, 146888, 146888, 145524, 0}},
    {"square", 0.5, 1, 8, false, 39400.0, 129935.578, 232, 0, 40401, 40884.8, 4, 129949.059, 121902, 199506,
     {37780, 91984, 123260, 130164, 134164, 0},
     {143712, 143712, 143712, 143712, 143712, 0}},
    {"square", 0.3, 2, 8, false, 39400.0, 216559.297, 232, 0, 40401, 40884.8, 4, 216583.078, 200984, 329674,
     {38040, 106784, 176700, 186060, 202716, 0},
     {222932, 222932, 222932, 222932, 208808, 0}},
    {"square", 0.3, 1, 8, false, 39400.0, 216559.297, 232, 0, 40401, 40884.8, 4, 216582.647, 203132, 332320,
     {38080, 128800, 171024, 180592, 199212, 0},
     {205276, 205276, 205276, 205276, 205276, 0}},
    {"square", 0.5, 2, 1, false, 39400.0, 129935.578, 232, 0, 40401, 40884.8, 4, 129951.219, 120758, 197940,
     {37992, 79036, 120636, 120764, 134012, 0},
     {146228, 146228, 146228, 146228, 134056, 0}},
    {"square", 0.5, 2, 8, true, 39400.0, 129935.578, 232, 0, 40401, 40884.8, 4, 129951.219, 120758, 197940,
     {48776, 89896, 131504, 137888, 146068, 157176},
     {169180, 169180, 169180, 169180, 169180, 169180}},
    {"town", 20, 2, 8, false, 52826.4, 3425.576, 2293, 1104.504, 54160, 62670.3, 4, 3866.942, 5964, 12914,
     {40644, 43640, 50372, 50908, 51252, 0},
     {55072, 55072, 55072, 55072, 55072, 0}},
    {"town", 20, 1, 8, false, 52826.4, 3425.576, 2293, 1104.504, 54160, 62670.3, 4, 3850.382, 5286, 7056,
     {40392, 42952, 43876, 44720, 45992, 0},
     {47736, 47736, 47736, 47736, 47736, 0}},
    {"town", 2, 2, 8, false, 52826.4, 34255.761, 2293, 1104.504, 54160, 62670.3, 4, 33603.206, 39050, 48066,
     {40664, 55320, 71144, 71720, 71912, 0},
     {80792, 80792, 80792, 80792, 80792, 0}},
    {"town", 2, 1, 8, false, 52826.4, 34255.761, 2293, 1104.504, 54160, 62670.3, 4, 33605.094, 40110, 50690,
     {40444, 58648, 65776, 67976, 69728, 0},
     {78672, 78672, 78672, 78672, 78672, 0}},
    {"town", 0.7, 2, 8, false, 52826.4, 97873.604, 2293, 1104.504, 54160, 62670.3, 4, 94979.100, 106950, 133046,
     {40364, 78656, 120244, 125064, 126384, 0},
     {134892, 134892, 134892, 134892, 134892, 0}},
    {"town", 0.7, 1, 8, false, 52826.4, 97873.604, 2293, 1104.504, 54160, 62670.3, 4, 94979.214, 113894, 143214,
     {40124, 91364, 110168, 114312, 115624, 0},
     {124652, 124652, 124652, 124652, 124652, 0}},
    {"town", 0.3, 2, 8, false, 52826.4, 228371.742, 2293, 1104.504, 54160, 62670.3, 4, 220876.028, 245844, 309184,
     {40412, 127168, 223176, 232968, 236924, 0},
     {242984, 242984, 242984, 242984, 242984, 0}},
    {"town", 0.3, 1, 8, false, 52826.4, 228371.742, 2293, 1104.504, 54160, 62670.3, 4, 220877.868, 264328, 332706,
     {40212, 158232, 180580, 190540, 204072, 0},
     {210292, 210292, 210292, 210292, 210292, 0}},
    {"town", 20, 2, 8, true, 52826.4, 3425.576, 2293, 1104.504, 54160, 62670.3, 4, 3866.942, 5964, 12914,
     {50832, 53988, 60720, 61032, 61260, 65432},
     {65432, 65432, 65432, 65432, 65432, 64916}},
    {"town", 0.7, 2, 8, true, 52826.4, 97873.604, 2293, 1104.504, 54160, 62670.3, 4, 94979.100, 106950, 133046,
     {51128, 89536, 131108, 136080, 137364, 148124},
     {150508, 150508, 150508, 150508, 150508, 150508}},
    {"town", 0.3, 2, 1, false, 52826.4, 228371.742, 2293, 1104.504, 54160, 62670.3, 4, 220876.028, 245844, 309184,
     {38340, 125044, 221048, 221112, 221116, 0},
     {221116, 221116, 221116, 221116, 221116, 0}},
    {"district", 50, 2, 8, false, 863913.3, 25843.271, 45501, 29113.042, 1148874, 1068018.7, 4, 27147.648, 84268, 200096,
     {114844, 166888, 219884, 260084, 291760, 0},
     {300000, 300000, 300000, 300000, 300000, 0}},
    {"district", 50, 1, 8, false, 863913.3, 25843.271, 45501, 29113.042, 1148874, 1068018.7, 4, 27131.467, 71488, 88670,
     {128652, 157648, 167916, 198816, 208344, 0},
     {216680, 216680, 216680, 216680, 216680, 0}},
    {"district", 10, 2, 8, false, 863913.3, 129216.355, 45501, 29113.042, 1148874, 1068018.7, 4, 130076.444, 143528, 246512,
     {127712, 185288, 247752, 295660, 288364, 0},
     {338372, 338372, 338372, 338372, 297104, 0}},
    {"district", 10, 1, 8, false, 863913.3, 129216.355, 45501, 29113.042, 1148874, 1068018.7, 4, 130071.350, 138964, 211768,
     {128156, 186088, 228812, 262032, 267404, 0},
     {292412, 292412, 292412, 292412, 275516, 0}},
    {"district", 4, 2, 8, false, 863913.3, 323040.887, 45501, 29113.042, 1148874, 1068018.7, 4, 323077.713, 334526, 454674,
     {128660, 255752, 321108, 401084, 395056, 0},
     {458420, 458420, 458420, 458420, 404204, 0}},
    {"district", 4, 1, 8, false, 863913.3, 323040.887, 45501, 29113.042, 1148874, 1068018.7, 4, 323081.663, 344110, 481436,
     {128344, 270504, 361428, 386224, 419412, 0},
     {446996, 446996, 446996, 446996, 424824, 0}},
    {"district", 2, 2, 8, false, 863913.3, 646081.774, 45501, 29113.042, 1148874, 1068018.7, 4, 644746.776, 629784, 880454,
     {115908, 357496, 513304, 578880, 600820, 0},
     {685932, 685932, 685932, 685932, 608368, 0}},
    {"district", 2, 1, 8, false, 863913.3, 646081.774, 45501, 29113.042, 1148874, 1068018.7, 4, 644745.787, 655356, 954892,
     {127768, 411900, 461664, 558632, 574584, 0},
     {669120, 669120, 669120, 669120, 576032, 0}},
    {"district", 10, 2, 8, true, 863913.3, 129216.355, 45501, 29113.042, 1148874, 1068018.7, 4, 130076.444, 143528, 246512,
     {138312, 199304, 248432, 302684, 302116, 308948},
     {336484, 336484, 336484, 336484, 326492, 326492}},
    {"district", 10, 2, 1, false, 863913.3, 129216.355, 45501, 29113.042, 1148874, 1068018.7, 4, 130076.444, 143528, 246512,
     {121532, 180012, 229144, 284304, 294128, 0},
     {324412, 324412, 324412, 324412, 294060, 0}},
    {"dense", 50, 2, 8, false, 52826.4, 1369.994, 2293, 1104.504, 797671, 62670.3, 4, 1885.990, 4974, 12622,
     {81564, 84920, 91424, 91784, 111728, 0},
     {112488, 112488, 112488, 112488, 112488, 0}},
    {"dense", 20, 2, 8, false, 52826.4, 3424.986, 2293, 1104.504, 797671, 62670.3, 4, 3866.746, 5964, 12914,
     {92060, 92532, 92532, 92920, 99040, 0},
     {111708, 111708, 111708, 111708, 99892, 0}},
    {"dense", 2, 2, 8, false, 52826.4, 34249.857, 2293, 1104.504, 797671, 62670.3, 4, 33599.985, 39050, 48070,
     {81096, 96348, 112312, 121496, 131340, 0},
     {135796, 135796, 135796, 135796, 135796, 0}},
    {"dense", 0.7, 2, 8, false, 52826.4, 97856.735, 2293, 1104.504, 797671, 62670.3, 4, 94969.614, 106950, 133028,
     {91888, 125020, 164772, 169224, 176380, 0},
     {183668, 183668, 183668, 183668, 183668, 0}},
    {"dense", 20, 1, 8, false, 52826.4, 3424.986, 2293, 1104.504, 797671, 62670.3, 4, 3850.160, 5286, 7056,
     {91828, 92252, 92252, 93292, 92784, 0},
     {110236, 110236, 110236, 110236, 93728, 0}},
    {"dense", 20, 2, 8, true, 52826.4, 3424.986, 2293, 1104.504, 797671, 62670.3, 4, 3866.746, 5964, 12914,
     {102040, 102520, 102520, 104212, 104448, 106888},
     {121960, 121960, 121960, 121960, 106908, 106908}},
    {"city", 50, 2, 8, false, 7444310.0, 212220.709, 393185, 258601.579, 9889312, 9201818.7, 4, 216049.344, 728022, 1697506,
     {689384, 1175924, 1512624, 1786836, 1834048, 0},
     {2205992, 2205992, 2205992, 2205992, 1836976, 0}},
    {"city", 10, 2, 8, false, 7444310.0, 1061103.544, 393185, 258601.579, 9889312, 9201818.7, 4, 1063674.427, 1238264, 2068082,
     {686444, 1295096, 1667604, 1989244, 2059072, 0},
     {2462036, 2462036, 2462036, 2462036, 2061712, 0}},
    {"city", 50, 1, 8, false, 7444310.0, 212220.709, 393185, 258601.579, 9889312, 9201818.7, 4, 215934.670, 618858, 755320,
     {666568, 1030624, 1147420, 1217816, 1240408, 0},
     {1511512, 1511512, 1511512, 1511512, 1246412, 0}},
    // The crowded towns (many houses, rows) and more of towngen's (the 1 km²
    // town with row houses, the town along one road) and the town of real
    // layout: the resident set at the start of each step and its peak.
    {"many", 40, 2, 8, false, 961717.0, 0, 77823, 0, 498883, 1300460.0, 4, 0, 139753, 222221,
     {122920, 206768, 289808, 299208, 300924, 0},
     {311224, 311224, 311224, 311224, 311224, 0}},
    {"many", 10, 2, 8, false, 961717.0, 0, 77823, 0, 498883, 1300460.0, 4, 0, 207005, 355219,
     {122952, 252048, 298256, 354260, 370136, 0},
     {389912, 389912, 389912, 389912, 378720, 0}},
    {"many", 40, 1, 8, false, 961717.0, 0, 77823, 0, 498883, 1300460.0, 4, 0, 115901, 170235,
     {125124, 199588, 228372, 232964, 233792, 0},
     {242712, 242712, 242712, 242712, 242712, 0}},
    {"many", 1000, 1, 8, false, 961717.0, 0, 77823, 0, 498883, 1300460.0, 4, 0, 104271, 133291,
     {126176, 196472, 215284, 217576, 217752, 0},
     {226444, 226444, 226444, 226444, 226444, 0}},
    {"rows", 40, 2, 8, false, 797474.0, 0, 100502, 0, 498660, 1187940.0, 4, 0, 168763, 281111,
     {121952, 230108, 292016, 337180, 355152, 0},
     {365056, 365056, 365056, 365056, 365056, 0}},
    {"rows", 40, 1, 8, false, 797474.0, 0, 100502, 0, 498660, 1187940.0, 4, 0, 135862, 170753,
     {123964, 221188, 245472, 250400, 250768, 0},
     {260192, 260192, 260192, 260192, 260192, 0}},
    {"district with rows", 50, 2, 8, false, 737886.0, 0, 55409, 0, 989822, 1073171.0, 4, 0, 98225, 179133,
     {113108, 175332, 218916, 255964, 283892, 0},
     {293780, 293780, 293780, 293780, 293780, 0}},
    {"strip", 5, 2, 8, false, 399646.0, 0, 20413, 0, 536132, 498333.0, 4, 0, 124222, 132020,
     {84880, 138928, 174336, 179000, 182236, 0},
     {191560, 191560, 191560, 191560, 191560, 0}},
    {"layout", 20, 2, 8, false, 100117.0, 0, 8303, 0, 118135, 120396.0, 4, 0, 30409, 68539,
     {50768, 66596, 91204, 91396, 95812, 0},
     {104952, 104952, 104952, 104952, 104952, 0}},
};

// The figures measured on these builds, each with the count of its finished
// mesh from the start (an input mesh that makes it exactly), the estimate's
// spread aside.
TEST(MemoryEstimate, CoversEveryMeasuredBuildAndAsksForLessThanAQuarterMore)
{
    const MemoryStep steps[] = {MemoryStep::FirstTriangulation, MemoryStep::SecondTriangulation,
                                MemoryStep::MeshProcessing, MemoryStep::Elevations,
                                MemoryStep::ModelFiles, MemoryStep::Exports};
    for (const MeasuredBuild& b : kMeasured) {
        const std::string name = std::string(b.town) + " at " + std::to_string(b.maxArea) + ", triangulator " +
                                 std::to_string(b.triangulator) + ", " + std::to_string(b.threads) + " threads" +
                                 (b.geodatabase ? ", geodatabase" : "");
        FixedRoom fixed;
        MemoryCheck check = checkWith(fixed);
        BuildSize size = sizeOf(b.triangulator, b.maxArea, b.domainArea, -1, b.nodes, b.points, b.box,
                                b.smoothingLength, b.geodatabase);
        size.boundTriangles = b.bound;
        size.inputMesh = inputMeshOf(b.triangles * b.maxArea / InputMesh::trianglesPerTarget(b.triangulator), 0);
        check.start(size);
        ASSERT_NEAR(check.triangles(), b.triangles, 1e-4 * b.triangles) << name;
        for (int k = 0; k < 6; ++k) {
            if (k == 1)
                check.firstMeshMade(b.firstBound, b.firstTriangles);
            if (k == 2)
                check.meshFinished(b.triangles);
            if (k == 5 && !b.geodatabase)
                continue; // without an exporter that step does not run
            const double need = b.held[k] * 1024.0 + check.need(steps[k]);
            const double peak = b.peak[k] * 1024.0;
            EXPECT_GE(need, peak) << name << ", step " << k;
            EXPECT_LT(need, 1.25 * peak) << name << ", step " << k;
        }
    }
}

// What the process holds more at the start of each step than at the first
// triangulation (the second triangulation, the processing of the mesh, the
// Z values, the model files), measured in KiB: the resident set (its
// anonymous part where that grew more) without a limit, or the address space
// under ulimit -v of 1.5 times the peak (addressSpace), with the input mesh
// made at the first check where a limit makes it; crowded towns of many
// nodes (many houses, rows), fine meshes of few nodes (the example town at
// 0.3, a plain square), towngen's 1 km² town and its town along one road,
// the town of real layout. The figures (heldAt, less its margin) cover every
// one of them, and weigh at most 1.4 times what they held at the Z values
// and the model files. (The figures before, 380 to 770 bytes per triangle
// without the nodes, put the crowded town of many houses at 1000 on one
// thread at 76 MiB of address space at the second triangulation, where it
// held 103, and the example town at 0.3 with the Triangle library at 1.5
// times what it held at the Z values.)
struct HeldBuild {
    const char* town;
    int triangulator;
    int threads;
    bool addressSpace;
    double triangles, points, nodes;
    double held[4]; // KiB
};
const HeldBuild kHeldBuilds[] = {
    {"the example town with ten times its points at 2", 2, 1, false, 48064, 532157, 2293, {11152, 27084, 30112, 42092}},
    {"the 1 km² town at 4", 1, 1, false, 481436, 1148870, 45501, {138916, 235539, 258875, 297040}},
    {"the 1 km² town at 10", 2, 1, false, 246512, 1148870, 45501, {73704, 123088, 178332, 188088}},
    {"the town of real layout at 50", 2, 1, false, 67607, 118135, 8303, {14340, 39172, 39328, 48836}},
    {"many houses at 40", 2, 8, false, 222221, 498883, 77823, {83636, 167120, 179696, 185059}},
    {"many houses at 40", 1, 1, false, 170235, 498883, 77823, {80088, 108872, 109148, 129896}},
    {"many houses at 1000, input mesh", 2, 1, true, 202545, 498883, 77823, {105695, 142540, 145975, 173488}},
    {"rows at 40, input mesh", 2, 1, true, 281111, 498660, 100502, {116257, 218072, 218072, 238589}},
    {"a plain square at 0.5", 1, 1, true, 142678, 31035, 214, {52556, 72864, 72864, 76364}},
    {"the example town at 0.3", 1, 1, false, 332706, 54160, 2293, {117832, 144212, 144324, 170224}},
    {"the example town at 0.3", 2, 1, false, 309184, 54160, 2293, {86896, 182960, 183052, 183052}},
    {"the example town at 20", 2, 1, false, 12914, 54160, 2293, {3024, 9708, 9860, 11040}},
    {"the town along one road at 5", 1, 1, true, 134528, 536132, 20413, {54020, 83519, 83519, 101164}},
    {"the town along one road at 10, input mesh", 2, 1, false, 89796, 536132, 20413, {24568, 74252, 74328, 78072}},
};

TEST(MemoryEstimate, WhatTheStepsHoldIsCoveredByItsFigures)
{
    const MemoryStep steps[] = {MemoryStep::SecondTriangulation, MemoryStep::MeshProcessing, MemoryStep::Elevations,
                                MemoryStep::ModelFiles};
    for (const HeldBuild& b : kHeldBuilds) {
        BuildSize size = sizeOf(b.triangulator, 1, 0, b.triangles, b.nodes, b.points, 0, 4, false);
        size.threads = b.threads;
        MemoryEstimate estimate;
        estimate.start(size);
        ASSERT_NEAR(estimate.trianglesAt(1), b.triangles, 1e-6) << b.town;
        for (int k = 0; k < 4; ++k) {
            const double figures = estimate.heldAt(steps[k], 1, false) / 1.1;
            const double held = 1024.0 * b.held[k];
            EXPECT_GE(figures, held) << b.town << ", triangulator " << b.triangulator << ", step " << k + 1;
            if (k >= 2) {
                EXPECT_LE(figures, 1.4 * held) << b.town << ", triangulator " << b.triangulator << ", step " << k + 1;
            }
        }
    }
}

// ---- The check and its message ----------------------------------------------

TEST(MemoryCheck, PassesEveryStepUntilTheBuildIsKnown)
{
    FixedRoom fixed;
    fixed.room = roomOf(MemoryRoom::Kind::Physical, 1.0, 1.0);
    MemoryCheck check = checkWith(fixed);
    tidewell::Recorder rec;
    for (const MemoryStep step : {MemoryStep::FirstTriangulation, MemoryStep::Elevations, MemoryStep::Exports})
        EXPECT_EQ(check.check(step), 0);
    EXPECT_EQ(fixed.readings, 0);
    EXPECT_TRUE(e2e::faults(rec).empty());
}

// A need of exactly the room fits; a byte more does not.
TEST(MemoryCheck, ANeedOfExactlyTheRoomFits)
{
    for (const double over : {0.0, 1.0}) {
        FixedRoom fixed;
        const double need = 20099402.4;
        fixed.room = roomOf(MemoryRoom::Kind::Physical, 1024 * kMiB + std::ceil(need) - over, 1024 * kMiB);
        MemoryCheck check = checkWith(fixed);
        check.start(sizeOf(2, 1, 10000, 0, 0, 0, 0, 4, false));
        tidewell::Recorder rec;
        EXPECT_EQ(quietCheck(check, MemoryStep::FirstTriangulation), over > 0.0 ? 1 : 0) << over;
        EXPECT_EQ(e2e::faults(rec).size(), over > 0.0 ? 1u : 0u) << over;
    }
}

// A build on 8 threads.

BuildSize threaded(BuildSize size)
{
    size.threads = 8;
    return size;
}

struct MessageCase {
    const char* name;
    BuildSize size;
    MemoryRoom startRoom;   // at the check before the first triangulation
    double finished;        // >= 0: the finished mesh's triangles
    MemoryStep step;
    MemoryRoom room;        // at step
    std::string message;
};

// A refusal before the first triangulation, whose room the check reads there.
MessageCase firstCase(const char* name, const BuildSize& size, const MemoryRoom& room, const std::string& message)
{
    return {name, size, room, -1, MemoryStep::FirstTriangulation, room, message};
}

// The memory the messages ask for covers the checks of every step after
// the one that refuses. The need from the first triangulation on covers the
// whole build, and a later check weighs no more than it less what the run
// holds for the mesh, where that lies within the figures (heldAt): before
// the first triangulation the rest of the build is that need at the top of
// the spread. Of the CM2 triangulator's 17050 triangles at the top of the
// spread (1.1 * 15500) and no points: 1.1 * (570 * 17050 + 9 MiB) = 20.10
// MiB; 20.10 / 0.97 - 15 = 5.72 MiB more. After the first triangulation the
// steps after it are weighed so too, each at the most of what the process
// holds more when it starts (heldAt) and its own need, up to that. The size
// a message names fits so too: the rest of the build at it, as the checks of
// its steps weigh it, and so do the figures a message gives for the largest
// size.
const std::vector<MessageCase> kMessages = {
    // need 1.1 * (570 * 15500 + 9 MiB) = 19.17 MiB, at the top of the spread
    // (17050 triangles) 20.09 MiB; the room 15 MiB. At maxtrianglesize s,
    // its triangles T = 17050 / s at the top of the spread: 1.1 * (570 * T +
    // 9 MiB) lies within 97 % of the room from T = 7776.5, s = 2.193 on.
    firstCase("CgroupBeforeTheFirstTriangulation", sizeOf(2, 1, 10000, 0, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 40 * kMiB, 25 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 15500 triangles on the model domain of 10000 m², which need "
              "about 19.2 MiB of memory from the first triangulation on, up to 20.1 MiB at the top of the "
              "estimate's spread, but only 15.0 MiB are available (the memory limit of 40.0 MiB that "
              "/sys/fs/cgroup/job/memory.max sets, less the 25.0 MiB the run holds); choose a larger "
              "maxtrianglesize (at least 2.2 here), or give the run 5.72 MiB more memory for this size"),
    // Other processes under the limit hold 3 MiB of it.
    firstCase("CgroupWithOtherProcesses", sizeOf(2, 1, 10000, 0, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 43 * kMiB, 25 * kMiB, 3 * kMiB, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 15500 triangles on the model domain of 10000 m², which need "
              "about 19.2 MiB of memory from the first triangulation on, up to 20.1 MiB at the top of the "
              "estimate's spread, but only 15.0 MiB are available (the memory limit of 43.0 MiB that "
              "/sys/fs/cgroup/job/memory.max sets, less the 25.0 MiB the run holds and the 3.00 MiB other "
              "processes under that limit hold); choose a larger maxtrianglesize (at least 2.2 here), or give "
              "the run 5.72 MiB more memory for this size"),
    // ... and 10 MiB of shared memory and tmpfs files are charged to it.
    firstCase("CgroupWithSharedMemoryAndTmpfsFiles", sizeOf(2, 1, 10000, 0, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 53 * kMiB, 25 * kMiB, 3 * kMiB, "/sys/fs/cgroup/job/memory.max", 10 * kMiB),
              "maxtrianglesize 1 asks for about 15500 triangles on the model domain of 10000 m², which need "
              "about 19.2 MiB of memory from the first triangulation on, up to 20.1 MiB at the top of the "
              "estimate's spread, but only 15.0 MiB are available (the memory limit of 53.0 MiB that "
              "/sys/fs/cgroup/job/memory.max sets, less the 25.0 MiB the run holds, the 3.00 MiB other "
              "processes under that limit hold and the 10.0 MiB of shared memory and tmpfs files charged to "
              "it); choose a larger maxtrianglesize (at least 2.2 here), or give the run 5.72 MiB more memory "
              "for this size"),
    // The finished mesh of 31000 triangles needs 21774396.16 bytes (20.77
    // MiB) from the Z values on, its count at the top of the spread too; 5
    // MiB are left. The run holds 1019 MiB for the mesh (2043 MiB now, 1024
    // MiB before meshing). The mesh's count stands for itself, and at s in
    // proportion to the estimate at s and at 1 (31000 times (31000 / s +
    // 2500) / 33500, 2500 the whole triangles): at 1.0 that and the need
    // take 1040 MiB, more than 97 % of the room and it (993 MiB); at 1.05,
    // 992 MiB: rounded up, 1.1. This size takes 20.77 / 0.97 = 21.41 MiB:
    // 16.41 more.
    {"PhysicalMemoryWithTheMeshKnown", sizeOf(2, 1, 20000, 2500, 500, 200000, 100000, 4, false),
     roomOf(MemoryRoom::Kind::Physical, 2048 * kMiB, 1024 * kMiB), 31000, MemoryStep::Elevations,
     roomOf(MemoryRoom::Kind::Physical, 2048 * kMiB, 2043 * kMiB),
     "the mesh of 31000 triangles for maxtrianglesize 1 on the model domain of 20000 m² needs about 20.8 MiB of "
     "memory from the calculation of the Z values on, but only 5.00 MiB are available (the physical memory of "
     "2.00 GiB, less the 2.00 GiB the run holds); choose a larger maxtrianglesize (at least 1.1 here), or give the "
     "run 16.5 MiB more memory for this size"},
    // The mesh turned out larger than the size named before meshing allowed
    // for: 31000 triangles, whose need from the Z values on (20.77 MiB) the
    // 17.5 MiB of room do not hold; the run holds no more for it than it
    // did, within the figures, and the need from the first triangulation on
    // with the mesh's count is more (1.1 * (570 * 31000 + 16 * 200000 + 60 *
    // 25000 cells + 9 MiB + 600 * 500) = 33.68 MiB). The size that fits now
    // comes from the mesh's count: at s, T = 31000 times (31000 / s + 2500) /
    // 33500 triangles, whose need from the first triangulation on (cells: 2.5
    // * T) lies within 97 % of the room from s = 14 on (at 13: 16.99 MiB of
    // the 16.98). This size: the run may come to hold all the figures say at
    // the model files
    // (640 bytes per triangle, 24 per point, 740 per node and 4 MiB, 10 % on
    // top: 30.6 MiB), which then need 1.1 * (30 * 31000 + 9.4 MiB) more,
    // 11.3 MiB: no more than the need from the first triangulation on, 33.68
    // MiB over 0.97 less the room: 17.3 MiB more.
    {"ALaterCheckNamesTheSizeThatFitsNow", sizeOf(2, 1, 20000, 2500, 500, 200000, 100000, 4, false),
     roomOf(MemoryRoom::Kind::Cgroup, 1024 * kMiB, 100 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"), 31000,
     MemoryStep::Elevations,
     roomOf(MemoryRoom::Kind::Cgroup, 117.5 * kMiB, 100 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
     "the mesh of 31000 triangles for maxtrianglesize 1 on the model domain of 20000 m² needs about 20.8 MiB "
     "of memory from the calculation of the Z values on, but only 17.5 MiB are available (the memory limit of "
     "118 MiB that /sys/fs/cgroup/job/memory.max sets, less the 100 MiB the run holds); choose a larger "
     "maxtrianglesize (at least 14 here), or give the run 17.3 MiB more memory for this size"},
    // 72000 triangles that stay whole, from 20000 polygon nodes, which make a
    // mesh of at least 19998 triangles at any size, which the net holds:
    // 19998 * sizeof(MeshTriangle) bytes, more than the 1 MiB of room. The
    // need: 1.1 * (570 * 72000 + 9 MiB + 600 * 20000) = 65.6 MiB, at the top
    // of the spread (79200 triangles) 69.9 MiB: over 0.97 less the room, 71.1
    // MiB more.
    firstCase("PhysicalMemoryNoSizeFits", sizeOf(2, 1, 0, 72000, 20000, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Physical, 16384 * kMiB, 16383 * kMiB),
              "maxtrianglesize 1 asks for about 72000 triangles on the model domain of 0.00 m², which need "
              "about 65.6 MiB of memory from the first triangulation on, up to 69.9 MiB at the top of the "
              "estimate's spread, but only 1.00 MiB are available (the physical memory of 16.0 GiB, less the "
              "16.0 GiB the run holds); no maxtrianglesize up to 1000 makes the build fit: give the run 71.1 "
              "MiB more memory for this size, or fewer elevation points"),
    // The run holds more than the limit: nothing fits. 20.10 MiB / 0.97.
    firstCase("NothingLeft", sizeOf(2, 1, 10000, 0, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 20 * kMiB, 30 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 15500 triangles on the model domain of 10000 m², which need "
              "about 19.2 MiB of memory from the first triangulation on, up to 20.1 MiB at the top of the "
              "estimate's spread, but nothing is available (the memory limit of 20.0 MiB that "
              "/sys/fs/cgroup/job/memory.max sets, less the 30.0 MiB the run holds); no maxtrianglesize up to "
              "1000 makes the build fit: give the run 20.8 MiB more memory for this size, or fewer elevation "
              "points"),
    // 20500 triangles at size 1 (15500 of open ground, 5000 that stay
    // whole), at the top of the spread 22550. At 1000 the whole triangles
    // and 15.5 more: the rest of the build at them, 1.1 * (570 * 5015.5 + 9
    // MiB + 600 * 1000) = 13.53 MiB, over 0.97 13.95 MiB; at the top of the
    // spread 14.26 MiB: more than the 13 MiB of room, and 1000 nodes make no
    // more than a few hundred KiB certain: the message gives these figures,
    // which a build at 1000 is weighed by. At size 1, 1.1 * (570 * 22550 + 9
    // MiB + 600 * 1000) / 0.97 - 13 MiB = 11.8 MiB more.
    firstCase("NoSizeAtTheTopOfTheSpreadGivesTheFigures", sizeOf(2, 1, 10000, 5000, 1000, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 40 * kMiB, 27 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 20500 triangles on the model domain of 10000 m², which need "
              "about 22.8 MiB of memory from the first triangulation on, up to 24.1 MiB at the top of the "
              "estimate's spread, but only 13.0 MiB are available (the memory limit of 40.0 MiB that "
              "/sys/fs/cgroup/job/memory.max sets, less the 27.0 MiB the run holds); no maxtrianglesize up to "
              "1000 fits at the top of the estimate's spread (at 1000 the estimate puts the need, with 3 % of "
              "the room to spare, at about 14.0 MiB, up to 14.3 MiB): give the run 11.8 MiB more memory for "
              "this size, or fewer elevation points"),
    // In 14.1 MiB of room 1000 fits with the estimate's triangles (13.95
    // MiB), not at the top of the spread (14.26 MiB): the message names it.
    firstCase("TheLargestSizeFitsWithTheEstimate", sizeOf(2, 1, 10000, 5000, 1000, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 40 * kMiB, 25.9 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 20500 triangles on the model domain of 10000 m², which need "
              "about 22.8 MiB of memory from the first triangulation on, up to 24.1 MiB at the top of the "
              "estimate's spread, but only 14.1 MiB are available (the memory limit of 40.0 MiB that "
              "/sys/fs/cgroup/job/memory.max sets, less the 25.9 MiB the run holds); choose a larger "
              "maxtrianglesize (at least 1000 here), or give the run 10.7 MiB more memory for this size"),
    // The whole triangles alone: the same at any size, 13.6 MiB for the
    // first triangulation and the rest of the build, over 0.97 13.94 MiB (at
    // the top of the spread 14.25): more than 12.5 MiB of room at 1000 too.
    firstCase("TheWholeTrianglesAloneGiveTheFigures", sizeOf(2, 1, 0, 5000, 1000, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 40 * kMiB, 27.5 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 5000 triangles on the model domain of 0.00 m², which need "
              "about 13.6 MiB of memory from the first triangulation on, up to 13.9 MiB at the top of the "
              "estimate's spread, but only 12.5 MiB are available (the memory limit of 40.0 MiB that "
              "/sys/fs/cgroup/job/memory.max sets, less the 27.5 MiB the run holds); no maxtrianglesize up to "
              "1000 fits at the top of the estimate's spread (at 1000 the estimate puts the need, with 3 % of "
              "the room to spare, at about 14.0 MiB, up to 14.3 MiB): give the run 1.75 MiB more memory for "
              "this size, or fewer elevation points"),
    // Under ulimit -v on 8 threads, whose stacks and arenas one thread does
    // not map (14 MiB here). Up to the model files the build maps 3 MiB and
    // 0.4 MiB per thread beyond the first more than it makes resident (and
    // 100 bytes per triangle at the model files): before the first
    // triangulation 1.1 * (570 * 15500 + 9 MiB + 5.8 MiB) = 25.6 MiB, at
    // the top of the spread 26.5 MiB. 22 MiB of room name 2.1 for the rest of
    // the build (from 2.015 on), and with 36 MiB the build fits at its own
    // size.
    firstCase("AddressSpaceOnThreadsSizeFits", threaded(sizeOf(2, 1, 10000, 0, 0, 0, 0, 4, false)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1002 * kMiB),
              "maxtrianglesize 1 asks for about 15500 triangles on the model domain of 10000 m², which need "
              "about 25.6 MiB of memory from the first triangulation on, up to 26.5 MiB at the top of the "
              "estimate's spread, but only 22.0 MiB are available (the address-space limit (ulimit -v) of 1.00 "
              "GiB, less the 1002 MiB of address space the run has mapped); choose a larger maxtrianglesize "
              "(at least 2.1 here), or give the run 5.30 MiB more memory for this size, or fewer threads: 8 "
              "threads ran, and one (OMP_NUM_THREADS=1) maps about 14.0 MiB less: on one the build fits at "
              "this size"),
    // 11 MiB of room: the whole triangles' 5000 need more at any size on 8
    // threads. With the 14 MiB the threads map and the 3.1 MiB they need,
    // 28.1 MiB: on one, the rest of the build at size 1 is more than 97 % of
    // it, and 1.5 fits (from 1.448 on).
    firstCase("AddressSpaceOnFewerThreadsOnly", threaded(sizeOf(2, 1, 10000, 5000, 1000, 0, 0, 4, false)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1013 * kMiB),
              "maxtrianglesize 1 asks for about 20500 triangles on the model domain of 10000 m², which need "
              "about 29.2 MiB of memory from the first triangulation on, up to 30.4 MiB at the top of the "
              "estimate's spread, but only 11.0 MiB are available (the address-space limit (ulimit -v) of 1.00 "
              "GiB, less the 1013 MiB of address space the run has mapped); on 8 threads no maxtrianglesize up "
              "to 1000 fits at the top of the estimate's spread, on fewer it does: 8 threads ran, and one "
              "(OMP_NUM_THREADS=1) maps about 14.0 MiB less: on one maxtrianglesize 1.5 fits; or give the run "
              "20.4 MiB more memory for this size"),
    // The whole triangles' 5000 on 8 threads in 19.5 MiB; with the threads'
    // 14 MiB the build fits at its size even at the top of the spread.
    firstCase("AddressSpaceOnOneThreadItsOwnSizeFits", threaded(sizeOf(2, 1, 0, 5000, 1000, 0, 0, 4, false)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1004.5 * kMiB),
              "maxtrianglesize 1 asks for about 5000 triangles on the model domain of 0.00 m², which need "
              "about 19.9 MiB of memory from the first triangulation on, up to 20.2 MiB at the top of the "
              "estimate's spread, but only 19.5 MiB are available (the address-space limit (ulimit -v) of 1.00 "
              "GiB, less the 1005 MiB of address space the run has mapped); on 8 threads no maxtrianglesize up "
              "to 1000 fits at the top of the estimate's spread, on fewer it does: 8 threads ran, and one "
              "(OMP_NUM_THREADS=1) maps about 14.0 MiB less: on one the build fits at this size; or give the "
              "run 1.33 MiB more memory for this size"),
    // 3 MiB of room, 20.1 with what the threads map and need: the whole
    // triangles need more at any size, on one thread too: the figures (the
    // rest of the build at 1000 under the address-space limit), and what one
    // thread maps less.
    firstCase("AddressSpaceOnNoThreadsGivesTheFigures", threaded(sizeOf(2, 1, 10000, 5000, 1000, 0, 0, 4, false)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1021 * kMiB),
              "maxtrianglesize 1 asks for about 20500 triangles on the model domain of 10000 m², which need "
              "about 29.2 MiB of memory from the first triangulation on, up to 30.4 MiB at the top of the "
              "estimate's spread, but only 3.00 MiB are available (the address-space limit (ulimit -v) of 1.00 "
              "GiB, less the 1021 MiB of address space the run has mapped); no maxtrianglesize up to 1000 fits "
              "at the top of the estimate's spread (at 1000 the estimate puts the need, with 3 % of the room "
              "to spare, at about 20.6 MiB, up to 20.9 MiB): give the run 28.4 MiB more memory for this size, "
              "or fewer elevation points (8 threads ran, and one (OMP_NUM_THREADS=1) maps about 14.0 MiB less)"),
};

TEST(MemoryCheck, RefusesABuildThatCannotFitNamingNeedRoomAndTheSmallestSize)
{
    for (const MessageCase& c : kMessages) {
        FixedRoom fixed;
        fixed.room = c.startRoom;
        MemoryCheck check = checkWith(fixed, 14 * kMiB);
        check.start(c.size);
        tidewell::Recorder rec;
        if (c.step != MemoryStep::FirstTriangulation) {
            fixed.room.limit = std::numeric_limits<std::uint64_t>::max();
            ASSERT_EQ(check.check(MemoryStep::FirstTriangulation), 0) << c.name;
            check.meshFinished(c.finished);
        }
        fixed.room = c.room;
        EXPECT_EQ(quietCheck(check, c.step), 1) << c.name;
        EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{c.message}) << c.name;
    }
}

// "No maxtrianglesize up to 1000 fits" only where no size up to 1000 fits by
// the message's own figures: where it says so, the need it puts on the build
// at 1000 (the estimate's and the top of its spread) lies above what it says
// is available, and where that need lies within the room, it names 1000.
// (The message once gave the need of the next step alone at 1000 and
// weighed the rest of the build against the room with 3 % to spare: a town
// of 1,355 houses sharing walls was told that no size fits where the
// message put the need at 1000 "up to 48.8 MiB" with 52.1 MiB available.)
// Builds of open ground, of whole triangles (the same need at every size:
// never 1000 named) and of both, before meshing, also on 8 threads under a
// limit of the address space, in rooms of 0.05 to 40 MiB.
TEST(MemoryCheck, NoSizeFitsOnlyWhereTheMessagesOwnFiguresAtTheLargestSizeExceedTheRoom)
{
    struct Build {
        const char* name;
        BuildSize size;
        MemoryRoom::Kind kind;
        bool named; // whether 1000 is named in some room
    };
    const std::vector<Build> builds = {
        {"OpenGround", sizeOf(2, 1, 1000000, 0, 0, 20000, 20000, 4, false), MemoryRoom::Kind::Cgroup, true},
        {"WholeTriangles", sizeOf(1, 5, 0, 8000, 3000, 20000, 20000, 4, false), MemoryRoom::Kind::Cgroup, false},
        {"Both", sizeOf(2, 2, 10000, 4000, 1500, 50000, 20000, 4, false), MemoryRoom::Kind::Cgroup, true},
        {"BothOnThreads", threaded(sizeOf(1, 2, 10000, 4000, 1500, 50000, 20000, 4, false)),
         MemoryRoom::Kind::AddressSpace, true},
    };
    const std::regex available("but (only ([0-9.]+) MiB are|nothing is) available");
    const std::regex figures("no maxtrianglesize up to 1000 fits at the top of the estimate's spread \\(at 1000 the "
                             "estimate puts the need, with 3 % of the room to spare, at about ([0-9.]+) MiB, up "
                             "to ([0-9.]+) MiB\\)");
    for (const Build& b : builds) {
        int claims = 0, named = 0;
        for (double roomMiB = 0.05; roomMiB <= 40.0; roomMiB += 0.05) {
            FixedRoom fixed;
            fixed.room = roomOf(b.kind, 1024 * kMiB, (1024 - roomMiB) * kMiB, 0, "/sys/fs/cgroup/job/memory.max");
            MemoryCheck check = checkWith(fixed, 14 * kMiB);
            check.start(b.size);
            tidewell::Recorder rec;
            if (quietCheck(check, MemoryStep::FirstTriangulation) == 0)
                continue;
            const std::string text = e2e::faults(rec).at(0);
            std::smatch room, atLargest;
            ASSERT_TRUE(std::regex_search(text, room, available)) << text;
            const double availableMiB = room[2].matched ? std::stod(room[2]) : 0.0;
            if (std::regex_search(text, atLargest, figures)) {
                ++claims;
                EXPECT_GT(std::stod(atLargest[1]), availableMiB) << b.name << ": " << text;
                EXPECT_GT(std::stod(atLargest[2]), availableMiB) << b.name << ": " << text;
            }
            named += text.find("at least 1000 here") != std::string::npos ? 1 : 0;
        }
        EXPECT_GT(claims, 0) << b.name;
        EXPECT_EQ(named > 0, b.named) << b.name;
    }
}

// Before the model preparation: 64 bytes per elevation point, 280 per
// polygon node (as the preparation splits their segments) and 1 MiB, 10 % on
// top. 1,000,000 points and 1000 nodes: 1.1 * (64000000 + 280000 +
// 1048576) = 71861433.6 bytes (68.53 MiB). 97 % of 70 MiB hold 71198310.4
// bytes, for 1.1 * (64 * p + 1328576): p = 990511, and the need does not
// fit; of 60 MiB, 61027123.2 bytes, p = 846103 (about 840000); the need over
// 0.97 is 74083952.2 bytes, 10.65 MiB more than 60. Nothing left: no points
// fit.
TEST(MemoryCheck, ThePreparationIsWeighedBeforeItStarts)
{
    struct PreparationCase {
        const char* name;
        double limitMiB, heldMiB;
        std::string message; // empty: it fits
    };
    const std::vector<PreparationCase> cases = {
        {"Fits", 100, 30, ""},
        {"Refused", 90, 30,
         "the model preparation of 1000000 elevation points and 1000 polygon nodes needs about 68.6 MiB of memory, "
         "but only 60.0 MiB are available (the memory limit of 90.0 MiB that /sys/fs/cgroup/job/memory.max sets, "
         "less the 30.0 MiB the run holds); give the run 10.7 MiB more memory, or fewer elevation points (about "
         "840000 would fit)"},
        {"NothingLeft", 20, 30,
         "the model preparation of 1000000 elevation points and 1000 polygon nodes needs about 68.6 MiB of memory, "
         "but nothing is available (the memory limit of 20.0 MiB that /sys/fs/cgroup/job/memory.max sets, less the "
         "30.0 MiB the run holds); give the run 70.7 MiB more memory, or fewer elevation points"},
    };
    for (const PreparationCase& c : cases) {
        FixedRoom fixed;
        fixed.room = roomOf(MemoryRoom::Kind::Cgroup, c.limitMiB * kMiB, c.heldMiB * kMiB, 0,
                            "/sys/fs/cgroup/job/memory.max");
        MemoryCheck check = checkWith(fixed);
        tidewell::Recorder rec;
        CaptureStdout();
        const int status = check.checkPreparation(1000000, 1000);
        GetCapturedStdout();
        EXPECT_EQ(status, c.message.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(e2e::faults(rec), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.name;
        EXPECT_EQ(fixed.readings, 1) << c.name;
    }
}

// The input mesh is made only where it decides a check: without it 1000
// nodes make at most 32000 triangles (1.1 * (570 * 32000 + 9 MiB + 600 *
// 1000) = 29.7 MiB before the first triangulation); made, 4050 (12.3 MiB,
// as WholeTrianglesOnly, and 0.63 MiB for the nodes). Where its own memory
// (InputMesh::bytesFor, 4.67 MiB) does not fit either, it is not made, nor
// where it cannot be made; under a limit of the address space it is tried
// (a block the limit refuses ends the making, not the run).
TEST(MemoryCheck, TheInputMeshIsMadeWhereItDecidesACheck)
{
    struct MadeCase {
        const char* name;
        MemoryRoom::Kind kind;
        double roomMiB;
        bool made;  // whether it can be made
        int asked;  // how often it is asked for
        int status; // of the check
    };
    const MemoryRoom::Kind physical = MemoryRoom::Kind::Physical;
    const std::vector<MadeCase> cases = {
        {"RoomForTheMost", physical, 30, true, 0, 0},
        {"RoomForWhatItMakes", physical, 14, true, 1, 0},
        {"RoomForNeither", physical, 12, true, 1, 1},
        {"NoRoomForItsMemory", physical, 4, true, 0, 1},
        {"ItCannotBeMade", physical, 14, false, 1, 1},
        {"TriedUnderALimitOfTheAddressSpace", MemoryRoom::Kind::AddressSpace, 4, true, 1, 1},
    };
    for (const MadeCase& c : cases) {
        FixedRoom fixed;
        fixed.room = roomOf(c.kind, (1024 + c.roomMiB) * kMiB, 1024 * kMiB);
        MemoryCheck check = checkWith(fixed);
        int asked = 0;
        check.start(sizeOf(2, 1, 0, -1, 1000, 0, 0, 4, false), [&asked, &c](double, bool) -> std::shared_ptr<const InputMesh> {
            ++asked;
            return c.made ? inputMeshOf(0, 4050) : nullptr;
        });
        tidewell::Recorder rec;
        EXPECT_EQ(quietCheck(check, MemoryStep::FirstTriangulation), c.status) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_NEAR(check.triangles(), c.made && c.asked > 0 ? 4050.0 : 32000.0, 1e-6) << c.name;
        // Asked for once at most.
        quietCheck(check, MemoryStep::SecondTriangulation);
        EXPECT_LE(asked, 1) << c.name;
    }
}

// With its figures in the log (debuglevel > 0) a check before a
// triangulation writes the triangles with the input mesh made, as a check
// that refuses makes it (the case above: 4050, not 32000), and nothing of
// the room; it weighs what it weighs without the log: with ample room the
// nodes at the most they can make, the mesh made once for the log alone and
// taken up by a check that needs it. Where its own memory does not fit, it
// is not made for the log either, which then gives the most.
TEST(MemoryCheck, WithItsFiguresLoggedTheCheckWeighsWhatItWeighsWithout)
{
    struct LogCase {
        const char* name;
        double roomMiB;
        const char* logged; // the triangles in the log
        double weighed;     // the triangles the check weighs
        int asked;          // how often the input mesh is asked for
        int status;         // of the first check
    };
    const std::vector<LogCase> cases = {
        {"RoomForTheMost", 30, ": about 4050 triangles, up to ", 32000, 1, 0},
        {"RoomForWhatItMakes", 14, ": about 4050 triangles, up to ", 4050, 1, 0},
        {"NoRoomForItsMemory", 4, ": about 32000 triangles, up to ", 32000, 0, 1},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedRoom fixed;
        fixed.room = roomOf(MemoryRoom::Kind::Physical, (1024 + c.roomMiB) * kMiB, 1024 * kMiB);
        MemoryCheck check = checkWith(fixed);
        check.logFigures(true);
        int asked = 0;
        check.start(sizeOf(2, 1, 0, -1, 1000, 0, 0, 4, false), [&asked](double, bool) {
            ++asked;
            return inputMeshOf(0, 4050);
        });
        tidewell::Recorder rec;
        CaptureStdout();
        EXPECT_EQ(check.check(MemoryStep::FirstTriangulation), c.status);
        const std::string out = GetCapturedStdout();
        const std::size_t at = out.find("Memory check before the first triangulation");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string log = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("MiB"), std::string::npos) << log;
        EXPECT_NEAR(check.triangles(), c.weighed, 1e-6);
        EXPECT_EQ(asked, c.asked);
        if (c.status == 0) {
            EXPECT_TRUE(rec.notes().empty());
        }
    }
}

// The size the message names fits, with the cushion of 3 % of the room and
// its triangles at the top of the estimate's spread, for the rest of the
// build as the checks of its steps weigh it (restNeed), and the one below
// it in two significant digits does not: a build with it passes the same
// check.
TEST(MemoryCheck, TheSmallestSizeNamedFitsAndTheOneBelowItDoesNot)
{
    const double domain = 52826.4, meanInverse = 1.296918;
    for (const int triangulator : {1, 2}) {
        for (const double maxArea : {0.3, 2.0, 20.0}) {
            for (const double roomMiB : {30.0, 60.0, 150.0, 400.0}) {
                // The example town: its open ground at the raster's mean, a
                // resolution area, and the triangles its nodes keep whole.
                const auto sizeAt = [&](double area) {
                    BuildSize size = sizeOf(triangulator, area, domain, -1, 2293, 54160, 62670, 4, false);
                    size.inputMesh = inputMeshOf((domain - 1600) * meanInverse, 3500, 1600 * meanInverse, 4);
                    return size;
                };
                FixedRoom fixed;
                fixed.room = roomOf(MemoryRoom::Kind::Physical, (40 + roomMiB) * kMiB, 40 * kMiB);
                MemoryCheck check = checkWith(fixed);
                check.start(sizeAt(maxArea));
                tidewell::Recorder rec;
                if (quietCheck(check, MemoryStep::FirstTriangulation) == 0) {
                    EXPECT_LE(check.need(MemoryStep::FirstTriangulation), roomMiB * kMiB);
                    continue;
                }
                const double room = 0.97 * roomMiB * kMiB;
                const double smallest = check.smallestFittingArea(MemoryStep::FirstTriangulation, roomMiB * kMiB, 0);
                const std::string name = std::to_string(triangulator) + " at " + std::to_string(maxArea) + " in " +
                                         std::to_string(roomMiB) + " MiB";
                // The rest of the build at area, as the estimate of a run at
                // size tells it.
                const auto restAt = [&](double size, double area) {
                    MemoryEstimate estimate;
                    estimate.start(sizeAt(size));
                    return estimate.restNeed(MemoryStep::FirstTriangulation, area, true, true, false);
                };
                if (smallest == 0.0) {
                    EXPECT_GT(restAt(maxArea, 1000.0), room) << name;
                    continue;
                }
                ASSERT_GT(smallest, maxArea) << name;
                EXPECT_GT(check.trianglesAt(smallest, true), check.trianglesAt(smallest)) << name;
                MemoryCheck at = checkWith(fixed);
                at.start(sizeAt(smallest));
                EXPECT_LE(restAt(smallest, smallest), room) << name;
                const double unit = std::pow(10.0, std::floor(std::log10(smallest)) - 1.0);
                EXPECT_GT(restAt(smallest, smallest - unit), room) << name;
                EXPECT_EQ(quietCheck(at, MemoryStep::FirstTriangulation), 0) << name;
            }
        }
    }
}

// As the limit grows, the sizes the message names never grow (a finer mesh
// fits in more room) and the memory it asks for more never grows either:
// under ulimit -v on 8 threads, the size for the threads that ran and the
// one for one thread, the room of the run from 10 to 60 MiB.
TEST(MemoryCheck, TheSizesNamedNeverGrowAsTheLimitGrows)
{
    const BuildSize size = threaded(sizeOf(2, 1, 10000, 5000, 1000, 0, 0, 4, false));
    const std::regex named("at least ([0-9.]+) here|on one maxtrianglesize ([0-9.]+) fits|give the run ([0-9.]+) MiB");
    double lastSize = 1000.0, lastOne = 1000.0, lastMore = 1e9;
    for (double roomMiB = 10.0; roomMiB <= 60.0; roomMiB += 0.25) {
        FixedRoom fixed;
        fixed.room = roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, (1024 - roomMiB) * kMiB);
        MemoryCheck check = checkWith(fixed, 14 * kMiB);
        check.start(size);
        tidewell::Recorder rec;
        if (quietCheck(check, MemoryStep::FirstTriangulation) == 0)
            break;
        const std::string text = e2e::faults(rec).at(0);
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
            const std::smatch& m = *it;
            if (m[1].matched) {
                EXPECT_LE(std::stod(m[1]), lastSize) << roomMiB << ": " << text;
                lastSize = std::stod(m[1]);
            } else if (m[2].matched) {
                EXPECT_LE(std::stod(m[2]), lastOne) << roomMiB << ": " << text;
                lastOne = std::stod(m[2]);
            } else {
                EXPECT_LE(std::stod(m[3]), lastMore) << roomMiB << ": " << text;
                lastMore = std::stod(m[3]);
            }
        }
    }
    EXPECT_LT(lastMore, 1e9);
}

// The first mesh never widens the spread of the estimate: the finished mesh
// holds at least its triangles, and where it lies within the estimate it
// changes nothing; one beyond the estimate sets the least at the run's own
// size and leaves the other sizes as they were. So the sizes named at the
// second triangulation are never larger than those named before meshing in
// the same room (the run holding no more for the first mesh): 10000 m² of
// open ground and 1000 whole triangles with the Triangle library at size 1,
// 16400 triangles, at the top of the spread 18040; at 1000, 1015.4 and
// 1116.94.
TEST(MemoryCheck, TheFirstMeshNeverWidensTheSpreadOfTheEstimate)
{
    const BuildSize size = sizeOf(1, 1, 10000, 1000, 1000, 0, 0, 4, false);
    MemoryEstimate before, within, beyond;
    for (MemoryEstimate* estimate : {&before, &within, &beyond})
        estimate->start(size);
    within.firstMeshMade(10000, 12000);
    beyond.firstMeshMade(10000, 30000);
    EXPECT_NEAR(before.trianglesAt(1), 16400, 1e-6);
    EXPECT_NEAR(before.trianglesAt(1, true), 18040, 1e-6);
    EXPECT_NEAR(before.trianglesAt(1000, true), 1116.94, 1e-6);
    EXPECT_NEAR(beyond.trianglesAt(1), 30000, 1e-6);
    EXPECT_NEAR(beyond.trianglesAt(1, true), 30000, 1e-6);
    EXPECT_NEAR(beyond.trianglesAt(1000, true), 1116.94, 1e-6);
    for (double area = 1; area <= 1000; area *= 1.25) {
        EXPECT_EQ(within.trianglesAt(area, true), before.trianglesAt(area, true)) << area;
        EXPECT_GE(within.trianglesAt(area, true), within.trianglesAt(area)) << area;
    }

    // The sizes named in the same room before meshing and at the second
    // triangulation (the run holding no more for the first mesh).
    const std::regex named("at least ([0-9.]+) here");
    int compared = 0;
    for (double roomMiB = 5.0; roomMiB <= 30.0; roomMiB += 0.5) {
        FixedRoom fixed;
        fixed.room = roomOf(MemoryRoom::Kind::Physical, 1024 * kMiB, (1024 - roomMiB) * kMiB);
        MemoryCheck first = checkWith(fixed);
        first.start(size);
        tidewell::Recorder rec;
        if (quietCheck(first, MemoryStep::FirstTriangulation) == 0)
            break;
        MemoryCheck second = checkWith(fixed);
        second.start(size);
        second.firstMeshMade(10000, 12000);
        if (quietCheck(second, MemoryStep::SecondTriangulation) == 0)
            continue;
        const std::vector<std::string> texts = e2e::faults(rec);
        ASSERT_EQ(texts.size(), 2u) << roomMiB;
        std::smatch atFirst, atSecond;
        if (!std::regex_search(texts[0], atFirst, named))
            continue;
        ASSERT_TRUE(std::regex_search(texts[1], atSecond, named)) << texts[1];
        EXPECT_LE(std::stod(atSecond[1]), std::stod(atFirst[1])) << roomMiB << ": " << texts[1];
        ++compared;
    }
    EXPECT_GE(compared, 3);
}

// The crowded town of many houses at 1000 on one thread under ulimit -v of
// 465 MiB (1.12 times the peak of address space of its build at 40 on one
// thread), as measured: before meshing it has mapped 241.6 MiB, and the
// estimate puts its mesh at 204,401 triangles, whose build from the first
// triangulation on needs 201.5 MiB (1.1 * (570 * 204401 + 16 * 498883 + 60
// * 138197 cells + 9 MiB + 600 * 77823 nodes + 3 MiB)): 223.4 MiB of room
// hold it. At the second triangulation it has mapped 100.6 MiB more for the
// first mesh, within the figures (at most 120.8 MiB there for a mesh at the
// top of the estimate's spread: 1.1 * (280 * 224841 + 630 * 77823 + 3
// MiB)). The check there weighs the run as the
// first one did: no more than the build from the first triangulation on
// less what the run holds for the mesh already, 100.9 MiB of the 122.8 left:
// it passes (the run maps 412 MiB at its peak). Its own figure from the
// second triangulation on (135.9 MiB: 340 bytes per triangle and 300 per
// node beside what the first mesh holds) refused it before, after the run on
// 8 threads had named 1000 for one thread. Where the run holds more for the
// mesh than the figures say (125 MiB), that figure decides (in 98.4 and
// 143.4 MiB of room); and the room decides where the limit left less of it
// than the first check weighed.
TEST(MemoryCheck, ALaterCheckWeighsTheRunAsTheFirstOneDid)
{
    BuildSize size = sizeOf(2, 1000, 961717, -1, 77823, 498883, 1300460, 4, false);
    size.inputMesh = inputMeshOf(0, 204401);
    struct LaterCase {
        const char* name;
        double limitMiB, heldMiB; // at the second triangulation
        int status;
    };
    const std::vector<LaterCase> cases = {
        {"WithinTheFigures", 465, 100.6, 0},
        {"WithinTheFiguresInLessRoom", 442.2, 100.6, 1},
        {"BeyondTheFiguresItsOwnFigure", 465, 125, 1},
        {"BeyondTheFiguresItsOwnFigureFits", 510, 125, 0},
    };
    for (const LaterCase& c : cases) {
        FixedRoom fixed;
        fixed.room = roomOf(MemoryRoom::Kind::AddressSpace, 465 * kMiB, 241.6 * kMiB);
        MemoryCheck check = checkWith(fixed);
        check.start(size);
        tidewell::Recorder rec;
        ASSERT_EQ(quietCheck(check, MemoryStep::FirstTriangulation), 0) << c.name;
        ASSERT_NEAR(check.triangles(), 204401, 1e-6) << c.name;
        check.firstMeshMade(size.boundTriangles, 135303);
        fixed.room = roomOf(MemoryRoom::Kind::AddressSpace, c.limitMiB * kMiB, (241.6 + c.heldMiB) * kMiB);
        EXPECT_EQ(quietCheck(check, MemoryStep::SecondTriangulation), c.status) << c.name;
    }
}

// Every size a refusal names, the size it names for one thread and the
// memory it asks for more pass the check of every step of the run that
// follows them, where that run's mesh comes out at the top of the
// estimate's spread (at 1000, named where the estimate's triangles fit
// though those at the top do not, as the estimate says) and the run holds
// at each step all the figures allow for it (heldAt): a crowded build of the CM2 triangulator (many nodes for
// its triangles, as the crowded town of many houses) and a fine one of the
// Triangle library with few nodes, under a cgroup limit on one thread and
// under ulimit -v on 8 threads (one maps 14 MiB less), in rooms of 20 to
// 400 MiB.
TEST(MemoryCheck, WhatARefusalNamesPassesTheChecksOfEveryStepOfItsRun)
{
    struct Build {
        const char* name;
        BuildSize size;
        MemoryRoom::Kind kind;
    };
    const std::vector<Build> builds = {
        {"Crowded", sizeOf(2, 40, 961717, 190514, 77823, 498883, 1300460, 4, false), MemoryRoom::Kind::Cgroup},
        {"CrowdedOnThreads", threaded(sizeOf(2, 40, 961717, 190514, 77823, 498883, 1300460, 4, false)),
         MemoryRoom::Kind::AddressSpace},
        {"Fine", sizeOf(1, 0.5, 82747, 4000, 4786, 49169, 90000, 4, false), MemoryRoom::Kind::Cgroup},
        {"FineOnThreads", threaded(sizeOf(1, 0.5, 82747, 4000, 4786, 49169, 90000, 4, false)),
         MemoryRoom::Kind::AddressSpace},
    };
    const MemoryStep later[] = {MemoryStep::SecondTriangulation, MemoryStep::MeshProcessing,
                                MemoryStep::Elevations, MemoryStep::ModelFiles};
    // The run at area on that many threads with roomMiB before meshing:
    // whether every check passes.
    const auto builds_ = [&later](const Build& b, double area, int threads, double roomMiB) {
        BuildSize size = b.size;
        size.maxArea = area;
        size.boundTriangles = size.domainArea / area;
        size.threads = threads;
        MemoryEstimate estimate;
        estimate.start(size);
        const double top = estimate.trianglesAt(area, area < 1000);
        const double limit = 4096 * kMiB, before = limit - roomMiB * kMiB;
        FixedRoom fixed;
        fixed.room = roomOf(b.kind, limit, before, 0, "/sys/fs/cgroup/job/memory.max");
        MemoryCheck check = checkWith(fixed, 14 * kMiB);
        check.start(size);
        if (quietCheck(check, MemoryStep::FirstTriangulation) != 0)
            return false;
        for (const MemoryStep step : later) {
            if (step == MemoryStep::SecondTriangulation)
                check.firstMeshMade(size.boundTriangles, 0.6 * top);
            if (step == MemoryStep::MeshProcessing)
                check.meshFinished(top);
            fixed.room = roomOf(b.kind, limit, before + 0.999 * estimate.heldAt(step, area, area < 1000), 0,
                                "/sys/fs/cgroup/job/memory.max");
            if (quietCheck(check, step) != 0)
                return false;
        }
        return true;
    };
    const std::regex named("at least ([0-9.]+) here"), oneSize("on one maxtrianglesize ([0-9.]+) fits"),
        more("give the run ([0-9.]+) MiB more");
    for (const Build& b : builds) {
        int followed = 0;
        for (double roomMiB = 20; roomMiB <= 400; roomMiB += 5) {
            const std::string name = std::string(b.name) + " in " + std::to_string(roomMiB) + " MiB";
            FixedRoom fixed;
            fixed.room = roomOf(b.kind, 4096 * kMiB, (4096 - roomMiB) * kMiB, 0, "/sys/fs/cgroup/job/memory.max");
            MemoryCheck check = checkWith(fixed, 14 * kMiB);
            check.start(b.size);
            tidewell::Recorder rec;
            if (quietCheck(check, MemoryStep::FirstTriangulation) == 0)
                continue;
            const std::string text = e2e::faults(rec).at(0);
            std::smatch m;
            if (std::regex_search(text, m, named)) {
                EXPECT_TRUE(builds_(b, std::stod(m[1]), b.size.threads, roomMiB)) << name << ": " << text;
                ++followed;
            }
            if (std::regex_search(text, m, oneSize)) {
                EXPECT_TRUE(builds_(b, std::stod(m[1]), 1, roomMiB + 14)) << name << ": " << text;
                ++followed;
            }
            if (text.find("on one the build fits at this size") != std::string::npos) {
                EXPECT_TRUE(builds_(b, b.size.maxArea, 1, roomMiB + 14)) << name << ": " << text;
                ++followed;
            }
            ASSERT_TRUE(std::regex_search(text, m, more)) << text;
            EXPECT_TRUE(builds_(b, b.size.maxArea, b.size.threads, roomMiB + std::stod(m[1]))) << name << ": " << text;
            ++followed;
        }
        EXPECT_GT(followed, 10) << b.name;
    }
}

// ---- The parts of the estimate -----------------------------------------------

TEST(MemoryEstimate, BoundTrianglesOfTheRasterTakeTheMeanOfTheInverseTargets)
{
    struct RasterCase {
        const char* name;
        std::vector<double> values;
        double bound; // for 1000 m² at maxtrianglesize 4
    };
    const std::vector<RasterCase> cases = {
        {"AllOne", {1, 1, 1, 1}, 250},
        {"HalfAndOne", {0.5, 1}, 375},
        {"UnusableValuesLeftOut", {0, -1, std::nan(""), 2}, 125},
        {"Empty", {}, 250},
    };
    for (const RasterCase& c : cases) {
        AreaGrid grid;
        grid.values = c.values;
        EXPECT_DOUBLE_EQ(boundTrianglesOfRaster(grid, 1000, 4), c.bound) << c.name;
    }
}

TEST(MemoryEstimate, BoundTrianglesOfAMeshSumAreaOverTargetArea)
{
    TriangleNet net;
    const float areas[][2] = {{2.0f, 1.0f}, {3.0f, 0.0f}, {1.5f, 0.5f}, {4.0f, 8.0f}};
    for (const auto& a : areas) {
        MeshTriangle t;
        t.area = a[0];
        t.desiredArea = a[1];
        net.triangleList.push_back(t);
    }
    EXPECT_DOUBLE_EQ(boundTrianglesOfMesh(net), 2.0 + 3.0 + 0.5);
    // A broken triangle, whose area is not finite, counts for nothing.
    for (const float broken : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        TriangleNet withBroken = net;
        MeshTriangle t;
        t.area = broken;
        t.desiredArea = 2.0f;
        withBroken.triangleList.insert(withBroken.triangleList.begin() + 1, t);
        EXPECT_DOUBLE_EQ(boundTrianglesOfMesh(withBroken), 2.0 + 3.0 + 0.5) << broken;
    }
}


TEST(MemoryEstimate, SizesAreWrittenInThreeDigitsRoundedAsAsked)
{
    struct SizeCase {
        double bytes;
        SizeRounding rounding;
        const char* text;
    };
    const SizeRounding up = SizeRounding::Up, down = SizeRounding::Down, nearest = SizeRounding::Nearest;
    const std::vector<SizeCase> cases = {
        {0, up, "0.00 MiB"},
        {kMiB, up, "1.00 MiB"},
        {kMiB, down, "1.00 MiB"},
        {1.004 * kMiB, up, "1.01 MiB"},
        {1.004 * kMiB, down, "1.00 MiB"},
        {1.004 * kMiB, nearest, "1.00 MiB"},
        {1.006 * kMiB, nearest, "1.01 MiB"},
        {45.21 * kMiB, up, "45.3 MiB"},
        {45.29 * kMiB, down, "45.2 MiB"},
        {452.1 * kMiB, up, "453 MiB"},
        {452.9 * kMiB, down, "452 MiB"},
        {1024 * kMiB, down, "1.00 GiB"},
        {44.71 * 1024 * kMiB, up, "44.8 GiB"},
        {16383 * kMiB, nearest, "16.0 GiB"},
        {1500.0 * 1024 * kMiB, down, "1500 GiB"},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(memorySizeText(c.bytes, c.rounding), c.text) << c.bytes << " " << static_cast<int>(c.rounding);
}

} // namespace

} // namespace memory_check_test
