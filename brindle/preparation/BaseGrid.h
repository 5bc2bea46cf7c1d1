#pragma once
// The base grid of the model preparation: a uniform raster of square cells
// over the model box. The vertex grid bins the ring vertices of the polygons,
// the point grid bins the elevation points and carries per cell the mean
// elevation, a direction-independent z-gradient and a relative target area
// (1 on flat ground, down to 0.1 where the terrain is steep).
//
// Cell (i, j), column i from the left and row j from the bottom, has index
// i + j * nx and covers x from xmin + i * c to xmin + (i + 1) * c (likewise y).

#include "Common/BoundingBox.h"
#include "Common/Polygon.h"
#include "Common/PolygonNode.h"
#include "brindle/readers/NodeFileReader.h"

#include <cstdint>
#include <vector>

struct BaseGridEntry {
    std::int32_t index;         // node index (vertex grid) or elevation point index (point grid)
    std::int32_t polygonIndex;  // polygon of the vertex; -1 for elevation points
    std::int32_t ringPosition;  // position of the vertex in the ring; -1 for elevation points
};

struct BaseGridCell {
    std::vector<BaseGridEntry> entries;
    std::int32_t pointCount = 0;
    double meanElevation = 0.0;  // the sum of the binned elevations until the means are taken
    double zGradient = 0.0;
    double areaValue = 0.0;
};

using BaseGrid = std::vector<BaseGridCell>;

// Grid size for a box and a requested cell size: nx = floor(w / s) + 1 and
// ny = floor(0.999 * h / (w / nx)) + 1, each at least 10; the cell size is h / ny.
// nx grows to ceil(w / cellSize) where fewer columns would not reach the
// east side of the box.
void sizeBaseGrid(const BoundingBox& box, double superbinSpacing, int& nx, int& ny, double& cellSize);

// Empties the grid and fills it with nx * ny new cells.
void resetBaseGrid(BaseGrid& grid, int nx, int ny);

// Bins the ring vertices of every polygon whose node is in use and rebuilds the
// polygons' vertex cell lists (-1 for a vertex that is not binned) and vertex
// heights (all startHeight). A vertex inside the box is always binned, in the
// nearest cell when it lies in the strip beyond the last full column or row.
void binPolygonVertices(std::vector<Polygon>& polygons, const std::vector<PolygonNode>& nodes,
                        const BoundingBox& box, double cellSize, int nx, int ny, float startHeight,
                        BaseGrid& vertexGrid);

// Bins every elevation point that lies in the box into its (clamped) cell,
// sums the elevations and takes the mean of every occupied cell. Returns the
// number of occupied cells.
int binElevationPoints(const OriginalPoints& points, const BoundingBox& box, double cellSize, int nx,
                       int ny, BaseGrid& pointGrid);

// Pairs weighted points (weight > 1) of one cell that lie closer than d: for
// every entry a without a partner, the nearest later entry of the same cell,
// earlier entries winning ties; both become each other's partner.
void pairWeightedPoints(OriginalPoints& points, const BaseGrid& pointGrid, double d);

// Handles every pair once, in point order: a pair closer than d / 100 drops
// its first point (and the second when their elevations differ by 0.01 or
// more); the points of any other pair move d apart from each other each.
void separatePairs(OriginalPoints& points, double d);

// The z-gradient of every cell from the mean elevations of the occupied cells
// on the square rings around it.
void computeZGradients(BaseGrid& pointGrid, int nx, int ny, double cellSize);

// Area values from the z-gradients; prints the minimal area and the maximum
// gradient when debuglevel > 0.
void computeAreaValues(BaseGrid& pointGrid, int debuglevel);
