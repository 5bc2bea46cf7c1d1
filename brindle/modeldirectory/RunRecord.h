#pragma once
// The record that a run keeps in the lock file of a model directory: before
// each step that makes, moves or removes a folder beside the model, the step
// and the identity (device and inode) of every entry it moves, written to
// the lock file and flushed to disk. A run that is killed leaves the record
// behind; a run that ends with something unfinished (a folder it could not
// remove, a previous model it could not put back) leaves it marked as ended.
// A later run tells from the record, never from a name, what each entry
// holds: the previous model, kept whole or put back, or a run's own output,
// removed.
//
// The text, one entry a line, the names of the holding folder escaped (%XX
// for '%', blanks and control bytes):
//
//   brindle run record 1
//   <role> <step> <host> <process id> <running|ended> <device> <inode> <from> <to>
//   ...
//   end
//
// "-" stands for a name that is not there (an entry that does not move).

#include <sys/types.h>

#include <string>
#include <vector>

namespace runrecord {

// What an entry holds.
inline constexpr const char unfinished[] = "unfinished";  // a run's own output while it builds
inline constexpr const char built[] = "built";            // a run's finished model, on its way to the model's name
inline constexpr const char previous[] = "previous";      // what was at the model's name
inline constexpr const char discarded[] = "discarded";    // a previous model being removed
// A previous model kept whole under an old name in a folder that may not be
// listed: the record is where later runs find it, to name it.
inline constexpr const char kept[] = "kept";

// The step about to be taken.
inline constexpr const char create[] = "create";      // the unfinished folder is made
inline constexpr const char trial[] = "trial";        // the previous model is renamed and back, as a check
inline constexpr const char exchange[] = "exchange";  // the new model and the previous one exchange their names
inline constexpr const char aside[] = "aside";        // the previous model is moved aside
inline constexpr const char place[] = "place";        // the new model takes the model's name
inline constexpr const char undo[] = "undo";          // the previous model is put back
inline constexpr const char keep[] = "keep";          // the previous model takes an old name
inline constexpr const char remove[] = "remove";      // the entry is removed
inline constexpr const char failed[] = "failed";      // a failed run's folder takes the name that keeps it

struct Entry {
    std::string role;
    std::string step;
    std::string host;     // of the run that wrote it
    pid_t process = 0;    // of the run that wrote it
    bool ended = false;   // that run ended (not killed) and left the entry as it is
    dev_t device = 0;     // 0 with inode 0: not known yet (the folder is about to be made)
    ino_t inode = 0;
    std::string from;     // the entry's name in the holding folder before the step
    std::string to;       // after it; empty when it does not move

    bool identified() const { return device != 0 || inode != 0; }
};

// The text of a record of these entries.
std::string text(const std::vector<Entry>& entries);

// True when text starts as a record does (a lock file that holds something
// else is no lock file of a run). An empty text is an empty record.
bool isRecord(const std::string& text);

// The entries of a record; none where it is cut short (no "end" line) or
// holds a line that cannot be read.
std::vector<Entry> entries(const std::string& text);

} // namespace runrecord
