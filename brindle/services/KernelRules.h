#pragma once
// What the kernel allows to be renamed or removed, asked of the kernel or
// read from what it tells of the process, rather than guessed from the user
// id: the marks of an entry (immutable, append-only), the capabilities in
// effect in the process's own user namespace and which users and groups that
// namespace maps, and the rule of a folder with the sticky bit.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace kernelrules {

// The marks that forbid removing or renaming an entry (chattr +i, +a).
struct Marks {
    bool immutable = false;
    bool appendOnly = false;

    bool any() const { return immutable || appendOnly; }
    // "immutable" or "append-only"; empty without a mark.
    std::string name() const;
    // The chattr option that clears the mark: "-i" or "-a".
    std::string clearing() const;
};

// The marks of the entry name of the folder open on folder (AT_FDCWD: the
// working directory; links not followed; "" for the entry open on folder
// itself), as statx tells them where the file system does; else, for a
// regular file or a folder, as the inode flags read through FS_IOC_GETFLAGS
// say. None where neither tells.
Marks marksOf(int folder, const char* name);
// The same, from what statx told of it (with STATX_TYPE at least); the
// flags are read only where the attributes do not tell them.
Marks marksOf(int folder, const char* name, const struct statx& status);

// True when the capability (CAP_FOWNER, ...) is in the process's effective
// set, which counts in its own user namespace.
bool hasCapability(int capability);

// Whether the process's user namespace maps the user, or the group, as stat
// tells it. An owner that the namespace does not map is told as the overflow
// id (/proc/sys/kernel/overflowuid, overflowgid; 65534 by default): where the
// map holds that id too, an entry of it may be of either, which cannot be
// told (Unknown).
enum class Mapping { Mapped, Unmapped, Unknown };
Mapping userMapping(uid_t user);
Mapping groupMapping(gid_t group);

// A user namespace as a process sees it: the text of its maps (as uid_map
// and gid_map hold them: lines "first-inside first-outside count") and the
// ids under which it shows the users and groups it does not map.
struct Namespace {
    std::string userMap;
    std::string groupMap;
    unsigned long overflowUser = 65534;
    unsigned long overflowGroup = 65534;

    Mapping user(uid_t id) const;
    Mapping group(gid_t id) const;
};
// The process's own (without user namespaces, one that maps every id).
Namespace ownNamespace();
// True only where the id is mapped for certain.
bool userMapped(uid_t user);
bool groupMapped(gid_t group);

// The kernel's rule for a folder with the sticky bit: an entry in it may be
// removed or renamed only by the owner of the entry (the file system user id
// of the process), the owner of the folder, or a process that has CAP_FOWNER
// in its user namespace where that namespace maps both the entry's user and
// group. True also for a folder without the sticky bit (the right to write
// the folder is another question).
bool stickyAllows(mode_t folderMode, uid_t folderOwner, uid_t entryOwner, gid_t entryGroup);
// The same rule as an answer: Unknown where it rests on an id that the
// namespace may or may not map (see Mapping). So also where the process's own
// user shows as the overflow id (a namespace that maps no other id to it,
// "65534 1000 1", or an overflow id of 0 for a run that is root of its
// namespace): an entry that shows that id may be its own or of a user that
// the namespace does not map.
enum class Answer { Yes, No, Unknown };
Answer stickyRule(mode_t folderMode, uid_t folderOwner, uid_t entryOwner, gid_t entryGroup);
// The same for a process of that file system user, with or without
// CAP_FOWNER, in that namespace.
Answer stickyRule(mode_t folderMode, uid_t folderOwner, uid_t entryOwner, gid_t entryGroup, uid_t user,
                  bool fowner, const Namespace& space);

// Whether the kernel takes the process for the owner of the entry name of
// the folder open on folder ("" for that folder itself), or for one with
// CAP_FOWNER over the entry's user: asked by opening it for reading with
// O_NOATIME, which the kernel allows only to them, and which changes nothing.
// Only a regular file or a folder (type: its type bits) is opened; Unknown
// for another kind, or where the process may not read it.
Answer ownerOrCapable(int folder, const char* name, mode_t type);

// The rule of a folder with the sticky bit for its entry name: folder open on
// it, holding as fstat tells of it, entry as statx tells of the entry (with
// STATX_TYPE, STATX_UID and STATX_GID). Told by the ids where they tell it
// (stickyRule); else asked of the kernel (ownerOrCapable) for the entry and,
// where its owner is not told either, for the folder. Unknown only where
// neither tells it.
Answer stickyRuleAt(int folder, const struct stat& holding, const char* name, const struct statx& entry);

// The file system user id of the process, against which the kernel checks
// ownership.
uid_t fileSystemUser();

} // namespace kernelrules
