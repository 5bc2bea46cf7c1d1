#pragma once
// The ids that name the folders of a run beside its model, and processes
// that have ended, for the tests of what killed runs leave.

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace e2e {

// This host's name as the system gives it.
inline std::string hostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// What the names of the folders of a run beside its model end with:
// "<host>-<process id>".
inline std::string runId(int pid)
{
    return hostName() + "-" + std::to_string(pid);
}

// The id of a process that has ended: no process has it (until the system
// gives it to another one, which takes a long while).
inline int endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace e2e
