// Defaults of the OpenMP runtime for the brindle program, in force from the
// runtime's start: it reads its settings once, from the environment, while
// the shared libraries are initialised, before main.
//
// Threads that wait for work sleep (OMP_WAIT_POLICY=PASSIVE) instead of
// spinning: on a machine busy with other work, spinning threads take the
// cores from the threads that have work, and a run on all threads became
// several times slower than on one. Waking a sleeping thread costs tens of
// microseconds, which the loops' blocks outweigh. A user's own choice
// (OMP_WAIT_POLICY or GOMP_SPINCOUNT) is kept.
//
// The default is given where the runtime asks for it: the program defines
// getenv, which every library of the process calls in place of the C
// library's (the program's own symbols come first). It answers as the C
// library does, from the environment, and only for OMP_WAIT_POLICY, when
// neither of the two variables is set, with PASSIVE. The environment itself
// stays as it was. (A variable set before the runtime starts does not do:
// the C library sets the environment up anew when it is initialised, after
// the program's .preinit_array entries and before the other libraries.)

#include <unistd.h>

#include <cstring>

namespace {

// The value of name in the environment, as the C library's getenv finds it.
char* environmentValue(const char* name)
{
    if (name == nullptr || environ == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(name);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    }
    return nullptr;
}

} // namespace

extern "C" char* getenv(const char* name)
{
    static char passive[] = "PASSIVE";
    char* value = environmentValue(name);
    if (value == nullptr && name != nullptr && std::strcmp(name, "OMP_WAIT_POLICY") == 0 &&
        environmentValue("GOMP_SPINCOUNT") == nullptr)
        return passive;
    return value;
}
