/*
 * Mounts a sized tmpfs or binds a folder for an object's lifetime, each inside one private mount
 * namespace set up by privateMountNamespace before the first mount. A failure is kept as a reason
 * string instead of thrown, and the destructors lazily detach only what was mounted. setInodeFlag
 * reads an entry's inode flags and writes them back with one flag changed.
 */
#include "support/TmpfsMount.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace e2e {

const std::string& privateMountNamespace()
{
    // The lambda runs once per process, so every later mount gets the same result without retrying
    // the unshare.
    static const std::string error = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("cannot have a mount namespace of its own (unshare): ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        return std::string();
    }();
    return error;
}

TmpfsMount::TmpfsMount(std::size_t sizeKiB) : TmpfsMount(sizeKiB, fs::path()) {}

TmpfsMount::TmpfsMount(std::size_t sizeKiB, const fs::path& at) : at_(at)
{
    reason_ = privateMountNamespace();
    if (!reason_.empty())
        return;
    const std::string options = "size=" + std::to_string(sizeKiB) + "k,mode=0700";
    // A sizeKiB of 512 gives "size=512k,mode=0700".
    if (::mount("tmpfs", path().c_str(), "tmpfs", 0, options.c_str()) != 0)
        reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
}

TmpfsMount::~TmpfsMount()
{
    if (mounted())
        ::umount2(path().c_str(), MNT_DETACH);
}

BindMount::BindMount(const fs::path& from, const fs::path& at) : at_(at)
{
    reason_ = privateMountNamespace();
    if (reason_.empty() && ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        reason_ = std::string("cannot bind a folder: ") + std::strerror(errno);
}

BindMount::~BindMount()
{
    if (mounted())
        ::umount2(at_.c_str(), MNT_DETACH);
}

bool setInodeFlag(const fs::path& path, int flag, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    // The set is skipped when the get failed, leaving done false.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

} // namespace e2e
