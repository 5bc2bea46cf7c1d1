#include "brindle/driver/ProcessStart.h"

#include "brindle/driver/RunStop.h"
#include "brindle/driver/ThreadSetup.h"

#include <cerrno>
#include <exception>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/auxv.h>
#include <unistd.h>

void prepareProcessStart()
{
    // open() takes the lowest free descriptor: going up from 0 fills exactly
    // the closed ones among 0, 1 and 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
    runstop::installHandlers();
}

namespace {

// The value of a variable of the environment envp, or nullptr.
const char* valueOf(char** envp, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    }
    return nullptr;
}

// The affinity mask recordStartCpus kept (plain data: it is written before
// the constructors of the program's objects run).
cpu_set_t* startSet = nullptr;
std::size_t startSetBytes = 0;

// The calling thread's affinity mask in a set allocated with CPU_ALLOC
// (machines with more than 1024 CPUs need a larger set than cpu_set_t), or
// nullptr.
cpu_set_t* affinityMask(std::size_t& bytes)
{
    for (int cpus = 1024; cpus <= (1 << 22); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
        if (set == nullptr)
            return nullptr;
        bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
        CPU_ZERO_S(bytes, set);
        if (::sched_getaffinity(0, bytes, set) == 0)
            return set;
        const int error = errno;
        CPU_FREE(set);
        if (error != EINVAL)
            return nullptr;
    }
    return nullptr;
}

} // namespace

void restartWithSleepingThreads(char** argv, char** envp, ExecFunction exec)
{
    if (argv == nullptr || envp == nullptr || valueOf(envp, "OMP_WAIT_POLICY") != nullptr ||
        valueOf(envp, "GOMP_SPINCOUNT") != nullptr)
        return;
    // A run on one thread has no idle threads: one asked for, one CPU, or a
    // quota of one CPU.
    int cpus = 0;
    std::size_t bytes = 0;
    if (cpu_set_t* set = affinityMask(bytes)) {
        cpus = CPU_COUNT_S(bytes, set);
        CPU_FREE(set);
    }
    try {
        if (planThreads(parseThreadRequest(valueOf(envp, "OMP_NUM_THREADS")), cpus, cpuQuota()).threads == 1)
            return;
    } catch (const std::exception&) {
        return;
    }
    // Started through the dynamic loader (no interpreter loaded by the
    // kernel), /proc/self/exe is the loader, which would take the first
    // argument for the program; a privileged start is not repeated with an
    // environment of the program's making.
    if (::getauxval(AT_BASE) == 0 || ::getauxval(AT_SECURE) != 0)
        return;
    std::size_t count = 0;
    while (envp[count] != nullptr)
        ++count;
    char** environment = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (environment == nullptr)
        return;
    static char passive[] = "OMP_WAIT_POLICY=PASSIVE";
    std::memcpy(environment, envp, count * sizeof(char*));
    environment[count] = passive;
    environment[count + 1] = nullptr;
    exec("/proc/self/exe", argv, environment);
    // Only a failed exec comes back: the program goes on as it is.
    std::free(environment);
}

void recordStartCpus()
{
    if (startSet != nullptr)
        return;
    startSet = affinityMask(startSetBytes);
}

std::vector<int> startCpus()
{
    std::size_t bytes = startSetBytes;
    cpu_set_t* own = startSet == nullptr ? affinityMask(bytes) : nullptr;
    const cpu_set_t* set = startSet != nullptr ? startSet : own;
    std::vector<int> cpus;
    if (set != nullptr) {
        for (std::size_t cpu = 0; cpu < bytes * 8; ++cpu) {
            if (CPU_ISSET_S(cpu, bytes, set))
                cpus.push_back(static_cast<int>(cpu));
        }
    }
    if (own != nullptr)
        CPU_FREE(own);
    return cpus;
}
