#pragma once
// The lock of a model directory: only one run at a time works on it. The run
// holds a lock (flock) on the file <name>.model.lock beside it, which the
// system releases when the process ends, however it ends. The lock file holds
// nothing, and nothing in it is read: a lock is taken also on a descriptor
// open for reading, so the file is of the run that made it (mode 0644), and
// a run of any user may lock it.
//
// The lock file is reached through the folder that holds the model directory
// and never through a link: a link at its name, an entry of another kind, a
// file with other names (a hard link) or a file that holds something (none
// that a run makes does; an older run's record is taken for a lock file) is
// refused at the start, named, and left as it is. Where the file system has
// no locks at all, the run goes on after a warning.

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

    // True when the run holds a lock that excludes every other run (not only
    // the lock file, on a file system without locks).
    bool exclusive() const { return exclusive_; }

    // Gives up the lock; the lock file goes (while still held, and only when
    // it is still this file).
    void release() noexcept;

private:
    // The refusal of what is at name instead of a lock file: 1 after
    // reporting it, 0 for a lock file or nothing.
    int kindRefusal(const std::string& name) const;
    // The lock file open on fd: 0 when it is one, 2 when it changed in
    // between (to be tried again), 1 after reporting what it holds.
    int contentRefusal(int fd) const;
    // After the lock of the file open on fd was refused with error: 1 after
    // reporting the run that holds it (its process) or why the lock cannot
    // be taken.
    int refused(int fd, int error) const;

    std::string directory_;
    const SiblingNames& names_;
    std::string file_;
    int descriptor_ = -1;
    bool exclusive_ = false;
};
