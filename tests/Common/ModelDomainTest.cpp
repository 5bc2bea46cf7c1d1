// The nesting order of the rings and the answers about points hold at any
// coordinate: near the origin, at UTM coordinates and near the coordinate
// limit of a billion metres. Areas are worked out by hand from the rings.

#include "Common/ModelDomain.h"

#include "support/NearLinePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <string>
#include <vector>

namespace model_domain_test {

namespace {

std::vector<Point2D> moved(std::vector<Point2D> points, Point2D by)
{
    for (Point2D& p : points)
        p = p + by;
    return points;
}

std::vector<Point2D> rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

class ModelDomainAtAnyOrigin : public testing::TestWithParam<Point2D> {};

// A block of 40 m x 30 m with a courtyard of 38 m x 28 m in a boundary of
// 60 m x 50 m: 3000 - 1200 + 1064.
TEST_P(ModelDomainAtAnyOrigin, ThinBlockKeepsItsCourtyard)
{
    const Point2D o = GetParam();
    ModelDomain domain;
    ASSERT_TRUE(domain.add(DomainRole::Boundary, moved(rect(-10, -10, 50, 40), o)));
    ASSERT_TRUE(domain.add(DomainRole::Hole, moved(rect(0, 0, 40, 30), o)));
    ASSERT_TRUE(domain.add(DomainRole::Courtyard, moved(rect(1, 1, 39, 29), o)));
    domain.finish();
    EXPECT_DOUBLE_EQ(domain.ringArea(0), 3000.0);
    EXPECT_DOUBLE_EQ(domain.ringArea(1), 1200.0);
    EXPECT_DOUBLE_EQ(domain.ringArea(2), 1064.0);
    EXPECT_NEAR(domain.area(), 2864.0, 1e-6);

    struct Expected {
        Point2D p;
        bool inDomain;
        int ring;
    };
    for (const Expected& e : {Expected{{20, 15}, true, 2}, Expected{{0.5, 15}, false, 1},
                              Expected{{20, 29.5}, false, 1}, Expected{{-5, -5}, true, 0},
                              Expected{{45, 35}, true, 0}, Expected{{55, 15}, false, -1}}) {
        const ModelDomain::Place place = domain.locate(e.p + o);
        EXPECT_EQ(place.inDomain, e.inDomain) << e.p;
        EXPECT_EQ(place.ring, e.ring) << e.p;
        EXPECT_EQ(domain.contains(e.p + o), e.inDomain) << e.p;
    }
}

// A turned house whose ring has one more node (on an edge) than its
// courtyard, which has the same outline: the courtyard counts as inside the
// house, so the whole house is domain. The corners lie on whole metres, so
// the two rings enclose exactly 400 m² each at any origin.
TEST_P(ModelDomainAtAnyOrigin, CourtyardTheSizeOfItsHouseCountsAsInsideIt)
{
    const Point2D o = GetParam();
    const std::vector<Point2D> courtyard = {{0, 0}, {16, 12}, {4, 28}, {-12, 16}};
    const std::vector<Point2D> house = {{0, 0}, {8, 6}, {16, 12}, {4, 28}, {-12, 16}};
    for (const bool houseFirst : {true, false}) {
        ModelDomain domain;
        ASSERT_TRUE(domain.add(DomainRole::Boundary, moved(rect(-20, -10, 30, 40), o)));
        if (houseFirst) {
            ASSERT_TRUE(domain.add(DomainRole::Hole, moved(house, o)));
        }
        ASSERT_TRUE(domain.add(DomainRole::Courtyard, moved(courtyard, o)));
        if (!houseFirst) {
            ASSERT_TRUE(domain.add(DomainRole::Hole, moved(house, o)));
        }
        domain.finish();
        EXPECT_DOUBLE_EQ(domain.ringArea(1), 400.0);
        EXPECT_DOUBLE_EQ(domain.ringArea(2), 400.0);
        EXPECT_TRUE(domain.contains(Point2D(2, 14) + o));
        EXPECT_EQ(domain.locate(Point2D(2, 14) + o).ring, houseFirst ? 2 : 1);
        EXPECT_NEAR(domain.area(), 2500.0, 1e-6);
    }
}

// A house of 20 m x 14 m in a yard drawn as a courtyard around it, the yard
// in no house: the house is no domain, its smaller ring decides.
TEST_P(ModelDomainAtAnyOrigin, SmallestRingDecides)
{
    const Point2D o = GetParam();
    ModelDomain domain;
    ASSERT_TRUE(domain.add(DomainRole::Boundary, moved(rect(0, 0, 50, 40), o)));
    ASSERT_TRUE(domain.add(DomainRole::Courtyard, moved(rect(10, 10, 40, 30), o)));
    ASSERT_TRUE(domain.add(DomainRole::Hole, moved(rect(15, 13, 35, 27), o)));
    // A second boundary overlapping the first, and one inside the house.
    ASSERT_TRUE(domain.add(DomainRole::Boundary, moved(rect(30, 0, 80, 40), o)));
    ASSERT_TRUE(domain.add(DomainRole::Boundary, moved(rect(20, 15, 30, 25), o)));
    domain.finish();
    EXPECT_NEAR(domain.area(), 3200.0 - 280.0, 1e-6);
    EXPECT_FALSE(domain.contains(Point2D(25, 20) + o));
    EXPECT_EQ(domain.locate(Point2D(25, 20) + o).ring, 2);
    EXPECT_TRUE(domain.contains(Point2D(12, 12) + o));
    EXPECT_EQ(domain.locate(Point2D(12, 12) + o).ring, 1);
    EXPECT_TRUE(domain.contains(Point2D(45, 35) + o));
    EXPECT_FALSE(domain.contains(Point2D(85, 35) + o));
}

// A house and a courtyard of 126 m² each (base 18 m on y = 19, height
// 14 m) that overlap in a triangle of 87.5 m² up to the crossing of their
// edges at (163/6, 92/3), in an L of 769 m². Both rings hold that crossing
// as a node, rounded to the coordinates where the rings lie (by up to
// 6e-8 m near a billion metres, a few billionths of their areas): they
// still tie, the courtyard counts as inside, and only the house's other
// 38.5 m² are no domain. A courtyard 7 cm² larger (its corner at x = 41.001)
// is larger at any origin: the house counts as inside it, and the whole
// house is no domain.
TEST_P(ModelDomainAtAnyOrigin, HouseAndCourtyardOfEqualAreaTieWhereverTheirCrossingIsRounded)
{
    const Point2D o = GetParam();
    const Point2D crossing = Point2D(163.0 / 6.0, 92.0 / 3.0) + o;
    struct Case {
        double corner;  // x of the courtyard's right corner
        bool tie;
    };
    for (const Case c : {Case{41, true}, Case{41.001, false}}) {
        SCOPED_TRACE(c.corner);
        ModelDomain domain;
        ASSERT_TRUE(domain.add(DomainRole::Boundary,
                               moved({{15, 15}, {45, 15}, {45, 35}, {28, 35}, {28, 48}, {15, 48}}, o)));
        std::vector<Point2D> courtyard = moved({{28, 33}, {c.corner, 19}, {38, 19}, {23, 19}}, o);
        courtyard.push_back(crossing);
        std::vector<Point2D> house = moved({{20, 19}, {23, 19}, {38, 19}}, o);
        house.push_back(crossing);
        house.push_back(Point2D(25, 33) + o);
        ASSERT_TRUE(domain.add(DomainRole::Courtyard, courtyard));
        ASSERT_TRUE(domain.add(DomainRole::Hole, house));
        domain.finish();
        EXPECT_NEAR(domain.area(), c.tie ? 769 - 38.5 : 769 - 126, 0.5);
        // In the overlap, in the house only, in the courtyard only.
        EXPECT_EQ(domain.contains(Point2D(29, 23) + o), c.tie);
        EXPECT_EQ(domain.locate(Point2D(29, 23) + o).ring, c.tie ? 1 : 2);
        EXPECT_FALSE(domain.contains(Point2D(21, 20) + o));
        EXPECT_TRUE(domain.contains(Point2D(39, 20) + o));
    }
}

INSTANTIATE_TEST_SUITE_P(Origins, ModelDomainAtAnyOrigin,
                         testing::Values(Point2D(0, 0), Point2D(512345.67, 5412345.89),
                                         Point2D(9.9e8 + 0.3, -9.9e8 - 0.7), Point2D(990000056, -990000303)),
                         [](const testing::TestParamInfo<Point2D>& info) {
                             return std::string(info.index == 0   ? "NearTheOrigin"
                                                : info.index == 1 ? "AtUtmCoordinates"
                                                : info.index == 2 ? "NearABillionMetres"
                                                                  : "AtTheBlocksPlace");
                         });

// The nesting order of rings given by role, area and outline length: the
// boundaries first, then larger rings first; rings of equal area tie in runs
// (a ring ties with the next smaller one of equal area, and so on), and in a
// tie holes come before courtyards. A courtyard 12 um2 larger than a house of
// 100 m2 (40 m of outline each, about 9.6 um2 allowed) is larger; a wall
// between the two, of equal area with each, makes one tie of all three.
TEST(NestingOrder, RingsOfEqualAreaTieInRuns)
{
    const NestingRing boundary{DomainRole::Boundary, 50.0, 30.0};
    const NestingRing house{DomainRole::Hole, 100.0, 40.0};
    const NestingRing courtyard{DomainRole::Courtyard, 100.0 + 12e-6, 40.0};
    const NestingRing wall{DomainRole::Hole, 100.0 + 6e-6, 40.0};
    const NestingRing shed{DomainRole::Hole, 20.0, 18.0};
    ASSERT_FALSE(equalRingAreas(courtyard.area, courtyard.perimeter, house.area, house.perimeter));
    struct Case {
        const char* name;
        std::vector<NestingRing> rings;
        std::vector<int> ranks, ties;
    };
    const std::vector<Case> cases = {
        {"HouseInALargerCourtyard", {house, courtyard, boundary}, {2, 1, 0}, {2, 1, 0}},
        {"WallBetweenThem", {house, courtyard, boundary, wall}, {2, 3, 0, 1}, {1, 1, 0, 1}},
        {"ShedBelowTheTie", {shed, courtyard, wall, house}, {3, 2, 0, 1}, {1, 0, 0, 0}},
        {"CourtyardAsLargeAsItsHouse", {NestingRing{DomainRole::Courtyard, 100.0, 40.0}, house}, {1, 0}, {0, 0}},
        {"TwoEqualHouses", {house, house}, {0, 1}, {0, 0}},
        {"None", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<NestingPlace> places = nestingOrder(c.rings);
        std::vector<int> ranks, ties;
        for (const NestingPlace& place : places) {
            ranks.push_back(place.rank);
            ties.push_back(place.tie);
        }
        EXPECT_EQ(ranks, c.ranks) << c.name;
        EXPECT_EQ(ties, c.ties) << c.name;
    }
}

// An edge walked there and back adds nothing, however the ray meets it.
TEST(ModelDomain, EdgeWalkedThereAndBackCountsNot)
{
    ModelDomain domain;
    // A square with a spike to (25, 5) and back.
    ASSERT_TRUE(domain.add(DomainRole::Boundary,
                           {{0, 0}, {10, 0}, {10, 5}, {25, 5.3}, {10, 5}, {10, 10}, {0, 10}}));
    domain.finish();
    for (double y = 0.05; y < 10.0; y += 0.1) {
        EXPECT_TRUE(domain.contains(Point2D(5, y))) << y;
        EXPECT_FALSE(domain.contains(Point2D(15, y))) << y;
    }
}

// Points within rounding of a boundary's edge of a kilometre at the far
// place of a model, on the grid of the doubles there: each is domain exactly
// when it lies inside the ring, whichever way the ring runs round and
// whichever end the edge is given from. A plain cross product of doubles
// comes out 0 for many of them.
TEST(ModelDomain, PointsWithinRoundingOfAnEdgeFarFromTheOrigin)
{
    const Point2D o(-729999999.875, 610000000.0);
    const Point2D a = o;
    const Point2D b = o + Point2D(1000.1, 0.3);
    const Point2D c = o + Point2D(13.7, 811.9);
    const std::vector<nearline::Beside> points = nearline::pointsBeside(b, c);
    int plainZero = 0;
    for (const bool reversed : {false, true}) {
        ModelDomain domain;
        ASSERT_TRUE(domain.add(DomainRole::Boundary, reversed ? std::vector<Point2D>{a, c, b}
                                                              : std::vector<Point2D>{a, b, c}));
        domain.finish();
        for (const nearline::Beside& q : points) {
            // a, b, c run counter-clockwise: inside lies left of b to c.
            EXPECT_EQ(domain.contains(q.p), q.side > 0)
                << std::setprecision(17) << q.p.x << " " << q.p.y << (reversed ? " reversed" : "");
            const double plain = (c.x - b.x) * (q.p.y - b.y) - (c.y - b.y) * (q.p.x - b.x);
            plainZero += plain == 0.0 ? 1 : 0;
        }
    }
    EXPECT_GT(plainZero, 0);
}

} // namespace

} // namespace model_domain_test
