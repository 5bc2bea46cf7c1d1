#pragma once
// What the program sets up before it does anything else.

// Opens /dev/null on each of the descriptors 0, 1 and 2 that the starting
// program left closed (as some job launchers do), so that no file the run
// opens later gets one of them and no log line or host message can land in
// a model file. Then installs the stop handlers (RunStop.h).
void prepareProcessStart();
