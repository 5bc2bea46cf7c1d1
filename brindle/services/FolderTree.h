#pragma once
// A tree of files and folders looked at and removed through descriptors:
// every step is taken from the folder already open (openat, fstatat with
// AT_SYMLINK_NOFOLLOW, unlinkat), so that no link is followed and no mount is
// crossed, also where an entry is swapped for a link or a mount while the
// walk goes on. A mount is told by the identity of the mount (statx's mount
// id), not by the device number, which a bind mount of the same file system
// shares.
//
// The entry to remove is opened once (OpenEntry), its identity told from
// that descriptor, and the walk goes from it: an entry that takes its name
// afterwards is not touched, but for the last step, the removal of the
// emptied folder by its name, which is taken only while the name still
// leads to it.

#include "brindle/services/Descriptor.h"
#include "brindle/services/KernelRules.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace foldertree {

// What tells an entry from every other one, also from one made later at the
// same place: its device and inode, its owner, and its birth time where the
// file system keeps one (an inode that is used again is born again).
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    bool born = false;  // the file system tells the birth time
    std::int64_t birthSeconds = 0;
    std::uint32_t birthNanoseconds = 0;

    // False for the identity of nothing (not looked at yet).
    bool known() const { return device != 0 || inode != 0; }
    bool operator==(const Identity& other) const;
    bool operator!=(const Identity& other) const { return !(*this == other); }
};

// The identity of the entry name of the folder open on folder, links not
// followed; false with errno.
bool identityAt(int folder, const std::string& name, Identity& identity);

// An entry of a folder, opened once (O_PATH, a link not followed: a link is
// opened as a link). What is done to it afterwards is done to what was
// opened.
class OpenEntry {
public:
    // folder: the folder open that holds the entry; path names the entry in
    // the texts.
    OpenEntry(int folder, std::string name, std::string path);

    // False where nothing could be opened; error() then tells why.
    bool open() const { return fd_.open(); }
    int error() const { return error_; }
    int fd() const { return fd_.get(); }
    int folder() const { return folder_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const Identity& identity() const { return identity_; }
    bool isFolder() const;

    // True when the name in the folder still leads to what was opened.
    bool stillNamed() const;
    // After a rename of what was opened within its folder: the name that now
    // leads to it, and its path for the texts.
    void moved(std::string name, std::string path);

private:
    int folder_;
    std::string name_;
    std::string path_;
    Descriptor fd_;
    int error_ = 0;
    Identity identity_;
    mode_t mode_ = 0;
};

// The mount that the file open on fd lies on: statx's mount id, or where
// statx does not tell it, the mnt_id of /proc/self/fdinfo. 0 when neither
// tells.
std::uint64_t mountOf(int fd);

// The names in the folder open on fd (also with O_PATH), but "." and "..",
// in name order. 0, or the error with which it cannot be listed.
int entryNames(int fd, std::vector<std::string>& names);

// Why this process cannot remove an entry whole, or nothing.
struct Obstacle {
    enum class Kind { None, Mark, Mount, Rights, Other };
    Kind kind = Kind::None;       // the first one found
    std::string text;             // of the first one, for a message; empty with Kind::None
    // Where a right is missing, the walk goes on where it may look, for what
    // would stop every other user too: a mark or a mount.
    kernelrules::Marks marks;     // a mark found (the first)
    std::string markedPath;       // the entry that carries it; empty for none
    bool mounted = false;         // a file system mounted inside

    bool any() const { return kind != Kind::None; }
};

// Why this process cannot remove the entry (a file, a link, or a folder with
// everything in it) whole: an entry marked immutable or append-only (the
// entry itself or one inside), a file system mounted inside it (a bind mount
// of the same disk included), a folder in it whose entries it may not remove
// or cannot list, an entry in a sticky folder that it may not remove (by the
// kernel's rule, KernelRules.h). The folder that holds it is not looked at.
// With ownRights, as removeTree, a folder of this process's own is first
// given the owner's rights.
Obstacle removalObstacle(const OpenEntry& entry, bool ownRights = false);

// Removes the entry with everything below it: links are removed as links, no
// mount is entered (the removal stops there), and an entry inside that is no
// longer what was looked at (swapped for another while the walk goes on)
// stops it too; the emptied folder itself is removed by its name only while
// that still leads to it. With ownRights a folder of this process's own that
// it may not list or empty (as under a umask of 0444) is first given the
// owner's rights. Empty, or why something of it is left.
std::string removeTree(const OpenEntry& entry, bool ownRights);

} // namespace foldertree
