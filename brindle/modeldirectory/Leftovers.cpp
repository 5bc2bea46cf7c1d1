#include "brindle/modeldirectory/Leftovers.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"
#include "brindle/services/FolderTree.h"
#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = boost::filesystem;

using runrecord::Entry;

namespace {

// Where the entry that the record tells of is now: the name it had before
// its step or the one after, whichever holds it (by its identity); empty
// when neither does.
std::string whereNow(const SiblingNames& names, const Entry& entry)
{
    if (!entry.identified())
        return "";
    for (const std::string& name : {entry.from, entry.to}) {
        dev_t device = 0;
        ino_t inode = 0;
        if (!name.empty() && modeldir::identity(names.fd(), name, device, inode) && device == entry.device &&
            inode == entry.inode)
            return name;
    }
    return "";
}

// "a run that was killed", or for a run that ended and left the entry as it
// is, "an earlier run".
std::string runWords(const Entry& entry)
{
    return entry.ended ? "an earlier run" : "a run that was killed";
}

// A path as a word of a shell command: as it is when it holds only
// characters that no shell takes apart, else in single quotes. Bytes that are
// not UTF-8 are written by printf ("$(printf '\377')"): the host gets the
// message as JSON, whose reader would take them for other characters, and a
// terminal may show them as something else.
std::string shellWord(const std::string& path)
{
    bool plain = !path.empty() && path[0] != '-' && path[0] != '~';
    for (const char c : path) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::strchr("/._-+,:@%=~", c) != nullptr;
        plain = plain && safe;
    }
    if (plain)
        return path;
    std::string word;
    bool quoted = false;  // within single quotes
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = tidewell::utf8SequenceLength(path, i);
        if (length == 0) {
            if (quoted)
                word += '\'';
            quoted = false;
            word += "\"$(printf '";
            for (; i < path.size() && tidewell::utf8SequenceLength(path, i) == 0; ++i) {
                const unsigned byte = static_cast<unsigned char>(path[i]);
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", byte);
                word += octal;
            }
            word += "')\"";
            continue;
        }
        if (!quoted)
            word += '\'';
        quoted = true;
        if (path[i] == '\'')
            word += "'\\''";
        else
            word.append(path, i, length);
        i += length;
    }
    return quoted ? word + "'" : word;
}

// " (12 bytes)" for a regular file at path, else nothing.
std::string fileSizeNote(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return "";
    return " (" + modeldir::sizeText(static_cast<std::uintmax_t>(status.st_size)) + ")";
}

// True when path is a folder (links not followed).
bool isFolder(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// True, after a warning that names it, when one of the inputs lies within
// what a run left at path.
bool holdsInput(const std::string& path, const std::vector<RunInput>& inputs)
{
    for (const RunInput& input : inputs) {
        if (liesWithin(input.path, path)) {
            reportWarning("The folder " + path + " that an earlier run left holds the " + input.what + " " +
                          input.path + ", an input of this run: it is not removed");
            return true;
        }
    }
    return false;
}

// What was at the model's name, which an ended run had moved to name: kept
// whole under an old name of this run, and named. True when taken up.
bool keepPrevious(const std::string& directory, const SiblingNames& names, RunJournal& journal, const Entry& entry,
                  const std::string& name)
{
    const std::string path = names.path(name);
    const std::string before = entry.step == runrecord::trial
                                   ? " moved it aside to check that it can be renamed"
                                   : " put its model in place";
    const std::string what =
        isFolder(path) ? "The folder " + path + " (" + modeldir::folderSizeText(path) + ") holds what was " +
                             directory + " before " + runWords(entry) + before
                       : "The entry " + path + fileSizeNote(path) + " was at the name " + directory + " before " +
                             runWords(entry) + before;
    const std::string kept = names.freeOfThisRun(oldTag);
    Entry step = entry;
    step.step = runrecord::keep;
    step.from = name;
    step.to = SiblingNames::entry(kept);
    const int recordError = kept.empty() ? 0 : journal.note(step);
    if (kept.empty() || recordError != 0 ||
        modeldir::renameFor(modeldir::Move::Keep, names.fd(), name, step.to) != 0) {
        const int error = kept.empty() ? errno : recordError != 0 ? recordError : errno;
        journal.drop(runrecord::previous);
        reportWarning(what + ". It is not removed, but cannot be renamed to " +
                      (kept.empty() ? names.ofThisRun(oldTag) : kept) + " (" + systemErrorText(error) +
                      "): it is left as it is");
        return false;
    }
    journal.takenUp(entry);
    journal.drop(runrecord::previous, false);
    recordKeptWhereUnlisted(names, journal, kept);
    journal.write();
    reportWarning(what + ". It is not removed: it is kept as " + kept);
    return true;
}

// An ended run's own output at name (its unfinished folder, its finished
// model not in place, what is left of a previous model it was removing):
// removed, and named. True when taken up.
bool removeOutput(const SiblingNames& names, RunJournal& journal, const Entry& entry, const std::string& name)
{
    const std::string path = names.path(name);
    const foldertree::Obstacle obstacle = foldertree::removalObstacle(names.fd(), name, path);
    if (obstacle.any()) {
        reportWarning("The folder " + path + " that an earlier run left cannot be removed whole (" + obstacle.text +
                      "): it is not removed");
        return false;
    }
    const std::string left = foldertree::removeTree(names.fd(), name, path, entry.role != runrecord::discarded);
    if (!left.empty()) {
        reportWarning("Cannot remove the folder " + path + " that an earlier run left: " + left);
        return false;
    }
    const bool killed = !entry.ended;
    const std::string what =
        entry.role == runrecord::discarded
            ? (killed ? ", what is left of a previous model that a run was removing when it was killed"
                      : ", what is left of a previous model that an earlier run could not remove whole")
        : entry.role == runrecord::built
            ? (killed ? ", which holds the model that a run built but had not put in place when it was killed"
                      : ", which holds the model that an earlier run built but did not put in place")
            : (killed ? ", the unfinished model of a run that was killed" : ", the unfinished model of an earlier run");
    reportWarning("The folder " + path + what + ", is removed");
    journal.takenUp(entry);
    journal.write();
    return true;
}

// What a run kept whole under an old name is named, at every run, with its
// size and what the user may do, until the user removes it: none is a
// leftover to remove.
void reportKeptEntry(const std::string& directory, const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        reportWarning("The entry " + path + ", which a run kept whole, cannot be looked at: " +
                      systemErrorText(errno) + ". It is not removed");
    } else if (S_ISDIR(status.st_mode)) {
        reportWarning("The folder " + path + " (" + modeldir::folderSizeText(path) + ") holds what was " + directory +
                      " before a run put its model in place, kept whole: it is not removed. Once it is no longer "
                      "needed, the folder can be removed");
    } else {
        reportWarning("The entry " + path + fileSizeNote(path) + " was at the name " + directory +
                      " before a run put its model in place, and is kept: it is not removed. Once it is no "
                      "longer needed, it can be removed");
    }
}

// Names each run's folder of another host, left alone, and each of this host
// whose run has ended but that no record tells of.
void reportByName(const std::string& directory, const SiblingNames& names, const RunJournal& journal,
                  const std::vector<std::string>& entries)
{
    const std::string host = runHostName();
    const bool modelThere = modeldir::presence(names.fd(), SiblingNames::entry(directory)) != 0;
    for (const std::string& name : entries) {
        SiblingNames::RunEntry run;
        if (!names.read(name, run) || !isFolder(run.path))
            continue;
        if (run.host == host) {
            if (!processGone(run.process))
                continue;
            // One that the record carries is named where it is taken up.
            dev_t device = 0;
            ino_t inode = 0;
            modeldir::identity(names.fd(), name, device, inode);
            bool recorded = false;
            for (const Entry& entry : journal.earlier())
                recorded = recorded || (entry.device == device && entry.inode == inode);
            if (recorded)
                continue;
            reportWarning("The folder " + run.path + " (" + modeldir::folderSizeText(run.path) +
                          ") bears the name of an entry that a run of this host left beside " + directory +
                          ", but no record of that run tells what it holds: it is not removed. Once it is no "
                          "longer needed, the folder can be removed");
            continue;
        }
        const std::string folder = "The folder " + run.path + " (" + modeldir::folderSizeText(run.path) + ")";
        const std::string other = "a run on the host " + run.host;
        const std::string notTold = "this run cannot tell whether that run has ended";
        if (run.tag == removingTag && !modelThere) {
            boost::system::error_code ec;
            const std::string from = fs::absolute(run.path, ec).string();
            const std::string to = fs::absolute(directory, ec).string();
            reportWarning(folder + " holds the previous model directory " + directory + ", which " + other +
                          " moved aside to put its own model in place; it is not put back, as " + notTold +
                          ". Once it has, and while there is no " + directory + ", this puts it back: mv -T " +
                          shellWord(from) + " " + shellWord(to));
            continue;
        }
        const std::string what = run.tag == unfinishedTag ? "the unfinished model of " + other
                                 : run.tag == removingTag ? "a previous model that " + other + " moved aside"
                                                          : "a previous model that " + other + " was removing";
        reportWarning(folder + ", " + what + ", is not removed, as " + notTold + ". Once it has, the folder can be "
                      "removed");
    }
}

} // namespace

int restorePreviousModel(const std::string& directory, const SiblingNames& names, RunJournal& journal)
{
    const std::string name = SiblingNames::entry(directory);
    const int there = modeldir::presence(names.fd(), name);
    if (there < 0)
        return reportError("Cannot look at the model directory " + directory + ": " + systemErrorText(errno), 1);
    if (there > 0)
        return 0;
    // The previous model that the last such run moved aside.
    const Entry* previous = nullptr;
    std::string aside;
    for (const Entry& entry : journal.earlier()) {
        if (entry.role != runrecord::previous || !journal.ofEndedRun(entry))
            continue;
        const std::string now = whereNow(names, entry);
        if (!now.empty() && now != name) {
            previous = &entry;
            aside = now;
        }
    }
    if (previous == nullptr)
        return 0;
    const Entry taken = *previous;
    const std::string path = names.path(aside);
    Entry back = taken;
    back.step = runrecord::undo;
    back.from = aside;
    back.to = name;
    const int recordError = journal.note(back);
    if (recordError != 0 || modeldir::renameNoReplace(names.fd(), aside, name) != 0) {
        const int error = recordError != 0 ? recordError : errno;
        journal.drop(runrecord::previous);
        return reportError("Cannot put the previous model " + path + " back as the model directory " + directory +
                               ": " + systemErrorText(error),
                           1);
    }
    journal.takenUp(taken);
    journal.drop(runrecord::previous);
    const int folderError = modeldir::syncHoldingFolder(names.fd(), name);
    if (folderError != 0)
        return reportError("The previous model " + path + " was put back as the model directory " + directory +
                               ", but the folder that holds it cannot be written to disk: " +
                               systemErrorText(folderError),
                           1);
    if (taken.ended)
        reportWarning("An earlier run could not put the previous model directory " + directory +
                      " back from " + path + ", where it had moved it aside: it is put back");
    else if (taken.step == runrecord::trial)
        reportWarning("A run that was killed while it checked that the model directory " + directory +
                      " can be renamed had moved it aside as " + path + ": it is put back");
    else
        reportWarning("A run that was killed while it put its model in place had moved the previous model "
                      "directory " + directory + " aside as " + path + ": it is put back");
    return 0;
}

void removeLeftovers(const std::string& directory, const SiblingNames& names, RunJournal& journal,
                     const std::vector<RunInput>& inputs)
{
    const std::string modelName = SiblingNames::entry(directory);
    // The records of ended runs of this host, in their order.
    const std::vector<Entry> recorded = journal.earlier();
    std::vector<std::string> keptNamed;  // what the record tells of as kept, named from there
    for (const Entry& entry : recorded) {
        if (!journal.ofEndedRun(entry))
            continue;
        const std::string now = whereNow(names, entry);
        if (now.empty()) {
            // Gone; or, for a folder about to be made when its run was
            // killed, made but still empty (only then is it removed).
            if (!entry.identified() && entry.role == runrecord::unfinished)
                ::unlinkat(names.fd(), entry.from.c_str(), AT_REMOVEDIR);
            journal.takenUp(entry);
            continue;
        }
        if (entry.role == runrecord::kept) {
            keptNamed.push_back(names.path(now));
            continue;
        }
        // A failed run's folder that took the name that keeps it, for its
        // debug files.
        if (entry.step == runrecord::failed && now == entry.to) {
            journal.takenUp(entry);
            continue;
        }
        if (now == modelName) {
            // In place: the previous model still, or the new model, which its
            // run had put in place whole.
            journal.takenUp(entry);
            continue;
        }
        if (holdsInput(names.path(now), inputs))
            continue;
        if (entry.role == runrecord::previous)
            keepPrevious(directory, names, journal, entry, now);
        else
            removeOutput(names, journal, entry, now);
    }
    journal.write();

    std::vector<std::string> entries;
    const bool listed = foldertree::entryNames(names.fd(), entries) == 0;
    std::vector<std::string> kept;
    for (const std::string& name : entries) {
        std::string path;
        if (names.readKept(name, path))
            kept.push_back(path);
    }
    for (const std::string& path : keptNamed)
        if (!listed || std::find(kept.begin(), kept.end(), path) == kept.end())
            kept.push_back(path);
    std::sort(kept.begin(), kept.end());
    for (const std::string& path : kept)
        reportKeptEntry(directory, path);
    reportByName(directory, names, journal, entries);
}

void recordKeptWhereUnlisted(const SiblingNames& names, RunJournal& journal, const std::string& kept)
{
    if (foldertree::mayList(names.fd()))
        return;
    Entry entry;
    entry.role = runrecord::kept;
    entry.step = runrecord::keep;
    entry.from = SiblingNames::entry(kept);
    if (modeldir::identity(names.fd(), entry.from, entry.device, entry.inode))
        journal.carry(entry);
}
