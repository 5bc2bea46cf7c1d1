#pragma once
// The generator's own pseudo-random numbers (SplitMix64). Only integer
// arithmetic and one exact conversion to double are used, so a seed gives the
// same numbers with every compiler and standard library.

#include <cstdint>

namespace towngen {

// Mixes a 64-bit value into a well-spread one (the SplitMix64 finaliser).
inline std::uint64_t mix64(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class TownRandom {
public:
    // A stream of its own for every part of the town, so that a change in one
    // part (say the number of houses) leaves the numbers of the others alone.
    TownRandom(std::uint64_t seed, std::uint64_t part) : state_(mix64(seed * 0x9E3779B97F4A7C15ull + part)) {}

    std::uint64_t next()
    {
        state_ += 0x9E3779B97F4A7C15ull;
        return mix64(state_);
    }
    // Uniform in [0, 1), 53 random bits.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double a, double b) { return a + (b - a) * unit(); }
    // Uniform in 0 .. n - 1 (n > 0).
    int below(int n) { return static_cast<int>((next() >> 16) % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return unit() < p; }

private:
    std::uint64_t state_;
};

// A value in [0, 1) that depends only on the seed and the three keys; used
// where the order of the calls must not matter (the elevation grid).
inline double hashUnit(std::uint64_t seed, std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    const std::uint64_t h = mix64(mix64(mix64(seed ^ 0xD1B54A32D192ED03ull) + a) + b * 0x9E3779B97F4A7C15ull + c);
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

} // namespace towngen
