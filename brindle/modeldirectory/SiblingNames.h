#pragma once
// The names of the entries beside a model directory <name>.model, made and
// read here: <stem><tag><id>, the tags of brindle/services/DefaultNames.h.
// The id of a run's unfinished folder, of a previous model it moved aside and
// of one it is removing is "<host>-<process id>"; of the model of a failed run
// and of a previous model kept whole, the process id alone; the lock files
// have none. Where such a name is in use already, ".1", ".2" ... follow the id.
// The stem is <name>.model itself, or where that is too long for these names
// a shortened form of it (see siblingStem).

#include "brindle/services/Descriptor.h"

#include <sys/types.h>

#include <cstddef>
#include <string>

// The name of this host as the folders of a run carry it: at most 64 bytes,
// letters, digits, '.', '_' and '-' (anything else becomes '_').
std::string runHostName();

// True when no process of that id runs on this host.
bool processGone(pid_t process);

class SiblingNames {
public:
    // directory: the model directory, "<name>.model", relative to the working
    // directory. The names are those of this process's run. The folder that
    // holds it is opened here, once: what a path to it leads to now (links on
    // the way followed, as the user named it), and nothing else later.
    explicit SiblingNames(const std::string& directory);

    // The folder that holds the model directory, open (O_PATH: also where
    // this user may write it but not read it); -1 where it cannot be opened,
    // with openError() the reason.
    int fd() const { return folderFd_.get(); }
    int openError() const { return openError_; }
    // The name in the holding folder of an entry beside the model directory,
    // or of the model directory itself, given as a path that these names
    // make: what follows the last '/'.
    static std::string entry(const std::string& path);

    // The folder that holds the model directory, "" for the working directory.
    const std::string& parent() const { return parent_; }
    // The same as a path to open: "." for the working directory.
    std::string folder() const { return parent_.empty() ? "." : parent_; }
    // The path of the entry name of the holding folder, as the messages name
    // it.
    std::string path(const std::string& name) const;
    // The longest name the file system allows there.
    std::size_t longestName() const { return longestName_; }

    // <stem><tag>, beside the model directory: the lock file, the records.
    std::string named(const std::string& tag) const;
    // The path of this run's entry with the tag, with its id (where no
    // place of it can be told, for a message).
    std::string ofThisRun(const std::string& tag) const;

    // Where an entry that a run makes or moves lies beside the model
    // directory: at the model's name, or at a name of that run's made of a
    // tag, the run's id and a number that makes it unique (0 for none). A
    // run's record holds places, never names: every name it leads to is one
    // entry of the holding folder, of this model's and that run's names.
    struct Place {
        enum class Kind { None, Model, Unfinished, Removing, Old, Discarded, Failed };
        Kind kind = Kind::None;
        unsigned number = 0;

        bool operator==(const Place& other) const { return kind == other.kind && number == other.number; }
        bool operator!=(const Place& other) const { return !(*this == other); }
    };
    // The name in the holding folder of the place of the run of that host
    // and process.
    std::string name(const Place& place, const std::string& host, pid_t process) const;
    // The name of the place of this run.
    std::string name(const Place& place) const;
    // The place of the run of that host and process whose name in the
    // holding folder is name; Kind::None where name is no such place.
    Place placeOf(const std::string& name, const std::string& host, pid_t process) const;
    // This run's place of that kind whose name is free (the first number
    // that is); Kind::None with errno when that cannot be told.
    Place freePlace(Place::Kind kind) const;

    // An entry beside the model directory that a run made: its unfinished
    // folder, a whole model it moved aside (the previous one, or its own
    // finished one just before the exchange), a previous model it was
    // removing.
    struct RunEntry {
        std::string path;  // beside the model directory, as named() gives it
        std::string tag;   // unfinishedTag, removingTag or discardedTag
        std::string host;  // of the run that made it
        pid_t process;     // of the run that made it
    };
    // Reads the name of an entry of folder(): false when it is not such an
    // entry of this model directory. A name without the host (as runs named
    // their folders before they named it) is counted as made on this host.
    bool read(const std::string& name, RunEntry& entry) const;

    // Reads the name of an entry of folder(): false when it is not the name
    // under which a run kept a previous model whole (or what else was at the
    // model's name), <stem><oldTag><process id>[.<n>]; path is then beside
    // the model directory, as named() gives it.
    bool readKept(const std::string& name, std::string& path) const;

private:
    std::string modelName_;    // the model directory's name in its folder
    std::string stem_;         // the start of the names beside it
    std::string parent_;       // its folder, "" for the working directory
    std::size_t longestName_;  // the longest name the file system allows there
    pid_t process_;
    std::string host_;
    std::string run_;          // "<host>-<process id>", which the names of its folders carry
    Descriptor folderFd_;
    int openError_ = 0;
};
