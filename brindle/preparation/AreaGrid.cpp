/*
 * Writes the area raster as text: a header with grid size, cell size (16 decimals) and corners (4
 * decimals), then every value. An open or close failure is reported and returns 1.
 */
#include "brindle/preparation/AreaGrid.h"

#include "Common/Reporting.h"

#include <fstream>
#include <iomanip>
#include <locale>

AreaGrid::AreaGrid() : nx(0), ny(0), cellSize(0.0), min(0.0, 0.0), max(0.0, 0.0) {}

AreaGrid::~AreaGrid() = default;

void AreaGrid::clear()
{
    values.clear();
}

int AreaGrid::write(std::string fileName) const
{
    std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
    if (!out) {
        return reportError("Cannot write file " + fileName, 1);
    }
    // The classic locale keeps a dot as the decimal separator.
    out.imbue(std::locale::classic());
    out << nx << " " << ny;
    out << " " << std::fixed << std::setprecision(16) << cellSize;
    out << std::setprecision(4) << " " << min << " " << max << "\n";
    out << std::setprecision(16);
    for (double v : values) {
        out << v << "  ";
    }
    // Closing flushes, so a failed write shows in the stream state checked next.
    out.close();
    if (!out) {
        return reportError("Cannot write file " + fileName, 1);
    }
    return 0;
}
