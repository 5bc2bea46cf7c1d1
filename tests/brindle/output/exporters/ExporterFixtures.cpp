/*
 * Runs a test body in a forked child and reports what it did. The child may drop root to user and
 * group 65534 and cap file sizes, then runs the body under a tidewell recorder. It sends standard
 * output through one pipe and the texts of "fault" notes through another. The parent reads both
 * pipes, waits for the child, and builds an IsolatedRun from the exit status and the fault lines.
 */
#include "ExporterFixtures.h"

#include "platform/tidewell/Tidewell.h"
#include "support/EndToEnd.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace exporterfixtures {

namespace {

// Loops because write may accept only part of the text; it stops quietly on an error or a
// zero-byte write.
void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

IsolatedRun runIsolated(const std::function<int()>& body, bool unprivileged, long fileSizeLimit)
{
    IsolatedRun run;
    int outPipe[2], faultPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(faultPipe) != 0)
        return run;
    // Flushing before fork keeps buffered output from being copied into the child and printed
    // twice.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(outPipe[0]);
        ::close(faultPipe[0]);
        ::dup2(outPipe[1], 1);
        if (unprivileged && ::geteuid() == 0) {
            // Groups are dropped before the user, because a process that is no longer root may not
            // call setgroups or setgid.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(120);
        }
        if (fileSizeLimit > 0) {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing
            // the child.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(fileSizeLimit);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(121);
        }
        int result = 122;
        std::string faults;
        {
            tidewell::Recorder recorder;
            result = body();
            for (const auto& note : recorder.notes())
                if (note.type == "fault")
                    faults += note.text + '\n';
        }
        // _exit does not flush stdio, so output still buffered here would otherwise never reach
        // the pipe.
        std::cout.flush();
        std::fflush(nullptr);
        writeAll(faultPipe[1], faults);
        ::_exit(result & 0xff);
    }
    ::close(outPipe[1]);
    ::close(faultPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(faultPipe[0]);
        return run;
    }
    // Reading stops only at end of file, which needs every write end closed; that is why the
    // parent closed its own write ends above.
    run.out = e2e::readToEnd(outPipe[0]);
    const std::string faults = e2e::readToEnd(faultPipe[0]);
    ::close(outPipe[0]);
    ::close(faultPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, for example 137 for signal 9.
    run.result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::size_t start = 0;
    while (start < faults.size()) {
        const std::size_t end = faults.find('\n', start);
        run.faults.push_back(faults.substr(start, end - start));
        start = end + 1;
    }
    return run;
}

} // namespace exporterfixtures
