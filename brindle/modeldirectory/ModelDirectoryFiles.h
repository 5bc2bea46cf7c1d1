#pragma once
// The calls on files and folders that the parts of the model directory share
// (its lock, the names beside it, the leftovers of other runs, the swap), with
// the answers that a test gives in place of some (setModelDirectoryFaults).

#include "brindle/services/FolderTree.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <dirent.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

// For the tests of what only some file systems and killed runs do: the
// answers of the calls that such file systems refuse, and a call at the
// moments between two steps of install(). Nothing in the programs sets it;
// a test sets it for the process it runs in (setModelDirectoryFaults(nullptr)
// takes it away).
struct ModelDirectoryFaults {
    int renameFlagsError = 0;  // renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE fails with this errno
    int lockError = 0;         // taking the lock fails with this errno
    int folderSyncError = 0;   // flushing the folder that holds the model directory fails with this errno
    int keepError = 0;         // moving the previous model to the name under which it is kept fails with this errno
    int placeError = 0;        // the new model taking the model's name (without an exchange) fails with this errno
    int undoError = 0;         // putting the previous model back after that fails with this errno
    // A file's mode set by the run stays as it was, as on a file system that
    // shows every file as writable by all (NTFS through ntfs-3g, exFAT,
    // mounted without permission masks).
    bool modesIgnored = false;
    // Every entry shows this owner (0: its own), as on a file system that
    // keeps no owners (NTFS through ntfs-3g, exFAT, mounted without
    // permission masks), which shows the user who mounted it.
    uid_t shownOwner = 0;
    // Told, with the step written down in the run's record, "exchange" just
    // before the new model and the previous one exchange their names (or,
    // where the file system cannot exchange two names, the previous model is
    // moved aside), "aside" when the previous model has been moved aside and
    // the new one is not yet in place, "swapped" when the new one is in
    // place and the previous one not yet under the name under which it is
    // kept, "placed" when the new one is on disk and the previous one kept
    // whole, "discard" just before the previous model takes the name under
    // which it is removed; and "checked" when a folder that an earlier run
    // left has been opened and found to be the one its record tells of, just
    // before it is removed.
    std::function<void(const std::string& step)> at;
};
void setModelDirectoryFaults(const ModelDirectoryFaults* faults);

namespace modeldir {

// Tells the test's call (ModelDirectoryFaults::at) that a step is reached.
void reachedStep(const char* step);

// The calls on the entries beside the model directory take the folder that
// holds them, open (see SiblingNames::fd()), and their names in it: no link
// on the way is followed, and the folder stays the one opened at the start.

// 1 when something is at name in folder (links not followed), 0 when nothing
// is, -1 with errno when that cannot be told (a name too long, no right to
// look).
int presence(int folder, const std::string& name);

// True when name in folder (links not followed) is the file open on fd.
bool namesFile(int folder, const std::string& name, int fd);

// What is at name in folder instead of a plain file (a regular file of one
// name), for a message: "is a symbolic link to X, which this run does not
// follow", "is a folder, not a file", "is a special file, not a file", "is a
// file with 2 names (hard links), whose other names this run would write
// through". Empty for a plain file or nothing.
std::string notAPlainFile(int folder, const std::string& name);

// A user for a message: "root", "the user anna", "the user with the id 4711".
std::string userText(uid_t user);

// A path as a word of a shell command: as it is when it holds only
// characters that no shell takes apart, else in single quotes; bytes that
// are not UTF-8 written by printf ("$(printf '\377')").
std::string shellWord(const std::string& path);

// The command that moves the folder at from to the name to (both as the
// messages name them, made absolute), refused once something is at to
// again: "mv -T /data/out.model.removing-node7-4711 /data/out.model".
std::string moveBackCommand(const std::string& from, const std::string& to);

// True when the folder open on fd (also O_PATH), which this process has just
// made, is still this process's user's, status as fstat told of it: it shows
// this user as its owner; or, where it shows another, its file system keeps
// no owners and no modes (NTFS through ntfs-3g, exFAT, mounted without
// permission masks), as a change of its mode, which the call takes, does
// not take effect. (Where it does take effect, the mode is set back.)
bool ownFolder(int fd, const struct stat& status);

// Sets the mode of the file open on fd (also with O_PATH, through
// /proc/self/fd). 0, or the error.
int setMode(int fd, mode_t mode);

// renameat2 with flags within folder; 0, or -1 with errno.
int renameWithFlags(int folder, const std::string& from, const std::string& to, unsigned int flags);

// A rename within folder, without replacing an existing target (what is at a
// name the run takes is never removed so), for one of the steps of putting a
// model in place whose failure a test gives (ModelDirectoryFaults): the
// previous model to the name under which it is kept (keepError), the new
// model to the model's name (placeError), the previous model back
// (undoError); else none. 0, or -1 with errno.
enum class Move { Plain, Keep, Place, Undo };
int renameFor(Move move, int folder, const std::string& from, const std::string& to);

// What renameOpened and exchangeOpened return (with errno EBUSY) where
// another entry took the name of the entry opened: also one that gave it
// back since, which the kernel's EBUSY (a mount point) does not tell.
constexpr int kNameTaken = -2;

// A rename of the entry opened as from (see foldertree::OpenEntry) to the
// name to in its folder, without replacing an existing target, for move as
// renameFor: taken only while from's name still leads to what was opened,
// and where another entry took that name just before the rename, that entry
// is put back and the rename fails. 0, kNameTaken, or -1 with errno.
int renameOpened(Move move, const foldertree::OpenEntry& from, const std::string& to);

// An exchange of the names of the entry opened as from and of to in its
// folder (renameat2 with RENAME_EXCHANGE): taken only while from's name still
// leads to what was opened, and where to does not lead to it afterwards
// (another entry took from's name just before the exchange), the exchange is
// taken back and it fails. 0, kNameTaken, or -1 with errno.
int exchangeOpened(const foldertree::OpenEntry& from, const std::string& to);

// The errors of renameat2 on a file system (or a kernel) without its flags.
bool flagsRefused(int error);

// rename within folder without replacing an existing target; 0, or -1 with
// errno.
int renameNoReplace(int folder, const std::string& from, const std::string& to);

// Takes an exclusive lock on the file open on fd (flock, which also a
// descriptor open for reading takes), without waiting; 0, or -1 with errno
// (EWOULDBLOCK: another holds it).
int lockFile(int fd);

// A number of bytes for a message: "512 bytes", "3.4 KiB", "12.0 MiB",
// "1.5 GiB" (steps of 1024), to a tenth.
std::string sizeText(std::uintmax_t bytes);

// The size of the files below folder (links not followed) for a message
// (sizeText), "at least ..." when a part of it cannot be looked at.
std::string folderSizeText(const std::string& folder);
// The bytes of the files below folder (links not followed) added to bytes;
// false when a part of it cannot be looked at (bytes then counts the rest).
bool filesSize(const std::string& folder, std::uintmax_t& bytes);

// Flushes the file or folder open on fd to disk (with dataOnly, its data
// and what is needed to read them back: fdatasync). 0, also where the file
// system cannot flush it, or the error.
int flush(int fd, bool dataOnly);

// Flushes every file and folder of the tree of the folder open on fd (also
// O_PATH) to disk, path naming it in the texts. Every entry is opened from
// the folder open that holds it, no link followed (a link or a special file
// is not flushed). The flushes run on all threads: the file system then
// writes its journal for many of them at once. Empty, or the text of the
// first failure, in the order of the entries.
std::string flushTree(int fd, const std::string& path);

// Gives the folder open on fd (also O_PATH) the mode, through a descriptor
// of its own opened from fd, and flushes it to disk. 0, or the error.
int setFolderMode(int fd, mode_t mode);

// Flushes the folder open on folder, which holds the model directory, after
// a rename in it, so that the rename lasts; where this user may not read
// that folder, the file system, through entry, the entry renamed in it. 0,
// or the error.
int syncHoldingFolder(int folder, const std::string& entry);

// visit(path, status, error) for every entry of folder but "." and "..",
// with its status as lstat gives it (error: lstat's errno, 0 when status
// holds), until visit returns false. False, with errno, when the folder
// cannot be listed.
template <typename Visit>
bool listFolder(const std::string& folder, Visit visit)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return false;
    while (struct dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat status = {};
        const int error = ::lstat(path.c_str(), &status) != 0 ? errno : 0;
        if (!visit(path, status, error))
            break;
    }
    ::closedir(listing);
    return true;
}

} // namespace modeldir
