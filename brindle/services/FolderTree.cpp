#include "brindle/services/FolderTree.h"

#include "Common/InputFileAccess.h"
#include "brindle/services/Descriptor.h"

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace foldertree {

std::uint64_t mountOf(int fd)
{
    struct statx status = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) == 0 && (status.stx_mask & STATX_MNT_ID) != 0)
        return status.stx_mnt_id;
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key;
    while (info >> key) {
        std::uint64_t id = 0;
        if (key == "mnt_id:" && info >> id)
            return id;
    }
    return 0;
}

int entryNames(int fd, std::vector<std::string>& names)
{
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return errno;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        const int error = errno;
        ::close(listing);
        return error;
    }
    names.clear();
    errno = 0;
    for (const struct dirent* item; (item = ::readdir(dir)) != nullptr; errno = 0) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return error;
}

bool mayList(int fd)
{
    const Descriptor listing(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return listing.open();
}

namespace {

// A folder of the walk: where it is and what it was when looked at.
struct Level {
    std::string name;  // in the folder above
    std::string path;  // for the texts
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    std::vector<std::string> entries;  // in name order
    std::size_t next = 0;
};

// Gives the folder open on fd (with O_PATH) the owner's rights where this
// process owns it and it lacks them: through the descriptor, never through
// a path that another entry could take.
void giveOwnerRights(int fd, const struct stat& status)
{
    if (status.st_uid != kernelrules::fileSystemUser() || (status.st_mode & S_IRWXU) == S_IRWXU)
        return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ::chmod(self.c_str(), (status.st_mode & 07777) | S_IRWXU);
}

// A depth-first walk through the folders of a tree, one descriptor open at a
// time: the folder above is reopened through ".." and must be the one left.
class Walk {
public:
    // folder: the folder open that holds the top of the tree.
    Walk(int folder, bool ownRights) : top_(folder), mount_(mountOf(folder)), ownRights_(ownRights)
    {
        struct stat status;
        device_ = ::fstat(folder, &status) == 0 ? status.st_dev : 0;
    }

    std::uint64_t mount() const { return mount_; }
    bool done() const { return levels_.empty(); }
    // The folder open now: the one that holds the top before the walk enters it.
    int current() const { return levels_.empty() ? top_ : current_.get(); }
    const Level& level() const { return levels_.back(); }

    // Enters the folder name of the current one, which was looked at as the
    // folder (device, inode). Empty, or why not.
    std::string down(Level level)
    {
        Descriptor opened(::openat(current(), level.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (!opened.open() || ::fstat(opened.get(), &status) != 0)
            return "cannot open " + level.path + ": " + systemErrorText(errno);
        if (status.st_dev != level.device || status.st_ino != level.inode)
            return level.path + " was replaced while it was looked at";
        // Where the mount cannot be told, the device is all there is.
        if (mount_ != 0 ? mountOf(opened.get()) != mount_ : status.st_dev != device_) {
            atMount_ = true;
            return mountedText(level.path);
        }
        if (ownRights_)
            giveOwnerRights(opened.get(), status);
        level.mode = status.st_mode;
        level.owner = status.st_uid;
        const int error = entryNames(opened.get(), level.entries);
        if (error != 0)
            return "cannot list " + level.path + ": " + systemErrorText(error);
        levels_.push_back(std::move(level));
        current_ = std::move(opened);
        return "";
    }

    // The next entry of the current folder; false when none is left.
    bool next(std::string& name, std::string& path)
    {
        Level& level = levels_.back();
        if (level.next >= level.entries.size())
            return false;
        name = level.entries[level.next++];
        path = level.path + "/" + name;
        return true;
    }

    // Leaves the current folder, whose entries are done, for the one above;
    // left is then the folder left. Empty, or why not.
    std::string up(Level& left)
    {
        left = std::move(levels_.back());
        levels_.pop_back();
        if (levels_.empty()) {
            current_.close();
            return "";
        }
        Descriptor above(::openat(current_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (!above.open() || ::fstat(above.get(), &status) != 0 || status.st_dev != levels_.back().device ||
            status.st_ino != levels_.back().inode)
            return left.path + " was moved while it was looked at";
        current_ = std::move(above);
        return "";
    }

    // True when the walk stopped at a mount.
    bool atMount() const { return atMount_; }

    static std::string mountedText(const std::string& path) { return "a file system is mounted on " + path; }

private:
    int top_;
    std::uint64_t mount_;
    dev_t device_;
    bool ownRights_;
    std::vector<Level> levels_;
    Descriptor current_;
    bool atMount_ = false;
};

Level levelOf(const std::string& name, const std::string& path, const struct stat& status)
{
    Level level;
    level.name = name;
    level.path = path;
    level.device = status.st_dev;
    level.inode = status.st_ino;
    return level;
}

Level levelOf(const std::string& name, const std::string& path, const struct statx& status)
{
    Level level;
    level.name = name;
    level.path = path;
    level.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    level.inode = status.stx_ino;
    return level;
}

// What statx tells of an entry for its removal, links not followed.
constexpr unsigned kRemovalFields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_MNT_ID;

Obstacle obstacle(Obstacle::Kind kind, std::string text)
{
    Obstacle found;
    found.kind = kind;
    found.text = std::move(text);
    return found;
}

// The obstacle that an entry's own mark is (an immutable or append-only entry
// cannot be removed, nor, in a folder of that mark, its entries), or its
// being a mount of another file system; else none.
Obstacle entryObstacle(int folder, const std::string& name, const std::string& path, const struct statx& status,
                       std::uint64_t mount)
{
    if (mount != 0 && (status.stx_mask & STATX_MNT_ID) != 0 && status.stx_mnt_id != mount)
        return obstacle(Obstacle::Kind::Mount, Walk::mountedText(path));
    const kernelrules::Marks marks = kernelrules::marksOf(folder, name.c_str(), status);
    if (!marks.any())
        return Obstacle();
    Obstacle found = obstacle(Obstacle::Kind::Mark, path + " is marked " + marks.name() +
                                                        ", and such an entry cannot be removed (chattr " +
                                                        marks.clearing() + " clears the mark)");
    found.marks = marks;
    found.markedPath = path;
    return found;
}

} // namespace

Obstacle removalObstacle(int folder, const std::string& name, const std::string& path)
{
    Walk walk(folder, false);
    struct statx top = {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, kRemovalFields, &top) != 0)
        return errno == ENOENT ? Obstacle() : obstacle(Obstacle::Kind::Other, path + ": " + systemErrorText(errno));
    Obstacle found = entryObstacle(folder, name, path, top, walk.mount());
    if (found.any() || !S_ISDIR(top.stx_mode))
        return found;
    std::string failure = walk.down(levelOf(name, path, top));
    while (failure.empty() && !walk.done()) {
        // The kernel says whether this process may list the folder and
        // remove its entries.
        const Level& level = walk.level();
        if (level.next == 0 && ::faccessat(walk.current(), ".", R_OK | W_OK | X_OK, AT_EACCESS) != 0)
            return obstacle(Obstacle::Kind::Rights,
                            "no right to remove the entries of " + level.path + ": " + systemErrorText(errno));
        std::string entry, entryPath;
        if (!walk.next(entry, entryPath)) {
            Level left;
            failure = walk.up(left);
            continue;
        }
        struct statx inner = {};
        if (::statx(walk.current(), entry.c_str(), AT_SYMLINK_NOFOLLOW, kRemovalFields, &inner) != 0) {
            if (errno == ENOENT)
                continue;
            return obstacle(Obstacle::Kind::Other, entryPath + ": " + systemErrorText(errno));
        }
        // In a sticky folder only the owner of an entry or of the folder, or
        // a process with CAP_FOWNER over the entry's owner, may remove it.
        if (!kernelrules::stickyAllows(level.mode, level.owner, inner.stx_uid, inner.stx_gid))
            return obstacle(Obstacle::Kind::Rights, "no right to remove " + entryPath + " from its sticky folder");
        found = entryObstacle(walk.current(), entry, entryPath, inner, walk.mount());
        if (found.any())
            return found;
        if (S_ISDIR(inner.stx_mode))
            failure = walk.down(levelOf(entry, entryPath, inner));
    }
    if (failure.empty())
        return Obstacle();
    return obstacle(walk.atMount() ? Obstacle::Kind::Mount : Obstacle::Kind::Other, failure);
}

std::string removeTree(int folder, const std::string& name, const std::string& path, bool ownRights)
{
    struct stat top;
    if (::fstatat(folder, name.c_str(), &top, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? "" : path + ": " + systemErrorText(errno);
    if (!S_ISDIR(top.st_mode)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
            return "cannot remove " + path + ": " + systemErrorText(errno);
        return "";
    }
    Walk walk(folder, ownRights);
    std::string failure = walk.down(levelOf(name, path, top));
    while (failure.empty() && !walk.done()) {
        std::string entry, entryPath;
        if (walk.next(entry, entryPath)) {
            struct stat status;
            if (::fstatat(walk.current(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    failure = entryPath + ": " + systemErrorText(errno);
            } else if (S_ISDIR(status.st_mode)) {
                failure = walk.down(levelOf(entry, entryPath, status));
            } else if (::unlinkat(walk.current(), entry.c_str(), 0) != 0 && errno != ENOENT) {
                failure = "cannot remove " + entryPath + ": " + systemErrorText(errno);
            }
            continue;
        }
        // Every entry of the folder is gone: the folder itself, from the one
        // above (only an empty folder is ever removed so).
        Level left;
        failure = walk.up(left);
        if (failure.empty() && ::unlinkat(walk.current(), left.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            failure = "cannot remove " + left.path + ": " + systemErrorText(errno);
    }
    return failure;
}

} // namespace foldertree
