#include "brindle/driver/CgroupLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace {

using Wide = unsigned __int128;

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

bool contains(const std::vector<std::string>& items, const std::string& item)
{
    for (const std::string& i : items) {
        if (i == item)
            return true;
    }
    return false;
}

// The first line of a file, empty when it cannot be read.
std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A decimal number that fills the text (surrounding blanks aside).
std::optional<std::uint64_t> decimalNumber(const std::string& text)
{
    std::istringstream in(text);
    std::string word, rest;
    if (!(in >> word) || (in >> rest) || word.empty() || word.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// A positive one.
std::optional<std::uint64_t> positiveNumber(const std::string& text)
{
    const std::optional<std::uint64_t> value = decimalNumber(text);
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

// Mount points in /proc/self/mountinfo write a blank, a tab, a line break and
// a backslash as octal escapes.
std::string unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

struct Mount {
    std::string root;  // the cgroup mounted there
    std::string point; // where
    std::string type;  // "cgroup" or "cgroup2"
    std::vector<std::string> options;
};

std::vector<Mount> cgroupMounts(const std::string& root)
{
    std::vector<Mount> mounts;
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root point options [optional fields] - type source super-options
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream head(line.substr(0, dash));
        std::istringstream tail(line.substr(dash + 3));
        std::string id, parent, device, mountRoot, point, type, source, superOptions;
        if (!(head >> id >> parent >> device >> mountRoot >> point) || !(tail >> type >> source >> superOptions))
            continue;
        if (type != "cgroup" && type != "cgroup2")
            continue;
        mounts.push_back({unescaped(mountRoot), unescaped(point), type, split(superOptions, ',')});
    }
    return mounts;
}

// The part of a cgroup's path below a mount's root ("" for the root itself),
// or none when the cgroup is not below it.
std::optional<std::string> below(const std::string& path, const std::string& root)
{
    if (root == "/")
        return path == "/" ? std::string() : path;
    if (path == root)
        return std::string();
    if (path.compare(0, root.size(), root) == 0 && path.size() > root.size() && path[root.size()] == '/')
        return path.substr(root.size());
    return std::nullopt;
}

// The tightest limit of the cgroups of the process and those above them, in
// the v2 hierarchy and the v1 hierarchies of the controller. limitOf(folder,
// version2) reads the limit one cgroup folder sets (as the process sees it,
// without root), if any; tighter(a, b) is true when a limits more than b.
template <typename Limit, typename LimitOf, typename Tighter>
std::optional<Limit> tightestLimit(const std::string& rootFolder, const std::string& controller, LimitOf limitOf,
                                   Tighter tighter)
{
    // The prefix of every path read: none for "/" itself.
    std::string root = rootFolder;
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    const std::vector<Mount> mounts = cgroupMounts(root);
    std::optional<Limit> tightest;
    std::ifstream in(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // id:controllers:path; cgroup v2 has the line 0::path.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first);
        const std::vector<std::string> controllers = split(line.substr(first + 1, second - first - 1), ',');
        const std::string path = line.substr(second + 1);
        const bool version2 = id == "0" && controllers.empty();
        if (!version2 && !contains(controllers, controller))
            continue;
        // The mount of the hierarchy that shows the most of it.
        const Mount* mount = nullptr;
        std::string relative;
        for (const Mount& m : mounts) {
            if (version2 ? m.type != "cgroup2" : m.type != "cgroup" || !contains(m.options, controller))
                continue;
            const std::optional<std::string> part = below(path, m.root);
            if (part && (mount == nullptr || m.root.size() > mount->root.size())) {
                mount = &m;
                relative = *part;
            }
        }
        if (mount == nullptr)
            continue;
        // The cgroup and every one above it, up to the mount.
        const std::string point = mount->point == "/" ? std::string() : mount->point;
        while (true) {
            const std::optional<Limit> limit = limitOf(root, point + relative, version2);
            if (limit && (!tightest || tighter(*limit, *tightest)))
                tightest = limit;
            if (relative.empty())
                break;
            relative.erase(relative.rfind('/'));
        }
    }
    return tightest;
}

// The quota one cgroup folder sets, if any.
std::optional<CpuQuota> quotaOf(const std::string& root, const std::string& folder, bool version2)
{
    CpuQuota quota;
    if (version2) {
        // "max 100000" (no limit) or "<quota> <period>".
        const std::vector<std::string> words = split(firstLine(root + folder + "/cpu.max"), ' ');
        if (words.size() != 2)
            return std::nullopt;
        const std::optional<std::uint64_t> q = positiveNumber(words[0]), p = positiveNumber(words[1]);
        if (!q || !p)
            return std::nullopt;
        quota.quota = *q;
        quota.period = *p;
        quota.file = folder + "/cpu.max";
    } else {
        // -1: no limit.
        const std::optional<std::uint64_t> q = positiveNumber(firstLine(root + folder + "/cpu.cfs_quota_us"));
        const std::optional<std::uint64_t> p = positiveNumber(firstLine(root + folder + "/cpu.cfs_period_us"));
        if (!q || !p)
            return std::nullopt;
        quota.quota = *q;
        quota.period = *p;
        quota.file = folder + "/cpu.cfs_quota_us";
    }
    return quota;
}

// The memory limit one cgroup folder sets, if any: v2 writes "max" for none,
// v1 the largest number of pages it counts (near 2^63 bytes).
std::optional<MemoryLimit> memoryLimitOf(const std::string& root, const std::string& folder, bool version2)
{
    const std::string file = folder + (version2 ? "/memory.max" : "/memory.limit_in_bytes");
    const std::optional<std::uint64_t> bytes = positiveNumber(firstLine(root + file));
    if (!bytes || *bytes > (std::uint64_t(1) << 62))
        return std::nullopt;
    return MemoryLimit{*bytes, file, folder, version2};
}

} // namespace

int CpuQuota::threads() const
{
    const Wide whole = (Wide(quota) + period - 1) / period;
    return whole > Wide(INT_MAX) ? INT_MAX : static_cast<int>(std::max<Wide>(whole, 1));
}

std::string CpuQuota::cpusText() const
{
    const Wide thousandths = (Wide(quota) * 1000 + period - 1) / period;
    std::string text = std::to_string(static_cast<unsigned long long>(thousandths / 1000));
    unsigned fraction = static_cast<unsigned>(thousandths % 1000);
    if (fraction != 0) {
        std::string digits = std::to_string(fraction + 1000).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

std::optional<CpuQuota> cpuQuota(const std::string& root)
{
    return tightestLimit<CpuQuota>(root, "cpu", quotaOf, [](const CpuQuota& a, const CpuQuota& b) {
        return Wide(a.quota) * b.period < Wide(b.quota) * a.period;
    });
}

std::optional<MemoryLimit> memoryLimit(const std::string& root)
{
    return tightestLimit<MemoryLimit>(root, "memory", memoryLimitOf,
                                      [](const MemoryLimit& a, const MemoryLimit& b) { return a.bytes < b.bytes; });
}

std::optional<CgroupCharge> cgroupCharge(const MemoryLimit& limit, const std::string& root)
{
    std::string prefix = root;
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    std::ifstream in(prefix + limit.folder + "/memory.stat");
    const std::string anonymousKey = limit.version2 ? "anon" : "total_rss";
    const std::string sharedKey = limit.version2 ? "shmem" : "total_shmem";
    std::optional<std::uint64_t> anonymous, shared;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string key = line.substr(0, blank);
        if (key == anonymousKey)
            anonymous = decimalNumber(line.substr(blank + 1));
        else if (key == sharedKey)
            shared = decimalNumber(line.substr(blank + 1));
    }
    if (!anonymous)
        return std::nullopt;
    return CgroupCharge{*anonymous, shared.value_or(0)};
}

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
                                                    : nullptr;
        if (field != nullptr && status >> kib >> unit)
            *field = kib * 1024;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return memory;
}

MemoryRoom memoryRoom(const std::string& root)
{
    const ProcessMemory process = processMemory();
    MemoryRoom tightest;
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
        if (room.room() < tightest.room())
            tightest = room;
    }
    if (const std::optional<MemoryLimit> cgroup = memoryLimit(root)) {
        MemoryRoom room;
        room.kind = MemoryRoom::Kind::Cgroup;
        room.limit = cgroup->bytes;
        room.held = process.anonymous;
        room.file = cgroup->file;
        if (const std::optional<CgroupCharge> charge = cgroupCharge(*cgroup, root)) {
            room.others = charge->anonymous > process.anonymous ? charge->anonymous - process.anonymous : 0;
            room.shared = charge->shared;
        }
        if (room.room() < tightest.room())
            tightest = room;
    }
    return tightest;
}
