// The first steps of the brindle program, taken before the OpenMP runtime
// starts: it reads its settings from the environment while the shared
// libraries are initialised, before main, and then binds the first thread to
// one CPU when a binding is asked for. An entry of the program's
// .preinit_array runs before the initialisation of any shared library (see
// ProcessStart.h):
// - idle threads sleep unless the user chose otherwise: the program starts
//   once more with OMP_WAIT_POLICY=PASSIVE in its environment;
// - the CPUs the process was given are kept before any binding narrows the
//   first thread's mask to one of them.

#include "brindle/driver/ProcessStart.h"

namespace {

void atProgramStart(int, char** argv, char** envp)
{
    restartWithSleepingThreads(argv, envp);
    recordStartCpus();
}

} // namespace

// The loader calls the entries with the arguments and the environment of the
// program.
__attribute__((section(".preinit_array"), used)) void (*const brindlePreinit)(int, char**, char**) = atProgramStart;
