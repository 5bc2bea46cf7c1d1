// The searches along a station line go through boxes over its segments; each
// must give exactly what the plain walk over all segments in node order
// gives (the first segment that passes, the first of equal distances). The
// walks here are that oracle, on lines with many exact ties: integer
// coordinates, repeated and collinear nodes, self-crossings and far jumps.
#include "RiverTestSupport.h"

#include "brindle/river/SegmentBoxes.h"
#include "brindle/river/Sheerline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace station_line_search_test {

namespace {

using rivertest::CoutCapture;
using rivertest::lineOf;
using rivertest::PlainWalk;

// A digitised line: short integer steps, now and then a node repeated, a
// step back over the line or a far jump.
std::vector<Point2D> wanderingLine(std::mt19937& rng, int nodes)
{
    std::uniform_int_distribution<int> step(-3, 3);
    std::uniform_int_distribution<int> event(0, 19);
    std::vector<Point2D> pts;
    Point2D p(0, 0);
    for (int i = 0; i < nodes; ++i) {
        const int e = event(rng);
        if (e == 0 && !pts.empty()) {
            pts.push_back(pts.back());
            continue;
        }
        if (e == 1)
            p = Point2D(p.x + 400, p.y - 250);
        else if (e == 2 && pts.size() > 10)
            p = pts[pts.size() - 10];
        else
            p = Point2D(p.x + step(rng) + 1, p.y + step(rng));
        pts.push_back(p);
    }
    return pts;
}

TEST(StationLineSearch, SameAnswersAsThePlainWalk)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        const Sheerline line = lineOf<Sheerline>(wanderingLine(rng, 50 + 150 * round));
        const PlainWalk walk{line};
        const double minX = -20, maxX = line.points.back().x + 20;
        std::uniform_real_distribution<double> x(minX, maxX);
        std::uniform_real_distribution<double> y(-300, 100);
        std::uniform_int_distribution<int> node(0, static_cast<int>(line.points.size()) - 2);
        std::uniform_real_distribution<double> along(0.0, 1.0);
        std::uniform_int_distribution<int> half(-8, 8);
        CoutCapture quiet;
        for (int q = 0; q < 300; ++q) {
            // Free points, points on and right beside the line, and points
            // on the integer half-grid, where distances tie exactly.
            const std::size_t k = static_cast<std::size_t>(node(rng));
            const Point2D a = line.points[k];
            const Point2D b = line.points[k + 1];
            const Point2D onSegment = a.plusScaled(along(rng), b - a);
            const Point2D grid(a.x + half(rng) * 0.5, a.y + half(rng) * 0.5);
            for (const Point2D p : {Point2D(x(rng), y(rng)), onSegment, Point2D(onSegment.x + 0.015, onSegment.y),
                                    grid}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " point (" << p.x << ", " << p.y << ")");
                double walked = 0.0;
                Point2D walkedPoint(0.0, 0.0);
                const int expected = walk.nearest(p, walked, walkedPoint);
                double longitude = 0.0;
                EXPECT_EQ(line.getIndexOfNearestSegment(p, longitude), expected);
                double distance = -1.0;
                line.getNearestPoint(p, distance);
                EXPECT_EQ(distance, walked);
                int index = -5;
                const bool on = line.isPointOnLine(p, index);
                EXPECT_EQ(index, walk.onLine(p));
                EXPECT_EQ(on, index >= 0);
                // The interface line through the point, square to a segment's direction.
                const Point2D d = b - a;
                const Point2D normalEnd(p.x - d.y, p.y + d.x);
                const int crossing = line.segmentBoxes().firstSegment(
                    [&](const SegmentBoxes::Box& box) { return SegmentBoxes::reachesLine(box, p, normalEnd - p); },
                    [&](int j) {
                        Point2D c;
                        bool onBoth = false;
                        bool onFirst = false;
                        return intersectLines(line.points[static_cast<std::size_t>(j)],
                                              line.points[static_cast<std::size_t>(j) + 1], p, normalEnd, c, onBoth,
                                              onFirst) &&
                               onFirst;
                    });
                EXPECT_EQ(crossing, walk.firstCrossing(p, normalEnd));
            }
            const double station = line.points[k].station + along(rng) * (line.startstation - line.points[k].station);
            if (station > line.endstation) {  // endstation itself gives 0 by rule
                EXPECT_EQ(line.getIndexOfPreviousPoint(station), walk.previous(station)) << station;
            }
            double length = 0.0;
            for (std::size_t i = 0; i < k; ++i)
                length += (line.points[i + 1] - line.points[i]).length();
            EXPECT_EQ(line.getStationOfPointAtIndex(static_cast<int>(k)), length);
        }
    }
}

TEST(StationLineSearch, EqualDistancesGoToTheFirstSegment)
{
    // (5, 5) lies 5 from the three sides of the open square; (10, 0) is the
    // common node of the first two.
    const Sheerline square = lineOf<Sheerline>({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    CoutCapture quiet;
    double longitude = 0.0;
    EXPECT_EQ(square.getIndexOfNearestSegment(Point2D(5, 5), longitude), 0);
    EXPECT_EQ(longitude, 5.0);
    EXPECT_EQ(square.getIndexOfNearestSegment(Point2D(10, 0), longitude), 0);
    EXPECT_EQ(square.getStationOfPoint(Point2D(10, 0)), 10.0);
    // The same walked backwards: the last side is now the first.
    const Sheerline back = lineOf<Sheerline>({{0, 10}, {10, 10}, {10, 0}, {0, 0}});
    EXPECT_EQ(back.getIndexOfNearestSegment(Point2D(5, 5), longitude), 0);
    int index = -1;
    EXPECT_TRUE(back.isPointOnLine(Point2D(10, 5.01), index));
    EXPECT_EQ(index, 1);
}

TEST(StationLineSearch, ALineChangedAndRestationedIsSearchedAnew)
{
    Sheerline line = lineOf<Sheerline>({{0, 0}, {10, 0}});
    CoutCapture quiet;
    EXPECT_FALSE(line.isPointOnLine(Point2D(20, 0)));
    line.points.push_back(StationNode(30, 0));
    line.calcStations();
    EXPECT_TRUE(line.isPointOnLine(Point2D(20, 0)));
    Sheerline copy = line;
    copy.points[1] = StationNode(10, 50);
    copy.calcStations();
    EXPECT_FALSE(copy.isPointOnLine(Point2D(5, 0)));
    EXPECT_TRUE(line.isPointOnLine(Point2D(5, 0)));
}

} // namespace

} // namespace station_line_search_test
