#include "brindle/services/KernelRules.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// Whether the process's user namespace maps id, by the map file (uid_map,
// gid_map: lines "first-inside first-outside count", which count the ids
// inside the namespace). Without the file (no user namespaces), every id is
// mapped. The kernel shows an owner that the namespace does not map as the
// overflow id (overflowFile): where the map leaves any id out but holds that
// one, an entry of it may be either.
Mapping mapping(const char* mapFile, const char* overflowFile, unsigned long id)
{
    std::ifstream map(mapFile);
    if (!map)
        return Mapping::Mapped;
    bool inside = false;
    unsigned long long covered = 0;
    std::string line;
    while (std::getline(map, line)) {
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
    std::ifstream in(overflowFile);
    unsigned long overflow = 65534;
    if (!(in >> overflow))
        overflow = 65534;
    return id == overflow ? Mapping::Unknown : Mapping::Mapped;
}

} // namespace

Mapping userMapping(uid_t user)
{
    return mapping("/proc/self/uid_map", "/proc/sys/kernel/overflowuid", user);
}

Mapping groupMapping(gid_t group)
{
    return mapping("/proc/self/gid_map", "/proc/sys/kernel/overflowgid", group);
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
    const uid_t user = fileSystemUser();
    if (entryOwner == user || folderOwner == user)
        return Answer::Yes;
    if (!hasCapability(CAP_FOWNER))
        return Answer::No;
    const Mapping owner = userMapping(entryOwner), group = groupMapping(entryGroup);
    if (owner == Mapping::Unmapped || group == Mapping::Unmapped)
        return Answer::No;
    return owner == Mapping::Mapped && group == Mapping::Mapped ? Answer::Yes : Answer::Unknown;
}

bool stickyAllows(mode_t folderMode, uid_t folderOwner, uid_t entryOwner, gid_t entryGroup)
{
    return stickyRule(folderMode, folderOwner, entryOwner, entryGroup) == Answer::Yes;
}

} // namespace kernelrules
