#pragma once
// Finds, for a vertex, the elevation point that a walk over given base-grid
// cells (in their order, each cell's points in binning order) meets first
// among those closer than a search distance.
//
// A point closer than the search distance lies in one of the squares (side
// equal to the search distance) between those of v - distance and
// v + distance. Each cell's points are sorted by square, in binning order
// within a square, when a walk first reaches the cell. The walk then looks,
// cell by cell, at the squares around the vertex only and stops in each
// square at its first point within reach; the first cell that holds one
// gives the answer. No point of the walk is skipped that the walk over whole
// cells could take, so the answer is the same.

#include "Common/Point2D.h"
#include "brindle/preparation/BaseGrid.h"
#include "brindle/readers/NodeFileReader.h"

#include <cstdint>
#include <vector>

class NearPointIndex {
public:
    NearPointIndex(const BaseGrid& pointGrid, const OriginalPoints& points, double searchDistance);

    // The index of the first point within the search distance of v in the walk
    // over cells, or -1. A walk over cells not yet sorted sorts them, so
    // walks run side by side only over cells sorted before (sortCells).
    int firstNear(Point2D v, const std::vector<int>& cells) const;

    // Sorts the points of the cells marked in wanted (one mark per grid
    // cell) on all threads.
    void sortCells(const std::vector<char>& wanted);

private:
    // The points of one cell by square. Squares i0 .. i0 + ni - 1 and
    // j0 .. j0 + nj - 1 cover them; with dense, square (i, j) holds the
    // entry positions order[start[s] .. start[s + 1]) for s = (j - j0) * ni
    // + (i - i0); otherwise keys and order list the points sorted by square
    // key (for a cell whose points lie too far apart for a table).
    struct CellSquares {
        bool built = false;
        bool dense = true;
        std::int64_t i0 = 0;
        std::int64_t j0 = 0;
        std::int64_t ni = 0;
        std::int64_t nj = 0;
        std::vector<std::uint32_t> start;
        std::vector<std::uint64_t> keys;
        std::vector<std::int32_t> order;
    };
    const CellSquares& squaresOf(int cell) const;
    // The smallest entry position within reach of v in the cell, or -1.
    std::int32_t firstInCell(int cell, Point2D v, std::int64_t i0, std::int64_t i1, std::int64_t j0,
                             std::int64_t j1) const;
    std::int32_t firstInList(int cell, Point2D v, const std::int32_t* begin, const std::int32_t* end) const;

    const BaseGrid& grid_;
    const OriginalPoints& points_;
    double reach_;   // squared search distance
    double side_;    // side of the squares
    mutable std::vector<CellSquares> cells_;
};
