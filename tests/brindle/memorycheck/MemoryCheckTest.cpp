// The memory check of the surface build: the estimate of what the steps
// still to come take (a table of cases worked out by hand from the figures),
// the estimate against the builds it was measured on (every one at or above
// its peak and below 1.25 times it), the message of a build that cannot fit
// and the smallest maxtrianglesize it names.

#include "brindle/memorycheck/MemoryCheck.h"

#include "Common/PolygonNode.h"

#include "brindle/mesh/TriangleNet.h"
#include "brindle/preparation/AreaGrid.h"
#include "platform/tidewell/Tidewell.h"
#include "support/HostNotes.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <regex>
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

BuildSize sizeOf(int triangulator, double maxArea, double domainArea, double bound, double nodes, double points,
                 double box, double smoothingLength, bool geodatabase)
{
    BuildSize size;
    size.triangulator = triangulator;
    size.maxArea = maxArea;
    size.domainArea = domainArea;
    size.boundTriangles = bound;
    size.constraintNodes = nodes;
    size.points = points;
    size.boxArea = box;
    size.smoothingLength = smoothingLength;
    size.geodatabase = geodatabase;
    return size;
}

BuildSize crowded(BuildSize size, double crowding)
{
    size.crowdedNodes = crowding;
    return size;
}

// ---- The estimate, worked out by hand ---------------------------------------

// triangles = hypot(perBound * bound, nodes) (Triangle library 1.5, CM2
// triangulator 1.33), nodes: before meshing perNode per polygon node (1.4,
// 3.6) and perCrowded per unit of crowding (1.25, 2.25); after the first
// pass, where more than half of its triangles lie beyond 1.1 times its bound,
// perFirstNode (1.9, 2.45) times sqrt(first² - (1.1 * firstBound)²), held
// between nodes / 1.9 and nodes * 1.9 of before.
// need = 1.1 * (perTriangle * triangles + perPoint * points + perCell *
// cells + fixed + 40 * triangles with the geodatabase), cells = box /
// max(smoothingLength² / 4, 2 * domainArea / triangles).
struct EstimateCase {
    const char* name;
    BuildSize size;
    double firstBound = -1.0;     // >= 0: after the first triangulation, with
    double firstTriangles = 0.0;  // these
    double finished = -1.0;       // >= 0: the finished mesh's triangles
    MemoryStep step;
    double triangles;
    double need;
};

const std::vector<EstimateCase> kEstimates = {
    // 1.33 * 10000; 1.1 * (660 * 13300 + 9 MiB).
    {"AreaBoundOnly", sizeOf(2, 1, 10000, 10000, 0, 0, 0, 4, false), -1, 0, -1, MemoryStep::FirstTriangulation,
     13300, 20036702.4},
    // 3.6 * 1000 + 2.25 * 200; 1.1 * (660 * 4050 + 9 MiB).
    {"NodesOnly", crowded(sizeOf(2, 1, 0, 0, 1000, 0, 0, 4, false), 200), -1, 0, -1, MemoryStep::FirstTriangulation,
     4050, 13321202.4},
    // hypot(4500, 1400) = 4712.749; 10000 cells of 4 m²; 1.1 * ((540 + 40) *
    // 4712.749 + 28 * 50000 + 340 * 10000 + 7 MiB).
    {"TriangleLibraryInSquaresWithPointsCellsAndGeodatabase", sizeOf(1, 2, 6000, 3000, 1000, 50000, 40000, 4, true),
     -1, 0, -1, MemoryStep::FirstTriangulation, 4712.748667, 16360768.850},
    // The first mesh of 4000 triangles, 3000 bound: its nodes' part
    // sqrt(4000² - 3300²) = 2260.531, times 1.9 = 4295.0, held at 1400 *
    // 1.9 = 2660; hypot(4500, 2660) = 5227.389. The steps after it:
    // (230 + 40, 12, 460, 9.4), then with the finished mesh of 5000 triangles
    // (140 + 40, 32, 140, 5.0), (100 + 40, 20, 60, 5.5), (60 + 40, 0, 0, 6.4),
    // (20 + 40, 4, 0, 0.25).
    {"TriangleLibrarySecondTriangulation", sizeOf(1, 2, 6000, 3000, 1000, 50000, 40000, 4, true), 3000, 4000, -1,
     MemoryStep::SecondTriangulation, 5227.389406, 18114810.494},
    {"TriangleLibraryMeshProcessing", sizeOf(1, 2, 6000, 3000, 1000, 50000, 40000, 4, true), 3000, 4000, 5000,
     MemoryStep::MeshProcessing, 5000, 10057168.0},
    {"TriangleLibraryElevations", sizeOf(1, 2, 6000, 3000, 1000, 50000, 40000, 4, true), 3000, 4000, 5000,
     MemoryStep::Elevations, 5000, 8873884.8},
    {"TriangleLibraryModelFiles", sizeOf(1, 2, 6000, 3000, 1000, 50000, 40000, 4, true), 3000, 4000, 5000,
     MemoryStep::ModelFiles, 5000, 7931975.04},
    {"TriangleLibraryExports", sizeOf(1, 2, 6000, 3000, 1000, 50000, 40000, 4, true), 3000, 4000, 5000,
     MemoryStep::Exports, 5000, 838358.4},
    // hypot(1.33 * 20000, 3.6 * 500) = 26660.833; 25000 cells; 1.1 * (660 *
    // 26660.833 + 20 * 200000 + 120 * 25000 + 9 MiB).
    {"CM2FirstTriangulation", sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), -1, 0, -1,
     MemoryStep::FirstTriangulation, 26660.832695, 37436666.937},
    // The first mesh's target areas ask for more: 1.1 * 24000 bound
    // triangles leave none of its 25000 to the nodes, which tells nothing of
    // them: their part stays 1800; hypot(1.33 * 24000, 1800).
    {"CM2FirstMeshAsksForMore", sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 24000, 25000, -1,
     MemoryStep::SecondTriangulation, 31970.711597, 34950535.940},
    // ... for fewer than it has made: the nodes' part, sqrt(25000² - 16500²)
    // = 18781.6 (more than half of them), times 2.45, held at 1800 * 1.9;
    // hypot(19950, 3420) is below the first mesh's 25000 triangles, which
    // count.
    {"CM2FirstMeshHasMore", sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 15000, 25000, -1,
     MemoryStep::SecondTriangulation, 25000, 32113456.32},
    {"CM2MeshProcessing", sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 24000, 25000, 31000,
     MemoryStep::MeshProcessing, 31000, 29171739.52},
    {"CM2Elevations", sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 24000, 25000, 31000,
     MemoryStep::Elevations, 31000, 21774396.16},
    {"CM2ModelFiles", sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 24000, 25000, 31000,
     MemoryStep::ModelFiles, 31000, 11865275.84},
    {"CM2Exports", sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 24000, 25000, 31000,
     MemoryStep::Exports, 31000, 1850358.4},
    // Large triangles: the bin grid's cells are as wide as the mean
    // triangle's hypotenuse, 2 * 100000 / 1330 m² (798 cells); 1.1 * (660 *
    // 1330 + 120 * 798 + 9 MiB).
    {"LargeTrianglesWidenTheCells", sizeOf(2, 100, 100000, 1000, 0, 0, 120000, 4, false), -1, 0, -1,
     MemoryStep::FirstTriangulation, 1330, 11451818.4},
};

TEST(MemoryEstimate, FollowsTheFiguresOfEveryStep)
{
    for (const EstimateCase& c : kEstimates) {
        FixedRoom fixed;
        MemoryCheck check = checkWith(fixed);
        check.start(c.size);
        if (c.firstBound >= 0.0)
            check.firstMeshMade(c.firstBound, c.firstTriangles);
        if (c.finished >= 0.0)
            check.meshFinished(c.finished);
        EXPECT_NEAR(check.triangles(), c.triangles, 1e-6 * c.triangles) << c.name;
        EXPECT_NEAR(check.trianglesAt(c.size.maxArea), c.triangles, 1e-6 * c.triangles) << c.name;
        EXPECT_NEAR(check.need(c.step), c.need, 1e-6 * c.need) << c.name;
        EXPECT_EQ(fixed.readings, 0) << c.name;
    }
}

// Under a limit of the address space the steps up to the model files need 3
// MiB and 0.4 MiB per thread beyond the first more, and the model files 100
// bytes per triangle on top (the CM2 figures above, on 8 threads).
TEST(MemoryEstimate, UnderALimitOfTheAddressSpaceTheStepsUpToTheModelFilesNeedMore)
{
    MemoryEstimate estimate;
    BuildSize size = sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false);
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

// At another maxtrianglesize: the raster's part of the bound follows it, a
// resolution area's own target area does not (up to where the size falls
// below it), and the nodes' part stays, so that the estimate does not fall
// below what the polygons' nodes make.
TEST(MemoryEstimate, AtAnotherSizeTheResolutionAreasAndTheNodesStay)
{
    struct AtCase {
        const char* name;
        std::vector<BuildSize::Zone> zones;
        double nodes;
        double area;
        double triangles; // the estimate
        double upper;     // at the top of the spread before meshing (1.25 and 1.9)
    };
    const std::vector<AtCase> cases = {
        // 10000 m² at maxtrianglesize 1, the raster's values all 1.
        {"RasterAlone", {}, 0, 10, 1330, 1662.5},
        // 2000 m² of it at 4 m²: 2000 / 4 + 8000 / 10 = 1300 bound.
        {"ResolutionArea", {{2000, 4}}, 0, 10, 1729, 2161.25},
        // ... below its target area, the size holds: 10000 / 2.
        {"ResolutionAreaAboveTheSize", {{2000, 4}}, 0, 2, 6650, 8312.5},
        // hypot(1.33 * 10, 3.6 * 400) = 1440.061; hypot(16.625, 2736).
        {"NodesStay", {}, 400, 1000, 1440.061419, 2736.050510},
    };
    for (const AtCase& c : cases) {
        FixedRoom fixed;
        MemoryCheck check = checkWith(fixed);
        BuildSize size = sizeOf(2, 1, 10000, 10000, c.nodes, 0, 0, 4, false);
        size.zones = c.zones;
        check.start(size);
        EXPECT_NEAR(check.trianglesAt(c.area), c.triangles, 1e-6 * c.triangles) << c.name;
        EXPECT_NEAR(check.trianglesAt(c.area, true), c.upper, 1e-6 * c.upper) << c.name;
    }
}

// ---- The triangles against meshes that brindle built ------------------------

// A mesh brindle built (unlimited, on 2 threads): what the check knows of the
// build before meshing and after the first pass, and the finished mesh's
// triangles (the first line of TRIMOD2.dat).
struct MeshMade {
    const char* town;
    int triangulator;
    double maxArea;
    double domainArea, bound;
    std::vector<BuildSize::Zone> zones;
    double nodes, crowded;
    double firstBound, firstTriangles;
    double triangles;
};

// The towns of towngen (the example town; the small towns of seeds 2 and 3;
// the 1 km² town, each at resolution 1 and some at 5), the example town with
// doubled streets and with ten times its points, and the layout town of the
// end-to-end tests (UTM coordinates, walls, short segments). The figures
// were fitted on all but the doubled streets and the ten times the points,
// whose polygons are the example town's.
const std::vector<MeshMade> kMeshesMade = {
    // town, triangulator, maxtrianglesize; domain area, bound triangles of the raster, resolution areas,
    // polygon nodes; bound of the first mesh, its triangles; the finished mesh's triangles.
    {"1 km² town", 1, 10, 863913.3, 129216.355, {{1600, 4}, {1600, 4}, {1600, 4}}, 45501, 29113.042, 130071.350, 138964, 211768},
    {"1 km² town", 1, 1000, 863913.3, 1292.164, {{1600, 4}, {1600, 4}, {1600, 4}}, 45501, 29113.042, 2694.442, 64094, 83422},
    {"1 km² town", 2, 2, 863913.3, 646081.774, {{1600, 4}, {1600, 4}, {1600, 4}}, 45501, 29113.042, 644746.776, 629784, 880454},
    {"1 km² town", 2, 10, 863913.3, 129216.355, {{1600, 4}, {1600, 4}, {1600, 4}}, 45501, 29113.042, 130076.444, 143528, 246512},
    {"1 km² town", 2, 50, 863913.3, 25843.271, {{1600, 4}, {1600, 4}, {1600, 4}}, 45501, 29113.042, 27147.648, 84268, 200096},
    {"1 km² town", 2, 1000, 863913.3, 1292.164, {{1600, 4}, {1600, 4}, {1600, 4}}, 45501, 29113.042, 2700.123, 82362, 200212},
    {"1 km² town, resolution 5", 1, 20, 868675.7, 64495.474, {{1600, 4}, {1600, 4}, {1600, 4}}, 16378, 9778.523, 65646.355, 67387, 91819},
    {"1 km² town, resolution 5", 1, 200, 868675.7, 6449.547, {{1600, 4}, {1600, 4}, {1600, 4}}, 16378, 9778.523, 7829.670, 28199, 38511},
    {"1 km² town, resolution 5", 2, 20, 868675.7, 64495.474, {{1600, 4}, {1600, 4}, {1600, 4}}, 16378, 9778.523, 65669.380, 66215, 101525},
    {"1 km² town, resolution 5", 2, 200, 868675.7, 6449.547, {{1600, 4}, {1600, 4}, {1600, 4}}, 16378, 9778.523, 7865.522, 36667, 67171},
    {"doubled streets", 1, 20, 52826.4, 3425.576, {{1600, 4}}, 2298, 1091.805, 3850.032, 5290, 7114},
    {"doubled streets", 2, 1, 52826.4, 68511.523, {{1600, 4}}, 2298, 1091.805, 66649.949, 75886, 93750},
    {"doubled streets", 2, 500, 52826.4, 137.023, {{1600, 4}}, 2298, 1091.805, 694.629, 4954, 12706},
    {"example town", 1, 0.3, 52826.4, 228371.742, {{1600, 4}}, 2293, 1104.504, 220877.868, 264328, 332706},
    {"example town", 1, 20, 52826.4, 3425.576, {{1600, 4}}, 2293, 1104.504, 3850.382, 5286, 7056},
    {"example town", 1, 1000, 52826.4, 68.512, {{1600, 4}}, 2293, 1104.504, 614.654, 3498, 5392},
    {"example town", 2, 0.3, 52826.4, 228371.742, {{1600, 4}}, 2293, 1104.504, 220876.028, 245844, 309184},
    {"example town", 2, 5, 52826.4, 13702.305, {{1600, 4}}, 2293, 1104.504, 13780.211, 16742, 21708},
    {"example town", 2, 20, 52826.4, 3425.576, {{1600, 4}}, 2293, 1104.504, 3866.942, 5964, 12914},
    {"example town", 2, 1000, 52826.4, 68.512, {{1600, 4}}, 2293, 1104.504, 630.641, 4922, 12662},
    {"example town, resolution 5", 1, 2, 52729.2, 34703.426, {{1600, 4}}, 1003, 898.277, 34211.366, 34033, 44451},
    {"example town, resolution 5", 1, 50, 52729.2, 1388.137, {{1600, 4}}, 1003, 898.277, 1908.124, 2545, 3845},
    {"example town, resolution 5", 1, 1000, 52729.2, 69.407, {{1600, 4}}, 1003, 898.277, 629.022, 1703, 2931},
    {"example town, resolution 5", 2, 2, 52729.2, 34703.426, {{1600, 4}}, 1003, 898.277, 34205.298, 24491, 31771},
    {"example town, resolution 5", 2, 20, 52729.2, 3470.343, {{1600, 4}}, 1003, 898.277, 3934.796, 4269, 6971},
    {"example town, resolution 5", 2, 1000, 52729.2, 69.407, {{1600, 4}}, 1003, 898.277, 634.402, 2451, 5373},
    {"small town, seed 2", 2, 0.5, 53166.9, 134874.442, {{1600, 4}}, 2286, 1070.179, 130647.365, 149717, 183881},
    {"small town, seed 2", 2, 200, 53166.9, 337.186, {{1600, 4}}, 2286, 1070.179, 999.667, 4905, 12797},
    {"small town, seed 3", 1, 1, 53497.0, 68815.055, {{1600, 4}}, 2299, 1146.996, 67269.791, 81881, 101549},
    {"small town, seed 3", 1, 300, 53497.0, 229.384, {{1600, 4}}, 2299, 1146.996, 752.655, 3519, 5395},
    {"ten times the points", 2, 2, 52826.4, 34255.479, {{1600, 4}}, 2293, 1104.504, 33605.458, 39050, 48072},
    {"ten times the points", 2, 50, 52826.4, 1370.219, {{1600, 4}}, 2293, 1104.504, 1886.332, 4974, 12622},
    {"town of real layout", 1, 0.5, 100116.9, 282736.044, {{5601.125, 2}}, 8303, 13784.222, 270010.936, 308235, 418619},
    {"town of real layout", 1, 2, 100116.9, 70684.011, {{5601.125, 2}}, 8303, 13784.222, 70333.527, 82461, 118635},
    {"town of real layout", 1, 20, 100116.9, 7068.401, {{5601.125, 2}}, 8303, 13784.222, 10392.989, 17275, 36663},
    {"town of real layout", 1, 1000, 100116.9, 141.368, {{5601.125, 2}}, 8303, 13784.222, 3925.998, 13095, 28627},
    {"town of real layout", 2, 0.5, 100116.9, 282736.044, {{5601.125, 2}}, 8303, 13784.222, 269996.890, 294403, 413109},
    {"town of real layout", 2, 2, 100116.9, 70684.011, {{5601.125, 2}}, 8303, 13784.222, 70324.742, 89581, 136421},
    {"town of real layout", 2, 20, 100116.9, 7068.401, {{5601.125, 2}}, 8303, 13784.222, 10428.250, 30409, 68539},
    {"town of real layout", 2, 200, 100116.9, 706.840, {{5601.125, 2}}, 8303, 13784.222, 4378.042, 27957, 67351},
    {"town of real layout", 2, 1000, 100116.9, 141.368, {{5601.125, 2}}, 8303, 13784.222, 3845.090, 27949, 67353},
};

// Three towns of another generator (0.08 to 0.22 km², interpolation spacing
// 2 and 4 m, walls, fills, curves drawn in short segments), held out of the
// fit; small-21 is the end-to-end tests' fixture
// (tests/fixtures/endtoend/other-town-small-21.tar.xz).
const std::vector<MeshMade> kMeshesHeldOut = {
    {"small-21", 1, 2, 82746.9, 56523.108, {{5601.125, 2}}, 4786, 3721.775, 56588.862, 65410, 90976},
    {"small-21", 1, 20, 82746.9, 5652.311, {{5601.125, 2}}, 4786, 3721.775, 9053.291, 12006, 23834},
    {"small-21", 1, 200, 82746.9, 565.231, {{5601.125, 2}}, 4786, 3721.775, 4153.792, 7776, 18802},
    {"small-21", 1, 1000, 82746.9, 113.046, {{5601.125, 2}}, 4786, 3721.775, 4110.548, 7598, 16922},
    {"small-21", 2, 2, 82746.9, 56523.108, {{5601.125, 2}}, 4786, 3721.775, 56594.125, 67626, 98808},
    {"small-21", 2, 20, 82746.9, 5652.311, {{5601.125, 2}}, 4786, 3721.775, 9014.880, 18156, 43822},
    {"small-21", 2, 200, 82746.9, 565.231, {{5601.125, 2}}, 4786, 3721.775, 4352.918, 16414, 42500},
    {"small-21", 2, 1000, 82746.9, 113.046, {{5601.125, 2}}, 4786, 3721.775, 3931.042, 16414, 42500},
    {"walls-22", 1, 2, 83079.6, 67376.372, {{5601.125, 2}}, 5511, 5523.063, 67591.571, 66287, 108781},
    {"walls-22", 1, 20, 83079.6, 6737.637, {{5601.125, 2}}, 5511, 5523.063, 11063.612, 13047, 27965},
    {"walls-22", 1, 200, 83079.6, 673.764, {{5601.125, 2}}, 5511, 5523.063, 5351.753, 8937, 21781},
    {"walls-22", 1, 1000, 83079.6, 134.753, {{5601.125, 2}}, 5511, 5523.063, 4723.364, 8805, 19897},
    {"walls-22", 2, 2, 83079.6, 67376.372, {{5601.125, 2}}, 5511, 5523.063, 67596.555, 69541, 117673},
    {"walls-22", 2, 20, 83079.6, 6737.637, {{5601.125, 2}}, 5511, 5523.063, 11082.169, 20617, 51231},
    {"walls-22", 2, 200, 83079.6, 673.764, {{5601.125, 2}}, 5511, 5523.063, 5525.949, 19165, 50089},
    {"walls-22", 2, 1000, 83079.6, 134.753, {{5601.125, 2}}, 5511, 5523.063, 5023.967, 19163, 50115},
    {"wide-23", 1, 0.5, 215960.3, 598368.198, {{9957.409, 2}}, 10374, 17826.031, 577874.672, 663173, 894099},
    {"wide-23", 1, 2, 215960.3, 149592.050, {{9957.409, 2}}, 10374, 17826.031, 151004.471, 173137, 243157},
    {"wide-23", 1, 20, 215960.3, 14959.205, {{9957.409, 2}}, 10374, 17826.031, 22961.023, 29037, 60499},
    {"wide-23", 1, 200, 215960.3, 1495.920, {{9957.409, 2}}, 10374, 17826.031, 10004.283, 18007, 45289},
    {"wide-23", 1, 1000, 215960.3, 299.184, {{9957.409, 2}}, 10374, 17826.031, 8474.550, 17559, 42569},
    {"wide-23", 2, 0.5, 215960.3, 598368.198, {{9957.409, 2}}, 10374, 17826.031, 577871.837, 641399, 881607},
    {"wide-23", 2, 2, 215960.3, 149592.050, {{9957.409, 2}}, 10374, 17826.031, 151007.410, 180661, 265873},
    {"wide-23", 2, 20, 215960.3, 14959.205, {{9957.409, 2}}, 10374, 17826.031, 22963.642, 45651, 104089},
    {"wide-23", 2, 200, 215960.3, 1495.920, {{9957.409, 2}}, 10374, 17826.031, 10103.181, 38667, 100279},
    {"wide-23", 2, 1000, 215960.3, 299.184, {{9957.409, 2}}, 10374, 17826.031, 8964.767, 38647, 100285},
};

// The spread of the finished mesh over the estimate, per triangulator
// (Triangle library, CM2 triangulator): before meshing and after the first
// pass, lowest and highest (MemoryEstimate.cpp).
struct MeasuredSpread {
    double before[2][2];
    double after[2][2];
};

// The estimate lies within the spread measured on the meshes, and the top of
// the spread, which the sizes named rely on, covers every mesh: before
// meshing, after the first pass, and at a larger size, as the check of a
// run at a smaller size names it from its first mesh.
void expectWithinTheSpread(const std::vector<MeshMade>& meshes, const MeasuredSpread& spread)
{
    const auto started = [](const MeshMade& m, FixedRoom& fixed) {
        MemoryCheck check = checkWith(fixed);
        BuildSize size = sizeOf(m.triangulator, m.maxArea, m.domainArea, m.bound, m.nodes, 0, 0, 4, false);
        size.zones = m.zones;
        size.crowdedNodes = m.crowded;
        check.start(size);
        return check;
    };
    for (const MeshMade& m : meshes) {
        const std::string name = std::string(m.town) + " at " + std::to_string(m.maxArea) + ", triangulator " +
                                 std::to_string(m.triangulator);
        const int kind = m.triangulator == 1 ? 0 : 1;
        FixedRoom fixed;
        MemoryCheck check = started(m, fixed);
        EXPECT_GE(m.triangles / check.triangles(), spread.before[kind][0] - 0.005) << name;
        EXPECT_LE(m.triangles / check.triangles(), spread.before[kind][1] + 0.005) << name;
        EXPECT_LE(m.triangles, check.trianglesAt(m.maxArea, true)) << name;
        check.firstMeshMade(m.firstBound, m.firstTriangles);
        EXPECT_GE(m.triangles / check.triangles(), spread.after[kind][0] - 0.005) << name;
        EXPECT_LE(m.triangles / check.triangles(), spread.after[kind][1] + 0.005) << name;
        EXPECT_LE(m.triangles, check.trianglesAt(m.maxArea, true)) << name;
        // The same town's meshes at larger sizes, from this one's first mesh.
        for (const MeshMade& larger : meshes) {
            if (std::string(larger.town) == m.town && larger.triangulator == m.triangulator &&
                larger.maxArea > m.maxArea) {
                EXPECT_LE(larger.triangles, check.trianglesAt(larger.maxArea, true))
                    << name << " to " << larger.maxArea;
            }
        }
    }
}

TEST(MemoryEstimate, CoversTheMeshesOfTheTownsOfTheFit)
{
    expectWithinTheSpread(kMeshesMade, {{{0.82, 1.18}, {0.68, 1.22}}, {{0.68, 1.26}, {0.69, 1.17}}});
}

TEST(MemoryEstimate, CoversTheMeshesOfTownsHeldOutOfTheFit)
{
    expectWithinTheSpread(kMeshesHeldOut, {{{0.99, 1.46}, {1.10, 1.63}}, {{1.03, 1.58}, {0.95, 1.33}}});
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
};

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
        check.start(crowded(sizeOf(b.triangulator, b.maxArea, b.domainArea, b.bound, b.nodes, b.points, b.box,
                                   b.smoothingLength, b.geodatabase),
                            b.crowded));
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
        const double need = 20036702.4;
        fixed.room = roomOf(MemoryRoom::Kind::Physical, 1024 * kMiB + std::ceil(need) - over, 1024 * kMiB);
        MemoryCheck check = checkWith(fixed);
        check.start(sizeOf(2, 1, 10000, 10000, 0, 0, 0, 4, false));
        tidewell::Recorder rec;
        EXPECT_EQ(quietCheck(check, MemoryStep::FirstTriangulation), over > 0.0 ? 1 : 0) << over;
        EXPECT_EQ(e2e::faults(rec).size(), over > 0.0 ? 1u : 0u) << over;
    }
}

// A build on 8 threads.
// The CM2 triangulator's polygon nodes make 3.6 triangles each and 2.25 per
// unit of their crowding: the crowding that makes them make triangles.
BuildSize nodesMaking(BuildSize size, double triangles)
{
    size.crowdedNodes = (triangles - 3.6 * size.constraintNodes) / 2.25;
    return size;
}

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
// the one that refuses: at step s, the most over the steps k from s on of
// what the process holds more when k starts (per triangle at the top of the
// spread: 380, 640, 770 and 760 bytes at the second triangulation, the
// processing of the mesh, the Z values and the model files; per point 4.5,
// 9, 11 and 16; none at the first) and k's need, over 0.97, less the room.
// Before the first triangulation of the CM2 triangulator's 16625 triangles
// at the top of the spread and no points, the Z values ask for the most:
// 770 * 16625 + 1.1 * (80 * 16625 + 10.6 MiB) = 25.27 MiB; 25.27 / 0.97 -
// 15 = 11.05 MiB more. After the first triangulation, where the run holds
// less for the mesh than the figures say it holds at the step that refuses,
// it may still come to hold all they say at a later step: the growth up to
// that is weighed from what it holds. The size a message names fits so
// too: the rest of the build at it, as the checks of its steps weigh it.
const std::vector<MessageCase> kMessages = {
    // need 20036702.4 bytes (19.11 MiB); the room 15 MiB. At maxtrianglesize
    // s, its triangles T = 1.25 * 13300 / s (the top of the spread before
    // meshing), the second triangulation asks for the most of the rest of
    // the build where T is small: 380 * T + 1.1 * (370 * T + 11.2 MiB),
    // within 97 % of the room from T = 2971, s = 5.596 on (the Z values,
    // 858 * T + 11.66 MiB, from s = 4.71 on).
    firstCase("CgroupBeforeTheFirstTriangulation", sizeOf(2, 1, 10000, 10000, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 40 * kMiB, 25 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 13300 triangles on the model domain of 10000 m², which need about 19.2 MiB "
              "of memory from the first triangulation on, up to 21.5 MiB at the top of the estimate's spread, but only "
              "15.0 MiB are available (the memory limit of 40.0 MiB that /sys/fs/cgroup/job/memory.max sets, less the "
              "25.0 MiB the run holds); choose a larger maxtrianglesize (at least 5.6 here), or give the run 11.1 MiB "
              "more memory for this size"),
    // Other processes under the limit hold 3 MiB of it.
    firstCase("CgroupWithOtherProcesses", sizeOf(2, 1, 10000, 10000, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 43 * kMiB, 25 * kMiB, 3 * kMiB, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 13300 triangles on the model domain of 10000 m², which need about 19.2 MiB "
              "of memory from the first triangulation on, up to 21.5 MiB at the top of the estimate's spread, but only "
              "15.0 MiB are available (the memory limit of 43.0 MiB that /sys/fs/cgroup/job/memory.max sets, less the "
              "25.0 MiB the run holds and the 3.00 MiB other processes under that limit hold); choose a larger "
              "maxtrianglesize (at least 5.6 here), or give the run 11.1 MiB more memory for this size"),
    // ... and 10 MiB of shared memory and tmpfs files are charged to it.
    firstCase("CgroupWithSharedMemoryAndTmpfsFiles", sizeOf(2, 1, 10000, 10000, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 53 * kMiB, 25 * kMiB, 3 * kMiB, "/sys/fs/cgroup/job/memory.max", 10 * kMiB),
              "maxtrianglesize 1 asks for about 13300 triangles on the model domain of 10000 m², which need about 19.2 MiB "
              "of memory from the first triangulation on, up to 21.5 MiB at the top of the estimate's spread, but only "
              "15.0 MiB are available (the memory limit of 53.0 MiB that /sys/fs/cgroup/job/memory.max sets, less the "
              "25.0 MiB the run holds, the 3.00 MiB other processes under that limit hold and the 10.0 MiB of shared "
              "memory and tmpfs files charged to it); choose a larger maxtrianglesize (at least 5.6 here), or give the "
              "run 11.1 MiB more memory for this size"),
    // The finished mesh of 31000 triangles needs 21774396.16 bytes (20.77
    // MiB) from the Z values on, its count at the top of the spread too; 5
    // MiB are left. The run holds 1019 MiB for the mesh (2043 MiB now, 1024
    // MiB before meshing). The mesh's count stands for itself, and at s in
    // proportion to the top of the spread before meshing at s and at 1
    // (31000 times hypot(1.25 * 26600 / s, 1.9 * 2500) / hypot(1.25 * 26600,
    // 1.9 * 2500), 2500 the nodes' triangles): at 1.0 that and the need take
    // 1040 MiB, more than 97 % of the room and it (993 MiB); at 1.05, 992
    // MiB: rounded up, 1.1. This size takes 20.77 / 0.97 = 21.41 MiB: 16.41
    // more.
    {"PhysicalMemoryWithTheMeshKnown", nodesMaking(sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 2500),
     roomOf(MemoryRoom::Kind::Physical, 2048 * kMiB, 1024 * kMiB), 31000, MemoryStep::Elevations,
     roomOf(MemoryRoom::Kind::Physical, 2048 * kMiB, 2043 * kMiB),
     "the mesh of 31000 triangles for maxtrianglesize 1 on the model domain of 20000 m² needs about 20.8 MiB of "
     "memory from the calculation of the Z values on, but only 5.00 MiB are available (the physical memory of "
     "2.00 GiB, less the 2.00 GiB the run holds); choose a larger maxtrianglesize (at least 1.1 here), or give the "
     "run 16.5 MiB more memory for this size"},
    // The mesh turned out larger than the size named before meshing allowed
    // for: 31000 triangles, whose need from the Z values on (20.77 MiB) the
    // 17.5 MiB of room do not hold; the run holds no more for it than it
    // did. The size that fits now comes from the mesh's count: at s, 31000
    // times hypot(1.25 * 26600 / s, 1.9 * 2500) / hypot(1.25 * 26600, 1.9 *
    // 2500) triangles, whose rest, weighed so, fits within 97 % of the room
    // from s = 18 on. This size: the run may come to hold all the figures say at
    // the model files (760 bytes per triangle, 16 per point: 25.5 MiB), which
    // then need 1.1 * (30 * 31000 + 9.4 MiB) more: 36.8 MiB, over 0.97 less
    // the room, 20.5 MiB more.
    {"ALaterCheckNamesTheSizeThatFitsNow", nodesMaking(sizeOf(2, 1, 20000, 20000, 500, 200000, 100000, 4, false), 2500),
     roomOf(MemoryRoom::Kind::Cgroup, 1024 * kMiB, 100 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"), 31000,
     MemoryStep::Elevations,
     roomOf(MemoryRoom::Kind::Cgroup, 117.5 * kMiB, 100 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
     "the mesh of 31000 triangles for maxtrianglesize 1 on the model domain of 20000 m² needs about 20.8 MiB of "
     "memory from the calculation of the Z values on, but only 17.5 MiB are available (the memory limit of 118 MiB "
     "that /sys/fs/cgroup/job/memory.max sets, less the 100 MiB the run holds); choose a larger maxtrianglesize (at "
     "least 18 here), or give the run 20.5 MiB more memory for this size"},
    // 20000 polygon nodes make a mesh of at least 19998 triangles at any
    // size, which the net holds: 19998 * sizeof(MeshTriangle) bytes, more
    // than the 1 MiB of room. The need: 1.1 * (660 * 72000 + 9 MiB) = 59.75
    // MiB, at the top of the spread (1.9 * 72000 triangles) 104.6 MiB, which
    // 97 % of 107.9 MiB hold.
    firstCase("PhysicalMemoryNoSizeFits", nodesMaking(sizeOf(2, 1, 0, 0, 20000, 0, 0, 4, false), 72000),
              roomOf(MemoryRoom::Kind::Physical, 16384 * kMiB, 16383 * kMiB),
              "maxtrianglesize 1 asks for about 72000 triangles on the model domain of 0.00 m², which need about 59.8 MiB "
              "of memory from the first triangulation on, up to 105 MiB at the top of the estimate's spread, but only "
              "1.00 MiB are available (the physical memory of 16.0 GiB, less the 16.0 GiB the run holds); no "
              "maxtrianglesize up to 1000 makes the build fit: give the run 127 MiB more memory for this size, or "
              "fewer elevation points"),
    // The run holds more than the limit: nothing fits. 21.41 MiB / 0.97.
    firstCase("NothingLeft", sizeOf(2, 1, 10000, 10000, 0, 0, 0, 4, false),
              roomOf(MemoryRoom::Kind::Cgroup, 20 * kMiB, 30 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 13300 triangles on the model domain of 10000 m², which need about 19.2 MiB "
              "of memory from the first triangulation on, up to 21.5 MiB at the top of the estimate's spread, but nothing "
              "is available (the memory limit of 20.0 MiB that /sys/fs/cgroup/job/memory.max sets, less the 30.0 MiB "
              "the run holds); no maxtrianglesize up to 1000 makes the build fit: give the run 26.1 MiB more memory for "
              "this size, or fewer elevation points"),
    // 14209 triangles at size 1 (13300 of the bound, 5000 of the nodes), at
    // the top of the spread hypot(16625, 9500) = 19147.6 (23.16 MiB: 8.87
    // more than 97 % of 15 MiB hold). At 1000 the nodes' 5000 need 13.36
    // MiB, at the top of their spread (9500) 16.48 MiB, which do not fit;
    // but 1000 nodes make no more than a few hundred KiB certain: the
    // message gives the figures.
    firstCase("NoSizeAtTheTopOfTheSpreadGivesTheFigures", nodesMaking(sizeOf(2, 1, 10000, 10000, 1000, 0, 0, 4, false), 5000),
              roomOf(MemoryRoom::Kind::Cgroup, 40 * kMiB, 25 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 14209 triangles on the model domain of 10000 m², which need about 19.8 MiB "
              "of memory from the first triangulation on, up to 23.2 MiB at the top of the estimate's spread, but only "
              "15.0 MiB are available (the memory limit of 40.0 MiB that /sys/fs/cgroup/job/memory.max sets, less the "
              "25.0 MiB the run holds); no maxtrianglesize up to 1000 fits at the top of the estimate's spread (at 1000 "
              "the estimate puts the need at about 13.4 MiB, up to 16.5 MiB): give the run 13.2 MiB more memory for "
              "this size, or fewer elevation points"),
    // The nodes' 5000 triangles need 13.36 MiB at any size, 16.48 at the
    // top of their spread: 4.49 MiB more than 97 % of 12.5 MiB hold.
    firstCase("TheNodesAloneGiveTheFigures", nodesMaking(sizeOf(2, 1, 0, 0, 1000, 0, 0, 4, false), 5000),
              roomOf(MemoryRoom::Kind::Cgroup, 40 * kMiB, 27.5 * kMiB, 0, "/sys/fs/cgroup/job/memory.max"),
              "maxtrianglesize 1 asks for about 5000 triangles on the model domain of 0.00 m², which need about 13.4 "
              "MiB of memory from the first triangulation on, up to 16.5 MiB at the top of the estimate's spread, but "
              "only 12.5 MiB are available (the memory limit of 40.0 MiB that /sys/fs/cgroup/job/memory.max sets, less "
              "the 27.5 MiB the run holds); no maxtrianglesize up to 1000 fits at the top of the estimate's spread (at "
              "1000 the estimate puts the need at about 13.4 MiB, up to 16.5 MiB): give the run 7.56 MiB more memory for "
              "this size, or fewer elevation points"),
    // Under ulimit -v on 8 threads, whose stacks and arenas one thread does
    // not map (14 MiB here). Up to the model files the build maps 3 MiB and
    // 0.4 MiB per thread beyond the first more than it makes resident (and
    // 100 bytes per triangle at the model files): before the first
    // triangulation 1.1 * (660 * 13300 + 9 MiB + 5.8 MiB) = 25.5 MiB, at
    // the top of the spread 1.1 * (660 * 16625 + 14.8 MiB) = 27.79 MiB.
    // 22 MiB of room name 4.8 for the rest of the build, and with 36 MiB the
    // build fits at its own size.
    firstCase("AddressSpaceOnThreadsSizeFits", threaded(sizeOf(2, 1, 10000, 10000, 0, 0, 0, 4, false)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1002 * kMiB),
              "maxtrianglesize 1 asks for about 13300 triangles on the model domain of 10000 m², which need about 25.5 MiB "
              "of memory from the first triangulation on, up to 27.8 MiB at the top of the estimate's spread, but only "
              "22.0 MiB are available (the address-space limit (ulimit -v) of 1.00 GiB, less the 1002 MiB of address "
              "space the run has mapped); choose a larger maxtrianglesize (at least 4.8 here), or give the run 10.7 MiB "
              "more memory for this size, or fewer threads: 8 threads ran, and one (OMP_NUM_THREADS=1) maps about 14.0 "
              "MiB less: on one the build fits at this size"),
    // 11 MiB of room: at the top of their spread the nodes' 9500 triangles
    // need 22.9 MiB at any size: none fits on 8 threads. With the 14 MiB the
    // threads map and the 3.1 MiB they need, 28.1 MiB: on one, the rest of
    // the build at size 1 is more than 97 % of it, and 2.8 fits.
    firstCase("AddressSpaceOnFewerThreadsOnly", threaded(nodesMaking(sizeOf(2, 1, 10000, 10000, 1000, 0, 0, 4, false), 5000)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1013 * kMiB),
              "maxtrianglesize 1 asks for about 14209 triangles on the model domain of 10000 m², which need about 26.2 MiB "
              "of memory from the first triangulation on, up to 29.6 MiB at the top of the estimate's spread, but only "
              "11.0 MiB are available (the address-space limit (ulimit -v) of 1.00 GiB, less the 1013 MiB of address "
              "space the run has mapped); on 8 threads no maxtrianglesize up to 1000 fits at the top of the estimate's "
              "spread, on fewer it does: 8 threads ran, and one (OMP_NUM_THREADS=1) maps about 14.0 MiB less: on one "
              "maxtrianglesize 2.8 fits; or give the run 23.8 MiB more memory for this size"),
    // The nodes' 5000 triangles on 8 threads in 19.5 MiB; with the threads'
    // 14 MiB the build fits at its size even at the top of the spread.
    firstCase("AddressSpaceOnOneThreadItsOwnSizeFits", threaded(nodesMaking(sizeOf(2, 1, 0, 0, 1000, 0, 0, 4, false), 5000)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1004.5 * kMiB),
              "maxtrianglesize 1 asks for about 5000 triangles on the model domain of 0.00 m², which need about 19.8 MiB of "
              "memory from the first triangulation on, up to 22.9 MiB at the top of the estimate's spread, but only 19.5 "
              "MiB are available (the address-space limit (ulimit -v) of 1.00 GiB, less the 1005 MiB of address space "
              "the run has mapped); on 8 threads no maxtrianglesize up to 1000 fits at the top of the estimate's spread, "
              "on fewer it does: 8 threads ran, and one (OMP_NUM_THREADS=1) maps about 14.0 MiB less: on one the build "
              "fits at this size; or give the run 7.13 MiB more memory for this size"),
    // 3 MiB of room, 20.1 with what the threads map and need: at the top of
    // the spread the nodes' 9500 triangles need 22.9 MiB, more than 97 % of
    // it, on one thread too: the figures, and what one thread maps less.
    firstCase("AddressSpaceOnNoThreadsGivesTheFigures", threaded(nodesMaking(sizeOf(2, 1, 10000, 10000, 1000, 0, 0, 4, false), 5000)),
              roomOf(MemoryRoom::Kind::AddressSpace, 1024 * kMiB, 1021 * kMiB),
              "maxtrianglesize 1 asks for about 14209 triangles on the model domain of 10000 m², which need about 26.2 MiB "
              "of memory from the first triangulation on, up to 29.6 MiB at the top of the estimate's spread, but only "
              "3.00 MiB are available (the address-space limit (ulimit -v) of 1.00 GiB, less the 1021 MiB of address "
              "space the run has mapped); no maxtrianglesize up to 1000 fits at the top of the estimate's spread (at "
              "1000 the estimate puts the need at about 19.8 MiB, up to 22.9 MiB): give the run 31.8 MiB more memory for "
              "this size, or fewer elevation points (8 threads ran, and one (OMP_NUM_THREADS=1) maps about 14.0 MiB "
              "less)"),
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

// Before the model preparation: 60 bytes per elevation point, 3000 per
// polygon node as read and 1 MiB, 10 % on top. 1,000,000 points and 1000
// nodes: 1.1 * (60000000 + 3000000 + 1048576) = 70453433.6 bytes (67.19
// MiB). 97 % of 70 MiB hold 71198310.4 bytes, for 1.1 * (60 * p + 4048576):
// p = 1011095, and the need fits; of 60 MiB, 61027123.2 bytes, p = 857196
// (about 850000); the need over 0.97 is 72632405.8 bytes, 9.27 MiB more
// than 60. Nothing left: no points fit.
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
         "the model preparation of 1000000 elevation points and 1000 polygon nodes needs about 67.2 MiB of memory, "
         "but only 60.0 MiB are available (the memory limit of 90.0 MiB that /sys/fs/cgroup/job/memory.max sets, "
         "less the 30.0 MiB the run holds); give the run 9.27 MiB more memory, or fewer elevation points (about "
         "850000 would fit)"},
        {"NothingLeft", 20, 30,
         "the model preparation of 1000000 elevation points and 1000 polygon nodes needs about 67.2 MiB of memory, "
         "but nothing is available (the memory limit of 20.0 MiB that /sys/fs/cgroup/job/memory.max sets, less the "
         "30.0 MiB the run holds); give the run 69.3 MiB more memory, or fewer elevation points"},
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

// The nodes' crowding is found only where it decides a check: with 1000
// nodes it is at most 6000, which makes 3600 + 2.25 * 6000 = 17100
// triangles (1.1 * (660 * 17100 + 9 MiB) = 22.8 MiB before the first
// triangulation); found as 200, 4050 (13.4 MiB, as NodesOnly). Where its
// own memory (nodeCrowdingBytes) does not fit either, it is not looked for.
TEST(MemoryCheck, TheNodesCrowdingIsFoundWhereItDecidesACheck)
{
    struct CrowdingCase {
        const char* name;
        double roomMiB;
        int found;  // how often the crowding is looked for
        int status; // of the check
    };
    const std::vector<CrowdingCase> cases = {
        {"RoomForTheMost", 23, 0, 0},
        {"RoomForWhatItIs", 14, 1, 0},
        {"RoomForNeither", 12, 1, 1},
        {"NoRoomForItsMemory", 0.005, 0, 1},
    };
    for (const CrowdingCase& c : cases) {
        FixedRoom fixed;
        fixed.room = roomOf(MemoryRoom::Kind::Physical, (1024 + c.roomMiB) * kMiB, 1024 * kMiB);
        MemoryCheck check = checkWith(fixed);
        int found = 0;
        check.start(sizeOf(2, 1, 0, 0, 1000, 0, 0, 4, false), [&found] {
            ++found;
            return 200.0;
        });
        tidewell::Recorder rec;
        EXPECT_EQ(quietCheck(check, MemoryStep::FirstTriangulation), c.status) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_NEAR(check.triangles(), c.found > 0 ? 4050.0 : 17100.0, 1e-6) << c.name;
        // Looked for once at most.
        quietCheck(check, MemoryStep::SecondTriangulation);
        EXPECT_LE(found, 1) << c.name;
    }
}

// With its figures in the log (debuglevel > 0) a check before a
// triangulation writes the triangles with the nodes' crowding found, as a
// check that refuses finds it (the case above: 4050, not 17100), and
// nothing of the room; it weighs what it weighs without the log: with ample
// room the crowding at the most it can be, looked for once for the log
// alone.
TEST(MemoryCheck, WithItsFiguresLoggedTheCheckWeighsWhatItWeighsWithout)
{
    FixedRoom fixed;
    fixed.room = roomOf(MemoryRoom::Kind::Physical, (1024 + 23) * kMiB, 1024 * kMiB);
    MemoryCheck check = checkWith(fixed);
    check.logFigures(true);
    int found = 0;
    check.start(sizeOf(2, 1, 0, 0, 1000, 0, 0, 4, false), [&found] {
        ++found;
        return 200.0;
    });
    tidewell::Recorder rec;
    for (const MemoryStep step : {MemoryStep::FirstTriangulation, MemoryStep::SecondTriangulation}) {
        CaptureStdout();
        EXPECT_EQ(check.check(step), 0);
        const std::string log = GetCapturedStdout();
        EXPECT_NE(log.find(": about 4050 triangles, up to "), std::string::npos) << log;
        EXPECT_EQ(log.find("MiB"), std::string::npos) << log;
        EXPECT_NEAR(check.triangles(), 17100.0, 1e-6);
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(rec.notes().empty());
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
                const auto sizeAt = [&](double area) {
                    BuildSize size = sizeOf(triangulator, area, domain, domain * meanInverse / area, 2293, 54160,
                                            62670, 4, false);
                    size.zones = {{1600, 4}};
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
    const BuildSize size = threaded(nodesMaking(sizeOf(2, 1, 10000, 10000, 1000, 0, 0, 4, false), 5000));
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

// After the first pass the top of the estimate's spread is the lower of the
// one the first mesh tells and the one before meshing, each of which covers
// every mesh measured, where the first mesh lies within the one before
// meshing: what it tells narrows the spread, never widens it. Here 1000
// nodes and a bound of 10000 triangles at size 1, with the Triangle
// library: before meshing hypot(1.25 * 15000, 1.9 * 1400) = 18938 at the
// top of the spread. A first mesh of 17000 triangles, 12961 of them beyond
// its bound, shows the nodes: their part after the first pass, 2660 (held
// at 1.9 times their estimate before meshing), is 1.9 times that at the top
// of its spread, 5054, where before meshing it is 2660; the nodes make the
// mesh at large sizes, and today's main, which took the spread after the
// first pass alone, named larger sizes at the second triangulation than at
// the first in the same room (on towngen's strip town, 7 on one thread
// under the less room and 18 under the more). A first mesh of 30000
// triangles lies beyond the spread before meshing: its own spread stands.
TEST(MemoryCheck, TheFirstMeshNarrowsTheSpreadOfTheEstimateAndNeverWidensIt)
{
    const BuildSize size = sizeOf(1, 1, 10000, 10000, 1000, 0, 0, 4, false);
    MemoryEstimate before, within, beyond;
    for (MemoryEstimate* estimate : {&before, &within, &beyond})
        estimate->start(size);
    within.firstMeshMade(10000, 17000);
    beyond.firstMeshMade(10000, 30000);
    EXPECT_NEAR(before.trianglesAt(1, true), 18938, 1);
    EXPECT_NEAR(before.trianglesAt(1000, true), 2660, 1);
    EXPECT_GE(beyond.trianglesAt(1, true), 30000);
    EXPECT_NEAR(beyond.trianglesAt(1000, true), 5054, 1);
    for (double area = 1; area <= 1000; area *= 1.25) {
        EXPECT_LE(within.trianglesAt(area, true), before.trianglesAt(area, true) * (1 + 1e-12)) << area;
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
        second.firstMeshMade(10000, 17000);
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

// ---- The parts of the estimate -----------------------------------------------

// Each node in use adds log2(min(D, s) / e), e the distance to its nearest
// other node, D to the nearest one that shares no polygon with it, e at
// least s / 64; here s = 4.
TEST(MemoryEstimate, TheCrowdingOfTheNodesIsTheirClosenessBelowTheSpacing)
{
    struct Node {
        double x, y;
        std::vector<int> polygons;
        int remove = 0;
    };
    struct CrowdingCase {
        const char* name;
        std::vector<Node> nodes;
        double spacing;
        double crowding;
    };
    const std::vector<CrowdingCase> cases = {
        {"ASpacingApart", {{0, 0, {1}}, {4, 0, {1}}, {8, 0, {1}}, {12, 3, {2}}}, 4, 0},
        // A curve drawn in segments of 1 m: log2(4 / 1) for each node.
        {"ShortSegments", {{0, 0, {1}}, {1, 0, {1}}, {2, 0, {1}}, {3, 0, {1}}}, 4, 8},
        // Half a spacing away; the node at 20 m has none near.
        {"HalfASpacing", {{0, 0, {1}}, {2, 0, {1}}, {20, 0, {1}}}, 4, 2},
        // Another polygon's nodes as close: the gap is as wide as the segments.
        {"AnotherPolygonAsClose", {{0, 0, {1}}, {1, 0, {1}}, {0, 1, {2}}, {1, 1, {2}}}, 4, 0},
        // ... twice as far: log2(2 / 1) for each.
        {"AnotherPolygonTwiceAsFar", {{0, 0, {1}}, {1, 0, {1}}, {0, 2, {2}}, {1, 2, {2}}}, 4, 4},
        // A node of two polygons shares one with its neighbour.
        {"ASharedNode", {{0, 0, {1, 2}}, {1, 0, {2}}}, 4, 4},
        // Nearly on top of each other: at most log2(64) = 6.
        {"AtMostSix", {{0, 0, {1}}, {0.01, 0, {1}}}, 4, 12},
        // Nodes not in use do not count, nor crowd the others.
        {"RemovedNodesLeftOut", {{0, 0, {1}}, {1, 0, {1}, 1}, {4, 0, {1}}}, 4, 0},
        {"NoSpacing", {{0, 0, {1}}, {1, 0, {1}}}, 0, 0},
    };
    for (const CrowdingCase& c : cases) {
        std::vector<PolygonNode> nodes;
        for (const Node& n : c.nodes) {
            appendPolygonNode(Point2D(n.x, n.y), nodes);
            nodes.back().polygonIndices = n.polygons;
            nodes.back().remove = static_cast<std::int16_t>(n.remove);
        }
        EXPECT_NEAR(nodeCrowding(nodes, c.spacing), c.crowding, 1e-9) << c.name;
    }
}

// Nodes crowded into one cell of the spacing, as a run of a polygon drawn
// far more densely than its interpolation spacing: 160,000 nodes of one
// polygon on a lattice of 1 cm in a cell of 4 m. Each one's nearest node
// lies at 1 cm, below s / 64, and no other polygon's does: each adds
// log2(64) = 6. A child process takes it, so that a computation that blows
// up ends there (CPU time beyond a minute) instead of holding the tests.
TEST(MemoryEstimate, TheCrowdingOfNodesCrowdedIntoOneCellIsFound)
{
    constexpr int kSide = 400;
    std::vector<PolygonNode> nodes;
    nodes.reserve(kSide * kSide);
    for (int k = 0; k < kSide * kSide; ++k) {
        appendPolygonNode(Point2D(1000.0 + 0.01 * (k % kSide), 2000.0 + 0.01 * (k / kSide)), nodes);
        nodes.back().polygonIndices = {7};
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit cpu{60, 60};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::_exit(std::abs(nodeCrowding(nodes, 4.0) - 6.0 * kSide * kSide) < 1e-6 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// The crowding by its definition, counted apart from nodeCrowding: the nodes
// in use (those whose place is known) sorted by x, every pair less than the
// spacing apart in x looked at (a pair farther apart in x lies farther than
// the spacing, as its distance is computed), for each node e and D over all
// of them.
double crowdingByPairs(const std::vector<PolygonNode>& nodes, double s)
{
    std::vector<const PolygonNode*> used;
    for (const PolygonNode& n : nodes)
        if (n.remove == 0 && std::isfinite(n.x) && std::isfinite(n.y))
            used.push_back(&n);
    std::sort(used.begin(), used.end(), [](const PolygonNode* a, const PolygonNode* b) { return a->x < b->x; });
    const auto share = [](const PolygonNode& a, const PolygonNode& b) {
        for (const int p : a.polygonIndices)
            for (const int q : b.polygonIndices)
                if (p == q)
                    return true;
        return false;
    };
    double crowding = 0.0;
    for (std::size_t i = 0; i < used.size(); ++i) {
        const PolygonNode& a = *used[i];
        double e = s * s, other = s * s;
        const auto meet = [&](const PolygonNode& b) {
            const double d = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
            if (d > 0.0 && d < e)
                e = d;
            if (d > 0.0 && d < other && !share(a, b))
                other = d;
        };
        for (std::size_t j = i + 1; j < used.size() && used[j]->x - a.x < s; ++j)
            meet(*used[j]);
        for (std::size_t j = i; j-- > 0 && a.x - used[j]->x < s;)
            meet(*used[j]);
        e = std::max(e, (s / 64.0) * (s / 64.0));
        if (e < other)
            crowding += 0.5 * std::log2(other / e);
    }
    return crowding;
}

void addNode(std::vector<PolygonNode>& nodes, double x, double y, std::vector<int> polygons, int remove = 0)
{
    appendPolygonNode(Point2D(x, y), nodes);
    nodes.back().polygonIndices = std::move(polygons);
    nodes.back().remove = static_cast<std::int16_t>(remove);
}

// Two rings of 20,000 nodes each, 5 mm apart, around (1000, 2000): every
// node's nearest node lies on the other ring, so none is crowded.
std::vector<PolygonNode> twoRings()
{
    std::vector<PolygonNode> nodes;
    const double pi = std::acos(-1.0);
    for (int ring = 0; ring < 2; ++ring)
        for (int k = 0; k < 20000; ++k)
            addNode(nodes, 1000.0 + (100.0 + 0.005 * ring) * std::cos(2.0 * pi * k / 20000),
                    2000.0 + (100.0 + 0.005 * ring) * std::sin(2.0 * pi * k / 20000), {ring});
    return nodes;
}

// 400 terraced houses of 6 m x 10 m in a row, their walls 5 cm apart, each
// drawn with a node every 50 cm, and a model boundary of 4 nodes 2 km out.
std::vector<PolygonNode> terracesAndAFarBoundary()
{
    std::vector<PolygonNode> nodes;
    for (int house = 0; house < 400; ++house) {
        const double x0 = house * 6.05;
        const Point2D corners[4] = {{x0, 0}, {x0 + 6, 0}, {x0 + 6, 10}, {x0, 10}};
        for (int side = 0; side < 4; ++side) {
            const Point2D a = corners[side], b = corners[(side + 1) % 4];
            const int steps = static_cast<int>(std::lround(std::hypot(b.x - a.x, b.y - a.y) / 0.5));
            for (int k = 0; k < steps; ++k)
                addNode(nodes, a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps, {house + 1});
        }
    }
    for (const Point2D p : {Point2D(-2000, -2000), Point2D(2000, -2000), Point2D(2000, 2000), Point2D(-2000, 2000)})
        addNode(nodes, p.x, p.y, {0});
    return nodes;
}

// Random nodes of a seed: scattered over 60 m x 60 m, and where asked in
// clusters of 40 to 200 within 30 cm to 2 m (cells more crowded than the
// rest, next to ones that are not), each of up to three of eight polygons
// or none, some on top of another, some not in use, and where asked one far
// away.
std::vector<PolygonNode> randomNodes(unsigned seed, bool clusters = true, bool farAway = true)
{
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto polygons = [&] {
        std::vector<int> of;
        for (int count = static_cast<int>(random() % 4); count > 0; --count)
            of.push_back(static_cast<int>(random() % 8));
        return of;
    };
    std::vector<PolygonNode> nodes;
    for (int k = 0; k < 1500; ++k)
        addNode(nodes, uniform(500, 560), uniform(700, 760), polygons(), random() % 10 == 0 ? 1 : 0);
    for (int cluster = 0; cluster < (clusters ? 6 : 0); ++cluster) {
        const double x = uniform(500, 560), y = uniform(700, 760), size = uniform(0.3, 2.0);
        for (int k = static_cast<int>(40 + random() % 160); k > 0; --k)
            addNode(nodes, x + uniform(0, size), y + uniform(0, size), polygons());
    }
    for (int k = 0; k < 50; ++k) {
        const PolygonNode copy = nodes[random() % nodes.size()];
        addNode(nodes, copy.x, copy.y, polygons());
    }
    if (farAway)
        addNode(nodes, 9000, -4000, {1});
    return nodes;
}

// The crowding counted by nodeCrowding and by every pair: two rings a few
// millimetres apart (none crowded: where the nodes of a cell crowd, each
// meets its nearest in space, not those nearest in the list), terraced
// houses beside a far boundary (which widens no cell that the houses
// share), and random nodes of several polygons, with crowded cells among
// the others, and without them or the far node (every cell a list of its
// own), also beside nodes whose place is not known; for spacings of 1, 2
// and 4 m.
TEST(MemoryEstimate, TheCrowdingIsCountedOverEveryPairOfNodesWithinTheSpacing)
{
    struct CrowdingCase {
        std::string name;
        std::vector<PolygonNode> nodes;
        double spacing;
        double byHand; // where known, else NAN
    };
    std::vector<CrowdingCase> cases = {
        {"TwoRings5mmApart", twoRings(), 4, 0},
        {"TerracesAndAFarBoundary", terracesAndAFarBoundary(), 4, NAN},
        {"TerracesAndAFarBoundaryAt2m", terracesAndAFarBoundary(), 2, NAN},
    };
    for (const unsigned seed : {1u, 2u, 3u})
        for (const double spacing : {1.0, 2.0, 4.0})
            cases.push_back({"Random" + std::to_string(seed), randomNodes(seed), spacing, NAN});
    for (const unsigned seed : {4u, 5u, 6u}) {
        for (const double spacing : {1.0, 2.0, 4.0}) {
            cases.push_back({"RandomUncrowded" + std::to_string(seed), randomNodes(seed, false, false), spacing, NAN});
            std::vector<PolygonNode> unknown = randomNodes(seed, seed == 6, false);
            addNode(unknown, NAN, 720, {2});
            addNode(unknown, 530, HUGE_VAL, {3});
            addNode(unknown, -HUGE_VAL, 710, {});
            cases.push_back({"RandomBesideUnknownPlaces" + std::to_string(seed), unknown, spacing, NAN});
        }
    }
    for (const CrowdingCase& c : cases) {
        const std::string name = c.name + " at " + std::to_string(c.spacing);
        const double expected = crowdingByPairs(c.nodes, c.spacing);
        if (!std::isnan(c.byHand)) {
            EXPECT_NEAR(expected, c.byHand, 1e-9) << name;
        }
        EXPECT_NEAR(nodeCrowding(c.nodes, c.spacing), expected, 1e-9 * std::max(1.0, expected)) << name;
    }
}

// Nodes crowded onto one point or one line, in a child process under a
// limit of CPU time (as TheCrowdingOfNodesCrowdedIntoOneCellIsFound), 160,000
// of them, the first half of one polygon, the second of another. On one
// point they count for nothing: a node on top of another is no nearer node.
// On a line of 16 m, 0.1 mm apart, each node's nearest lies below s / 64
// (e = s / 64), and the other polygon's j·0.1 mm away, j = 1 to 80,000 on
// either side: 2 Σ max(0, log2(min(j·0.1 mm, s) / (s / 64))).
TEST(MemoryEstimate, TheCrowdingOfNodesOnOnePointOrOneLineIsFound)
{
    constexpr int kNodes = 160000;
    const double s = 4.0, step = 1e-4;
    struct LineCase {
        const char* name;
        bool onOnePoint;
        double crowding;
    };
    double line = 0.0;
    for (int j = 1; j <= kNodes / 2; ++j)
        line += 2.0 * std::max(0.0, std::log2(std::min(j * step, s) / (s / 64.0)));
    for (const LineCase& c : {LineCase{"OnOnePoint", true, 0.0}, LineCase{"OnOneLine", false, line}}) {
        std::vector<PolygonNode> nodes;
        nodes.reserve(kNodes);
        for (int k = 0; k < kNodes; ++k)
            addNode(nodes, c.onOnePoint ? 1000.0 : 1000.0 + step * k, 2000.0, {k < kNodes / 2 ? 3 : 4});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit cpu{60, 60};
            ::setrlimit(RLIMIT_CPU, &cpu);
            ::_exit(std::abs(nodeCrowding(nodes, s) - c.crowding) < 1e-6 * std::max(1.0, c.crowding) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << c.name << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << c.name;
    }
}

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
