#include "brindle/readers/ModelRange.h"

#include <locale>
#include <sstream>

bool fillInRange(double zPert, bool absolute)
{
    // Example: zPert 1000050 sets the elevation 50, which is in range; 1020000 sets 20000, which
    // is out of range.
    if (zPert > kFillAbsoluteMark)
        return elevationInRange(zPert - kFillAbsoluteMark);
    if (absolute)
        return elevationInRange(zPert);
    // A relative change may be up to 20000, since added to an elevation near one end it can still
    // land in range. NaN fails every test here, so the result is false.
    return std::fabs(zPert) <= 2.0 * kElevationLimit;
}

std::string rangeNumber(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << v;
    return out.str();
}

std::string coordinateRangeMessage(const std::string& where, Point2D p)
{
    // Precondition: p lies out of range. x is named when it is out of range, else y, even when y
    // is in range too.
    const bool x = !coordinateInRange(p.x);
    const std::string key = x ? "x" : "y";
    const double value = x ? p.x : p.y;
    return "ERROR: coordinates too large for the model's grids in " + where + ": " + key + " - " + key +
           "shift = " + rangeNumber(value) + " (x and y minus xshift and yshift must lie from -" +
           rangeNumber(kCoordinateLimit) + " to " + rangeNumber(kCoordinateLimit) + " m)";
}

std::string elevationRangeMessage(const std::string& where, const std::string& what, double value)
{
    return "ERROR: elevation out of range in " + where + ": " + what + " = " + rangeNumber(value) +
           " (elevations must lie from -" + rangeNumber(kElevationLimit) + " to " + rangeNumber(kElevationLimit) +
           " m)";
}
