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
           ". A crash may undo the change";
}

// What is at path when it is not a folder, for a message: "the file out.model
// (12 bytes), which is a file and not a model folder"; a symbolic link or a
// special file (a FIFO, a socket) likewise, without a size. Empty for a folder
// (or what cannot be looked at).
std::string notModelFolder(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return "";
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
    // name (a user's notes in a file) is removed too, never without a word.
    const std::string obstacle = removalObstacle(directory);
    const std::string other = notModelFolder(directory);
    std::string previous;  // where the previous model is once the new one is in place
    if (renameWithFlags(unfinished, directory, RENAME_EXCHANGE) == 0) {
        // In one step: the new model in place, the previous one under the unfinished name.
        previous = unfinished;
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
    const int folderError = modeldir::syncHoldingFolder(folder);
    if (folderError != 0) {
        // Nothing is removed: the previous model is kept whole, under a name
        // that no run takes up.
        const std::string kept = names.freeOfThisRun(oldTag);
        if (!kept.empty() && ::rename(previous.c_str(), kept.c_str()) == 0)
            previous = kept;
        return reportError(unsyncedText(directory, folderError) +
                               (other.empty() ? "; the previous model directory is kept whole as "
                                              : "; " + other + ", is kept as ") +
                               previous,
                           1);
    }
    reachedStep("placed");

    // The previous model gets a name that says whether it is kept whole or
    // being removed (what a cut-short removal leaves is never put back).
    const std::string target = names.freeOfThisRun(obstacle.empty() ? discardedTag : oldTag);
    if (!target.empty() && ::rename(previous.c_str(), target.c_str()) == 0)
        previous = target;
    if (!other.empty()) {
        boost::system::error_code ec;
        fs::remove(previous, ec);
        if (ec)
            reportWarning(upperFirst(other) + ", could not be removed (" + ec.message() + "): it is kept as " +
                          previous);
        else
            reportWarning(upperFirst(other) + ", is removed: the new model takes its name");
    } else if (!obstacle.empty()) {
        reportWarning("The previous model directory " + directory + " could not be removed whole (" + obstacle +
                      "): it is kept whole as " + previous);
    } else {
        boost::system::error_code ec;
        fs::remove_all(previous, ec);
        if (ec)
            reportWarning("The previous model directory " + directory + " could not be removed whole (" +
                          ec.message() + "): what is left of it is in " + previous);
    }
    return 0;
}
