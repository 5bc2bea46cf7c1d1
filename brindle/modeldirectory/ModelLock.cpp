#include "brindle/modeldirectory/ModelLock.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/services/DefaultNames.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace {

// The process that holds a lock on the file open on fd, for a message:
// "process 4711", or "another process" when that cannot be told. A lock
// taken with flock is told by the kernel's list of locks (where a file
// system turns it into a record lock, as NFS does, by F_GETLK).
std::string lockHolder(int fd)
{
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
        return "process " + std::to_string(holder.l_pid);
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return "another process";
    // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; a waiting lock has
    // "->" before its kind.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        if (!(words >> number >> kind) || kind == "->" || !(words >> mode >> access >> pid >> where))
            continue;
        if (kind == "FLOCK" && where == file && pid != "0" && pid != "-1")
            return "process " + pid;
    }
    return "another process";
}

// True when fd is open on a regular file of one name.
bool plainFile(int fd)
{
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

} // namespace

ModelLock::ModelLock(std::string directory, const SiblingNames& names)
    : directory_(std::move(directory)), names_(names), file_(names.named(lockFileTag))
{
}

ModelLock::~ModelLock()
{
    release();
}

int ModelLock::kindRefusal(const std::string& name) const
{
    const std::string what = modeldir::notAPlainFile(names_.fd(), name);
    if (what.empty())
        return 0;
    return reportError("Cannot lock the model directory " + directory_ + ": the lock file " + file_ + " " + what +
                           ". It is left as it is; remove it, or choose another model output name",
                       1);
}

int ModelLock::contentRefusal(int fd, bool& older) const
{
    if (!plainFile(fd))
        return 2;
    // A lock file holds nothing; an earlier version's holds its record (or
    // the start of it, where that run was stopped while it wrote it).
    const std::string record = "brindle run record 1\n";
    std::string start(record.size(), '\0');
    ssize_t length;
    do {
        length = ::pread(fd, &start[0], start.size(), 0);
    } while (length < 0 && errno == EINTR);
    older = length > 0;
    if (length >= 0 && record.compare(0, static_cast<std::size_t>(length), start, 0,
                                      static_cast<std::size_t>(length)) == 0)
        return 0;
    struct stat status = {};
    ::fstat(fd, &status);
    return reportError("Cannot lock the model directory " + directory_ + ": the lock file " + file_ + " holds " +
                           modeldir::sizeText(static_cast<std::uintmax_t>(status.st_size)) +
                           ", which no run writes there. It is left as it is; remove it, or choose another model "
                           "output name",
                       1);
}

int ModelLock::take()
{
    const std::string name = SiblingNames::entry(file_);
    const int folder = names_.fd();
    const auto cannotCreate = [&](int error) {
        return reportError("An error occured when trying to create the model directory " + directory_ +
                               "\nCannot create the lock file " + file_ + ": " + systemErrorText(error),
                           1);
    };
    if (folder < 0)
        return cannotCreate(names_.openError());
    // A run that gives up the lock removes the file while it holds it: the
    // file locked must still be the one of that name, or the lock is taken
    // again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (kindRefusal(name) != 0)
            return 1;
        int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Readable by every user, whose runs lock it through reading.
            ::fchmod(fd, 0644);
        } else {
            // Only where a file is there already is it opened; any other
            // refusal is the file system's answer.
            if (errno != EEXIST)
                return cannotCreate(errno);
            fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                // Gone, or replaced by a link, in between: looked at again.
                if (errno == ENOENT || errno == ELOOP)
                    continue;
                return reportError("Cannot lock the model directory " + directory_ + " (lock file " + file_ +
                                       "): " + systemErrorText(errno),
                                   1);
            }
        }
        bool locked = modeldir::lockFile(fd) == 0;
        int error = locked ? 0 : errno;
        // A file system that turns the lock into a record lock (NFS) takes
        // it only on a file open for writing.
        if (!locked && error == EBADF) {
            const int writable = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (writable >= 0) {
                ::close(fd);
                fd = writable;
                locked = modeldir::lockFile(fd) == 0;
                error = locked ? 0 : errno;
            }
        }
        if (!locked && error != ENOLCK)
            return refused(fd, error);
        // Without locks on the file system, the file is kept open all the
        // same, and removed at the end as a lock file is.
        bool older = false;
        const int content = !locked || modeldir::namesFile(folder, name, fd) ? contentRefusal(fd, older) : 2;
        if (content != 0) {
            ::close(fd);
            if (content == 1)
                return 1;
            continue;
        }
        descriptor_ = fd;
        older_ = older;
        if (!locked)
            reportWarning("Cannot lock the model directory " + directory_ + " (lock file " + file_ + "): " +
                          systemErrorText(error) + "; the run goes on, but concurrent runs on this name are not "
                          "excluded");
        return 0;
    }
    return reportError("Cannot lock the model directory " + directory_ + " (lock file " + file_ +
                           "): it is replaced again and again",
                       1);
}

int ModelLock::refused(int fd, int error) const
{
    const bool held = error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
    const std::string holder = held ? lockHolder(fd) : "";
    ::close(fd);
    if (held)
        return reportError("The model directory " + directory_ + " is being written by another run (" + holder +
                               ", lock file " + file_ + "); this run leaves it alone",
                           1);
    return reportError("Cannot lock the model directory " + directory_ + " (lock file " + file_ +
                           "): " + systemErrorText(error),
                       1);
}

void ModelLock::release(bool keepFile) noexcept
{
    if (descriptor_ < 0)
        return;
    const std::string name = SiblingNames::entry(file_);
    // A run of an earlier version takes a record lock on the file and keeps
    // its record in it: while one holds it, the file stays.
    struct flock holder = {};
    holder.l_type = F_RDLCK;
    holder.l_whence = SEEK_SET;
    const bool olderRun = older_ && ::fcntl(descriptor_, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
    // Removed while still held, and only when it is still this file.
    if (!keepFile && !olderRun && modeldir::namesFile(names_.fd(), name, descriptor_))
        ::unlinkat(names_.fd(), name.c_str(), 0);
    ::close(descriptor_);
    descriptor_ = -1;
    older_ = false;
}
