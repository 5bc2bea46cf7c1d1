#pragma once
// One run of Snipwell: command line, path checks, directory scan, the copies
// of the node files and the total point count.

#include "snipwell/BoundarySet.h"
#include "snipwell/Clipping.h"

#include <string>

namespace snipwell {

extern const char* const kUsageText;
extern const char* const kFailedText;
extern const char* const kFinishedText;
// Name of the count file written beside the copies.
extern const char* const kTotalCountFileName;

// Program entry: returns the exit code, 0 when the clipped data were produced.
int snipwellMain(int argc, const char* const* argv);

// Splits the input directory path into its parent (the workspace) and its
// last part, and runs processInputDirectory.
int runClipping(BoundarySet& set, std::string inputDirectoryPath, std::string outputDirectoryName,
                std::string boundaryFilePath);

// Reads the boundary file, creates the output directory beside the input
// directory and clips every node file of the input directory into it, in
// the order of their names. Returns 0, or 1 after reporting a failure.
// Filesystem errors are thrown. A run that fails either way removes the
// output directory it created.
int processInputDirectory(BoundarySet& set, std::string workspace, std::string inputDirectoryName,
                          std::string outputDirectoryName, std::string boundaryFilePath);

// The same with another inside test (used to measure the cost of the test).
int processInputDirectoryWith(BoundarySet& set, const std::string& workspace, const std::string& inputDirectoryName,
                              const std::string& outputDirectoryName, const std::string& boundaryFilePath,
                              InsideTest inside);

// Number of lines after the header line of the file.
int countLines(std::string path);

} // namespace snipwell
