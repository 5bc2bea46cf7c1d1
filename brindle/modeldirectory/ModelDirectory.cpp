#include "brindle/modeldirectory/ModelDirectory.h"

#include "brindle/modeldirectory/Leftovers.h"
#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/modeldirectory/ModelSwap.h"
#include "brindle/modeldirectory/RunRecord.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/FolderTree.h"
#include "brindle/services/KernelRules.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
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

} // namespace

ModelDirectory::ModelDirectory(std::string directory)
    : directory_(std::move(directory)), names_(directory_), lock_(directory_, names_), journal_(lock_)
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

int ModelDirectory::checkRename()
{
    const int folder = names_.fd();
    const std::string name = SiblingNames::entry(directory_);
    runrecord::Entry previous;
    previous.role = runrecord::previous;
    if (!modeldir::identity(folder, name, previous.device, previous.inode))
        return 0;  // nothing there: the first model takes the name
    const std::string trial = names_.freeOfThisRun(oldTag);
    if (trial.empty())
        return 0;  // no name to try with: a failure, if any, comes when the model is put in place
    previous.step = runrecord::trial;
    previous.from = name;
    previous.to = SiblingNames::entry(trial);
    const int recordError = journal_.note(previous);
    if (recordError != 0)
        return reportError("Cannot check that the model directory " + directory_ + " can be replaced: the step "
                               "cannot be recorded in " + lock_.path() + ": " + systemErrorText(recordError),
                           1);
    if (modeldir::renameNoReplace(folder, name, previous.to) != 0) {
        const int error = errno;
        journal_.drop(runrecord::previous);
        return replaceRefusal(error);
    }
    modeldir::reachedStep("trial");
    if (modeldir::renameNoReplace(folder, previous.to, name) != 0) {
        // The record keeps it: the next run puts it back.
        const int error = errno;
        return reportError("The model directory " + directory_ + " was moved to " + trial +
                               " to check that it can be replaced, and cannot be put back: " +
                               systemErrorText(error) + ". It is whole there; the next run on " + directory_ +
                               " puts it back",
                           1);
    }
    journal_.drop(runrecord::previous);
    return 0;
}

int ModelDirectory::replaceRefusal(int error) const
{
    const int folder = names_.fd();
    const std::string name = SiblingNames::entry(directory_);
    // A mount point cannot be renamed: neither exchanged for the new model
    // nor moved aside.
    if (error == EBUSY)
        return reportError("Cannot replace the model directory " + directory_ +
                               ": a file system is mounted on it, and a mount point cannot be renamed. Nothing was "
                               "deleted; choose another model output name",
                           1);
    const kernelrules::Marks marks = kernelrules::marksOf(folder, name.c_str());
    if (marks.any())
        return reportError("Cannot replace the model directory " + directory_ + ": it is marked " + marks.name() +
                               ", and such an entry cannot be renamed or removed. Nothing was deleted; clear the mark "
                               "(chattr " + marks.clearing() + ") or choose another model output name",
                           1);
    struct stat status;
    if ((error == EPERM || error == EACCES) && ::fstat(folder, &status) == 0 && (status.st_mode & S_ISVTX) != 0) {
        // The kernel's rule in a folder with the sticky bit: the owner of the
        // entry or of the folder, or a process with CAP_FOWNER where its user
        // namespace maps the entry's user and group.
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
    return reportError("Cannot replace the model directory " + directory_ + ": this run may not rename it (" +
                           systemErrorText(error) + "). Nothing was deleted; choose another model output name",
                       1);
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
    journal_.readFound();
    return 0;
}

int ModelDirectory::restorePrevious()
{
    return restorePreviousModel(directory_, names_, journal_);
}

void ModelDirectory::removeLeftovers(const std::vector<RunInput>& inputs)
{
    lock_.removeLeftReplacement();
    ::removeLeftovers(directory_, names_, journal_, inputs);
}

int ModelDirectory::create()
{
    const std::string folder = names_.freeOfThisRun(unfinishedTag);
    // The build reaches its files through this path.
    int error = folder.empty() ? errno : folder.size() >= PATH_MAX ? ENAMETOOLONG : 0;
    runrecord::Entry entry;
    entry.role = runrecord::unfinished;
    entry.step = runrecord::create;
    entry.from = SiblingNames::entry(folder);
    if (error == 0 && (error = journal_.note(entry)) == 0 && ::mkdirat(names_.fd(), entry.from.c_str(), 0777) != 0)
        error = errno;
    if (error != 0) {
        journal_.drop(runrecord::unfinished);
        return reportError("An error occured when trying to create the model directory " +
                               (folder.empty() ? names_.ofThisRun(unfinishedTag) : folder) + "\n" +
                               systemErrorText(error),
                           1);
    }
    unfinished_ = folder;
    if (modeldir::identity(names_.fd(), entry.from, entry.device, entry.inode))
        journal_.note(entry);
    return 0;
}

int ModelDirectory::install()
{
    if (!unfinished_.empty() && swapIntoPlace(directory_, unfinished_, names_, journal_) != 0)
        return 1;
    lock_.release(journal_.left());
    return 0;
}

std::string ModelDirectory::abandon(bool keep) noexcept
{
    std::string note;
    try {
        if (!unfinished_.empty()) {
            const std::string name = SiblingNames::entry(unfinished_);
            runrecord::Entry entry;
            entry.role = runrecord::unfinished;
            entry.from = name;
            modeldir::identity(names_.fd(), name, entry.device, entry.inode);
            journal_.drop(runrecord::built, false);
            const std::string failed = keep ? names_.freeOfThisRun(failedTag) : std::string();
            if (keep) {
                entry.step = runrecord::failed;
                entry.to = SiblingNames::entry(failed);
                const bool renamed = !failed.empty() && journal_.note(entry) == 0 &&
                                     modeldir::renameNoReplace(names_.fd(), name, entry.to) == 0;
                note = " The unfinished model is kept in " + (renamed ? failed : unfinished_);
                journal_.drop(runrecord::unfinished);
            } else {
                entry.step = runrecord::remove;
                journal_.note(entry);
                const std::string left = foldertree::removeTree(names_.fd(), name, unfinished_, true);
                if (left.empty())
                    journal_.drop(runrecord::unfinished);
                else
                    note = " The unfinished model cannot be removed (" + left + "): it is left in " + unfinished_ +
                           "; remove it";
            }
            unfinished_.clear();
        }
        lock_.release(journal_.left());
    } catch (...) {
        // Out of memory: what is left, the next run takes up by the record as
        // it was last written.
        lock_.leave();
    }
    return note;
}
