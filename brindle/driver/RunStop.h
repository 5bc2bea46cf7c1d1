#pragma once
// Stopping a run on SIGINT or SIGTERM. The handler only records the signal;
// the build looks at it at the end of each of its steps (and between its
// phases) and ends there like a failed run, so that its unfinished model
// folder is cleaned up and the previous model stays as it was. A second such
// signal ends the process at once, as if no handler were there (what that
// leaves behind, the next run on the same model name removes).

// Thrown where the build looks at the stop request. It is deliberately no
// std::exception: no handler of a build step takes it for a failure of its
// own step; the job catches it.
struct RunStopped {
    int signal;  // SIGINT or SIGTERM
};

namespace runstop {

// Installs the handler for SIGINT and SIGTERM (interrupted system calls are
// restarted); a signal that is ignored when the program starts stays ignored.
void installHandlers();

// The signal that asked the run to stop, or 0.
int requestedSignal();

// "SIGINT", "SIGTERM", or "a signal" for any other.
const char* signalName(int signal);

// Throws RunStopped when a stop was asked for.
void throwIfRequested();

// Records a stop request as the handler does (for tests of the places that
// look at it), or with 0 forgets it.
void setRequestedSignal(int signal);

} // namespace runstop
