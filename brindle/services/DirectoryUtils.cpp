#include "brindle/services/DirectoryUtils.h"

#include "Common/InputFileAccess.h"
#include "Common/OutputFiles.h"
#include "Common/Reporting.h"
#include "brindle/services/Descriptor.h"
#include "brindle/services/FolderTree.h"

#include <boost/filesystem.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <vector>

namespace fs = boost::filesystem;

namespace {

[[noreturn]] void throwCopyError(const fs::path& from, const fs::path& to, int error)
{
    throw fs::filesystem_error("copy_file", from, to,
                               boost::system::error_code(error, boost::system::system_category()));
}

// Writes all n bytes; 0, or the error.
int writeAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

// Copies the bytes of in to out; 0, or the error.
int copyBytes(int in, int out)
{
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        const int error = writeAll(out, buffer.data(), static_cast<std::size_t>(got));
        if (error != 0)
            return error;
    }
}

} // namespace

void copyFile(const fs::path& from, const fs::path& to, bool overwrite)
{
    // Not blocking: a FIFO is opened (and refused below) without waiting for a writer.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        throwCopyError(from, to, errno);
    struct stat status;
    if (::fstat(in.get(), &status) != 0)
        throwCopyError(from, to, errno);
    if (!S_ISREG(status.st_mode))
        throwCopyError(from, to, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);

    const int flags = O_WRONLY | O_CREAT | (overwrite ? O_TRUNC : O_EXCL);
    Descriptor out(outputfiles::openFile(to.string(), flags, status.st_mode & 07777));
    if (out.get() < 0)
        throwCopyError(from, to, errno);
    int error = copyBytes(in.get(), out.get());
    const int closeError = out.close();
    if (error == 0)
        error = closeError;
    if (error != 0) {
        // No partial copy stays behind.
        outputfiles::removeFile(to.string());
        throwCopyError(from, to, error);
    }
}

namespace {

// True when the path has the elements of root at its start.
bool startsWith(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p)
            return false;
    }
    return true;
}

} // namespace

bool liesWithin(const fs::path& path, const fs::path& directory)
{
    boost::system::error_code ec;
    const fs::path whole = fs::absolute(directory);
    const fs::path root = fs::canonical(whole.parent_path(), ec) / whole.filename();
    if (ec || !fs::exists(fs::symlink_status(path, ec)))
        return false;
    // Every step of the path: the entry it names (a link there is itself
    // removed with the directory) and where the step leads once its links
    // are followed.
    fs::path step;
    fs::path resolved;  // step with its links followed
    for (const fs::path& element : fs::absolute(path)) {
        step /= element;
        if (!resolved.empty() && element != "." && element != ".." && startsWith(resolved / element, root))
            return true;
        resolved = fs::canonical(step, ec);
        if (ec)
            return false;
        if (startsWith(resolved, root))
            return true;
    }
    return false;
}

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

namespace {

// The folder that holds entry, opened (O_PATH) where its path leads now.
Descriptor openParent(const fs::path& entry)
{
    const fs::path parent = entry.has_parent_path() ? entry.parent_path() : fs::path(".");
    return Descriptor(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

std::size_t longestEntryNameIn(const std::string& folder)
{
    errno = 0;
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : longestEntryName;
}

std::string siblingStem(const std::string& name, std::size_t longestTag, std::size_t longestName)
{
    if (name.size() + longestTag <= longestName)
        return name;
    // 64-bit FNV-1a of the whole name.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    const std::size_t room = longestName > longestTag + 17 ? longestName - longestTag - 17 : 0;
    std::size_t cut = std::min(room, name.size());
    // Not inside a UTF-8 character: back to the start of the one cut.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + "~" + digits;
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
    // be deleted either: find out before anything is removed. The neighbour
    // name keeps within the longest name the file system allows.
    const std::string stem = siblingStem(directory.filename().string(), 21);
    fs::path freeName;
    for (unsigned long n = 0;; ++n) {
        freeName = directory.parent_path() / (stem + "_" + std::to_string(n));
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
    // A folder inside whose entries cannot be removed would leave the
    // directory half deleted.
    // Through descriptors: no link followed, no mount crossed.
    const Descriptor folder = openParent(directory);
    if (!folder.open())
        return reportError("An error occured when trying to delete the previously existing directory" +
                               quotedPath(directory) + "\n" + systemErrorText(errno),
                           1);
    const foldertree::OpenEntry entry(folder.get(), directory.filename().string(), directory.string());
    const std::string obstacle = foldertree::removalObstacle(entry).text;
    if (!obstacle.empty()) {
        return reportError("Can't delete directory " + quotedPath(directory) + ". Access denied.\n" + obstacle, 1);
    }
    const std::string left = foldertree::removeTree(entry, false);
    if (!left.empty())
        return reportError("An error occured when trying to delete the previously existing directory" +
                               quotedPath(directory) + "\n" + left,
                           1);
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
                copyFile(entry, destination / entry.filename(), false);
            }
        }
    } catch (const fs::filesystem_error& e) {
        std::cout << "Error during copying" << std::endl << e.what() << std::endl;
        return 1;
    }
    return 0;
}
