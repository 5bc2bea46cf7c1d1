#include "brindle/driver/ProcessStart.h"

#include "brindle/driver/RunStop.h"

#include <omp.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>

// ---- 1. Before the OpenMP runtime starts ----

namespace {

// The affinity mask the process was started with: room for 8192 CPUs, the
// most a Linux kernel is built for. Plain data, zero before the program
// starts, so that it needs no constructor.
alignas(cpu_set_t) unsigned char startMask[8192 / 8];
bool startMaskKept = false;

} // namespace

void beforeTheRuntime()
{
    letIdleThreadsSleep();
    recordStartCpus();
}

void letIdleThreadsSleep()
{
    if (std::getenv("OMP_WAIT_POLICY") == nullptr && std::getenv("GOMP_SPINCOUNT") == nullptr)
        ::setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
}

void recordStartCpus()
{
    if (startMaskKept)
        return;
    startMaskKept = ::sched_getaffinity(0, sizeof startMask, reinterpret_cast<cpu_set_t*>(startMask)) == 0;
}

std::vector<int> startCpus()
{
    std::vector<int> cpus;
    const auto collect = [&cpus](const cpu_set_t* set, std::size_t bytes) {
        for (std::size_t cpu = 0; cpu < bytes * 8; ++cpu) {
            if (CPU_ISSET_S(cpu, bytes, set))
                cpus.push_back(static_cast<int>(cpu));
        }
    };
    if (startMaskKept) {
        collect(reinterpret_cast<const cpu_set_t*>(startMask), sizeof startMask);
        return cpus;
    }
    // The calling thread's mask, in a set large enough for the machine.
    for (std::size_t count = 1024; count <= (std::size_t(1) << 22); count *= 4) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(bytes, set);
        const bool read = ::sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        if (read)
            collect(set, bytes);
        CPU_FREE(set);
        if (read || error != EINVAL)
            break;
    }
    return cpus;
}

// ---- 2. At main ----

std::string fillClosedStandardDescriptors(const char* nullDevice, const char* root)
{
    // open() takes the lowest free descriptor: going up from 0 fills exactly
    // the closed ones among 0, 1 and 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // A null device that is a plain file (a chroot where one was written
        // in place of the device) would keep what the run says: not taken.
        int opened = ::open(nullDevice, O_RDWR);
        struct stat status {};
        if (opened >= 0 && (::fstat(opened, &status) != 0 || !S_ISCHR(status.st_mode))) {
            ::close(opened);
            opened = -1;
        }
        if (opened < 0)
            opened = ::open(root, O_PATH | O_DIRECTORY);
        const int error = errno;
        if (opened == fd)
            continue;
        if (opened >= 0)
            ::close(opened);
        return "Descriptor " + std::to_string(fd) + " (standard " +
               (fd == 0 ? "input" : fd == 1 ? "output" : "error") + ") is closed, and neither " + nullDevice +
               " nor " + root + " can be opened on it" +
               (opened < 0 ? std::string(": ") + std::strerror(error) : std::string());
    }
    return std::string();
}

std::string prepareProcessStart()
{
    const std::string fault = fillClosedStandardDescriptors("/dev/null", "/");
    if (fault.empty())
        runstop::installHandlers();
    return fault;
}

// ---- 3. The threads ----

namespace {

bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The stack size the user gave the runtime's threads (OMP_STACKSIZE, else
// GOMP_STACKSIZE), or 0.
std::size_t userStackBytes()
{
    const std::size_t bytes = parseStackSize(std::getenv("OMP_STACKSIZE"));
    return bytes != 0 ? bytes : parseStackSize(std::getenv("GOMP_STACKSIZE"));
}

// The stack size the runtime gives its threads: the one the user gave it, or
// the default of new threads.
std::size_t runtimeStackBytes()
{
    std::size_t bytes = userStackBytes();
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

} // namespace

bool ThreadRequest::moreThan(int n) const
{
    const std::string limit = std::to_string(n);
    return digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit;
}

ThreadRequest parseThreadRequest(const char* text)
{
    ThreadRequest request;
    if (text == nullptr)
        return request;
    request.kind = ThreadRequest::Kind::Invalid;
    std::string first;
    for (const char* at = text;;) {
        while (isBlank(*at))
            ++at;
        if (*at == '+')
            ++at;
        if (!isDigit(*at))
            return request;
        while (*at == '0')
            ++at;
        const char* start = at;
        while (isDigit(*at))
            ++at;
        if (at == start) // zero
            return request;
        if (first.empty())
            first.assign(start, at);
        while (isBlank(*at))
            ++at;
        if (*at == '\0')
            break;
        if (*at != ',')
            return request;
        ++at;
    }
    request.kind = ThreadRequest::Kind::Count;
    request.digits = first;
    return request;
}

int usableCpus(const std::vector<int>& cpus)
{
    const int given = std::max(1, static_cast<int>(cpus.size()));
    const int places = omp_get_num_places();
    if (omp_get_proc_bind() == omp_proc_bind_false || places <= 0)
        return given;
    std::set<int> placed;
    for (int place = 0; place < places; ++place) {
        std::vector<int> ids(static_cast<std::size_t>(std::max(0, omp_get_place_num_procs(place))));
        if (!ids.empty())
            omp_get_place_proc_ids(place, ids.data());
        placed.insert(ids.begin(), ids.end());
    }
    const int inPlaces =
        static_cast<int>(std::count_if(cpus.begin(), cpus.end(), [&placed](int cpu) { return placed.count(cpu) != 0; }));
    return inPlaces > 0 ? inPlaces : given;
}

ThreadPlan planThreads(const ThreadRequest& request, int cpus, const std::optional<CpuQuota>& quota)
{
    cpus = std::max(cpus, 1);
    const bool byQuota = quota && quota->threads() < cpus;
    const int limit = byQuota ? quota->threads() : cpus;
    const std::string runs = ": the build runs on " + std::to_string(limit) + " threads";
    const std::string quotaLine =
        byQuota ? "The CPU quota of this process allows " + quota->cpusText() + " CPUs (" + quota->file + ")" + runs
                : std::string();
    ThreadPlan plan;
    plan.threads = limit;
    if (request.kind == ThreadRequest::Kind::Count && !request.moreThan(limit)) {
        plan.threads = std::stoi(request.digits);
        return plan;
    }
    if (request.kind == ThreadRequest::Kind::Invalid)
        plan.lines.push_back("OMP_NUM_THREADS is not a number of threads" + runs);
    if (byQuota)
        plan.lines.push_back(quotaLine);
    else if (request.kind == ThreadRequest::Kind::Count)
        plan.lines.push_back("OMP_NUM_THREADS asks for " + request.digits + " threads, more than the " +
                             std::to_string(cpus) + " cores this process may use" + runs);
    return plan;
}

// Arenas of the memory allocator: each one reserves 64 MiB of address space
// (its heap) when it is made, and by default the allocator makes one for
// every thread that allocates (up to eight per core). Without a limit of the
// address space a reservation costs nothing, and one arena per thread keeps
// the threads' allocations apart (two arenas for eight threads made the
// build of the city town with the Triangle library a tenth slower). Under a
// limit, the reservations must leave room for the data: one arena per GiB of
// the limit, at least one.
int arenaLimit(int threads, const char* arenaMax, const char* tunables, rlim_t addressSpace)
{
    if (arenaMax != nullptr)
        return 0;
    const char* setting = "glibc.malloc.arena_max=";
    for (const char* at = tunables; at != nullptr && *at != '\0';) {
        if (std::strncmp(at, setting, std::strlen(setting)) == 0)
            return 0;
        at = std::strchr(at, ':');
        if (at != nullptr)
            ++at;
    }
    threads = std::max(threads, 1);
    if (addressSpace == RLIM_INFINITY)
        return threads;
    return static_cast<int>(std::max<rlim_t>(1, std::min<rlim_t>(static_cast<rlim_t>(threads), addressSpace >> 30)));
}

std::size_t parseStackSize(const char* text)
{
    if (text == nullptr)
        return 0;
    while (isBlank(*text))
        ++text;
    if (!isDigit(*text))
        return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return 0;
    while (isBlank(*end))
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
        while (isBlank(*end))
            ++end;
        if (*end != '\0')
            return 0;
    }
    if (((value << shift) >> shift) != value)
        return 0;
    return static_cast<std::size_t>(value << shift);
}

ThreadStart startThreads()
{
    const ThreadPlan plan =
        planThreads(parseThreadRequest(std::getenv("OMP_NUM_THREADS")), usableCpus(startCpus()), cpuQuota());
    ThreadStart start;
    start.wanted = plan.threads;
    start.lines = plan.lines;
    int wanted = plan.threads;

    rlimit limit{};
    const rlim_t addressSpace = getrlimit(RLIMIT_AS, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
    const int arenas = arenaLimit(wanted, std::getenv("MALLOC_ARENA_MAX"), std::getenv("GLIBC_TUNABLES"), addressSpace);
    if (arenas > 0)
        mallopt(M_ARENA_MAX, arenas);
    if (userStackBytes() == 0) {
        pthread_attr_t defaults;
        if (pthread_getattr_default_np(&defaults) == 0) {
            pthread_attr_setstacksize(&defaults, kThreadStackBytes);
            pthread_setattr_default_np(&defaults);
            pthread_attr_destroy(&defaults);
        }
    }

    // The runtime ends the process when it cannot create a thread of a team;
    // the team is therefore only as large as the threads that can exist.
    if (wanted > 1)
        wanted = std::min(wanted, creatableThreads(wanted - 1, runtimeStackBytes()) + 1);
    omp_set_num_threads(wanted);
    start.started = wanted;
#pragma omp parallel
    {
    }
    return start;
}

std::string missingThreadsText(const ThreadStart& start)
{
    if (start.started >= start.wanted)
        return std::string();
    return "Only " + std::to_string(start.started) + " of " + std::to_string(start.wanted) +
           " threads could be created (a limit of memory or processes): the build goes on with " +
           std::to_string(start.started);
}
