#include "brindle/modeldirectory/ModelLock.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using modeldir::namesFile;
using modeldir::presence;
using modeldir::setLock;

namespace {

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

} // namespace

ModelLock::ModelLock(std::string directory, std::string file, std::string replacement)
    : directory_(std::move(directory)), file_(std::move(file)), replacement_(std::move(replacement))
{
}

ModelLock::~ModelLock()
{
    release();
}

int ModelLock::take()
{
    const std::string& path = file_;
    // A run that gives up the lock removes the file while it holds it: the
    // file locked must still be the one of that name, or the lock is taken
    // again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            // A lock file there that this user may not write.
            if ((error == EACCES || error == EPERM) && presence(path) > 0) {
                const int replaced = takeByReplacing(error);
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
                descriptor_ = fd;
                return 0;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        if (error == ENOLCK) {
            // Kept open, and removed at the end as a lock file is.
            descriptor_ = fd;
            warnNoLocks(error);
            return 0;
        }
        const int given = refused(fd, error, path);
        if (given != 2)
            return given;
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
int ModelLock::takeByReplacing(int openError)
{
    const std::string& path = file_;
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
            warnNoLocks(error);
            return 0;
        }
        return refused(stale, error, path);
    }
    if (!namesFile(path, stale)) {
        ::close(stale);
        return 2;
    }
    const std::string& newPath = replacement_;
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
        return refused(fresh, error, newPath);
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
    descriptor_ = fresh;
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

void ModelLock::removeLeftReplacement()
{
    // No run takes it while this one holds the lock.
    const int fd = ::open(replacement_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        if (setLock(fd, F_WRLCK) == 0 && namesFile(replacement_, fd))
            ::unlink(replacement_.c_str());
        ::close(fd);
    }
}

void ModelLock::release() noexcept
{
    if (descriptor_ < 0)
        return;
    // Removed while still held, and only when it is still this file.
    if (namesFile(file_, descriptor_))
        ::unlink(file_.c_str());
    ::close(descriptor_);
    descriptor_ = -1;
}
