#pragma once
// An input of a run, as far as it is known before the build starts: what
// replacing the model directory must not delete.

#include <string>

struct RunInput {
    std::string what;  // as a message names it, e.g. "elevation data directory"
    std::string path;  // as the run takes it, relative to the working directory
    bool folder;       // a folder, not a file
};
