#pragma once
// The inputs of a run, as far as they are known before the build starts:
// the river build opens its files only once they are known to be regular
// files.

#include <string>
#include <vector>

struct RunInput {
    std::string what;  // as a message names it, e.g. "elevation data directory"
    std::string path;  // as the run takes it, relative to the working directory
    bool folder;       // a folder, not a file
};

// The river network: the folder of the prefix (when it has one), the edge
// list (prefix + ".edges") and the midline, bank-line and cross-section files
// that its records name, read token by token as the river builder reads them
// (the edge list only when it is a regular file).
std::vector<RunInput> riverInputs(const std::string& prefix);

// 0 when every river input file that exists is a regular file; otherwise 1
// after reporting the first one that is not (a FIFO, a folder).
int checkRiverInputFiles(const std::string& prefix);
