#include "brindle/modeldirectory/Leftovers.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"
#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

namespace fs = boost::filesystem;

using modeldir::presence;

namespace {

struct Leftover {
    std::string path;
    std::string tag;
    std::string host;         // of the run that left it
    bool ofEndedRun;          // a run of this host left it whose process is gone
    bool folder;
    struct timespec changed;  // when it got its name
};

// True when no process of that id runs on this host.
bool processGone(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
}

// What runs left (their unfinished folders, previous models moved aside or
// being removed), in name order. Only folders, but at a name of a previous
// model moved aside also what else was at the model's name.
std::vector<Leftover> leftovers(const SiblingNames& names)
{
    const std::string host = runHostName();
    std::vector<Leftover> found;
    if (DIR* listing = ::opendir(names.folder().c_str())) {
        while (struct dirent* item = ::readdir(listing)) {
            SiblingNames::RunEntry entry;
            if (!names.read(item->d_name, entry))
                continue;
            const bool ofEndedRun = entry.host == host && processGone(entry.process);
            struct stat status;
            if (::lstat(entry.path.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) || entry.tag == removingTag))
                found.push_back(
                    {entry.path, entry.tag, entry.host, ofEndedRun, S_ISDIR(status.st_mode), status.st_ctim});
        }
        ::closedir(listing);
    }
    std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
    return found;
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

// Names in a warning each such folder of a run of another host.
void reportOtherHosts(const std::string& directory, const std::vector<Leftover>& found)
{
    const std::string host = runHostName();
    const bool modelThere = presence(directory) != 0;
    for (const Leftover& leftover : found) {
        if (leftover.host == host || !leftover.folder)
            continue;
        const std::string folder = "The folder " + leftover.path + " (" + modeldir::folderSizeText(leftover.path) + ")";
        const std::string run = "a run on the host " + leftover.host;
        const std::string notTold = "this run cannot tell whether that run has ended";
        if (leftover.tag == removingTag && !modelThere) {
            boost::system::error_code ec;
            const std::string from = fs::absolute(leftover.path, ec).string();
            const std::string to = fs::absolute(directory, ec).string();
            reportWarning(folder + " holds the previous model directory " + directory + ", which " + run +
                          " moved aside to put its own model in place; it is not put back, as " + notTold +
                          ". Once it has, and while there is no " + directory + ", this puts it back: mv -T " +
                          shellWord(from) + " " + shellWord(to));
            continue;
        }
        const std::string what = leftover.tag == unfinishedTag ? "the unfinished model of " + run
                                 : leftover.tag == removingTag ? "a previous model that " + run + " moved aside"
                                                               : "a previous model that " + run + " was removing";
        reportWarning(folder + ", " + what + ", is not removed, as " + notTold +
                      ". Once it has, the folder can be removed");
    }
}

// What runs kept at the old names: previous models that could not be
// removed whole or were kept while the new one was not yet on disk, and what
// else was at the model's name. Each is named with its size and what the user
// may do, at every run, until the user removes it: none is a leftover to
// remove.
void reportKept(const std::string& directory, const SiblingNames& names)
{
    std::vector<std::pair<std::string, bool>> kept;  // path, a folder
    if (DIR* listing = ::opendir(names.folder().c_str())) {
        while (struct dirent* item = ::readdir(listing)) {
            std::string path;
            struct stat status;
            if (names.readKept(item->d_name, path) && ::lstat(path.c_str(), &status) == 0)
                kept.emplace_back(path, S_ISDIR(status.st_mode));
        }
        ::closedir(listing);
    }
    std::sort(kept.begin(), kept.end());
    for (const auto& [path, folder] : kept) {
        if (folder) {
            reportWarning("The folder " + path + " (" + modeldir::folderSizeText(path) + ") holds what was " +
                          directory + " before a run put its model in place, kept whole: it is not removed. Once "
                          "it is no longer needed, the folder can be removed");
        } else {
            const std::string size = fileSizeNote(path);
            reportWarning("The entry " + path + size + " was at the name " + directory +
                          " before a run put its model in place, and is kept: it is not removed. Once it is no "
                          "longer needed, it can be removed");
        }
    }
}

// True, after a warning that names it, when one of the inputs lies within
// what a run left.
bool holdsInput(const Leftover& leftover, const std::vector<RunInput>& inputs)
{
    for (const RunInput& input : inputs) {
        if (liesWithin(input.path, leftover.path)) {
            reportWarning("The folder " + leftover.path + " that an earlier run left holds the " + input.what + " " +
                          input.path + ", an input of this run: it is not removed");
            return true;
        }
    }
    return false;
}

// What a killed or failed run of this host left under the name of a
// previous model moved aside, while a model directory is there, is whole:
// the previous model or what else was at the model's name, or, where that
// run was killed between its own two renames, the model it built. None of it
// is removed: each is kept under an old name of this run, which no run
// takes, and named (then by reportKept, as every entry kept whole); where it
// cannot be renamed, it is named and left as it is. One that holds an input
// of this run stays where it is (a warning names it).
void keepMovedAside(const std::string& directory, const SiblingNames& names, const std::vector<Leftover>& found,
                    const std::vector<RunInput>& inputs)
{
    for (const Leftover& leftover : found) {
        if (!leftover.ofEndedRun || leftover.tag != removingTag || holdsInput(leftover, inputs))
            continue;
        std::string what;
        if (leftover.folder) {
            what = "The folder " + leftover.path + " (" + modeldir::folderSizeText(leftover.path) +
                   ") holds a whole model that a run, killed or failed, had moved aside: the previous model "
                   "directory " + directory + ", or, where that run was killed between its own two renames, the "
                   "model that run built";
        } else {
            const std::string size = fileSizeNote(leftover.path);
            what = "The entry " + leftover.path + size + " was at the name " + directory +
                   " before a run, killed or failed, put its model in place";
        }
        const std::string kept = names.freeOfThisRun(oldTag);
        if (kept.empty() || modeldir::renameToKeep(leftover.path, kept) != 0) {
            const int error = errno;
            reportWarning(what + ". It is not removed, but cannot be renamed to " +
                          (kept.empty() ? names.ofThisRun(oldTag) : kept) + " (" + systemErrorText(error) +
                          "): it is left as it is");
            continue;
        }
        reportWarning(what + ". It is not removed: it is kept as " + kept);
    }
}

} // namespace

int restorePreviousModel(const std::string& directory, const SiblingNames& names)
{
    const int there = presence(directory);
    if (there < 0)
        return reportError("Cannot look at the model directory " + directory + ": " + systemErrorText(errno), 1);
    if (there > 0)
        return 0;
    // The previous model that the last such run moved aside.
    const Leftover* previous = nullptr;
    const std::vector<Leftover> found = leftovers(names);
    for (const Leftover& leftover : found) {
        if (leftover.tag != removingTag || !leftover.ofEndedRun || !leftover.folder)
            continue;
        if (previous == nullptr ||
            std::tie(leftover.changed.tv_sec, leftover.changed.tv_nsec) >=
                std::tie(previous->changed.tv_sec, previous->changed.tv_nsec))
            previous = &leftover;
    }
    if (previous == nullptr)
        return 0;
    if (modeldir::renameNoReplace(previous->path, directory) != 0)
        return reportError("Cannot put the previous model " + previous->path + " back as the model directory " +
                               directory + ": " + systemErrorText(errno),
                           1);
    const int folderError = modeldir::syncHoldingFolder(names.folder(), directory);
    if (folderError != 0)
        return reportError("The previous model " + previous->path + " was put back as the model directory " +
                               directory + ", but the folder that holds it cannot be written to disk: " +
                               systemErrorText(folderError),
                           1);
    reportWarning("A run that was killed while it put its model in place had moved the previous model directory " +
                  directory + " aside as " + previous->path + ": it is put back");
    return 0;
}

void removeLeftovers(const std::string& directory, const SiblingNames& names, const std::vector<RunInput>& inputs)
{
    const std::vector<Leftover> found = leftovers(names);
    if (presence(directory) > 0)
        keepMovedAside(directory, names, found, inputs);
    reportKept(directory, names);
    reportOtherHosts(directory, found);
    for (const Leftover& leftover : found) {
        // A run's unfinished output, or what is left of a previous model cut
        // short in its removal.
        if (!leftover.ofEndedRun || leftover.tag == removingTag || !leftover.folder || holdsInput(leftover, inputs))
            continue;
        // Nothing of it is removed before it is known that all of it can be.
        const std::string obstacle = removalObstacle(leftover.path);
        if (!obstacle.empty()) {
            reportWarning("The folder " + leftover.path + " that an earlier run left cannot be removed whole (" +
                          obstacle + "): it is not removed");
            continue;
        }
        boost::system::error_code ec;
        fs::remove_all(leftover.path, ec);
        if (ec)
            reportWarning("Cannot remove the folder " + leftover.path + " that an earlier run left: " +
                          ec.message());
    }
}
