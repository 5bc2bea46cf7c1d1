#include "brindle/services/DirectoryUtils.h"

#include "Common/Reporting.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <iostream>
#include <vector>

namespace fs = boost::filesystem;

std::string quotedPath(const fs::path& path)
{
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '&') {
            out += '&';
        }
        out += c;
    }
    out += '"';
    return out;
}

int removeExistingDirectory(fs::path directory)
{
    fs::file_status st;
    try {
        st = fs::status(directory);
    } catch (const fs::filesystem_error& e) {
        return reportError("An error occured when trying to check whether the directory " + quotedPath(directory) +
                               " exits\n" + e.what(),
                           1);
    }
    if (!fs::exists(st)) {
        return 0;
    }

    // A directory that cannot be moved (e.g. a file in it is held open) cannot
    // be deleted either: find out before anything is removed.
    fs::path freeName;
    for (unsigned long n = 0;; ++n) {
        freeName = fs::path(directory.string() + "_" + std::to_string(n));
        if (!fs::exists(freeName)) {
            break;
        }
    }
    try {
        fs::rename(directory, freeName);
        fs::rename(freeName, directory);
    } catch (const fs::filesystem_error& e) {
        return reportError("Can't delete directory " + quotedPath(directory) + ". Access denied.\n" + e.what(), 1);
    }

    try {
        fs::remove_all(directory);
    } catch (const std::exception& e) {
        return reportError(
            "An error occured when trying to delete the previously existing directory" + quotedPath(directory) + "\n" +
                e.what(),
            1);
    } catch (...) {
        return reportError(
            "An unknown error occured when trying to delete the previously existing directory" + quotedPath(directory) +
                "\n",
            1);
    }
    return 0;
}

int copyDirectory(const fs::path& source, const fs::path& destination)
{
    std::cout << "Copy directory" << std::endl;
    try {
        if (!fs::exists(source) || !fs::is_directory(source)) {
            std::cout << "Source directory " << source.string() << " does not exist or is not a directory." << std::endl;
            return 1;
        }
        if (fs::exists(destination)) {
            std::cout << "Destination directory " << destination.string() << " already exists." << std::endl;
            return 1;
        }
        if (!fs::create_directory(destination)) {
            std::cout << "Unable to create destination directory" << destination.string() << std::endl;
            return 1;
        }
    } catch (const fs::filesystem_error& e) {
        std::cout << "Error during intialization" << std::endl << e.what() << std::endl;
        return 1;
    }

    try {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(source), end; it != end; ++it) {
            entries.push_back(it->path());
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            if (fs::is_directory(entry)) {
                if (copyDirectory(entry, destination / entry.filename()) != 0) {
                    std::cout << "Could not copy subdirectory " << entry.string() << std::endl;
                    return 1;
                }
            } else {
                fs::copy_file(entry, destination / entry.filename());
            }
        }
    } catch (const fs::filesystem_error& e) {
        std::cout << "Error during copying" << std::endl << e.what() << std::endl;
        return 1;
    }
    return 0;
}
