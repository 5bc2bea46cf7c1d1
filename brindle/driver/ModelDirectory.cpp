#include "brindle/driver/ModelDirectory.h"

#include "Common/ParallelLoops.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// The longest tag after the stem: unfinishedTag, a process id of up to ten
// digits and room for a number that makes a name unique.
constexpr std::size_t longestTag = 28;

std::string systemText(int error)
{
    return std::strerror(error);
}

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

bool exists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// rename without replacing an existing target; 0, or -1 with errno.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // A file system without that flag: the run holds the lock, so no other
    // run of this model makes the name in between.
    if (exists(to)) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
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
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr)
            return "Cannot list the folder " + folder + ": " + systemText(errno);
        std::vector<Entry> inside;
        while (struct dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "/" + name;
            struct stat status;
            if (::lstat(path.c_str(), &status) != 0) {
                const int error = errno;
                ::closedir(listing);
                return "Cannot write file " + path + ": " + systemText(error);
            }
            if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))
                inside.push_back({path, S_ISDIR(status.st_mode), 0});
        }
        ::closedir(listing);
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
                   systemText(entry.error);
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

} // namespace

ModelDirectory::ModelDirectory(std::string directory) : directory_(std::move(directory)), process_(::getpid())
{
    const fs::path path(directory_);
    parent_ = path.parent_path().string();
    stem_ = siblingStem(path.filename().string(), longestTag);
}

ModelDirectory::~ModelDirectory()
{
    abandon(false);
}

std::string ModelDirectory::sibling(const std::string& tag) const
{
    return parent_.empty() ? stem_ + tag : parent_ + "/" + stem_ + tag;
}

std::string ModelDirectory::freeSibling(const std::string& tag) const
{
    const std::string name = sibling(tag + std::to_string(process_));
    std::string candidate = name;
    for (int n = 1; exists(candidate); ++n)
        candidate = name + "-" + std::to_string(n);
    return candidate;
}

std::string ModelDirectory::lockPath() const
{
    return sibling(lockFileTag);
}

int ModelDirectory::lock()
{
    const std::string path = lockPath();
    // A run that gives up the lock removes the file while it holds it: the
    // file locked must still be the one of that name, or the lock is taken
    // again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return reportError("An error occured when trying to create the model directory " + directory_ +
                                   "\nCannot create the lock file " + path + ": " + systemText(errno),
                               1);
        struct flock request = {};
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &request) == 0) {
            struct stat locked, named;
            if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
                locked.st_ino == named.st_ino) {
                lockDescriptor_ = fd;
                return 0;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        if (error != EACCES && error != EAGAIN) {
            ::close(fd);
            return reportError("Cannot lock the model directory " + directory_ + " (lock file " + path +
                                   "): " + systemText(error),
                               1);
        }
        struct flock holder = {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        const bool known = ::fcntl(fd, F_GETLK, &holder) == 0;
        ::close(fd);
        if (known && holder.l_type == F_UNLCK)
            continue;  // given up in between
        const std::string process = known && holder.l_pid > 0 ? "process " + std::to_string(holder.l_pid)
                                                                : "another process";
        return reportError("The model directory " + directory_ + " is being written by another run (" + process +
                               ", lock file " + path + "); this run leaves it alone",
                           1);
    }
    return reportError("Cannot lock the model directory " + directory_ + " (lock file " + path +
                           "): it is replaced again and again",
                       1);
}

void ModelDirectory::unlock() noexcept
{
    if (lockDescriptor_ < 0)
        return;
    // Removed while still held, and only when it is still this file.
    const std::string path = lockPath();
    struct stat locked, named;
    if (::fstat(lockDescriptor_, &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
        ::unlink(path.c_str());
    ::close(lockDescriptor_);
    lockDescriptor_ = -1;
}

void ModelDirectory::removeLeftovers(const std::vector<RunInput>& inputs)
{
    const std::string folder = parent_.empty() ? "." : parent_;
    std::vector<std::string> leftovers;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (struct dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name.compare(0, stem_.size(), stem_) != 0)
                continue;
            const std::string rest = name.substr(stem_.size());
            for (const std::string& tag : {unfinishedTag, removingTag}) {
                if (rest.compare(0, tag.size(), tag) == 0 && allDigits(rest.substr(tag.size())))
                    leftovers.push_back(parent_.empty() ? name : parent_ + "/" + name);
            }
        }
        ::closedir(listing);
    }
    std::sort(leftovers.begin(), leftovers.end());
    for (const std::string& leftover : leftovers) {
        bool holdsInput = false;
        for (const RunInput& input : inputs) {
            if (liesWithin(input.path, leftover)) {
                reportWarning("The folder " + leftover + " that an earlier run left holds the " + input.what + " " +
                              input.path + ", an input of this run: it is not removed");
                holdsInput = true;
                break;
            }
        }
        if (holdsInput)
            continue;
        boost::system::error_code ec;
        fs::remove_all(leftover, ec);
        if (ec)
            reportWarning("Cannot remove the folder " + leftover + " that an earlier run left: " + ec.message());
    }
}

int ModelDirectory::create()
{
    const std::string folder = freeSibling(unfinishedTag);
    if (::mkdir(folder.c_str(), 0777) != 0)
        return reportError("An error occured when trying to create the model directory " + folder + "\n" +
                               systemText(errno),
                           1);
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

    if (!exists(directory_)) {
        if (renameNoReplace(unfinished_, directory_) != 0)
            return reportError("Cannot put the model in place as " + directory_ + ": " + systemText(errno), 1);
        unfinished_.clear();
        syncEntry(folder, true);
        unlock();
        return 0;
    }

    // The previous model: removed once the new one is in place, or, when it
    // cannot be removed whole, kept whole.
    const std::string obstacle = removalObstacle(directory_);
    const std::string aside = freeSibling(obstacle.empty() ? removingTag : oldTag);
    std::string previous = aside;
    if (::renameat2(AT_FDCWD, unfinished_.c_str(), AT_FDCWD, directory_.c_str(), RENAME_EXCHANGE) == 0) {
        // In one step: the new model in place, the previous one under the unfinished name.
        if (::rename(unfinished_.c_str(), aside.c_str()) != 0)
            previous = unfinished_;
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // A file system that cannot exchange two names: the previous model
        // goes aside first.
        if (::rename(directory_.c_str(), aside.c_str()) != 0)
            return reportError("Cannot move the previous model directory " + directory_ + " aside to " + aside +
                                   ": " + systemText(errno),
                               1);
        if (::rename(unfinished_.c_str(), directory_.c_str()) != 0) {
            const int error = errno;
            ::rename(aside.c_str(), directory_.c_str());
            return reportError("Cannot put the model in place as " + directory_ + ": " + systemText(error), 1);
        }
    } else {
        return reportError("Cannot put the model in place as " + directory_ + ": " + systemText(errno), 1);
    }
    unfinished_.clear();
    syncEntry(folder, true);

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
            const std::string failed = keep ? freeSibling(failedTag) : std::string();
            if (keep && renameNoReplace(unfinished_, failed) == 0) {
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
