#pragma once
// What killed runs left beside a model directory: their unfinished folders,
// whole models they moved aside (a previous model, or their own finished
// one), previous models cut short in their removal. The next
// run on that name takes them up, but only what runs of this host left whose
// process is gone: a file system shared by several hosts may not carry the
// lock from one to the other, and a process id says nothing about another
// host. The folders of runs of another host are named in warnings (a
// container or CI runner gets a new host name at every start, so they would
// otherwise pile up unseen). Where no <name>.model is there but such a run
// had moved the previous model aside, it is put back first
// (restorePreviousModel); a whole model moved aside while a model directory
// is there is kept under an old name, the rest is removed (removeLeftovers).
// Both need the lock of the model directory.

#include "brindle/modeldirectory/RunInput.h"
#include "brindle/modeldirectory/SiblingNames.h"

#include <string>
#include <vector>

// Where no model directory is there but a killed run of this host had moved
// the previous model aside, puts it back (a warning says so). 0, or 1 after
// a reported failure (nothing was changed).
int restorePreviousModel(const std::string& directory, const SiblingNames& names);

// Keeps under an old name of this run each whole model that killed or failed
// runs of this host moved aside (a warning says what it is; where it cannot
// be renamed, it is named and left as it is). Names, with its size, each
// entry that a run kept whole under an old name (a previous model, or what
// else was at the model's name): none is removed. Removes what killed runs of
// this host left (their unfinished folders, previous models cut short in
// their removal). A folder that
// holds one of the inputs, or that cannot be removed whole, is kept (a
// warning names it). The folders of runs of another host are left alone,
// each named in a warning with its host and size; a previous model that such
// a run moved aside, while no model directory is there, with the command
// that puts it back. After restorePreviousModel.
void removeLeftovers(const std::string& directory, const SiblingNames& names, const std::vector<RunInput>& inputs);
