#pragma once
// The model directory of a run, written whole or not at all.
//
// Everything the run makes, renames or removes beside the model directory it
// reaches through the folder that holds it, opened once at the start, and
// never through a link; and before each such step it records in the lock
// file what it is about to do and the identity of every folder it moves
// (RunRecord.h), so that a later run knows what each entry holds.
//
// The run builds its model in a fresh folder beside the model directory whose
// name says that it is unfinished and which run made it,
// <name>.model.unfinished-<host>-<process id>, and gives it the name
// <name>.model only when every file in it is written and on disk. Until then
// the previous model stays in place, whole. A failed run removes its
// unfinished folder or, for debugging, keeps it as
// <name>.model.failed-<process id>.
//
// Its parts, each in a file of its own:
// - the lock: only one run at a time works on a model directory (ModelLock.h);
// - the names of the entries beside it, made and read in one place
//   (SiblingNames.h);
// - the record of its steps (RunJournal.h);
// - what killed runs left beside it (Leftovers.h);
// - the swap, in which the finished model takes the place of the previous one
//   (ModelSwap.h).
// The calls on files that they share, and the answers a test may give in
// place of some of them, are in ModelDirectoryFiles.h.

#include "brindle/modeldirectory/ModelLock.h"
#include "brindle/modeldirectory/RunInput.h"
#include "brindle/modeldirectory/RunJournal.h"
#include "brindle/modeldirectory/SiblingNames.h"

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
    // The folder the build writes into; empty before create().
    const std::string& unfinishedPath() const { return unfinished_; }
    // The lock file beside the model directory.
    std::string lockPath() const;

    // What cannot work, refused before anything is built: a name longer than
    // the file system allows. A name longer than the file system tells in
    // bytes is tried (some count UTF-16 units): where no model directory is
    // there yet, a folder of that name is made and removed again; a refusal
    // other than a name too long is reported in the system's words. Needs
    // the lock, so that no other run meets that folder. 0, or 1 after
    // reporting it.
    int check() const;

    // Asks the kernel, before anything is built, whether this process may
    // rename what is at the model's name to make room for the new model: it
    // is renamed to a name of this run and back, the step recorded first, so
    // that a run killed in between leaves it to the next run to put back.
    // Where the kernel refuses, the message says why in its terms: a mount
    // point, an entry marked immutable or append-only, one in a sticky
    // folder that the kernel does not let this process rename (see
    // KernelRules.h). Needs the lock; after check and restorePrevious. 0, or 1 after
    // reporting it.
    int checkRename();

    // Takes the lock without waiting. First refuses, before the lock file is
    // made, a folder holding the model directory that is marked immutable or
    // append-only: the run could make its folders there but never put the
    // model in place nor remove them. 0 (also after the warning that the file
    // system has no locks); or 1 after reporting that mark, the run that
    // holds the lock (its process) or why the lock file cannot be made.
    int lock();

    // Where no model directory is there but an ended run of this host had
    // moved the previous model aside (by its record), puts it back (a warning
    // says so). 0, or 1 after a reported failure (nothing was changed, or the
    // previous model is back but the folder that holds it cannot be flushed
    // to disk). Needs the lock.
    int restorePrevious();

    // Takes up what ended runs of this host recorded (Leftovers.h): keeps
    // whole under an old name the previous models they moved aside, removes
    // their own output (each named), and a new lock file that was to replace
    // one of another user. A folder that holds one of the inputs, or that
    // cannot be removed whole, is kept (a warning names it). Names what runs
    // kept whole under an old name (never removed), the folders of runs of
    // another host (left alone; a previous model that such a run moved aside,
    // while no model directory is there, with the command that puts it
    // back), and the folders of this host's ended runs that no record tells
    // of (left alone). Needs the lock; after restorePrevious.
    void removeLeftovers(const std::vector<RunInput>& inputs);

    // Creates the unfinished folder. 0, or 1 after a reported failure.
    int create();

    // Puts the finished model in place: flushes every file and folder of the
    // unfinished folder to disk, puts it in place of the model directory,
    // then removes the previous model directory (what in it no run writes
    // named first), or keeps it whole under its own name with a warning when
    // it cannot be removed whole (ModelSwap.h). 0, or 1 after
    // a reported failure: the previous model then stays in place, or where
    // the new one is in place but the folder that holds it cannot be flushed
    // to disk, nothing is removed. Releases the lock.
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
    // The refusal of the rename of what is at the name, which failed with
    // error, in words that say why.
    int replaceRefusal(int error) const;
    // The part of lock() on the marks of the folder that holds the model
    // directory.
    int folderRefusal() const;

    std::string directory_;
    SiblingNames names_;
    ModelLock lock_;
    RunJournal journal_;
    std::string unfinished_;
};
