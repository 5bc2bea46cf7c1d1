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

// The entries beside a model directory <name>.model that a run makes; all
// but the lock file and the records end with the id of the process that made
// them (unfinished, removing and discarded also with the name of its host).
// What each holds, later runs tell from the record of their user, by the
// entry's identity, not from the name (brindle/modeldirectory/RunRecord.h).
extern const std::string unfinishedTag;  // ".unfinished-": a run's own output while it builds (after the exchange, briefly, the previous model)
extern const std::string failedTag;      // ".failed-": the model of a failed run, kept for its debug files
// ".old-": what was at the model's name, kept whole: at every swap the
// previous model (or a file, a link, a folder of the user's at that name)
// until the new model is on disk, and for good where it cannot be removed
// whole or the disk failed; also what a killed or failed run had moved aside,
// which a later run keeps here by that run's record. No run removes it.
extern const std::string oldTag;
// ".removing-": on a file system that cannot exchange two names, the
// previous model moved aside until the new one is in place.
extern const std::string removingTag;
extern const std::string discardedTag;   // ".discarded-": a previous model being removed, or what is left of it
extern const std::string lockFileTag;    // ".lock": the lock file of the run that works on the model
// ".record-": followed by a user id, the record that the runs of that user
// keep of the folders they make and move beside the model.
extern const std::string recordTag;

// Counters written by the river network builder, one per line. Start at zero.
extern uint32_t bufferCounters[41];
