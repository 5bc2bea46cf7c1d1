#pragma once
// The lock of a model directory: only one run at a time works on it. The run
// holds an advisory record lock on the file <name>.model.lock beside it, which
// the system releases when the process ends, however it ends. Any user who
// may write the folder may write the lock file; one that another user's
// killed run left and that this user may not write is replaced (see
// takeByReplacing()), where the folder lets this user replace another user's
// file (a sticky folder does not: the run then fails, naming the file).
// Where the file system has no locks at all, the run goes on after a warning.

#include <string>

class ModelLock {
public:
    // directory: the model directory, as messages name it; file: its lock
    // file; replacement: the new lock file that takes the place of one that
    // this user may not write.
    ModelLock(std::string directory, std::string file, std::string replacement);
    // Releases the lock.
    ~ModelLock();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

    const std::string& path() const { return file_; }

    // Takes the lock without waiting. 0 (also after the warning that the file
    // system has no locks); or 1 after reporting the run that holds it (its
    // process) or why the lock file cannot be made.
    int take();

    // Removes the new lock file that a run killed while it replaced the lock
    // file left. Needs the lock.
    void removeLeftReplacement();

    // Removes the lock file (while still held, and only when it is still this
    // file) and gives up the lock.
    void release() noexcept;

private:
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
    std::string file_;
    std::string replacement_;
    int descriptor_ = -1;
};
