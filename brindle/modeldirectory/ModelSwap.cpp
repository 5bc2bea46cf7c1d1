#include "brindle/modeldirectory/ModelSwap.h"

#include "brindle/modeldirectory/ModelContent.h"
#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/modeldirectory/RunRecord.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/FolderTree.h"
#include "brindle/services/KernelRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <linux/capability.h>
#include <unistd.h>

using modeldir::flagsRefused;
using modeldir::Move;
using modeldir::reachedStep;
using modeldir::renameFor;
using runrecord::Entry;
using Place = SiblingNames::Place;
using Slot = RunRecord::Slot;

namespace {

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

// The new model's folder is no longer at its name: another entry took it.
int notTheFolderMade(const std::string& directory, const std::string& unfinished)
{
    return reportError("Cannot put the model in place as " + directory + ": " + unfinished +
                           " is not the folder this run made (another entry took its name)",
                       1);
}

int cannotRecord(const RunRecord& record, const std::string& directory, int error)
{
    return reportError("Cannot put the model in place as " + directory + ": its next step cannot be recorded in " +
                           record.path() + ": " + systemErrorText(error),
                       1);
}

// Why no later run takes up the record, where its file system shows every
// file as writable by all.
std::string notTakenUp(const RunRecord& record)
{
    return "no later run takes up the record " + record.path() +
           ", as its file system shows every file as writable by all users (as NTFS through ntfs-3g and exFAT do "
           "where they are mounted without permission masks)";
}

// A rename of what is at the model's name refused: in the kernel's terms
// where it is a refusal, else in the system's words.
int renameRefused(const std::string& directory, int folder, const std::string& name, int error)
{
    if (error == EBUSY || error == EPERM || error == EACCES || error == EROFS)
        return reportReplaceRefusal(directory, folder, name, error);
    return cannotPlace(directory, error);
}

// The steps of one swap: the folder that holds the model directory, the
// names in it, and the record, which tells of the new model (its output
// slot) and of what was at the model's name (its previous slot).
struct Swap {
    const std::string& directory;
    std::string& unfinished;
    const foldertree::OpenEntry& made;  // the new model's folder, as the run opened it
    const SiblingNames& names;
    RunRecord& record;
    std::string model;  // the model directory's name in the folder
    Place built;        // where the new model is

    int folder() const { return names.fd(); }
    std::string name(const Place& place) const { return names.name(place); }
    std::string path(const Place& place) const { return names.path(names.name(place)); }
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

const Place kModel{Place::Kind::Model, 0};
using Write = RunRecord::Write;

// The new model did not take the model's name: the record tells of it as
// the run's unfinished output again, at its own place.
void stillUnfinished(Swap& swap, Write write = Write::Now)
{
    swap.record.stayed(Slot::Output, write);
}

// The first model: it takes the name. 0, or 1 after a reported failure.
int placeFirstModel(Swap& swap)
{
    const int recordError = swap.record.step(Slot::Output, kModel, Write::Now);
    if (recordError != 0)
        return cannotRecord(swap.record, swap.directory, recordError);
    const int placed = modeldir::renameOpened(Move::Plain, swap.made, swap.model);
    if (placed != 0) {
        const int error = errno;
        stillUnfinished(swap);
        return placed == modeldir::kNameTaken ? notTheFolderMade(swap.directory, swap.unfinished)
                                              : cannotPlace(swap.directory, error);
    }
    swap.unfinished.clear();
    swap.record.forget(Slot::Output);
    const int folderError = modeldir::syncHoldingFolder(swap.folder(), swap.model);
    return folderError == 0 ? 0 : reportError(unsyncedText(swap.directory, folderError), 1);
}

// A file system that cannot exchange two names: the previous model goes
// aside first, whole; then the new one takes its name. A run killed in
// between leaves no model directory; the next run puts the previous one
// back (Leftovers.h). 0, or 1 after a reported failure (the previous model
// then back in place, or where it cannot be, named where it is whole);
// aside is then where the previous model is.
int moveAsideAndPlace(Swap& swap, Place& aside)
{
    aside = swap.names.freePlace(Place::Kind::Removing);
    if (aside.kind == Place::Kind::None)
        return reportError("Cannot move the previous model directory " + swap.directory + " aside to " +
                               swap.names.ofThisRun(removingTag) + ": " + systemErrorText(errno),
                           1);
    swap.record.step(Slot::Previous, aside, Write::Later);
    const int recordError = swap.record.step(Slot::Output, kModel, Write::Flushed);
    if (recordError != 0)
        return cannotRecord(swap.record, swap.directory, recordError);
    if (renameFor(Move::Plain, swap.folder(), swap.model, swap.name(aside)) != 0) {
        const int error = errno;
        swap.record.forget(Slot::Previous, Write::Later);
        stillUnfinished(swap);
        return renameRefused(swap.directory, swap.folder(), swap.model, error);
    }
    reachedStep("aside");
    swap.record.stepped(Slot::Previous);
    const int placed = modeldir::renameOpened(Move::Place, swap.made, swap.model);
    if (placed == 0) {
        swap.unfinished.clear();
        swap.record.forget(Slot::Output, Write::Later);
        return 0;
    }
    const int error = errno;
    // Undone: the previous model back in its place.
    stillUnfinished(swap, Write::Later);
    const int undoRecordError = swap.record.step(Slot::Previous, kModel, Write::Now);
    if (undoRecordError == 0 && renameFor(Move::Undo, swap.folder(), swap.name(aside), swap.model) == 0) {
        swap.record.forget(Slot::Previous);
        return placed == modeldir::kNameTaken ? notTheFolderMade(swap.directory, swap.unfinished)
                                              : cannotPlace(swap.directory, error);
    }
    // The previous model stays whole aside, and the record says so: the next
    // run on the model's name puts it back, where it takes up the record.
    const int undoError = undoRecordError != 0 ? undoRecordError : errno;
    return reportError("Cannot put the model in place as " + swap.directory + ": " + systemErrorText(error) +
                           ". Nor can the previous model directory be put back (" + systemErrorText(undoError) +
                           "): it is whole in " + swap.path(aside) + ", and nothing is at " + swap.directory + "; " +
                           (swap.record.takenUpLater()
                                ? "the next run on " + swap.directory + " puts it back"
                                : notTakenUp(swap.record) + ". While there is no " + swap.directory +
                                      ", this puts it back: " +
                                      modeldir::moveBackCommand(swap.path(aside), swap.directory)),
                       1);
}

// Puts the new model (unfinished) in place of the model directory; the
// previous one is then whole at aside. The two exchange their names in one
// step: the previous model then lies at the unfinished folder's place,
// which the record says it holds. 0, or 1 after a reported failure: the
// previous model is then in place (or named where it is whole), and
// unfinished names the new one.
int exchange(Swap& swap, Place& aside)
{
    swap.record.step(Slot::Previous, swap.built, Write::Later);
    const int recordError = swap.record.step(Slot::Output, kModel, Write::Flushed);
    if (recordError != 0)
        return cannotRecord(swap.record, swap.directory, recordError);
    reachedStep("exchange");
    const int exchanged = modeldir::exchangeOpened(swap.made, swap.model);
    if (exchanged == 0) {
        swap.unfinished.clear();
        swap.record.forget(Slot::Output, Write::Later);
        swap.record.stepped(Slot::Previous);
        aside = swap.built;
        return 0;
    }
    const int error = errno;
    if (!flagsRefused(error)) {
        swap.record.forget(Slot::Previous, Write::Later);
        stillUnfinished(swap);
        return exchanged == modeldir::kNameTaken ? notTheFolderMade(swap.directory, swap.unfinished)
                                                 : renameRefused(swap.directory, swap.folder(), swap.model, error);
    }
    return moveAsideAndPlace(swap, aside);
}

// " (the record R tells of it)": the record that tells of a kept folder,
// for the warning that names it.
std::string toldBy(const RunRecord& record)
{
    return " (the record " + record.path() + " tells of it)";
}

// Before the folder is flushed, the previous model (whole at aside) takes
// the name under which a model is kept whole, <name>.model.old-<process id>:
// every later run names it until it is gone. Where it cannot, it stays
// whole at aside, which the record tells of, and which the next run takes
// up in the same way (Leftovers.h). Where it is.
Place keepAside(Swap& swap, const Place& aside, const Previous& previous, const foldertree::Identity& identity)
{
    const Place kept = swap.names.freePlace(Place::Kind::Old);
    int error = kept.kind == Place::Kind::None ? errno : swap.record.step(Slot::Previous, kept, Write::Now);
    // Only the previous model moves, as it was found at the model's name:
    // another entry that took its place in between stays where it is.
    const foldertree::OpenEntry asideEntry(swap.folder(), swap.name(aside), swap.path(aside));
    if (error == 0 && (!asideEntry.open() || asideEntry.identity() != identity))
        error = EBUSY;
    if (error == 0 && modeldir::renameOpened(Move::Keep, asideEntry, swap.name(kept)) != 0)
        error = errno;
    if (error == 0) {
        swap.record.stepped(Slot::Previous);
        return kept;
    }
    swap.record.stayed(Slot::Previous, Write::Now);
    reportWarning("The model was put in place as " + swap.directory + ", but " + previous.what +
                  " cannot be moved to " +
                  (kept.kind == Place::Kind::None ? swap.names.ofThisRun(oldTag) : swap.path(kept)) + " (" +
                  systemErrorText(error) + "): it stays" + previous.whole + " in " + swap.path(aside) +
                  toldBy(swap.record) + ", beside the new model; " +
                  (swap.record.takenUpLater()
                       ? "the next run on " + swap.directory + " keeps it under an old name and names it"
                       : notTakenUp(swap.record) + ": later runs name it by its name and leave it. Once it is no "
                                                   "longer needed, the folder can be removed"));
    return aside;
}

// Who may remove what this user cannot remove whole, for the warning that
// names it: where a file system is mounted inside, nobody before it is
// unmounted; where a mark stands in the way, only root, after clearing it;
// else, where this user (not root) does not own it, "It belongs to the user
// root: only that user or root may remove it"; else "".
std::string whoMayRemove(const std::string& path, const foldertree::Obstacle& obstacle)
{
    const uid_t user = ::geteuid();
    if (obstacle.mounted)
        return ". Nothing of it is removed while a file system is mounted inside it";
    if (!obstacle.markedPath.empty())
        return user == 0 ? "" : ". Only root may remove it, after clearing the mark (chattr " +
                                    obstacle.marks.clearing() + " " + obstacle.markedPath + ")";
    struct stat status;
    if (user == 0 || ::lstat(path.c_str(), &status) != 0 || status.st_uid == user)
        return "";
    if (status.st_uid == 0)
        return ". It belongs to root: only root may remove it";
    return ". It belongs to " + modeldir::userText(status.st_uid) + ": only that user or root may remove it";
}

// Once the new model is on disk: the previous one, kept whole at kept, is
// renamed to <name>.model.discarded-<host>-<process id> and removed, unless
// it cannot be removed whole: then it stays as it is, and the record keeps
// telling of it. What it holds that no run writes is named before it goes.
void removePrevious(Swap& swap, const Place& kept, const Previous& previous, const foldertree::Identity& identity)
{
    const std::string keptPath = swap.path(kept);
    foldertree::OpenEntry keptEntry(swap.folder(), swap.name(kept), keptPath);
    if (!keptEntry.open() || keptEntry.identity() != identity) {
        reportWarning(upperFirst(previous.what) + " is kept" + previous.whole + " as " + keptPath +
                      ": it was replaced before its removal");
        return;
    }
    const foldertree::Obstacle obstacle = foldertree::removalObstacle(keptEntry);
    if (obstacle.any()) {
        reportWarning(upperFirst(previous.what) + " is kept" + previous.whole + " as " + keptPath +
                      toldBy(swap.record) + ": this user cannot remove it whole (" + obstacle.text + ")" +
                      whoMayRemove(keptPath, obstacle));
        return;
    }
    const Place discarded = swap.names.freePlace(Place::Kind::Discarded);
    int error = discarded.kind == Place::Kind::None ? errno : swap.record.step(Slot::Previous, discarded, Write::Now);
    if (error == 0) {
        reachedStep("discard");
        if (modeldir::renameOpened(Move::Plain, keptEntry, swap.name(discarded)) != 0)
            error = errno;
    }
    if (error != 0) {
        swap.record.stayed(Slot::Previous, Write::Now);
        reportWarning(upperFirst(previous.what) + " is kept" + previous.whole + " as " + keptPath +
                      toldBy(swap.record) + ": it cannot be renamed for its removal (" + systemErrorText(error) + ")");
        return;
    }
    swap.record.stepped(Slot::Previous);
    if (!previous.content.model) {
        reportWarning(upperFirst(previous.what) + " is removed: the new model takes its name");
    } else if (!previous.content.notWritten.empty()) {
        const bool one = previous.content.notWritten.compare(0, 8, "1 entry ") == 0;
        reportWarning(upperFirst(previous.what) + " holds " + previous.content.notWritten + ". " +
                      (one ? "It is" : "They are") + " removed with the previous model: the new model takes its name");
    }
    // Removed through what was opened and checked, now at its discarded name.
    const std::string discardedPath = swap.path(discarded);
    keptEntry.moved(swap.name(discarded), discardedPath);
    const std::string left = foldertree::removeTree(keptEntry, false);
    if (!left.empty()) {
        // The record keeps it: the next run removes the rest.
        reportWarning(upperFirst(previous.what) + " could not be removed whole (" + left +
                      "): what is left of it is in " + discardedPath);
        return;
    }
    swap.record.forget(Slot::Previous);
}

} // namespace

int reportReplaceRefusal(const std::string& directory, int folder, const std::string& name, int error)
{
    // A mount point cannot be renamed: neither exchanged for the new model
    // nor moved aside.
    if (error == EBUSY)
        return reportError("Cannot replace the model directory " + directory +
                               ": a file system is mounted on it, and a mount point cannot be renamed. Nothing was "
                               "deleted; choose another model output name",
                           1);
    const kernelrules::Marks marks = kernelrules::marksOf(folder, name.c_str());
    if (marks.any())
        return reportError("Cannot replace the model directory " + directory + ": it is marked " + marks.name() +
                               ", and such an entry cannot be renamed or removed. Nothing was deleted; clear the mark "
                               "(chattr " + marks.clearing() + ") or choose another model output name",
                           1);
    struct stat status;
    if ((error == EPERM || error == EACCES) && ::fstat(folder, &status) == 0 && (status.st_mode & S_ISVTX) != 0) {
        // The kernel's rule in a folder with the sticky bit: the owner of the
        // entry or of the folder, or a process with CAP_FOWNER where its user
        // namespace maps the entry's user and group.
        const bool unmapped = kernelrules::hasCapability(CAP_FOWNER);
        return reportError("Cannot replace the model directory " + directory + ": it belongs to " +
                               (unmapped ? "a user or group that the user namespace of this run does not map"
                                         : "another user") +
                               ", and in its folder, which has the sticky bit, only the owner of an entry or of the "
                               "folder may rename it, or a process with the capability CAP_FOWNER whose user "
                               "namespace maps the entry's user and group. Nothing was deleted; choose another model "
                               "output name",
                           1);
    }
    return reportError("Cannot replace the model directory " + directory + ": this run may not rename it (" +
                           systemErrorText(error) + "). Nothing was deleted; choose another model output name",
                       1);
}

int swapIntoPlace(const std::string& directory, std::string& unfinished, const foldertree::OpenEntry& made,
                  const SiblingNames& names, RunRecord& record)
{
    const Entry* own = record.own(Slot::Output);
    if (own == nullptr)
        return cannotPlace(directory, ENOENT);
    Swap swap{directory, unfinished, made, names, record, names.name(kModel), own->at};
    // What the run built, as it was opened, and nothing that took its name
    // since.
    if (made.identity() != own->identity || made.name() != swap.name(swap.built) || !made.stillNamed())
        return notTheFolderMade(directory, unfinished);
    const int there = modeldir::presence(swap.folder(), swap.model);
    if (there < 0)
        return cannotPlace(directory, errno);
    if (there == 0)
        return placeFirstModel(swap);

    // What is there, named in the messages as what it is.
    const Previous previous = lookAtPrevious(directory);
    foldertree::Identity identity;
    if (!foldertree::identityAt(swap.folder(), swap.model, identity))
        return cannotPlace(directory, errno);
    record.tell(Slot::Previous, identity, kModel, Write::Later);
    Place aside;
    if (exchange(swap, aside) != 0)
        return 1;
    reachedStep("swapped");
    const Place kept = keepAside(swap, aside, previous, identity);
    const int folderError = modeldir::syncHoldingFolder(swap.folder(), swap.model);
    if (folderError != 0) {
        // Nothing is removed: the previous model stays whole, where later
        // runs name it.
        record.write();
        return reportError(unsyncedText(directory, folderError) + "; " + previous.what + " is kept" + previous.whole +
                               " as " + swap.path(kept) + ": once the disk is sound" +
                               (previous.content.model ? "" : " and it is no longer needed") + ", remove " +
                               swap.path(kept),
                           1);
    }
    record.write();
    reachedStep("placed");
    // Where it could not take its old name, the next run takes it up.
    if (kept != aside)
        removePrevious(swap, kept, previous, identity);
    return 0;
}
