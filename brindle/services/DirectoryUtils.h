#pragma once
// Removal of a previous model directory and copying of a directory tree.

#include <boost/filesystem/path.hpp>

#include <string>

// Removes whatever exists under that name (a directory with everything in it,
// or a file), after checking that it can be moved. 0 when nothing of that name
// exists or it was removed; 1 after a failure reported through reportError.
int removeExistingDirectory(boost::filesystem::path directory);

// Copies the source directory tree into a new destination directory, entries
// in name order. Reports on standard output only. 0 on success, 1 otherwise.
int copyDirectory(const boost::filesystem::path& source, const boost::filesystem::path& destination);

// The quoted form of a path in messages: in double quotes, with '&' put before
// every '"' and '&' inside.
std::string quotedPath(const boost::filesystem::path& path);
