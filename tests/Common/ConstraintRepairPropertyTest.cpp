// What the planar repair promises, checked on seeded random and adversarial
// inputs by this test's own means (brute force over all pairs, distances in
// long double, crossings by the exact orientation):
//   - every point is finite and the result is clean;
//   - no two points that stay are closer than the tolerance;
//   - no two pieces cross;
//   - no piece passes within the tolerance of a point it does not end;
//   - the pieces of every input segment walk from its first end to its second
//     end (each as merged), in order, with its code, and stay near it.
// And the merge on its own against the groups found by comparing every pair.

#include "Common/ConstraintRepair.h"
#include "Common/ExactGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace constraint_repair_property_test {

namespace {

// A fixed generator (splitmix64), the same numbers on every platform.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : state_(seed) {}
    std::uint64_t bits()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(bits() >> 11) * 0x1p-53; }
    int below(int n) { return static_cast<int>(bits() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

private:
    std::uint64_t state_;
};

struct Input {
    std::vector<Point2D> points;
    std::vector<RepairSegment> segments;
    double tolerance;
};

int addPoint(Input& in, Point2D p)
{
    in.points.push_back(p);
    return static_cast<int>(in.points.size()) - 1;
}

void addSegment(Input& in, Point2D a, Point2D b, int code)
{
    const int i = addPoint(in, a);
    const int j = addPoint(in, b);
    in.segments.push_back({i, j, code});
}

using Long = long double;

Long distanceToSegment(Point2D p, Point2D a, Point2D b)
{
    const Long ux = Long(b.x) - a.x, uy = Long(b.y) - a.y;
    const Long vx = Long(p.x) - a.x, vy = Long(p.y) - a.y;
    const Long length2 = ux * ux + uy * uy;
    Long t = length2 > 0 ? (ux * vx + uy * vy) / length2 : 0;
    t = std::min<Long>(1, std::max<Long>(0, t));
    return std::hypot(vx - t * ux, vy - t * uy);
}

Long distance(Point2D p, Point2D q)
{
    return std::hypot(Long(p.x) - q.x, Long(p.y) - q.y);
}

// Checks the result against the promises; returns the first few faults found.
std::vector<std::string> faultsOf(const Input& in, const ConstraintRepair& r)
{
    std::vector<std::string> faults;
    const auto fault = [&faults](const std::string& text) {
        if (faults.size() < 5)
            faults.push_back(text);
    };
    if (!r.clean || r.faulted) {
        fault(std::string("not clean") + (r.faulted ? " (fault)" : "") + " at " + std::to_string(r.unresolvedAt.x) + " " + std::to_string(r.unresolvedAt.y));
        return faults;
    }
    std::vector<Point2D> all = in.points;
    all.insert(all.end(), r.added.begin(), r.added.end());
    if (r.representative.size() != all.size()) {
        fault("representatives for " + std::to_string(r.representative.size()) + " of " +
              std::to_string(all.size()) + " points");
        return faults;
    }
    std::vector<int> live;
    Long drift = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!std::isfinite(all[i].x) || !std::isfinite(all[i].y)) {
            fault("point " + std::to_string(i) + " is not finite");
            return faults;
        }
        const int rep = r.representative[i];
        if (rep < 0 || rep > static_cast<int>(i) || r.representative[static_cast<std::size_t>(rep)] != rep) {
            fault("point " + std::to_string(i) + " has representative " + std::to_string(rep));
            return faults;
        }
        if (rep == static_cast<int>(i))
            live.push_back(rep);
        drift = std::max(drift, distance(all[i], all[static_cast<std::size_t>(rep)]));
    }
    const Long tol = in.tolerance;
    const Long slack = tol * (1 - 1e-9L);

    // No two points closer than the tolerance.
    for (std::size_t i = 0; i < live.size(); ++i)
        for (std::size_t j = i + 1; j < live.size(); ++j)
            if (distance(all[static_cast<std::size_t>(live[i])], all[static_cast<std::size_t>(live[j])]) <= slack)
                fault("points " + std::to_string(live[i]) + " and " + std::to_string(live[j]) + " are closer");

    for (const RepairSegment& piece : r.segments) {
        if (piece.first < 0 || piece.second < 0 || piece.first >= static_cast<int>(all.size()) ||
            piece.second >= static_cast<int>(all.size()) ||
            r.representative[static_cast<std::size_t>(piece.first)] != piece.first ||
            r.representative[static_cast<std::size_t>(piece.second)] != piece.second || piece.first == piece.second) {
            fault("piece " + std::to_string(piece.first) + "->" + std::to_string(piece.second) + " is not between two "
                  "points that stay");
            return faults;
        }
    }
    // No piece through a point: every point that stays is farther than the
    // tolerance from every piece it does not end.
    for (const RepairSegment& piece : r.segments) {
        const Point2D a = all[static_cast<std::size_t>(piece.first)];
        const Point2D b = all[static_cast<std::size_t>(piece.second)];
        for (const int v : live)
            if (v != piece.first && v != piece.second &&
                distanceToSegment(all[static_cast<std::size_t>(v)], a, b) <= slack)
                fault("point " + std::to_string(v) + " lies on the piece " + std::to_string(piece.first) + "->" +
                      std::to_string(piece.second));
    }
    // No two pieces cross (pieces with a common end cannot).
    for (std::size_t i = 0; i < r.segments.size(); ++i) {
        const RepairSegment& p = r.segments[i];
        const Point2D a = all[static_cast<std::size_t>(p.first)], b = all[static_cast<std::size_t>(p.second)];
        for (std::size_t j = i + 1; j < r.segments.size(); ++j) {
            const RepairSegment& q = r.segments[j];
            if (q.first == p.first || q.first == p.second || q.second == p.first || q.second == p.second)
                continue;
            const Point2D c = all[static_cast<std::size_t>(q.first)], d = all[static_cast<std::size_t>(q.second)];
            if (rings::exactOrientation(a, b, c) * rings::exactOrientation(a, b, d) < 0 &&
                rings::exactOrientation(c, d, a) * rings::exactOrientation(c, d, b) < 0)
                fault("pieces " + std::to_string(i) + " and " + std::to_string(j) + " cross");
        }
    }
    // Every input segment: its pieces follow each other in input order and
    // walk from its first end to its second end, with its code, and stay
    // near it: a tolerance further at most for each of the 16 rounds, and
    // twice as far as merges moved any point.
    if (r.origin.size() != r.segments.size()) {
        fault("origins for " + std::to_string(r.origin.size()) + " of " + std::to_string(r.segments.size()) +
              " pieces");
        return faults;
    }
    const Long reach = 16 * tol + 2 * drift + 1e-9L * tol;
    std::size_t k = 0;
    for (std::size_t s = 0; s < in.segments.size(); ++s) {
        const RepairSegment& segment = in.segments[s];
        const Point2D a = in.points[static_cast<std::size_t>(segment.first)];
        const Point2D b = in.points[static_cast<std::size_t>(segment.second)];
        int at = r.representative[static_cast<std::size_t>(segment.first)];
        const int end = r.representative[static_cast<std::size_t>(segment.second)];
        for (; k < r.segments.size() && r.origin[k] == s; ++k) {
            const RepairSegment& piece = r.segments[k];
            if (piece.first != at || piece.code != segment.code)
                fault("segment " + std::to_string(s) + ": piece " + std::to_string(k) + " does not go on from " +
                      std::to_string(at));
            at = piece.second;
            if (distanceToSegment(all[static_cast<std::size_t>(at)], a, b) > reach)
                fault("segment " + std::to_string(s) + ": its piece " + std::to_string(k) + " ends off it by " +
                      std::to_string(double(distanceToSegment(all[static_cast<std::size_t>(at)], a, b) / tol)) +
                      " tolerances (reach " + std::to_string(double(reach / tol)) + ")");
        }
        if (at != end)
            fault("segment " + std::to_string(s) + ": its walk ends at " + std::to_string(at) + ", not at " +
                  std::to_string(end));
    }
    if (k != r.segments.size())
        fault("pieces out of input order from piece " + std::to_string(k));
    return faults;
}

// ---- Inputs ------------------------------------------------------------------

constexpr double kExtent = 1000.0;

// Segments with random ends in the square, some in chains that share ends.
Input randomSegments(Draw& draw)
{
    Input in{{}, {}, repairTolerance(kExtent)};
    const int count = 10 + draw.below(30);
    for (int k = 0; k < count; ++k) {
        const Point2D a = draw.chance(0.3) && !in.points.empty()
                              ? in.points.back()
                              : Point2D(draw.uniform(0, kExtent), draw.uniform(0, kExtent));
        addSegment(in, a, Point2D(draw.uniform(0, kExtent), draw.uniform(0, kExtent)), k);
    }
    return in;
}

// A point on the line from p along the unit direction u at s, moved off it
// by h.
Point2D along(Point2D p, Point2D u, double s, double h)
{
    return Point2D(p.x + s * u.x - h * u.y, p.y + s * u.y + h * u.x);
}

// Segments on nearly one line of about 1.5 km, overlapping, their ends off
// the line by up to a few tolerances (or at rounding distance), some given
// in both directions, as streets and fills are; a few segments across.
Input nearlyCollinearChains(Draw& draw)
{
    const double length = 1500.0;
    Input in{{}, {}, repairTolerance(length)};
    const double angle = draw.uniform(0, 2 * M_PI);
    const Point2D u(std::cos(angle), std::sin(angle));
    const Point2D p(draw.uniform(-100, 100), draw.uniform(-100, 100));
    const int count = 3 + draw.below(8);
    const auto offset = [&]() {
        switch (draw.below(4)) {
        case 0:
            return 0.0;
        case 1:
            return draw.uniform(-1e-12, 1e-12) * length;
        case 2:
            return draw.uniform(-1, 1) * in.tolerance;
        default:
            return draw.uniform(-4, 4) * in.tolerance;
        }
    };
    for (int k = 0; k < count; ++k) {
        const double s0 = draw.uniform(0, length), s1 = draw.uniform(0, length);
        const Point2D a = along(p, u, s0, offset()), b = along(p, u, s1, offset());
        addSegment(in, a, b, k);
        if (draw.chance(0.4))
            in.segments.push_back({in.segments.back().second, in.segments.back().first, k});
        if (draw.chance(0.3)) {
            // A chain on from b.
            const Point2D c = along(p, u, draw.uniform(0, length), offset());
            in.segments.push_back({in.segments.back().second, addPoint(in, c), k});
        }
    }
    for (int k = 0; k < 3; ++k) {
        const double s = draw.uniform(0, length);
        const double turn = draw.chance(0.5) ? draw.uniform(0.1, 1.5) : draw.uniform(1e-9, 1e-6);
        const Point2D v(std::cos(angle + turn), std::sin(angle + turn));
        const Point2D m = along(p, u, s, 0.0);
        const double reach = draw.uniform(1, 400);
        addSegment(in, Point2D(m.x - reach * v.x, m.y - reach * v.y), Point2D(m.x + reach * v.x, m.y + reach * v.y),
                   100 + k);
    }
    return in;
}

// Many segments through one point (not ending there), at random angles and
// at angles a hair apart, and some that end at it.
Input manyThroughOnePoint(Draw& draw)
{
    Input in{{}, {}, repairTolerance(kExtent)};
    const Point2D c(draw.uniform(0, kExtent), draw.uniform(0, kExtent));
    const int count = 8 + draw.below(25);
    double angle = draw.uniform(0, M_PI);
    for (int k = 0; k < count; ++k) {
        angle += draw.chance(0.4) ? draw.uniform(1e-12, 1e-7) : draw.uniform(0.01, 1.0);
        const Point2D u(std::cos(angle), std::sin(angle));
        const double r0 = draw.uniform(1, 500), r1 = draw.uniform(1, 500);
        const Point2D a(c.x - r0 * u.x, c.y - r0 * u.y), b(c.x + r1 * u.x, c.y + r1 * u.y);
        if (draw.chance(0.15))
            addSegment(in, a, c, k);
        else
            addSegment(in, a, b, k);
    }
    return in;
}

// Tiny segments, from a fraction of the tolerance to a few times it, and
// points about the tolerance apart, among a few long segments through them.
Input tinySegments(Draw& draw)
{
    Input in{{}, {}, repairTolerance(kExtent)};
    const double tol = in.tolerance;
    const Point2D c(draw.uniform(0, kExtent), draw.uniform(0, kExtent));
    const int count = 10 + draw.below(30);
    for (int k = 0; k < count; ++k) {
        const Point2D a(c.x + draw.uniform(-20, 20) * tol, c.y + draw.uniform(-20, 20) * tol);
        const double angle = draw.uniform(0, 2 * M_PI);
        const double l = draw.uniform(0.3, 3.0) * tol;
        addSegment(in, a, Point2D(a.x + l * std::cos(angle), a.y + l * std::sin(angle)), k);
    }
    for (int k = 0; k < 4; ++k) {
        const double angle = draw.uniform(0, M_PI);
        const Point2D u(std::cos(angle), std::sin(angle));
        const double h = draw.uniform(-10, 10) * tol;
        addSegment(in, along(c, u, -300, h), along(c, u, 300, h), 100 + k);
    }
    return in;
}

struct Family {
    const char* name;
    std::function<Input(Draw&)> make;
    int cases;
};

void PrintTo(const Family& f, std::ostream* os)
{
    *os << f.name;
}

class RepairPromises : public testing::TestWithParam<Family> {};

TEST_P(RepairPromises, HoldOnEveryInput)
{
    const Family& family = GetParam();
    std::size_t crossings = 0, splits = 0, merges = 0;
    for (int seed = 1; seed <= family.cases; ++seed) {
        Draw draw(static_cast<std::uint64_t>(seed) * 7919u + 17u);
        const Input in = family.make(draw);
        const ConstraintRepair r = repairConstraints(in.points, in.segments, in.tolerance);
        const std::vector<std::string> faults = faultsOf(in, r);
        ASSERT_TRUE(faults.empty()) << family.name << " seed " << seed << ": " << faults.front()
                                    << (faults.size() > 1 ? "; " + faults[1] : "");
        crossings += r.crossings.size();
        splits += r.splitSegments;
        merges += r.mergedPoints;
    }
    // The inputs are not trivially clean.
    EXPECT_GT(crossings + splits + merges, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeded, RepairPromises,
                         testing::Values(Family{"RandomSegments", randomSegments, 100},
                                         Family{"NearlyCollinearChains", nearlyCollinearChains, 300},
                                         Family{"ManyThroughOnePoint", manyThroughOnePoint, 100},
                                         Family{"TinySegments", tinySegments, 150}),
                         [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// ---- The merge on its own ------------------------------------------------------

// The groups by comparing every pair.
std::vector<int> mergeByAllPairs(const std::vector<Point2D>& points, double tolerance)
{
    std::vector<int> group(points.size());
    std::iota(group.begin(), group.end(), 0);
    const std::function<int(int)> root = [&](int i) { return group[i] == i ? i : group[i] = root(group[i]); };
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            const double dx = points[i].x - points[j].x, dy = points[i].y - points[j].y;
            if (std::fabs(dx) <= tolerance && dx * dx + dy * dy <= tolerance * tolerance) {
                const int a = root(static_cast<int>(i)), b = root(static_cast<int>(j));
                group[std::max(a, b)] = std::min(a, b);
            }
        }
    std::vector<int> representative(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        representative[i] = root(static_cast<int>(i));
    return representative;
}

TEST(MergeClosePoints, FindsTheGroupsOfEveryPairWithinTheTolerance)
{
    const double tol = 1e-6;
    std::vector<std::pair<std::string, std::vector<Point2D>>> sets;
    for (int seed = 1; seed <= 20; ++seed) {
        Draw draw(static_cast<std::uint64_t>(seed));
        std::vector<Point2D> vertical, diagonal, cluster, duplicates;
        const double x = draw.uniform(-1e3, 1e3);
        for (int k = 0; k < 300; ++k) {
            // Steps around the tolerance on one north-south line.
            vertical.emplace_back(x + (draw.chance(0.2) ? draw.uniform(-1, 1) * tol : 0.0),
                                  k * tol * draw.uniform(0.5, 1.5));
            const double s = k * draw.uniform(0.6, 1.1) * tol;
            diagonal.emplace_back(1000 + s, 2000 + s);
            cluster.emplace_back(draw.uniform(0, 8) * tol, draw.uniform(0, 8) * tol);
            duplicates.push_back(draw.chance(0.5) && !duplicates.empty() ? duplicates[draw.below(k)]
                                                                          : Point2D(draw.uniform(0, 20) * tol, 0.0));
        }
        // Points exactly the tolerance apart on x, and a hair more.
        std::vector<Point2D> edge{{0, 0}, {tol, 0}, {2 * tol + 1e-15, 0}, {0, tol}, {0, -tol * (1 + 1e-12)}};
        sets.insert(sets.end(), {{"vertical", vertical}, {"diagonal", diagonal}, {"cluster", cluster},
                                 {"duplicates", duplicates}, {"edge", edge}});
    }
    for (const auto& set : sets)
        EXPECT_EQ(mergeClosePoints(set.second, tol), mergeByAllPairs(set.second, tol)) << set.first;
}

// ---- Faults -----------------------------------------------------------------

// Coordinates whose differences overflow: the crossing cannot be a finite
// point. The repair names the two input segments and makes no point.
TEST(RepairFault, CrossingThatIsNotFiniteNamesTheTwoSegments)
{
    const double big = 1e308;
    const std::vector<Point2D> points{{0, 0}, {1, 0}, {-big, 0.5}, {big, 1.5}, {0.5, -big}, {1.5, big}};
    const ConstraintRepair r = repairConstraints(points, {{0, 1, 1}, {2, 3, 2}, {4, 5, 3}}, 1e-6);
    EXPECT_TRUE(r.faulted);
    EXPECT_FALSE(r.clean);
    EXPECT_EQ(r.faultSegmentA, 1u);
    EXPECT_EQ(r.faultSegmentB, 2u);
    for (const Point2D& p : r.added)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

} // namespace

} // namespace constraint_repair_property_test
