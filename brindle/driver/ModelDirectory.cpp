#include "brindle/driver/ModelDirectory.h"

#include "Common/InputFileAccess.h"
#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

const ModelDirectoryFaults* faults = nullptr;

void reachedStep(const char* step)
{
    if (faults != nullptr && faults->at)
        faults->at(step);
}

// The longest host name of the folder names (HOST_NAME_MAX).
constexpr std::size_t longestHostName = 64;

// The longest tag after the stem: unfinishedTag, a host name, '-', a process
// id of up to ten digits and room for a number that makes a name unique.
constexpr std::size_t longestTag = 12 + longestHostName + 1 + 10 + 6;

// An interrupted call is made again.
template <class Call>
int retried(Call call)
{
    int result;
    do {
        result = call();
    } while (result != 0 && errno == EINTR);
    return result;
}

// 1 when something is at path (links not followed), 0 when nothing is, -1
// with errno when that cannot be told (a name too long, no right to look).
int presence(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when path names the file open on fd.
bool namesFile(const std::string& path, int fd)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && sameFile(open, named);
}

int renameWithFlags(const std::string& from, const std::string& to, unsigned int flags)
{
    if (faults != nullptr && faults->renameFlagsError != 0) {
        errno = faults->renameFlagsError;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// The errors of renameat2 on a file system (or a kernel) without its flags.
bool flagsRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// rename without replacing an existing target; 0, or -1 with errno.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (renameWithFlags(from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!flagsRefused(errno))
        return -1;
    // A file system without that flag: the run holds the lock, so no other
    // run of this model makes the name in between.
    const int there = presence(to);
    if (there != 0) {
        if (there > 0)
            errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// Takes (or with F_UNLCK gives up) a record lock on the whole file; 0, or -1
// with errno.
int setLock(int fd, short type)
{
    if (type != F_UNLCK && faults != nullptr && faults->lockError != 0) {
        errno = faults->lockError;
        return -1;
    }
    struct flock request = {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &request);
}

// The process that holds a lock on the file that conflicts with a write
// lock, for a message: "process 4711", or "another process" when that
// cannot be told. Empty when nobody holds one.
std::string lockHolder(int fd)
{
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &holder) != 0)
        return "another process";
    if (holder.l_type == F_UNLCK)
        return "";
    return holder.l_pid > 0 ? "process " + std::to_string(holder.l_pid) : "another process";
}

// A lock file may be written by every user who may write its folder, so that
// one left by a killed run of another user does not stand in the way (it
// holds nothing). Only its owner can change its mode.
void openToAll(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 0666) != 0666)
        ::fchmod(fd, (status.st_mode & 07777) | 0666);
}

// Flushes a file or folder to disk. 0, or the error.
int syncEntry(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return errno;
    int error = retried([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
    // A file system that cannot flush a folder has nothing to flush.
    if (error == EINVAL || error == EROFS)
        error = 0;
    ::close(fd);
    return error;
}

// visit(path, status, error) for every entry of folder but "." and "..",
// with its status as lstat gives it (error: lstat's errno, 0 when status
// holds), until visit returns false. False, with errno, when the folder
// cannot be listed.
template <typename Visit>
bool listFolder(const std::string& folder, Visit visit)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return false;
    while (struct dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat status = {};
        const int error = ::lstat(path.c_str(), &status) != 0 ? errno : 0;
        if (!visit(path, status, error))
            break;
    }
    ::closedir(listing);
    return true;
}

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
            listFolder(folder, [&](const std::string& path, const struct stat& status, int error) {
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

bool allDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A process id of at most ten digits; 0 for anything else.
pid_t processId(const std::string& digits)
{
    if (!allDigits(digits) || digits.size() > 10)
        return 0;
    const long long id = std::stoll(digits);
    return id > 0 && id <= INT_MAX ? static_cast<pid_t>(id) : 0;
}

// The run that made a folder, from the rest of its name after the tag:
// "<host>-<process id>", with ".<n>" after it where that name was taken; or
// the process id alone, as runs named their folders before they named their
// host (taken as a run of this host). False for any other rest.
bool madeBy(const std::string& rest, std::string& host, pid_t& process)
{
    if (allDigits(rest)) {
        host = runHostName();
        process = processId(rest);
        return process != 0;
    }
    const std::size_t dash = rest.rfind('-');
    if (dash == std::string::npos || dash == 0)
        return false;
    host = rest.substr(0, dash);
    std::string id = rest.substr(dash + 1);
    const std::size_t dot = id.find('.');
    if (dot != std::string::npos) {
        if (!allDigits(id.substr(dot + 1)))
            return false;
        id.erase(dot);
    }
    process = processId(id);
    return process != 0;
}

// True when no process of that id runs on this host.
bool processGone(pid_t process)
{
    return ::kill(process, 0) != 0 && errno == ESRCH;
}

// The bytes of the files below folder (links not followed) into bytes; false
// when a part of it cannot be looked at (bytes then counts the rest).
bool filesSize(const std::string& folder, std::uintmax_t& bytes)
{
    bool whole = true;
    const bool listed = listFolder(folder, [&](const std::string& path, const struct stat& status, int error) {
        if (error != 0)
            whole = false;
        else if (S_ISDIR(status.st_mode))
            whole = filesSize(path, bytes) && whole;
        else if (S_ISREG(status.st_mode))
            bytes += static_cast<std::uintmax_t>(status.st_size);
        return true;
    });
    return listed && whole;
}

// The size of the files below folder for a message: "512 bytes", "3.4 kB",
// "12.0 MB", "1.5 GB" (steps of 1024), "at least ..." when a part of it cannot
// be looked at.
std::string sizeText(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    const bool whole = filesSize(folder, bytes);
    std::string text;
    if (bytes < 1024) {
        text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    } else {
        const char* const units[] = {"kB", "MB", "GB"};
        double value = static_cast<double>(bytes) / 1024.0;
        int unit = 0;
        while (value >= 1024.0 && unit < 2) {
            value /= 1024.0;
            ++unit;
        }
        char number[32];
        std::snprintf(number, sizeof number, "%.1f %s", value, units[unit]);
        text = number;
    }
    return whole ? text : "at least " + text;
}

// A path as a word of a shell command: as it is when it holds only
// characters that no shell takes apart, else in single quotes.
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
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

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

// Whether the file system takes path's name: 0 when something is there
// under it already, or when a folder of that name can be made (it is removed
// again); else the error (ENAMETOOLONG when the name is too long for it).
// Only a folder that this call made is removed, and only while empty.
int nameTaken(const std::string& path)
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

} // namespace

void setModelDirectoryFaults(const ModelDirectoryFaults* given)
{
    faults = given;
}

std::string runHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    std::string host(name, ::strnlen(name, longestHostName));
    for (char& c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain)
            c = '_';
    }
    return host.empty() ? "localhost" : host;
}

struct ModelDirectory::Leftover {
    std::string path;
    std::string tag;
    std::string host;         // of the run that left it
    bool taken;               // a run of this host left it whose process is gone
    struct timespec changed;  // when it got its name
};

ModelDirectory::ModelDirectory(std::string directory)
    : directory_(std::move(directory)), process_(::getpid()), run_(runHostName() + "-" + std::to_string(::getpid()))
{
    const fs::path path(directory_);
    parent_ = path.parent_path().string();
    longestName_ = longestEntryNameIn(parent_);
    stem_ = siblingStem(path.filename().string(), longestTag, longestName_);
}

ModelDirectory::~ModelDirectory()
{
    abandon(false);
}

std::string ModelDirectory::sibling(const std::string& tag) const
{
    return parent_.empty() ? stem_ + tag : parent_ + "/" + stem_ + tag;
}

std::string ModelDirectory::freeSibling(const std::string& tag, const std::string& id) const
{
    const std::string name = sibling(tag + id);
    std::string candidate = name;
    for (int n = 1;; ++n) {
        const int there = presence(candidate);
        if (there == 0)
            return candidate;
        if (there < 0 || n == INT_MAX)
            return "";
        candidate = name + "." + std::to_string(n);
    }
}

std::string ModelDirectory::lockPath() const
{
    return sibling(lockFileTag);
}

int ModelDirectory::check() const
{
    const std::string name = fs::path(directory_).filename().string();
    // The longest name that pathconf tells is counted in bytes, but some file
    // systems count UTF-16 units (NTFS through ntfs-3g, exFAT) and take more
    // bytes: a longer name is tried. When the try cannot tell (no right to
    // make a folder there), the bytes decide.
    const int taken = name.size() > longestName_ ? nameTaken(directory_) : 0;
    if (taken != 0) {
        const std::size_t units = utf16Units(name);
        const std::string length =
            units == name.size() || units <= longestName_
                ? std::to_string(name.size()) + " bytes long, and the file system allows at most " +
                      std::to_string(longestName_) + " bytes for a name"
                : std::to_string(name.size()) + " bytes long, " + std::to_string(units) +
                      " in UTF-16 units, and the file system allows at most " + std::to_string(longestName_) +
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
                     ::stat(parent_.empty() ? "." : parent_.c_str(), &folder) == 0 && entry.st_dev != folder.st_dev;
    }
    if (mountPoint)
        return reportError("Cannot replace the model directory " + directory_ +
                               ": a file system is mounted on it, and a mount point cannot be renamed. Nothing was "
                               "deleted; choose another model output name",
                           1);
    return 0;
}

int ModelDirectory::lock()
{
    const std::string path = lockPath();
    // A run that gives up the lock removes the file while it holds it: the
    // file locked must still be the one of that name, or the lock is taken
    // again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            // A lock file there that this user may not write.
            if ((error == EACCES || error == EPERM) && presence(path) > 0) {
                const int replaced = lockByReplacing(path, error);
                if (replaced == 2)
                    continue;
                return replaced;
            }
            return reportError("An error occured when trying to create the model directory " + directory_ +
                                   "\nCannot create the lock file " + path + ": " + systemErrorText(error),
                               1);
        }
        openToAll(fd);
        if (setLock(fd, F_WRLCK) == 0) {
            if (namesFile(path, fd)) {
                lockDescriptor_ = fd;
                return 0;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        if (error == ENOLCK) {
            // Kept open, and removed at the end as a lock file is.
            lockDescriptor_ = fd;
            warnNoLocks(path, error);
            return 0;
        }
        const int refused = lockRefused(fd, error, path);
        if (refused != 2)
            return refused;
    }
    return reportError("Cannot lock the model directory " + directory_ + " (lock file " + path +
                           "): it is replaced again and again",
                       1);
}

// The lock file is there, and this user may not write it (another user's
// killed run left it, or a run of another user holds it). While a read lock
// is held on it, no run can take its write lock; a run that holds the write
// lock of the new lock file beside it is the only one that replaces it,
// with a new lock file that it has locked already.
int ModelDirectory::lockByReplacing(const std::string& path, int openError)
{
    const auto cannotCreate = [&](const std::string& file, int error) {
        return reportError("An error occured when trying to create the model directory " + directory_ +
                               "\nCannot create the lock file " + file + ": " + systemErrorText(error),
                           1);
    };
    const int stale = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stale < 0)
        return errno == ENOENT ? 2 : cannotCreate(path, openError);
    if (setLock(stale, F_RDLCK) != 0) {
        const int error = errno;
        if (error == ENOLCK) {
            ::close(stale);
            warnNoLocks(path, error);
            return 0;
        }
        return lockRefused(stale, error, path);
    }
    if (!namesFile(path, stale)) {
        ::close(stale);
        return 2;
    }
    const std::string newPath = sibling(newLockFileTag);
    const int fresh = ::open(newPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fresh < 0) {
        const int error = errno;
        ::close(stale);
        // Where this user may not write the folder, the lock file is what it
        // cannot make.
        if (error == EACCES || error == EPERM || error == EROFS)
            return cannotCreate(path, openError);
        return cannotCreate(newPath, error);
    }
    openToAll(fresh);
    if (setLock(fresh, F_WRLCK) != 0) {
        const int error = errno;
        ::close(stale);
        return lockRefused(fresh, error, newPath);
    }
    // Another run may have replaced the lock file, or given up the new one,
    // while this one waited for it.
    if (!namesFile(newPath, fresh) || !namesFile(path, stale)) {
        if (namesFile(newPath, fresh))
            ::unlink(newPath.c_str());
        ::close(fresh);
        ::close(stale);
        return 2;
    }
    if (::rename(newPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(newPath.c_str());
        ::close(fresh);
        ::close(stale);
        return reportError("Cannot replace the lock file " + path +
                               " that a run of another user left (this user may not write it): " +
                               systemErrorText(error),
                           1);
    }
    ::close(stale);
    lockDescriptor_ = fresh;
    return 0;
}

int ModelDirectory::lockRefused(int fd, int error, const std::string& file) const
{
    const bool held = error == EACCES || error == EAGAIN;
    const std::string holder = held ? lockHolder(fd) : "";
    ::close(fd);
    if (held && holder.empty())
        return 2;  // given up in between
    if (held)
        return reportError("The model directory " + directory_ + " is being written by another run (" + holder +
                               ", lock file " + lockPath() + "); this run leaves it alone",
                           1);
    return reportError("Cannot lock the model directory " + directory_ + " (lock file " + file +
                           "): " + systemErrorText(error),
                       1);
}

void ModelDirectory::warnNoLocks(const std::string& path, int error) const
{
    reportWarning("Cannot lock the model directory " + directory_ + " (lock file " + path + "): " +
                  systemErrorText(error) + "; the run goes on, but concurrent runs on this name are not excluded");
}

void ModelDirectory::unlock() noexcept
{
    if (lockDescriptor_ < 0)
        return;
    // Removed while still held, and only when it is still this file.
    const std::string path = lockPath();
    if (namesFile(path, lockDescriptor_))
        ::unlink(path.c_str());
    ::close(lockDescriptor_);
    lockDescriptor_ = -1;
}

std::vector<ModelDirectory::Leftover> ModelDirectory::leftovers() const
{
    const std::string folder = parent_.empty() ? "." : parent_;
    const std::string host = runHostName();
    std::vector<Leftover> found;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (struct dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name.compare(0, stem_.size(), stem_) != 0)
                continue;
            const std::string rest = name.substr(stem_.size());
            for (const std::string& tag : {unfinishedTag, removingTag, discardedTag}) {
                std::string madeOn;
                pid_t process = 0;
                if (rest.compare(0, tag.size(), tag) != 0 || !madeBy(rest.substr(tag.size()), madeOn, process))
                    continue;
                const bool taken = madeOn == host && processGone(process);
                const std::string path = parent_.empty() ? name : parent_ + "/" + name;
                struct stat status;
                if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                    found.push_back({path, tag, madeOn, taken, status.st_ctim});
            }
        }
        ::closedir(listing);
    }
    std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
    return found;
}

int ModelDirectory::restorePrevious()
{
    const int there = presence(directory_);
    if (there < 0)
        return reportError("Cannot look at the model directory " + directory_ + ": " + systemErrorText(errno), 1);
    if (there > 0)
        return 0;
    // The previous model that the last such run moved aside.
    const Leftover* previous = nullptr;
    const std::vector<Leftover> found = leftovers();
    for (const Leftover& leftover : found) {
        if (leftover.tag != removingTag || !leftover.taken)
            continue;
        if (previous == nullptr ||
            std::tie(leftover.changed.tv_sec, leftover.changed.tv_nsec) >=
                std::tie(previous->changed.tv_sec, previous->changed.tv_nsec))
            previous = &leftover;
    }
    if (previous == nullptr)
        return 0;
    if (renameNoReplace(previous->path, directory_) != 0)
        return reportError("Cannot put the previous model " + previous->path + " back as the model directory " +
                               directory_ + ": " + systemErrorText(errno),
                           1);
    syncEntry(parent_.empty() ? "." : parent_, true);
    reportWarning("A run that was killed while it put its model in place had moved the previous model directory " +
                  directory_ + " aside as " + previous->path + ": it is put back");
    return 0;
}

void ModelDirectory::removeLeftovers(const std::vector<RunInput>& inputs)
{
    // A new lock file that a run killed while it replaced the lock file left:
    // no run takes it while this one holds the lock.
    const std::string newLock = sibling(newLockFileTag);
    const int fd = ::open(newLock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        if (setLock(fd, F_WRLCK) == 0 && namesFile(newLock, fd))
            ::unlink(newLock.c_str());
        ::close(fd);
    }
    const std::vector<Leftover> found = leftovers();
    reportOtherHosts(found);
    for (const Leftover& leftover : found) {
        if (!leftover.taken)
            continue;
        bool holdsInput = false;
        for (const RunInput& input : inputs) {
            if (liesWithin(input.path, leftover.path)) {
                reportWarning("The folder " + leftover.path + " that an earlier run left holds the " + input.what +
                              " " + input.path + ", an input of this run: it is not removed");
                holdsInput = true;
                break;
            }
        }
        if (holdsInput)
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

void ModelDirectory::reportOtherHosts(const std::vector<Leftover>& found) const
{
    const std::string host = runHostName();
    const bool modelThere = presence(directory_) != 0;
    for (const Leftover& leftover : found) {
        if (leftover.host == host)
            continue;
        const std::string folder = "The folder " + leftover.path + " (" + sizeText(leftover.path) + ")";
        const std::string run = "a run on the host " + leftover.host;
        const std::string notTold = "this run cannot tell whether that run has ended";
        if (leftover.tag == removingTag && !modelThere) {
            boost::system::error_code ec;
            const std::string from = fs::absolute(leftover.path, ec).string();
            const std::string to = fs::absolute(directory_, ec).string();
            reportWarning(folder + " holds the previous model directory " + directory_ + ", which " + run +
                          " moved aside to put its own model in place; it is not put back, as " + notTold +
                          ". Once it has, and while there is no " + directory_ + ", this puts it back: mv -T " +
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

int ModelDirectory::create()
{
    const std::string folder = freeSibling(unfinishedTag, run_);
    if (folder.empty() || ::mkdir(folder.c_str(), 0777) != 0) {
        const int error = errno;
        return reportError("An error occured when trying to create the model directory " +
                               (folder.empty() ? sibling(unfinishedTag + run_) : folder) + "\n" +
                               systemErrorText(error),
                           1);
    }
    unfinished_ = folder;
    return 0;
}

int ModelDirectory::install()
{
    if (unfinished_.empty()) {
        unlock();
        return 0;
    }
    const std::string folder = parent_.empty() ? "." : parent_;
    const std::string unsynced = syncTree(unfinished_);
    if (!unsynced.empty())
        return reportError(unsynced, 1);

    const int there = presence(directory_);
    if (there < 0)
        return reportError("Cannot put the model in place as " + directory_ + ": " + systemErrorText(errno), 1);
    if (there == 0) {
        if (renameNoReplace(unfinished_, directory_) != 0)
            return reportError("Cannot put the model in place as " + directory_ + ": " + systemErrorText(errno), 1);
        unfinished_.clear();
        syncEntry(folder, true);
        unlock();
        return 0;
    }

    // The previous model: removed once the new one is in place, or, when it
    // cannot be removed whole, kept whole.
    const std::string obstacle = removalObstacle(directory_);
    std::string previous;  // where the previous model is once the new one is in place
    if (renameWithFlags(unfinished_, directory_, RENAME_EXCHANGE) == 0) {
        // In one step: the new model in place, the previous one under the unfinished name.
        previous = unfinished_;
    } else if (flagsRefused(errno)) {
        // A file system that cannot exchange two names: the previous model
        // goes aside first, whole. A run killed before the next step leaves
        // no model directory; the next run puts this one back.
        const std::string aside = freeSibling(removingTag, run_);
        if (aside.empty() || ::rename(directory_.c_str(), aside.c_str()) != 0) {
            const int error = errno;
            return reportError("Cannot move the previous model directory " + directory_ + " aside to " +
                                   (aside.empty() ? sibling(removingTag + run_) : aside) + ": " +
                                   systemErrorText(error),
                               1);
        }
        reachedStep("aside");
        if (::rename(unfinished_.c_str(), directory_.c_str()) != 0) {
            const int error = errno;
            ::rename(aside.c_str(), directory_.c_str());
            return reportError("Cannot put the model in place as " + directory_ + ": " + systemErrorText(error), 1);
        }
        previous = aside;
    } else {
        return reportError("Cannot put the model in place as " + directory_ + ": " + systemErrorText(errno), 1);
    }
    unfinished_.clear();
    syncEntry(folder, true);
    reachedStep("placed");

    // The previous model gets a name that says whether it is kept whole or
    // being removed (what a cut-short removal leaves is never put back).
    const std::string target = obstacle.empty() ? freeSibling(discardedTag, run_)
                                                : freeSibling(oldTag, std::to_string(process_));
    if (!target.empty() && ::rename(previous.c_str(), target.c_str()) == 0)
        previous = target;
    if (!obstacle.empty()) {
        reportWarning("The previous model directory " + directory_ + " could not be removed whole (" + obstacle +
                      "): it is kept whole as " + previous);
    } else {
        boost::system::error_code ec;
        fs::remove_all(previous, ec);
        if (ec)
            reportWarning("The previous model directory " + directory_ + " could not be removed whole (" +
                          ec.message() + "): what is left of it is in " + previous);
    }
    unlock();
    return 0;
}

std::string ModelDirectory::abandon(bool keep) noexcept
{
    std::string note;
    try {
        if (!unfinished_.empty()) {
            const std::string failed = keep ? freeSibling(failedTag, std::to_string(process_)) : std::string();
            if (keep && !failed.empty() && renameNoReplace(unfinished_, failed) == 0) {
                note = " The unfinished model is kept in " + failed;
            } else if (keep) {
                note = " The unfinished model is kept in " + unfinished_;
            } else {
                boost::system::error_code ec;
                fs::remove_all(unfinished_, ec);
            }
            unfinished_.clear();
        }
    } catch (...) {
        // Out of memory: what is left, the next run removes.
    }
    unlock();
    return note;
}
