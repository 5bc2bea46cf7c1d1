#include "Common/Random.h"

#include <cstdint>

namespace {
std::uint32_t randomState = 1;
}

int nextRandom()
{
    randomState = randomState * 1103515245U + 12345U;
    return static_cast<int>((randomState / 65536U) % 32768U);
}

void restartRandom()
{
    randomState = 1;
}
