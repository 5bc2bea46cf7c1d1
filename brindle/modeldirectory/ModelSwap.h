#pragma once
// The swap: a finished model takes the place of the model directory. Every
// file and folder of the unfinished folder is flushed to disk first; the two
// names are then exchanged in one step. Where the file system cannot do that
// (NFS, SMB, NTFS through FUSE), the previous model is first moved aside whole,
// as <name>.model.removing-<host>-<process id>, and the new one then takes its
// name. Afterwards the previous model is removed (renamed to
// <name>.model.discarded-<host>-<process id> first, so that what a cut-short
// removal leaves is never mistaken for a whole model), or, when it cannot be
// removed whole, kept whole beside the new one under the name
// <name>.model.old-<process id>. Anything else at that name (a file, a
// symbolic link) is removed likewise, with a warning that names it. Needs the
// lock of the model directory.

#include "brindle/modeldirectory/SiblingNames.h"

#include <string>

// Puts the finished model in unfinished in place of directory, as above.
// unfinished is cleared once the model is in place. 0, or 1 after a reported
// failure: the previous model then stays in place, or, where the folder that
// holds the model directory cannot be flushed to disk once the new one is in
// place (the exchange may not last), nothing is removed and the previous
// model is kept whole beside it.
int swapIntoPlace(const std::string& directory, std::string& unfinished, const SiblingNames& names);
