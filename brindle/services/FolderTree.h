#pragma once
// A tree of files and folders looked at and removed through descriptors:
// every step is taken from the folder already open (openat, fstatat with
// AT_SYMLINK_NOFOLLOW, unlinkat), so that no link is followed and no mount is
// crossed, also where an entry is swapped for a link or a mount while the
// walk goes on. A mount is told by the identity of the mount (statx's mount
// id), not by the device number, which a bind mount of the same file system
// shares.

#include "brindle/services/KernelRules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foldertree {

// The mount that the file open on fd lies on: statx's mount id, or where
// statx does not tell it, the mnt_id of /proc/self/fdinfo. 0 when neither
// tells.
std::uint64_t mountOf(int fd);

// The names in the folder open on fd (also with O_PATH), but "." and "..",
// in name order. 0, or the error with which it cannot be listed.
int entryNames(int fd, std::vector<std::string>& names);

// True when the folder open on fd (also with O_PATH) opens to be listed.
bool mayList(int fd);

// Why this process cannot remove an entry whole, or nothing.
struct Obstacle {
    enum class Kind { None, Mark, Mount, Rights, Other };
    Kind kind = Kind::None;
    std::string text;             // for a message; empty with Kind::None
    kernelrules::Marks marks;     // with Kind::Mark: the mark
    std::string markedPath;       // with Kind::Mark: the entry that carries it

    bool any() const { return kind != Kind::None; }
};

// Why this process cannot remove the entry name of the folder open on folder
// (a file, a link, or a folder with everything in it) whole: an entry marked
// immutable or append-only (the entry itself or one inside), a file system
// mounted inside it (a bind mount of the same disk included), a folder in it
// whose entries it may not remove or cannot list, an entry in a sticky
// folder that it may not remove (by the kernel's rule, KernelRules.h). path
// names the entry in the texts. The folder itself is not looked at.
Obstacle removalObstacle(int folder, const std::string& name, const std::string& path);

// Removes the entry name of the folder open on folder with everything below
// it: links are removed as links, no mount is entered (the removal stops
// there), and an entry that is no longer what was looked at (swapped for
// another while the walk goes on) stops it too. With ownRights a folder of
// this process's own that it may not list or empty (as under a umask of
// 0444) is first given the owner's rights. path names the entry in the
// texts. Empty, or why something of it is left.
std::string removeTree(int folder, const std::string& name, const std::string& path, bool ownRights);

} // namespace foldertree
