// Bank lines and midlines: reading, stations, station queries, angles and the
// conversions between world and section coordinates.
#include "brindle/river/RiverSupport.h"
#include "brindle/river/Sheerline.h"

#include "RiverTestSupport.h"
#include "support/EndToEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sheerline_test {

namespace {

using rivertest::CoutCapture;
using rivertest::lineOf;

const double kPi = 3.14159265358979323846;

struct BankFileCase {
    const char* name;
    std::string content;
    int result;
    std::vector<double> stations;
};

class BankFile : public ::testing::TestWithParam<BankFileCase> {};

TEST_P(BankFile, ReadsEveryCompletePair)
{
    const BankFileCase& c = GetParam();
    e2e::TempDir dir;
    dir.write("bank.txt", c.content);
    CoutCapture out;
    Sheerline bank;
    // The endstation is set to a non-zero value before reading, so the check below shows that
    // reading resets it to 0.
    bank.endstation = 7.0;
    EXPECT_EQ(bank.readDataFromFile((dir / "bank.txt").string()), c.result);
    // When a file is refused, only the return value is checked and the node list is ignored.
    if (c.result != 0)
        return;
    ASSERT_EQ(bank.points.size(), c.stations.size());
    for (std::size_t i = 0; i < c.stations.size(); ++i)
        EXPECT_DOUBLE_EQ(bank.points[i].station, c.stations[i]) << i;
    EXPECT_DOUBLE_EQ(bank.endstation, 0.0);
    // The start station is the last node's station. Each node's station is the running length
    // along the line, so (0,0), (3,4), (6,8) give 0, 5 and 10.
    EXPECT_DOUBLE_EQ(bank.startstation, c.stations.back());
    // Each pair that is read is echoed to standard output, and the middle pair shows that reading
    // got past the first one.
    EXPECT_TRUE(out.hasLine("(3 | 4)"));
}

// The three accepted cases lay out the same pairs in different ways. Pairs are split on any white
// space, carriage returns included, and no final line break is needed. An odd count of numbers, or
// a token that is not a number, refuses the whole file with 1.
INSTANTIATE_TEST_SUITE_P(
    Sheerline, BankFile,
    ::testing::Values(BankFileCase{"LineBreakAfterLastPair", "0 0 3 4 6 8\n", 0, {0, 5, 10}},
                      BankFileCase{"NoLineBreakAfterLastPair", "0 0 3 4 6 8", 0, {0, 5, 10}},
                      BankFileCase{"OnePairPerLineWithCarriageReturns", "0 0\r\n3 4\r\n6 8\r\n", 0, {0, 5, 10}},
                      BankFileCase{"PairWithoutY", "0 0 3 4 6\n", 1, {}},
                      BankFileCase{"TokenNotANumber", "0 0 3 4 x 8\n", 1, {}}),
    [](const ::testing::TestParamInfo<BankFileCase>& i) { return std::string(i.param.name); });

TEST(Sheerline, MissingBankFileGivesOne)
{
    e2e::TempDir dir;
    Sheerline bank;
    // A missing bank file is reported through the return value 1, while the midline reader throws
    // instead.
    EXPECT_EQ(bank.readDataFromFile((dir / "none.txt").string()), 1);
}

TEST(Midline, ReadsKilometreAndPoints)
{
    e2e::TempDir dir;
    // The first value is the river kilometre of the lower end, and the rest are x y pairs.
    dir.write("mid.txt", "12.5\n0 0\n0 100");  // the last pair has no line break
    CoutCapture out;
    Midline mid;
    mid.readDataFromFile((dir / "mid.txt").string());
    ASSERT_EQ(mid.points.size(), 2u);
    // Kilometre 12.5 gives an endstation of 12500 metres, and the 100 m segment from (0,0) to
    // (0,100) gives a startstation of 12600.
    EXPECT_DOUBLE_EQ(mid.endstation, 12500.0);
    EXPECT_DOUBLE_EQ(mid.startstation, 12600.0);
    // Station 12550 lies halfway up a segment that points along +y, so the angle from the +x axis
    // is pi/2 and the point is (0, 50).
    EXPECT_DOUBLE_EQ(mid.getAngleAtStation(12550.0), kPi / 2.0);
    const StationNode p = mid.getPointAtStation(12550.0);
    EXPECT_DOUBLE_EQ(p.x, 0.0);
    EXPECT_DOUBLE_EQ(p.y, 50.0);
    EXPECT_DOUBLE_EQ(p.station, 12550.0);
    // After reading, std::cout is left at a precision of 12 digits, and this stays in force for
    // later output.
    EXPECT_EQ(std::cout.precision(), 12);
    EXPECT_TRUE(out.hasLine("Lower end of midline at km 12.5"));
    EXPECT_TRUE(out.hasLine("added point point ( 0 | 100 ) to midline"));
    EXPECT_TRUE(out.hasLine("startstation = 12600"));
}

struct MidlineErrorCase {
    const char* name;
    const char* content;  // nullptr: no file
    std::string message;  // after the file name is put in for %
};

class MidlineError : public ::testing::TestWithParam<MidlineErrorCase> {};

TEST_P(MidlineError, RaisesTheMessage)
{
    const MidlineErrorCase& c = GetParam();
    e2e::TempDir dir;
    const std::string name = (dir / "mid.txt").string();
    if (c.content)
        dir.write("mid.txt", c.content);
    std::string expected = c.message;
    // Each message holds exactly one % where the file path goes. If find returned npos, replace
    // would throw.
    expected.replace(expected.find('%'), 1, name);
    CoutCapture out;
    Midline mid;
    try {
        mid.readDataFromFile(name);
        // This line is reached only if reading returned normally, and every case here must throw a
        // RiverError.
        FAIL() << "no error";
    } catch (const RiverError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

// Point numbers in the messages count from 1. In PairWithoutY the third pair lacks its y, and in
// TokenNotANumber the second pair begins with x.
INSTANTIATE_TEST_SUITE_P(
    Midline, MidlineError,
    ::testing::Values(
        MidlineErrorCase{"Missing", nullptr, "The input file \"%\" for the Midline does not exist"},
        MidlineErrorCase{"NoKilometre", "x 0 0 1 1\n", "Error reading the river kilometre from the midline file %"},
        MidlineErrorCase{"Empty", "", "Error reading the river kilometre from the midline file %"},
        MidlineErrorCase{"OnePoint", "1.0\n0 0\n", "Error, the midline file % holds fewer than two points"},
        MidlineErrorCase{"PairWithoutY", "1.0\n0 0\n0 10\n5\n", "Error reading point 3 from the midline file %"},
        MidlineErrorCase{"TokenNotANumber", "1.0\n0 0\nx 10\n", "Error reading point 2 from the midline file %"}),
    [](const ::testing::TestParamInfo<MidlineErrorCase>& i) { return std::string(i.param.name); });

TEST(Sheerline, PreviousPointIndexAtEndsInsideAndOutside)
{
    const Sheerline line = lineOf<Sheerline>({{0, 0}, {3, 4}, {6, 8}});
    CoutCapture out;
    // The result is the segment that holds the station, named by the index of its first node. The
    // end station 10 maps to segment 1 rather than node 2, so index + 1 is still a node. A station
    // equal to a node's station, such as 5, starts the next segment.
    EXPECT_EQ(line.getIndexOfPreviousPoint(10.0), 1);
    EXPECT_EQ(line.getIndexOfPreviousPoint(0.0), 0);
    EXPECT_EQ(line.getIndexOfPreviousPoint(5.0), 1);
    EXPECT_EQ(line.getIndexOfPreviousPoint(4.9), 0);
    // A station beyond either end prints an error and returns -1 instead of throwing.
    EXPECT_EQ(line.getIndexOfPreviousPoint(10.5), -1);
    EXPECT_TRUE(out.hasLine("Station = 10.5, startstation = 10"));
    EXPECT_TRUE(out.hasLine("Error: Station must be smaller than startstation or equal"));
    EXPECT_EQ(line.getIndexOfPreviousPoint(-1.0), -1);
    EXPECT_TRUE(out.hasLine("Error: Station must be greater than endstation or equal"));

    // Outside the range, getPointAtStation prints the error and returns (0,0).
    const StationNode outside = line.getPointAtStation(11.0);
    EXPECT_DOUBLE_EQ(outside.x, 0.0);
    EXPECT_DOUBLE_EQ(outside.y, 0.0);
    EXPECT_TRUE(out.hasLine("Error: Station must be smaller than startstation"));
    // Station 7.5 is 2.5 into the second segment, whose length is 5. The point is therefore (3,4)
    // + 0.5·(3,4) = (4.5, 6).
    const StationNode inside = line.getPointAtStation(7.5);
    EXPECT_DOUBLE_EQ(inside.x, 4.5);
    EXPECT_DOUBLE_EQ(inside.y, 6.0);

    try {
        // Unlike an out-of-range station, NaN makes the index search throw instead of returning
        // -1.
        line.getIndexOfPreviousPoint(std::nan(""));
        FAIL() << "no error";
    } catch (const RiverError& e) {
        EXPECT_EQ(std::string(e.what()), "Error, it was not possible to find a valid index of the previous point on "
                                         "the midline. Aborting the program.");
    }
}

TEST(Sheerline, StationsOfIndicesAndPoints)
{
    const Sheerline line = lineOf<Sheerline>({{0, 0}, {3, 4}, {6, 8}});
    CoutCapture out;
    EXPECT_DOUBLE_EQ(line.getStationOfPointAtIndex(0), 0.0);
    EXPECT_DOUBLE_EQ(line.getStationOfPointAtIndex(2), 10.0);
    // Three nodes have indices 0 to 2, so both -1 and 3 throw.
    for (int bad : {-1, 3}) {
        try {
            line.getStationOfPointAtIndex(bad);
            FAIL() << bad;
        } catch (const RiverError& e) {
            EXPECT_EQ(std::string(e.what()), "index out of range in Sheerline::getStationOfPointAtIndex");
        }
    }
    // (8.5, 3) lies 5 beside the second segment, 2.5 along it.
    double longitude = 0.0;
    // Seen from (3,4), the point is offset by (5.5, -1). Against the unit direction (0.6, 0.8)
    // this gives 5.5·0.6 − 0.8 = 2.5 along the segment and 5 across it. Its station is therefore 5
    // + 2.5 = 7.5.
    EXPECT_EQ(line.getIndexOfNearestSegment(Point2D(4.5 + 4, 6.0 - 3), longitude), 1);
    EXPECT_DOUBLE_EQ(longitude, 2.5);
    EXPECT_DOUBLE_EQ(line.getStationOfPoint(Point2D(4.5 + 4, 6.0 - 3)), 7.5);
    // Equal distances to both segments: the earlier one wins.
    EXPECT_EQ(line.getIndexOfNearestSegment(Point2D(3, 4), longitude), 0);
    // The shared node lies 5 along the first segment, measured from that segment's start.
    EXPECT_DOUBLE_EQ(longitude, 5.0);
    // Beyond the end: the end point is nearest.
    double distance = 0.0;
    const StationNode nearest = line.getNearestPoint(Point2D(9, 12), distance);
    EXPECT_DOUBLE_EQ(nearest.x, 6.0);
    EXPECT_DOUBLE_EQ(nearest.y, 8.0);
    // (9,12) lies 5 past (6,8) in the line's direction, so the end node is returned with distance
    // 5.
    EXPECT_DOUBLE_EQ(distance, 5.0);
}

TEST(Sheerline, PointOnLineWithinTwoCentimetres)
{
    const Sheerline line = lineOf<Sheerline>({{0, 0}, {10, 0}, {10, 10}});
    int index = 7;
    // The tolerance is 2 cm: offsets of 0.01 and 0.019 count as on the line and 0.03 does not. The
    // index is set to the matching segment, or to -1 when there is none.
    EXPECT_TRUE(line.isPointOnLine(Point2D(5, 0.01), index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(line.isPointOnLine(Point2D(10.019, 5), index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(line.isPointOnLine(Point2D(5, 0.03), index));
    EXPECT_EQ(index, -1);
    // A single node forms no segment, so no point lies on it, not even the node itself. The index
    // argument may be left out.
    EXPECT_FALSE(lineOf<Sheerline>({{1, 1}}).isPointOnLine(Point2D(1, 1)));
}

struct DensifyCase {
    double spacing;
    std::vector<double> innerY;
};

TEST(Sheerline, NodesBetweenTwoBankNodes)
{
    const Sheerline line = lineOf<Sheerline>({{0, 0}, {0, 20}});
    // The gap from a (station 2) to b (station 12) is 10. The count of inner nodes is round(10 /
    // spacing) − 1, never below 0, and they split the gap evenly; for example, two inner nodes sit
    // 10/3 apart, starting from station 2.
    const std::vector<DensifyCase> cases = {
        {3.0, {2 + 10.0 / 3, 2 + 20.0 / 3}},   // round(3.33) - 1 = 2
        {4.0, {2 + 10.0 / 3, 2 + 20.0 / 3}},   // round(2.5) = 3, halves away from zero
        {20.0, {}},                          // round(0.5) - 1 = 0
        {25.0, {}},                          // round(0.4) - 1 = -1, taken as 0
        {5.0, {7}},
        {2.5, {4.5, 7, 9.5}},
        {0.0, {}},                           // no spacing: no inner nodes
        {-3.0, {}}};
    for (const DensifyCase& c : cases) {
        StationNode a(0, 2);
        // The cells 3|4 and 4|5 share cell 4. Each inner node takes cell 4 as both its lower and
        // upper cell, while the end nodes keep their outer cells.
        a.lowerCell = 3;
        a.upperCell = 4;
        StationNode b(0, 12);
        b.lowerCell = 4;
        b.upperCell = 5;
        std::vector<StationNode> nodes;
        {
            CoutCapture quiet;
            nodes = line.interpolateNodesForSection(a, b, c.spacing);
        }
        ASSERT_EQ(nodes.size(), c.innerY.size() + 2) << c.spacing;
        EXPECT_EQ(nodes.front().lowerCell, 3);
        EXPECT_DOUBLE_EQ(nodes.back().y, 12.0);
        EXPECT_EQ(nodes.back().upperCell, 5);
        for (std::size_t k = 0; k < c.innerY.size(); ++k) {
            EXPECT_NEAR(nodes[k + 1].y, c.innerY[k], 1e-12) << c.spacing;
            EXPECT_EQ(nodes[k + 1].lowerCell, 4);
            EXPECT_EQ(nodes[k + 1].upperCell, 4);
        }
    }
    // Inner nodes run up the stations whichever end comes first.
    CoutCapture quiet;
    // With the ends given in reverse, the list still starts with the first argument and ends with
    // the second, but the inner nodes 4.5, 7 and 9.5 still ascend.
    const std::vector<StationNode> down = line.interpolateNodesForSection(StationNode(0, 12), StationNode(0, 2), 2.5);
    ASSERT_EQ(down.size(), 5u);
    EXPECT_DOUBLE_EQ(down[0].y, 12.0);
    EXPECT_DOUBLE_EQ(down[1].y, 4.5);
    EXPECT_DOUBLE_EQ(down[3].y, 9.5);
    EXPECT_DOUBLE_EQ(down[4].y, 2.0);
}

TEST(Sheerline, PointsOffTheLineAreMovedOntoItWithoutWaiting)
{
    const Sheerline line = lineOf<Sheerline>({{0, 0}, {0, 20}});
    CoutCapture out;
    const std::vector<StationNode> nodes =
        line.interpolateNodesForSection(StationNode(0.01, 2), StationNode(0.03, 12), 100.0);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_DOUBLE_EQ(nodes[0].x, 0.01);  // close enough: kept as given
    EXPECT_DOUBLE_EQ(nodes[1].x, 0.0);
    EXPECT_DOUBLE_EQ(nodes[1].y, 12.0);
    EXPECT_TRUE(out.hasLine("Recalculating points that are not exactly on the Sheerline"));
    EXPECT_TRUE(out.hasLine("point_b is not on sheerline"));
    EXPECT_TRUE(out.hasLine("point_b = (0.03 | 12)"));
    EXPECT_TRUE(out.hasLine("Recalculated point_b =(0 | 12)"));
    EXPECT_TRUE(out.hasLine("At a distance of 0.03 m"));
    EXPECT_FALSE(out.hasLine("point_a is not on sheerline"));
}

TEST(Sheerline, DensifiedNodeList)
{
    const Sheerline line = lineOf<Sheerline>({{0, 0}, {0, 20}});
    // Given node k has cells k | k+1, so neighbouring nodes share a cell.
    std::vector<StationNode> given = {StationNode(0, 0), StationNode(0, 10), StationNode(0, 20)};
    for (int k = 0; k < 3; ++k) {
        given[k].lowerCell = k;
        given[k].upperCell = k + 1;
    }
    CoutCapture out;
    // A spacing of 5 inserts one node into each 10 m gap, at 5 and 15. Each inserted node takes
    // the cell its neighbours share: 1 in the first gap and 2 in the second.
    const std::vector<StationNode> all = line.interpolateNodes(given, 5.0);
    const std::vector<double> ys = {0, 5, 10, 15, 20};
    const std::vector<int> cells = {1, 1, 2, 2, 3};
    ASSERT_EQ(all.size(), ys.size());
    for (std::size_t k = 0; k < ys.size(); ++k) {
        EXPECT_DOUBLE_EQ(all[k].y, ys[k]);
        EXPECT_EQ(all[k].upperCell, cells[k]);
    }
    // A single node has no gap to fill, and an empty list stays empty.
    EXPECT_EQ(line.interpolateNodes({StationNode(0, 3)}, 1.0).size(), 1u);
    EXPECT_TRUE(line.interpolateNodes({}, 1.0).empty());
    // (5,0) lies 5 m off the line, far beyond the tolerance. The error is printed rather than
    // thrown, so the call returns.
    line.interpolateNodes({StationNode(5, 0), StationNode(0, 20)}, 100.0);
    EXPECT_TRUE(out.hasLine("Error, both points must be located on the Sheerline"));
}

struct AngleCase {
    Point2D direction;
    double angle;
};

TEST(Midline, AngleOfEverySegmentDirection)
{
    // Angles run counterclockwise from +x within [0, 2π), so (0,-1) gives 3π/2 rather than −π/2.
    const std::vector<AngleCase> cases = {
        {{1, 0}, 0.0},           {{0, 1}, kPi / 2},      {{-1, 0}, kPi},           {{0, -1}, 3 * kPi / 2},
        {{1, 1}, kPi / 4},       {{-1, 1}, 3 * kPi / 4}, {{-1, -1}, 5 * kPi / 4},  {{1, -1}, 7 * kPi / 4},
        {{2, 1}, std::atan(0.5)}};
    for (const AngleCase& c : cases) {
        // The last argument is the endstation in metres, so station 100.5 falls inside the single
        // segment, whose length is at least 1.
        const Midline mid = lineOf<Midline>({{10, 10}, {10 + c.direction.x, 10 + c.direction.y}}, 100.0);
        CoutCapture quiet;
        EXPECT_NEAR(mid.getAngleAtStation(100.5), c.angle, 1e-15) << c.direction.x << " " << c.direction.y;
    }
    const Midline mid = lineOf<Midline>({{0, 0}, {0, 10}}, 0.0);
    CoutCapture out;
    // Out of range gives -1, which no angle within [0, 2π) can equal.
    EXPECT_DOUBLE_EQ(mid.getAngleAtStation(11.0), -1.0);
    EXPECT_TRUE(out.hasLine("Error: Station must be smaller than startstation"));
    EXPECT_DOUBLE_EQ(mid.getAngleAtStation(-1.0), -1.0);
    EXPECT_TRUE(out.hasLine("Error: Station must be greater than endstation"));
}

TEST(Midline, EqualConsecutiveNodesRaiseAnError)
{
    const Midline mid = lineOf<Midline>({{0, 0}, {0, 0}, {0, 10}}, 0.0);
    CoutCapture quiet;
    try {
        // Station 0 falls in the zero-length first segment, which has no direction. Station 5
        // falls in the segment from (0,0) to (0,10).
        mid.getAngleAtStation(0.0);
        FAIL() << "no error";
    } catch (const RiverError& e) {
        EXPECT_EQ(std::string(e.what()), "Error: the two points are equal");
    }
    EXPECT_DOUBLE_EQ(mid.getAngleAtStation(5.0), kPi / 2);
}

TEST(Midline, ConversionsOnAStraightMidline)
{
    const Midline mid = lineOf<Midline>({{0, 0}, {0, 100}}, 12500.0);
    CoutCapture out;
    // In local coordinates, x is the station along the midline and y is the lateral offset. The
    // separate aux and station fields are carried through unchanged.
    StationNode local(12550.0, 2.0);
    local.aux = 7.0;
    local.station = 3.0;
    // On a midline running along +y, a lateral offset of +2 lands at x = −2, so positive offsets
    // lie to the left when looking up the stations.
    const StationNode world = mid.convertToWorldCoordinates(local, 99.0, 0.0);
    EXPECT_NEAR(world.x, -2.0, 1e-12);
    EXPECT_NEAR(world.y, 50.0, 1e-12);
    EXPECT_DOUBLE_EQ(world.aux, 7.0);
    EXPECT_DOUBLE_EQ(world.station, 3.0);
    StationNode w(-2.0, 50.0);
    w.aux = 4.0;
    const StationNode back = mid.convertToLocalCoordinates(w, 12550.0, 99.0, 0.0);
    EXPECT_DOUBLE_EQ(back.x, 12550.0);
    EXPECT_NEAR(back.y, 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(back.aux, 4.0);
    // getLateralDistance uses the opposite sign: the point at x = −2 gives −2, and a point at x =
    // 3 gives 3.
    EXPECT_DOUBLE_EQ(mid.getLateralDistance(Point2D(-2.0, 50.0), 12550.0), -2.0);
    EXPECT_DOUBLE_EQ(mid.getLateralDistance(Point2D(3.0, 50.0), 12550.0), 3.0);
    // lambda moves the local origin across the midline.
    const StationNode shifted = mid.convertToWorldCoordinates(StationNode(12550.0, 2.0), 0.0, 1.5);
    EXPECT_NEAR(shifted.x, -3.5, 1e-12);
    EXPECT_NEAR(mid.convertToLocalCoordinates(shifted, 12550.0, 0.0, 1.5).y, 2.0, 1e-12);
}

TEST(Midline, ConversionsAreInverseOnABentMidline)
{
    // Legs along +x, then up at 45 degrees.
    const Midline mid = lineOf<Midline>({{0, 0}, {10, 0}, {20, 10}}, 500.0);
    CoutCapture quiet;
    struct Probe {
        double station, lateral, lambda;
        Point2D world;
    };
    const double r = std::sqrt(0.5);
    // Second probe: on the +x leg the left normal is +y, and −2 + 1 gives y = −1. Third probe: the
    // second leg is 10√2 long, so station 510 + 5√2 is its midpoint (15, 5), moved 2 along the
    // left normal (−r, r).
    const std::vector<Probe> probes = {
        {504.0, 3.0, 0.0, {4.0, 3.0}},
        {504.0, -2.0, 1.0, {4.0, -1.0}},
        {510.0 + 5.0 * std::sqrt(2.0), 2.0, 0.0, {15.0 - 2.0 * r, 5.0 + 2.0 * r}},
    };
    for (const Probe& p : probes) {
        const StationNode world = mid.convertToWorldCoordinates(StationNode(p.station, p.lateral), 0.0, p.lambda);
        EXPECT_NEAR(world.x, p.world.x, 1e-12);
        EXPECT_NEAR(world.y, p.world.y, 1e-12);
        const StationNode local = mid.convertToLocalCoordinates(world, p.station, 0.0, p.lambda);
        EXPECT_NEAR(local.y, p.lateral, 1e-12);
    }
    // The range runs from 500 to 500 + 10 + 10√2, and 510 is the bend.
    EXPECT_TRUE(mid.isStationInRange(510.0));
    EXPECT_FALSE(mid.isStationInRange(499.0));
}

TEST(Midline, PrintAndModelFileBlock)
{
    const Midline mid = lineOf<Midline>({{1.5, 2}, {1.5, 12}}, 3500.0);
    CoutCapture out;
    // Prints startstation before endstation, then every node from the lowest station upward.
    mid.print();
    EXPECT_EQ(out.text(),
              "--------Midline-------------------\n"
              "startstation: 3510\n"
              "endstation:   3500\n"
              "midline point:\nstation: 3500\nworld coordinates:\nx= 1.5 y= 2\n"
              "midline point:\nstation: 3510\nworld coordinates:\nx= 1.5 y= 12\n"
              "--------End of Midline------------\n");
    std::ostringstream file;
    mid.writeDataToFileStream(file);
    // The block holds the node count, then the kilometre (3500 m written as 3.5), then one x y
    // line per node.
    EXPECT_EQ(file.str(), "2\n3.5\n1.5 2\n1.5 12\n");
}

} // namespace

} // namespace sheerline_test
