#pragma once
// The room the run has for memory: of the limits on what it may hold, the one
// that leaves the least, and what is held against it. A run that needs more
// than a cgroup's limit allows is ended by the kernel without a word; the
// memory check of the build (MemoryCheck.h) weighs what the steps still to
// come need against this room.
//
// The limits: the physical memory of the machine, the address-space limit
// (ulimit -v), and every memory limit of the cgroups from the process's own
// one up to the root (CgroupLimits.h). A cgroup's limit is shared by all the
// cgroups below it: the room under it is the limit less what that cgroup is
// charged, which counts this process and every other process below it. Under
// a v1 limit of memory and swap (memory.memsw.limit_in_bytes) what is swapped
// out is charged too. Swap that a limit does not count is not counted on: a
// run whose memory goes to swap goes on, but slowly. A v1 limit that no
// mount shows, which the kernel states in the memory.stat of the process's
// own cgroup, is weighed with what that cgroup is charged: the others under
// it are not seen.

#include <cstdint>
#include <string>

// What this process holds, from /proc/self/status.
struct ProcessMemory {
    std::uint64_t resident = 0;  // resident set: anonymous memory, shared memory and the pages of mapped files
    std::uint64_t anonymous = 0; // the anonymous part of it
    std::uint64_t shared = 0;    // the shared memory part of it (also charged as the cgroup's shared memory)
    std::uint64_t swapped = 0;   // anonymous memory swapped out
    std::uint64_t mapped = 0;    // mapped address space
};
ProcessMemory processMemory();

// The tightest limit on the memory of the run, the one that leaves the least
// room, and what is held against it now.
struct MemoryRoom {
    enum class Kind {
        Physical,     // the physical memory of the machine; the resident set holds it
        AddressSpace, // ulimit -v; the mapped address space holds it
        Cgroup,       // a cgroup's memory limit; what it is charged and cannot take back holds it: the
                      // anonymous memory of this process and of the others under the limit, and the
                      // shared memory and tmpfs files (under a limit with swap, what they swapped out too)
    };
    Kind kind = Kind::Physical;
    std::uint64_t limit = 0;
    std::uint64_t held = 0;   // held by this process
    std::uint64_t others = 0; // Cgroup: the anonymous memory of other processes under the limit
    std::uint64_t shared = 0; // Cgroup: the shared memory and tmpfs files charged to the limit
    std::string file;         // Cgroup: the file that sets the limit
    std::string key;          // Cgroup: where file is a memory.stat, the line that states it

    std::uint64_t room() const
    {
        const std::uint64_t used = held + others + shared;
        return limit > used ? limit - used : 0;
    }
};

// Of the physical memory, the address-space limit and every cgroup memory
// limit on the process's path, the one that leaves the least room (of two
// that leave the same, the first: the physical memory, the address space,
// then the cgroups from the process's own one up). root as for
// memoryLimits (the cgroup files only).
MemoryRoom memoryRoom(const std::string& root = "/");
