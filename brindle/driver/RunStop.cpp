#include "brindle/driver/RunStop.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

#include <signal.h>

namespace {

// Read by every thread of the run, written by the handler: a lock-free atomic
// may be used from a signal handler.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop request must be lock-free");

// Only async-signal-safe calls here: the first signal is recorded; the second
// one restores the default action and raises the signal again.
extern "C" void onStopSignal(int signal)
{
    int none = 0;
    if (requested.compare_exchange_strong(none, signal))
        return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

} // namespace

namespace runstop {

void installHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal that the starting program ignores stays ignored (SIGINT
        // in the background jobs of a shell without job control, both after
        // trap '' INT TERM).
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int requestedSignal()
{
    return requested.load();
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

void throwIfRequested()
{
    const int signal = requested.load();
    if (signal != 0)
        throw RunStopped{signal};
}

void setRequestedSignal(int signal)
{
    requested.store(signal);
}

} // namespace runstop
