/*
 * Lists the files and folders a run reads as RunInput records (a label, a path and whether it is a
 * folder), so that replacing the model directory can refuse to delete any of them and the river
 * build can refuse inputs that are not regular files. riverInputs follows the edge list's own
 * layout, and surfaceInputs adds fixed names under the definition folder, the polygon files of the
 * meta XML and the links of the elevation folder. reportInputWithin and checkRiverInputFiles walk
 * such a list and stop at the first entry that fails.
 */
#include "brindle/driver/RunInputs.h"

#include "Common/InputFileAccess.h"
#include "Common/Reporting.h"
#include "brindle/services/DefaultNames.h"
#include "brindle/services/DirectoryUtils.h"
#include "brindle/services/InputFiles.h"

#include <boost/filesystem.hpp>
#include <pugixml.hpp>

#include <fstream>

namespace fs = boost::filesystem;

namespace {

// The error_code overload makes a missing or unreadable path yield false instead of throwing;
// status follows links, so a link to a regular file counts as one.
bool isRegularFile(const std::string& path)
{
    boost::system::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

} // namespace

std::vector<RunInput> riverInputs(const std::string& prefix)
{
    std::vector<RunInput> inputs;
    // A prefix such as "rivers/main" gives the folder "rivers"; a bare "main" has no parent path,
    // and then no folder entry is added.
    const std::string folder = fs::path(prefix).parent_path().string();
    if (!folder.empty())
        inputs.push_back({"river file folder", folder, true});
    const std::string edgeList = prefix + ".edges";
    inputs.push_back({"river edge list", edgeList, false});
    // The edge list is listed even when it is missing or not a regular file, but only a regular
    // file is opened, since reading a FIFO could block.
    if (!isRegularFile(edgeList))
        return inputs;

    std::ifstream in(edgeList);
    int count = 0;
    in >> count;
    // The stream test ends the walk at the first failed read; a count of 0 or an unreadable count
    // adds no names. For "2 7 a b c d 8 e f g h", eight river files are added.
    for (int i = 0; i < count && in; ++i) {
        int edgeNumber = 0;
        in >> edgeNumber;
        // Each record is an edge number followed by four names; a file that ends early keeps the
        // names read so far.
        for (int k = 0; k < 4 && in; ++k) {
            std::string name;
            if (in >> name)
                inputs.push_back({"river file", name, false});
        }
    }
    return inputs;
}

std::vector<RunInput> surfaceInputs(const std::string& modelName, const std::string& elevationDataDirectory)
{
    const std::string inputFolder = modelName + definitionDirectorySuffix;
    const std::string metaFile = inputFolder + "/" + polygonFileName;
    std::vector<RunInput> inputs = {
        {"input folder", inputFolder, true},
        {"sewer description", inputFolder + "/" + cityFileName, false},
        {"class table", inputFolder + "/" + tableFileName, false},
        {"polygon meta file", metaFile, false},
        {"river polygon file", inputFolder + "/exchange_nodes.mod", false},
        {"street-boundary file", "strasse.boundary", false},
        {"elevation data directory", elevationDataDirectory, true},
    };
    pugi::xml_document meta;
    // Polygon files come from the file elements under MERONDAL/TavuDGMInputCombination, each taken
    // relative to the input folder; when the meta file is not a regular file, none are added.
    if (isRegularFile(metaFile)) {
        const pugi::xml_parse_result loaded = meta.load_file(metaFile.c_str());
        throwIfOutOfMemory(metaFile, loaded);
        const pugi::xml_node list = meta.child("MERONDAL").child("TavuDGMInputCombination");
        for (pugi::xml_node file = list.child("file"); file; file = file.next_sibling("file"))
            inputs.push_back({"polygon file", inputFolder + "/" + file.child_value(), false});
    }
    // The files of the elevation folder lie where the folder lies, except
    // for links, which may lead anywhere.
    boost::system::error_code ec;
    // Any error, from opening the folder or while stepping through it, ends the loop without
    // throwing; a missing elevation folder adds no entries.
    for (fs::directory_iterator it(elevationDataDirectory, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow the link, so only links themselves are added; the other
        // entries already lie inside the folder's own entry.
        if (fs::is_symlink(it->symlink_status(ec)))
            inputs.push_back({"elevation file", it->path().string(), false});
    }
    return inputs;
}

int reportInputWithin(const std::string& directory, const std::vector<RunInput>& inputs)
{
    // The first input that lies within the directory (or is it) decides the report, and later ones
    // are not looked at.
    for (const RunInput& input : inputs) {
        if (liesWithin(input.path, directory))
            return reportError("Cannot replace the model directory " + directory + ": it holds the " + input.what +
                                   " " + input.path + ", an input of this run. Nothing was deleted; choose another "
                                   "model output name or move the input",
                               1);
    }
    return 0;
}

int checkRiverInputFiles(const std::string& prefix)
{
    // Folder entries are skipped, so only the edge list and the file names its records give are
    // checked.
    for (const RunInput& input : riverInputs(prefix)) {
        if (!input.folder && isNonRegularFile(input.path))
            return reportError(notRegularFileText("The " + input.what, input.path), 1);
    }
    return 0;
}
