#pragma once
// The record that the runs of a user keep of the folders they make and move
// beside a model directory, in <name>.model.record-<user id>: before a run
// makes a folder or moves one, it writes down the folder's identity and
// what is to become of it, so that a run that is killed (or ends with
// something left) leaves to the next run of its user what that run needs to
// take it up, and nothing else.
//
// One line per folder, each a run's own intent; names are never written
// down. Where the folder lies is a place (SiblingNames::Place: the model's
// name, or the run's unfinished, removing, old, discarded or failed name
// with a number), so that every name a line leads to is one entry of the
// holding folder of this model's and that run's names:
//
//   brindle run record 3
//   <tag> <fate> <host> <boot> <pid namespace> <process id> <start> <running|ended> <device> <inode> <owner> <birth> <place> <next place>
//   ...
//   end
//
// tag: unfinished (the run's output while it builds), built (its finished
// model, on its way to the model's name), previous (what was at the model's
// name), discarded (a previous model whose removal has begun); fate: remove
// (the run's own output, and a previous model at its discarded name) or keep
// (a previous model: put back where nothing is at the model's name, else
// kept whole under an old name); the run: its host, the boot it ran in
// (/proc/sys/kernel/random/boot_id), its process id namespace (the inode of
// /proc/self/ns/pid), its process id and the start of that process in clock
// ticks after the boot ("-" for what cannot be told), so that a later run
// tells whether that process has ended; birth: the birth time as the file
// system tells it, "<seconds>.<nanoseconds>", or "-" where it tells none;
// the places "model", "unfinished", "old.2" and the like, the next one "-"
// where no step is under way. A line of another form is named and nothing is
// done for it.
//
// Also read: the lines of "brindle run record 2", which tell no boot, process
// id namespace or start; and the record that an earlier version kept in the
// lock file, "brindle run record 1", whose lines give the names of the
// folders (each must be one of the names of this model and that line's run)
// and their device and inode alone. What that record tells is never written
// into this user's record, nor removed: every user may write a lock file.
//
// The record is written to a file that only its user may write, and taken
// up only where that file belongs to the run's user (or root) and no other
// user may write it. A record of another user is named and left alone.

#include "brindle/modeldirectory/SiblingNames.h"
#include "brindle/services/Descriptor.h"
#include "brindle/services/FolderTree.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runrecord {

enum class Tag { Unfinished, Built, Previous, Discarded };
enum class Fate { Remove, Keep };

// The run that wrote a line, as far as the line tells it.
struct Run {
    std::string host;
    std::string boot;                    // empty: not told
    std::uint64_t pidNamespace = 0;      // 0: not told
    pid_t process = 0;
    std::optional<std::uint64_t> start;  // clock ticks after the boot
};

// This process's run.
Run thisRun();

// Whether the run of a line has ended, as far as this host can show it:
// ended where it ran on this host and the boot it ran in is over, or no
// process has its id, or the process of that id started at another time;
// alive where the process of that id started at the time the line tells;
// untold where it ran on another host or in another process id namespace,
// or where its line tells no start and a process of its id runs.
enum class Liveness { Ended, Alive, Untold };
Liveness livenessOf(const Run& run, const Run& self);
// True when the line's run is this process.
bool isProcess(const Run& run, const Run& self);

struct Entry {
    Tag tag = Tag::Unfinished;
    Fate fate = Fate::Remove;
    Run run;              // that wrote it
    bool ended = false;   // that run ended (not killed) and left the folder as it is
    bool older = false;   // of an earlier version's record in the lock file: its identity is the device and inode
    foldertree::Identity identity;  // not known: the folder is about to be made
    SiblingNames::Place at;         // where the folder is
    SiblingNames::Place next;       // where the step under way takes it; Kind::None for none

    // True when the entry at the place is the folder the line tells of.
    bool tellsOf(const foldertree::Identity& found) const;
};

// The text of a record of these entries.
std::string text(const std::vector<Entry>& entries);

} // namespace runrecord

// The record of this run's user beside a model directory: the entries of
// earlier runs that are not taken up yet, carried along so that no later
// run loses them, and this run's own. The file is made when the run first
// has something to write down, and removed when nothing is left in it.
//
// Only the lines whose folder is at one of their places are read (each
// other is dropped, whatever host wrote it), a few for each such folder:
// however long the record, the run reads it once, holds no more than the
// entries beside the model call for, and loses no line that tells of a
// folder.
class RunRecord {
public:
    // directory: the model directory, as messages name it; names: the names
    // beside it.
    RunRecord(std::string directory, const SiblingNames& names);

    // The record file beside the model directory.
    const std::string& path() const { return path_; }
    // This process's run, as its lines tell it.
    const runrecord::Run& self() const { return self_; }

    // Reads this user's record, where there is one, and the record of an
    // earlier version in the lock file (lockPath, open on lockFd; -1 for
    // none). Refuses, and leaves as it is, what stands at its name instead
    // (a link, a folder, a special file, a file with other names, a file of
    // another user): this run could not keep its record there. A record of
    // this user that its user may not read or write (made under a umask of
    // 0777) is given its user's rights back; one of root's is read, and replaced by
    // one of this user's when the run first writes down a step. A record
    // that another user may write is named and not taken up, and this run
    // writes its own into it. Where a line tells of a run of this user on
    // this model that is alive (its process runs and started when the line
    // says), the run is refused: the lock did not keep the two apart. 0, or
    // 1 after reporting the refusal.
    int open(const std::string& lockPath, int lockFd);

    // The entries of earlier runs still to be taken up: those of this
    // user's record, then those of the lock file.
    std::vector<runrecord::Entry> earlier() const;
    // True when a line still to be taken up tells of the entry (by its
    // identity).
    bool tellsOf(const foldertree::Identity& identity) const;
    // The lock file that held an earlier version's record; empty for none.
    const std::string& lockPath() const { return lockPath_; }
    // True where the record at its name was not taken up, as other users
    // may write it: what it tells of is named by its name.
    bool heldBack() const { return heldBack_; }
    // False where the file of this run's record shows that other users may
    // write it, as a file system that keeps no modes of its own shows every
    // file: no later run takes up what it tells.
    bool takenUpLater() const;
    // True when the earlier version's record in the lock file still tells
    // of something (the lock file then stays).
    bool olderLeft() const { return !older_.empty(); }
    // Whether the run of the entry has ended (see runrecord::livenessOf):
    // an entry of this process is ended where it says so (its run ended).
    runrecord::Liveness liveness(const runrecord::Entry& entry) const;
    // An earlier run's entry taken up: no longer carried.
    void takenUp(const runrecord::Entry& entry);
    // Carries an entry for later runs, marked ended, with the earlier runs'
    // ones (a previous model kept whole, which later runs name); written with
    // the next write.
    void carry(runrecord::Entry entry);

    // This run's two folders: its output (unfinished, then built) and the
    // previous model (previous, then discarded). Each line's tag and fate
    // follow from its slot and places: the output is built while it goes to
    // the model's name, else unfinished, and removed; the previous model is
    // discarded, and removed, from the step that takes it to its discarded
    // name on, else kept.
    enum class Slot { Output, Previous };
    // When the record is written: with the next write, now, or now and
    // flushed to disk.
    enum class Write { Later, Now, Flushed };
    // The steps of a folder of this run, each a named transition. 0, or the
    // error of the write.
    // tell: from now on the record tells of the folder (identity not known:
    // about to be made) at the place.
    int tell(Slot slot, const foldertree::Identity& identity, const SiblingNames::Place& at, Write write);
    // step: the step that takes it from where it lies to the place is about
    // to be taken.
    int step(Slot slot, const SiblingNames::Place& to, Write write);
    // stepped: that step is taken; stayed: it is not (the folder lies where
    // it was).
    int stepped(Slot slot, Write write = Write::Later);
    int stayed(Slot slot, Write write = Write::Later);
    // forget: nothing is left to tell of it.
    int forget(Slot slot, Write write = Write::Now);
    // This run's entry of the slot, or nullptr.
    const runrecord::Entry* own(Slot slot) const;
    // Writes the record as it stands. 0, or the error.
    int write(bool flush = false);

    // At the end of the run: what is left of this run's entries is marked
    // ended and written with the rest; where nothing is left, the file goes.
    void finish() noexcept;

private:
    // The file open on fd (this user's record, or what is at its name):
    // 0 when it is a record this run takes up, 2 when it is one this run
    // writes but does not take up (another user may write it), 1 after
    // reporting why this run cannot keep its record there.
    int judge(int fd);
    // The file at the record's name that this run cannot open for writing
    // (error): a record of this user's without the rights of its user, whose
    // mode is mended, or root's, which is read. 0 with fd_ open; 1 after
    // reporting why this run cannot keep its record there.
    int openUnwritable(const std::string& name, int error);
    // Reads the lines of the file open on fd that tell of a folder at one of
    // their places into lines. False, with errno, where it cannot be read.
    bool readLines(int fd, bool lockFile, std::vector<runrecord::Entry>& lines);
    // The refusal of a run that a line tells of as alive; 0 where none.
    int refuseLivingRun() const;
    // Makes the file where it is not there yet (or replaces root's). 0, or
    // the error.
    int make();
    // Sets this run's entry of the slot and writes as told.
    int set(Slot slot, runrecord::Entry entry, Write write);

    std::string directory_;
    const SiblingNames& names_;
    runrecord::Run self_;
    std::string path_;
    std::string lockPath_;
    Descriptor fd_;
    bool replace_ = false;   // fd_ is root's record, read only: replaced at the first write
    bool heldBack_ = false;  // the record at its name is not taken up (other users may write it)
    bool changed_ = false;   // since the record was read or last written
    bool finished_ = false;
    std::vector<runrecord::Entry> earlier_;
    std::vector<runrecord::Entry> older_;
    std::vector<runrecord::Entry> own_;
};
