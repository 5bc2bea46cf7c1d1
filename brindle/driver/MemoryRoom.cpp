/*
 * Finds which memory limit leaves this process the least room: physical memory, the address-space
 * rlimit, or each cgroup limit that memoryLimits reports. processMemory reads the process's own
 * figures once, and memoryRoom measures each limit against the matching figure, keeping the
 * candidate with the smallest room().
 */
#include "brindle/driver/MemoryRoom.h"

#include "brindle/driver/CgroupLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <optional>
#include <vector>

ProcessMemory processMemory()
{
    // "VmSize:   123456 kB" and so on; RssShmem: the resident pages of shared
    // memory (tmpfs and System V segments included) the process maps.
    ProcessMemory memory;
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (status >> key) {
        std::uint64_t* field = key == "VmSize:"     ? &memory.mapped
                               : key == "VmRSS:"    ? &memory.resident
                               : key == "RssAnon:"  ? &memory.anonymous
                               : key == "RssShmem:" ? &memory.shared
                               : key == "VmSwap:"   ? &memory.swapped
                                                    : nullptr;
        // Values are read as kB and turned into bytes; "VmRSS: 2048 kB" gives 2097152. The unit
        // word is read but not checked.
        if (field != nullptr && status >> kib >> unit)
            *field = kib * 1024;
        // Skips the rest of the line so the next read starts at a key, whether or not the key was
        // known.
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return memory;
}

MemoryRoom memoryRoom(const std::string& root)
{
    const ProcessMemory process = processMemory();
    MemoryRoom tightest;
    // If sysconf fails, physical memory stays at the maximum and counts as unlimited.
    tightest.limit = std::numeric_limits<std::uint64_t>::max();
    tightest.held = process.resident;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        tightest.limit = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    rlimit limit{};
    // The address-space limit is measured against the mapped size (VmSize), not the resident size.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        MemoryRoom room;
        room.kind = MemoryRoom::Kind::AddressSpace;
        room.limit = static_cast<std::uint64_t>(limit.rlim_cur);
        room.held = process.mapped;
        // A strict comparison, so on a tie the earlier candidate stays.
        if (room.room() < tightest.room())
            tightest = room;
    }
    for (const MemoryLimit& cgroup : memoryLimits(root)) {
        // What the cgroup is charged holds this process's share of it too:
        // the rest is the others'.
        MemoryRoom room;
        room.kind = MemoryRoom::Kind::Cgroup;
        room.limit = cgroup.bytes;
        room.held = process.anonymous + (cgroup.withSwap ? process.swapped : 0);
        room.file = cgroup.file;
        if (const std::optional<CgroupCharge> charge = cgroupCharge(cgroup, root)) {
            const std::uint64_t charged = charge->anonymous + charge->swapped;
            // Charged 900 MB with held 300 MB gives others 600 MB; when held exceeds charged,
            // others is 0.
            room.others = charged > room.held ? charged - room.held : 0;
            room.shared = charge->shared;
        }
        if (room.room() < tightest.room())
            tightest = room;
    }
    return tightest;
}
