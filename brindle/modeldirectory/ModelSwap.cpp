#include "brindle/modeldirectory/ModelSwap.h"

#include "brindle/modeldirectory/Leftovers.h"
#include "brindle/modeldirectory/ModelContent.h"
#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/modeldirectory/RunRecord.h"

#include "Common/InputFileAccess.h"
#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/FolderTree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using modeldir::flagsRefused;
using modeldir::Move;
using modeldir::reachedStep;
using modeldir::renameFor;
using modeldir::syncEntry;
using runrecord::Entry;

namespace {

// Flushes every file and folder of the tree. The flushes run on all threads:
// the file system then writes its journal for many of them at once. Empty,
// or the text of the first failure, in the order of the entries.
std::string syncTree(const std::string& root)
{
    struct Entry {
        std::string path;
        bool folder;
        int error;
    };
    std::vector<Entry> entries{{root, true, 0}};
    for (std::size_t next = 0; next < entries.size(); ++next) {
        if (!entries[next].folder)
            continue;
        const std::string folder = entries[next].path;
        std::vector<Entry> inside;
        std::string failure;
        const bool listed =
            modeldir::listFolder(folder, [&](const std::string& path, const struct stat& status, int error) {
                if (error != 0) {
                    failure = "Cannot write file " + path + ": " + systemErrorText(error);
                    return false;
                }
                if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))
                    inside.push_back({path, S_ISDIR(status.st_mode), 0});
                return true;
            });
        if (!listed)
            return "Cannot list the folder " + folder + ": " + systemErrorText(errno);
        if (!failure.empty())
            return failure;
        std::sort(inside.begin(), inside.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
        entries.insert(entries.end(), inside.begin(), inside.end());
    }
    parallel::forEach(static_cast<std::int64_t>(entries.size()), 1, [&entries](std::int64_t i) {
        Entry& entry = entries[static_cast<std::size_t>(i)];
        entry.error = syncEntry(entry.path, entry.folder);
    });
    for (const Entry& entry : entries) {
        if (entry.error != 0)
            return (entry.folder ? "Cannot write the folder " : "Cannot write file ") + entry.path + ": " +
                   systemErrorText(entry.error);
    }
    return "";
}

// The failure to flush the folder that holds the model directory once the
// model is in place: the rename may not last.
std::string unsyncedText(const std::string& directory, int error)
{
    return "The model was put in place as " + directory +
           ", but the folder that holds it cannot be written to disk: " + systemErrorText(error) +
           ". A crash may undo the change. The new model at " + directory + " is whole";
}

std::string upperFirst(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

int cannotPlace(const std::string& directory, int error)
{
    return reportError("Cannot put the model in place as " + directory + ": " + systemErrorText(error), 1);
}

int cannotRecord(const RunJournal& journal, const std::string& directory, int error)
{
    return reportError("Cannot put the model in place as " + directory + ": its next step cannot be recorded in " +
                           journal.lockPath() + ": " + systemErrorText(error),
                       1);
}

// The steps of one swap: the folder that holds the model directory, the
// names in it, and the record.
struct Swap {
    const std::string& directory;
    std::string& unfinished;
    const SiblingNames& names;
    RunJournal& journal;
    std::string model;  // the model directory's name in the folder
    Entry built;        // the new model
    Entry previous;     // what is at the model's name

    int folder() const { return names.fd(); }
    std::string path(const std::string& name) const { return names.path(name); }
};

// What is at the model's name, with the subject of the messages about it.
struct Previous {
    ModelNameContent content;
    // "the previous model directory out.model", or "the file out.model (12
    // bytes), which is a file and not a model folder," (with the comma that
    // closes the clause).
    std::string what;
    // " whole" for a folder, "" for what is no model.
    std::string whole;
};

Previous lookAtPrevious(const std::string& directory)
{
    Previous previous;
    previous.content = lookAtModelName(directory);
    previous.what = previous.content.subject + (previous.content.model ? "" : ",");
    previous.whole = previous.content.model ? " whole" : "";
    return previous;
}

// The entry of the record for the folder at name in the swap's folder, of
// that role; false with errno when it cannot be looked at.
bool entryFor(const Swap& swap, const char* role, const std::string& name, Entry& entry)
{
    entry.role = role;
    entry.from = name;
    return modeldir::identity(swap.folder(), name, entry.device, entry.inode);
}

// Records the step of an entry: from where to where it moves.
Entry& step(Entry& entry, const char* what, const std::string& from, const std::string& to)
{
    entry.step = what;
    entry.from = from;
    entry.to = to;
    return entry;
}

// The new model did not take the model's name: the record tells of it as
// the run's unfinished output again, at its own name. With write, the record
// is written.
void stillUnfinished(Swap& swap, bool write = true)
{
    Entry entry = swap.built;
    entry.role = runrecord::unfinished;
    swap.journal.drop(runrecord::built, false);
    swap.journal.note(step(entry, runrecord::create, entry.from, ""), write);
}

// The first model: it takes the name. 0, or 1 after a reported failure.
int placeFirstModel(Swap& swap)
{
    const std::string built = swap.built.from;
    swap.journal.drop(runrecord::unfinished, false);
    const int recordError = swap.journal.note(step(swap.built, runrecord::place, built, swap.model));
    if (recordError != 0)
        return cannotRecord(swap.journal, swap.directory, recordError);
    if (modeldir::renameNoReplace(swap.folder(), built, swap.model) != 0) {
        const int error = errno;
        stillUnfinished(swap);
        return cannotPlace(swap.directory, error);
    }
    swap.unfinished.clear();
    swap.journal.drop(runrecord::built);
    const int folderError = modeldir::syncHoldingFolder(swap.folder(), swap.model);
    return folderError == 0 ? 0 : reportError(unsyncedText(swap.directory, folderError), 1);
}

// A file system that cannot exchange two names: the previous model goes
// aside first, whole; then the new one takes its name. A run killed in
// between leaves no model directory; the next run puts the previous one
// back (restorePreviousModel). 0, or 1 after a reported failure (the
// previous model then back in place, or where it cannot be, named where it
// is whole); aside is then where the previous model is.
int moveAsideAndPlace(Swap& swap, std::string& aside)
{
    const std::string asidePath = swap.names.freeOfThisRun(removingTag);
    if (asidePath.empty())
        return reportError("Cannot move the previous model directory " + swap.directory + " aside to " +
                               swap.names.ofThisRun(removingTag) + ": " + systemErrorText(errno),
                           1);
    aside = SiblingNames::entry(asidePath);
    const std::string built = swap.built.from;
    swap.journal.note(step(swap.previous, runrecord::aside, swap.model, aside), false);
    const int recordError = swap.journal.note(step(swap.built, runrecord::place, built, swap.model));
    if (recordError != 0)
        return cannotRecord(swap.journal, swap.directory, recordError);
    if (renameFor(Move::Plain, swap.folder(), swap.model, aside) != 0) {
        const int error = errno;
        swap.journal.drop(runrecord::previous, false);
        stillUnfinished(swap);
        return reportError("Cannot move the previous model directory " + swap.directory + " aside to " + asidePath +
                               ": " + systemErrorText(error),
                           1);
    }
    reachedStep("aside");
    if (renameFor(Move::Place, swap.folder(), built, swap.model) == 0) {
        swap.unfinished.clear();
        swap.journal.drop(runrecord::built, false);
        return 0;
    }
    const int error = errno;
    // Undone: the previous model back in its place.
    stillUnfinished(swap, false);
    const int undoRecordError = swap.journal.note(step(swap.previous, runrecord::undo, aside, swap.model));
    if (undoRecordError == 0 && renameFor(Move::Undo, swap.folder(), aside, swap.model) == 0) {
        swap.journal.drop(runrecord::previous);
        return cannotPlace(swap.directory, error);
    }
    // The previous model stays whole aside, and the record says so: the next
    // run on the model's name puts it back.
    const int undoError = undoRecordError != 0 ? undoRecordError : errno;
    return reportError("Cannot put the model in place as " + swap.directory + ": " + systemErrorText(error) +
                           ". Nor can the previous model directory be put back (" + systemErrorText(undoError) +
                           "): it is whole in " + asidePath + ", and nothing is at " + swap.directory +
                           "; the next run on " + swap.directory + " puts it back",
                       1);
}

// Puts the new model (unfinished) in place of the model directory; the
// previous one is then whole at aside. The two exchange their names in one
// step: the previous model then lies under the unfinished folder's name,
// which the record says it holds. 0, or 1 after a reported failure: the
// previous model is then in place (or named where it is whole), and
// unfinished names the new one.
int exchange(Swap& swap, std::string& aside)
{
    const std::string built = swap.built.from;
    swap.journal.drop(runrecord::unfinished, false);
    swap.journal.note(step(swap.previous, runrecord::exchange, swap.model, built), false);
    const int recordError = swap.journal.note(step(swap.built, runrecord::exchange, built, swap.model));
    if (recordError != 0)
        return cannotRecord(swap.journal, swap.directory, recordError);
    reachedStep("exchange");
    if (modeldir::renameWithFlags(swap.folder(), built, swap.model, RENAME_EXCHANGE) == 0) {
        swap.unfinished.clear();
        swap.journal.drop(runrecord::built, false);
        aside = built;
        return 0;
    }
    const int error = errno;
    if (!flagsRefused(error)) {
        swap.journal.drop(runrecord::previous, false);
        stillUnfinished(swap);
        return cannotPlace(swap.directory, error);
    }
    return moveAsideAndPlace(swap, aside);
}

// Before the folder is flushed, the previous model (whole at aside) takes
// the name under which a model is kept whole, <name>.model.old-<process id>:
// every later run names it until it is gone. Where it cannot, it stays
// whole at aside, which the record tells of, and which the next run takes
// up in the same way (Leftovers.h). Where it is.
std::string keepAside(Swap& swap, const std::string& aside, const Previous& previous)
{
    const std::string kept = swap.names.freeOfThisRun(oldTag);
    const std::string keptName = SiblingNames::entry(kept);
    const int recordError =
        kept.empty() ? 0 : swap.journal.note(step(swap.previous, runrecord::keep, aside, keptName));
    if (!kept.empty() && recordError == 0 && renameFor(Move::Keep, swap.folder(), aside, keptName) == 0) {
        swap.journal.drop(runrecord::previous, false);
        return keptName;
    }
    const int error = kept.empty() ? errno : recordError != 0 ? recordError : errno;
    step(swap.previous, runrecord::keep, aside, "");
    swap.journal.note(swap.previous);
    reportWarning("The model was put in place as " + swap.directory + ", but " + previous.what +
                  " cannot be moved to " + (kept.empty() ? swap.names.ofThisRun(oldTag) : kept) + " (" +
                  systemErrorText(error) + "): it stays" + previous.whole + " in " + swap.path(aside) +
                  ", beside the new model; the next run on " + swap.directory +
                  " keeps it under an old name and names it");
    return aside;
}

// Who may remove what this user cannot remove whole, for the warning that
// names it: where a mark stands in the way, only root, after clearing it;
// where a file system is mounted inside, nobody before it is unmounted;
// else, where this user (not root) does not own it, "It belongs to the user
// root: only that user or root may remove it"; else "".
std::string whoMayRemove(const std::string& path, const foldertree::Obstacle& obstacle)
{
    const uid_t user = ::geteuid();
    if (obstacle.kind == foldertree::Obstacle::Kind::Mark)
        return user == 0 ? "" : ". Only root may remove it, after clearing the mark (chattr " + obstacle.marks.clearing() + " " +
               obstacle.markedPath + ")";
    if (obstacle.kind == foldertree::Obstacle::Kind::Mount)
        return ". Nothing of it is removed while a file system is mounted inside it";
    struct stat status;
    if (user == 0 || ::lstat(path.c_str(), &status) != 0 || status.st_uid == user)
        return "";
    const struct passwd* owner = ::getpwuid(status.st_uid);
    const std::string name = owner != nullptr ? owner->pw_name : "with the id " + std::to_string(status.st_uid);
    if (status.st_uid == 0)
        return ". It belongs to root: only root may remove it";
    return ". It belongs to the user " + name + ": only that user or root may remove it";
}

// Once the new model is on disk: the previous one, kept whole at kept, is
// renamed to <name>.model.discarded-<host>-<process id> and removed, unless
// it cannot be removed whole: then it stays as it is. What it holds that no
// run writes is named before it goes.
void removePrevious(Swap& swap, const std::string& kept, const Previous& previous)
{
    const std::string keptPath = swap.path(kept);
    const foldertree::Obstacle obstacle = foldertree::removalObstacle(swap.folder(), kept, keptPath);
    if (obstacle.any()) {
        recordKeptWhereUnlisted(swap.names, swap.journal, keptPath);
        reportWarning(upperFirst(previous.what) + " is kept" + previous.whole + " as " + keptPath +
                      ": this user cannot remove it whole (" + obstacle.text + ")" +
                      whoMayRemove(keptPath, obstacle));
        return;
    }
    const std::string discardedPath = swap.names.freeOfThisRun(discardedTag);
    const std::string discarded = SiblingNames::entry(discardedPath);
    int error = discardedPath.empty() ? errno : 0;
    if (error == 0) {
        swap.journal.drop(runrecord::previous, false);
        Entry entry = swap.previous;
        entry.role = runrecord::discarded;
        error = swap.journal.note(step(entry, runrecord::remove, kept, discarded));
    }
    if (error == 0 && renameFor(Move::Plain, swap.folder(), kept, discarded) != 0)
        error = errno;
    if (error != 0) {
        swap.journal.drop(runrecord::discarded, false);
        recordKeptWhereUnlisted(swap.names, swap.journal, keptPath);
        swap.journal.write();
        reportWarning(upperFirst(previous.what) + " is kept" + previous.whole + " as " + keptPath +
                      ": it cannot be renamed for its removal (" + systemErrorText(error) + ")");
        return;
    }
    if (!previous.content.model) {
        reportWarning(upperFirst(previous.what) + " is removed: the new model takes its name");
    } else if (!previous.content.notWritten.empty()) {
        const bool one = previous.content.notWritten.compare(0, 8, "1 entry ") == 0;
        reportWarning(upperFirst(previous.what) + " holds " + previous.content.notWritten + ". " +
                      (one ? "It is" : "They are") + " removed with the previous model: the new model takes its name");
    }
    const std::string left = foldertree::removeTree(swap.folder(), discarded, discardedPath, false);
    if (!left.empty()) {
        // The record keeps it: the next run removes the rest.
        reportWarning(upperFirst(previous.what) + " could not be removed whole (" + left +
                      "): what is left of it is in " + discardedPath);
        return;
    }
    swap.journal.drop(runrecord::discarded);
}

} // namespace

int swapIntoPlace(const std::string& directory, std::string& unfinished, const SiblingNames& names,
                  RunJournal& journal)
{
    const std::string unsynced = syncTree(unfinished);
    if (!unsynced.empty())
        return reportError(unsynced, 1);
    Swap swap{directory, unfinished, names, journal, SiblingNames::entry(directory), {}, {}};
    if (!entryFor(swap, runrecord::built, SiblingNames::entry(unfinished), swap.built))
        return cannotPlace(directory, errno);
    const int there = modeldir::presence(swap.folder(), swap.model);
    if (there < 0)
        return cannotPlace(directory, errno);
    if (there == 0)
        return placeFirstModel(swap);

    // What is there, named in the messages as what it is.
    const Previous previous = lookAtPrevious(directory);
    if (!entryFor(swap, runrecord::previous, swap.model, swap.previous))
        return cannotPlace(directory, errno);
    std::string aside;
    if (exchange(swap, aside) != 0)
        return 1;
    reachedStep("swapped");
    const std::string kept = keepAside(swap, aside, previous);
    const int folderError = modeldir::syncHoldingFolder(swap.folder(), swap.model);
    if (folderError != 0) {
        // Nothing is removed: the previous model stays whole, where later
        // runs name it.
        if (kept != aside)
            recordKeptWhereUnlisted(names, journal, swap.path(kept));
        journal.write();
        return reportError(unsyncedText(directory, folderError) + "; " + previous.what + " is kept" + previous.whole +
                               " as " + swap.path(kept) + ": once the disk is sound" +
                               (previous.content.model ? "" : " and it is no longer needed") + ", remove " +
                               swap.path(kept),
                           1);
    }
    journal.write();
    reachedStep("placed");
    // Where it could not take its old name, the next run takes it up.
    if (kept != aside)
        removePrevious(swap, kept, previous);
    return 0;
}
