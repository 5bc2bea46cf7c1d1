#pragma once
// The coordinates and elevations that a model can hold, and the texts of the
// messages that refuse a value beyond them.
//
// Coordinates (x and y after xshift and yshift) lie from -1e9 to 1e9 m: the
// model box starts empty at +-1e10, the geodatabases store x and y from
// -2147483647 m on, and the grids of the model count their cells from the
// box in int. Elevations (z after zshift, and every elevation the mesh
// computes from them) lie from -1e4 to 1e4 m: the geodatabases store z from
// -20000 m on, and the marks of elevations not yet known (-11111.11, -13000)
// stay out of the range. Every value in range is finite and is written to
// the model files, the PLY mesh (single precision) and the geodatabases as
// a finite number.

#include "Common/Point2D.h"

#include <cmath>
#include <string>

constexpr double kCoordinateLimit = 1e9;
constexpr double kElevationLimit = 1e4;

// X.dat writes x and y with this many decimals: nodes less than a step of
// the last one apart may be written as one point, and a triangle so flat may
// lose its area or turn over (brindle/output/WrittenMesh.h).
constexpr int kCoordinateDecimals = 5;
constexpr double kCoordinateStep = 1e-5;

// False also for a value that is not a number.
inline bool coordinateInRange(double v)
{
    return std::fabs(v) <= kCoordinateLimit;
}
inline bool coordinatesInRange(Point2D p)
{
    return coordinateInRange(p.x) && coordinateInRange(p.y);
}
inline bool elevationInRange(double z)
{
    return std::fabs(z) <= kElevationLimit;
}

// A fill whose z_pert lies above this mark sets the elevation z_pert less the
// mark; below it, z_pert is added to the elevation unless the fill is marked
// absolute.
constexpr double kFillAbsoluteMark = 1e6;
// True when the fill can leave elevations in the range: the elevation it sets
// lies in the range, or the change it adds is at most the width of the range.
bool fillInRange(double zPert, bool absolute);

// A number as the messages show it (up to 10 significant digits).
std::string rangeNumber(double v);

// "ERROR: coordinates too large for the model's grids in <where>: x - xshift =
// 5e+12 (x and y minus xshift and yshift must lie from -1000000000 to
// 1000000000 m)", about the first coordinate of p (after the shift) that
// lies beyond the range.
std::string coordinateRangeMessage(const std::string& where, Point2D p);
// "ERROR: elevation out of range in <where>: <what> = 1e+300 (elevations must lie
// from -10000 to 10000 m)".
std::string elevationRangeMessage(const std::string& where, const std::string& what, double value);
