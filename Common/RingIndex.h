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
//
// Where many edges share a row (spiky outlines, combs whose teeth span the
// whole height) the row alone leaves too many edges to replay. Each row is
// then split along x into slabs: the x-ranges where edges pass through the
// row (widened by a margin that covers the rounding of the crossing formula)
// are merged into groups, and between two groups lies a gap that no edge
// comes near. The ring walk gives one answer in the whole of a gap: the
// region is connected, holds no point of the ring, and every crossing that
// the walk computes for a point in it falls on the same side of the point as
// the exact crossing. A point in a gap takes the stored answer. For a point
// in a group the walk is split at a point q of the next gap on the same
// horizontal: the crossings of the point and of q differ only by the edge
// runs that pass through the group, so the point's answer is q's answer
// corrected by replaying those runs for both points. Slab rows join a power
// of two of the index rows, as many as an entry budget allows, and are halved
// (by exact comparison with a height) where a group keeps too many runs. A
// uniform bucket table per slab row leads to the first border at or above a
// point, or straight to the answer when the bucket lies within one gap.

#include "Common/Point2D.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rings {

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

    // True when classify() does not place p outside, or when p lies exactly
    // on an edge or a vertex of the ring (see Containment.h). Only the edges
    // near p are tested exactly, so the cost stays that of classify().
    bool contains(const Point2D& p) const;

    // Number of rows and of edge entries, for tests and benchmarks.
    int rowCount() const { return rows_; }
    std::size_t entryCount() const { return rowEdges_.size(); }
    // Number of rows whose points are looked up in slabs (the points of the
    // other rows replay all edges of their row).
    int slabRowCount() const;
    // The borders of the slabs that points at height y are looked up in, in
    // ascending order: for each group its lowest x and the next double above
    // its highest x. Empty when those points replay their row.
    std::vector<double> slabBorders(double y) const;
    // The heights at which rows are divided further (a point below the
    // height goes to the lower part).
    std::vector<double> slabSplits() const;

private:
    // The slabs of a row, or of a part of a row cut off by a split.
    struct SlabNode {
        double bucketScale;
        double split;               // with child: points below go to child, others to child + 1
        std::uint32_t child;        // 0: no split
        std::uint32_t buckets;      // 0 (and no split): replay the row
        std::uint32_t bucketStart;
        std::uint32_t borderStart;  // borders end with one at infinity
    };
    // A slab border. Even positions in a node start a group, odd ones end it.
    struct SlabBorder {
        double x;
        std::uint32_t list;  // start (at a group start) or end of the group's runs
        std::int32_t above;  // at a group end: the answer in the gap above
    };
    // A run of the ring through a group: the edge it starts with (the
    // position of its first vertex is kept apart, in slabEdgeStart_).
    struct SlabEdge {
        double xa;
        double ya;
        double xb;
        double yb;
    };
    // What building the slabs of one node needs besides the node.
    struct SlabBuild;

    int rowOf(double y) const;
    bool fillRows(int rows);
    void clearSlabs();
    void buildSlabs();
    void buildSlabNode(SlabBuild& build, std::uint32_t node, const std::vector<std::uint32_t>& edges, double bandLo,
                       double bandHi, double reachLo, double reachHi, int depth);
    std::size_t buildSlabLeaf(SlabBuild& build, std::uint32_t node, const std::vector<std::uint32_t>& edges,
                              double bandLo, double bandHi, double yRep);
    const SlabNode* leafOf(double y) const;
    template <bool Inclusive>
    int lookUp(const Point2D& p) const;
    template <bool Inclusive>
    int lookUpInRow(int r, double px, double py) const;
    int classifyInRow(int r, double px, double py) const;
    bool rowTouches(int r, double px, double py) const;
    int classifyByWholeWalk(double px, double py) const;
    std::uint32_t bucketOf(double x, const SlabNode& node) const
    {
        // Monotone in x, so the borders of a bucket follow those of every
        // earlier bucket.
        const double t = (x - xMin_) * node.bucketScale;
        if (!(t >= 0.0)) return 0;
        if (t >= static_cast<double>(node.buckets)) return node.buckets - 1;
        return static_cast<std::uint32_t>(t);
    }
    int chainAt(std::size_t a, double px, double py) const;
    int slabChainAt(std::uint32_t j, double px, double py) const;

    std::vector<double> xs_;
    std::vector<double> ys_;
    double yMin_ = 0.0;
    double rowScale_ = 0.0;
    int rows_ = 0;
    std::vector<std::uint32_t> rowStart_;
    std::vector<std::uint32_t> rowEdges_;

    double xMin_ = 0.0;
    int rootShift_ = 0;
    std::vector<SlabNode> slabNodes_;  // first one per 2^rootShift_ rows
    std::vector<std::uint32_t> buckets_;
    std::vector<SlabBorder> borders_;
    std::vector<SlabEdge> slabEdges_;
    std::vector<std::uint32_t> slabEdgeStart_;
};

// Polygon::contains of one polygon for many points: where the outer ring is
// long, its walk is replaced by the ring index, which answers the same. Inner
// rings are tested by the polygon itself.
class PolygonContainment {
public:
    // Rings with fewer entries are walked whole.
    static constexpr std::size_t kIndexedRingSize = 64;

    // Indexes the outer ring of the polygon as it stands.
    void build(const Polygon& polygon, const std::vector<PolygonNode>& nodes);

    // Polygon::contains (p, nodes) of the polygon given to build, whose ring
    // must not have changed since.
    bool contains(const Polygon& polygon, Point2D p, const std::vector<PolygonNode>& nodes) const;

private:
    RingIndex ring_;
    bool indexed_ = false;
};

// PolygonContainment for the polygons of a list, each index built on the
// first test of its polygon. The list and the node list must outlive it; a
// polygon whose ring changes must be told with ringChanged.
class PolygonListContainment {
public:
    PolygonListContainment(const std::vector<Polygon>& polygons, const std::vector<PolygonNode>& nodes);

    // Polygon::contains (p, nodes) of polygon k of the list.
    bool contains(std::size_t k, Point2D p);

    // Polygon k's ring has changed: its index is built anew on its next test.
    void ringChanged(std::size_t k);

private:
    const std::vector<Polygon>& polygons_;
    const std::vector<PolygonNode>& nodes_;
    std::vector<std::unique_ptr<PolygonContainment>> rings_;
};

} // namespace rings

