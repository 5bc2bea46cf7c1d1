// The kernel's rule in a folder with the sticky bit, as the process's
// capabilities and user namespace decide it: checked in child processes that
// become another user (with and without CAP_FOWNER) or enter a user namespace
// of their own, against what the kernel itself then does with a rename; and
// from the namespace's maps and overflow ids alone, for those (an overflow
// id of 0) that a test cannot set without changing them for the whole
// system.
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

// Enters a user namespace of its own in which only this process's user and
// group (root outside) are mapped, to inside (root, or the overflow id as
// unshare --map-user=65534 maps it).
bool enterNamespace(int inside = 0)
{
    const std::string user = std::to_string(::geteuid());
    const std::string group = std::to_string(::getegid());
    const std::string id = std::to_string(inside);
    return ::unshare(CLONE_NEWUSER) == 0 && e2e::writeKernelFile("/proc/self/setgroups", "deny") &&
           e2e::writeKernelFile("/proc/self/uid_map", id + " " + user + " 1") &&
           e2e::writeKernelFile("/proc/self/gid_map", id + " " + group + " 1");
}

using kernelrules::Answer;

const char* answerName(Answer answer)
{
    return answer == Answer::Yes ? "yes" : answer == Answer::No ? "no" : "unknown";
}

struct Case {
    const char* name;
    // OwnNamespace maps root alone; WideNamespace the ids 0 to 65535, as a
    // container runtime does, so that the overflow id 65534, which stands for
    // every unmapped owner, lies within the map; OverflowNamespace maps the
    // process's own user (root outside) to the overflow id.
    enum { Nobody, NobodyWithFowner, OwnNamespace, WideNamespace, OverflowNamespace } who;
    int folderOwner;
    int entryOwner;
    Answer answer;  // the rule's
    bool renamed;   // the kernel's: where the rule cannot tell, either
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
        {"nobody, root's entry", Case::Nobody, 0, 0, Answer::No, false},
        {"nobody, its own entry", Case::Nobody, 0, kNobody, Answer::Yes, true},
        {"nobody, in its own folder", Case::Nobody, kNobody, 0, Answer::Yes, true},
        {"nobody with CAP_FOWNER, root's entry", Case::NobodyWithFowner, 0, 0, Answer::Yes, true},
        {"root in a namespace, an entry of an unmapped user", Case::OwnNamespace, 1234, 1235, Answer::No, false},
        {"root in a namespace, its own entry", Case::OwnNamespace, 1234, 0, Answer::Yes, true},
        // It shows as the overflow id, which the map holds too.
        {"root in a namespace of 65536 ids, an entry of an unmapped user", Case::WideNamespace, 1234, 70000,
         Answer::Unknown, false},
        {"root in a namespace of 65536 ids, an entry of a mapped user", Case::WideNamespace, 1234, 1235,
         Answer::Yes, true},
        // Every entry shows the overflow id, the run's own as every other.
        {"the overflow id in a namespace, an entry of an unmapped user", Case::OverflowNamespace, 1234, 1235,
         Answer::Unknown, false},
        {"the overflow id in a namespace, its own entry", Case::OverflowNamespace, 1234, 0, Answer::Unknown, true},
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

        // The rule's answer (0 yes, 1 no, 2 unknown), 4 more where the
        // kernel renamed the entry; 9 when the child could not take its part.
        const auto judge = [&] {
            struct stat f, e;
            if (::stat(folder.c_str(), &f) != 0 || ::lstat(entry.c_str(), &e) != 0)
                return 9;
            const Answer answer = kernelrules::stickyRule(f.st_mode, f.st_uid, e.st_uid, e.st_gid);
            const bool allowed = kernelrules::stickyAllows(f.st_mode, f.st_uid, e.st_uid, e.st_gid);
            if (allowed != (answer == Answer::Yes))
                return 9;
            const bool renamed = ::rename(entry.c_str(), (folder + "/renamed").c_str()) == 0;
            return static_cast<int>(answer) + (renamed ? 4 : 0);
        };
        const int status =
            c.who == Case::WideNamespace
                ? e2e::inMappedNamespace("0 0 65536", "0 0 65536", judge)
                : inChild([&] {
                      const bool ready = c.who == Case::OwnNamespace        ? enterNamespace()
                                         : c.who == Case::OverflowNamespace ? enterNamespace(kNobody)
                                                                            : becomeNobody(c.who == Case::NobodyWithFowner);
                      return ready ? judge() : 9;
                  });
        if ((status == 9 || status == 125) && c.who != Case::Nobody && c.who != Case::NobodyWithFowner)
            GTEST_SKIP() << "no user namespace can be made here";
        ASSERT_NE(status, 9);
        EXPECT_EQ(answerName(static_cast<Answer>(status & 3)), std::string(answerName(c.answer)));
        EXPECT_EQ((status & 4) != 0, c.renamed);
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

// The rule from a namespace's maps and overflow ids, which the kernel shows
// as the owner of what the namespace does not map: an entry that shows the
// process's own id is its own only where that id stands for no one else.
TEST(KernelRules, StickyRuleTellsWhereTheOwnerCannotBeTold)
{
    struct Case {
        const char* name;
        const char* userMap;  // the group map is the same
        unsigned long overflow;
        uid_t user;
        bool fowner;
        uid_t folderOwner;
        uid_t entryOwner;  // and group
        Answer answer;
    };
    const char* const whole = "0 0 4294967295";
    const Case cases[] = {
        {"the first namespace, its own entry", whole, 65534, 1000, false, 0, 1000, Answer::Yes},
        {"the first namespace, another's entry", whole, 65534, 1000, false, 0, 1001, Answer::No},
        {"the first namespace, its own folder", whole, 65534, 1000, false, 1000, 1001, Answer::Yes},
        {"the first namespace with the overflow id 0, root", whole, 0, 0, false, 1000, 0, Answer::Yes},
        {"the first namespace, CAP_FOWNER", whole, 65534, 1000, true, 0, 1001, Answer::Yes},
        // unshare --map-user=65534: every other user shows as the run's own id.
        {"own id the overflow id, an entry that shows it", "65534 1000 1", 65534, 65534, false, 65534, 65534,
         Answer::Unknown},
        {"own id the overflow id, an entry of a mapped user", "65534 1000 1\n0 1001 1", 65534, 65534, false, 0, 0,
         Answer::No},
        {"own id the overflow id, the folder shows it", "65534 1000 1\n0 1001 1", 65534, 65534, false, 65534, 0,
         Answer::Unknown},
        // unshare --map-root-user with the overflow id 0: root of the
        // namespace, whose capability counts only for mapped owners.
        {"overflow id 0, root of a namespace, an entry that shows 0", "0 1000 1", 0, 0, true, 1234, 0,
         Answer::Unknown},
        {"overflow id 0, root of a namespace, an entry of a mapped user", "0 1000 1\n1 1001 1", 0, 0, true, 0, 1,
         Answer::Yes},
        // No map written: the process's own id is unmapped and shows as the
        // overflow id, as every unmapped owner does.
        {"no map, an entry that shows the overflow id", "", 65534, 65534, false, 0, 65534, Answer::Unknown},
        // A rootless container's map, with CAP_FOWNER.
        {"container, an entry of a mapped user", "0 100000 65536", 65534, 0, true, 1234, 1000, Answer::Yes},
        {"container, an entry that shows the overflow id", "0 100000 65536", 65534, 0, true, 1234, 65534,
         Answer::Unknown},
        {"container without it, an entry that shows the overflow id", "0 100000 65536", 65534, 0, false, 1234, 65534,
         Answer::No},
        {"a map without the overflow id, an entry that shows it", "0 100000 1000", 65534, 0, true, 1234, 65534,
         Answer::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kernelrules::Namespace space;
        space.userMap = space.groupMap = c.userMap;
        space.overflowUser = space.overflowGroup = c.overflow;
        const Answer answer =
            kernelrules::stickyRule(01777, c.folderOwner, c.entryOwner, c.entryOwner, c.user, c.fowner, space);
        EXPECT_EQ(answerName(answer), std::string(answerName(c.answer)));
        // Without the sticky bit the rule does not ask.
        EXPECT_EQ(answerName(kernelrules::stickyRule(0777, c.folderOwner, c.entryOwner, c.entryOwner, c.user,
                                                     c.fowner, space)),
                  std::string("yes"));
    }
}

} // namespace kernel_rules_test
