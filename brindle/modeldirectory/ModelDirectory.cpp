#include "brindle/modeldirectory/ModelDirectory.h"

#include "brindle/modeldirectory/Leftovers.h"
#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/modeldirectory/ModelSwap.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/FolderTree.h"
#include "brindle/services/KernelRules.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length of a name in UTF-16 units, as some file systems count it (NTFS
// through ntfs-3g, exFAT): every byte that starts a character counts 1, one
// that starts a character of four bytes 2.
std::size_t utf16Units(const std::string& name)
{
    std::size_t units = 0;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units;
        if ((byte & 0xF8) == 0xF0)
            ++units;
    }
    return units;
}

// The error with which the file system refuses the name in folder
// (ENAMETOOLONG when it is too long for it), or 0 when it accepts it:
// something is there under that name already, or a folder of that name can
// be made (it is removed again). Only a folder that this call made is
// removed, and only while empty.
int nameRefusal(int folder, const std::string& name)
{
    const int there = modeldir::presence(folder, name);
    if (there > 0)
        return 0;
    if (there < 0)
        return errno;
    if (::mkdirat(folder, name.c_str(), 0700) != 0)
        return errno == EEXIST ? 0 : errno;
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    return 0;
}

// The process's umask, read without changing it.
mode_t processUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The warning that the kernel's rule of the sticky folder folder, which
// holds the model directory (its entry shows the owner and group given),
// rests on an id that may stand for a user or group that the user namespace
// does not map: the model directory's user, its group, or the folder's owner,
// each the overflow id. Where that id is this run's own user, the entry may
// be this run's or another's.
std::string unknownOwnerText(const std::string& directory, const std::string& folder, uid_t folderOwner,
                             uid_t owner, gid_t group)
{
    const kernelrules::Namespace space = kernelrules::ownNamespace();
    const uid_t user = kernelrules::fileSystemUser();
    const auto uncertain = [&](uid_t id) {
        return space.user(id) == kernelrules::Mapping::Unknown ||
               (id == user && space.user(id) != kernelrules::Mapping::Mapped);
    };
    std::string subject = "The model directory " + directory;
    std::string replace = "it in its folder, which has the sticky bit,";
    std::string kind = "user";
    unsigned long id = owner;
    if (!uncertain(owner) && space.group(group) == kernelrules::Mapping::Unknown) {
        kind = "group";
        id = group;
    } else if (!uncertain(owner)) {
        subject = (folder == "." ? std::string("The working directory") : "The folder " + folder) +
                  ", which holds the model directory " + directory + " and has the sticky bit,";
        replace = "the model directory there";
        id = folderOwner;
    }
    const bool own = kind == "user" && id == user;
    const bool mapped = kind == "user" ? space.user(static_cast<uid_t>(id)) != kernelrules::Mapping::Unmapped
                                       : space.group(static_cast<gid_t>(id)) != kernelrules::Mapping::Unmapped;
    return subject + " belongs to the " + kind + " of the id " + std::to_string(id) +
           (mapped ? ", which the user namespace of this run maps" + std::string(own ? " to this run's user" : "") +
                         ", but under which it also shows the users and groups it does not map"
                   : ", under which the user namespace of this run shows the users it does not map, this run's own "
                     "among them") +
           ": whether this run may replace " + replace +
           " is known only once the model is put in place. Where it may not, the previous model stays as it is";
}

} // namespace

ModelDirectory::ModelDirectory(std::string directory)
    : directory_(std::move(directory)), names_(directory_), lock_(directory_, names_), record_(directory_, names_)
{
}

ModelDirectory::~ModelDirectory()
{
    abandon(false);
}

std::string ModelDirectory::buildPath() const
{
    return access_ ? access_->path() : std::string();
}

std::string ModelDirectory::lockPath() const
{
    return lock_.path();
}

std::string ModelDirectory::recordPath() const
{
    return record_.path();
}

int ModelDirectory::check() const
{
    const int folder = names_.fd();
    const std::string name = SiblingNames::entry(directory_);
    const std::size_t longestName = names_.longestName();
    // The longest name that pathconf tells is counted in bytes, but some file
    // systems count UTF-16 units (NTFS through ntfs-3g, exFAT) and take more
    // bytes: a longer name is tried. Only where the file system says that it
    // is too long is its length the reason; any other refusal (no right to
    // make a folder there) is told in its own words, as for a short name.
    const int refusal = name.size() > longestName ? nameRefusal(folder, name) : 0;
    if (refusal != 0 && refusal != ENAMETOOLONG)
        return reportError("An error occured when trying to create the model directory " + directory_ + "\n" +
                               systemErrorText(refusal),
                           1);
    if (refusal != 0) {
        const std::size_t units = utf16Units(name);
        const std::string length =
            units == name.size() || units <= longestName
                ? std::to_string(name.size()) + " bytes long, and the file system allows at most " +
                      std::to_string(longestName) + " bytes for a name"
                : std::to_string(name.size()) + " bytes long, " + std::to_string(units) +
                      " in UTF-16 units, and the file system allows at most " + std::to_string(longestName) +
                      " for a name";
        return reportError("Cannot create the model directory " + directory_ + ": its name is " + length, 1);
    }
    return 0;
}

int ModelDirectory::checkReplace() const
{
    const int folder = names_.fd();
    const std::string name = SiblingNames::entry(directory_);
    struct statx entry = {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID | STATX_GID | STATX_MNT_ID,
                &entry) != 0)
        return 0;  // nothing there (or nothing to tell): the first model takes the name
    // A mount point cannot be renamed.
    const std::uint64_t mount = foldertree::mountOf(folder);
    if (mount != 0 && (entry.stx_mask & STATX_MNT_ID) != 0 && entry.stx_mnt_id != mount)
        return reportReplaceRefusal(directory_, folder, name, EBUSY);
    if (kernelrules::marksOf(folder, name.c_str(), entry).any())
        return reportReplaceRefusal(directory_, folder, name, EPERM);
    struct stat holding;
    if (::fstat(folder, &holding) == 0) {
        switch (kernelrules::stickyRuleAt(folder, holding, name.c_str(), entry)) {
        case kernelrules::Answer::Yes:
            break;
        case kernelrules::Answer::No:
            return reportReplaceRefusal(directory_, folder, name, EPERM);
        case kernelrules::Answer::Unknown:
            reportWarning(unknownOwnerText(directory_, names_.folder(), holding.st_uid, entry.stx_uid,
                                           entry.stx_gid));
            break;
        }
    }
    // Renaming an entry writes the folder that holds it.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return reportReplaceRefusal(directory_, folder, name, errno);
    return 0;
}

int ModelDirectory::folderRefusal() const
{
    // The run makes its lock file and its unfinished folder in the folder
    // that holds the model directory, renames them there and removes them:
    // an immutable folder allows none of that, an append-only one no rename
    // and no removal. Refused before anything is made there. The folder is
    // the one the path leads to, not a link on the way.
    if (names_.fd() < 0)
        return 0;
    const std::string folder = names_.folder();
    const kernelrules::Marks marks = kernelrules::marksOf(names_.fd(), "");
    if (!marks.any())
        return 0;
    return reportError("Cannot put the model in place as " + directory_ + ": " +
                           (folder == "." ? std::string("the working directory")
                                                   : "the folder " + folder) +
                           ", which holds it, is marked " + marks.name() + ", and in such a folder no entry can be " +
                           (marks.immutable ? "made, renamed or removed" : "renamed or removed") +
                           ". Nothing was built; clear the mark (chattr " + marks.clearing() + " " + folder +
                           ") or choose another folder for the model",
                       1);
}

int ModelDirectory::lock()
{
    if (folderRefusal() != 0 || lock_.take() != 0)
        return 1;
    if (record_.open(lock_.path(), lock_.olderRecord()) != 0) {
        // Refused at the start: an earlier version's record in the lock file
        // stays as it was.
        lock_.release(lock_.olderRecord() >= 0);
        return 1;
    }
    return 0;
}

int ModelDirectory::takeUp(const std::vector<RunInput>& inputs)
{
    return takeUpLeftovers(directory_, names_, record_, inputs);
}

int ModelDirectory::create()
{
    using Place = SiblingNames::Place;
    const Place place = names_.freePlace(Place::Kind::Unfinished);
    const std::string name = place.kind == Place::Kind::None ? "" : names_.name(place);
    const std::string folder = name.empty() ? "" : names_.path(name);
    // The messages name its files by this path.
    int error = folder.empty() ? errno : folder.size() >= PATH_MAX ? ENAMETOOLONG : 0;
    // Only its user may enter it while the run writes in it.
    if (error == 0 && (error = record_.tell(RunRecord::Slot::Output, {}, place, RunRecord::Write::Now)) == 0 &&
        ::mkdirat(names_.fd(), name.c_str(), 0700) != 0)
        error = errno;
    if (error != 0) {
        record_.forget(RunRecord::Slot::Output);
        return reportError("An error occured when trying to create the model directory " +
                               (folder.empty() ? names_.ofThisRun(unfinishedTag) : folder) + "\n" +
                               systemErrorText(error),
                           1);
    }
    if (openMade(name, folder) != 0) {
        record_.forget(RunRecord::Slot::Output);
        return 1;
    }
    unfinished_ = folder;
    record_.tell(RunRecord::Slot::Output, made_->identity(), place, RunRecord::Write::Now);
    return 0;
}

int ModelDirectory::openMade(const std::string& name, const std::string& folder)
{
    auto made = std::make_unique<foldertree::OpenEntry>(names_.fd(), name, folder);
    // Where another user may rename the entries of the holding folder, a
    // link or a folder of theirs may have taken the name just made.
    struct stat status;
    if (!made->open() || !made->isFolder() || ::fstat(made->fd(), &status) != 0 ||
        !modeldir::ownFolder(made->fd(), status))
        return reportError("Cannot create the model directory " + folder +
                               ": the folder this run made there was replaced by another entry before the run opened "
                               "it. Nothing was built",
                           1);
    // Where the run cannot use it, the folder, empty and the run's own, goes
    // again.
    const auto removeMade = [&] {
        if (made->stillNamed())
            ::unlinkat(names_.fd(), name.c_str(), AT_REMOVEDIR);
    };
    // The libraries that take only a path are given one through the
    // descriptor; without it the run does not write the model.
    const int unreachable = outputfiles::reachable(made->fd());
    if (unreachable != 0) {
        removeMade();
        return reportError("Cannot build the model in " + folder +
                               ": this run writes its files only through the folder it made, by a path through its "
                               "descriptor (in /proc/self/fd), which " +
                               (unreachable == ESTALE ? std::string("leads elsewhere here")
                                                      : "cannot be reached here (" + systemErrorText(unreachable) + ")") +
                               ": /proc is not mounted for this process. Nothing was built; run it where /proc is "
                               "mounted",
                           1);
    }
    auto access = std::make_unique<outputfiles::OutputFolder>(made->fd(), folder);
    // A umask that takes the owner's rights: the run gives them back through
    // the descriptor, as it needs them to write.
    const mode_t given = status.st_mode & 07777;
    if ((given & 0700) != 0700 && ::chmod(access->path().c_str(), given | 0700) != 0) {
        const int error = errno;
        removeMade();
        return reportError("An error occured when trying to create the model directory " + folder + "\n" +
                               systemErrorText(error),
                           1);
    }
    std::vector<std::string> inside;
    const int listError = foldertree::entryNames(made->fd(), inside);
    if (listError != 0 || !inside.empty())
        return reportError("Cannot create the model directory " + folder + ": " +
                               (listError != 0 ? systemErrorText(listError)
                                               : "the folder this run made there was replaced by another entry "
                                                 "before the run opened it. Nothing was built"),
                           1);
    // The mode it would have had, with the set-group-id bit that a folder
    // holding it gave it.
    mode_ = (0777 & ~processUmask()) | (given & S_ISGID);
    made_ = std::move(made);
    access_ = std::move(access);
    return 0;
}

int ModelDirectory::install()
{
    if (!unfinished_.empty()) {
        // Nothing more is written in it: every file and folder in it goes to
        // disk while the run may still enter it, then it gets its mode (under
        // a umask of 0777 one that lets nobody in).
        const std::string unsynced = modeldir::flushTree(made_->fd(), unfinished_);
        if (!unsynced.empty())
            return reportError(unsynced, 1);
        const int modeError = modeldir::setFolderMode(made_->fd(), mode_);
        if (modeError != 0)
            return reportError("Cannot put the model in place as " + directory_ + ": the folder " + unfinished_ +
                                   " cannot be given its mode: " + systemErrorText(modeError),
                               1);
        if (swapIntoPlace(directory_, unfinished_, *made_, names_, record_) != 0)
            return 1;
    }
    release();
    return 0;
}

void ModelDirectory::release() noexcept
{
    access_.reset();
    made_.reset();
    record_.finish();
    // A lock file that holds an earlier version's record stays while that
    // record tells of something.
    lock_.release(record_.olderLeft());
}

std::string ModelDirectory::abandon(bool keep) noexcept
{
    std::string note;
    try {
        const runrecord::Entry* own = record_.own(RunRecord::Slot::Output);
        if (!unfinished_.empty() && own != nullptr && made_) {
            // The folder as it was opened when it was made, while its name
            // still leads to it.
            const foldertree::OpenEntry& made = *made_;
            const bool ours = made.identity() == own->identity && made.name() == names_.name(own->at) &&
                              made.stillNamed();
            if (keep) {
                using Place = SiblingNames::Place;
                const Place failed = names_.freePlace(Place::Kind::Failed);
                const bool renamed = ours && failed.kind != Place::Kind::None &&
                                     modeldir::renameOpened(modeldir::Move::Plain, made, names_.name(failed)) == 0;
                note = " The unfinished model is kept in " + (renamed ? names_.path(names_.name(failed)) : unfinished_);
                if (renamed)
                    record_.forget(RunRecord::Slot::Output);
            } else {
                const std::string left = ours ? foldertree::removeTree(made, true)
                                              : unfinished_ + " is not the folder this run made";
                if (left.empty())
                    record_.forget(RunRecord::Slot::Output);
                else
                    note = " The unfinished model cannot be removed (" + left + "): it is left in " + unfinished_ +
                           "; remove it";
            }
            unfinished_.clear();
        }
    } catch (...) {
        // Out of memory: what is left, the next run takes up by the record as
        // it was last written.
    }
    release();
    return note;
}
