#pragma once
// Writes a Town as a model input folder:
//
//   control.xml                 control file (CM2 triangulator, geodatabase export)
//   strasse.boundary            street boundaries around the street hollows
//   <model>.def/polyg.xml       polygon meta file listing the four polygon files
//   <model>.def/boundary.xml    the model boundary (also Snipwell's boundary file)
//   <model>.def/buildings.xml   houses, walls, annexes and courtyards
//   <model>.def/streets.xml     curbs and control sections
//   <model>.def/areas.xml       ground-type areas, fills, kalvor and resolution areas
//   <model>.def/table.xml       ground and segment classes
//   <model>.def/city.xml        sewer description
//   dgm/*.xyz                   elevation points with weights (x;y;z;g)
//   dgm/total_node_count.txt    their number
//
// Numbers are written with a fixed number of decimals (coordinates 2,
// elevations 3) from integers, so the bytes depend on the values alone.

#include <cstdint>
#include <string>

#include "TownModel.h"

namespace towngen {

struct WriteSummary {
    std::uint64_t elevationPoints = 0;
    std::uint64_t weightedPoints = 0;
    int nodeFiles = 0;
    std::uint64_t bytes = 0;
};

// Writes the town below folder, which must exist. Throws std::runtime_error
// naming the file that cannot be written.
WriteSummary writeTown(const Town& town, const std::string& folder);

// value with exactly decimals digits after the point (0 to 6), appended.
void appendFixed(std::string& out, double value, int decimals);

} // namespace towngen
