#pragma once
// A user namespace with the maps a container runtime writes (rootless:
// "0 100000 65536"), made for a test: a child process enters a namespace of
// its own, this process (which must have the rights to, as root) writes its
// maps, and the child becomes the first user and group of the maps (root of
// the namespace where they start at 0; 65534 for "65534 0 1", as unshare
// --map-user=65534 maps this process's user) and runs body.

#include <functional>
#include <string>

namespace e2e {

// Writes text into a file of the kernel's that exists (a map of a user
// namespace, setgroups) in one write, as such a file takes it: false where
// it cannot.
bool writeKernelFile(const std::string& path, const std::string& text);

// The exit status of body's child (128 plus the signal that ended it); 125
// when the namespace cannot be made or the child cannot become its root.
int inMappedNamespace(const std::string& uidMap, const std::string& gidMap, const std::function<int()>& body);

} // namespace e2e
