#include "Common/ConstraintRepair.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

// Found by argument lookup, so in the namespace of RepairSegment.
inline bool operator==(const RepairSegment& a, const RepairSegment& b)
{
    return a.first == b.first && a.second == b.second && a.code == b.code;
}

inline std::ostream& operator<<(std::ostream& os, const RepairSegment& s)
{
    return os << s.first << "->" << s.second << " #" << s.code;
}

namespace constraint_repair_test {

namespace {

struct RepairCase {
    const char* name;
    std::vector<Point2D> points;
    std::vector<RepairSegment> segments;
    // Expected: representative per point (input and added), the added
    // points, the pieces (with their input segment) and the counts.
    std::vector<int> representative;
    std::vector<Point2D> added;
    std::vector<RepairSegment> pieces;
    std::vector<std::size_t> origin;
    std::size_t merged;
    std::size_t split;
};

void PrintTo(const RepairCase& c, std::ostream* os)
{
    *os << c.name;
}

class Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Repair, ResolvesAsWorkedOutByHand)
{
    const RepairCase& c = GetParam();
    const ConstraintRepair r = repairConstraints(c.points, c.segments, 1e-6);
    EXPECT_TRUE(r.clean);
    EXPECT_EQ(r.representative, c.representative);
    ASSERT_EQ(r.added.size(), c.added.size());
    for (std::size_t k = 0; k < c.added.size(); ++k) {
        EXPECT_NEAR(r.added[k].x, c.added[k].x, 1e-12);
        EXPECT_NEAR(r.added[k].y, c.added[k].y, 1e-12);
    }
    EXPECT_EQ(r.segments, c.pieces);
    EXPECT_EQ(r.origin, c.origin);
    EXPECT_EQ(r.mergedPoints, c.merged);
    EXPECT_EQ(r.splitSegments, c.split);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Repair,
    testing::Values(
        RepairCase{"CleanInputStaysAsItIs",
                   {{0, 0}, {4, 0}, {4, 3}, {1, 1}},
                   {{0, 1, 7}, {1, 2, 7}, {2, 0, 7}},
                   {0, 1, 2, 3},
                   {},
                   {{0, 1, 7}, {1, 2, 7}, {2, 0, 7}},
                   {0, 1, 2},
                   0,
                   0},
        // Points 1e-7 apart merge into the first; 1e-5 apart they stay.
        RepairCase{"PointsWithinTheToleranceMergeIntoTheFirst",
                   {{0, 0}, {4, 0}, {4, 1e-7}, {0, 4}, {0, 4 + 1e-5}},
                   {{0, 1, 1}, {2, 3, 2}, {4, 1, 3}},
                   {0, 1, 1, 3, 4},
                   {},
                   {{0, 1, 1}, {1, 3, 2}, {4, 1, 3}},
                   {0, 1, 2},
                   1,
                   0},
        // A node 1e-7 beside a segment splits it; one 1e-5 beside does not.
        RepairCase{"SegmentThroughANodeIsSplitThereKeepingDirectionAndCode",
                   {{10, 0}, {0, 0}, {4, 1e-7}, {6, 1e-5}},
                   {{0, 1, 5}},
                   {0, 1, 2, 3},
                   {},
                   {{0, 2, 5}, {2, 1, 5}},
                   {0, 0},
                   0,
                   1},
        // Crossing at (2, 1), solved by hand; both split at one new point.
        RepairCase{"CrossingSegmentsAreSplitAtANewPoint",
                   {{0, 0}, {4, 2}, {0, 2}, {4, 0}},
                   {{0, 1, 1}, {2, 3, 2}},
                   {0, 1, 2, 3, 4},
                   {{2, 1}},
                   {{0, 4, 1}, {4, 1, 1}, {2, 4, 2}, {4, 3, 2}},
                   {0, 0, 1, 1},
                   0,
                   2},
        // Two segments on one line overlapping: each split at the other's
        // inner end.
        RepairCase{"OverlappingSegmentsSplitAtEachOthersEnds",
                   {{0, 0}, {6, 0}, {2, 0}, {9, 0}},
                   {{0, 1, 1}, {2, 3, 2}},
                   {0, 1, 2, 3},
                   {},
                   {{0, 2, 1}, {2, 1, 1}, {2, 1, 2}, {1, 3, 2}},
                   {0, 0, 1, 1},
                   0,
                   2},
        // Two streets on nearly one line that overlap: each end lies within
        // 1e-14 of the other's line, on opposite sides, so the two cross
        // there (exactly) at a tiny angle. They share the overlap from A to
        // C: each is split at the other's inner end, and no point is made.
        RepairCase{"NearlyCollinearOverlapSharesItsPieces",
                   {{47.85882352941176, 47.705882352941174}, {96, 71}, {72.29411764705883, 59.529411764705884},
                    {3, 26}},
                   {{0, 1, 2}, {2, 3, 3}},
                   {0, 1, 2, 3},
                   {},
                   {{0, 2, 2}, {2, 1, 2}, {2, 0, 3}, {0, 3, 3}},
                   {0, 0, 1, 1},
                   0,
                   2},
        // A triangle of sides 1.15e-6, each corner 0.996e-6 from the opposite
        // side: every split puts a corner back on a piece. The walks come
        // back to their points, so the three merge into the first, and both
        // segments are gone.
        RepairCase{"TriangleJustOverTheToleranceMergesIntoOnePoint",
                   {{0, 0}, {1.15e-6, 0}, {0.575e-6, 0.9959292143521045e-6}},
                   {{0, 1, 1}, {1, 2, 2}},
                   {0, 0, 0},
                   {},
                   {},
                   {},
                   2,
                   2},
        // A spike: the ring folds back on itself; the tip lies on a later side.
        RepairCase{"SpikeTipOnTheRingsLaterSide",
                   {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {2, 10}, {0, 10}},
                   {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 3, 1}, {3, 5, 1}, {5, 0, 1}},
                   {0, 1, 2, 3, 4, 5},
                   {},
                   {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}},
                   {0, 1, 2, 3, 4, 5, 5, 6},
                   0,
                   1},
        // A segment whose two ends merge is gone.
        RepairCase{"SegmentWhoseEndsMergeIsDropped",
                   {{0, 0}, {1e-7, 0}, {5, 5}},
                   {{0, 1, 1}, {1, 2, 2}},
                   {0, 0, 2},
                   {},
                   {{0, 2, 2}},
                   {1},
                   1,
                   0}),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

TEST(RepairTolerance, MicrometreOrABillionthOfTheExtent)
{
    EXPECT_EQ(repairTolerance(100.0), 1e-6);
    EXPECT_EQ(repairTolerance(1e4), 1e-5);
}

} // namespace

} // namespace constraint_repair_test
