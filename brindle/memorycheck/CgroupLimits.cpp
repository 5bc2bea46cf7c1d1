#include "brindle/memorycheck/CgroupLimits.h"

#include "brindle/memorycheck/SystemFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Wide = unsigned __int128;

// Whether a list of items parted by separator holds item.
bool listHolds(std::string_view list, std::string_view item, char separator)
{
    while (true) {
        const std::size_t end = std::min(list.find(separator), list.size());
        if (list.substr(0, end) == item)
            return true;
        if (end == list.size())
            return false;
        list.remove_prefix(end + 1);
    }
}

// The next word of text parted by blanks, taken off its front.
std::string_view nextWord(std::string_view& text)
{
    const std::size_t start = std::min(text.find_first_not_of(" \t"), text.size());
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

// The first line of a file (of its first MiB), empty when it cannot be
// read. The cgroup files of one value are short: read into a buffer of its
// own (the memory check reads them at each of its checks).
class FirstLine {
public:
    explicit FirstLine(const std::string& path) : file_(path)
    {
        const std::string_view text = file_.text();
        line_ = text.substr(0, std::min(text.find('\n'), text.size()));
    }
    std::string_view text() const { return line_; }

private:
    SystemFile file_;
    std::string_view line_;
};

// A decimal number that fills the text (surrounding blanks aside).
std::optional<std::uint64_t> decimalNumber(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0, end = text.size();
    while (at < end && blank(text[at]))
        ++at;
    while (end > at && blank(text[end - 1]))
        --end;
    if (at == end || end - at > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (; at < end; ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// A positive one.
std::optional<std::uint64_t> positiveNumber(std::string_view text)
{
    const std::optional<std::uint64_t> value = decimalNumber(text);
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

// Mount points in /proc/self/mountinfo write a blank, a tab, a line break and
// a backslash as octal escapes.
std::string unescaped(std::string_view field)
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
    std::string options; // the super options, parted by commas
};

std::vector<Mount> cgroupMounts(const std::string& root)
{
    std::vector<Mount> mounts;
    const std::string text = systemFileText(root + "/proc/self/mountinfo");
    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        // id parent major:minor root point options [optional fields] - type source super-options
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        std::string_view head = line.substr(0, dash), tail = line.substr(dash + 3);
        nextWord(head);
        nextWord(head);
        nextWord(head);
        const std::string_view mountRoot = nextWord(head), point = nextWord(head);
        const std::string_view type = nextWord(tail);
        nextWord(tail);
        const std::string_view superOptions = nextWord(tail);
        if (point.empty() || superOptions.empty() || (type != "cgroup" && type != "cgroup2"))
            continue;
        mounts.push_back({unescaped(mountRoot), unescaped(point), std::string(type), std::string(superOptions)});
    }
    return mounts;
}

// The leading ".." of a path relative to the root of the cgroup namespace
// (how far above that root it starts), and the path after them.
std::pair<std::size_t, std::string_view> abovePart(std::string_view path)
{
    std::size_t ups = 0;
    while (path.substr(0, 3) == "/.." && (path.size() == 3 || path[3] == '/')) {
        ++ups;
        path.remove_prefix(3);
    }
    return {ups, path};
}

// The part of a cgroup's path below a mount's root ("" for the root itself),
// or none when the cgroup is not below it (one above the root of the
// namespace is not below one at or below it).
std::optional<std::string> below(const std::string& path, const std::string& root)
{
    std::optional<std::string> part;
    if (root == "/")
        part = path == "/" ? std::string() : path;
    else if (path == root)
        part = std::string();
    else if (path.compare(0, root.size(), root) == 0 && path.size() > root.size() && path[root.size()] == '/')
        part = path.substr(root.size());
    if (part && abovePart(*part).first > 0)
        return std::nullopt;
    return part;
}

// A mount point and a path below it, as one path.
std::string joined(const std::string& point, const std::string& relative)
{
    return (point == "/" ? std::string() : point) + relative;
}

// Whether path lies at or below folder.
bool within(const std::string& path, const std::string& folder)
{
    return folder == "/" || path == folder ||
           (path.compare(0, folder.size(), folder) == 0 && path.size() > folder.size() && path[folder.size()] == '/');
}

// Whether folder, a path through mounts[at], is covered by a cgroup mount
// made after it at or below that mount's point, on the way to the folder
// (the job's cgroup mounted again over the hierarchy's mount): the folder
// there is another. /proc/self/mountinfo lists the mounts in the order they
// were made.
bool covered(const std::vector<Mount>& mounts, std::size_t at, const std::string& folder)
{
    for (std::size_t k = at + 1; k < mounts.size(); ++k) {
        const std::string& point = mounts[k].point;
        if (within(point, mounts[at].point) && within(folder, point))
            return true;
    }
    return false;
}

// The cgroups of the process in one hierarchy: its own first, then every one
// above it up to the root that a mount shows, as the process sees them
// (without the root prefix).
struct CgroupPath {
    bool version2 = false;
    std::string controllers; // v1: those of the hierarchy, e.g. "cpu,cpuacct"
    bool ownShown = false;   // folders[0] is the process's own cgroup
    std::vector<std::string> folders;
    // Where a mount shows the hierarchy from above the root of the process's
    // cgroup namespace and the process's cgroup was not found below it: that
    // mount's point. No limit of the hierarchy can then be seen.
    std::string unfound;

    bool holds(std::string_view controller) const { return version2 || listHolds(controllers, controller, ','); }
};

// Whether a cgroup.procs text lists the process pid, one id a line.
bool listsProcess(std::string_view procs, std::string_view pid)
{
    for (std::size_t at = 0; at < procs.size();) {
        const std::size_t end = std::min(procs.find('\n', at), procs.size());
        if (procs.substr(at, end - at) == pid)
            return true;
        at = end + 1;
    }
    return false;
}

// The cgroups of the process in one hierarchy: through the mounts that show
// them, or where the process's cgroup namespace is rooted below the root of
// every mount of it that holds the cgroup, by a search.
CgroupPath cgroupPath(const std::string& prefix, const std::vector<Mount>& mounts, bool version2,
                      std::string_view controllers, const std::string& path)
{
    const auto ofHierarchy = [&](const Mount& m) {
        if (version2)
            return m.type == "cgroup2";
        if (m.type != "cgroup")
            return false;
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::size_t end = std::min(rest.find(','), rest.size());
            if (!listHolds(m.options, rest.substr(0, end), ','))
                return false;
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        return true;
    };
    // Every cgroup from the process's own one up to the root, each read
    // through a mount of the hierarchy that shows it: of several, the one
    // whose root is shortest, which shows the most. A job manager or a
    // container runtime may mount the job's own cgroup a second time (a
    // bind mount of it), which hides every cgroup above it; a mount covered
    // by another one at or above the folder shows nothing there. Cgroups
    // that no mount shows are not read.
    CgroupPath cgroups;
    cgroups.version2 = version2;
    cgroups.controllers = std::string(controllers);
    std::string cgroup = path;
    while (true) {
        const Mount* mount = nullptr;
        std::string relative;
        for (std::size_t k = 0; k < mounts.size(); ++k) {
            const Mount& m = mounts[k];
            if (!ofHierarchy(m))
                continue;
            const std::optional<std::string> part = below(cgroup, m.root);
            if (!part || (mount != nullptr && m.root.size() >= mount->root.size()) ||
                covered(mounts, k, joined(m.point, *part)))
                continue;
            mount = &m;
            relative = *part;
        }
        if (mount != nullptr) {
            cgroups.ownShown = cgroups.ownShown || cgroup == path;
            cgroups.folders.push_back(joined(mount->point, relative));
        }
        // Up to the root, or to the first cgroup above the namespace's root
        // (whose name it does not show).
        if (cgroup == "/" || cgroup.rfind('/') == std::string::npos ||
            cgroup.compare(cgroup.rfind('/'), std::string::npos, "/..") == 0)
            break;
        cgroup.erase(cgroup.rfind('/'));
        if (cgroup.empty())
            cgroup = "/";
    }
    if (cgroups.ownShown)
        return cgroups;
    // A cgroup namespace rooted below the root of the hierarchy's mount, which
    // was left as it was (unshare --cgroup without a mount of its own): the
    // mount's root reads "/.." once for every cgroup between it and the
    // namespace's root, the process's cgroup "/" at that root. The process's
    // cgroup lies in the mount all the same, at a level the two tell; of
    // several such mounts, the one whose root lies highest shows the most.
    const auto [pathUps, rest] = abovePart(path);
    if (rest.find("/..") != std::string_view::npos)
        return cgroups;
    std::size_t levels = 0;
    const Mount* mount = nullptr;
    for (std::size_t k = 0; k < mounts.size(); ++k) {
        const auto [rootUps, rootRest] = abovePart(mounts[k].root);
        if (ofHierarchy(mounts[k]) && rootRest.empty() && rootUps > pathUps && rootUps - pathUps > levels &&
            !covered(mounts, k, mounts[k].point)) {
            mount = &mounts[k];
            levels = rootUps - pathUps;
        }
    }
    if (mount == nullptr)
        return cgroups;
    const std::string top = prefix + joined(mount->point, "");
    const std::optional<std::string> own = ownCgroupBelow(top.empty() ? "/" : top, levels,
                                                          rest == "/" ? std::string() : std::string(rest), version2);
    if (!own) {
        cgroups.unfound = mount->point;
        return cgroups;
    }
    // Its cgroup and every one above it up to the mount's root.
    cgroups.folders.clear();
    cgroups.ownShown = true;
    for (std::string relative = *own;; relative.erase(relative.rfind('/'))) {
        cgroups.folders.push_back(joined(mount->point, relative));
        if (relative.empty())
            break;
    }
    return cgroups;
}

// The paths of the process in the v2 hierarchy and the v1 hierarchies of
// the memory and the cpu controllers: one discovery for the CPU quota and the
// memory limits. root: the prefix of every path read, none for "/" itself.
std::shared_ptr<const std::vector<CgroupPath>> cgroupPaths(const std::string& root)
{
    // The process's own mounts of the hierarchies are read once: the memory
    // check looks for its cgroups at each of its checks, and the hierarchies
    // are mounted before a program starts. The cgroups it is in are read
    // each time; while they stay those it was in before, so do their paths,
    // which are kept. Another root (a folder of files that stands for "/")
    // is read each time.
    static const std::vector<Mount> ownMounts = cgroupMounts("");
    static std::mutex foundLock;
    static std::string foundText;
    static std::shared_ptr<const std::vector<CgroupPath>> found;
    const std::string text = systemFileText(root + "/proc/self/cgroup");
    if (root.empty()) {
        const std::lock_guard<std::mutex> hold(foundLock);
        if (found && foundText == text)
            return found;
    }
    const std::vector<Mount> otherMounts = root.empty() ? std::vector<Mount>() : cgroupMounts(root);
    const std::vector<Mount>& mounts = root.empty() ? ownMounts : otherMounts;
    auto paths = std::make_shared<std::vector<CgroupPath>>();
    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        // id:controllers:path; cgroup v2 has the line 0::path.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const bool version2 = line.substr(0, first) == "0" && controllers.empty();
        if (!version2 && !listHolds(controllers, "memory", ',') && !listHolds(controllers, "cpu", ','))
            continue;
        CgroupPath cgroups = cgroupPath(root, mounts, version2, controllers, std::string(line.substr(second + 1)));
        if (!cgroups.folders.empty() || !cgroups.unfound.empty())
            paths->push_back(std::move(cgroups));
    }
    if (root.empty()) {
        const std::lock_guard<std::mutex> hold(foundLock);
        foundText = text;
        found = paths;
    }
    return paths;
}

// root without the slashes it ends in: "" for "/".
std::string prefixOf(const std::string& root)
{
    std::string prefix = root;
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    return prefix;
}

// The quota one cgroup folder sets, if any.
std::optional<CpuQuota> quotaOf(const std::string& root, const std::string& folder, bool version2)
{
    CpuQuota quota;
    if (version2) {
        // "max 100000" (no limit) or "<quota> <period>".
        const FirstLine file(root + folder + "/cpu.max");
        const std::string_view line = file.text();
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || line.find(' ', blank + 1) != std::string_view::npos)
            return std::nullopt;
        const std::optional<std::uint64_t> q = positiveNumber(line.substr(0, blank));
        const std::optional<std::uint64_t> p = positiveNumber(line.substr(blank + 1));
        if (!q || !p)
            return std::nullopt;
        quota.quota = *q;
        quota.period = *p;
        quota.file = folder + "/cpu.max";
    } else {
        // -1: no limit.
        const std::optional<std::uint64_t> q = positiveNumber(FirstLine(root + folder + "/cpu.cfs_quota_us").text());
        const std::optional<std::uint64_t> p = positiveNumber(FirstLine(root + folder + "/cpu.cfs_period_us").text());
        if (!q || !p)
            return std::nullopt;
        quota.quota = *q;
        quota.period = *p;
        quota.file = folder + "/cpu.cfs_quota_us";
    }
    return quota;
}

// The memory limit one file of a cgroup folder sets, if any: v2 writes "max"
// for none, v1 the largest number of pages it counts (near 2^63 bytes).
// path: a string to build the file's path in.
std::optional<MemoryLimit> memoryLimitOf(const std::string& root, const std::string& folder, const char* name,
                                         bool version2, bool withSwap, std::string& path)
{
    path.assign(root).append(folder).append("/").append(name);
    const std::optional<std::uint64_t> bytes = positiveNumber(FirstLine(path).text());
    if (!bytes || *bytes > (std::uint64_t(1) << 62))
        return std::nullopt;
    return MemoryLimit{*bytes, folder + "/" + name, folder, version2, withSwap, std::string(), std::nullopt};
}

// The memory.stat files of cgroups, each read once during one reading of
// the limits: the limit the kernel states for the process's own cgroup and
// the charge of every limit of a cgroup come from one text.
class StatFiles {
public:
    explicit StatFiles(const std::string& prefix) : prefix_(prefix) {}
    std::string_view of(const std::string& folder)
    {
        for (const std::unique_ptr<Stat>& stat : read_)
            if (stat->folder == folder)
                return stat->file.text();
        read_.push_back(std::make_unique<Stat>(folder, prefix_ + folder + "/memory.stat"));
        return read_.back()->file.text();
    }

private:
    struct Stat {
        Stat(const std::string& of, const std::string& path) : folder(of), file(path) {}
        std::string folder;
        SystemFile file;
    };
    const std::string& prefix_;
    std::vector<std::unique_ptr<Stat>> read_;
};

// The limit that holds for a v1 cgroup as the kernel works it out, the
// smallest on its path up to the first cgroup not charged for its children,
// from its memory.stat: "hierarchical_memory_limit" and, with swap
// accounting, "hierarchical_memsw_limit". It names limits that no mount
// shows (those above the root of a cgroup namespace, or above a job's
// cgroup mounted over the hierarchy's mount point). Taken where it is below
// every limit of its kind that the walk found.
void addKernelLimits(std::string_view stat, const std::string& folder, std::vector<MemoryLimit>& limits,
                     std::size_t walked)
{
    // The keys, each with the blank that ends it.
    const std::string_view keys[2] = {"hierarchical_memory_limit ", "hierarchical_memsw_limit "};
    std::optional<std::uint64_t> values[2];
    std::size_t from = 0;
    for (int k = 0; k < 2; ++k) {
        const std::optional<std::string_view> after = lineAfter(stat, keys[k], from);
        if (after)
            values[k] = decimalNumber(*after);
    }
    for (const bool withSwap : {false, true}) {
        const std::optional<std::uint64_t> bytes = values[withSwap ? 1 : 0];
        if (!bytes || *bytes == 0 || *bytes > (std::uint64_t(1) << 62))
            continue;
        bool tighter = true;
        for (std::size_t k = walked; k < limits.size(); ++k)
            tighter = tighter && (limits[k].withSwap != withSwap || *bytes < limits[k].bytes);
        if (tighter) {
            const std::string_view key = keys[withSwap ? 1 : 0];
            limits.push_back(MemoryLimit{*bytes, folder + "/memory.stat", folder, false, withSwap,
                                         std::string(key.substr(0, key.size() - 1)), std::nullopt});
        }
    }
}

// What the cgroup of a limit is charged, from the text of its memory.stat:
// "key value" lines, each key once.
std::optional<CgroupCharge> chargeOf(const MemoryLimit& limit, std::string_view stat)
{
    std::size_t from = 0;
    const auto value = [&](std::string_view key) -> std::optional<std::uint64_t> {
        const std::optional<std::string_view> after = lineAfter(stat, key, from);
        return after ? decimalNumber(*after) : std::nullopt;
    };
    const std::optional<std::uint64_t> anonymous = value(limit.version2 ? "anon " : "total_rss ");
    if (!anonymous)
        return std::nullopt;
    const std::optional<std::uint64_t> shared = value(limit.version2 ? "shmem " : "total_shmem ");
    const std::optional<std::uint64_t> swapped = limit.withSwap ? value("total_swap ") : std::nullopt;
    return CgroupCharge{*anonymous, shared.value_or(0), swapped.value_or(0)};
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
    const std::string prefix = prefixOf(root);
    std::optional<CpuQuota> tightest;
    const std::shared_ptr<const std::vector<CgroupPath>> paths = cgroupPaths(prefix);
    for (const CgroupPath& path : *paths) {
        if (!path.holds("cpu"))
            continue;
        for (const std::string& folder : path.folders) {
            const std::optional<CpuQuota> quota = quotaOf(prefix, folder, path.version2);
            if (quota && (!tightest || Wide(quota->quota) * tightest->period < Wide(tightest->quota) * quota->period))
                tightest = quota;
        }
    }
    return tightest;
}

std::vector<MemoryLimit> memoryLimits(const std::string& root)
{
    const std::string prefix = prefixOf(root);
    std::vector<MemoryLimit> limits;
    std::string file;
    StatFiles stats(prefix);
    const std::shared_ptr<const std::vector<CgroupPath>> paths = cgroupPaths(prefix);
    for (const CgroupPath& path : *paths) {
        if (!path.holds("memory"))
            continue;
        const std::size_t walked = limits.size();
        for (std::size_t k = 0; k < path.folders.size(); ++k) {
            const std::string& folder = path.folders[k];
            // A v1 cgroup charged for none of those below it.
            if (!path.version2 && k > 0 &&
                FirstLine(file.assign(prefix).append(folder).append("/memory.use_hierarchy")).text() == "0")
                break;
            if (path.version2) {
                if (std::optional<MemoryLimit> limit = memoryLimitOf(prefix, folder, "memory.max", true, false, file))
                    limits.push_back(std::move(*limit));
                continue;
            }
            if (std::optional<MemoryLimit> limit =
                    memoryLimitOf(prefix, folder, "memory.limit_in_bytes", false, false, file))
                limits.push_back(std::move(*limit));
            if (std::optional<MemoryLimit> limit =
                    memoryLimitOf(prefix, folder, "memory.memsw.limit_in_bytes", false, true, file))
                limits.push_back(std::move(*limit));
        }
        if (!path.version2 && path.ownShown)
            addKernelLimits(stats.of(path.folders.front()), path.folders.front(), limits, walked);
    }
    for (MemoryLimit& limit : limits)
        limit.charge = chargeOf(limit, stats.of(limit.folder));
    return limits;
}

std::optional<CgroupCharge> cgroupCharge(const MemoryLimit& limit, const std::string& root)
{
    const SystemFile stat(prefixOf(root) + limit.folder + "/memory.stat");
    return chargeOf(limit, stat.text());
}

std::optional<std::string> ownCgroupBelow(const std::string& top, std::size_t levels, const std::string& rest,
                                          bool version2, std::size_t entries)
{
    if (levels > kCgroupSearchLevels)
        return std::nullopt;
    const std::string pid = std::to_string(::getpid());
    // Level by level: every folder of a level is listed before the next.
    std::vector<std::pair<std::string, std::size_t>> todo{{std::string(), 0}}; // below top, level
    for (std::size_t next = 0; next < todo.size(); ++next) {
        const auto [folder, level] = todo[next];
        if (level == levels) {
            const SystemFile procs(top + folder + rest + "/cgroup.procs");
            if (listsProcess(procs.text(), pid))
                return folder + rest;
            continue;
        }
        // v2: no process lies below a cgroup that is not populated.
        if (version2 && level > 0) {
            const SystemFile events(top + folder + "/cgroup.events");
            std::size_t from = 0;
            if (lineAfter(events.text(), "populated ", from) == std::string_view("0"))
                continue;
        }
        DIR* dir = ::opendir((top + folder).c_str());
        if (dir == nullptr)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            if (entries-- == 0) {
                ::closedir(dir);
                return std::nullopt;
            }
            const std::string_view name = entry->d_name;
            struct stat status {};
            if (name != "." && name != ".." &&
                (entry->d_type == DT_DIR ||
                 (entry->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir), entry->d_name, &status, 0) == 0 &&
                  S_ISDIR(status.st_mode))))
                todo.emplace_back(folder + "/" + std::string(name), level + 1);
        }
        ::closedir(dir);
    }
    return std::nullopt;
}

std::vector<std::string> unseenLimitWarnings(const std::string& root)
{
    const std::string prefix = prefixOf(root);
    std::vector<std::string> warnings;
    const std::shared_ptr<const std::vector<CgroupPath>> paths = cgroupPaths(prefix);
    for (const CgroupPath& path : *paths) {
        if (path.unfound.empty())
            continue;
        // v2: the controllers the mount's root hands down, where they can be read.
        const std::string offeredFile = prefix + joined(path.unfound, "") + "/cgroup.controllers";
        const bool listed = path.version2 && ::access(offeredFile.c_str(), R_OK) == 0;
        const FirstLine offered(offeredFile);
        const auto offers = [&](std::string_view controller) {
            return path.holds(controller) && (!listed || listHolds(offered.text(), controller, ' '));
        };
        const bool memory = offers("memory"), cpu = offers("cpu");
        if (!memory && !cpu)
            continue;
        const char* kinds = memory && cpu ? "memory limit or CPU quota" : memory ? "memory limit" : "CPU quota";
        std::string text = std::string("No ") + kinds + " of this process's cgroups can be seen: " + path.unfound +
                           " shows the cgroups from above the root of its cgroup namespace, and its cgroup was not "
                           "found there";
        if (memory)
            text += " (the memory check weighs the physical memory and ulimit -v alone: a run beyond a cgroup's limit "
                    "is ended by the kernel without a word)";
        warnings.push_back(std::move(text));
    }
    return warnings;
}
