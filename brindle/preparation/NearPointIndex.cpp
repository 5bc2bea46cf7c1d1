#include "brindle/preparation/NearPointIndex.h"

#include <climits>
#include <cmath>
#include <unordered_set>

namespace {

// Square coordinate of v, clamped so that the mapping stays monotone.
std::int64_t squareCoordinate(double v, double side)
{
    const double q = std::floor(v / side);
    constexpr double limit = 1073741824.0;  // 2^30
    if (!(q > -limit))
        return -static_cast<std::int64_t>(limit);
    if (!(q < limit))
        return static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(q);
}

std::uint64_t squareKey(std::int64_t i, std::int64_t j)
{
    return (static_cast<std::uint64_t>(i + 2147483648LL) << 32) | static_cast<std::uint64_t>(j + 2147483648LL);
}

} // namespace

NearPointIndex::NearPointIndex(const BaseGrid& pointGrid, const std::vector<OriginalPoint>& points,
                               const std::vector<Point2D>& vertices, double searchDistance)
    : points_(points), reach_(searchDistance * searchDistance), side_(std::fabs(searchDistance))
{
    if (!(reach_ > 0.0))
        return;
    // The squares that any query looks at.
    std::unordered_set<std::uint64_t> wanted;
    for (const Point2D& v : vertices) {
        std::int64_t i0, i1, j0, j1;
        squareRange(v, i0, i1, j0, j1);
        for (std::int64_t i = i0; i <= i1; ++i)
            for (std::int64_t j = j0; j <= j1; ++j)
                wanted.insert(squareKey(i, j));
    }
    for (std::size_t c = 0; c < pointGrid.size(); ++c) {
        const std::vector<BaseGridEntry>& entries = pointGrid[c].entries;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const Point2D p = points[static_cast<std::size_t>(entries[k].index)].position;
            const std::uint64_t key = squareKey(squareCoordinate(p.x, side_), squareCoordinate(p.y, side_));
            if (wanted.count(key) != 0)
                squares_[key].push_back(
                    Entry{entries[k].index, static_cast<std::int32_t>(c), static_cast<std::int32_t>(k)});
        }
    }
}

void NearPointIndex::squareRange(Point2D v, std::int64_t& i0, std::int64_t& i1, std::int64_t& j0,
                                 std::int64_t& j1) const
{
    // A point closer than the side differs from v by less than the side in
    // each coordinate, so its square lies between those of v - side and v + side.
    i0 = squareCoordinate(v.x - side_, side_);
    i1 = squareCoordinate(v.x + side_, side_);
    j0 = squareCoordinate(v.y - side_, side_);
    j1 = squareCoordinate(v.y + side_, side_);
}

int NearPointIndex::firstNear(Point2D v, const std::vector<int>& cells) const
{
    if (!(reach_ > 0.0))
        return -1;
    std::int64_t i0, i1, j0, j1;
    squareRange(v, i0, i1, j0, j1);
    int bestRank = INT_MAX;
    int bestOrder = INT_MAX;
    int best = -1;
    for (std::int64_t i = i0; i <= i1; ++i) {
        for (std::int64_t j = j0; j <= j1; ++j) {
            const auto found = squares_.find(squareKey(i, j));
            if (found == squares_.end())
                continue;
            for (const Entry& e : found->second) {
                int rank = INT_MAX;
                for (std::size_t r = 0; r < cells.size(); ++r) {
                    if (cells[r] == e.cell) {
                        rank = static_cast<int>(r);
                        break;
                    }
                }
                if (rank == INT_MAX || rank > bestRank || (rank == bestRank && e.order >= bestOrder))
                    continue;
                if ((points_[static_cast<std::size_t>(e.point)].position - v).squaredLength() < reach_) {
                    bestRank = rank;
                    bestOrder = e.order;
                    best = e.point;
                }
            }
        }
    }
    return best;
}
