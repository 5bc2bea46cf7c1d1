#pragma once
// A small tmpfs mounted on a fresh folder for the life of the object: a
// second file system (for copies between two) or a disk that fills up.
//
//   e2e::TmpfsMount disk(512);                       // 512 KiB
//   if (!disk.mounted()) GTEST_SKIP() << disk.reason();
//   dir.write(...); ... disk.path() / "out" ...
//
// Mounting needs the right to mount (root, or the capability in the
// container). The first mount makes the test process's mount namespace a
// private one, so that the mounts are seen by this process and its children
// only and vanish with them. When mounting is not possible, mounted() is false
// and reason() says why; the test then skips with that reason.

#include "support/EndToEnd.h"

#include <cstddef>
#include <string>

namespace e2e {

// Once per process: a mount namespace of its own for the calling thread (and
// the threads and processes it starts afterwards) whose mounts propagate
// nowhere. Empty on success, else why not. The calling thread then has its
// own working directory too: threads started before (those of the loops)
// neither see the mounts nor follow a change of it, so a test that changes
// the working directory and runs loops afterwards mounts in a child process.
const std::string& privateMountNamespace();

class TmpfsMount {
public:
    explicit TmpfsMount(std::size_t sizeKiB);
    // Mounted on the folder at, which is there (path() is at then).
    TmpfsMount(std::size_t sizeKiB, const fs::path& at);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }
    const fs::path& path() const { return at_.empty() ? folder_.path() : at_; }
    // The mount point as a TempDir, for the helpers that write into one.
    const TempDir& dir() const { return folder_; }
    // A path below the mount.
    fs::path operator/(const fs::path& relative) const { return path() / relative; }

private:
    TempDir folder_;  // the mount point; removed after the unmount
    fs::path at_;     // the mount point given instead
    std::string reason_;
};

// A folder bound to another place for the life of the object (mount
// --bind): a mount of the same file system, with the same device number on
// both sides, as a user binds a folder of theirs into another. Mounted where
// a TmpfsMount can be.
class BindMount {
public:
    BindMount(const fs::path& from, const fs::path& at);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }
    // The mount point was renamed (with the folder that holds it): the
    // mount is taken away there.
    void movedTo(const fs::path& at) { at_ = at; }

private:
    fs::path at_;
    std::string reason_;
};

// Sets or clears an inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL) of the entry
// at path, as chattr does (a tmpfs mounted here keeps them); false where the
// file system or the user's rights do not allow it.
bool setInodeFlag(const fs::path& path, int flag, bool on);

} // namespace e2e
