// The kernel's rule in a folder with the sticky bit, as the process's
// capabilities and user namespace decide it: checked in child processes that
// become another user (with and without CAP_FOWNER) or enter a user namespace
// of their own, against what the kernel itself then does with a rename.
#include "brindle/services/KernelRules.h"

#include "support/EndToEnd.h"
#include "support/MappedNamespace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace kernel_rules_test {

namespace {

constexpr int kNobody = 65534;

// Runs body in a child process; its exit status, or -1.
int inChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Becomes the user nobody, keeping CAP_FOWNER in effect when fowner is set.
bool becomeNobody(bool fowner)
{
    if (::prctl(PR_SET_KEEPCAPS, fowner ? 1 : 0, 0, 0, 0) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return false;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (fowner)
        data[0].effective = data[0].permitted = 1u << CAP_FOWNER;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Enters a user namespace of its own in which only root (this process's
// user, root outside) is mapped.
bool enterNamespace()
{
    const std::string user = std::to_string(::geteuid());
    const std::string group = std::to_string(::getegid());
    return ::unshare(CLONE_NEWUSER) == 0 && e2e::writeKernelFile("/proc/self/setgroups", "deny") &&
           e2e::writeKernelFile("/proc/self/uid_map", "0 " + user + " 1") &&
           e2e::writeKernelFile("/proc/self/gid_map", "0 " + group + " 1");
}

struct Case {
    const char* name;
    // OwnNamespace maps root alone; WideNamespace the ids 0 to 65535, as a
    // container runtime does, so that the overflow id 65534, which stands for
    // every unmapped owner, lies within the map.
    enum { Nobody, NobodyWithFowner, OwnNamespace, WideNamespace } who;
    int folderOwner;
    int entryOwner;
    bool allowed;
};

} // namespace

// In root's sticky folder, an entry of root, of nobody, or of another user;
// the rule's answer must be the kernel's: the rename succeeds exactly where
// the rule allows it.
TEST(KernelRules, StickyRuleIsTheKernels)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give entries to other users and to become one";
    const Case cases[] = {
        {"nobody, root's entry", Case::Nobody, 0, 0, false},
        {"nobody, its own entry", Case::Nobody, 0, kNobody, true},
        {"nobody, in its own folder", Case::Nobody, kNobody, 0, true},
        {"nobody with CAP_FOWNER, root's entry", Case::NobodyWithFowner, 0, 0, true},
        {"root in a namespace, an entry of an unmapped user", Case::OwnNamespace, 1234, 1235, false},
        {"root in a namespace, its own entry", Case::OwnNamespace, 1234, 0, true},
        {"root in a namespace of 65536 ids, an entry of an unmapped user", Case::WideNamespace, 1234, 70000, false},
        {"root in a namespace of 65536 ids, an entry of a mapped user", Case::WideNamespace, 1234, 1235, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        dir.mkdir("sticky/entry");
        ASSERT_EQ(::chown((dir / "sticky").c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chown((dir / "sticky/entry").c_str(), c.entryOwner, c.entryOwner), 0);
        ASSERT_EQ(::chmod((dir / "sticky").c_str(), 01777), 0);
        const std::string folder = (dir / "sticky").string();
        const std::string entry = folder + "/entry";

        // 0 the rule allows it, 1 it does not; 2 more where the kernel
        // disagrees; 9 when the child could not take its part.
        const auto judge = [&] {
            struct stat f, e;
            if (::stat(folder.c_str(), &f) != 0 || ::lstat(entry.c_str(), &e) != 0)
                return 9;
            const bool allowed = kernelrules::stickyAllows(f.st_mode, f.st_uid, e.st_uid, e.st_gid);
            const bool renamed = ::rename(entry.c_str(), (folder + "/renamed").c_str()) == 0;
            return (allowed ? 0 : 1) + (allowed != renamed ? 2 : 0);
        };
        const int status =
            c.who == Case::WideNamespace
                ? e2e::inMappedNamespace("0 0 65536", "0 0 65536", judge)
                : inChild([&] {
                      const bool ready = c.who == Case::OwnNamespace ? enterNamespace()
                                                                     : becomeNobody(c.who == Case::NobodyWithFowner);
                      return ready ? judge() : 9;
                  });
        if ((status == 9 || status == 125) && (c.who == Case::OwnNamespace || c.who == Case::WideNamespace))
            GTEST_SKIP() << "no user namespace can be made here";
        EXPECT_EQ(status, c.allowed ? 0 : 1);
    }
}

// The overflow id that stands for an unmapped user is not mapped; the
// process's own user is.
TEST(KernelRules, UnmappedUsersAreToldApart)
{
    EXPECT_TRUE(kernelrules::userMapped(::geteuid()));
    EXPECT_TRUE(kernelrules::groupMapped(::getegid()));
    const int status = inChild([] {
        if (!enterNamespace())
            return 9;
        return (kernelrules::userMapped(0) ? 0 : 1) + (kernelrules::userMapped(kNobody) ? 2 : 0) +
               (kernelrules::groupMapped(kNobody) ? 4 : 0) + (kernelrules::hasCapability(CAP_FOWNER) ? 0 : 8);
    });
    if (status == 9)
        GTEST_SKIP() << "no user namespace can be made here";
    EXPECT_EQ(status, 0);
}

} // namespace kernel_rules_test
