#pragma once
// The inputs of a run, as far as they are known before the build starts.
// Replacing the model directory must delete none of them, and the river
// build opens its files only once they are known to be regular files.

#include "brindle/modeldirectory/RunInput.h"

#include <string>
#include <vector>


// The river network: the folder of the prefix (when it has one), the edge
// list (prefix + ".edges") and the midline, bank-line and cross-section files
// that its records name, read token by token as the river builder reads them
// (the edge list only when it is a regular file).
std::vector<RunInput> riverInputs(const std::string& prefix);

// The surface model: the input folder (modelName + ".def") with the sewer
// description, the class table, the polygon meta file, the polygon files it
// lists (when it is a regular XML file) and the river polygon file; the
// elevation data directory and the links in it; the street-boundary file.
std::vector<RunInput> surfaceInputs(const std::string& modelName, const std::string& elevationDataDirectory);

// 0 when no input lies within the directory (or is it); otherwise 1 after
// reporting the first one that does, naming the directory and the input.
int reportInputWithin(const std::string& directory, const std::vector<RunInput>& inputs);

// 0 when every river input file that exists is a regular file; otherwise 1
// after reporting the first one that is not (a FIFO, a folder).
int checkRiverInputFiles(const std::string& prefix);
