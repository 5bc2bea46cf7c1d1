#pragma once
// Inputs are opened only when they are regular files (or links to regular
// files): opening a FIFO waits for a writer for ever, and a folder or a device
// holds no file to read.

#include <string>

// True when something exists at path that is no regular file once links are
// followed: a folder, a FIFO, a socket or a device. A missing path (a broken
// link too) gives false: whoever opens it reports it as missing.
bool isNonRegularFile(const std::string& path);

// The message for such an input: what (for example "The class table"), then
// " is not a regular file: " and the path.
std::string notRegularFileText(const std::string& what, const std::string& path);
