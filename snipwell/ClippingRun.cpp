/*
 * Drives a whole clipping run from the command line. It reads the boundary file into a
 * BoundarySet, checks the paths, and scans the input folder. It then clips each node file into a
 * fresh output directory and writes the sum of kept lines to a count file. The running line count
 * turns each file's share into progress. OutputDirectory ties the directory's lifetime to the run,
 * so an early return or exception after it is made removes it.
 */
#include "snipwell/ClippingRun.h"

#include "Common/NodeFileFormat.h"
#include "Common/Reporting.h"
#include "platform/tidewell/Tidewell.h"
#include "snipwell/TextFiles.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <vector>

namespace snipwell {

namespace fs = boost::filesystem;

const char* const kUsageText = "Usage: Rimshear <input directory path> <output directory name> <boundary file path>";
const char* const kFailedText = "Clipping of elevation data with model boundaries failed.";
const char* const kFinishedText = "Finished clipping elevation data with model boundaries";
const char* const kTotalCountFileName = "total_node_count.txt";

int snipwellMain(int argc, const char* const* argv)
{
    // "-pipe" may stand anywhere after the program name and raises the expected argument count by
    // one.
    bool pipe = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-pipe") == 0) {
            pipe = true;
            break;
        }
    }
    const int expected = pipe ? 5 : 4;
    Beacon::acquire(pipe);
    if (argc != expected) {
        reportError(kUsageText, 1);
        AbortNote(1, kFailedText);
        return 1;
    }

    // The values are taken by position, wherever the switch stands.
    const std::string inputDirectoryPath = argv[1];
    const std::string outputDirectoryName = argv[2];
    const std::string boundaryFilePath = argv[3];

    BoundarySet set;
    try {
        int result = runClipping(set, inputDirectoryPath, outputDirectoryName, boundaryFilePath);
        if (result == 0) {
            DoneNote(1, kFinishedText);
        } else {
            AbortNote(1, kFailedText);
        }
        return result;
    } catch (const std::exception& e) {
        FaultNote(0, e.what());
        AbortNote(1, kFailedText);
        return 1;
    }
}

int runClipping(BoundarySet& set, std::string inputDirectoryPath, std::string outputDirectoryName,
                std::string boundaryFilePath)
{
    fs::path input(inputDirectoryPath);
    // Example: "/data/in" gives workspace "/data" and input name "in", so the output directory is
    // made in "/data" beside the input one.
    return processInputDirectory(set, input.parent_path().string(), input.filename().string(), outputDirectoryName,
                                 boundaryFilePath);
}

int processInputDirectory(BoundarySet& set, std::string workspace, std::string inputDirectoryName,
                          std::string outputDirectoryName, std::string boundaryFilePath)
{
    return processInputDirectoryWith(set, workspace, inputDirectoryName, outputDirectoryName, boundaryFilePath,
                                     &pointInBoundaries);
}

namespace {

// The output directory: made by the run, and removed again with everything in
// it unless the run keeps it, so that a run that fails (also by an exception)
// leaves none behind. A folder that was there already is never removed.
class OutputDirectory {
public:
    explicit OutputDirectory(const fs::path& path) : path_(path), made_(fs::create_directory(path)) {}
    ~OutputDirectory()
    {
        if (made_ && !kept_) {
            boost::system::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool made_;
    bool kept_ = false;
};

} // namespace

int processInputDirectoryWith(BoundarySet& set, const std::string& workspace, const std::string& inputDirectoryName,
                              const std::string& outputDirectoryName, const std::string& boundaryFilePath,
                              InsideTest inside)
{
    // Clearing first drops earlier boundaries and resets the edge index, so it is rebuilt for this
    // file's polygons.
    set.clear();
    // Any failure of readBoundaryFile, a parse error too, ends with this message after
    // readBoundaryFile's own report.
    if (!readBoundaryFile(boundaryFilePath, set.polygons, set.points))
        return reportError("boundary file does not exist", 1);

    const fs::path workspacePath(workspace);
    if (!fs::exists(workspacePath) || !fs::is_directory(workspacePath))
        return reportError("Workspace path does not exist", 1);

    const fs::path inputDirectory = workspacePath / inputDirectoryName;
    if (!fs::exists(inputDirectory) || !fs::is_directory(inputDirectory))
        return reportError("Input directory does not exist", 1);

    const fs::path outputDirectory = workspacePath / outputDirectoryName;
    // Checked before OutputDirectory is made, so an existing folder is never adopted and later
    // removed.
    if (fs::is_directory(outputDirectory))
        return reportError("output directory already exists, aborting in order avoid overwriting of existing data", 1);
    OutputDirectory output(outputDirectory);

    // Node files in the order of their names, so that every run on every
    // system copies them (and spreads the progress) in the same order.
    const NodeFolderScan scan = scanNodeFileFolder(inputDirectory.string());
    // No file of the folder is left out without a word.
    for (const PassedOverFile& file : scan.passedOver) reportWarning(passedOverWarning(file));
    if (!scan.unreadable.empty()) {
        const UnreadableFile& file = scan.unreadable.front();
        // Only the first unreadable file is reported, and the run stops before any copy is made.
        return reportError(unreadableNodeFileText(file.path, file.error, file.opened), 1);
    }
    const std::vector<std::string>& files = scan.nodeFiles;
    std::vector<int> counts;
    for (const std::string& file : files) counts.push_back(countLines(file));
    if (files.empty()) {
        const std::string looked = passedOverSummary(scan.passedOver);
        return reportError(std::string("There are no input files.") + (looked.empty() ? "" : " " + looked), 1);
    }

    long long lineSum = 0;
    for (int c : counts) lineSum += c;
    // Without any data line there is no progress to spread over the files.
    const double step = lineSum != 0 ? 100.0 / static_cast<double>(lineSum) : 0.0;
    double base = 0.0;
    long long total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string outputPath = (outputDirectory / fs::path(files[i]).filename()).string();
        int n = clipNodeFileWith(set, files[i], outputPath, counts[i], base, step, inside);
        if (n > 0) total += n;
        // A copy with no kept line, or whose header was invalid, is deleted; a -1 ends the run,
        // and OutputDirectory then removes the whole folder.
        if (n < 1) fs::remove(outputPath);
        if (n < 0) return 1;
        base += counts[i];
    }

    {
        // Sets the gauge to its end, also when step was 0 and the files moved it nowhere.
        GaugeNote done(1.0, 100.0, 100);
        done.tick(100, false);
    }

    const std::string countPath = (outputDirectory / kTotalCountFileName).string();
    LineWriter countFile(countPath);
    if (!countFile.isOpen()) return reportError(cannotWriteMessage(countPath), 1);
    countFile.writeLine(std::to_string(total));
    // A count file that failed to close is removed before the report; the folder follows when
    // output goes out of scope unkept.
    if (!countFile.close()) {
        boost::system::error_code ignored;
        fs::remove(countPath, ignored);
        return reportError(cannotWriteMessage(countPath), 1);
    }
    // keep() comes last, so only a run that wrote every copy and the count file leaves the folder.
    output.keep();
    return 0;
}

int countLines(std::string path)
{
    // One line less for the header; the clamp keeps the cast to int from overflowing on very long
    // files.
    long long lines = countFileLines(path) - 1;
    return static_cast<int>(std::min<long long>(lines, INT_MAX));
}

} // namespace snipwell
