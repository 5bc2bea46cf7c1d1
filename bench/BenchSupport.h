#pragma once
// What the benchmark programs share: wall-clock seconds, the median of the
// runs, standard output sent to /dev/null while a step runs, host notes
// dropped, and the peak resident memory of the process.

#include "platform/tidewell/Tidewell.h"

#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double secondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

inline double secondsSince(Clock::time_point start)
{
    return secondsBetween(start, Clock::now());
}

// The middle value; the mean of the two middle values of an even count; 0
// without values.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Sends standard output to /dev/null while alive.
class Silence {
public:
    Silence()
    {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Silence()
    {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    int saved_;
};

// Drops every host note: the notes are not what a benchmark measures.
class NoHost : public tidewell::Sink {
public:
    void deliver(const tidewell::Note&) override {}
};

// The peak resident set of the process so far, in MB.
inline double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace benchsupport
