#include "brindle/modeldirectory/Leftovers.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"
#include "brindle/services/FolderTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using runrecord::Entry;
using runrecord::Fate;
using runrecord::Liveness;
using runrecord::Tag;
using Place = SiblingNames::Place;
using Kind = Place::Kind;

namespace takeup {

Action decide(const Facts& f)
{
    // About to be made when its run was killed: removed where it was made,
    // still empty, by this user.
    if (!f.known) {
        if (f.found == Kind::None)
            return Action::Drop;
        if (f.run != Liveness::Ended)
            return Action::Carry;
        return f.own ? Action::RemoveEmpty : Action::Drop;
    }
    if (f.found == Kind::None)
        return Action::Drop;
    // Another host's: named by its name, left to the runs of that host.
    if (!f.thisHost)
        return Action::Carry;
    // Only this user's own folders are taken up, whatever the line says.
    if (!f.own)
        return Action::NameForeign;
    // In place (the previous model still, or the new one that its run put
    // there whole), or kept by a failed run: nothing left of that step.
    if (f.found == Kind::Model || f.found == Kind::Failed)
        return f.run == Liveness::Ended ? Action::Drop : Action::Carry;
    // Only a folder whose removal had begun is removed: found anywhere else,
    // a previous model is kept whole.
    const bool keep = f.fate == Fate::Keep || (f.tag == Tag::Discarded && f.found != Kind::Discarded);
    if (keep && f.found == Kind::Old) {
        // Moved from the model's name to an old name and not back (an earlier
        // version checked so that it may be renamed): back where nothing is there.
        if (f.fromModel && !f.modelThere && f.run == Liveness::Ended && !f.holdsInput)
            return Action::PutBack;
        return Action::NameKept;
    }
    if (f.run == Liveness::Alive)
        return Action::Carry;
    if (f.run == Liveness::Untold)
        return Action::NameUntold;
    if (f.holdsInput)
        return Action::NameInput;
    if (!keep)
        return f.older ? Action::NameOlder : Action::Remove;
    // An earlier version's exchange left no model beside an unfinished name
    // that holds the previous model: the user moved the model away since.
    if (!f.modelThere && !(f.older && f.found == Kind::Unfinished))
        return Action::PutBack;
    return Action::KeepOld;
}

} // namespace takeup

namespace {

using takeup::Action;

// "a run that was killed", or for a run that ended and left the entry as it
// is, "an earlier run".
std::string runWords(const Entry& entry)
{
    return entry.ended ? "an earlier run" : "a run that was killed";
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

// ", the unfinished model of WHO" and the like, for a run's own output
// (killed: WHO was killed then).
std::string outputWhat(Tag tag, const std::string& who, bool killed)
{
    switch (tag) {
    case Tag::Discarded:
        return ", what is left of a previous model that " + who +
               (killed ? " was removing when it was killed" : " could not remove whole");
    case Tag::Built:
        return ", which holds the model that " + who +
               (killed ? " built but had not put in place when it was killed" : " built but did not put in place");
    default:
        return ", the unfinished model of " + who + (killed ? " that was killed" : "");
    }
}

// The input of the run that lies within what a run left at path, or nullptr.
const RunInput* heldInput(const std::string& path, const std::vector<RunInput>& inputs)
{
    for (const RunInput& input : inputs)
        if (liesWithin(input.path, path))
            return &input;
    return nullptr;
}

// The record that tells of the entry, for a message.
std::string recordOf(const RunRecord& record, const Entry& entry)
{
    return entry.older ? "the lock file " + record.lockPath() : "the record " + record.path();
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
        if (place.kind == Kind::None)
            continue;
        const std::string name = names.name(place, entry.run.host, entry.run.process);
        foldertree::OpenEntry opened(names.fd(), name, names.path(name));
        if (opened.open() && entry.tellsOf(opened.identity()))
            return Found{place, std::move(opened)};
    }
    return std::nullopt;
}

// The first of the line's places at which something is, by its name (the
// places of a folder about to be made, or of another host's run).
std::optional<Found> locateByName(const SiblingNames& names, const Entry& entry)
{
    for (const Place& place : {entry.at, entry.next}) {
        if (place.kind == Kind::None || place.kind == Kind::Model)
            continue;
        const std::string name = names.name(place, entry.run.host, entry.run.process);
        foldertree::OpenEntry opened(names.fd(), name, names.path(name));
        if (opened.open())
            return Found{place, std::move(opened)};
    }
    return std::nullopt;
}

// A line of the previous model kept whole at place, carried for later
// runs in this user's record: its run's places, its identity as found.
Entry keptLine(const Entry& entry, const Found& found, const Place& place)
{
    Entry line = entry;
    line.tag = Tag::Previous;
    line.fate = Fate::Keep;
    line.older = false;
    line.identity = found.entry.identity();
    line.at = place;
    line.next = Place{};
    return line;
}

// The steps of the take-up, on the folder that holds the model.
struct TakeUp {
    const std::string& directory;
    const SiblingNames& names;
    RunRecord& record;
    // What the records tell of as kept whole, with the record that tells it.
    std::vector<std::pair<std::string, std::string>> kept;
    // What is named already, which the names beside the model name no more.
    std::vector<std::string> named;

    // A previous model put back at the model's name, the step written down
    // first. 0, or 1 after a reported failure.
    int putBack(const Entry& entry, const Found& found)
    {
        const std::string& path = found.entry.path();
        const std::string modelName = names.name(Place{Kind::Model, 0});
        Entry step = keptLine(entry, found, found.place);
        step.next = Place{Kind::Model, 0};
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
        // From the model's name to an old one: an earlier version's check
        // that the model may be renamed, before it built.
        const bool check = entry.at.kind == Kind::Model && found.place.kind == Kind::Old;
        if (entry.ended)
            reportWarning("An earlier run could not put the " + std::string(check ? "" : "previous ") +
                          "model directory " + directory + " back from " + path + ", where it had moved it " +
                          (check ? "to check that it can be renamed" : "aside") + ": it is put back");
        else if (check)
            reportWarning("A run that was killed while it checked that the model directory " + directory +
                          " can be renamed had moved it aside as " + path + ": it is put back");
        else
            reportWarning("A run that was killed while it put its model in place had moved the previous model "
                          "directory " + directory + " aside as " + path + ": it is put back");
        return 0;
    }

    // A previous model kept whole under an old name of this run, the step
    // written down first; where it cannot be, left where it is, which the
    // record keeps telling.
    void keepOld(const Entry& entry, const Found& found)
    {
        const std::string& path = found.entry.path();
        const std::string what = heldBefore(path, found.entry.isFolder(), directory, runWords(entry));
        const Place keptPlace = names.freePlace(Kind::Old);
        const std::string keptPath = names.path(names.name(keptPlace));
        int error = keptPlace.kind == Kind::None ? errno : 0;
        Entry line = keptLine(entry, found, found.place);
        line.next = keptPlace;
        record.takenUp(entry);
        if (error == 0) {
            record.carry(line);
            error = record.write();
        }
        if (error == 0 && modeldir::renameOpened(modeldir::Move::Keep, found.entry, names.name(keptPlace)) != 0)
            error = errno;
        if (error != 0) {
            record.takenUp(line);
            line.next = Place{};
            record.carry(line);
            record.write();
            reportWarning(what + ". It is not removed, but cannot be renamed to " +
                          (keptPlace.kind == Kind::None ? names.ofThisRun(oldTag) : keptPath) + " (" +
                          systemErrorText(error) + "): it is left as it is (the record " + record.path() +
                          " tells of it)");
            return;
        }
        // Kept under this run's old name: a line of this run's from now on.
        record.takenUp(line);
        Entry mine = keptLine(line, found, keptPlace);
        mine.run = record.self();
        record.carry(mine);
        record.write();
        reportWarning(what + ". It is not removed: it is kept as " + keptPath);
        kept.emplace_back(keptPath, "the record " + record.path());
    }

    // An ended run's own output: removed through the descriptor it was found
    // by, and named.
    void remove(const Entry& entry, const Found& found)
    {
        const std::string& path = found.entry.path();
        // The run's own output: folders it made without their owner's rights
        // (under a umask of 0777) are given them back.
        const bool made = entry.tag != Tag::Discarded;
        const foldertree::Obstacle obstacle = foldertree::removalObstacle(found.entry, made);
        if (obstacle.any()) {
            reportWarning("The folder " + path + " that an earlier run left cannot be removed whole (" +
                          obstacle.text + "): it is not removed");
            return;
        }
        modeldir::reachedStep("checked");
        const std::string left = foldertree::removeTree(found.entry, made);
        if (!left.empty()) {
            reportWarning("Cannot remove the folder " + path + " that an earlier run left: " + left);
            return;
        }
        reportWarning("The folder " + path +
                      outputWhat(entry.tag, entry.ended ? "an earlier run" : "a run", !entry.ended) + ", is removed");
        record.takenUp(entry);
        record.write();
    }

    // A folder that a run was about to make when it was killed: removed
    // where it was made, is still empty, and is of this user.
    void removeIfMadeEmpty(const Entry& entry, const Found& found)
    {
        if (found.entry.isFolder() && found.entry.stillNamed())
            ::unlinkat(names.fd(), found.entry.name().c_str(), AT_REMOVEDIR);
        record.takenUp(entry);
    }

    // Under an old name: named with the others; where the line tells of it
    // otherwise (a step under way, an earlier version's line), a line of its
    // own from now on, which every later run names.
    void nameKept(const Entry& entry, const Found& found, Liveness run)
    {
        if (run == Liveness::Ended) {
            record.takenUp(entry);
            record.carry(keptLine(entry, found, found.place));
            kept.emplace_back(found.entry.path(), "the record " + record.path());
            return;
        }
        kept.emplace_back(found.entry.path(), recordOf(record, entry));
    }

    void nameForeign(const Entry& entry, const Found& found)
    {
        const uid_t owner = found.entry.identity().owner;
        named.push_back(found.entry.path());
        reportWarning(entryText(found.entry.path()) + " belongs to " + modeldir::userText(owner) + ", though " +
                      recordOf(record, entry) + " tells of it as a folder of this user's runs: it is left as it is, "
                      "as this run takes up only the folders of its own user");
        record.takenUp(entry);
    }

    void nameOlder(const Entry& entry, const Found& found)
    {
        reportWarning(entryText(found.entry.path()) +
                      outputWhat(entry.tag, "a run of an earlier version", !entry.ended) +
                      ", is not removed: that version kept its record in the lock file " + record.lockPath() +
                      ", which any user may have written. Once it is no longer needed, the folder can be removed");
    }

    void nameUntold(const Entry& entry, const Found& found)
    {
        const runrecord::Run& self = record.self();
        const std::string who = "a run on this host (process " + std::to_string(entry.run.process) + ")";
        const std::string why =
            ", as this run cannot tell whether that run has ended (" +
            (entry.run.pidNamespace != 0 && self.pidNamespace != 0 && entry.run.pidNamespace != self.pidNamespace
                 ? std::string("it ran in another process id namespace")
                 : std::string("its record tells no start of its process, and a process of that id runs")) +
            ")";
        if (entry.fate == Fate::Keep && entry.tag != Tag::Discarded)
            reportWarning(heldBefore(found.entry.path(), found.entry.isFolder(), directory, who) +
                          ". It is left where it is" + why + ". Once it has, the next run on " + directory +
                          " takes it up");
        else
            reportWarning(entryText(found.entry.path()) + outputWhat(entry.tag, who, false) + ", is not removed" +
                          why + ". Once it has, the folder can be removed");
    }
};

// What bears the name under which a run keeps a previous model whole is
// named, at every run, with its size and what the user may do, until the
// user removes it. Where a record tells of it (told: that record), as what
// it is; else by its name alone.
void reportKept(const std::string& directory, const std::string& path, const std::string& told)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        reportWarning("The entry " + path + ", which a run kept whole, cannot be looked at: " +
                      systemErrorText(errno) + ". It is not removed");
    } else if (told.empty()) {
        reportWarning(entryText(path) + " bears the name under which a run keeps a previous model whole, but no "
                      "record of this user tells what it holds: it is not removed. Once it is no longer needed, " +
                      (S_ISDIR(status.st_mode) ? "the folder" : "it") + " can be removed");
    } else {
        const bool folder = S_ISDIR(status.st_mode);
        const std::string record = " (" + told + " tells of it)";
        reportWarning(heldBefore(path, folder, directory, "a run") +
                      (folder ? ", kept whole" + record +
                                    ": it is not removed. Once it is no longer needed, the folder can be removed"
                              : ", and is kept" + record + ": it is not removed. Once it is no longer needed, it can "
                                                           "be removed"));
    }
}

// Names each run's folder of another host, left alone, and each of this host
// whose run has ended but that no record tells of.
void reportByName(const std::string& directory, const SiblingNames& names, const RunRecord& record,
                  const std::vector<std::string>& entries, const std::vector<std::string>& named)
{
    const std::string host = runHostName();
    const bool modelThere = modeldir::presence(names.fd(), SiblingNames::entry(directory)) != 0;
    for (const std::string& name : entries) {
        SiblingNames::RunEntry run;
        if (!names.read(name, run) || !isFolder(run.path) ||
            std::find(named.begin(), named.end(), run.path) != named.end())
            continue;
        if (run.host == host) {
            foldertree::Identity identity;
            if (!processGone(run.process) ||
                (foldertree::identityAt(names.fd(), name, identity) && record.tellsOf(identity)))
                continue;
            const std::string folder = "The folder " + run.path + " (" + modeldir::folderSizeText(run.path) +
                                       ") bears the name of an entry that a run of this host left beside " +
                                       directory;
            if (!record.heldBack()) {
                reportWarning(folder + ", but no record of that run tells what it holds: it is not removed. Once it "
                                       "is no longer needed, the folder can be removed");
                continue;
            }
            // Its record, if it tells of it, is not taken up: where it may be
            // the previous model moved aside, the way to put it back.
            reportWarning(folder + ", but the record " + record.path() + ", which may tell what it holds, is not "
                          "taken up: it is not removed. " +
                          (run.tag == removingTag && !modelThere
                               ? "Where it holds the previous model directory " + directory + ", which a run moves "
                                 "aside to put its own model in place, this puts it back while there is no " +
                                 directory + ": " + modeldir::moveBackCommand(run.path, directory)
                               : std::string("Once it is no longer needed, the folder can be removed")));
            continue;
        }
        const std::string folder = "The folder " + run.path + " (" + modeldir::folderSizeText(run.path) + ")";
        const std::string other = "a run on the host " + run.host;
        const std::string notTold = "this run cannot tell whether that run has ended";
        if (run.tag == removingTag && !modelThere) {
            reportWarning(folder + " holds the previous model directory " + directory + ", which " + other +
                          " moved aside to put its own model in place; it is not put back, as " + notTold +
                          ". Once it has, and while there is no " + directory + ", this puts it back: " +
                          modeldir::moveBackCommand(run.path, directory));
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
    const std::string host = runHostName();
    const uid_t user = ::geteuid();
    const std::string modelName = names.name(Place{Kind::Model, 0});
    TakeUp takeUp{directory, names, record, {}, {}};
    int status = 0;
    for (const Entry& entry : lines) {
        takeup::Facts facts;
        facts.tag = entry.tag;
        facts.fate = entry.fate;
        facts.older = entry.older;
        facts.known = entry.identity.known();
        facts.fromModel = entry.at.kind == Kind::Model;
        facts.run = record.liveness(entry);
        facts.thisHost = entry.run.host == host;
        // This host's folders by their identity; another host's, and one
        // about to be made, by their names (another host's device numbers
        // are its own).
        const std::optional<Found> found =
            facts.known && facts.thisHost ? locate(names, entry) : locateByName(names, entry);
        if (found) {
            facts.found = found->place.kind;
            facts.own = found->entry.identity().owner == user;
            facts.holdsInput = heldInput(found->entry.path(), inputs) != nullptr;
        }
        facts.modelThere = modeldir::presence(names.fd(), modelName) != 0;
        switch (takeup::decide(facts)) {
        case Action::Drop:
            record.takenUp(entry);
            break;
        case Action::Carry:
            break;
        case Action::RemoveEmpty:
            takeUp.removeIfMadeEmpty(entry, *found);
            break;
        case Action::Remove:
            takeUp.remove(entry, *found);
            break;
        case Action::PutBack:
            status = takeUp.putBack(entry, *found);
            break;
        case Action::KeepOld:
            takeUp.keepOld(entry, *found);
            break;
        case Action::NameKept:
            takeUp.nameKept(entry, *found, facts.run);
            break;
        case Action::NameForeign:
            takeUp.nameForeign(entry, *found);
            break;
        case Action::NameInput: {
            const RunInput* input = heldInput(found->entry.path(), inputs);
            reportWarning("The folder " + found->entry.path() + " that an earlier run left holds the " + input->what +
                          " " + input->path + ", an input of this run: it is not removed");
            break;
        }
        case Action::NameOlder:
            takeUp.nameOlder(entry, *found);
            break;
        case Action::NameUntold:
            takeUp.nameUntold(entry, *found);
            break;
        }
        // A previous model that could not be put back whole stops the run.
        if (status != 0)
            break;
    }
    record.write();

    std::vector<std::string> entries;
    const bool listed = foldertree::entryNames(names.fd(), entries) == 0;
    // What bears an old name, and the record that tells of it ("" for none).
    std::vector<std::pair<std::string, std::string>> named = takeUp.kept;
    for (const std::string& name : listed ? entries : std::vector<std::string>{}) {
        std::string path;
        if (names.readKept(name, path) &&
            std::none_of(named.begin(), named.end(), [&](const auto& k) { return k.first == path; }))
            named.emplace_back(path, "");
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                named.end());
    for (const auto& [path, told] : named)
        reportKept(directory, path, told);
    reportByName(directory, names, record, entries, takeUp.named);
    reportOtherRecords(names, record, entries);
    return status;
}
