#pragma once
// A node of a station line (river bank, midline, cross section): a position
// with its station along the line, an extra word and two cell numbers.

#include "Common/Point2D.h"

struct StationNode : Point2D {
    double aux;        // extra word (the elevation of a cross-section point, for one)
    double station;    // distance along the line in metres, set by the owning line
    int lowerCell;     // cell numbers of a bank node; carried along by copies
    int upperCell;

    StationNode() : Point2D(0.0, 0.0), aux(0.0), station(0.0), lowerCell(0), upperCell(0) {}
    StationNode(double x_, double y_) : Point2D(x_, y_), aux(0.0), station(0.0), lowerCell(0), upperCell(0) {}

    // Position moved by -b (+b), extra word copied; station and cells are
    // not taken over (the owning line sets them).
    StationNode operator-(Point2D b) const
    {
        StationNode result(x - b.x, y - b.y);
        result.aux = aux;
        return result;
    }
    StationNode operator+(Point2D b) const
    {
        StationNode result(x + b.x, y + b.y);
        result.aux = aux;
        return result;
    }
};
