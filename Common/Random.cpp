/*
 * One state shared by all callers advances on each call; unsigned arithmetic wraps it, and the
 * call returns bits 16 to 30.
 */
#include "Common/Random.h"

#include <cstdint>

namespace {
std::uint32_t randomState = 1;
}

int nextRandom()
{
    randomState = randomState * 214013U + 2531011U;
    return static_cast<int>((randomState >> 16) & 0x7FFFU);
}

void restartRandom()
{
    randomState = 1;
}
