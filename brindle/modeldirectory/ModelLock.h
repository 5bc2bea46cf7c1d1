#pragma once
// The lock of a model directory: only one run at a time works on it. The run
// holds a lock (flock) on the file <name>.model.lock beside it, which the
// system releases when the process ends, however it ends. The lock file holds
// nothing, and nothing in it is read: a lock is taken also on a descriptor
// open for reading, so the file is of the run that made it (mode 0644), and
// a run of any user may lock it. The lock keeps two runs apart that both
// lock the same file; the runs of one user are also kept apart by their
// record (RunRecord.h).
//
// The lock file is reached through the folder that holds the model directory
// and never through a link: a link at its name, an entry of another kind, a
// file with other names (a hard link) or a file that holds something but
// the record that an earlier version kept there is refused at the start,
// named, and left as it is. Such a record is read by the run's record, and
// the lock file stays while that record tells of something. Where the file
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

    // The lock file open for reading where it holds an earlier version's
    // record, else -1.
    int olderRecord() const { return older_ ? descriptor_ : -1; }

    // Gives up the lock; the lock file goes (while still held, and only when
    // it is still this file), unless keepFile, or a run of an earlier
    // version holds its record lock on it.
    void release(bool keepFile = false) noexcept;

private:
    // The refusal of what is at name instead of a lock file: 1 after
    // reporting it, 0 for a lock file or nothing.
    int kindRefusal(const std::string& name) const;
    // The lock file open on fd: 0 when it is one (older then tells whether
    // it holds an earlier version's record), 2 when it changed in between
    // (to be tried again), 1 after reporting what it holds.
    int contentRefusal(int fd, bool& older) const;
    // After the lock of the file open on fd was refused with error: 1 after
    // reporting the run that holds it (its process) or why the lock cannot
    // be taken.
    int refused(int fd, int error) const;

    std::string directory_;
    const SiblingNames& names_;
    std::string file_;
    int descriptor_ = -1;
    bool older_ = false;
};
