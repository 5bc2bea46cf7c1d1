#pragma once
// The lock of a model directory: only one run at a time works on it. The run
// holds an advisory record lock on the file <name>.model.lock beside it, which
// the system releases when the process ends, however it ends. The lock file
// also holds the run's record of its steps (RunRecord.h), which a killed run
// leaves behind for the next one.
//
// The lock file is reached through the folder that holds the model directory
// and never through a link: a link at its name, an entry of another kind, a
// file with other names (a hard link) or one that holds anything but a
// record is refused at the start, named, and left as it is. Only a lock file
// that the run itself made has its mode changed (to 0666, so that any user
// who may write the folder may write it); one that another user's killed run
// left and that this user may not write is replaced (see takeByReplacing()),
// where the folder lets this user replace another user's file (a sticky
// folder does not: the run then fails, naming the file). Where the file
// system has no locks at all, the run goes on after a warning.

#include "brindle/modeldirectory/SiblingNames.h"

#include <string>

class ModelLock {
public:
    // directory: the model directory, as messages name it; names: the names
    // beside it, and the folder that holds them.
    ModelLock(std::string directory, const SiblingNames& names);
    // Releases the lock (removing the lock file).
    ~ModelLock();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

    const std::string& path() const { return file_; }

    // Takes the lock without waiting. 0 (also after the warning that the file
    // system has no locks); or 1 after reporting the run that holds it (its
    // process), what is at the lock file's name instead of a lock file, or
    // why the lock file cannot be made.
    int take();

    // The record that the lock file held when the lock was taken: what an
    // earlier run that did not finish left (empty for none).
    const std::string& found() const { return found_; }
    // True when the run holds a lock that excludes every other run (not only
    // the lock file, on a file system without locks).
    bool exclusive() const { return exclusive_; }

    // Writes the record into the lock file and flushes it to disk. 0, or the
    // error.
    int write(const std::string& record);

    // Removes the new lock file that a run killed while it replaced the lock
    // file left. Needs the lock.
    void removeLeftReplacement();

    // Gives up the lock. With an empty record the lock file goes (while still
    // held, and only when it is still this file); else the record is written
    // into it and it stays, for the next run.
    void release(const std::string& record = "") noexcept;
    // Gives up the lock and leaves the lock file as it is, with the record it
    // holds.
    void leave() noexcept;

private:
    // The refusal of what is at name instead of a lock file (a link, a
    // folder, a special file, a file with other names): 1 after reporting
    // it, 0 for a lock file or nothing.
    int kindRefusal(const std::string& name, const std::string& path) const;
    // The lock file open on fd, created by this run or not: 0 when it is one
    // (a regular file of one name), 2 when it changed in between (to be tried
    // again), 1 after reporting what it holds instead of a record. found_
    // then holds its record.
    int readRecord(int fd, const std::string& path);
    // The lock on a lock file that this user may not write. 0 locked, 1
    // reported, 2 to be tried again.
    int takeByReplacing(int error);
    // After the lock of the file open on fd was refused with error: closes
    // fd; 2 when the run that held it has given it up (to be tried again),
    // else 1 after reporting that run (its process) or why the lock cannot
    // be taken.
    int refused(int fd, int error, const std::string& file) const;
    // The warning that the file system has no locks.
    void warnNoLocks(int error) const;

    std::string directory_;
    const SiblingNames& names_;
    std::string file_;
    std::string replacement_;
    int descriptor_ = -1;
    std::string found_;
    bool exclusive_ = false;
};
