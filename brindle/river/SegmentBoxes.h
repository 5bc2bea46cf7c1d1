#pragma once
// Bounding boxes over the segments of a polyline, in a hierarchy of runs of
// consecutive segments (a digitised line keeps its neighbouring segments
// close together, so the box of a run stays small). The searches of a station
// line go through it: the first segment in node order that passes a test,
// and the nearest segment to a point. Each search visits only the boxes that
// may hold an answer and gives what the plain walk over all segments in node
// order gives.

#include "Common/Point2D.h"

#include <functional>
#include <vector>

class SegmentBoxes {
public:
    struct Box {
        double minX, minY, maxX, maxY;
    };

    // The boxes of the segments (node k to node k + 1) of the nodes.
    template <typename Node>
    explicit SegmentBoxes(const std::vector<Node>& nodes)
    {
        std::vector<Box> segments;
        for (std::size_t k = 0; k + 1 < nodes.size(); ++k)
            segments.push_back(boxOf(nodes[k], nodes[k + 1]));
        build(std::move(segments));
    }

    std::size_t segmentCount() const { return levels_.empty() ? 0 : levels_.front().size(); }

    // The lowest segment index for which holds(k) is true, or -1. mayHold(box)
    // must be true for the box of every run that holds such a segment; runs
    // whose box it rejects are passed over whole.
    int firstSegment(const std::function<bool(const Box&)>& mayHold, const std::function<bool(int)>& holds) const;

    // The segment of the smallest distance(k) from p, the lowest index among
    // equal distances; -1 without segments. distance(k) is never below the
    // distance of p from the segment's box.
    int nearestSegment(Point2D p, const std::function<double(int)>& distance, double& best) const;

    // Tests for mayHold: the box comes closer to p than the distance; the box
    // meets the box b; the box reaches the line through p along direction d
    // (or lies on it). Each is generous by a relative 1e-9, so rounding in the
    // exact test of a segment never loses an answer.
    static bool within(const Box& box, Point2D p, double distance);
    static bool meets(const Box& box, const Box& b);
    static bool reachesLine(const Box& box, Point2D p, Point2D d);

    static Box boxOf(Point2D a, Point2D b);
    static Box boxOf(const std::vector<Point2D>& points);

private:
    void build(std::vector<Box> segments);
    int firstIn(std::size_t level, std::size_t index, const std::function<bool(const Box&)>& mayHold,
                const std::function<bool(int)>& holds) const;

    // levels_[0] the segments, levels_[l + 1][i] the box of the runs
    // kFanOut * i to kFanOut * i + kFanOut - 1 of level l.
    std::vector<std::vector<Box>> levels_;
};
