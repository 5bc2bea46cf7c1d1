#include "brindle/modeldirectory/ModelContent.h"

#include "brindle/modeldirectory/ModelDirectoryFiles.h"
#include "brindle/output/ModelFileNames.h"
#include "platform/filegdb/GeodatabaseFiles.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <sys/stat.h>

namespace {

// The bytes of the files of an entry (below it, for a folder; links not
// followed) added to bytes; false when a part of it cannot be looked at.
bool entryBytes(const std::string& path, const struct stat& status, std::uintmax_t& bytes)
{
    if (S_ISREG(status.st_mode))
        bytes += static_cast<std::uintmax_t>(status.st_size);
    return !S_ISDIR(status.st_mode) || modeldir::filesSize(path, bytes);
}

// True when a run writes an entry of that name and kind at the top of the
// model folder directoryName.
bool writtenByARun(const std::string& name, mode_t mode, const std::string& directoryName)
{
    const modelfile::Kind kind = modelfile::writtenEntry(name, directoryName);
    return (kind == modelfile::Kind::File && S_ISREG(mode)) || (kind == modelfile::Kind::Folder && S_ISDIR(mode));
}

// "a, b/, c", or with more than three names "a, b/, c and 4 more".
std::string someNames(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > 3)
        text += " and " + std::to_string(names.size() - 3) + " more";
    return text;
}

// "1 entry", "3 entries"; with a kind "1 other entry".
std::string entries(std::size_t count, const std::string& kind = "")
{
    return std::to_string(count) + (kind.empty() ? "" : " " + kind) + (count == 1 ? " entry" : " entries");
}

} // namespace

ModelNameContent lookAtModelName(const std::string& directory)
{
    ModelNameContent content;
    content.model = true;
    content.subject = "the previous model directory " + directory;
    struct stat status;
    if (::lstat(directory.c_str(), &status) != 0)
        return content;
    if (S_ISREG(status.st_mode)) {
        content.model = false;
        content.subject = "the file " + directory + " (" + modeldir::sizeText(static_cast<std::uintmax_t>(status.st_size)) +
                          "), which is a file and not a model folder";
        return content;
    }
    if (!S_ISDIR(status.st_mode)) {
        content.model = false;
        const std::string kind = S_ISLNK(status.st_mode) ? "symbolic link" : "special file";
        content.subject = "the " + kind + " " + directory + ", which is a " + kind + " and not a model folder";
        return content;
    }

    const std::string directoryName = boost::filesystem::path(directory).filename().string();
    bool modelEntry = false;
    std::vector<std::string> others;  // the names of the entries that no run writes
    std::uintmax_t bytes = 0;
    bool whole = true;
    const bool listed =
        modeldir::listFolder(directory, [&](const std::string& path, const struct stat& entry, int error) {
            const std::string name = path.substr(directory.size() + 1);
            if (error == 0 && writtenByARun(name, entry.st_mode, directoryName)) {
                modelEntry = true;
                // A geodatabase folder: what in it the geodatabase writer
                // does not write is the user's.
                if (S_ISDIR(entry.st_mode))
                    modeldir::listFolder(path, [&](const std::string& inner, const struct stat& status, int failed) {
                        const std::string innerName = inner.substr(path.size() + 1);
                        if (failed == 0 && S_ISREG(status.st_mode) && filegdb::isGeodatabaseFile(innerName))
                            return true;
                        others.push_back(name + "/" + innerName + (failed == 0 && S_ISDIR(status.st_mode) ? "/" : ""));
                        whole = failed == 0 && entryBytes(inner, status, bytes) && whole;
                        return true;
                    });
                return true;
            }
            others.push_back(error == 0 && S_ISDIR(entry.st_mode) ? name + "/" : name);
            whole = error == 0 && entryBytes(path, entry, bytes) && whole;
            return true;
        });
    if (!listed)
        return content;
    std::sort(others.begin(), others.end());
    const std::string size = (whole ? "" : "at least ") + modeldir::sizeText(bytes);
    if (modelEntry) {
        if (!others.empty())
            content.notWritten =
                entries(others.size()) + " that no run writes (" + size + "): " + someNames(others);
        return content;
    }
    content.model = false;
    content.subject = "the folder " + directory + " (" + size + "), which holds no model (none of the files a run writes)";
    if (!others.empty())
        content.subject += " but " + entries(others.size(), "other") + ": " + someNames(others);
    return content;
}
