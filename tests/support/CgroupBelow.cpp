/*
 * Makes a cgroup folder below this process's own cgroup, trying the controller's v1 mounts first
 * and then the unified v2 hierarchy, and writes its settings into it in order. made() depends only
 * on file_, which is set only after every setting was written. Each failed step records a reason
 * in why_ and removes the folder, so a failed object holds no folder. The nested constructor
 * reuses the parent's folder and version. The destructor removes the folder with rmdir.
 */
#include "support/CgroupBelow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace e2e {

CgroupBelow::CgroupBelow(const std::string& controller, const Settings& v1, const Settings& v2)
{
    // This process's cgroups: in the v1 hierarchy of the controller and in
    // the unified one.
    std::ifstream in("/proc/self/cgroup");
    std::string line, own1, own2;
    while (std::getline(in, line)) {
        // Each line has the form "id:controllers:path"; lines without a second colon are skipped.
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        // Commas on both ends make the match whole-name only. For example, "4:cpu,cpuacct:/a" with
        // controller "cpu" gives ",cpu,cpuacct,", which contains ",cpu,".
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find("," + controller + ",") != std::string::npos)
            own1 = line.substr(second + 1);
        // The unified hierarchy's line starts with "0::", and its path follows those three
        // characters.
        if (line.rfind("0::", 0) == 0)
            own2 = line.substr(3);
    }
    // The process id in the name keeps test processes that run at the same time apart.
    const std::string name = "/brindle-test-" + std::to_string(::getpid());
    const std::string firstFile = v1.empty() ? std::string() : v1.front().first;
    for (const std::string& mount : {"/sys/fs/cgroup/" + controller, "/sys/fs/cgroup/" + controller + ",cpuacct"}) {
        // A mount is tried only if the first v1 file already exists in this process's own folder
        // there, which shows that the mount carries the controller.
        if (own1.empty() || firstFile.empty() || !std::filesystem::exists(mount + own1 + "/" + firstFile))
            continue;
        // An own path of "/" would give "//name", so the root adds nothing.
        if (make(mount + (own1 == "/" ? "" : own1) + name) && apply(v1))
            return;
        // The reason from make() or set() stays in why_.
        remove();
    }
    if (!own2.empty() && !v2.empty() && std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
        versionTwo_ = true;
        if (make("/sys/fs/cgroup" + (own2 == "/" ? "" : own2) + name) &&
            std::filesystem::exists(folder_ + "/" + v2.front().first) && apply(v2))
            return;
        remove();
        // Reset so a failed object does not report v2.
        versionTwo_ = false;
    }
    // A reason already set by make() or set() is kept.
    if (why_.empty())
        why_ = "no writable cgroup hierarchy with the " + controller + " controller";
}

CgroupBelow::CgroupBelow(const CgroupBelow& parent, const std::string& name, const Settings& settings)
    : versionTwo_(parent.versionTwo_)
{
    if (!parent.made()) {
        why_ = parent.why();
        return;
    }
    // remove() also runs when make() failed, and then does nothing because folder_ is empty.
    if (settings.empty() || !make(parent.folder_ + "/" + name) || !apply(settings))
        remove();
    if (!made() && why_.empty())
        why_ = "no settings for the cgroup " + name;
}

CgroupBelow::~CgroupBelow()
{
    remove();
}

bool CgroupBelow::set(const std::string& file, const std::string& value)
{
    std::ofstream out(folder_ + "/" + file);
    out << value << "\n";
    out.close();
    // Checked after close() because a rejected value may only fail when the buffered write is
    // flushed.
    if (!out)
        why_ = "cannot set " + folder_ + "/" + file;
    return static_cast<bool>(out);
}

std::vector<std::string> CgroupBelow::wrapper() const
{
    // In sh -c, $0 is the procs path. The shell writes its own id ($$) into it and then execs the
    // caller's program, which stays in the cgroup.
    return {"/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", procs()};
}

bool CgroupBelow::make(const std::string& folder)
{
    // mkdir fails if the folder already exists, so a leftover folder of the same name counts as a
    // failure.
    if (::mkdir(folder.c_str(), 0755) != 0) {
        why_ = "cannot make the cgroup " + folder + ": " + std::strerror(errno);
        return false;
    }
    folder_ = folder;
    return true;
}

bool CgroupBelow::apply(const Settings& settings)
{
    for (const auto& [file, value] : settings) {
        if (!set(file, value))
            return false;
    }
    // This is what makes made() true.
    file_ = folder_ + "/" + settings.back().first;
    return true;
}

void CgroupBelow::remove()
{
    // The result of rmdir is not checked.
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
    folder_.clear();
    file_.clear();
}

} // namespace e2e
