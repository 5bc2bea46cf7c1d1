#pragma once
// A uniform grid of square cells, each holding four index lists, one per kind:
// 1 elevation points, 2 mesh nodes, 3 mesh triangles, 4 mesh segments. Kinds
// 1, 2 and 4 are binned by a point, kind 3 by a cell. Cells are stored row by
// row: cell index = column + row * nx.

#include "Common/Point2D.h"
#include "Common/LargeBlocks.h"

#include <cstdint>
#include <vector>

// Smoothing shape of a cell: Q(x, y) = A*x*x + C*x*y + B*y*y for an offset
// from the centre; Q = 1 on the ellipse.
struct SmoothingEllipse {
    std::int32_t ellipseFlag = 0; // 1 ellipse along a dominant direction, 0 circle
    float angle = 0.0f;           // long-axis direction in radians
    double A = 0.0;               // coefficient of x*x
    double B = 0.0;               // coefficient of y*y
    double C = 0.0;               // coefficient of x*y
};

struct BinCell {
    Point2D centre{0.0, 0.0};
    std::vector<std::int32_t> triangleList; // kind 3
    std::vector<std::int32_t> nodeList;     // kind 2
    std::vector<std::int32_t> pointList;    // kind 1
    std::vector<std::int32_t> segmentList;  // kind 4
    SmoothingEllipse ellipse;
};

struct NodeBinGrid {
    largeblocks::Vector<BinCell> cells;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    double cellSize = 0.0;
    Point2D origin{0.0, 0.0};

    // 1 (nothing built) when nx or ny is not positive; otherwise appends the
    // nx * ny cells row by row and returns 0.
    int init(int nx, int ny, double cellSize, Point2D origin);
    // Appends index to the list of kind 1, 2 or 4 of the cell of p; returns
    // that cell's index whatever the kind. p is taken relative to the grid's
    // lower-left corner (the origin is not subtracted).
    int addPoint(Point2D p, std::int16_t kind, std::int32_t index);
    // For kind 3 appends index to cell (i, j)'s triangle list; returns i + j * nx.
    int addToCell(int i, int j, std::int16_t kind, std::int32_t index);
    // Cell of p, clamped into the grid.
    void cellOf(Point2D p, int& i, int& j) const;
    int cellIndex(int i, int j) const { return i + j * nx; }
    void splitIndex(int cell, int& i, int& j) const;
    // Cells at Chebyshev distance exactly r that lie in the grid; mode is not used.
    std::vector<int> ringCells(int cell, int r, int mode) const;
    // Like ringCells, into a list the caller keeps (emptied first).
    void ringCellsInto(int cell, int r, std::vector<int>& out) const;
    // Empties the four lists of every cell; cells, centres and sizes stay.
    void clearLists();
};
