/*
 * Runs a function in a forked child inside a new user namespace with the given id maps. The child
 * unshares and reports over one pipe; the parent, from outside, writes the child's uid_map and
 * gid_map and answers over the other. Only then does the child take the ids and run the body,
 * whose exit status the parent returns.
 */
#include "support/MappedNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace e2e {

namespace {

// The first id inside the namespace of a map's first line.
unsigned firstInside(const std::string& map)
{
    // Map lines read "inside outside count", so the leading number is the id the child switches
    // to.
    return static_cast<unsigned>(std::strtoul(map.c_str(), nullptr, 10));
}

} // namespace

bool writeKernelFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The text goes in a single write; a short write counts as failure.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

int inMappedNamespace(const std::string& uidMap, const std::string& gidMap, const std::function<int()>& body)
{
    int ready[2], go[2];
    if (::pipe(ready) != 0)
        return 125;
    if (::pipe(go) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return 125;
    }
    const unsigned user = firstInside(uidMap), group = firstInside(gidMap);
    // Flushes stdio so pending output is not written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        char answer = ::unshare(CLONE_NEWUSER) == 0 ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1 || answer != 'y')
            ::_exit(125);
        if (::read(go[0], &answer, 1) != 1 || answer != 'y')
            ::_exit(125);
        // The ids exist in the namespace only once the parent has written the maps, hence the wait
        // for 'y'; 125 marks any setup failure.
        if (::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0)
            ::_exit(125);
        ::_exit(body());
    }
    ::close(ready[1]);
    ::close(go[0]);
    char answer = 'n';
    int status = 0;
    if (child > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y') {
        const std::string proc = "/proc/" + std::to_string(child);
        answer = writeKernelFile(proc + "/uid_map", uidMap) && writeKernelFile(proc + "/gid_map", gidMap) ? 'y' : 'n';
        // A failed write of the maps still sends 'n', so the child exits 125 instead of running
        // the body.
        if (::write(go[1], &answer, 1) != 1)
            answer = 'n';
    }
    ::close(ready[0]);
    ::close(go[1]);
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return 125;
    // A death by signal is reported as 128 plus its number, as shells do.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace e2e
