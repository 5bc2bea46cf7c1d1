#include "brindle/modeldirectory/ModelDirectory.h"

#include "brindle/modeldirectory/Leftovers.h"
#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/modeldirectory/ModelSwap.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/KernelRules.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

using modeldir::presence;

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

// The error with which the file system refuses path's name (ENAMETOOLONG
// when it is too long for it), or 0 when it accepts it: something is there
// under that name already, or a folder of that name can be made (it is
// removed again). Only a folder that this call made is removed, and only
// while empty.
int nameRefusal(const std::string& path)
{
    const int there = presence(path);
    if (there > 0)
        return 0;
    if (there < 0)
        return errno;
    if (::mkdir(path.c_str(), 0700) != 0)
        return errno == EEXIST ? 0 : errno;
    ::rmdir(path.c_str());
    return 0;
}

// Gives the owner's rights back to every folder of the tree that this process
// owns and that lacks them (a umask of 0444 makes the run's folders 0333,
// which it can neither list nor empty), so that it can remove what it made.
// Links are not followed; folders of other users are left as they are.
void giveOwnFoldersRights(const std::string& root)
{
    const uid_t user = kernelrules::fileSystemUser();
    std::vector<std::string> folders{root};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        struct stat status;
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        if (status.st_uid == user && (status.st_mode & S_IRWXU) != S_IRWXU)
            ::chmod(folder.c_str(), (status.st_mode & 07777) | S_IRWXU);
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr)
            continue;
        while (const struct dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name != "." && name != ".." && (item->d_type == DT_DIR || item->d_type == DT_UNKNOWN))
                folders.push_back(folder + "/" + name);
        }
        ::closedir(listing);
    }
}

// Removes the tree that the run made, giving itself back the rights on its
// own folders where they lack them. Empty, or why something of it is left.
std::string removeOwnTree(const std::string& root)
{
    boost::system::error_code ec;
    fs::remove_all(root, ec);
    if (!ec)
        return "";
    giveOwnFoldersRights(root);
    ec.clear();
    fs::remove_all(root, ec);
    return ec ? ec.message() : "";
}

} // namespace

ModelDirectory::ModelDirectory(std::string directory)
    : directory_(std::move(directory)),
      names_(directory_),
      lock_(directory_, names_.named(lockFileTag), names_.named(newLockFileTag))
{
}

ModelDirectory::~ModelDirectory()
{
    abandon(false);
}

std::string ModelDirectory::lockPath() const
{
    return lock_.path();
}

int ModelDirectory::check() const
{
    const std::string name = fs::path(directory_).filename().string();
    const std::size_t longestName = names_.longestName();
    // The longest name that pathconf tells is counted in bytes, but some file
    // systems count UTF-16 units (NTFS through ntfs-3g, exFAT) and take more
    // bytes: a longer name is tried. Only where the file system says that it
    // is too long is its length the reason; any other refusal (no right to
    // make a folder there) is told in its own words, as for a short name.
    const int refusal = name.size() > longestName ? nameRefusal(directory_) : 0;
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
    // A mount point cannot be renamed: neither exchanged for the new model
    // nor moved aside.
    bool mountPoint = false;
    struct statx status = {};
    if (::statx(AT_FDCWD, directory_.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &status) == 0 &&
        (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        mountPoint = (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else {
        struct stat entry, folder;
        mountPoint = ::lstat(directory_.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode) &&
                     ::stat(names_.folder().c_str(), &folder) == 0 && entry.st_dev != folder.st_dev;
    }
    if (mountPoint)
        return reportError("Cannot replace the model directory " + directory_ +
                               ": a file system is mounted on it, and a mount point cannot be renamed. Nothing was "
                               "deleted; choose another model output name",
                           1);
    return replaceRefusal();
}

int ModelDirectory::replaceRefusal() const
{
    // What is at the name is renamed when the new model takes its place: an
    // entry marked immutable or append-only cannot be, nor, in a folder with
    // the sticky bit (as /tmp), one of another user in a folder of another
    // user. Found now, before the build, and not at its end.
    struct statx status = {};
    if (::statx(AT_FDCWD, directory_.c_str(), AT_SYMLINK_NOFOLLOW, STATX_UID | STATX_GID, &status) != 0)
        return 0;
    const auto marked = [&status](std::uint64_t attribute) {
        return (status.stx_attributes_mask & attribute) != 0 && (status.stx_attributes & attribute) != 0;
    };
    const bool immutable = marked(STATX_ATTR_IMMUTABLE);
    if (immutable || marked(STATX_ATTR_APPEND))
        return reportError("Cannot replace the model directory " + directory_ + ": it is marked " +
                               (immutable ? "immutable" : "append-only") +
                               ", and such an entry cannot be renamed or removed. Nothing was deleted; clear the mark "
                               "(chattr -" + (immutable ? "i" : "a") + ") or choose another model output name",
                           1);
    // The kernel's rule in a folder with the sticky bit: the owner of the
    // entry or of the folder, or a process with CAP_FOWNER where its user
    // namespace maps the entry's user and group.
    struct stat folder;
    if (::stat(names_.folder().c_str(), &folder) == 0 &&
        !kernelrules::stickyAllows(folder.st_mode, folder.st_uid, status.stx_uid, status.stx_gid)) {
        const bool unmapped = kernelrules::hasCapability(CAP_FOWNER);
        return reportError("Cannot replace the model directory " + directory_ + ": it belongs to " +
                               (unmapped ? "a user or group that the user namespace of this run does not map"
                                         : "another user") +
                               ", and in its folder, which has the sticky bit, only the owner of an entry or of the "
                               "folder may rename it, or a process with the capability CAP_FOWNER whose user "
                               "namespace maps the entry's user and group. Nothing was deleted; choose another model "
                               "output name",
                           1);
    }
    return 0;
}

int ModelDirectory::folderRefusal() const
{
    // The run makes its lock file and its unfinished folder in the folder
    // that holds the model directory, renames them there and removes them:
    // an immutable folder allows none of that, an append-only one no rename
    // and no removal. Refused before anything is made there.
    const std::string folder = names_.folder();
    const kernelrules::Marks marks = kernelrules::marksOf(folder.c_str());
    if (!marks.any())
        return 0;
    return reportError("Cannot put the model in place as " + directory_ + ": " +
                           (names_.folder() == "." ? std::string("the working directory")
                                                   : "the folder " + folder) +
                           ", which holds it, is marked " + marks.name() + ", and in such a folder no entry can be " +
                           (marks.immutable ? "made, renamed or removed" : "renamed or removed") +
                           ". Nothing was built; clear the mark (chattr " + marks.clearing() + " " + folder +
                           ") or choose another folder for the model",
                       1);
}

int ModelDirectory::lock()
{
    if (folderRefusal() != 0)
        return 1;
    return lock_.take();
}

int ModelDirectory::restorePrevious()
{
    return restorePreviousModel(directory_, names_);
}

void ModelDirectory::removeLeftovers(const std::vector<RunInput>& inputs)
{
    lock_.removeLeftReplacement();
    ::removeLeftovers(directory_, names_, inputs);
}

int ModelDirectory::create()
{
    const std::string folder = names_.freeOfThisRun(unfinishedTag);
    if (folder.empty() || ::mkdir(folder.c_str(), 0777) != 0) {
        const int error = errno;
        return reportError("An error occured when trying to create the model directory " +
                               (folder.empty() ? names_.ofThisRun(unfinishedTag) : folder) + "\n" +
                               systemErrorText(error),
                           1);
    }
    unfinished_ = folder;
    return 0;
}

int ModelDirectory::install()
{
    if (!unfinished_.empty() && swapIntoPlace(directory_, unfinished_, names_) != 0)
        return 1;
    lock_.release();
    return 0;
}

std::string ModelDirectory::abandon(bool keep) noexcept
{
    std::string note;
    try {
        if (!unfinished_.empty()) {
            const std::string failed = keep ? names_.freeOfThisRun(failedTag) : std::string();
            if (keep && !failed.empty() && modeldir::renameNoReplace(unfinished_, failed) == 0) {
                note = " The unfinished model is kept in " + failed;
            } else if (keep) {
                note = " The unfinished model is kept in " + unfinished_;
            } else {
                const std::string left = removeOwnTree(unfinished_);
                if (!left.empty())
                    note = " The unfinished model cannot be removed (" + left + "): it is left in " + unfinished_ +
                           "; remove it";
            }
            unfinished_.clear();
        }
    } catch (...) {
        // Out of memory: what is left, the next run removes.
    }
    lock_.release();
    return note;
}
