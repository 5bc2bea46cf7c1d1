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
//   brindle run record 2
//   <tag> <fate> <host> <process id> <running|ended> <device> <inode> <owner> <birth> <place> <next place>
//   ...
//   end
//
// tag: unfinished (the run's output while it builds), built (its finished
// model, on its way to the model's name), previous (what was at the model's
// name), discarded (a previous model whose removal has begun); fate: remove
// (the run's own output, and a previous model at its discarded name) or keep
// (a previous model: put back where nothing is at the model's name, else
// kept whole under an old name); birth: the birth time as the file system
// tells it, "<seconds>.<nanoseconds>", or "-" where it tells none; the
// places "model", "unfinished", "old.2" and the like, the next one "-" where
// no step is under way. A line of another form is named and nothing is done
// for it.
//
// The record is written to a file that only its user may write, and taken
// up only where that file belongs to the run's user (or root) and no other
// user may write it. A record of another user is named and left alone.

#include "brindle/modeldirectory/SiblingNames.h"
#include "brindle/services/Descriptor.h"
#include "brindle/services/FolderTree.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace runrecord {

enum class Tag { Unfinished, Built, Previous, Discarded };
enum class Fate { Remove, Keep };

struct Entry {
    Tag tag = Tag::Unfinished;
    Fate fate = Fate::Remove;
    std::string host;     // of the run that wrote it
    pid_t process = 0;    // of the run that wrote it
    bool ended = false;   // that run ended (not killed) and left the folder as it is
    foldertree::Identity identity;  // not known: the folder is about to be made
    SiblingNames::Place at;         // where the folder is
    SiblingNames::Place next;       // where the step under way takes it; Kind::None for none
};

// The text of a record of these entries.
std::string text(const std::vector<Entry>& entries);

// A record as read.
struct Read {
    std::vector<Entry> entries;
    std::vector<std::string> refused;  // the lines that are no such entry
    bool whole = true;                 // false where it ends before its "end" line (no entries then)
};
Read read(const std::string& text);

} // namespace runrecord

// The record of this run's user beside a model directory: the entries of
// earlier runs that are not taken up yet, carried along so that no later
// run loses them, and this run's own. The file is made when the run first
// has something to write down, and removed when nothing is left in it.
class RunRecord {
public:
    // directory: the model directory, as messages name it; names: the names
    // beside it.
    RunRecord(std::string directory, const SiblingNames& names);

    // The record file beside the model directory.
    const std::string& path() const { return path_; }

    // Reads this user's record, where there is one. Refuses, and leaves as
    // it is, what stands at its name instead (a link, a folder, a special
    // file, a file with other names, a file of another user): this run could
    // not keep its record there. A record that another user may write is
    // named and not taken up, and this run writes its own into it. 0, or 1
    // after reporting the refusal. exclusive: whether the run holds a lock
    // that excludes every other run on the model (see ofEndedRun).
    int open(bool exclusive);

    // The entries of earlier runs still to be taken up.
    const std::vector<runrecord::Entry>& earlier() const { return earlier_; }
    // True when the run that wrote the entry has ended: a run of this host
    // whose process is gone, or any run of this host where this one holds a
    // lock that excludes the others.
    bool ofEndedRun(const runrecord::Entry& entry) const;
    // An earlier run's entry taken up: no longer carried.
    void takenUp(const runrecord::Entry& entry);
    // Carries an entry for later runs, marked ended, with the earlier runs'
    // ones (a previous model kept whole, which later runs name); written with
    // the next write.
    void carry(runrecord::Entry entry);

    // This run's two folders: its output (unfinished, then built) and the
    // previous model (previous, then discarded).
    enum class Slot { Output, Previous };
    // Sets this run's entry of the slot of entry.tag and, with write, writes
    // the record (flushed to disk with flush). 0, or the error of the write.
    int note(runrecord::Entry entry, bool write = true, bool flush = false);
    // Drops this run's entry of the slot; with write, writes the record. 0,
    // or the error of the write.
    int drop(Slot slot, bool write = true);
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
    // Makes the file where it is not there yet. 0, or the error.
    int make();

    std::string directory_;
    const SiblingNames& names_;
    std::string path_;
    Descriptor fd_;
    bool exclusive_ = false;
    bool changed_ = false;   // since the record was read or last written
    bool finished_ = false;
    std::string host_;
    std::vector<runrecord::Entry> earlier_;
    std::vector<runrecord::Entry> own_;
};
