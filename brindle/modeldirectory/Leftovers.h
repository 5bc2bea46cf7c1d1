#pragma once
// What earlier runs left beside a model directory, taken up by the next run
// on that name. What each entry holds is told by the record that the earlier
// run kept in the lock file (RunRecord.h), never by its name: the previous
// model is put back where no model directory is there, or kept whole under
// an old name of this run; a run's own output (its unfinished folder, its
// finished model not yet in place, what is left of a previous model it was
// removing) is removed, and each is named in a warning. Only the records of
// runs of this host that have ended are taken up: a file system shared by
// several hosts may not carry the lock from one to the other, and a process
// id says nothing about another host; the rest is carried on in the record.
//
// By their names only, each is named and none is removed: what runs kept
// whole under an old name, the folders of runs of another host (a container
// or CI runner gets a new host name at every start, so they would otherwise
// pile up unseen), and folders that bear the name of a run of this host that
// has ended but that no record tells of.
//
// Both need the lock of the model directory.

#include "brindle/modeldirectory/RunInput.h"
#include "brindle/modeldirectory/RunJournal.h"
#include "brindle/modeldirectory/SiblingNames.h"

#include <string>
#include <vector>

// Where no model directory is there but an ended run of this host had moved
// the previous model aside (by its record), puts it back (a warning says
// so). 0, or 1 after a reported failure (nothing was changed, or the
// previous model is back but the folder that holds it cannot be flushed).
int restorePreviousModel(const std::string& directory, const SiblingNames& names, RunJournal& journal);

// Takes up the rest of what ended runs of this host recorded: keeps whole
// under an old name of this run each previous model they moved aside, and
// removes their own output, each named. A folder that holds one of the
// inputs, or that cannot be removed whole, is kept and named (and carried on
// in the record). Then names, by their names, what runs kept whole under an
// old name, the folders of runs of another host (a previous model that such
// a run moved aside, while no model directory is there, with the command
// that puts it back), and the folders of runs of this host that no record
// tells of. After restorePreviousModel.
void removeLeftovers(const std::string& directory, const SiblingNames& names, RunJournal& journal,
                     const std::vector<RunInput>& inputs);

// Where the folder that holds the model directory may not be listed, later
// runs cannot find what this run keeps whole under an old name by its name:
// the record carries it (at kept), so that they name it.
void recordKeptWhereUnlisted(const SiblingNames& names, RunJournal& journal, const std::string& kept);
