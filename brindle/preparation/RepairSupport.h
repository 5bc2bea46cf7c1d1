#pragma once
// Helpers shared by the repair passes.

#include "Common/BoundingBox.h"
#include "Common/LineSegment.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/geometry/AidGrid.h"
#include "brindle/preparation/CellEntries.h"
#include "brindle/preparation/PolygonRepair.h"
#include "brindle/preparation/SpacingParameters.h"
#include "brindle/readers/PolygonFileReader.h"
#include "brindle/services/ParallelLoops.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Ground-type, kalvor and resolution areas take no part in the searches and
// the merge.
inline bool takesPartInRepair(const Polygon& polygon)
{
    return polygon.type != PolygonGroundType && polygon.type != PolygonKalvorArea &&
           polygon.type != PolygonResolutionArea;
}

// The start of every search and merge: empties every polygon's queued
// insertions and calls visit(u, polygon) for each polygon u that takes part,
// in list order.
template <class Visit>
void forEachRepairPolygon(PolygonFileReader& reader, Visit&& visit)
{
    const int polygonCount = static_cast<int>(reader.polygons.size());
    for (int u = 0; u < polygonCount; ++u) {
        Polygon& polygon = reader.polygons[static_cast<std::size_t>(u)];
        polygon.insertions.clear();
        if (takesPartInRepair(polygon))
            visit(u, polygon);
    }
}

// True when the end-point boxes of the two segments lie more than gap apart
// in x or in y. Two segments that cross, or whose end lies within gap of the
// other segment, are never apart by this test.
inline bool segmentBoxesApart(const LineSegment& a, const LineSegment& b, double gap)
{
    return a.box.min.x - b.box.max.x > gap || b.box.min.x - a.box.max.x > gap || a.box.min.y - b.box.max.y > gap ||
           b.box.min.y - a.box.max.y > gap;
}

// What calculateSegments does, leaving alone the polygons whose segment lists
// already are what it would build (same ring, same node points, no segment
// code and no cells): the passes rebuild the segments several times over
// rings that mostly did not change.
void refreshSegments(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes);

// Calls visit(i, j) for every i < j < count, i the outer loop: the order in
// which the searches work through the pairs of the entries of a cell.
template <class Visit>
void forEachPair(std::size_t count, Visit&& visit)
{
    for (std::size_t i = 0; i + 1 < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            visit(i, j);
}

// The start of the scan of the crossing and the snapping search: rebuilds the
// segments and enters them into a segment aid grid of cell size
// spacing.resolution over box, its entries kept by cell apart from the grid
// (in the grid's cell order and append order).
void beginSegmentScan(PolygonFileReader& reader, const std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                      BoundingBox box, int debuglevel, AidGrid& grid, CellEntries& entries);
// Its end: the queued nodes go into their rings, every ring keeps only the
// nodes in use and the segments are rebuilt.
void endSegmentScan(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, AidGrid& grid, CellEntries& entries);
// The (polygon index, segment index) entries of a cell, in append order, into out.
void cellEntriesOf(const CellEntries& entries, const CellEntries::Group& group, std::vector<std::pair<int, int>>& out);

// The scan of the crossing and the snapping search: calls
// processCell(grid, cell, entries) for every cell with two entries or more,
// in ascending cell order, with the cell's (polygon index, segment index)
// entries in append order; the cell's pairs are the processor's to work
// through.
template <class ProcessCell>
void scanSegmentCells(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                      BoundingBox box, int debuglevel, ProcessCell&& processCell)
{
    AidGrid grid;
    CellEntries entries;
    beginSegmentScan(reader, nodes, spacing, box, debuglevel, grid, entries);
    std::vector<std::pair<int, int>> cellEntries;
    for (const CellEntries::Group& group : entries.groups()) {
        cellEntriesOf(entries, group, cellEntries);
        processCell(grid, group.cell, cellEntries);
    }
    endSegmentScan(reader, nodes, grid, entries);
}

// The same scan for a search whose cells read nothing that the work of
// another cell changes: search(grid, cell, entries, result) finds what a cell
// does, on all threads (each with a copy of the grid's layout), and
// apply(result) does it, cell after cell in ascending order on the calling
// thread, batch by batch.
template <class Result, class Search, class Apply>
void scanSegmentCellsInParallel(PolygonFileReader& reader, std::vector<PolygonNode>& nodes,
                                SpacingParameters spacing, BoundingBox box, int debuglevel, const Search& search,
                                const Apply& apply)
{
    AidGrid grid;
    CellEntries entries;
    beginSegmentScan(reader, nodes, spacing, box, debuglevel, grid, entries);
    const std::vector<CellEntries::Group>& groups = entries.groups();
    struct Searcher {
        AidGrid grid;  // the layout alone, set on first use
        bool ready = false;
        std::vector<std::pair<int, int>> cellEntries;
    };
    // A few batches: the results of a batch are kept until they are applied,
    // and every batch waits for its slowest cell.
    const std::int64_t count = static_cast<std::int64_t>(groups.size());
    const std::int64_t batch = std::max<std::int64_t>(16384, (count + 3) / 4);
    std::vector<Result> results(static_cast<std::size_t>(std::min(batch, count)));
    parallel::inOrderedBatches<Searcher>(
        count, batch, 64,
        [&](Searcher& searcher, std::int64_t g) {
            if (!searcher.ready) {
                searcher.grid = grid;
                searcher.ready = true;
            }
            const CellEntries::Group& group = groups[static_cast<std::size_t>(g)];
            cellEntriesOf(entries, group, searcher.cellEntries);
            search(searcher.grid, group.cell, searcher.cellEntries, results[static_cast<std::size_t>(g % batch)]);
        },
        [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t g = begin; g < end; ++g)
                apply(results[static_cast<std::size_t>(g % batch)]);
        });
    endSegmentScan(reader, nodes, grid, entries);
}
