#pragma once
// Program-wide file names and folder suffixes of a model, and the counter block
// of the river network builder.

#include <cstdint>
#include <string>

extern const std::string cityFileName;              // "city.xml": sewer description in the input folder
extern const std::string tableFileName;             // "table.xml": class table in the input folder
extern const std::string polygonFileName;           // "polyg.xml": polygon meta file in the input folder
extern const std::string modelDirectorySuffix;      // ".model": suffix of the model directory
extern const std::string resultDirectorySuffix;     // ".result": suffix of a result directory
extern const std::string definitionDirectorySuffix; // ".def": suffix of a model's input folder

// Counters written by the river network builder, one per line. Start at zero.
extern uint32_t bufferCounters[41];
