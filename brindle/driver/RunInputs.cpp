#include "brindle/driver/RunInputs.h"

#include "Common/Reporting.h"
#include "brindle/services/InputFiles.h"

#include <boost/filesystem.hpp>

#include <fstream>

namespace fs = boost::filesystem;

namespace {

bool isRegularFile(const std::string& path)
{
    boost::system::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

} // namespace

std::vector<RunInput> riverInputs(const std::string& prefix)
{
    std::vector<RunInput> inputs;
    const std::string folder = fs::path(prefix).parent_path().string();
    if (!folder.empty())
        inputs.push_back({"river file folder", folder, true});
    const std::string edgeList = prefix + ".edges";
    inputs.push_back({"river edge list", edgeList, false});
    if (!isRegularFile(edgeList))
        return inputs;

    std::ifstream in(edgeList);
    int count = 0;
    in >> count;
    for (int i = 0; i < count && in; ++i) {
        int edgeNumber = 0;
        in >> edgeNumber;
        for (int k = 0; k < 4 && in; ++k) {
            std::string name;
            if (in >> name)
                inputs.push_back({"river file", name, false});
        }
    }
    return inputs;
}

int checkRiverInputFiles(const std::string& prefix)
{
    for (const RunInput& input : riverInputs(prefix)) {
        if (!input.folder && isNonRegularFile(input.path))
            return reportError(notRegularFileText("The " + input.what, input.path), 1);
    }
    return 0;
}
