#pragma once
// What the program sets up before it does anything else.

#include <unistd.h>

#include <vector>

// Opens /dev/null on each of the descriptors 0, 1 and 2 that the starting
// program left closed (as some job launchers do), so that no file the run
// opens later gets one of them and no log line or host message can land in
// a model file. Then installs the stop handlers (RunStop.h).
void prepareProcessStart();

// The two steps below are taken by the program's .preinit_array entry
// (RuntimeDefaults.cpp), which runs before any shared library is initialised:
// the OpenMP runtime reads its settings from the environment when it is
// initialised, and binds the first thread to one CPU then when a binding is
// asked for (OMP_PROC_BIND, OMP_PLACES, GOMP_CPU_AFFINITY). They use no C++
// object that needs a constructor, which has not run yet.

// Idle threads sleep (OMP_WAIT_POLICY=PASSIVE) instead of spinning: on a
// machine busy with other work, spinning threads take the cores from the
// threads that have work. When the environment holds neither OMP_WAIT_POLICY
// nor GOMP_SPINCOUNT (the user's own choice, kept), the program executes
// itself once more (/proc/self/exe, the same arguments) with the environment
// and OMP_WAIT_POLICY=PASSIVE added; the variable in the new environment
// keeps the new start from doing it again. Nothing has happened yet that a
// new start would repeat: no descriptor opened, no handler installed (the
// signals the starter ignores stay ignored), no message sent. Returns when
// the program goes on as it is: the user's own setting, a run on one thread
// (OMP_NUM_THREADS=1, one CPU or a quota of one: no thread is idle, and the
// second start would only cost the loading of the libraries once more; where
// the runtime binds its threads to fewer places than CPUs, the places are
// not known yet), a start through
// the dynamic loader (where /proc/self/exe is the loader) or with raised
// privileges, or an exec that failed (then without the setting).
using ExecFunction = int (*)(const char* path, char* const argv[], char* const envp[]);
void restartWithSleepingThreads(char** argv, char** envp, ExecFunction exec = ::execve);

// Keeps the CPUs of the affinity mask the process was started with, before
// the runtime binds the first thread to one of them.
void recordStartCpus();

// The CPUs recordStartCpus kept, in ascending order; where it was not called,
// those of the calling thread's affinity mask.
std::vector<int> startCpus();
