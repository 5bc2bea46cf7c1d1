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
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

using runrecord::Entry;
using runrecord::Fate;
using runrecord::Tag;
using Place = SiblingNames::Place;

namespace {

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

// "The folder X (12.3 MiB)" or "The entry X (12 bytes)", for a message.
std::string entryText(const std::string& path)
{
    return isFolder(path) ? "The folder " + path + " (" + modeldir::folderSizeText(path) + ")"
                          : "The entry " + path + fileSizeNote(path);
}

// What was at the model's name, for a message: "The folder X (12.3 MiB)
// holds what was D before WHO put its model in place", or "The entry X (12
// bytes) was at the name D before ..." for what is no folder.
std::string heldBefore(const std::string& path, bool folder, const std::string& directory, const std::string& who)
{
    return (folder ? "The folder " + path + " (" + modeldir::folderSizeText(path) + ") holds what was "
                   : "The entry " + path + fileSizeNote(path) + " was at the name ") +
           directory + " before " + who + " put its model in place";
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

// The folder that the record tells of, where it is now: at its place or at
// the next one, whichever holds it by its identity, opened there.
struct Found {
    Place place;
    foldertree::OpenEntry entry;
};

std::optional<Found> locate(const SiblingNames& names, const Entry& entry)
{
    for (const Place& place : {entry.at, entry.next}) {
        if (place.kind == Place::Kind::None)
            continue;
        const std::string name = names.name(place, entry.host, entry.process);
        foldertree::OpenEntry opened(names.fd(), name, names.path(name));
        if (opened.open() && opened.identity() == entry.identity)
            return Found{place, std::move(opened)};
    }
    return std::nullopt;
}

// A previous model that an ended run had moved away from the model's name:
// put back where nothing is there, else kept whole under an old name of this
// run. Where it lies under an old name, it is kept there, and named with
// the others (kept). 0, or 1 after a reported failure to put it back.
int keepPrevious(const std::string& directory, const SiblingNames& names, RunRecord& record, const Entry& entry,
                 const Found& found, const std::vector<RunInput>& inputs, std::vector<std::string>& kept)
{
    const std::string& path = found.entry.path();
    if (found.place.kind == Place::Kind::Old) {
        // Kept whole: from now on a line of its own, which every later run
        // names.
        Entry line = entry;
        line.tag = Tag::Previous;
        line.fate = Fate::Keep;
        line.at = found.place;
        line.next = Place{};
        record.takenUp(entry);
        record.carry(line);
        kept.push_back(path);
        return 0;
    }
    if (holdsInput(path, inputs))
        return 0;
    const std::string modelName = names.name(Place{Place::Kind::Model, 0});
    const int there = modeldir::presence(names.fd(), modelName);
    if (there < 0)
        return reportError("Cannot look at the model directory " + directory + ": " + systemErrorText(errno), 1);
    if (there == 0) {
        // Put back, the step written down first.
        Entry step = entry;
        step.at = found.place;
        step.next = Place{Place::Kind::Model, 0};
        record.takenUp(entry);
        record.carry(step);
        record.write();
        if (modeldir::renameOpened(modeldir::Move::Plain, found.entry, modelName) != 0) {
            const int error = errno;
            return reportError("Cannot put the previous model " + path + " back as the model directory " +
                                   directory + ": " + systemErrorText(error),
                               1);
        }
        record.takenUp(step);
        record.write();
        const int folderError = modeldir::syncHoldingFolder(names.fd(), modelName);
        if (folderError != 0)
            return reportError("The previous model " + path + " was put back as the model directory " + directory +
                                   ", but the folder that holds it cannot be written to disk: " +
                                   systemErrorText(folderError),
                               1);
        if (entry.ended)
            reportWarning("An earlier run could not put the previous model directory " + directory + " back from " +
                          path + ", where it had moved it aside: it is put back");
        else
            reportWarning("A run that was killed while it put its model in place had moved the previous model "
                          "directory " + directory + " aside as " + path + ": it is put back");
        return 0;
    }
    const std::string what = heldBefore(path, isFolder(path), directory, runWords(entry));
    const Place keptPlace = names.freePlace(Place::Kind::Old);
    const std::string keptPath = names.path(names.name(keptPlace));
    int error = keptPlace.kind == Place::Kind::None ? errno : 0;
    Entry line = entry;
    if (error == 0) {
        line.at = found.place;
        line.next = keptPlace;
        record.takenUp(entry);
        record.carry(line);
        error = record.write();
    }
    if (error == 0 && modeldir::renameOpened(modeldir::Move::Keep, found.entry, names.name(keptPlace)) != 0)
        error = errno;
    if (error != 0) {
        // Left where it is, which the record keeps telling.
        if (keptPlace.kind != Place::Kind::None) {
            record.takenUp(line);
            line.next = Place{};
            record.carry(line);
            record.write();
        }
        reportWarning(what + ". It is not removed, but cannot be renamed to " +
                      (keptPlace.kind == Place::Kind::None ? names.ofThisRun(oldTag) : keptPath) + " (" +
                      systemErrorText(error) + "): it is left as it is");
        return 0;
    }
    // Kept under this run's old name: a line of this run's from now on.
    record.takenUp(line);
    Entry keptLine = line;
    keptLine.tag = Tag::Previous;
    keptLine.fate = Fate::Keep;
    keptLine.host = runHostName();
    keptLine.process = ::getpid();
    keptLine.at = keptPlace;
    keptLine.next = Place{};
    record.carry(keptLine);
    record.write();
    reportWarning(what + ". It is not removed: it is kept as " + keptPath);
    kept.push_back(keptPath);
    return 0;
}

// An ended run's own output (its unfinished folder, its finished model not in
// place, what is left of a previous model it was removing): removed through
// the descriptor it was found by, and named.
void removeOutput(RunRecord& record, const Entry& entry, const Found& found, const std::vector<RunInput>& inputs)
{
    const std::string& path = found.entry.path();
    if (holdsInput(path, inputs))
        return;
    const foldertree::Obstacle obstacle = foldertree::removalObstacle(found.entry);
    if (obstacle.any()) {
        reportWarning("The folder " + path + " that an earlier run left cannot be removed whole (" + obstacle.text +
                      "): it is not removed");
        return;
    }
    modeldir::reachedStep("checked");
    const std::string left = foldertree::removeTree(found.entry, entry.tag != Tag::Discarded);
    if (!left.empty()) {
        reportWarning("Cannot remove the folder " + path + " that an earlier run left: " + left);
        return;
    }
    const bool killed = !entry.ended;
    const std::string what =
        entry.tag == Tag::Discarded
            ? (killed ? ", what is left of a previous model that a run was removing when it was killed"
                      : ", what is left of a previous model that an earlier run could not remove whole")
        : entry.tag == Tag::Built
            ? (killed ? ", which holds the model that a run built but had not put in place when it was killed"
                      : ", which holds the model that an earlier run built but did not put in place")
            : (killed ? ", the unfinished model of a run that was killed" : ", the unfinished model of an earlier run");
    reportWarning("The folder " + path + what + ", is removed");
    record.takenUp(entry);
    record.write();
}

// A folder that a run was about to make when it was killed: removed where it
// was made, is still empty, and is of this user.
void removeIfMadeEmpty(const SiblingNames& names, RunRecord& record, const Entry& entry)
{
    const std::string name = names.name(entry.at, entry.host, entry.process);
    const foldertree::OpenEntry made(names.fd(), name, names.path(name));
    if (made.open() && made.isFolder() && made.identity().owner == ::geteuid() && made.stillNamed())
        ::unlinkat(names.fd(), name.c_str(), AT_REMOVEDIR);
    record.takenUp(entry);
}

// What bears the name under which a run keeps a previous model whole is
// named, at every run, with its size and what the user may do, until the
// user removes it. Where a record tells of it, as what it is; else by its
// name alone.
void reportKept(const std::string& directory, const std::string& path, bool recorded)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        reportWarning("The entry " + path + ", which a run kept whole, cannot be looked at: " +
                      systemErrorText(errno) + ". It is not removed");
    } else if (!recorded) {
        reportWarning(entryText(path) + " bears the name under which a run keeps a previous model whole, but no "
                      "record of this user tells what it holds: it is not removed. Once it is no longer needed, " +
                      (S_ISDIR(status.st_mode) ? "the folder" : "it") + " can be removed");
    } else {
        const bool folder = S_ISDIR(status.st_mode);
        reportWarning(heldBefore(path, folder, directory, "a run") +
                      (folder ? ", kept whole: it is not removed. Once it is no longer needed, the folder can be removed"
                              : ", and is kept: it is not removed. Once it is no longer needed, it can be removed"));
    }
}

// True when the record tells of the entry name (by its identity).
bool recorded(const SiblingNames& names, const RunRecord& record, const std::string& name)
{
    foldertree::Identity identity;
    if (!foldertree::identityAt(names.fd(), name, identity))
        return false;
    for (const Entry& entry : record.earlier())
        if (entry.identity == identity)
            return true;
    return false;
}

// Names each run's folder of another host, left alone, and each of this host
// whose run has ended but that no record tells of.
void reportByName(const std::string& directory, const SiblingNames& names, const RunRecord& record,
                  const std::vector<std::string>& entries)
{
    const std::string host = runHostName();
    const bool modelThere = modeldir::presence(names.fd(), SiblingNames::entry(directory)) != 0;
    for (const std::string& name : entries) {
        SiblingNames::RunEntry run;
        if (!names.read(name, run) || !isFolder(run.path))
            continue;
        if (run.host == host) {
            if (!processGone(run.process) || recorded(names, record, name))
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

// Names the record of each other user beside the model: left alone.
void reportOtherRecords(const SiblingNames& names, const RunRecord& record, const std::vector<std::string>& entries)
{
    const std::string own = SiblingNames::entry(record.path());
    const std::string start = SiblingNames::entry(names.named(recordTag));
    for (const std::string& name : entries) {
        if (name == own || name.compare(0, start.size(), start) != 0 || name.size() == start.size() ||
            name.find_first_not_of("0123456789", start.size()) != std::string::npos)
            continue;
        struct stat status;
        if (::fstatat(names.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        reportWarning("The record " + names.path(name) + " belongs to " + modeldir::userText(status.st_uid) +
                      ": what it tells of is left to the runs of its user");
    }
}

} // namespace

int takeUpLeftovers(const std::string& directory, const SiblingNames& names, RunRecord& record,
                    const std::vector<RunInput>& inputs)
{
    // A previous model is put back before anything is removed.
    std::vector<Entry> lines = record.earlier();
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Entry& a, const Entry& b) { return a.fate == Fate::Keep && b.fate != Fate::Keep; });
    std::vector<std::string> kept;  // what the record tells of as kept whole
    int status = 0;
    for (const Entry& entry : lines) {
        const bool ended = record.ofEndedRun(entry);
        if (!entry.identity.known()) {
            if (ended)
                removeIfMadeEmpty(names, record, entry);
            continue;
        }
        const std::optional<Found> found = locate(names, entry);
        // Only a folder whose removal had begun is removed: found anywhere
        // else, a previous model is kept whole.
        const Fate fate =
            entry.tag == Tag::Discarded && found && found->place.kind != Place::Kind::Discarded ? Fate::Keep
                                                                                                 : entry.fate;
        if (found && fate == Fate::Keep && found->place.kind == Place::Kind::Old && !ended) {
            kept.push_back(found->entry.path());
            continue;
        }
        if (!ended)
            continue;
        // Gone, or in place (the previous model still, or the new model, which
        // its run had put in place whole): nothing is left of that step.
        if (!found || found->place.kind == Place::Kind::Model) {
            record.takenUp(entry);
            continue;
        }
        switch (fate) {
        case Fate::Remove:
            removeOutput(record, entry, *found, inputs);
            break;
        case Fate::Keep:
            status = keepPrevious(directory, names, record, entry, *found, inputs, kept);
            break;
        }
        // A previous model that could not be put back whole stops the run.
        if (status != 0)
            break;
    }
    record.write();

    std::vector<std::string> entries;
    const bool listed = foldertree::entryNames(names.fd(), entries) == 0;
    std::vector<std::pair<std::string, bool>> named;  // what bears an old name, and whether a record tells of it
    for (const std::string& path : kept)
        named.emplace_back(path, true);
    for (const std::string& name : listed ? entries : std::vector<std::string>{}) {
        std::string path;
        if (names.readKept(name, path) &&
            std::find(kept.begin(), kept.end(), path) == kept.end())
            named.emplace_back(path, false);
    }
    std::sort(named.begin(), named.end());
    for (const auto& [path, told] : named)
        reportKept(directory, path, told);
    reportByName(directory, names, record, entries);
    reportOtherRecords(names, record, entries);
    return status;
}
