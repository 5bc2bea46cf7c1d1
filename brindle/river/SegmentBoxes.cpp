/*
 * Builds a tree of axis-aligned boxes over segment boxes and answers first-match and
 * nearest-segment queries by descending it. build keeps the segment boxes as level 0 and merges
 * each run of eight into one box on the next level, until a single root remains; child c of box p
 * lies at p*8+c one level down. firstSegment searches depth first in index order and prunes with a
 * caller's box test, while nearestSegment searches best first, ordered by a lower bound on
 * distance. The box tests widen each comparison by a small relative slack.
 */
#include "brindle/river/SegmentBoxes.h"

#include <algorithm>
#include <cmath>
#include <queue>

namespace {

constexpr std::size_t kFanOut = 8;

// Room left for rounding: a relative 1e-9 of the magnitudes involved.
double slack(double magnitude)
{
    // For a magnitude of 1000 the slack is 1e-9·1001, about 1.0e-6, so it grows with the
    // coordinates.
    return 1e-9 * (1.0 + magnitude);
}

double boxDistance(const SegmentBoxes::Box& box, Point2D p)
{
    // The distance is zero inside the box. For the box [0,2]×[0,2] and p = (5,1), dx is 3 and dy
    // is 0, giving 3.
    const double dx = std::max({box.minX - p.x, 0.0, p.x - box.maxX});
    const double dy = std::max({box.minY - p.y, 0.0, p.y - box.maxY});
    return std::sqrt(dx * dx + dy * dy);
}

double magnitudeOf(const SegmentBoxes::Box& box)
{
    return std::max({std::fabs(box.minX), std::fabs(box.minY), std::fabs(box.maxX), std::fabs(box.maxY)});
}

} // namespace

SegmentBoxes::Box SegmentBoxes::boxOf(Point2D a, Point2D b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

SegmentBoxes::Box SegmentBoxes::boxOf(const std::vector<Point2D>& points)
{
    // std::vector::at raises out_of_range for an empty list.
    Box box = boxOf(points.at(0), points.at(0));
    for (const Point2D& p : points) {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    }
    return box;
}

void SegmentBoxes::build(std::vector<Box> segments)
{
    // An empty input leaves no levels, so both queries return -1.
    if (segments.empty())
        return;
    levels_.push_back(std::move(segments));
    // For example, 100 segments give levels of 100, 13, 2 and 1 boxes.
    while (levels_.back().size() > 1) {
        const std::vector<Box>& below = levels_.back();
        std::vector<Box> above;
        above.reserve((below.size() + kFanOut - 1) / kFanOut);
        for (std::size_t i = 0; i < below.size(); i += kFanOut) {
            Box box = below[i];
            for (std::size_t k = i + 1; k < std::min(i + kFanOut, below.size()); ++k) {
                box.minX = std::min(box.minX, below[k].minX);
                box.minY = std::min(box.minY, below[k].minY);
                box.maxX = std::max(box.maxX, below[k].maxX);
                box.maxY = std::max(box.maxY, below[k].maxY);
            }
            above.push_back(box);
        }
        levels_.push_back(std::move(above));
    }
}

int SegmentBoxes::firstIn(std::size_t level, std::size_t index, const std::function<bool(const Box&)>& mayHold,
                          const std::function<bool(int)>& holds) const
{
    // Pruning happens here: when the caller's box test fails, nothing below this box is visited.
    if (!mayHold(levels_[level][index]))
        return -1;
    if (level == 0)
        return holds(static_cast<int>(index)) ? static_cast<int>(index) : -1;
    // The last parent may have fewer than eight children, so the range is cut at the size of the
    // level below.
    const std::size_t end = std::min((index + 1) * kFanOut, levels_[level - 1].size());
    for (std::size_t child = index * kFanOut; child < end; ++child) {
        const int found = firstIn(level - 1, child, mayHold, holds);
        if (found >= 0)
            return found;
    }
    return -1;
}

int SegmentBoxes::firstSegment(const std::function<bool(const Box&)>& mayHold,
                               const std::function<bool(int)>& holds) const
{
    if (levels_.empty())
        return -1;
    return firstIn(levels_.size() - 1, 0, mayHold, holds);
}

int SegmentBoxes::nearestSegment(Point2D p, const std::function<double(int)>& distance, double& best) const
{
    if (levels_.empty())
        return -1;
    struct Entry {
        double key;  // at most the distance of any segment in the box
        std::size_t level;
        std::size_t index;
        bool operator>(const Entry& o) const { return key > o.key; }
    };
    const auto lowerBound = [&](const Box& box) {
        const double d = boxDistance(box, p);
        // The slack is subtracted so that the key never exceeds the true distance of a segment
        // inside the box; this keeps the stop test below from skipping a nearer segment.
        return d - slack(std::fabs(p.x) + std::fabs(p.y) + d);
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const std::size_t top = levels_.size() - 1;
    open.push({lowerBound(levels_[top][0]), top, 0});
    int bestIndex = -1;
    best = 0.0;
    while (!open.empty()) {
        const Entry e = open.top();
        open.pop();
        // Once the smallest key exceeds the best distance found, no box left in the queue can hold
        // a nearer segment.
        if (bestIndex >= 0 && e.key > best)
            break;
        if (e.level == 0) {
            const int k = static_cast<int>(e.index);
            const double d = distance(k);
            // On equal distances the lower segment index wins, so the result does not depend on
            // queue order.
            if (bestIndex < 0 || d < best || (d == best && k < bestIndex)) {
                best = d;
                bestIndex = k;
            }
            continue;
        }
        const std::vector<Box>& below = levels_[e.level - 1];
        const std::size_t end = std::min((e.index + 1) * kFanOut, below.size());
        for (std::size_t child = e.index * kFanOut; child < end; ++child)
            open.push({lowerBound(below[child]), e.level - 1, child});
    }
    return bestIndex;
}

bool SegmentBoxes::within(const Box& box, Point2D p, double distance)
{
    const double d = boxDistance(box, p);
    // A point just outside the box by rounding still counts as within the distance.
    return d <= distance + slack(std::fabs(p.x) + std::fabs(p.y) + d);
}

bool SegmentBoxes::meets(const Box& box, const Box& b)
{
    const double room = slack(std::max(magnitudeOf(box), magnitudeOf(b)));
    // Boxes that only touch, or that are apart by less than the slack, count as meeting.
    return box.minX <= b.maxX + room && b.minX <= box.maxX + room && box.minY <= b.maxY + room &&
           b.minY <= box.maxY + room;
}

bool SegmentBoxes::reachesLine(const Box& box, Point2D p, Point2D d)
{
    const Point2D corners[4] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.minX, box.maxY},
                                {box.maxX, box.maxY}};
    double low = 0.0;
    double high = 0.0;
    double reach = 0.0;
    for (int c = 0; c < 4; ++c) {
        const Point2D v = corners[c] - p;
        // The cross product's sign tells which side of the line through p with direction d the
        // corner lies on. The line reaches the box when the corners' signs span zero, within a
        // tolerance scaled by |d.x|+|d.y|.
        const double side = d.x * v.y - d.y * v.x;
        low = c == 0 ? side : std::min(low, side);
        high = c == 0 ? side : std::max(high, side);
        reach = std::max({reach, std::fabs(v.x), std::fabs(v.y)});
    }
    const double tolerance = slack(reach + std::fabs(p.x) + std::fabs(p.y)) * (std::fabs(d.x) + std::fabs(d.y));
    return low <= tolerance && high >= -tolerance;
}
