/*
 * Translates the hard input into points and segments for repairConstraints and maps its repair
 * back onto pos and connectB: each node's representative and Coincident mark, the new crossing
 * nodes, and per column of connectB its pieces with a Split or Merged mark. Columns from a node to
 * itself are marked Degenerate and never handed on. Each segment carries its column number as
 * code, so pieces and faults can be traced back to connectB.
 */
#include "platform/cm2/detail/Conflicts.h"

#include "Common/ConstraintRepair.h"

namespace cm2 {
namespace detail {

Resolution resolveConflicts(const DoubleMat& pos, const UIntMat& connectB, double tolerance, HardEntities& result)
{
    const std::size_t n = pos.cols();
    const std::size_t e = connectB.cols();
    result.nodes.assign(n, Drop::Kept);
    result.edges.assign(e, Drop::Kept);

    std::vector<Point2D> points;
    points.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
        points.emplace_back(pos(0, v), pos(1, v));
    }
    std::vector<RepairSegment> segments;
    segments.reserve(e);
    for (std::size_t j = 0; j < e; ++j) {
        // Skipping these columns means segment indices no longer match column numbers; code keeps
        // the column.
        if (connectB(0, j) == connectB(1, j)) {
            result.edges[j] = Drop::Degenerate;
            continue;
        }
        segments.push_back({static_cast<int>(connectB(0, j)), static_cast<int>(connectB(1, j)), static_cast<int>(j)});
    }
    const ConstraintRepair repair = repairConstraints(points, segments, tolerance);

    Resolution resolution;
    resolution.clean = repair.clean;
    resolution.unresolved[0] = repair.unresolvedAt.x;
    resolution.unresolved[1] = repair.unresolvedAt.y;
    // Returns before representative, crossings and pieces are filled, leaving every node Kept.
    if (repair.faulted) {
        resolution.faulted = true;
        // The fault indices refer to the segments handed in, so their code gives the columns of
        // connectB.
        resolution.faultEdges[0] = static_cast<std::size_t>(segments[repair.faultSegmentA].code);
        resolution.faultEdges[1] = static_cast<std::size_t>(segments[repair.faultSegmentB].code);
        return resolution;
    }
    resolution.representative.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
        resolution.representative[v] = static_cast<unsigned>(repair.representative[v]);
        if (repair.representative[v] != static_cast<int>(v)) {
            result.nodes[v] = Drop::Coincident;
        }
    }
    for (std::size_t k = 0; k < repair.added.size(); ++k) {
        resolution.crossings.push_back(repair.added[k].x);
        resolution.crossings.push_back(repair.added[k].y);
        // Crossing k is node n + k; it counts as kept only when it is its own representative.
        resolution.crossingKept.push_back(repair.representative[n + k] == static_cast<int>(n + k) ? 1u : 0u);
    }

    // The pieces come in column order; count them per column.
    std::vector<std::size_t> count(e, 0);
    for (const RepairSegment& piece : repair.segments) {
        ++count[static_cast<std::size_t>(piece.code)];
    }
    // Prefix sums: counts 1, 3, 0 give pieceStart 0, 1, 4, 4.
    resolution.pieceStart.assign(e + 1, 0);
    for (std::size_t j = 0; j < e; ++j) {
        resolution.pieceStart[j + 1] = resolution.pieceStart[j] + count[j];
    }
    resolution.pieces.reserve(2 * repair.segments.size());
    for (const RepairSegment& piece : repair.segments) {
        resolution.pieces.push_back(static_cast<unsigned>(piece.first));
        resolution.pieces.push_back(static_cast<unsigned>(piece.second));
    }
    for (std::size_t j = 0; j < e; ++j) {
        // Degenerate columns also have no pieces; skipping them keeps that reason from becoming
        // Merged.
        if (result.edges[j] != Drop::Kept) {
            continue;
        }
        // One piece whose ends differ from the column's (an end merged away) also counts as Split.
        if (count[j] == 0) {
            result.edges[j] = Drop::Merged;
        } else if (count[j] > 1 || resolution.pieces[2 * resolution.pieceStart[j]] != connectB(0, j) ||
                   resolution.pieces[2 * resolution.pieceStart[j] + 1] != connectB(1, j)) {
            result.edges[j] = Drop::Split;
        }
    }
    return resolution;
}

} // namespace detail
} // namespace cm2
