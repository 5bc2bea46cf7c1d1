/*
 * Defines the model's file names, folder suffixes and beside-entry tags declared in the header,
 * together with the builder's counter block.
 */
#include "brindle/services/DefaultNames.h"

const std::string cityFileName = "city.xml";
const std::string tableFileName = "table.xml";
const std::string polygonFileName = "polyg.xml";
const std::string modelDirectorySuffix = ".model";
const std::string resultDirectorySuffix = ".result";
const std::string definitionDirectorySuffix = ".def";
const std::string unfinishedTag = ".unfinished-";
const std::string failedTag = ".failed-";
const std::string oldTag = ".old-";
const std::string removingTag = ".removing-";
const std::string discardedTag = ".discarded-";
const std::string lockFileTag = ".lock";
const std::string recordTag = ".record-";

// The empty braces set all 41 counters to zero before any use.
uint32_t bufferCounters[41] = {};
