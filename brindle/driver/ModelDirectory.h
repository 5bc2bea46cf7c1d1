#pragma once
// The model directory of a run, written whole or not at all.
//
// The run builds its model in a fresh folder beside the model directory whose
// name says that it is unfinished and which run made it,
// <name>.model.unfinished-<host>-<process id>, and gives it the name
// <name>.model only when every file in it is written and on disk. Until then
// the previous model stays in place, whole. The two names are exchanged in one
// step; where the file system cannot do that (NFS, SMB, NTFS through FUSE),
// the previous model is first moved aside whole, as
// <name>.model.removing-<host>-<process id>, and the new one then takes its
// name. Afterwards the previous model is removed (renamed to
// <name>.model.discarded-<host>-<process id> first, so that what a cut-short
// removal leaves is never taken for a whole model), or, when it cannot be
// removed whole, kept whole beside the new one under the name
// <name>.model.old-<process id>. A failed run removes its unfinished folder or,
// for debugging, keeps it as <name>.model.failed-<process id>.
//
// Only one run at a time works on a model directory: it holds a lock on the
// file <name>.model.lock beside it (an advisory record lock, which the system
// releases when the process ends, however it ends). Any user who may write the
// folder may write the lock file; one that another user's killed run left and
// that this user may not write is replaced (see lockByReplacing()), where the
// folder lets this user replace another user's file (a sticky folder does
// not: the run then fails, naming the file). Where the file system has no
// locks at all, the run goes on after a warning.
//
// What killed runs left beside the model directory is taken up by the next
// run on that name, but only what runs of this host left whose process is
// gone: a file system shared by several hosts may not carry the lock from one
// to the other, and a process id says nothing about another host. The folders
// of runs of another host are named in warnings (a container or CI runner
// gets a new host name at every start, so they would otherwise pile up
// unseen). Where no
// <name>.model is there but such a run had moved the previous model aside, it
// is put back first (restorePrevious); the rest is removed (removeLeftovers).
// Where <name>.model is too long for these names, they start with a shortened
// form of it (see siblingStem).

#include "brindle/driver/RunInputs.h"

#include <sys/types.h>

#include <functional>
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
    // the file system allows, a model directory that is a mount point (which
    // cannot be renamed). A name longer than the file system tells in bytes is
    // tried (some count UTF-16 units): where no model directory is there yet,
    // a folder of that name is made and removed again. Needs the lock, so that
    // no other run meets that folder. 0, or 1 after reporting it.
    int check() const;

    // Takes the lock without waiting. 0 (also after the warning that the file
    // system has no locks); or 1 after reporting the run that holds it (its
    // process) or why the lock file cannot be made.
    int lock();

    // Where no model directory is there but a killed run of this host had
    // moved the previous model aside, puts it back (a warning says so). 0, or
    // 1 after a reported failure (nothing was changed). Needs the lock.
    int restorePrevious();

    // Removes what killed runs of this host left (their unfinished folders,
    // previous models moved aside or cut short in their removal, a new lock
    // file that was to replace one of another user). A folder
    // that holds one of the inputs, or that cannot be removed whole, is kept
    // (a warning names it). The folders of runs of another host are left
    // alone, each named in a warning with its host and size; a previous model
    // that such a run moved aside, while no model directory is there, with the
    // command that puts it back. Needs the lock; after restorePrevious.
    void removeLeftovers(const std::vector<RunInput>& inputs);

    // Creates the unfinished folder. 0, or 1 after a reported failure.
    int create();

    // Puts the finished model in place: flushes every file and folder of the
    // unfinished folder to disk, puts it in place of the model directory,
    // then removes the previous model directory, or keeps it whole under its
    // own name with a warning when it cannot be removed whole. 0, or 1 after
    // a reported failure (the previous model then stays in place). Releases
    // the lock.
    int install();

    // After a failed run: removes the unfinished folder, or with keep gives it
    // a name that says that the run failed. Releases the lock. Returns what the
    // run's last message adds: " The unfinished model is kept in <folder>",
    // or nothing.
    std::string abandon(bool keep) noexcept;

private:
    struct Leftover;
    std::string sibling(const std::string& tag) const;
    // sibling(tag + id), or with ".1", ".2" ... after it the first that does
    // not exist yet; empty with errno when that cannot be told.
    std::string freeSibling(const std::string& tag, const std::string& id) const;
    // What runs left (their unfinished folders, previous models moved aside
    // or being removed), in name order.
    std::vector<Leftover> leftovers() const;
    // Names in a warning each such folder of a run of another host.
    void reportOtherHosts(const std::vector<Leftover>& found) const;
    // The lock on a lock file that this user may not write. 0 locked, 1
    // reported, 2 to be tried again.
    int lockByReplacing(const std::string& path, int error);
    // After the lock of the file open on fd was refused with error: closes
    // fd; 2 when the run that held it has given it up (to be tried again),
    // else 1 after reporting that run (its process) or why the lock cannot
    // be taken.
    int lockRefused(int fd, int error, const std::string& file) const;
    // The warning that the file system has no locks.
    void warnNoLocks(const std::string& path, int error) const;
    void unlock() noexcept;

    std::string directory_;
    std::string stem_;        // the start of the names beside it
    std::string parent_;      // its folder, "" for the working directory
    std::size_t longestName_; // the longest name the file system allows there
    std::string unfinished_;
    int lockDescriptor_ = -1;
    pid_t process_;
    std::string run_;         // "<host>-<process id>", which the names of its folders carry
};

// The name of this host as the folders of a run carry it: at most 64 bytes,
// letters, digits, '.', '_' and '-' (anything else becomes '_').
std::string runHostName();

// For the tests of what only some file systems and killed runs do: the
// answers of the calls that such file systems refuse, and a call at the
// moments between two steps of install(). Nothing in the programs sets it;
// a test sets it for the process it runs in (setModelDirectoryFaults(nullptr)
// takes it away).
struct ModelDirectoryFaults {
    int renameFlagsError = 0;  // renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE fails with this errno
    int lockError = 0;         // taking the record lock fails with this errno
    // Told "aside" when the previous model has been moved aside (the file
    // system cannot exchange two names) and the new one is not yet in place,
    // "placed" when the new one is in place and the previous one not yet
    // renamed for its removal or kept.
    std::function<void(const std::string& step)> at;
};
void setModelDirectoryFaults(const ModelDirectoryFaults* faults);
