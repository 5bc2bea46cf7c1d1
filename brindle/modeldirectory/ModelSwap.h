#pragma once
// The swap: a finished model takes the place of the model directory, step by
// step, each step written down in the run's record before it is taken
// (RunRecord.h), with the identity of every folder it moves, so that a later
// run tells what each entry holds should this one be killed in between:
// - what is at the name is looked at (ModelContent.h);
// - the exchange: the finished model and the previous one exchange their
//   names in one step, the previous one then under the unfinished folder's
//   name; where the file system cannot do that (NFS, SMB, NTFS through
//   FUSE), the previous model is first moved aside whole, to
//   <name>.model.removing-<host>-<process id>, and the new one then takes its
//   name (and where it cannot, the previous one is put back). This is the
//   only step in which a model leaves the model's name;
// - the previous model takes the name under which a model is kept whole,
//   <name>.model.old-<process id>, which no later run removes (each names
//   it); where it cannot, it stays whole where it is, which the next run
//   takes up by the record (Leftovers.h), and a warning says so;
// - the folder that holds them is flushed;
// - once the new model is on disk, the previous one is removed (renamed to
//   <name>.model.discarded-<host>-<process id> first), through descriptors:
//   no link followed, no mount crossed; or, when it cannot be removed whole
//   (a mark, a mount inside, no right), kept whole where it is, with a
//   warning that names it and who may remove it. Whatever it holds that no
//   run writes, and anything else at that name (a file, a symbolic link, a
//   folder that holds none of the files a run writes), is named in a warning
//   before it goes. Until it has its discarded name, it is a previous model
//   kept whole, for this run and for any later one.
// Needs the lock of the model directory.

#include "brindle/modeldirectory/RunRecord.h"
#include "brindle/modeldirectory/SiblingNames.h"
#include "brindle/services/FolderTree.h"

#include <string>

// Puts the finished model in unfinished (every file and folder of it on
// disk already) in place of directory, as above:
// made is the folder as the run opened it when it made it, and only that
// folder takes the model's name (where another entry took its name, the run
// fails, and the previous model stays).
// unfinished is cleared once the model is in place (and names the new model
// again where the swap is undone). 0, or 1 after a reported failure: the
// previous model then stays in place (or, where it cannot be put back, the
// message says where it is whole); or, where the folder that holds the model
// directory cannot be flushed to disk once the new one is in place (the
// exchange may not last), nothing is removed and the previous model is kept
// whole beside it, and the message says what to do.
int swapIntoPlace(const std::string& directory, std::string& unfinished, const foldertree::OpenEntry& made,
                  const SiblingNames& names, RunRecord& record);

// The refusal of a rename of what is at the model's name (name in the
// folder open on folder), in the kernel's terms: a mount point, a mark, the
// rule of a folder with the sticky bit, else no right (error). Reported; 1.
int reportReplaceRefusal(const std::string& directory, int folder, const std::string& name, int error);
