// Smoothing of small sinks and puddle filling on hand-made nets, the puddles
// also against a plain sweep of the whole flood at every millimetre.

#include "brindle/mesh/ElevationOscillations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "TerrainFixture.h"

namespace sink_and_puddle_test {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace terrain;

namespace {

// ---- Sinks -----------------------------------------------------------------

// A sink m (0) with neighbours a (1), b (2) and c (3); a borders a' (4) and
// x (5); b, c, a' and x lie on the boundary otherwise.
TriangleNet star(double zm, double za, double zb, double zc, double za2, double zx)
{
    // Triangle k of the list is the k-th name in the comment above. m (0,1,2) shares 1-2 with a
    // (1,3,2), 0-2 with b and 0-1 with c, and a meets a' across 1-3 and x across 2-3.
    const std::vector<Point2D> nodes = {Point2D(0, 0),  Point2D(4, 0),  Point2D(2, 3), Point2D(5, 3),
                                        Point2D(-1, 3), Point2D(2, -2), Point2D(6, 0), Point2D(4, 5)};
    TriangleNet net = makeNet(nodes, {{0, 1, 2}, {1, 3, 2}, {0, 2, 4}, {0, 5, 1}, {1, 6, 3}, {2, 3, 7}});
    const double z[6] = {zm, za, zb, zc, za2, zx};
    for (int t = 0; t < 6; ++t)
        net.triangleList[static_cast<std::size_t>(t)].z = z[t];
    return net;
}

std::vector<double> elevationsOf(const TriangleNet& net)
{
    std::vector<double> z;
    for (const MeshTriangle& t : net.triangleList)
        z.push_back(t.z);
    return z;
}

// The net is taken by value so the caller's copy is untouched. Smoothing must print exactly its
// heading line, and every test passes 5.0 as the third argument.
std::vector<double> smoothed(TriangleNet net, double depth)
{
    CaptureStdout();
    smoothElevationOscillations(net, depth, 5.0);
    EXPECT_EQ(GetCapturedStdout(), "  smooth out small scale oscillations of elevation ...\n");
    return elevationsOf(net);
}

TEST(SinkSmoothing, SinkRisesToItsSpillPoint)
{
    TriangleNet net = star(10.0, 10.2, 10.3, 10.4, 10.1, 10.7);
    // The test relies on makeNet having linked neighbours; slot 0 of both m and a has to be
    // filled.
    ASSERT_EQ(net.triangleList[0].neighbours[0] >= 0 && net.triangleList[1].neighbours[0] >= 0, true);
    std::vector<std::int32_t> minima;
    collectLocalMinima(net, minima);
    // m at 10.0 lies below a, b and c, and a' at 10.1 lies below its only neighbour a at 10.2, so
    // both are collected, in index order.
    EXPECT_EQ(minima, (std::vector<std::int32_t>{0, 4}));
    // The level falls from 10.5 to 10.2 at a (which sees a' below it); only
    // m is in the group and ends 0.001 below the level, in every pass.
    const std::vector<double> z = smoothed(net, 0.5);
    // 10.199 is the level 10.2 minus 0.001, a rise of 0.199 that stays within the depth of 0.5;
    // the other five elevations are unchanged.
    EXPECT_NEAR(z[0], 10.199, 1e-12);
    EXPECT_EQ(std::vector<double>(z.begin() + 1, z.end()), (std::vector<double>{10.2, 10.3, 10.4, 10.1, 10.7}));
}

TEST(SinkSmoothing, DepressionsWithoutSpillPointStay)
{
    // A closed depression: everything around rises.
    EXPECT_EQ(smoothed(star(10.0, 10.2, 10.3, 10.4, 10.6, 10.7), 0.5),
              (std::vector<double>{10.0, 10.2, 10.3, 10.4, 10.6, 10.7}));
    // A sink behind constrained edges only.
    TriangleNet walled = star(10.0, 10.2, 10.3, 10.4, 10.1, 10.7);
    // All three edges of m are constrained, so m still counts as a local minimum but has no open
    // neighbour to spill into.
    constrainBetween(walled, 0, 1, 9);
    constrainBetween(walled, 0, 2, 9);
    constrainBetween(walled, 0, 3, 9);
    std::vector<std::int32_t> minima;
    collectLocalMinima(walled, minima);
    EXPECT_EQ(minima.front(), 0);
    EXPECT_EQ(smoothed(walled, 0.5), (std::vector<double>{10.0, 10.2, 10.3, 10.4, 10.1, 10.7}));
    // An empty net.
    EXPECT_TRUE(smoothed(TriangleNet(), 0.5).empty());
}

TEST(SinkSmoothing, NothingRisesMoreThanTheDepth)
{
    // A fixed seed makes all 20 runs repeatable. Each run places up to 20 constraints between a
    // random triangle and one of its neighbours.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> height(10.0, 11.0);
    for (int run = 0; run < 20; ++run) {
        TriangleNet net = gridNet(8, 8, 1.0);
        for (MeshTriangle& t : net.triangleList)
            t.z = height(random);
        for (int k = 0; k < 20; ++k) {
            const int t = static_cast<int>(random() % net.triangleList.size());
            const int n = net.triangleList[static_cast<std::size_t>(t)].neighbours[random() % 3];
            if (n >= 0)
                constrainBetween(net, t, n, 9);
        }
        const std::vector<double> before = elevationsOf(net);
        const std::vector<double> after = smoothed(net, 0.3);
        bool changed = false;
        for (std::size_t t = 0; t < before.size(); ++t) {
            // No triangle may rise by more than the depth of 0.3, with 1e-12 allowed for rounding.
            // Each run must also change at least one elevation, so the bound is not met trivially.
            EXPECT_LE(after[t], before[t] + 0.3 + 1e-12) << "run " << run << " triangle " << t;
            changed = changed || after[t] != before[t];
        }
        EXPECT_TRUE(changed) << "run " << run;
    }
}

// ---- Puddles -------------------------------------------------------------------

struct Streets {
    // Every polygon indexes into one shared node list; each corner is appended and its index read
    // back as the last one.
    std::vector<PolygonNode> nodes;
    std::vector<Polygon> polygons;

    // A street-boundary polygon (type 8) through the corners, not closed.
    void add(const std::vector<Point2D>& corners, int type = 8)
    {
        Polygon p;
        p.type = type;
        for (Point2D c : corners) {
            appendPolygonNode(c, nodes);
            p.ring.push_back(lastPolygonNodeIndex(nodes));
            // Each corner gets one segment class, set to -1.
            p.segmentClasses.push_back(-1);
        }
        p.computeBoundingBox(nodes);
        polygons.push_back(p);
    }
};

struct PuddleResult {
    std::vector<double> depth;
    std::vector<int> number;
    std::string out;
};

// Runs the real filling on copies of net and streets, then reads each triangle's water depth and
// puddle number in list order.
PuddleResult fill(const TriangleNet& net, const Streets& streets, int debuglevel = 0)
{
    TavuMod mod(debuglevel);
    mod.triangleNet = net;
    Streets copy = streets;
    CaptureStdout();
    // Precision is saved before filling and restored afterwards, so any change made while filling
    // cannot carry over into later captured text.
    const std::streamsize precision = std::cout.precision();
    mod.fillPuddles(copy.nodes, copy.polygons);
    PuddleResult r;
    std::cout.precision(precision);
    r.out = GetCapturedStdout();
    for (const MeshTriangle& t : mod.triangleNet.triangleList) {
        r.depth.push_back(t.waterDepth);
        r.number.push_back(t.puddleNumber);
    }
    return r;
}

// The puddle filling as plainly as it can be said: the global search for a
// start triangle, and at every millimetre sweeps over the whole flood.
PuddleResult plainFill(TriangleNet net, const Streets& streets, int debuglevel)
{
    TriangleList& tri = net.triangleList;
    const std::size_t n = tri.size();
    // street[t] is 1 when the centroid lies in any type-8 polygon. zmax starts at -411.0 and ends
    // as the highest triangle elevation.
    std::vector<int> street(n, 0);
    double zmax = -411.0;
    for (std::size_t t = 0; t < n; ++t) {
        tri[t].waterDepth = 0.0;
        tri[t].puddleNumber = 0;
        for (const Polygon& p : streets.polygons) {
            if (p.type == 8 && p.contains(tri[t].centroidPoint, streets.nodes)) {
                street[t] = 1;
                break;
            }
        }
        zmax = std::max(zmax, tri[t].z);
    }
    std::ostringstream out;
    int number = 1;
    // Pass i goes on only if triangle i is a dry street triangle, but the start it uses is
    // searched over the whole net. The passes end when no start is left.
    for (std::size_t i = 0; i < n; ++i) {
        if (!(tri[i].waterDepth == 0.0 && street[i] == 1))
            continue;
        int start = -1;
        for (std::size_t t = 0; t < n; ++t) {
            // A candidate start is a dry, unnumbered street triangle below zmax. Only a strictly
            // lower z replaces the current start, so on ties the lower index wins.
            if (tri[t].z < zmax && tri[t].waterDepth == 0.0 && street[t] == 1 && tri[t].puddleNumber == 0 &&
                (start < 0 || tri[t].z < tri[static_cast<std::size_t>(start)].z))
                start = static_cast<int>(t);
        }
        if (start < 0)
            break;
        const double zstart = tri[static_cast<std::size_t>(start)].z;
        std::vector<int> flood = {start};
        // A waterDepth of -1.0 marks membership in the current flood, so the neighbour test below
        // never picks a triangle twice.
        tri[static_cast<std::size_t>(start)].waterDepth = -1.0;
        std::vector<int> puddle;
        // Levels are zstart + s * 0.001 for s below floor((zmax - zstart) / 0.001). For example,
        // zstart 10.0 with zmax 10.0005 gives 0 steps, so no level is tried and the start keeps
        // depth -1.
        const long long steps = static_cast<long long>(std::floor((zmax - zstart) / 0.001));
        double level = 0.0;
        bool overflow = false;
        for (long long s = 0; s < steps && !overflow; ++s) {
            level = zstart + static_cast<double>(s) * 0.001;
            // At one level the flood grows until a round adds nothing. A neighbour below the level
            // that is not already in the flood either joins (if it is dry, street and unnumbered)
            // or triggers overflow.
            for (;;) {
                std::vector<int> fresh;
                for (const int e : flood) {
                    for (int k = 0; k < 3; ++k) {
                        const int b = tri[static_cast<std::size_t>(e)].neighbours[k];
                        if (b < 0)
                            continue;
                        MeshTriangle& tb = tri[static_cast<std::size_t>(b)];
                        if (tb.z < level && tb.waterDepth > -1.0) {
                            if (tb.waterDepth == 0.0 && street[static_cast<std::size_t>(b)] == 1 &&
                                tb.puddleNumber == 0) {
                                fresh.push_back(b);
                                tb.waterDepth = -1.0;
                            } else {
                                overflow = true;
                            }
                        }
                    }
                }
                flood.insert(flood.end(), fresh.begin(), fresh.end());
                if (fresh.empty() || overflow)
                    break;
            }
            // On overflow the level drops back one millimetre and the whole flood is set dry with
            // number -1. The loop after the steps renumbers and fills the triangles in puddle, so
            // only those that joined at the overflowing level keep -1.
            if (overflow) {
                level -= 0.001;
                for (const int t : flood) {
                    tri[static_cast<std::size_t>(t)].waterDepth = 0.0;
                    tri[static_cast<std::size_t>(t)].puddleNumber = -1;
                }
            } else {
                // Without overflow, each unnumbered flood triangle joins puddle with the current
                // number, and the next level starts from the puddle.
                for (const int t : flood) {
                    if (tri[static_cast<std::size_t>(t)].puddleNumber == 0) {
                        puddle.push_back(t);
                        tri[static_cast<std::size_t>(t)].puddleNumber = static_cast<std::int16_t>(number);
                    }
                }
            }
            flood = puddle;
        }
        // Depth is the last kept level minus z, so a triangle exactly at that level is in the
        // puddle with depth 0. Volume sums area times depth.
        double volume = 0.0;
        for (const int t : puddle) {
            MeshTriangle& tp = tri[static_cast<std::size_t>(t)];
            tp.waterDepth = level - tp.z;
            tp.puddleNumber = static_cast<std::int16_t>(number);
            volume += static_cast<double>(tp.area) * tp.waterDepth;
        }
        // Only a non-empty puddle prints a line and uses up a number, so a start that overflowed
        // at its first level leaves the number for the next puddle.
        if (!puddle.empty()) {
            if (debuglevel > 0) {
                out.precision(16);
                out << "puddlenumber: " << number << " puddlesize :" << puddle.size() << " volume: " << volume << "\n";
            }
            ++number;
        }
    }
    // The summary counts only strictly positive depths, which leaves out zero-depth puddle
    // triangles and starts still at -1.
    if (debuglevel > 0) {
        int wet = 0;
        double total = 0.0;
        for (const MeshTriangle& t : tri) {
            if (t.waterDepth > 0.0) {
                ++wet;
                total += static_cast<double>(t.area) * t.waterDepth;
            }
        }
        out << wet << " Triangles assigned, total watervolume " << total << "\n";
    }
    PuddleResult r;
    r.out = out.str();
    for (const MeshTriangle& t : tri) {
        r.depth.push_back(t.waterDepth);
        r.number.push_back(t.puddleNumber);
    }
    return r;
}

TEST(Puddles, HollowInAStreetRingedByHigherStreet)
{
    // 6 x 6 squares of 1 m. The hollow 28, 29, 31 (10.000, 10.002, 10.004)
    // and the ring of its neighbours (10.010) are street triangles; every
    // ring triangle borders non-street triangles at 9.9; one triangle far
    // away lies at 12.0.
    TriangleNet net = gridNet(6, 6, 1.0);
    const std::vector<int> hollow = {28, 29, 31};
    std::vector<int> street(net.triangleList.size(), 0);
    for (int h : hollow)
        street[static_cast<std::size_t>(h)] = 2;
    // Every neighbour of the hollow that is not itself hollow becomes a ring triangle, marked 1.
    for (int h : hollow)
        for (int n : net.triangleList[static_cast<std::size_t>(h)].neighbours)
            if (n >= 0 && street[static_cast<std::size_t>(n)] == 0)
                street[static_cast<std::size_t>(n)] = 1;
    Streets streets;
    for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
        MeshTriangle& tri = net.triangleList[t];
        tri.z = street[t] ? 10.010 : 9.9;
        if (street[t] == 0)
            continue;
        // A small outline around the centroid marks the triangle as street.
        const Point2D c = tri.centroidPoint;
        // The 0.2 by 0.2 square lies well inside the triangle and contains only its centroid.
        streets.add({c + Point2D(-0.1, -0.1), c + Point2D(0.1, -0.1), c + Point2D(0.1, 0.1), c + Point2D(-0.1, 0.1)});
        if (street[t] == 1) {
            bool bordersOutside = false;
            for (int n : tri.neighbours)
                bordersOutside = bordersOutside || (n >= 0 && street[static_cast<std::size_t>(n)] == 0);
            // Each ring triangle must border 9.9 ground. Once the level passes 10.010 the ring
            // joins and the flood meets non-street triangles, so the level falls back to 10.010.
            ASSERT_TRUE(bordersOutside) << "ring triangle " << t;
        }
    }
    // Triangle 0 at 12.0 raises zmax, leaving levels to try above the ring.
    net.triangleList[0].z = 12.0;
    net.triangleList[28].z = 10.000;
    net.triangleList[29].z = 10.002;
    net.triangleList[31].z = 10.004;

    const PuddleResult r = fill(net, streets, 1);
    for (std::size_t t = 0; t < net.triangleList.size(); ++t) {
        if (t == 28 || t == 29 || t == 31)
            continue;
        EXPECT_EQ(r.depth[t], 0.0) << "triangle " << t;
        EXPECT_EQ(r.number[t], street[t] ? -1 : 0) << "triangle " << t;
    }
    // Each depth is 10.010 minus the hollow elevation: 0.010, 0.008 and 0.006.
    EXPECT_NEAR(r.depth[28], 0.010, 1e-12);
    EXPECT_NEAR(r.depth[29], 0.008, 1e-12);
    EXPECT_NEAR(r.depth[31], 0.006, 1e-12);
    EXPECT_EQ(r.number[28], 1);
    EXPECT_EQ(r.number[29], 1);
    EXPECT_EQ(r.number[31], 1);
    // Volume: half a square metre times each depth.
    std::istringstream lines(r.out);
    std::string first;
    std::string second;
    std::getline(lines, first);
    std::getline(lines, second);
    const std::string head = "puddlenumber: 1 puddlesize :3 volume: ";
    ASSERT_EQ(first.substr(0, head.size()), head);
    // 0.5 * (0.010 + 0.008 + 0.006) = 0.012.
    EXPECT_NEAR(std::stod(first.substr(head.size())), 0.012, 1e-12);
    const std::string tail = "3 Triangles assigned, total watervolume ";
    ASSERT_EQ(second.substr(0, tail.size()), tail);
    EXPECT_NEAR(std::stod(second.substr(tail.size())), 0.012, 1e-12);
    // The real debug text must match the plain sweep character for character.
    EXPECT_EQ(r.out, plainFill(net, streets, 1).out);

    // Without street boundaries every triangle stays dry, and nothing is printed at level 0.
    const PuddleResult dry = fill(net, Streets());
    EXPECT_EQ(dry.depth, std::vector<double>(net.triangleList.size(), 0.0));
    EXPECT_EQ(dry.number, std::vector<int>(net.triangleList.size(), 0));
    EXPECT_EQ(dry.out, "");
}

// Four squares in a row: triangles 1-0-3-2-5-4-7-6 form a chain. Every
// triangle is a street triangle but 0 and 6.
TEST(Puddles, StartsThatOverflowOrCannotRise)
{
    struct Case {
        const char* name;
        std::vector<double> z;
        std::vector<double> depth;
        std::vector<int> number;
    };
    const Case cases[] = {
        // 1 overflows into 0 at its first level; 2 then fills to 10.5, where
        // the flood over 3, 5 and 4 meets 0; 7 holds no water above its own
        // elevation (4 of that flood is next to it) but is puddle 2.
        {"overflow at the first level",
         {9.0, 10.0, 10.1, 10.5, 10.5, 10.5, 11.0, 10.5},
         {0.0, 0.0, 0.4, 0.0, 0.0, 0.0, 0.0, 0.0},
         {0, -1, 1, -1, -1, -1, 0, 2}},
        // Every start lies less than a millimetre below the top: no level is
        // tried and the starts stay at -1.
        {"no level below the top",
         {10.0, 10.0, 10.0, 10.0, 10.0, 10.0, 10.0005, 10.0},
         {0.0, -1.0, -1.0, -1.0, -1.0, -1.0, 0.0, -1.0},
         {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The rectangle over x 1 to 3, together with the two small squares around the centroids of 1
    // and 7, makes every triangle except 0 and 6 a street triangle.
    TriangleNet net = gridNet(4, 1, 1.0);
    Streets streets;
    streets.add({Point2D(1, 0), Point2D(3, 0), Point2D(3, 1), Point2D(1, 1)});
    streets.add({Point2D(0.2, 0.55), Point2D(0.45, 0.55), Point2D(0.45, 0.8), Point2D(0.2, 0.8)});  // 1 only
    streets.add({Point2D(3.2, 0.55), Point2D(3.45, 0.55), Point2D(3.45, 0.8), Point2D(3.2, 0.8)});  // 7 only
    for (const Case& c : cases) {
        // Each case runs on its own copy of the net.
        TriangleNet run = net;
        for (std::size_t t = 0; t < 8; ++t)
            run.triangleList[t].z = c.z[t];
        const PuddleResult r = fill(run, streets);
        EXPECT_EQ(r.number, c.number) << c.name;
        for (std::size_t t = 0; t < 8; ++t)
            EXPECT_NEAR(r.depth[t], c.depth[t], 1e-12) << c.name << " triangle " << t;
    }
}

TEST(Puddles, PuddleAtItsStartElevationUsesANumber)
{
    // 1 (10.0) can hold no water above itself (0 at 10.0005 is no street),
    // yet it is puddle 1 with depth 0; 2 is puddle 2.
    TriangleNet net = gridNet(4, 1, 1.0);
    Streets streets;
    streets.add({Point2D(1, 0), Point2D(3, 0), Point2D(3, 1), Point2D(1, 1)});
    streets.add({Point2D(0.2, 0.55), Point2D(0.45, 0.55), Point2D(0.45, 0.8), Point2D(0.2, 0.8)});
    // At level 10.000 triangle 1 forms puddle 1 alone. At 10.001, triangle 0 (10.0005, not a
    // street) lies below the level and overflows, so the level returns to 10.000. Triangle 2 later
    // fills to 10.5.
    const double z[8] = {10.0005, 10.0, 10.2, 10.5, 10.5, 10.5, 11.0, 10.5};
    for (std::size_t t = 0; t < 8; ++t)
        net.triangleList[t].z = z[t];
    const PuddleResult r = fill(net, streets, 1);
    EXPECT_EQ(r.number[1], 1);
    EXPECT_NEAR(r.depth[1], 0.0, 1e-12);
    EXPECT_EQ(r.number[2], 2);
    EXPECT_NEAR(r.depth[2], 0.3, 1e-12);
    // The line is printed because the puddle is non-empty, even though its volume is zero.
    EXPECT_EQ(r.out.substr(0, 37), "puddlenumber: 1 puddlesize :1 volume:");
}

TEST(Puddles, SameAsSweepingTheWholeFloodEveryMillimetre)
{
    std::mt19937 random(11);
    int puddles = 0;
    for (int run = 0; run < 40; ++run) {
        TriangleNet net = gridNet(12, 10, 1.0);
        Streets streets;
        // Streets: random rectangles and one triangle outline.
        for (int k = 0; k < 3; ++k) {
            const double x = static_cast<double>(random() % 8);
            const double y = static_cast<double>(random() % 6);
            streets.add({Point2D(x, y), Point2D(x + 4.5, y), Point2D(x + 4.5, y + 4.2), Point2D(x, y + 4.2)});
        }
        streets.add({Point2D(0, 0), Point2D(12, 0), Point2D(0, 10)}, 4);  // no street boundary
        // Millimetre terraces with ties, and some coarser heights.
        for (MeshTriangle& t : net.triangleList)
            t.z = 10.0 + 0.001 * static_cast<double>(random() % 25) + (random() % 7 == 0 ? 0.0137 : 0.0);
        const PuddleResult fast = fill(net, streets, 1);
        const PuddleResult plain = plainFill(net, streets, 1);
        // Numbers, depths and debug text must agree exactly, with no tolerance.
        ASSERT_EQ(fast.number, plain.number) << "run " << run;
        ASSERT_EQ(fast.depth, plain.depth) << "run " << run;
        ASSERT_EQ(fast.out, plain.out) << "run " << run;
        for (int number : fast.number)
            puddles = std::max(puddles, number);
    }
    // At least one run must produce more than three puddles, so numbering across several puddles
    // is exercised.
    EXPECT_GT(puddles, 3);
}

} // namespace

} // namespace sink_and_puddle_test
