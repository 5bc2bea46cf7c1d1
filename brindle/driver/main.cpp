// Brindle: builds the model directory of a surface-flow simulation from a
// control file.
//
//   brindle <controlfile> <modelOutputName> [-pipe]
//
// "-pipe" (anywhere on the line) switches the host messages to pipe mode. The
// control file's folder becomes the working directory of the run. Exit code 0
// when the model was generated, 1 otherwise.

#include "Common/InputFileAccess.h"
#include "Common/MsgException.h"
#include "brindle/driver/GenerationJob.h"
#include "brindle/driver/ProcessStart.h"
#include "brindle/memorycheck/CgroupLimits.h"
#include "Common/Reporting.h"
#include "platform/tidewell/Tidewell.h"

#include <boost/filesystem.hpp>
#include <pugixml.hpp>

#include <exception>
#include <iostream>
#include <string>

namespace fs = boost::filesystem;

namespace {

// The program's first step, before the OpenMP runtime reads its settings
// (ProcessStart.h).
__attribute__((constructor(101))) void atProgramStart()
{
    beforeTheRuntime();
}

int failed(const std::string& text)
{
    return reportAbort(text);
}

} // namespace

int main(int argc, char* argv[])
{
    // Closed standard descriptors filled, stop handlers; then the threads of
    // the loops, whose lines follow the start message. A start that cannot
    // fill a closed descriptor opens no file: it only says why it fails.
    const std::string startFault = prepareProcessStart();
    const ThreadStart threads = startFault.empty() ? startThreads() : ThreadStart();
    try {
        bool pipe = false;
        int expectedCount = 3;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "-pipe") {
                pipe = true;
                expectedCount = 4;
                break;
            }
        }

        Beacon::acquire(pipe);
        std::cout << "Model generator started...\n";
        std::cout.flush();
        PhaseNote(1, "Model generator started", true);
        {
            // The threads: fewer than asked for or than the cores, and why;
            // threads that could not be created.
            for (const std::string& line : threads.lines)
                std::cout << line << std::endl;
            const std::string missing = missingThreadsText(threads);
            if (!missing.empty())
                reportWarning(missing);
            // Limits of the process's cgroups that cannot be seen.
            if (startFault.empty())
                for (const std::string& unseen : unseenLimitWarnings())
                    reportWarning(unseen);
        }

        if (!startFault.empty())
            return failed("Model generation failed." + startFault);

        if (argc != expectedCount) {
            std::string text = "Wrong number of arguments: " + std::to_string(argc) +
                               (pipe ? "Usage: tavumod <controlfile> <modelOutputName> -pipe"
                                     : "Usage: tavumod <controlfile> <modelOutputName>");
            std::cout << text;
            std::cout.flush();
            AbortNote(1, text);
            return 1;
        }

        const std::string controlFile = argv[1];
        const std::string modelOutputName = argv[2];

        const fs::file_status controlStatus = fs::status(controlFile);
        if (!fs::exists(controlStatus)) {
            throw MsgException("Cannot find configuration file " + controlFile);
        }

        // Only a regular file can hold a control document; anything else (a folder,
        // a pipe) is not handed to the parser, which would try to size it.
        pugi::xml_document document;
        if (!fs::is_regular_file(controlStatus)) {
            throw MsgException("Failed to parse configuration file " + controlFile);
        }
        const pugi::xml_parse_result loaded = document.load_file(controlFile.c_str());
        throwIfOutOfMemory(controlFile, loaded);
        if (!loaded) {
            throw MsgException("Failed to parse configuration file " + controlFile);
        }

        // Every relative path of the run is taken from the control file's folder.
        // The loaded file keeps its name through an absolute path.
        const fs::path controlPath(controlFile);
        const fs::path controlAbsolute = fs::absolute(controlPath);
        const fs::path folder = controlPath.parent_path();
        if (!folder.empty()) {
            fs::current_path(folder);
        }

        const pugi::xml_node settings = document.child("MERONDAL").child("modules").child("TavuModModule");

        {
            GenerationJob job;
            job.setModelOutputName(modelOutputName);
            if (job.readControlFile(settings) != 0) {
                return failed("Model generation failed.");
            }
            // The model is built in an unfinished folder; a failure removes it (or
            // keeps it for debugging, and the last message says where).
            try {
                if (job.prepareModelDirectory(controlAbsolute.string()) != 0 || job.run() != 0) {
                    return failed("Model generation failed." + job.abandonModelDirectory());
                }
            } catch (const std::exception& e) {
                const std::string text = std::string("Model generation failed.") + e.what();
                return failed(text + job.abandonModelDirectory());
            }
        }
    } catch (const std::exception& e) {
        return failed(std::string("Model generation failed.") + e.what());
    }

    DoneNote(1, "Model generation ready.");
    return 0;
}
