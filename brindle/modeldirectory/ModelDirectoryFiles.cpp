/*
 * Holds the file calls that the model directory's parts share. Lookups, renames and flushes all
 * work relative to an open folder descriptor and never follow a link at the last name. Renames of
 * an opened entry check that the entry now at the new name is the one that was opened, and undo
 * themselves when it is not. A single hook pointer lets tests force the errors of renames, locks,
 * mode changes and syncs, or be told when a step is reached. While that pointer is null, every
 * call goes straight to the system.
 */
#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include "Common/InputFileAccess.h"
#include "Common/ParallelLoops.h"
#include "brindle/services/Descriptor.h"
#include "brindle/services/KernelRules.h"
#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Null unless a test has set it; each function that offers a test answer checks it first.
const ModelDirectoryFaults* faults = nullptr;

// Two stats name the same file only when both device and inode agree; the path does not matter.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// Only the pointer is kept, so the caller must keep the faults alive while any call here may read
// them.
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

// Gives 1 for anything at the name, a link included, since the link is not followed; 0 only for
// ENOENT; -1 with errno for any other failure, such as EACCES.
int presence(int folder, const std::string& name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

// False when either stat fails, so a name that is gone and a name that now leads to another file
// both give false.
bool namesFile(int folder, const std::string& name, int fd)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(open, named);
}

// Gives an empty text both for a regular file with one name and for a name that cannot be stat'ed,
// such as a missing file that the run will create.
std::string notAPlainFile(int folder, const std::string& name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        (S_ISREG(status.st_mode) && status.st_nlink == 1))
        return "";
    if (S_ISLNK(status.st_mode)) {
        // A target longer than 4096 bytes is cut short; a failed readlinkat leaves it empty, and
        // the text then omits " to ...".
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

// Gives the path unchanged when it has only the listed characters and does not start with '-' or
// '~'; otherwise it is quoted for a POSIX shell.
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
    // For example, it's becomes 'it'\''s'. A run of bytes at which utf8SequenceLength gives 0
    // closes the quotes and becomes "$(printf '\377')" for the byte 0xFF.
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

// Both paths are made absolute, so the command works from any working directory; -T makes mv treat
// the target as the new name, not as a folder to move into.
std::string moveBackCommand(const std::string& from, const std::string& to)
{
    boost::system::error_code ec;
    return "mv -T " + shellWord(boost::filesystem::absolute(from, ec).string()) + " " +
           shellWord(boost::filesystem::absolute(to, ec).string());
}

bool ownFolder(int fd, const struct stat& status)
{
    // Tests may show another owner through faults->shownOwner; otherwise the owner is the one that
    // fstat reports.
    const uid_t owner = faults != nullptr && faults->shownOwner != 0 ? faults->shownOwner : status.st_uid;
    if (owner == kernelrules::fileSystemUser())
        return true;
    const mode_t mode = status.st_mode & 07777;
    if (setMode(fd, mode ^ S_IWOTH) != 0)
        return false;
    struct stat now;
    if (::fstat(fd, &now) != 0 || (now.st_mode & 07777) != mode) {
        setMode(fd, mode);
        return false;
    }
    return true;
}

// Gives 0 or the errno value. With faults->modesIgnored set, it reports success without touching
// the mode.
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

// Both names are in the same folder. A test error is returned as -1 with errno set, like a real
// failure.
int renameWithFlags(int folder, const std::string& from, const std::string& to, unsigned int flags)
{
    if (faults != nullptr && faults->renameFlagsError != 0) {
        errno = faults->renameFlagsError;
        return -1;
    }
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), flags);
}

// Each Move kind has its own test error, so a test can fail, for example, the putting in place
// alone; any other kind gets no test error.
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
    // errno is set first so that the kNameTaken return just below carries EBUSY for the message.
    errno = EBUSY;
    if (!from.stillNamed())
        return kNameTaken;
    if (renameFor(move, from.folder(), from.name(), to) != 0)
        return -1;
    foldertree::Identity moved;
    // After the rename, the entry at the new name is compared with the identity that was opened;
    // another entry there means the name was swapped in between.
    if (foldertree::identityAt(from.folder(), to, moved) && moved == from.identity())
        return 0;
    // Moving back also uses no-replace, so it never overwrites what may have taken the old name
    // meanwhile.
    renameNoReplace(from.folder(), to, from.name());
    errno = EBUSY;
    return kNameTaken;
}

int exchangeOpened(const foldertree::OpenEntry& from, const std::string& to)
{
    errno = EBUSY;
    if (!from.stillNamed())
        return kNameTaken;
    if (renameWithFlags(from.folder(), from.name(), to, RENAME_EXCHANGE) != 0)
        return -1;
    foldertree::Identity moved;
    if (foldertree::identityAt(from.folder(), to, moved) && moved == from.identity())
        return 0;
    // A second exchange swaps the two names back, leaving both entries where they were.
    renameWithFlags(from.folder(), from.name(), to, RENAME_EXCHANGE);
    errno = EBUSY;
    return kNameTaken;
}

// These errors mean that the kernel or the file system does not offer renameat2 flags, not that
// this rename is refused.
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
    // A failed lookup (-1) keeps errno from fstatat; an entry that is there gives EEXIST, as
    // RENAME_NOREPLACE would.
    if (there != 0) {
        if (there > 0)
            errno = EEXIST;
        return -1;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str());
}

// Never waits: a lock held elsewhere fails at once with EWOULDBLOCK, and only an interrupted call
// is tried again.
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

// For example, 1023 gives "1023 bytes", 1536 gives "1.5 KiB", and 1048525 gives 1023.95 KiB, which
// is told as "1.0 MiB". GiB is the largest unit, so 2 TiB gives "2048.0 GiB".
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

// Adds the sizes of regular files into bytes, recursing into folders by path; other entries add
// nothing. Any entry or folder that cannot be read makes the result false, but the count goes on.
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

// Lists the tree breadth-first into one vector, where each entry keeps the index of its folder.
// All entries are then flushed in parallel, and the first error in listing order is returned as a
// message; an empty text means every entry reached the disk.
std::string flushTree(int fd, const std::string& path)
{
    struct Entry {
        std::size_t folder;  // the index of the folder that holds it
        std::string name;    // in that folder
        std::string path;    // for the texts
        bool isFolder;
        Descriptor open;     // a folder's, opened while the tree is listed
        int error;
    };
    std::vector<Entry> entries;
    const int root = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    entries.push_back({0, ".", path, true, Descriptor(root), root < 0 ? errno : 0});
    for (std::size_t next = 0; next < entries.size(); ++next) {
        if (!entries[next].isFolder)
            continue;
        // Copied because push_back below may move the vector's storage, which would invalidate a
        // reference into it.
        const int folder = entries[next].open.get();
        const std::string folderPath = entries[next].path;
        std::vector<std::string> names;
        const int listError = folder < 0 ? entries[next].error : foldertree::entryNames(folder, names);
        if (listError != 0)
            return "Cannot list the folder " + folderPath + ": " + systemErrorText(listError);
        for (const std::string& name : names) {
            const std::string inner = folderPath + "/" + name;
            struct stat status;
            if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return "Cannot write file " + inner + ": " + systemErrorText(errno);
            if (S_ISDIR(status.st_mode)) {
                // Folders are opened while the tree is listed, and O_NOFOLLOW makes an entry
                // swapped for a link fail rather than be entered.
                const int opened = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const int error = opened < 0 ? errno : 0;
                entries.push_back({next, name, inner, true, Descriptor(opened), error});
            } else if (S_ISREG(status.st_mode)) {
                // Links and special files are left out; files are opened only when they are
                // flushed.
                entries.push_back({next, name, inner, false, Descriptor(), 0});
            }
        }
    }
    // The vector no longer grows here, and each task writes only its own entry's error.
    parallel::forEach(static_cast<std::int64_t>(entries.size()), 1, [&entries](std::int64_t i) {
        Entry& entry = entries[static_cast<std::size_t>(i)];
        if (entry.isFolder) {
            entry.error = flush(entry.open.get(), false);
            return;
        }
        // Opened through the descriptor of its folder, without following a link, and non-blocking,
        // so a FIFO swapped in cannot stall the flush.
        const Descriptor file(::openat(entries[entry.folder].open.get(), entry.name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        entry.error = file.open() ? flush(file.get(), false) : errno;
    });
    for (const Entry& entry : entries) {
        if (entry.error != 0)
            return (entry.isFolder ? "Cannot write the folder " : "Cannot write file ") + entry.path + ": " +
                   systemErrorText(entry.error);
    }
    return "";
}

int setFolderMode(int fd, mode_t mode)
{
    // Reopening "." gives a readable descriptor even where fd cannot take fchmod, as with O_PATH;
    // the flush then makes the mode durable.
    const Descriptor folder(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.open())
        return errno;
    return ::fchmod(folder.get(), mode) == 0 ? flush(folder.get(), false) : errno;
}

// Flushes the folder that holds an entry just renamed, so that the rename itself survives a crash.
// Gives 0 or an errno value.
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
