#pragma once
// What is at the model's name when a run puts its model in place, told from
// the entries a run writes (brindle/output/ModelFileNames.h): a model is a
// folder that holds at least one of them, each of its kind (a regular file of
// a file's name, a folder of a geodatabase's name). Whatever else is there
// (a file or a link at the model's name, a folder without such an entry, the
// user's notes beside the model files, or inside a geodatabase folder beside
// the files the geodatabase writer writes, platform/filegdb/GeodatabaseFiles.h)
// is named before it goes.

#include <string>

struct ModelNameContent {
    // A folder that holds a model.
    bool model = false;
    // The subject of a message about it: "the previous model directory
    // out.model"; "the file out.model (12 bytes), which is a file and not a
    // model folder"; a symbolic link or a special file likewise, without a
    // size; "the folder out.model (2.0 KiB), which holds no model (none of the
    // files a run writes)", followed by " but 2 other entries: photos/,
    // thesis.txt" where it is not empty.
    std::string subject;
    // For a model: "1 entry that no run writes (31 bytes): notes.txt", up to
    // three names in name order (a folder's with "/" after it, "and 4 more"
    // after them); empty where it holds only what a run writes.
    std::string notWritten;
};

// What is at directory (links not followed). A folder that cannot be listed
// counts as a model, as does what cannot be looked at.
ModelNameContent lookAtModelName(const std::string& directory);
