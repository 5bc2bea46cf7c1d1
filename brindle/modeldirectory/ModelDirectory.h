#pragma once
// The model directory of a run, written whole or not at all.
//
// Everything the run makes, renames or removes beside the model directory it
// reaches through the folder that holds it, opened once at the start, and
// never through a link; and before each such step it writes down in its
// user's record what is to become of the folder and its identity
// (RunRecord.h), so that a later run of that user knows what each entry
// holds. The previous model leaves the model's name only in the exchange
// that puts the new one there.
//
// The run builds its model in a fresh folder beside the model directory whose
// name says that it is unfinished and which run made it,
// <name>.model.unfinished-<host>-<process id>, and gives it the name
// <name>.model only when every file in it is written and on disk. Until then
// the previous model stays in place, whole. That folder is opened once, when
// it is made, and everything in it is reached through that descriptor, never
// through its name, which another user who may rename the entries beside it
// could swap for a link: the writers take a path through the descriptor
// (Common/OutputFiles.h). While the run writes in it, only its user may
// enter it (mode 0700); it gets the mode of the user's umask just before it
// is put in place. A failed run removes its
// unfinished folder or, for debugging, keeps it as
// <name>.model.failed-<process id>.
//
// Its parts, each in a file of its own:
// - the lock: only one run at a time works on a model directory (ModelLock.h);
// - the names of the entries beside it, made and read in one place
//   (SiblingNames.h);
// - the record of its folders (RunRecord.h);
// - what killed runs left beside it (Leftovers.h);
// - the swap, in which the finished model takes the place of the previous one
//   (ModelSwap.h).
// The calls on files that they share, and the answers a test may give in
// place of some of them, are in ModelDirectoryFiles.h.

#include "brindle/modeldirectory/ModelLock.h"
#include "brindle/modeldirectory/RunInput.h"
#include "brindle/modeldirectory/RunRecord.h"
#include "brindle/modeldirectory/SiblingNames.h"

#include "Common/OutputFiles.h"
#include "brindle/services/FolderTree.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class ModelDirectory {
public:
    // directory: the model directory as the run names it, "<name>.model",
    // relative to the working directory.
    explicit ModelDirectory(std::string directory);
    // What is not yet in place is removed, and the lock is released.
    ~ModelDirectory();
    ModelDirectory(const ModelDirectory&) = delete;
    ModelDirectory& operator=(const ModelDirectory&) = delete;

    const std::string& path() const { return directory_; }
    // The folder the build writes into, as the messages name it; empty before
    // create().
    const std::string& unfinishedPath() const { return unfinished_; }
    // The same as a path through the folder this run made and opened
    // (/proc/self/fd/<n>), which every writer takes; empty before create()
    // and once the model is in place or abandoned.
    std::string buildPath() const;
    // The lock file beside the model directory.
    std::string lockPath() const;
    // The record of this run's user beside the model directory.
    std::string recordPath() const;

    // Takes the lock without waiting, and reads this user's record (and an
    // earlier version's in the lock file). First refuses, before the lock
    // file is made, a folder holding the model directory that is marked
    // immutable or append-only: the run could make its folders there but
    // never put the model in place nor remove them. 0 (also after the
    // warning that the file system has no locks); or 1 after reporting that
    // mark, the run that holds the lock (its process), why the lock file
    // cannot be made, why this run cannot keep its record, or a run of this
    // user on the model that the record shows alive (its lock file gone).
    int lock();

    // What cannot work, refused before anything is built: a name longer than
    // the file system allows. A name longer than the file system tells in
    // bytes is tried (some count UTF-16 units): where no model directory is
    // there yet, a folder of that name is made and removed again; a refusal
    // other than a name too long is reported in the system's words. Needs
    // the lock, so that no other run meets that folder. 0, or 1 after
    // reporting it.
    int check() const;

    // Takes up what ended runs of this user and host left by the record
    // (Leftovers.h), a run taken for ended only where its process is shown
    // gone, and only folders of this user: puts back a previous model they
    // moved aside where no model directory is there, else keeps it whole
    // under an old name; removes their own output (each named). A folder that holds one of the
    // inputs, or that cannot be removed whole, is kept (a warning names it).
    // Names what is kept whole under an old name (never removed), the
    // folders of runs of another host (left alone; a previous model that
    // such a run moved aside, while no model directory is there, with the
    // command that puts it back), the folders of this host's ended runs that
    // no record tells of, and the records of other users (left alone). Needs
    // the lock. 0, or 1 after a reported failure to put a previous model
    // back.
    int takeUp(const std::vector<RunInput>& inputs);

    // Whether this process may rename what is at the model's name to make
    // room for the new model, told without moving it: a mount point, an
    // entry marked immutable or append-only, one in a sticky folder that the
    // kernel does not let this process rename (see KernelRules.h), a folder
    // this process may not write, are refused with a message in the
    // kernel's terms. Where the rule of the sticky folder rests on an id that
    // the user namespace may or may not map, the kernel is asked
    // (KernelRules.h); where it cannot be either, a warning says that it is
    // known only when the model is put in place. Needs the lock. 0, or 1 after
    // reporting the refusal.
    int checkReplace() const;

    // Creates the unfinished folder and opens it: a folder of this process's
    // user, empty, which no link leads to. Where the system offers no path
    // through the descriptor (/proc is not mounted), the folder is removed
    // again and the run refused. 0, or 1 after a reported failure.
    int create();

    // Puts the finished model in place: flushes every file and folder of the
    // unfinished folder to disk, gives it its mode, puts it in place of the
    // model directory (it alone, as it was opened),
    // then removes the previous model directory (what in it no run writes
    // named first), or keeps it whole under its own name with a warning when
    // it cannot be removed whole (ModelSwap.h). 0, or 1 after a reported
    // failure: the previous model then stays in place, or where the new one
    // is in place but the folder that holds it cannot be flushed to disk,
    // nothing is removed. Releases the lock.
    int install();

    // After a failed run: removes the unfinished folder through descriptors
    // (giving the run back the rights on folders it made without them, as
    // under a umask of 0444), or with keep gives it a name that says that the
    // run failed. Releases the lock; what is left (a folder it cannot remove,
    // a previous model it could not put back) stays in the record, for later
    // runs to take up and name. Returns what the run's last message adds:
    // " The unfinished model is kept in <folder>", " The unfinished model
    // cannot be removed (<reason>): it is left in <folder>; remove it", or
    // nothing.
    std::string abandon(bool keep) noexcept;

private:
    // The part of lock() on the marks of the folder that holds the model
    // directory.
    int folderRefusal() const;
    // Ends the run's hold on the model directory: the unfinished folder's
    // descriptor, the record as it is left, then the lock.
    void release() noexcept;
    // The part of create() after the folder name in the holding folder is
    // made: opens it, checks it, gives it the mode 0700 and the writers the
    // path through it. 0, or 1 after a reported failure.
    int openMade(const std::string& name, const std::string& folder);

    std::string directory_;
    SiblingNames names_;
    ModelLock lock_;
    RunRecord record_;
    std::string unfinished_;
    std::unique_ptr<foldertree::OpenEntry> made_;        // the unfinished folder, opened when it was made
    std::unique_ptr<outputfiles::OutputFolder> access_;  // the writers' path through it
    mode_t mode_ = 0;  // the mode it gets before it is put in place
};
