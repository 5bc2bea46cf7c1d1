#include "brindle/modeldirectory/ModelLock.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/modeldirectory/RunRecord.h"
#include "brindle/services/DefaultNames.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using modeldir::namesFile;
using modeldir::setLock;

namespace {

// The longest record a lock file holds: one line for each folder a run
// moves, with the names beside the model directory.
constexpr std::size_t longestRecord = 1 << 16;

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

// Opens the lock file name in folder for writing, never through a link:
// made by this call where nothing is there (created is then true, and only
// then is its mode set, to 0666: any user who may write the folder may
// write a lock file, so that one left by a killed run of another user does
// not stand in the way), else the file there. -1 with errno.
int openLockFile(int folder, const std::string& name, bool& created)
{
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (created)
        ::fchmod(fd, 0666);
    return fd;
}

// True when fd is open on a regular file of one name.
bool plainFile(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

} // namespace

ModelLock::ModelLock(std::string directory, const SiblingNames& names)
    : directory_(std::move(directory)),
      names_(names),
      file_(names.named(lockFileTag)),
      replacement_(names.named(newLockFileTag))
{
}

ModelLock::~ModelLock()
{
    release();
}

int ModelLock::kindRefusal(const std::string& name, const std::string& path) const
{
    struct stat status;
    if (::fstatat(names_.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        (S_ISREG(status.st_mode) && status.st_nlink == 1))
        return 0;
    std::string what;
    if (S_ISLNK(status.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t length = ::readlinkat(names_.fd(), name.c_str(), &target[0], target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        what = "is a symbolic link" + (target.empty() ? std::string() : " to " + target) +
               ", which this run does not follow";
    } else if (S_ISDIR(status.st_mode)) {
        what = "is a folder, not a file";
    } else if (S_ISREG(status.st_mode)) {
        what = "is a file with " + std::to_string(status.st_nlink) +
               " names (hard links), whose other names this run would write through";
    } else {
        what = "is a special file, not a file";
    }
    return reportError("Cannot lock the model directory " + directory_ + ": the lock file " + path + " " + what +
                           ". It is left as it is; remove it, or choose another model output name",
                       1);
}

int ModelLock::readRecord(int fd, const std::string& path)
{
    if (!plainFile(fd))
        return 2;
    std::string text(longestRecord + 1, '\0');
    ssize_t length;
    do {
        length = ::pread(fd, &text[0], text.size(), 0);
    } while (length < 0 && errno == EINTR);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (length < 0 || text.size() > longestRecord || !runrecord::isRecord(text)) {
        struct stat status = {};
        ::fstat(fd, &status);
        return reportError("Cannot lock the model directory " + directory_ + ": the lock file " + path + " holds " +
                               modeldir::sizeText(static_cast<std::uintmax_t>(status.st_size)) +
                               " that are no record of a run. It is left as it is; remove it, or choose another "
                               "model output name",
                           1);
    }
    found_ = text;
    return 0;
}

int ModelLock::take()
{
    const std::string& path = file_;
    const std::string name = SiblingNames::entry(path);
    const int folder = names_.fd();
    if (folder < 0)
        return reportError("An error occured when trying to create the model directory " + directory_ +
                               "\nCannot create the lock file " + path + ": " + systemErrorText(names_.openError()),
                           1);
    // A run that gives up the lock removes the file while it holds it: the
    // file locked must still be the one of that name, or the lock is taken
    // again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (kindRefusal(name, path) != 0)
            return 1;
        bool created = false;
        const int fd = openLockFile(folder, name, created);
        if (fd < 0) {
            const int error = errno;
            // Gone, or replaced by a link, in between: looked at again.
            if (error == ENOENT || error == ELOOP)
                continue;
            // A lock file there that this user may not write.
            if ((error == EACCES || error == EPERM) && modeldir::presence(folder, name) > 0) {
                const int replaced = takeByReplacing(error);
                if (replaced == 2)
                    continue;
                return replaced;
            }
            return reportError("An error occured when trying to create the model directory " + directory_ +
                                   "\nCannot create the lock file " + path + ": " + systemErrorText(error),
                               1);
        }
        const bool locked = setLock(fd, F_WRLCK) == 0;
        const int error = locked ? 0 : errno;
        if (!locked && error != ENOLCK) {
            const int given = refused(fd, error, path);
            if (given != 2)
                return given;
            continue;
        }
        // Without locks on the file system, the file is kept open all the
        // same, and removed at the end as a lock file is.
        const int read = !locked || namesFile(folder, name, fd) ? readRecord(fd, path) : 2;
        if (read != 0) {
            ::close(fd);
            if (read == 1)
                return 1;
            continue;
        }
        descriptor_ = fd;
        exclusive_ = locked;
        if (!locked)
            warnNoLocks(error);
        return 0;
    }
    return reportError("Cannot lock the model directory " + directory_ + " (lock file " + path +
                           "): it is replaced again and again",
                       1);
}

// The lock file is there, and this user may not write it (another user's
// killed run left it, or a run of another user holds it). While a read lock
// is held on it, no run can take its write lock; a run that holds the write
// lock of the new lock file beside it is the only one that replaces it,
// with a new lock file that it has locked already and that carries the
// record of the one it replaces.
int ModelLock::takeByReplacing(int openError)
{
    const std::string& path = file_;
    const int folder = names_.fd();
    const std::string name = SiblingNames::entry(path);
    const auto cannotCreate = [&](const std::string& file, int error) {
        return reportError("An error occured when trying to create the model directory " + directory_ +
                               "\nCannot create the lock file " + file + ": " + systemErrorText(error),
                           1);
    };
    const int stale = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (stale < 0)
        return errno == ENOENT || errno == ELOOP ? 2 : cannotCreate(path, openError);
    // Without locks on the file system, the replacement goes on unlocked.
    bool locks = true;
    if (setLock(stale, F_RDLCK) != 0) {
        const int error = errno;
        if (error != ENOLCK)
            return refused(stale, error, path);
        locks = false;
        warnNoLocks(error);
    }
    const int read = namesFile(folder, name, stale) ? readRecord(stale, path) : 2;
    if (read != 0) {
        ::close(stale);
        return read;
    }
    const std::string& newPath = replacement_;
    const std::string newName = SiblingNames::entry(newPath);
    if (kindRefusal(newName, newPath) != 0) {
        ::close(stale);
        return 1;
    }
    bool created = false;
    const int fresh = openLockFile(folder, newName, created);
    if (fresh < 0 || !plainFile(fresh)) {
        const int error = fresh < 0 ? errno : EEXIST;
        if (fresh >= 0)
            ::close(fresh);
        ::close(stale);
        if (error == ENOENT || error == ELOOP || error == EEXIST)
            return 2;
        // Where this user may not write the folder, the lock file is what it
        // cannot make.
        if (error == EACCES || error == EPERM || error == EROFS)
            return cannotCreate(path, openError);
        return cannotCreate(newPath, error);
    }
    if (locks && setLock(fresh, F_WRLCK) != 0) {
        const int error = errno;
        ::close(stale);
        return refused(fresh, error, newPath);
    }
    descriptor_ = fresh;
    // Another run may have replaced the lock file, or given up the new one,
    // while this one waited for it.
    if (!namesFile(folder, newName, fresh) || !namesFile(folder, name, stale) || write(found_) != 0) {
        if (namesFile(folder, newName, fresh))
            ::unlinkat(folder, newName.c_str(), 0);
        descriptor_ = -1;
        ::close(fresh);
        ::close(stale);
        return 2;
    }
    if (::renameat(folder, newName.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, newName.c_str(), 0);
        descriptor_ = -1;
        ::close(fresh);
        ::close(stale);
        return reportError("Cannot replace the lock file " + path +
                               " that a run of another user left (this user may not write it): " +
                               systemErrorText(error),
                           1);
    }
    ::close(stale);
    exclusive_ = locks;
    return 0;
}

int ModelLock::refused(int fd, int error, const std::string& file) const
{
    const bool held = error == EACCES || error == EAGAIN;
    const std::string holder = held ? lockHolder(fd) : "";
    ::close(fd);
    if (held && holder.empty())
        return 2;  // given up in between
    if (held)
        return reportError("The model directory " + directory_ + " is being written by another run (" + holder +
                               ", lock file " + file_ + "); this run leaves it alone",
                           1);
    return reportError("Cannot lock the model directory " + directory_ + " (lock file " + file +
                           "): " + systemErrorText(error),
                       1);
}

void ModelLock::warnNoLocks(int error) const
{
    reportWarning("Cannot lock the model directory " + directory_ + " (lock file " + file_ + "): " +
                  systemErrorText(error) + "; the run goes on, but concurrent runs on this name are not excluded");
}

int ModelLock::write(const std::string& record)
{
    if (descriptor_ < 0)
        return EBADF;
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t put =
            ::pwrite(descriptor_, record.data() + done, record.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : EIO;
        done += static_cast<std::size_t>(put);
    }
    if (::ftruncate(descriptor_, static_cast<off_t>(record.size())) != 0)
        return errno;
    return modeldir::flush(descriptor_, true);
}

void ModelLock::removeLeftReplacement()
{
    // No run takes it while this one holds the lock.
    const int folder = names_.fd();
    const std::string name = SiblingNames::entry(replacement_);
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        if (plainFile(fd) && setLock(fd, F_WRLCK) == 0 && namesFile(folder, name, fd))
            ::unlinkat(folder, name.c_str(), 0);
        ::close(fd);
    }
}

void ModelLock::leave() noexcept
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    exclusive_ = false;
}

void ModelLock::release(const std::string& record) noexcept
{
    if (descriptor_ < 0)
        return;
    const std::string name = SiblingNames::entry(file_);
    // Removed while still held, and only when it is still this file.
    if (record.empty()) {
        if (namesFile(names_.fd(), name, descriptor_))
            ::unlinkat(names_.fd(), name.c_str(), 0);
    } else {
        write(record);
    }
    ::close(descriptor_);
    descriptor_ = -1;
    exclusive_ = false;
}
