/*
 * Measures what the process holds and finds the limit that leaves it the least room. processMemory
 * turns the sizes in /proc/self/status into bytes. memoryRoom starts from the physical memory
 * against the resident set, then weighs the address-space limit against the mapped size and each
 * cgroup limit against the anonymous memory, and keeps the smallest room.
 */
#include "brindle/memorycheck/MemoryRoom.h"

#include "brindle/memorycheck/CgroupLimits.h"
#include "brindle/memorycheck/SystemFiles.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

ProcessMemory processMemory()
{
    // "VmSize:   123456 kB" and so on; RssShmem: the resident pages of shared
    // memory (tmpfs and System V segments included) the process maps. Read
    // with the system calls alone: it is read at every memory check.
    ProcessMemory memory;
    const SystemFile status("/proc/self/status");
    const std::pair<std::string_view, std::uint64_t*> fields[] = {
        {"VmSize:", &memory.mapped},   {"VmRSS:", &memory.resident}, {"RssAnon:", &memory.anonymous},
        {"RssShmem:", &memory.shared}, {"VmSwap:", &memory.swapped},
    };
    // The kernel lists the keys in the order given here, so each search starts where the previous
    // line ended.
    std::size_t from = 0;
    for (const auto& [key, field] : fields) {
        const std::optional<std::string_view> line = lineAfter(status.text(), key, from);
        if (!line)
            continue;
        std::uint64_t kib = 0;
        bool digits = false;
        // Takes the first run of digits and stops at the character after it: "   123456 kB" gives
        // 123456 KiB, stored as 126418944 bytes.
        for (const char c : *line) {
            if (c >= '0' && c <= '9') {
                kib = kib * 10 + static_cast<std::uint64_t>(c - '0');
                digits = true;
            } else if (digits) {
                break;
            }
        }
        // A key that is absent or has no digits leaves its field at 0.
        if (digits)
            *field = kib * 1024;
    }
    return memory;
}

MemoryRoom memoryRoom(const std::string& root)
{
    const ProcessMemory process = processMemory();
    MemoryRoom tightest;
    // Starts unlimited, so that where sysconf cannot report the physical memory, any later limit
    // is tighter.
    tightest.limit = std::numeric_limits<std::uint64_t>::max();
    tightest.held = process.resident;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        tightest.limit = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        MemoryRoom room;
        room.kind = MemoryRoom::Kind::AddressSpace;
        room.limit = static_cast<std::uint64_t>(limit.rlim_cur);
        room.held = process.mapped;
        // Strictly less, so of two equal rooms the earlier one stays.
        if (room.room() < tightest.room())
            tightest = room;
    }
    for (const MemoryLimit& cgroup : memoryLimits(root)) {
        // What the cgroup is charged holds this process's share of it too:
        // the rest is the others'.
        MemoryRoom room;
        room.kind = MemoryRoom::Kind::Cgroup;
        room.limit = cgroup.bytes;
        // Swapped-out memory counts only where the cgroup's limit covers swap.
        room.held = process.anonymous + (cgroup.withSwap ? process.swapped : 0);
        room.file = cgroup.file;
        room.key = cgroup.key;
        if (cgroup.charge) {
            const std::uint64_t charged = cgroup.charge->anonymous + cgroup.charge->swapped;
            // Clamped at 0: with 5 GiB charged and 3 GiB held here, others is 2 GiB; with less
            // charged than held, none.
            room.others = charged > room.held ? charged - room.held : 0;
            room.shared = cgroup.charge->shared;
        }
        if (room.room() < tightest.room())
            tightest = room;
    }
    return tightest;
}
