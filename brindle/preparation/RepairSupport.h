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

#include <iostream>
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

// The scan of the crossing and the snapping search. Rebuilds the segments and
// enters them into a segment aid grid of cell size spacing.resolution over
// box, its entries kept by cell apart from the grid (in the grid's cell order
// and append order). Then calls processCell(grid, cell, entries) for every
// cell with two entries or more, in ascending cell order, with the cell's
// (polygon index, segment index) entries in append order; the cell's pairs
// are the processor's to work through. At the end the queued nodes go into
// their rings, every ring keeps only the nodes in use and the segments are
// rebuilt.
template <class ProcessCell>
void scanSegmentCells(PolygonFileReader& reader, std::vector<PolygonNode>& nodes, SpacingParameters spacing,
                      BoundingBox box, int debuglevel, ProcessCell&& processCell)
{
    refreshSegments(reader, nodes);
    if (debuglevel > 0)
        std::cout << '\n' << " -> initialize aid-grid for finding segment intersection" << '\n';

    AidGrid grid;
    grid.initGeometry(box, spacing.resolution);
    CellEntries entries;
    collectSegmentEntries(reader, grid, entries);

    std::vector<std::pair<int, int>> cellEntries;
    for (const CellEntries::Group& group : entries.groups()) {
        cellEntries.clear();
        for (std::size_t k = group.begin; k < group.end; ++k)
            cellEntries.emplace_back(entries.entry(k).first, entries.entry(k).second);
        processCell(grid, group.cell, cellEntries);
    }

    entries.release();
    grid.release();
    insertIntersectionPoints(reader, nodes);
    for (Polygon& polygon : reader.polygons)
        polygon.filterNodes(nodes, 0);
    refreshSegments(reader, nodes);
}
