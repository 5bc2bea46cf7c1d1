#pragma once
// Raster of relative target-area values over the model box. Cell (i, j) is at
// index i + j * nx (x runs fastest). Filled by the model preparation.

#include "Common/Point2D.h"

#include <cstdint>
#include <string>
#include <vector>

struct AreaGrid {
    int32_t nx;
    int32_t ny;
    double cellSize;
    Point2D min;
    Point2D max;
    std::vector<double> values;

    AreaGrid();
    ~AreaGrid();

    // Empties the values and keeps size, cell size and corners.
    void clear();
    // Writes the raster as text: header line, then every value. 0, or 1 after
    // reporting a file that cannot be written.
    int write(std::string fileName) const;
};
