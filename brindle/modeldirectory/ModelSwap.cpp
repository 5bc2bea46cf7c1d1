#include "brindle/modeldirectory/ModelSwap.h"

#include "brindle/modeldirectory/ModelContent.h"
#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

using modeldir::flagsRefused;
using modeldir::presence;
using modeldir::reachedStep;
using modeldir::renameWithFlags;
using modeldir::syncEntry;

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

// The first model: it takes the name. 0, or 1 after a reported failure.
int placeFirstModel(const std::string& directory, std::string& unfinished, const SiblingNames& names)
{
    if (modeldir::renameNoReplace(unfinished, directory) != 0)
        return cannotPlace(directory, errno);
    unfinished.clear();
    const int folderError = modeldir::syncHoldingFolder(names.folder(), directory);
    return folderError == 0 ? 0 : reportError(unsyncedText(directory, folderError), 1);
}

// A file system that cannot exchange two names: the previous model goes
// aside first, whole; then the new one takes its name. A run killed in
// between leaves no model directory; the next run puts the previous one
// back (restorePreviousModel). 0, or 1 after a reported failure (the
// previous model then back in place).
int moveAsideAndPlace(const std::string& directory, std::string& unfinished, const std::string& aside)
{
    if (::rename(directory.c_str(), aside.c_str()) != 0)
        return reportError("Cannot move the previous model directory " + directory + " aside to " + aside + ": " +
                               systemErrorText(errno),
                           1);
    reachedStep("aside");
    if (::rename(unfinished.c_str(), directory.c_str()) != 0) {
        const int error = errno;
        ::rename(aside.c_str(), directory.c_str());
        return cannotPlace(directory, error);
    }
    unfinished.clear();
    return 0;
}

// Puts the new model (unfinished) in place of directory; the previous one
// is then whole at aside, <name>.model.removing-<host>-<process id>, a name
// that only ever holds a whole model. The finished model takes that name
// first and is then exchanged with the previous one in one step, so that
// the previous model never sits under the name of a run's unfinished
// output. 0, or 1 after a reported failure: the previous model is then in
// place, and unfinished names the new one.
int exchange(const std::string& directory, std::string& unfinished, const SiblingNames& names, std::string& aside)
{
    aside = names.freeOfThisRun(removingTag);
    if (aside.empty())
        return reportError("Cannot move the previous model directory " + directory + " aside to " +
                               names.ofThisRun(removingTag) + ": " + systemErrorText(errno),
                           1);
    const std::string built = unfinished;
    if (::rename(built.c_str(), aside.c_str()) != 0)
        return cannotPlace(directory, errno);
    unfinished = aside;
    reachedStep("finished");
    if (renameWithFlags(aside, directory, RENAME_EXCHANGE) == 0) {
        unfinished.clear();
        return 0;
    }
    const int error = errno;
    // Back to the unfinished name, which a later run removes.
    if (::rename(aside.c_str(), built.c_str()) != 0)
        return cannotPlace(directory, error);
    unfinished = built;
    if (!flagsRefused(error))
        return cannotPlace(directory, error);
    return moveAsideAndPlace(directory, unfinished, aside);
}

// Before the folder is flushed, the previous model (whole at aside) takes
// the name under which a model is kept whole, <name>.model.old-<process id>:
// every later run names it until it is gone. Where it cannot, it stays
// whole at aside, which the next run takes up in the same way (Leftovers.h).
// Where it is.
std::string keepAside(const std::string& directory, const std::string& aside, const SiblingNames& names,
                      const Previous& previous)
{
    const std::string kept = names.freeOfThisRun(oldTag);
    if (!kept.empty() && modeldir::renameToKeep(aside, kept) == 0)
        return kept;
    const int error = errno;
    reportWarning("The model was put in place as " + directory + ", but " + previous.what + " cannot be moved to " +
                  (kept.empty() ? names.ofThisRun(oldTag) : kept) + " (" + systemErrorText(error) + "): it stays" +
                  previous.whole + " in " + aside + ", beside the new model; the next run on " + directory +
                  " keeps it under an old name and names it");
    return aside;
}

// "It belongs to the user root: only that user or root may remove it", for
// what this user (not root) may not remove and does not own; else "".
std::string whoMayRemove(const std::string& path)
{
    struct stat status;
    const uid_t user = ::geteuid();
    if (user == 0 || ::lstat(path.c_str(), &status) != 0 || status.st_uid == user)
        return "";
    const struct passwd* owner = ::getpwuid(status.st_uid);
    const std::string name = owner != nullptr ? owner->pw_name : "with the id " + std::to_string(status.st_uid);
    if (status.st_uid == 0)
        return ". It belongs to root: only root may remove it";
    return ". It belongs to the user " + name + ": only that user or root may remove it";
}

// Once the new model is on disk: the previous one, kept whole at kept, is
// renamed to <name>.model.discarded-<host>-<process id> (what a cut-short
// removal leaves is never taken for a whole model) and removed, unless it
// cannot be removed whole: then it stays as it is. What it holds that no run
// writes is named before it goes.
void removePrevious(const std::string& kept, const SiblingNames& names, const Previous& previous)
{
    const std::string obstacle = removalObstacle(kept);
    if (!obstacle.empty()) {
        reportWarning(upperFirst(previous.what) + " is kept" + previous.whole + " as " + kept +
                      ": this user cannot remove it whole (" + obstacle + ")" + whoMayRemove(kept));
        return;
    }
    const std::string discarded = names.freeOfThisRun(discardedTag);
    if (discarded.empty() || ::rename(kept.c_str(), discarded.c_str()) != 0) {
        const int error = errno;
        reportWarning(upperFirst(previous.what) + " is kept" + previous.whole + " as " + kept +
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
    boost::system::error_code ec;
    fs::remove_all(discarded, ec);
    if (ec)
        reportWarning(upperFirst(previous.what) + " could not be removed whole (" + ec.message() +
                      "): what is left of it is in " + discarded);
}

} // namespace

int swapIntoPlace(const std::string& directory, std::string& unfinished, const SiblingNames& names)
{
    const std::string unsynced = syncTree(unfinished);
    if (!unsynced.empty())
        return reportError(unsynced, 1);
    const int there = presence(directory);
    if (there < 0)
        return cannotPlace(directory, errno);
    if (there == 0)
        return placeFirstModel(directory, unfinished, names);

    // What is there, named in the messages as what it is.
    const Previous previous = lookAtPrevious(directory);
    std::string aside;
    if (exchange(directory, unfinished, names, aside) != 0)
        return 1;
    reachedStep("swapped");
    const std::string kept = keepAside(directory, aside, names, previous);
    const int folderError = modeldir::syncHoldingFolder(names.folder(), directory);
    if (folderError != 0) {
        // Nothing is removed: the previous model stays whole, where later
        // runs name it.
        return reportError(unsyncedText(directory, folderError) + "; " + previous.what + " is kept" + previous.whole +
                               " as " + kept + ": once the disk is sound" +
                               (previous.content.model ? "" : " and it is no longer needed") + ", remove " + kept,
                           1);
    }
    reachedStep("placed");
    // Where it could not take its old name, the next run takes it up.
    if (kept != aside)
        removePrevious(kept, names, previous);
    return 0;
}
