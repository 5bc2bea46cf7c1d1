#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "platform/tidewell/Tidewell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const ModelDirectoryFaults* faults = nullptr;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void setModelDirectoryFaults(const ModelDirectoryFaults* given)
{
    faults = given;
}

namespace modeldir {

void reachedStep(const char* step)
{
    if (faults != nullptr && faults->at)
        faults->at(step);
}

int presence(int folder, const std::string& name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

bool namesFile(int folder, const std::string& name, int fd)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(open, named);
}

std::string notAPlainFile(int folder, const std::string& name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        (S_ISREG(status.st_mode) && status.st_nlink == 1))
        return "";
    if (S_ISLNK(status.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t length = ::readlinkat(folder, name.c_str(), &target[0], target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return "is a symbolic link" + (target.empty() ? std::string() : " to " + target) +
               ", which this run does not follow";
    }
    if (S_ISDIR(status.st_mode))
        return "is a folder, not a file";
    if (S_ISREG(status.st_mode))
        return "is a file with " + std::to_string(status.st_nlink) +
               " names (hard links), whose other names this run would write through";
    return "is a special file, not a file";
}

std::string userText(uid_t user)
{
    if (user == 0)
        return "root";
    const struct passwd* entry = ::getpwuid(user);
    return entry != nullptr ? std::string("the user ") + entry->pw_name : "the user with the id " + std::to_string(user);
}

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

int setMode(int fd, mode_t mode)
{
    if (faults != nullptr && faults->modesIgnored)
        return 0;
    if (::fchmod(fd, mode) == 0)
        return 0;
    if (errno != EBADF)
        return errno;
    // Open with O_PATH: through the link to it, which leads to the file itself.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), mode) == 0 ? 0 : errno;
}

int renameWithFlags(int folder, const std::string& from, const std::string& to, unsigned int flags)
{
    if (faults != nullptr && faults->renameFlagsError != 0) {
        errno = faults->renameFlagsError;
        return -1;
    }
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), flags);
}

int renameFor(Move move, int folder, const std::string& from, const std::string& to)
{
    if (faults != nullptr) {
        const int error = move == Move::Keep    ? faults->keepError
                          : move == Move::Place ? faults->placeError
                          : move == Move::Undo  ? faults->undoError
                                                : 0;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return renameNoReplace(folder, from, to);
}

int renameOpened(Move move, const foldertree::OpenEntry& from, const std::string& to)
{
    if (!from.stillNamed()) {
        errno = EBUSY;
        return -1;
    }
    if (renameFor(move, from.folder(), from.name(), to) != 0)
        return -1;
    foldertree::Identity moved;
    if (foldertree::identityAt(from.folder(), to, moved) && moved == from.identity())
        return 0;
    renameNoReplace(from.folder(), to, from.name());
    errno = EBUSY;
    return -1;
}

bool flagsRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

int renameNoReplace(int folder, const std::string& from, const std::string& to)
{
    if (renameWithFlags(folder, from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!flagsRefused(errno))
        return -1;
    // A file system without that flag: the run holds the lock, so no other
    // run of this model makes the name in between.
    const int there = presence(folder, to);
    if (there != 0) {
        if (there > 0)
            errno = EEXIST;
        return -1;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str());
}

int lockFile(int fd)
{
    if (faults != nullptr && faults->lockError != 0) {
        errno = faults->lockError;
        return -1;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

std::string sizeText(std::uintmax_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* const units[] = {"KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // A value that rounds to 1024.0 is told in the next unit.
    while (value >= 1023.95 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.1f %s", value, units[unit]);
    return number;
}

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

std::string folderSizeText(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    const bool whole = filesSize(folder, bytes);
    return whole ? sizeText(bytes) : "at least " + sizeText(bytes);
}

int flush(int fd, bool dataOnly)
{
    int result;
    do {
        result = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot flush (a folder) has nothing to flush.
    return result == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

int syncEntry(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) {
        // A folder that this user may write in but not read (a drop box,
        // shared scratch of mode 0333 or 1733) cannot be opened for its
        // flush: no disk failed, and the run goes on as where the file
        // system cannot flush a folder.
        if (folder && (errno == EACCES || errno == EPERM))
            return 0;
        return errno;
    }
    const int error = flush(fd, false);
    ::close(fd);
    return error;
}

int syncHoldingFolder(int folder, const std::string& entry)
{
    if (faults != nullptr && faults->folderSyncError != 0)
        return faults->folderSyncError;
    const int fd = ::openat(folder, ".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        const int error = flush(fd, false);
        ::close(fd);
        return error;
    }
    if (errno != EACCES && errno != EPERM)
        return errno;
    // A folder that this user may write in but not read (a drop box of mode
    // 0333) cannot be opened: its file system is flushed whole, through the
    // entry renamed in it.
    const int inside = ::openat(folder, entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (inside < 0)
        return 0;
    const int error = ::syncfs(inside) == 0 ? 0 : errno;
    ::close(inside);
    return error;
}

} // namespace modeldir
