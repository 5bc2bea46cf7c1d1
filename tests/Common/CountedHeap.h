#pragma once
// The bytes this test program holds through operator new, now and at most
// since the last resetPeak(): the memory a piece of code takes for itself.
// Not under AddressSanitizer, which keeps operator new for itself (counted()
// is false there, and nothing is counted).

#include <cstdint>

namespace countedheap {

bool counted();
std::int64_t held();
std::int64_t peak();
void resetPeak();

} // namespace countedheap
