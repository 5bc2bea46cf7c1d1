#pragma once
// The model directory of a run, written whole or not at all.
//
// The run builds its model in a fresh folder beside the model directory whose
// name says that it is unfinished, <name>.model.unfinished-<process id>, and
// gives it the name <name>.model only when every file in it is written and
// on disk. Until then the previous model stays in place, whole; afterwards it
// is removed (or, when it cannot be removed whole, kept whole beside the new
// one under the name <name>.model.old-<process id>). A failed run removes its
// unfinished folder or, for debugging, keeps it as <name>.model.failed-<process id>.
//
// Only one run at a time works on a model directory: it holds a lock on the
// file <name>.model.lock beside it (an advisory record lock, which the system
// releases when the process ends, however it ends). A run that holds the lock
// knows that no other process writes an unfinished folder of that model, so
// it removes those that killed runs left behind. Where <name>.model is too
// long for these names, they start with a shortened form of it (see
// siblingStem).

#include "brindle/driver/RunInputs.h"

#include <sys/types.h>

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

    // Takes the lock without waiting. 0; or 1 after reporting the run that
    // holds it (its process) or why the lock file cannot be made.
    int lock();

    // Removes the unfinished folders of this model directory that runs left
    // when they were killed, and the remains of a previous model whose
    // removal was cut short. A folder that holds one of the inputs is kept
    // (a warning names it). Needs the lock.
    void removeLeftovers(const std::vector<RunInput>& inputs);

    // Creates the unfinished folder. 0, or 1 after a reported failure.
    int create();

    // Puts the finished model in place: flushes every file and folder of the
    // unfinished folder to disk, renames it to the model directory, then
    // removes the previous model directory (which is first moved aside), or
    // keeps it whole under its own name with a warning when it cannot be
    // removed whole. 0, or 1 after a reported failure (the previous model
    // then stays in place). Releases the lock.
    int install();

    // After a failed run: removes the unfinished folder, or with keep gives it
    // a name that says that the run failed. Releases the lock. Returns what the
    // run's last message adds: " The unfinished model is kept in <folder>",
    // or nothing.
    std::string abandon(bool keep) noexcept;

private:
    std::string sibling(const std::string& tag) const;
    // sibling(tag + pid) that does not exist yet.
    std::string freeSibling(const std::string& tag) const;
    void unlock() noexcept;

    std::string directory_;
    std::string stem_;        // the start of the names beside it
    std::string parent_;      // its folder, "" for the working directory
    std::string unfinished_;
    int lockDescriptor_ = -1;
    pid_t process_;
};
