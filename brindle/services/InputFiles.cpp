/*
 * Tells whether an input path exists but is no regular file, and builds the message for such an
 * input.
 */
#include "brindle/services/InputFiles.h"

#include <boost/filesystem.hpp>

bool isNonRegularFile(const std::string& path)
{
    namespace fs = boost::filesystem;
    // With ec, fs::status reports a failure in the status instead of throwing.
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return fs::exists(status) && !fs::is_regular_file(status);
}

std::string notRegularFileText(const std::string& what, const std::string& path)
{
    return what + " is not a regular file: " + path;
}
