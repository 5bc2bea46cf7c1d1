#pragma once
// A cgroup below this process's own one in the hierarchy of a controller
// (v1, else v2) with limits of that controller, for the life of the object:
// the programs a test starts through wrapper() run in it, as a batch job's
// programs run in the job's cgroup.
//
//   e2e::CgroupBelow group("memory", {{"memory.limit_in_bytes", "314572800"}}, {{"memory.max", "314572800"}});
//   if (!group.made()) GTEST_SKIP() << group.why();
//   options.wrapper = group.wrapper();
//
// A cgroup below one made so (a step of a batch job, a container of a pod)
// shares the limits of the one above it with its siblings:
//
//   e2e::CgroupBelow step(group, "step_1", {{"memory.limit_in_bytes", "304087040"}});
//
// Making one needs a writable cgroup hierarchy with the controller (root,
// or a delegated subtree); where there is none, made() is false and why()
// says why.

#include <string>
#include <utility>
#include <vector>

namespace e2e {

class CgroupBelow {
public:
    using Settings = std::vector<std::pair<std::string, std::string>>; // file, value; in this order
    // v1: the settings in the v1 hierarchy of controller; v2: those in the
    // unified hierarchy, where v1 has none with the controller.
    CgroupBelow(const std::string& controller, const Settings& v1, const Settings& v2);
    // A cgroup named name below parent (made), in its hierarchy, with the
    // settings of that hierarchy's version. It is to be removed before parent.
    CgroupBelow(const CgroupBelow& parent, const std::string& name, const Settings& settings);
    ~CgroupBelow();
    CgroupBelow(const CgroupBelow&) = delete;
    CgroupBelow& operator=(const CgroupBelow&) = delete;

    bool made() const { return !file_.empty(); }
    const std::string& why() const { return why_; }
    // The last file set, as the processes in the cgroup see it.
    const std::string& file() const { return file_; }
    bool versionTwo() const { return versionTwo_; }
    // Writes another value into a file of the cgroup.
    bool set(const std::string& file, const std::string& value);
    // A program and its arguments that start the program after them in the cgroup.
    std::vector<std::string> wrapper() const;
    // The file that moves a process into the cgroup when its id is written to it.
    std::string procs() const { return folder_ + "/cgroup.procs"; }

private:
    bool make(const std::string& folder);
    bool apply(const Settings& settings);
    void remove();

    std::string folder_, file_, why_;
    bool versionTwo_ = false;
};

} // namespace e2e
