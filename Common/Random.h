#pragma once
// The program's own pseudo-random integers. The generator is the 15-bit linear
// congruential one of the Windows C run time (largest value 32767), on which
// the model's inner points were first drawn; it starts from a fixed state and
// is never seeded, so every run draws the same sequence on every platform.

constexpr int randomMaximum = 32767;

// Next value of the sequence, 0 .. 32767.
int nextRandom();

// Puts the generator back to its start state. Only for checks that need a
// known sequence; the program itself never calls it.
void restartRandom();
