#include "Common/ParallelLoops.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace parallel {

namespace {

// The CPUs of the process's affinity mask (machines with more than 1024
// CPUs need a larger set than cpu_set_t).
int affinityCores()
{
    for (int cpus = 1024; cpus <= (1 << 22); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
        if (set == nullptr)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0)
            return std::max(count, 1);
        if (error != EINVAL)
            break;
    }
    return std::max(omp_get_num_procs(), 1);
}

// A stack size as the OpenMP runtime reads OMP_STACKSIZE: a number of
// kilobytes, or of bytes, kilobytes, megabytes or gigabytes with the suffix
// B, K, M or G. 0 when the text is not one (the runtime then ignores it).
std::size_t parseStackSize(const char* text)
{
    if (text == nullptr)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text < '0' || *text > '9')
        return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    int shift = 10;
    if (*end != '\0') {
        switch (std::tolower(static_cast<unsigned char>(*end))) {
        case 'b': shift = 0; break;
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: return 0;
        }
        ++end;
        while (std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        if (*end != '\0')
            return 0;
    }
    if (((value << shift) >> shift) != value)
        return 0;
    return static_cast<std::size_t>(value << shift);
}

// The stack size the runtime gives its threads: the one the user gave it, or
// the default of new threads.
std::size_t runtimeStackBytes()
{
    std::size_t bytes = parseStackSize(std::getenv("OMP_STACKSIZE"));
    if (bytes == 0)
        bytes = parseStackSize(std::getenv("GOMP_STACKSIZE"));
    if (bytes == 0) {
        pthread_attr_t defaults;
        if (pthread_getattr_default_np(&defaults) == 0) {
            pthread_attr_getstacksize(&defaults, &bytes);
            pthread_attr_destroy(&defaults);
        }
    }
    return std::max<std::size_t>(bytes, PTHREAD_STACK_MIN);
}

// Threads of the probe: each waits until the probe ends.
struct Gate {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t opened = PTHREAD_COND_INITIALIZER;
    bool open = false;
};

void* waitAtGate(void* argument)
{
    Gate* gate = static_cast<Gate*>(argument);
    pthread_mutex_lock(&gate->mutex);
    while (!gate->open)
        pthread_cond_wait(&gate->opened, &gate->mutex);
    pthread_mutex_unlock(&gate->mutex);
    return nullptr;
}

// How many of wanted threads with stacks of stackBytes can exist at once:
// they are created, all alive together, then ended again. Their stacks go
// back to the system's cache of thread stacks, from which the runtime's
// threads take theirs.
int creatableThreads(int wanted, std::size_t stackBytes)
{
    std::vector<pthread_t> threads;
    try {
        threads.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return 0;
    pthread_attr_setstacksize(&attributes, stackBytes);
    Gate gate;
    for (int k = 0; k < wanted; ++k) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, waitAtGate, &gate) != 0)
            break;
        threads.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    pthread_mutex_lock(&gate.mutex);
    gate.open = true;
    pthread_cond_broadcast(&gate.opened);
    pthread_mutex_unlock(&gate.mutex);
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    return static_cast<int>(threads.size());
}

// Arenas of the memory allocator: each one reserves 64 MiB of address space
// (its heap) when it is made, and by default the allocator makes one for
// every thread that allocates (up to eight per core). Without a limit of the
// address space a reservation costs nothing, and one arena per thread keeps
// the threads' allocations apart (two arenas for eight threads made the
// build of the city town with the Triangle library a tenth slower). Under a
// limit, the reservations must leave room for the data: one arena per GiB of
// the limit, at least one.
int arenaCount(int threads)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return threads;
    return static_cast<int>(
        std::max<rlim_t>(1, std::min<rlim_t>(static_cast<rlim_t>(threads), limit.rlim_cur >> 30)));
}

} // namespace

ThreadStart startThreads()
{
    ThreadStart start;
    start.cores = affinityCores();
    // The runtime's count is a number of any size, handed out as an int:
    // a request beyond what an int holds comes back as zero or less.
    const int asked = omp_get_max_threads();
    start.requested = asked > 0 ? asked : -1;
    int wanted = asked;
    if (asked <= 0 || asked > start.cores) {
        wanted = start.cores;
        start.lowered = true;
    }

    mallopt(M_ARENA_MAX, arenaCount(wanted));
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_setstacksize(&defaults, kThreadStackBytes);
        pthread_setattr_default_np(&defaults);
        pthread_attr_destroy(&defaults);
    }

    // The runtime ends the process when it cannot create a thread of a team;
    // the team is therefore only as large as the threads that can exist.
    if (wanted > 1) {
        const int created = creatableThreads(wanted - 1, runtimeStackBytes());
        if (created + 1 < wanted) {
            wanted = created + 1;
            start.shortOfMemory = true;
        }
    }
    omp_set_num_threads(wanted);
    start.started = wanted;
#pragma omp parallel
    {
    }
    return start;
}

std::string loweredThreadsText(const ThreadStart& start)
{
    if (!start.lowered)
        return std::string();
    const std::string asked =
        start.requested > 0 ? std::to_string(start.requested) + " threads, more" : std::string("more threads");
    return "OMP_NUM_THREADS asks for " + asked + " than the " + std::to_string(start.cores) +
           " cores this process may use: the build runs on " + std::to_string(start.cores) + " threads";
}

std::string missingThreadsText(const ThreadStart& start)
{
    if (!start.shortOfMemory)
        return std::string();
    const int wanted = start.lowered || start.requested <= 0 ? start.cores : static_cast<int>(start.requested);
    return "Only " + std::to_string(start.started) + " of " + std::to_string(wanted) +
           " threads could be created (a limit of memory or processes): the build goes on with " +
           std::to_string(start.started);
}

} // namespace parallel
