// The stop handlers: SIGINT and SIGTERM that the starting program ignores
// stay ignored (SIGINT in the background jobs of a shell without job control,
// both after trap '' INT TERM).
#include "brindle/driver/RunStop.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace run_stop_test {

namespace {

// The handler of the signal in this process.
void (*handlerOf(int signal))(int)
{
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(RunStop, SignalsIgnoredAtTheStartStayIgnored)
{
    struct Case {
        bool intIgnored;
        bool termIgnored;
    };
    for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.intIgnored ? "SIGINT ignored" : "SIGINT handled") + ", " +
                     (c.termIgnored ? "SIGTERM ignored" : "SIGTERM handled"));
        // In a child: the handlers of this process stay as they are.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGINT, c.intIgnored ? SIG_IGN : SIG_DFL);
            ::signal(SIGTERM, c.termIgnored ? SIG_IGN : SIG_DFL);
            runstop::installHandlers();
            const auto expected = [](bool ignored, void (*handler)(int)) {
                return ignored ? handler == SIG_IGN : handler != SIG_IGN && handler != SIG_DFL;
            };
            const bool ok = expected(c.intIgnored, handlerOf(SIGINT)) && expected(c.termIgnored, handlerOf(SIGTERM));
            // A signal that is ignored does not ask the run to stop.
            if (c.intIgnored)
                ::raise(SIGINT);
            if (c.termIgnored)
                ::raise(SIGTERM);
            ::_exit(ok && runstop::requestedSignal() == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

} // namespace

} // namespace run_stop_test
