#pragma once
// Removal of a previous model directory, copying of files and directory
// trees, and where a path lies.

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>

// Removes whatever exists under that name (a directory with everything in it,
// or a file), after checking that it can be moved and that all of it can be
// removed: nothing is removed before that is known. 0 when nothing of that
// name exists or it was removed; 1 after a failure reported through
// reportError.
int removeExistingDirectory(boost::filesystem::path directory);

// The longest name the file systems of Linux allow for an entry of a folder
// (NAME_MAX); a file system may allow fewer (longestEntryNameIn).
constexpr std::size_t longestEntryName = 255;

// The longest name the file system of the folder allows for an entry
// (pathconf's _PC_NAME_MAX), or longestEntryName when it does not say.
std::size_t longestEntryNameIn(const std::string& folder);

// The start of the names of entries beside an entry called name, each being
// this stem followed by a tag of at most longestTag bytes: name itself where
// that fits in longestName bytes. Otherwise name cut to whole UTF-8
// characters, followed by "~" and 16 hexadecimal digits of a hash of the
// whole name (so that different names still give different stems), just
// short enough.
std::string siblingStem(const std::string& name, std::size_t longestTag, std::size_t longestName = longestEntryName);

// Copies the source directory tree into a new destination directory, entries
// in name order. Reports on standard output only. 0 on success, 1 otherwise.
int copyDirectory(const boost::filesystem::path& source, const boost::filesystem::path& destination);

// Copies the regular file from to the path to, byte for byte, with the
// permission bits of from. With overwrite an existing file at to is replaced,
// without it an existing to fails the copy. This process reads and writes the
// bytes itself, so the copy works between two file systems (where the
// kernel's own copy refuses). A failure throws
// boost::filesystem::filesystem_error naming the operation, the system's
// reason and both paths; a target that the copy created is removed again.
// A source that is not a regular file (a folder, a FIFO) fails at once. The
// target is opened through Common/OutputFiles.h.
void copyFile(const boost::filesystem::path& from, const boost::filesystem::path& to, bool overwrite);

// True when removing directory (with everything below it, links removed as
// links) takes path away: when path, or a link on its way, is directory or
// lies below it, or when path leads there once its links are followed. Only
// the last element of directory is taken as it stands, since a link there is
// what the removal removes. False when path or directory is missing.
bool liesWithin(const boost::filesystem::path& path, const boost::filesystem::path& directory);

// The quoted form of a path in messages: in double quotes, with '&' put before
// every '"' and '&' inside.
std::string quotedPath(const boost::filesystem::path& path);
