#include "brindle/services/FolderTree.h"

#include "Common/InputFileAccess.h"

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

namespace {

// What statx tells of an entry for its identity.
constexpr unsigned kIdentityFields = STATX_TYPE | STATX_INO | STATX_UID | STATX_BTIME;

Identity identityFrom(const struct statx& status)
{
    Identity identity;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    identity.owner = status.stx_uid;
    identity.born = (status.stx_mask & STATX_BTIME) != 0;
    if (identity.born) {
        identity.birthSeconds = status.stx_btime.tv_sec;
        identity.birthNanoseconds = status.stx_btime.tv_nsec;
    }
    return identity;
}

} // namespace

bool Identity::operator==(const Identity& other) const
{
    return device == other.device && inode == other.inode && owner == other.owner && born == other.born &&
           birthSeconds == other.birthSeconds && birthNanoseconds == other.birthNanoseconds;
}

bool identityAt(int folder, const std::string& name, Identity& identity)
{
    struct statx status = {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, kIdentityFields, &status) != 0)
        return false;
    identity = identityFrom(status);
    return true;
}

OpenEntry::OpenEntry(int folder, std::string name, std::string path)
    : folder_(folder), name_(std::move(name)), path_(std::move(path))
{
    fd_ = Descriptor(::openat(folder_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statx status = {};
    if (!fd_.open() || ::statx(fd_.get(), "", AT_EMPTY_PATH, kIdentityFields, &status) != 0) {
        error_ = errno;
        fd_.close();
        return;
    }
    identity_ = identityFrom(status);
    mode_ = status.stx_mode;
}

bool OpenEntry::isFolder() const
{
    return S_ISDIR(mode_);
}

void OpenEntry::moved(std::string name, std::string path)
{
    name_ = std::move(name);
    path_ = std::move(path);
}

bool OpenEntry::stillNamed() const
{
    Identity named;
    return open() && identityAt(folder_, name_, named) && named == identity_;
}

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
// The top of the tree is the entry opened before the walk.
class Walk {
public:
    // top: the folder at the top of the tree, open.
    Walk(const OpenEntry& top, bool ownRights)
        : folder_(top.folder()), mount_(mountOf(top.folder())), ownRights_(ownRights)
    {
        struct stat status;
        device_ = ::fstat(top.folder(), &status) == 0 ? status.st_dev : 0;
    }

    // The mount of the folder that holds the top (0 where it cannot be told).
    std::uint64_t mount() const { return mount_; }
    bool done() const { return levels_.empty(); }
    // The folder open now: the one that holds the top before the walk enters
    // it and once it has left it.
    int current() const { return levels_.empty() ? folder_ : current_.get(); }
    const Level& level() const { return levels_.back(); }

    // Enters the top of the tree. Empty, or why not.
    std::string enter(const OpenEntry& top)
    {
        // The top itself may lack the rights to be entered.
        struct stat status;
        if (ownRights_ && ::fstat(top.fd(), &status) == 0)
            giveOwnerRights(top.fd(), status);
        Descriptor opened(::openat(top.fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        Level level;
        level.name = top.name();
        level.path = top.path();
        level.device = top.identity().device;
        level.inode = top.identity().inode;
        return open(std::move(opened), std::move(level));
    }

    // Enters the folder name of the current one, which was looked at as the
    // folder (device, inode). Empty, or why not.
    std::string down(Level level)
    {
        Descriptor opened(::openat(current(), level.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return open(std::move(opened), std::move(level));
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
    std::string open(Descriptor opened, Level level)
    {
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

    int folder_;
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

// Sets the obstacle where none is found yet; the first one found is the one
// a message names.
void found(Obstacle& obstacle, Obstacle::Kind kind, const std::string& text)
{
    if (obstacle.kind != Obstacle::Kind::None)
        return;
    obstacle.kind = kind;
    obstacle.text = text;
}

// An entry's own mark (an immutable or append-only entry cannot be removed,
// nor, in a folder of that mark, its entries), or its being a mount of
// another file system, added to obstacle. True when it is one of them.
bool entryObstacle(int folder, const char* name, const std::string& path, const struct statx& status,
                   std::uint64_t mount, Obstacle& obstacle)
{
    if (mount != 0 && (status.stx_mask & STATX_MNT_ID) != 0 && status.stx_mnt_id != mount) {
        found(obstacle, Obstacle::Kind::Mount, Walk::mountedText(path));
        obstacle.mounted = true;
        return true;
    }
    const kernelrules::Marks marks = kernelrules::marksOf(folder, name, status);
    if (!marks.any())
        return false;
    found(obstacle, Obstacle::Kind::Mark,
          path + " is marked " + marks.name() + ", and such an entry cannot be removed (chattr " + marks.clearing() +
              " clears the mark)");
    obstacle.marks = marks;
    obstacle.markedPath = path;
    return true;
}

} // namespace

Obstacle removalObstacle(const OpenEntry& entry, bool ownRights)
{
    Obstacle obstacle;
    if (!entry.open()) {
        if (entry.error() != ENOENT)
            found(obstacle, Obstacle::Kind::Other, entry.path() + ": " + systemErrorText(entry.error()));
        return obstacle;
    }
    Walk walk(entry, ownRights);
    struct statx top = {};
    if (::statx(entry.fd(), "", AT_EMPTY_PATH, kRemovalFields, &top) != 0) {
        found(obstacle, Obstacle::Kind::Other, entry.path() + ": " + systemErrorText(errno));
        return obstacle;
    }
    // The marks of a folder are read through the folder itself; of anything
    // else through its name.
    const bool folder = S_ISDIR(top.stx_mode);
    const std::uint64_t mount = walk.mount();
    if (entryObstacle(folder ? entry.fd() : entry.folder(), folder ? "" : entry.name().c_str(), entry.path(), top,
                      mount, obstacle) ||
        !folder)
        return obstacle;
    std::string failure = walk.enter(entry);
    // Where this process lacks a right, the walk goes on where it may look,
    // for a mark or a mount, which stop every other user as well; a folder
    // it cannot enter then is passed over.
    const auto stopped = [&] {
        if (failure.empty())
            return false;
        found(obstacle, walk.atMount() ? Obstacle::Kind::Mount : Obstacle::Kind::Other, failure);
        obstacle.mounted = obstacle.mounted || walk.atMount();
        if (obstacle.kind == Obstacle::Kind::Rights && !walk.atMount()) {
            failure.clear();
            return false;
        }
        return true;
    };
    if (stopped())
        return obstacle;
    while (!walk.done()) {
        // The kernel says whether this process may list the folder and
        // remove its entries.
        const Level& level = walk.level();
        if (level.next == 0 && ::faccessat(walk.current(), ".", R_OK | W_OK | X_OK, AT_EACCESS) != 0)
            found(obstacle, Obstacle::Kind::Rights,
                  "no right to remove the entries of " + level.path + ": " + systemErrorText(errno));
        std::string name, path;
        if (!walk.next(name, path)) {
            Level left;
            failure = walk.up(left);
            if (!failure.empty()) {
                found(obstacle, Obstacle::Kind::Other, failure);
                return obstacle;
            }
            continue;
        }
        struct statx inner = {};
        if (::statx(walk.current(), name.c_str(), AT_SYMLINK_NOFOLLOW, kRemovalFields, &inner) != 0) {
            if (errno == ENOENT)
                continue;
            found(obstacle, Obstacle::Kind::Other, path + ": " + systemErrorText(errno));
            return obstacle;
        }
        // In a sticky folder only the owner of an entry or of the folder, or
        // a process with CAP_FOWNER over the entry's owner, may remove it.
        if (!kernelrules::stickyAllows(level.mode, level.owner, inner.stx_uid, inner.stx_gid))
            found(obstacle, Obstacle::Kind::Rights, "no right to remove " + path + " from its sticky folder");
        if (entryObstacle(walk.current(), name.c_str(), path, inner, mount, obstacle))
            return obstacle;
        if (S_ISDIR(inner.stx_mode)) {
            failure = walk.down(levelOf(name, path, inner));
            if (stopped())
                return obstacle;
        }
    }
    return obstacle;
}

std::string removeTree(const OpenEntry& entry, bool ownRights)
{
    if (!entry.open())
        return entry.error() == ENOENT ? "" : entry.path() + ": " + systemErrorText(entry.error());
    const std::string replaced = entry.path() + " was replaced while it was removed";
    if (!entry.isFolder()) {
        if (!entry.stillNamed())
            return replaced;
        if (::unlinkat(entry.folder(), entry.name().c_str(), 0) != 0 && errno != ENOENT)
            return "cannot remove " + entry.path() + ": " + systemErrorText(errno);
        return "";
    }
    Walk walk(entry, ownRights);
    std::string failure = walk.enter(entry);
    while (failure.empty() && !walk.done()) {
        std::string name, path;
        if (walk.next(name, path)) {
            struct stat status;
            if (::fstatat(walk.current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    failure = path + ": " + systemErrorText(errno);
            } else if (S_ISDIR(status.st_mode)) {
                failure = walk.down(levelOf(name, path, status));
            } else if (::unlinkat(walk.current(), name.c_str(), 0) != 0 && errno != ENOENT) {
                failure = "cannot remove " + path + ": " + systemErrorText(errno);
            }
            continue;
        }
        // Every entry of the folder is gone: the folder itself, from the one
        // above (only an empty folder is ever removed so); the top only while
        // its name still leads to it.
        Level left;
        failure = walk.up(left);
        if (!failure.empty())
            break;
        if (walk.done() && !entry.stillNamed())
            return replaced;
        if (::unlinkat(walk.current(), left.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            failure = "cannot remove " + left.path + ": " + systemErrorText(errno);
    }
    return failure;
}

} // namespace foldertree
