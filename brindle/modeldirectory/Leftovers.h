#pragma once
// What earlier runs left beside a model directory, taken up by the next run
// of their user on that name by their record (RunRecord.h), never by a name.
// Each folder the record tells of is found by its identity at one of the
// places the record gives, opened once, and what is done goes through that
// descriptor; one switch over its fate:
// - remove: a run's own output (its unfinished folder, its finished model
//   not in place) and a previous model at the name under which its removal
//   had begun: removed, and named in a warning;
// - keep: a previous model (also one whose removal had not begun): put back
//   where nothing is at the model's name, else kept whole under an old name
//   of this run; under an old name, it is named at every run.
// Only the entries of runs of this host that have ended are taken up: a file
// system shared by several hosts may not carry the lock from one to the
// other, and a process id says nothing about another host; the rest is
// carried on in the record.
//
// By their names only, each is named and none is touched: the folders of
// runs of another host (a container or CI runner gets a new host name at
// every start, so they would otherwise pile up unseen), folders that bear
// the name of a run of this host that has ended but that no record tells of,
// what bears an old name without a record, and the records of other users.
//
// Needs the lock of the model directory.

#include "brindle/modeldirectory/RunInput.h"
#include "brindle/modeldirectory/RunRecord.h"
#include "brindle/modeldirectory/SiblingNames.h"

#include <string>
#include <vector>

// Takes up what ended runs of this user and host recorded, as above, and
// names what lies beside the model by its name. A folder that holds one of
// the inputs, or that cannot be removed whole, is left and named (and
// carried on in the record). 0, or 1 after a reported failure to put a
// previous model back (nothing was changed, or it is back but the folder
// that holds it cannot be flushed to disk).
int takeUpLeftovers(const std::string& directory, const SiblingNames& names, RunRecord& record,
                    const std::vector<RunInput>& inputs);

