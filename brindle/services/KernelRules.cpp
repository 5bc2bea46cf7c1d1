#include "brindle/services/KernelRules.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace kernelrules {

std::string Marks::name() const
{
    return immutable ? "immutable" : appendOnly ? "append-only" : "";
}

std::string Marks::clearing() const
{
    return immutable ? "-i" : appendOnly ? "-a" : "";
}

Marks marksOf(int folder, const char* name)
{
    struct statx status = {};
    const int flags = *name == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (::statx(folder, name, flags, STATX_TYPE, &status) != 0)
        return Marks();
    return marksOf(folder, name, status);
}

Marks marksOf(int folder, const char* name, const struct statx& status)
{
    Marks marks;
    const std::uint64_t both = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((status.stx_attributes_mask & both) == both) {
        marks.immutable = (status.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
        marks.appendOnly = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
        return marks;
    }
    // Only regular files and folders are opened: opening a device or a FIFO
    // may do more than look.
    if (!S_ISREG(status.stx_mode) && !S_ISDIR(status.stx_mode))
        return marks;
    const int fd = ::openat(folder, *name == '\0' ? "." : name,
                            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return marks;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        marks.immutable = (flags & FS_IMMUTABLE_FL) != 0;
        marks.appendOnly = (flags & FS_APPEND_FL) != 0;
    }
    ::close(fd);
    return marks;
}

bool hasCapability(int capability)
{
    __user_cap_header_struct header = {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned word = static_cast<unsigned>(capability) / 32;
    const unsigned bit = static_cast<unsigned>(capability) % 32;
    return word < _LINUX_CAPABILITY_U32S_3 && (data[word].effective & (1u << bit)) != 0;
}

namespace {

// Whether a namespace with the map maps id: lines "first-inside
// first-outside count", which count the ids inside the namespace. The
// kernel shows an owner that the namespace does not map as the overflow id:
// where the map leaves any id out but holds that one, an entry of it may be
// either.
Mapping mappingIn(const std::string& map, unsigned long overflow, unsigned long id)
{
    std::istringstream lines(map);
    bool inside = false;
    unsigned long long covered = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        unsigned long first = 0, outside = 0, count = 0;
        if (!(fields >> first >> outside >> count))
            continue;
        covered += count;
        inside = inside || (id >= first && id - first < count);
    }
    if (!inside)
        return Mapping::Unmapped;
    // 4294967295 ids: the whole range, as in the first namespace.
    if (covered >= 4294967295ull)
        return Mapping::Mapped;
    return id == overflow ? Mapping::Unknown : Mapping::Mapped;
}

// The whole text of a file of the kernel's; false where it cannot be read.
bool readText(const char* path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return true;
}

unsigned long overflowId(const char* path)
{
    std::ifstream in(path);
    unsigned long id = 65534;
    if (!(in >> id))
        id = 65534;
    return id;
}

// Yes where the answers are one Yes, else Unknown where one is Unknown.
Answer eitherOf(Answer a, Answer b)
{
    if (a == Answer::Yes || b == Answer::Yes)
        return Answer::Yes;
    return a == Answer::Unknown || b == Answer::Unknown ? Answer::Unknown : Answer::No;
}

// Whether the owner that stat shows is the process's file system user: the
// kernel compares the ids outside the namespace. Another id than the user's
// is another user; the same is certain only where the namespace maps that id
// for certain, not where it is the overflow id, under which the users that
// it does not map show too.
Answer owns(uid_t user, uid_t owner, const Namespace& space)
{
    if (owner != user)
        return Answer::No;
    return space.user(owner) == Mapping::Mapped ? Answer::Yes : Answer::Unknown;
}

} // namespace

Mapping Namespace::user(uid_t id) const
{
    return mappingIn(userMap, overflowUser, id);
}

Mapping Namespace::group(gid_t id) const
{
    return mappingIn(groupMap, overflowGroup, id);
}

Namespace ownNamespace()
{
    Namespace space;
    // Without the map files (no user namespaces), every id is mapped.
    if (!readText("/proc/self/uid_map", space.userMap))
        space.userMap = "0 0 4294967295";
    if (!readText("/proc/self/gid_map", space.groupMap))
        space.groupMap = "0 0 4294967295";
    space.overflowUser = overflowId("/proc/sys/kernel/overflowuid");
    space.overflowGroup = overflowId("/proc/sys/kernel/overflowgid");
    return space;
}

Mapping userMapping(uid_t user)
{
    return ownNamespace().user(user);
}

Mapping groupMapping(gid_t group)
{
    return ownNamespace().group(group);
}

bool userMapped(uid_t user)
{
    return userMapping(user) == Mapping::Mapped;
}

bool groupMapped(gid_t group)
{
    return groupMapping(group) == Mapping::Mapped;
}

uid_t fileSystemUser()
{
    // An id that is not valid changes nothing; the call tells the current one.
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

Answer stickyRule(mode_t folderMode, uid_t folderOwner, uid_t entryOwner, gid_t entryGroup)
{
    if ((folderMode & S_ISVTX) == 0)
        return Answer::Yes;
    return stickyRule(folderMode, folderOwner, entryOwner, entryGroup, fileSystemUser(),
                      hasCapability(CAP_FOWNER), ownNamespace());
}

Answer stickyRule(mode_t folderMode, uid_t folderOwner, uid_t entryOwner, gid_t entryGroup, uid_t user,
                  bool fowner, const Namespace& space)
{
    if ((folderMode & S_ISVTX) == 0)
        return Answer::Yes;
    const Answer owner = eitherOf(owns(user, entryOwner, space), owns(user, folderOwner, space));
    if (owner == Answer::Yes || !fowner)
        return owner;
    // CAP_FOWNER counts only where the namespace maps the entry's user and
    // group.
    const Mapping users = space.user(entryOwner), groups = space.group(entryGroup);
    if (users == Mapping::Unmapped || groups == Mapping::Unmapped)
        return owner;
    return eitherOf(owner, users == Mapping::Mapped && groups == Mapping::Mapped ? Answer::Yes : Answer::Unknown);
}

Answer ownerOrCapable(int folder, const char* name, mode_t type)
{
    if (!S_ISREG(type) && !S_ISDIR(type))
        return Answer::Unknown;
    const int flags = O_RDONLY | O_NOATIME | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (S_ISDIR(type) ? O_DIRECTORY : 0);
    const int fd = ::openat(folder, *name == '\0' ? "." : name, flags);
    if (fd >= 0) {
        ::close(fd);
        return Answer::Yes;
    }
    return errno == EPERM ? Answer::No : Answer::Unknown;
}

Answer stickyRuleAt(int folder, const struct stat& holding, const char* name, const struct statx& entry)
{
    const Answer told = stickyRule(holding.st_mode, holding.st_uid, entry.stx_uid, entry.stx_gid);
    if (told != Answer::Unknown)
        return told;
    // The kernel's own answer for the entry: its owner, or CAP_FOWNER where
    // the namespace maps its user. The rule asks that it map the group as
    // well: with the capability, a Yes counts only where it does.
    const bool fowner = hasCapability(CAP_FOWNER);
    Answer byEntry = ownerOrCapable(folder, name, entry.stx_mode);
    if (byEntry == Answer::Yes && fowner && groupMapping(entry.stx_gid) != Mapping::Mapped)
        byEntry = Answer::Unknown;
    if (byEntry == Answer::Yes)
        return Answer::Yes;
    // The folder's owner. Where it shows the process's own id, the kernel's
    // Yes is the owner's: a capability counts only for a user the namespace
    // maps, and a mapped user that shows this id is this process's.
    Answer byFolder = owns(fileSystemUser(), holding.st_uid, ownNamespace());
    if (byFolder == Answer::Unknown)
        byFolder = ownerOrCapable(folder, "", S_IFDIR);
    if (byFolder == Answer::Yes)
        return Answer::Yes;
    return byEntry == Answer::No && byFolder == Answer::No ? Answer::No : Answer::Unknown;
}

bool stickyAllows(mode_t folderMode, uid_t folderOwner, uid_t entryOwner, gid_t entryGroup)
{
    return stickyRule(folderMode, folderOwner, entryOwner, entryGroup) == Answer::Yes;
}

} // namespace kernelrules
