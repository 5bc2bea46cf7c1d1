#pragma once
// Row index over the edges of one polygon ring, for fast point-in-ring tests.
//
// The ring test of Polygon walks every edge of the ring. For a boundary with
// tens of thousands of vertices and tens of millions of elevation points that
// walk dominates the run. Only edges whose y-range holds the point's y can
// change the outcome of that walk, so the index files every edge under the
// horizontal rows that its y-range covers and replays the walk only over the
// edges of the point's row. The answer is the same, bit for bit, as the one
// of the full walk: the same comparisons and the same crossing formula run on
// the same edges; the edges that are skipped are exactly those that the full
// walk passes over without effect.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <cstdint>
#include <vector>

namespace snipwell {

class RingIndex {
public:
    RingIndex() = default;

    // Builds the index for the ring of the polygon. Rings that the index does
    // not cover (fewer than three distinct vertices, all vertices on one
    // horizontal line) are left to the polygon's own test.
    void build(const Polygon& polygon, const std::vector<PolygonNode>& nodes);

    // True when classify() may be used instead of the polygon's ring test.
    bool covers() const { return rows_ > 0; }

    // 1 inside, 0 on the ring, -1 outside: the result of the polygon's ring
    // test (classifyPoint) for the ring given to build().
    int classify(const Point2D& p) const;

    // Number of rows and of edge entries, for tests and benchmarks.
    int rowCount() const { return rows_; }
    std::size_t entryCount() const { return rowEdges_.size(); }

private:
    int rowOf(double y) const;
    bool fillRows(int rows);

    std::vector<double> xs_;
    std::vector<double> ys_;
    double yMin_ = 0.0;
    double rowScale_ = 0.0;
    int rows_ = 0;
    std::vector<std::uint32_t> rowStart_;
    std::vector<std::uint32_t> rowEdges_;
};

} // namespace snipwell
