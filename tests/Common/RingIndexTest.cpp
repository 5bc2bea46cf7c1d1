// The edge index must answer exactly as the polygon's own ring test, and
// place every point that lies exactly on the ring inside.
#include "snipwell/BoundarySet.h"
#include "snipwell/Containment.h"
#include "Common/RingIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace ring_index_test {

using snipwell::BoundarySet;
using rings::RingIndex;

namespace {

struct Ring {
    std::vector<PolygonNode> nodes;
    Polygon polygon;
};

Ring makeRing(const std::vector<Point2D>& points, bool closeByIndex = false)
{
    Ring r;
    for (const Point2D& p : points) {
        appendPolygonNode(p, r.nodes);
        r.polygon.ring.push_back(lastPolygonNodeIndex(r.nodes));
    }
    if (closeByIndex && !points.empty()) r.polygon.ring.push_back(0);
    r.polygon.computeBoundingBox(r.nodes);
    return r;
}

// Query points that hit vertices, edges, horizontal runs and their neighbours.
std::vector<Point2D> probePoints(const Ring& r, std::mt19937& rng)
{
    std::vector<Point2D> probes;
    for (double x = -1.0; x <= 9.0; x += 0.5)
        for (double y = -1.0; y <= 9.0; y += 0.5) probes.emplace_back(x, y);
    const std::vector<int>& ring = r.polygon.ring;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const PolygonNode& a = r.nodes[ring[k]];
        const PolygonNode& b = r.nodes[ring[(k + 1) % ring.size()]];
        probes.emplace_back(a.x, a.y);
        probes.emplace_back((a.x + b.x) / 2, (a.y + b.y) / 2);
        probes.emplace_back(a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3);
        probes.emplace_back(std::nextafter(a.x, 1e9), a.y);
        probes.emplace_back(std::nextafter(a.x, -1e9), a.y);
    }
    std::uniform_real_distribution<double> coord(-1.0, 9.0);
    for (int i = 0; i < 200; ++i) probes.emplace_back(coord(rng), coord(rng));
    return probes;
}

// Query points on and next to the borders the index draws: the row borders,
// the heights where rows are divided, the heights of the vertices, and on
// each of these heights the slab borders. Large rings get a sample of the
// heights and of the borders.
std::vector<Point2D> borderProbes(const Ring& r, const RingIndex& index)
{
    const std::size_t stride = 1 + r.polygon.ring.size() / 100;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> heights = index.slabSplits();
    const BoundingBox& box = r.polygon.box;
    for (int k = 0; k <= index.rowCount(); ++k)
        heights.push_back(box.min.y + (box.max.y - box.min.y) * k / index.rowCount());
    for (const int i : r.polygon.ring) heights.push_back(r.nodes[i].y);
    std::vector<Point2D> probes;
    for (std::size_t k = 0; k < heights.size(); k += stride) {
        const double h = heights[k];
        for (const double y : {std::nextafter(h, -inf), h, std::nextafter(h, inf)}) {
            const std::vector<double> borders = index.slabBorders(y);
            for (std::size_t b = 0; b < borders.size(); b += stride) {
                probes.emplace_back(std::nextafter(borders[b], -inf), y);
                probes.emplace_back(borders[b], y);
                probes.emplace_back(std::nextafter(borders[b], inf), y);
            }
            for (std::size_t i = 0; i < r.polygon.ring.size(); i += stride)
                probes.emplace_back(r.nodes[r.polygon.ring[i]].x, y);
        }
    }
    return probes;
}

// The index against the full ring walk and, unless skipped for speed on
// large rings, the edge by edge ring test.
void expectSameAnswers(const RingIndex& index, const Ring& r, const Point2D& p, bool withRingTest = true)
{
    const int expected = r.polygon.classifyPoint(p, r.nodes);
    ASSERT_EQ(index.classify(p), expected) << "point (" << p.x << ", " << p.y << ")";
    if (!withRingTest) return;
    ASSERT_EQ(index.contains(p), expected != -1 || snipwell::onRingExact(r.polygon, p, r.nodes))
        << "point (" << p.x << ", " << p.y << ")";
}

void expectSameAsPolygon(Ring& r, std::mt19937& rng)
{
    RingIndex index;
    index.build(r.polygon, r.nodes);
    if (!index.covers()) return;
    for (const Point2D& p : probePoints(r, rng)) {
        expectSameAnswers(index, r, p);
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (const Point2D& p : borderProbes(r, index)) {
        expectSameAnswers(index, r, p);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Whether p lies on the segment from a to b, in 128-bit integers.
bool onIntegerSegment(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t px,
                      std::int64_t py)
{
    if (px < std::min(ax, bx) || px > std::max(ax, bx) || py < std::min(ay, by) || py > std::max(ay, by))
        return false;
    return static_cast<__int128>(bx - ax) * (py - ay) == static_cast<__int128>(by - ay) * (px - ax);
}

} // namespace

TEST(RingIndex, MatchesRingTestOnRandomDegenerateRings)
{
    // Small integer coordinates give many collinear edges, horizontal runs,
    // repeated vertices and self-intersections.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(0, 8);
    std::uniform_int_distribution<int> size(3, 24);
    int covered = 0;
    int slabbed = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Point2D> pts;
        int n = size(rng);
        for (int i = 0; i < n; ++i) pts.emplace_back(coord(rng), coord(rng));
        Ring r = makeRing(pts, trial % 3 == 0);
        RingIndex index;
        index.build(r.polygon, r.nodes);
        covered += index.covers() ? 1 : 0;
        slabbed += index.slabRowCount() == index.rowCount() && index.covers() ? 1 : 0;
        expectSameAsPolygon(r, rng);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(covered, 350);
    EXPECT_GT(slabbed, 350);
}

TEST(RingIndex, MatchesRingTestOnRectilinearRingsWithEdgesOnRowBorders)
{
    // Horizontal and vertical edges on a grid of halves: with 8 rows or more
    // the horizontal edges lie on row borders, and slab borders of vertical
    // edges line up across rows.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> step(-4, 4);
    std::uniform_int_distribution<int> size(4, 40);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<Point2D> pts;
        double x = 4.0;
        double y = 4.0;
        const int n = size(rng);
        for (int i = 0; i < n; ++i) {
            pts.emplace_back(x, y);
            if (i % 2 == 0)
                x = std::min(8.0, std::max(0.0, x + 0.5 * step(rng)));
            else
                y = std::min(8.0, std::max(0.0, y + 0.5 * step(rng)));
        }
        Ring r = makeRing(pts, trial % 2 == 0);
        expectSameAsPolygon(r, rng);
        if (HasFatalFailure()) return;
    }
}

TEST(RingIndex, MatchesRingTestOnSquaresInBothOrientations)
{
    std::mt19937 rng(7);
    Ring ccw = makeRing({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    Ring cw = makeRing({{0, 0}, {0, 8}, {8, 8}, {8, 0}});
    Ring closed = makeRing({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}});
    for (Ring* r : {&ccw, &cw, &closed}) expectSameAsPolygon(*r, rng);

    RingIndex index;
    index.build(cw.polygon, cw.nodes);
    EXPECT_EQ(index.classify({4, 4}), 1);
    EXPECT_EQ(index.classify({8, 3}), 0);   // on a vertical edge
    EXPECT_EQ(index.classify({8, 8}), 0);   // on a vertex
    EXPECT_EQ(index.classify({8.0000001, 3}), -1);
}

TEST(RingIndex, MatchesRingTestOnLargeRings)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A wiggly star of 10000 vertices, a spiky one whose long spikes share
    // every row, and a comb whose long teeth span every row.
    std::vector<Point2D> star;
    std::vector<Point2D> spiky;
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        double angle = 2.0 * M_PI * i / n;
        double radius = 3.0 + unit(rng);
        star.emplace_back(4.0 + radius * std::cos(angle), 4.0 + radius * std::sin(angle));
        radius = 2.5 + 1.5 * unit(rng);
        spiky.emplace_back(4.0 + radius * std::cos(angle), 4.0 + radius * std::sin(angle));
    }
    std::vector<Point2D> comb;
    for (int t = 0; t < 2000; ++t) {
        comb.emplace_back(t * 0.004, 0.0);
        comb.emplace_back(t * 0.004 + 0.001, 8.0);
        comb.emplace_back(t * 0.004 + 0.002, 0.5 + unit(rng));
        comb.emplace_back(t * 0.004 + 0.003, 8.0);
    }
    comb.emplace_back(8.0, -1.0);
    for (auto* pts : {&star, &spiky, &comb}) {
        Ring r = makeRing(*pts);
        RingIndex index;
        index.build(r.polygon, r.nodes);
        ASSERT_TRUE(index.covers());
        EXPECT_LE(index.entryCount(), 16 * r.polygon.ring.size() + 1024);
        EXPECT_EQ(index.slabRowCount(), index.rowCount());
        int inside = 0;
        for (int i = 0; i < 4000; ++i) {
            Point2D p(-1.0 + 10.0 * unit(rng), -1.0 + 10.0 * unit(rng));
            expectSameAnswers(index, r, p, i % 16 == 0);
            if (HasFatalFailure()) return;
            inside += index.classify(p) >= 0 ? 1 : 0;
        }
        EXPECT_GT(inside, 200);
        // Every vertex and every edge midpoint is on the ring.
        for (std::size_t k = 0; k < pts->size(); k += 5) {
            const Point2D& a = (*pts)[k];
            const Point2D& b = (*pts)[(k + 1) % pts->size()];
            Point2D mid((a.x + b.x) / 2, (a.y + b.y) / 2);
            expectSameAnswers(index, r, a, false);
            expectSameAnswers(index, r, mid, k % 80 == 0);
            ASSERT_TRUE(index.contains(a));
            if (HasFatalFailure()) return;
        }
        // Slab borders, row borders and division heights, sampled.
        std::size_t count = 0;
        for (const Point2D& p : borderProbes(r, index)) {
            expectSameAnswers(index, r, p, ++count % 16 == 0);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(RingIndex, PointsExactlyOnTheRingAreInside)
{
    // Rings of integer points, some edges horizontal, scaled by 2^-12 so that
    // the coordinates are not whole numbers. The probes lie on the edges at
    // sixteenths of their length, or one unit beside them; whether a probe is
    // on the ring is decided in integers.
    std::mt19937 rng(515);
    std::uniform_int_distribution<std::int64_t> coord(0, 1 << 16);
    std::uniform_int_distribution<int> size(3, 30);
    std::uniform_int_distribution<int> nudge(-1, 1);
    const double scale = std::ldexp(1.0, -12);
    int missedByTheWalk = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::int64_t> xs;
        std::vector<std::int64_t> ys;
        const int n = size(rng);
        for (int i = 0; i < n; ++i) {
            xs.push_back(16 * coord(rng));
            ys.push_back(i > 0 && i % 3 == 0 ? ys.back() : 16 * coord(rng));
        }
        std::vector<Point2D> pts;
        for (int i = 0; i < n; ++i) pts.emplace_back(xs[i] * scale, ys[i] * scale);
        Ring r = makeRing(pts, trial % 4 == 0);
        RingIndex index;
        index.build(r.polygon, r.nodes);
        for (int e = 0; e < n; ++e) {
            const int f = (e + 1) % n;
            for (int k = 0; k <= 16; ++k) {
                const std::int64_t px = xs[e] + (xs[f] - xs[e]) / 16 * k + (k % 2 ? nudge(rng) : 0);
                const std::int64_t py = ys[e] + (ys[f] - ys[e]) / 16 * k + (k % 3 ? nudge(rng) : 0);
                bool on = false;
                for (int g = 0; g < n; ++g)
                    on = on || onIntegerSegment(xs[g], ys[g], xs[(g + 1) % n], ys[(g + 1) % n], px, py);
                const Point2D p(px * scale, py * scale);
                const int walk = r.polygon.classifyPoint(p, r.nodes);
                const bool expected = walk != -1 || on;
                missedByTheWalk += (on && walk == -1) ? 1 : 0;
                ASSERT_EQ(snipwell::containsInclusive(r.polygon, p, r.nodes), expected)
                    << "trial " << trial << " point (" << px << ", " << py << ")";
                if (index.covers()) {
                    ASSERT_EQ(index.contains(p), expected) << "trial " << trial << " point (" << px << ", " << py << ")";
                }
            }
        }
    }
    // The walk alone misses many of them (horizontal edges, rounding).
    EXPECT_GT(missedByTheWalk, 100);
}

TEST(RingIndex, LeavesDegenerateRingsToThePolygon)
{
    std::vector<std::vector<Point2D>> rings = {
        {},
        {{1, 1}},
        {{0, 0}, {4, 4}},
        {{0, 2}, {3, 2}, {6, 2}},   // every vertex on one horizontal line
    };
    for (const auto& pts : rings) {
        Ring r = makeRing(pts);
        RingIndex index;
        index.build(r.polygon, r.nodes);
        EXPECT_FALSE(index.covers()) << pts.size() << " points";
    }
}

TEST(RingIndex, BoundarySetAnswersAsTheFirstContainingPolygon)
{
    // Overlapping, nested, degenerate and holed polygons in one set.
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> coord(0, 8);
    for (int trial = 0; trial < 60; ++trial) {
        BoundarySet set;
        int polygons = 1 + trial % 4;
        for (int k = 0; k < polygons; ++k) {
            Polygon polygon;
            int n = (k == 1) ? 2 : 3 + coord(rng);
            for (int i = 0; i < n; ++i) {
                appendPolygonNode(Point2D(coord(rng), coord(rng)), set.points);
                polygon.ring.push_back(lastPolygonNodeIndex(set.points));
            }
            if (k == 2) {
                Polygon hole;
                for (Point2D p : {Point2D(3, 3), Point2D(5, 3), Point2D(5, 5), Point2D(3, 5)}) {
                    appendPolygonNode(p, set.points);
                    hole.ring.push_back(lastPolygonNodeIndex(set.points));
                }
                polygon.innerRings.push_back(hole);
            }
            polygon.computeBoundingBox(set.points);
            set.polygons.push_back(polygon);
        }
        for (double x = -1.0; x <= 9.0; x += 0.25) {
            for (double y = -1.0; y <= 9.0; y += 0.25) {
                Point2D p(x, y);
                bool expected = false;
                for (Polygon& polygon : set.polygons) {
                    if (snipwell::containsInclusive(polygon, p, set.points)) {
                        expected = true;
                        break;
                    }
                }
                ASSERT_EQ(snipwell::pointInBoundaries(set, p), expected) << "point (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(RingIndex, BoundarySetRebuildsItsIndexAfterChanges)
{
    BoundarySet set;
    EXPECT_FALSE(snipwell::pointInBoundaries(set, {1, 1}));
    Polygon square;
    for (Point2D p : {Point2D(0, 0), Point2D(2, 0), Point2D(2, 2), Point2D(0, 2)}) {
        appendPolygonNode(p, set.points);
        square.ring.push_back(lastPolygonNodeIndex(set.points));
    }
    square.computeBoundingBox(set.points);
    set.polygons.push_back(square);
    EXPECT_TRUE(snipwell::pointInBoundaries(set, {1, 1}));
    set.clear();
    EXPECT_FALSE(snipwell::pointInBoundaries(set, {1, 1}));
}

TEST(RingIndex, MatchesRingTestAtExtremeCoordinates)
{
    const double big = 1.7e308;
    const double tiny = 4.9e-324;
    // A height that overflows, one at the top of the range and one below the
    // smallest normal number.
    const std::vector<std::vector<Point2D>> rings = {
        {{-big, -big}, {big, -big}, {big, big}, {-big, big}},
        {{0, 0}, {1e308, 1}, {0.9e308, 1e308}, {-1e308, 5e307}},
        {{0, 0}, {1, tiny}, {2, 0}, {1, 2 * tiny}},
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& pts : rings) {
        BoundarySet set;
        Polygon polygon;
        for (const Point2D& p : pts) {
            appendPolygonNode(p, set.points);
            polygon.ring.push_back(lastPolygonNodeIndex(set.points));
        }
        polygon.computeBoundingBox(set.points);
        set.polygons.push_back(polygon);
        RingIndex index;
        index.build(polygon, set.points);
        ASSERT_TRUE(index.covers());

        std::vector<Point2D> probes = {{0, 0}, {nan, 0}, {0, nan}, {-inf, nan}, {inf, 0}, {-inf, 0}, {0, -inf}, {0, inf}, {nan, nan}};
        for (const Point2D& a : pts) {
            for (const Point2D& b : pts) {
                probes.emplace_back(a.x, b.y);
                probes.emplace_back(a.x / 2 + b.x / 2, a.y / 2 + b.y / 2);
                probes.emplace_back(std::nextafter(a.x, inf), b.y / 2);
                probes.emplace_back(a.x / 3, std::nextafter(b.y, -inf));
            }
        }
        for (const Point2D& p : probes) {
            // Points that are not finite as well: a height of NaN makes the
            // walk test every edge against the x of the point alone.
            ASSERT_EQ(index.classify(p), polygon.classifyPoint(p, set.points))
                << "point (" << p.x << ", " << p.y << ")";
            ASSERT_EQ(snipwell::pointInBoundaries(set, p), snipwell::containsInclusive(polygon, p, set.points))
                << "point (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST(RingIndex, MatchesRingTestOnScaledRings)
{
    // The random rings of the degenerate test, scaled up and down: at 1e149
    // and 1e-150 the rings are split into slabs, at 1e300 and 1e-300 they are
    // left to the row walk (a product of the crossing formula could overflow
    // or lose its digits).
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> coord(0, 8);
    std::uniform_int_distribution<int> size(3, 24);
    for (const double scale : {1e149, 1e-150, 1e300, 1e-300}) {
        int slabbed = 0;
        for (int trial = 0; trial < 100; ++trial) {
            std::vector<Point2D> pts;
            const int n = size(rng);
            for (int i = 0; i < n; ++i) pts.emplace_back(coord(rng) * scale, coord(rng) * scale);
            Ring r = makeRing(pts, trial % 3 == 0);
            RingIndex index;
            index.build(r.polygon, r.nodes);
            if (!index.covers()) continue;
            slabbed += index.slabRowCount() > 0 ? 1 : 0;
            std::vector<Point2D> probes = borderProbes(r, index);
            for (const Point2D& p : probePoints(r, rng)) probes.emplace_back(p.x * scale, p.y * scale);
            SCOPED_TRACE(scale);
            for (const Point2D& p : probes) {
                expectSameAnswers(index, r, p);
                if (HasFatalFailure()) return;
            }
        }
        if (scale == 1e149 || scale == 1e-150)
            EXPECT_GT(slabbed, 80) << "scale " << scale;
        else
            EXPECT_EQ(slabbed, 0) << "scale " << scale;
    }
}

// The polygon test with the long outer ring indexed answers as
// Polygon::contains: short and long rings, open and closed, with inner rings,
// with a box that does not cover the ring, for points that are not finite.
TEST(RingIndex, PolygonContainmentAnswersAsThePolygon)
{
    std::mt19937 rng(31);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const int count : {5, 63, 64, 400}) {
        for (const bool closed : {false, true}) {
            std::vector<Point2D> points;
            for (int k = 0; k < count; ++k) {
                const double a = 2.0 * M_PI * k / count;
                const double radius = k % 3 == 0 ? 4.0 : 3.0;
                points.emplace_back(4.0 + radius * std::cos(a), 4.0 + radius * std::sin(a));
            }
            Ring r = makeRing(points, closed);
            Polygon hole;
            for (const Point2D& p : {Point2D(3, 3), Point2D(5, 3), Point2D(5, 5), Point2D(3, 5)}) {
                appendPolygonNode(p, r.nodes);
                hole.ring.push_back(lastPolygonNodeIndex(r.nodes));
            }
            hole.ring.push_back(hole.ring.front());
            hole.computeBoundingBox(r.nodes);
            for (const bool withHole : {false, true}) {
                Polygon polygon = r.polygon;
                if (withHole)
                    polygon.innerRings.push_back(hole);
                for (const bool staleBox : {false, true}) {
                    if (staleBox)
                        polygon.box.max = Point2D(6.0, 7.0);
                    rings::PolygonContainment containment;
                    containment.build(polygon, r.nodes);
                    std::vector<Point2D> probes = probePoints(r, rng);
                    probes.insert(probes.end(), {{nan, 4}, {4, nan}, {inf, 4}, {-inf, 4}, {4, 4}, {3, 4}});
                    for (const Point2D& p : probes)
                        ASSERT_EQ(containment.contains(polygon, p, r.nodes), polygon.contains(p, r.nodes))
                            << count << " entries, closed " << closed << ", hole " << withHole << ", stale box "
                            << staleBox << ", point (" << p.x << ", " << p.y << ")";
                }
            }
        }
    }
}

} // namespace ring_index_test
