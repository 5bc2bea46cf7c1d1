#include "brindle/modeldirectory/ModelSwap.h"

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

#include <sys/stat.h>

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

// The files of which a model folder holds at least one at its top: the copy
// of the control file that every run makes, and the files of a surface model.
const char* const kModelFiles[] = {"config.xml", "X.dat",    "Ztriang.dat", "TRIMOD1.dat",
                                   "TRIMOD2.dat", "mesh.ply", "boundary.xy", "HYDROMODEL.DAT"};

bool holdsModelFile(const std::string& folder)
{
    for (const char* name : kModelFiles) {
        if (presence(folder + "/" + name) != 0)
            return true;
    }
    return false;
}

// What is at path when it is no model folder, for a message: "the file
// out.model (12 bytes), which is a file and not a model folder"; a symbolic
// link or a special file (a FIFO, a socket) likewise, without a size; a
// folder that holds none of the files of a model with the size of its files.
// Empty for a model folder (or what cannot be looked at).
std::string notModelFolder(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return "";
    if (S_ISDIR(status.st_mode))
        return holdsModelFile(path) ? ""
                                    : "the folder " + path + " (" + modeldir::folderSizeText(path) +
                                          "), which holds no model (none of the files a run writes)";
    if (S_ISREG(status.st_mode))
        return "the file " + path + " (" + modeldir::sizeText(static_cast<std::uintmax_t>(status.st_size)) +
               "), which is a file and not a model folder";
    const std::string kind = S_ISLNK(status.st_mode) ? "symbolic link" : "special file";
    return "the " + kind + " " + path + ", which is a " + kind + " and not a model folder";
}

std::string upperFirst(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Undoes the swap: the previous model (at previous) back at directory, the
// new one back at unfinished. 0, or the error of the step that failed.
int undoSwap(const std::string& directory, const std::string& previous, const std::string& unfinished,
             bool exchanged)
{
    if (exchanged)
        return renameWithFlags(directory, previous, RENAME_EXCHANGE) == 0 ? 0 : errno;
    if (::rename(directory.c_str(), unfinished.c_str()) != 0)
        return errno;
    if (::rename(previous.c_str(), directory.c_str()) != 0) {
        const int error = errno;
        ::rename(unfinished.c_str(), directory.c_str());
        return error;
    }
    return 0;
}

} // namespace

int swapIntoPlace(const std::string& directory, std::string& unfinished, const SiblingNames& names)
{
    const std::string folder = names.folder();
    const std::string unsynced = syncTree(unfinished);
    if (!unsynced.empty())
        return reportError(unsynced, 1);

    const int there = presence(directory);
    if (there < 0)
        return reportError("Cannot put the model in place as " + directory + ": " + systemErrorText(errno), 1);
    if (there == 0) {
        if (modeldir::renameNoReplace(unfinished, directory) != 0)
            return reportError("Cannot put the model in place as " + directory + ": " + systemErrorText(errno), 1);
        unfinished.clear();
        const int folderError = modeldir::syncHoldingFolder(folder);
        return folderError == 0 ? 0 : reportError(unsyncedText(directory, folderError), 1);
    }

    // What is there: the previous model, removed once the new one is in place,
    // or, when it cannot be removed whole, kept whole. Anything else of that
    // name (a user's notes in a file or a folder) is removed too, never
    // without a word.
    const std::string obstacle = removalObstacle(directory);
    const std::string other = notModelFolder(directory);
    // The subject of a message about it.
    const std::string what = other.empty() ? "the previous model directory " + directory : other + ",";
    std::string previous;  // where the previous model is once the new one is in place
    const std::string placedFrom = unfinished;
    bool exchanged = false;
    if (renameWithFlags(unfinished, directory, RENAME_EXCHANGE) == 0) {
        // In one step: the new model in place, the previous one under the unfinished name.
        previous = unfinished;
        exchanged = true;
    } else if (flagsRefused(errno)) {
        // A file system that cannot exchange two names: the previous model
        // goes aside first, whole. A run killed before the next step leaves
        // no model directory; the next run puts this one back.
        const std::string aside = names.freeOfThisRun(removingTag);
        if (aside.empty() || ::rename(directory.c_str(), aside.c_str()) != 0) {
            const int error = errno;
            return reportError("Cannot move the previous model directory " + directory + " aside to " +
                                   (aside.empty() ? names.ofThisRun(removingTag) : aside) + ": " +
                                   systemErrorText(error),
                               1);
        }
        reachedStep("aside");
        if (::rename(unfinished.c_str(), directory.c_str()) != 0) {
            const int error = errno;
            ::rename(aside.c_str(), directory.c_str());
            return reportError("Cannot put the model in place as " + directory + ": " + systemErrorText(error), 1);
        }
        previous = aside;
    } else {
        return reportError("Cannot put the model in place as " + directory + ": " + systemErrorText(errno), 1);
    }
    unfinished.clear();

    // Before the folder is flushed, the previous model takes the name under
    // which a model is kept whole: whatever becomes of the flush, no later
    // run takes it for what a run left, and every later run names it until
    // it is gone. Where it cannot take that name, the swap is undone.
    const std::string kept = names.freeOfThisRun(oldTag);
    if (kept.empty() || modeldir::renameToKeep(previous, kept) != 0) {
        const int error = errno;
        const std::string keptName = kept.empty() ? names.ofThisRun(oldTag) : kept;
        const int undoError = undoSwap(directory, previous, placedFrom, exchanged);
        if (undoError == 0) {
            unfinished = placedFrom;
            return reportError("Cannot put the model in place as " + directory + ": " + what +
                                   " cannot be moved to " + keptName + ", where it would stay whole until the new "
                                   "model is on disk: " + systemErrorText(error) + ". It stays in place",
                               1);
        }
        return reportError("The model was put in place as " + directory + ", but " + what + " cannot be moved to " +
                               keptName + " (" + systemErrorText(error) + "), nor the change undone (" +
                               systemErrorText(undoError) + "): it is in " + previous +
                               "; move it elsewhere before the next run on " + directory +
                               ", which would take it for what a run left and remove it",
                           1);
    }
    previous = kept;
    const int folderError = modeldir::syncHoldingFolder(folder);
    if (folderError != 0) {
        // Nothing is removed: the previous model stays whole, where later
        // runs name it.
        return reportError(unsyncedText(directory, folderError) + "; " + what + " is kept" +
                               (other.empty() ? " whole" : "") + " as " + previous + ": once the disk is sound" +
                               (other.empty() ? "" : " and it is no longer needed") + ", remove " + previous,
                           1);
    }
    reachedStep("placed");

    // The previous model gets a name that says that it is being removed (what
    // a cut-short removal leaves is never taken for a whole model), unless it
    // cannot be removed whole: then it stays as it is.
    if (!obstacle.empty()) {
        reportWarning(upperFirst(what) + " could not be removed whole (" + obstacle + "): it is kept whole as " +
                      previous);
        return 0;
    }
    const std::string discarded = names.freeOfThisRun(discardedTag);
    if (discarded.empty() || ::rename(previous.c_str(), discarded.c_str()) != 0) {
        const int error = errno;
        reportWarning(upperFirst(what) + " could not be removed (" + systemErrorText(error) +
                      "): it is kept whole as " + previous);
        return 0;
    }
    // What is not a model is named before it goes.
    if (!other.empty())
        reportWarning(upperFirst(other) + ", is removed: the new model takes its name");
    boost::system::error_code ec;
    fs::remove_all(discarded, ec);
    if (ec)
        reportWarning(upperFirst(what) + " could not be removed whole (" + ec.message() + "): what is left of it is in " +
                      discarded);
    return 0;
}
