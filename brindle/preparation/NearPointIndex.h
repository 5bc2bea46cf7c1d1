#pragma once
// Finds, for a vertex, the elevation point that a walk over given base-grid
// cells (in their order, each cell's points in binning order) meets first
// among those closer than a search distance. Only the squares of side equal
// to the search distance around the vertices named at construction are
// indexed, so the walk over whole cells is replaced by a look at a few short
// lists.

#include "Common/Point2D.h"
#include "brindle/preparation/BaseGrid.h"
#include "brindle/readers/NodeFileReader.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class NearPointIndex {
public:
    NearPointIndex(const BaseGrid& pointGrid, const std::vector<OriginalPoint>& points,
                   const std::vector<Point2D>& vertices, double searchDistance);

    // The index of the first point within the search distance of v in the walk
    // over cells, or -1. v must be one of the vertices given at construction.
    int firstNear(Point2D v, const std::vector<int>& cells) const;

private:
    struct Entry {
        std::int32_t point;
        std::int32_t cell;
        std::int32_t order;  // position of the point in its cell's list
    };
    void squareRange(Point2D v, std::int64_t& i0, std::int64_t& i1, std::int64_t& j0, std::int64_t& j1) const;

    const std::vector<OriginalPoint>& points_;
    double reach_;   // squared search distance
    double side_;    // side of the squares
    std::unordered_map<std::uint64_t, std::vector<Entry>> squares_;
};
